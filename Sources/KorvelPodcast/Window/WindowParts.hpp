#pragma once

// Small pieces the window's bars share: their SVG icons, fonts sized in pixels, button texts and the
// store signals a bar's snapshot is rebuilt on. Main thread only.

#include <QComboBox>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <QToolButton>

#include <initializer_list>

class QAbstractButton;
class QCheckBox;
class QWidget;

namespace KorvelPodcast {
class StudioStore;
}

namespace KorvelPodcast::WindowParts {

// One of the window's own icons by its file name without ".svg".
QIcon icon(const char* name);
// The widget's font at the given pixel size and weight.
QFont font(const QWidget* widget, int pixels, QFont::Weight weight = QFont::Normal);
// A text shown on a button as it is: "&" would otherwise become a mnemonic.
QString buttonText(const std::string& text);
QString buttonText(const QString& text);
// Shows or hides the widget only where that changes it. Showing a widget that was never hidden (it shows
// with its parent) polishes it and runs its layout at once, before it has its size, and its parent's
// first show runs both again.
void setShown(QWidget* widget, bool shown);

// A click on a button of `root` (a header, bar or panel), now or added later, leaves the keyboard where
// it was: the text field the user typed in keeps it, so the next keys do not reach the studio's
// shortcuts. Tab still reaches the buttons.
void clicksKeepTheKeyboard(QWidget* root);

// Ctrl+W closes the window from wherever the keyboard is in it, and so does Escape unless Escape acts
// inside it; no window manager is needed for either.
void closesByKeyboard(QWidget* window, bool escape = true);

// The wheel changes a number, choice or slider only while it has the keyboard; over any other field it
// scrolls the column around it, so scrolling never changes a value. Once for the whole application.
void wheelChangesOnlyFocusedFields();

// A label for a name that may be longer than its column: it asks for its whole text but may shrink to a
// few characters, then shows each line elided with the whole text in its tooltip.
class ElidingLabel : public QLabel {
  public:
    explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();
    QString full_;
};

// The same for a tool button with an icon beside its text.
class ElidingToolButton : public QToolButton {
  public:
    explicit ElidingToolButton(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int textRoom() const;
    void elide();
    QString full_;
};

// A choice whose current text is drawn elided where it is too long, the whole text in the tooltip. It
// carries the property "elidesText" for the layout audit.
class ElidingComboBox : public QComboBox {
  public:
    // `lead` opens the tooltip ("Out: Intro/Outro").
    explicit ElidingComboBox(QWidget* parent = nullptr, const QString& lead = {});

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Buttons in a row that wraps onto further rows where the width runs out; asks for its widest item only.
class FlowLayout : public QLayout {
  public:
    explicit FlowLayout(int spacing = 4);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    int arrange(const QRect& rect, bool place) const;
    QList<QLayoutItem*> items_;
    int gap_;
};

// A check box whose text wraps within its column: the box without text and a wrapped label beside it that
// toggles it and follows its enabled state; the box keeps the text as its accessible name. Returns the row.
QWidget* wrappingCheckBox(QCheckBox* box, const QString& text, QWidget* parent);

// The text with a zero-width break inside every word too long for a narrow column (a name of one wide
// character repeated), so that a wrapped label can break it.
QString breakable(const QString& text);

// Each line of `text` elided to `width` pixels in `metrics`.
QString elidedLines(const QString& text, const QFontMetrics& metrics, int width);

using StoreSignal = void (StudioStore::*)();

// Calls `refresh` on `receiver` whenever one of the store's signals is emitted. The caller includes the
// store's header; this one only names the store, so its other includers do not recompile with it.
template <class Receiver>
void observe(StudioStore& store, Receiver* receiver, void (Receiver::*refresh)(),
             std::initializer_list<StoreSignal> changes) {
    for (StoreSignal change : changes)
        QObject::connect(&store, change, receiver, refresh);
}

} // namespace KorvelPodcast::WindowParts
