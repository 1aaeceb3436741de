#pragma once

// Small pieces the studio's views share: their SVG icons, fonts sized in pixels, button texts, the eliding
// labels and buttons and the signals a view's snapshot is rebuilt on. Main thread only.
//
// icon reads the SVGs in Icons/ (the resource :/Widgets/Icons/…), each once; buttonText shows "&" as it is; setShown
// acts only on a change; closesByKeyboard is Ctrl+W and Escape; observe(source, receiver, refresh, {signals})
// rebuilds a view's snapshot.
//
// The eliding parts are the layout audit's mends. ElidingText<Widget> keeps the whole text and elides it again at
// each resize, the subclass measuring: ElidingLabel and ElidingToolButton (each line, setFullText), and
// ElidingButton<Button>, the push button or check box for a name (the production window's groups and tracks, the
// assistant's answer options): whole name asked for, shrinks to "Spur 1…", control characters as spaces, "&" kept,
// the whole name in the tooltip once elided. ElidingComboBox elides as it paints (property "elidesText");
// FlowLayout, wrappingCheckBox, breakable and elidedLines wrap what cannot elide.

#include <QComboBox>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QSizePolicy>
#include <QString>
#include <QToolButton>

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>

class QAbstractButton;
class QCheckBox;
class QWidget;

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

// What every eliding label and button is: a widget that keeps its whole text and shows it elided again at
// each resize; the subclass says how wide the text may be and how it is shown.
template <class Widget> class ElidingText : public Widget {
  public:
    QString fullText() const { return full_; }

  protected:
    explicit ElidingText(QWidget* parent, QString full = {}) : Widget(parent), full_(std::move(full)) {}
    void setFullText(const QString& text) {
        full_ = text;
        elide();
        this->updateGeometry();
    }
    void resizeEvent(QResizeEvent* event) override {
        Widget::resizeEvent(event);
        elide();
    }
    virtual void elide() = 0;

    QString full_;
};

// A label for a name that may be longer than its column: it asks for its whole text but may shrink to a
// few characters, then shows each line elided with the whole text in its tooltip.
class ElidingLabel : public ElidingText<QLabel> {
  public:
    explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);
    using ElidingText::setFullText;
    // Where the text gives way: at its end (the default), or in its middle (a path keeps its last folder).
    void setElideMode(Qt::TextElideMode mode);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  private:
    void elide() override;
    Qt::TextElideMode mode_ = Qt::ElideRight;
};

// The same for a tool button with an icon beside its text.
class ElidingToolButton : public ElidingText<QToolButton> {
  public:
    explicit ElidingToolButton(QWidget* parent = nullptr);
    using ElidingText::setFullText;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  private:
    int textRoom() const;
    void elide() override;
};

// A push button or check box for a name that may be wider than its column: it asks for its whole name on
// one line but may shrink to a few characters, then shows the name elided with the whole name in its
// tooltip. A tab, line break or other control character in the name shows as a space; "&" stays a character.
template <class Button> class ElidingButton final : public ElidingText<Button> {
  public:
    ElidingButton(const QString& text, QWidget* parent) : ElidingText<Button>(parent) {
        // A push button's own policy never lets it shrink below its whole text.
        this->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setName(text);
    }
    // A new name for a button that stays (a label refreshed in place).
    void setName(const QString& text) {
        this->full_ = text;
        for (QChar& c : this->full_)
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        this->setAccessibleName(this->full_);
        display(this->full_);
        this->updateGeometry();
        if (this->isVisible())
            elide();
    }
    QSize sizeHint() const override {
        const QSize plain = Button::sizeHint();
        return {frame() + this->fontMetrics().horizontalAdvance(this->full_) + 1, plain.height()};
    }
    QSize minimumSizeHint() const override {
        const QSize whole = sizeHint();
        const int few = frame() + this->fontMetrics().horizontalAdvance(QStringLiteral("Spur 1…"));
        return {std::min(whole.width(), few), whole.height()};
    }

  private:
    void elide() override {
        const int room = std::max(0, this->width() - frame());
        display(this->fontMetrics().elidedText(this->full_, Qt::ElideRight, room));
    }
    // What the style adds around the text: the indicator or the bevel and their margins.
    int frame() const { return Button::sizeHint().width() - this->fontMetrics().horizontalAdvance(shown_); }
    void display(const QString& shown) {
        if (shown == shown_ && !this->text().isEmpty())
            return;
        shown_ = shown;
        QString doubled = shown;
        doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
        this->setText(doubled);
        this->setToolTip(shown == this->full_ ? QString() : this->full_);
    }
    QString shown_;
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
QString elidedLines(const QString& text, const QFontMetrics& metrics, int width,
                    Qt::TextElideMode mode = Qt::ElideRight);

// Calls `refresh` on `receiver` whenever one of the source's signals is emitted (a bar's store signals). The
// caller includes the source's header; this one names none, so its includers do not recompile with it.
template <class Source, class Receiver>
void observe(Source& source, Receiver* receiver, void (Receiver::*refresh)(),
             std::initializer_list<void (std::type_identity_t<Source>::*)()> changes) {
    for (auto change : changes)
        QObject::connect(&source, change, receiver, refresh);
}

} // namespace KorvelPodcast::WindowParts
