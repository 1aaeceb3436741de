#pragma once

// The inspector's labelled number entry. A field shows its value in the user's locale with at most three
// fraction digits and hands a typed number to its setter only when the text is committed (Return or focus
// loss) and differs from what it showed, so tabbing through moves nothing. Text that is no valid value for
// the field is refused with a German text and changes nothing. Main thread only.
//
// It shows what the store made of a committed value. reportTo(studioStatus(store)) sends refusals to the
// status line (a template parameter, since the kit names no higher class); fieldCaption is its caption style.

#include "KorvelPodcast/Widgets/NumberText.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace KorvelPodcast {

class NumericField final : public QWidget {
    Q_OBJECT

  public:
    using Setter = std::function<void(double)>;

    NumericField(const QString& label, double value, const QString& unit, Setter setter,
                 QWidget* parent = nullptr);
    NumericField(const QString& label, double value, const QString& unit, NumberText::Range range,
                 Setter setter, QWidget* parent = nullptr);

    double value() const { return value_; }
    // The value the store now holds; the text follows unless the user is typing in the field.
    void setValue(double value);
    void setSetter(Setter setter) { setter_ = std::move(setter); }
    // Shows exactly this many fraction digits from now on (the video inspector's three).
    void setExactDecimals(int digits);
    QLineEdit* edit() const { return edit_; }
    QString shownText() const { return shown_; }
    NumberText::Range range() const { return range_; }
    // Refusals go to `status` (the studio's status line, which the caller includes; this header does not
    // name it).
    template <class Status> void reportTo(Status& status) {
        connect(this, &NumericField::refused, &status,
                [&status](const QString& text) { status.setStatus(text.toStdString()); });
    }

  signals:
    void refused(const QString& text);

  private:
    void commit();

    double value_ = 0;
    int exactDecimals_ = -1;
    NumberText::Range range_ = NumberText::Range::any;
    QString label_;
    QString shown_;
    Setter setter_;
    QLineEdit* edit_ = nullptr;
};

// A field's caption: plain text of `pixels` height in the placeholder colour.
QLabel* fieldCaption(const QString& text, int pixels, QWidget* parent);

} // namespace KorvelPodcast
