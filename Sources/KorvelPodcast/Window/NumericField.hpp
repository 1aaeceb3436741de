#pragma once

// The inspector's labelled number entry and its range section. A field shows its value in the user's
// locale with at most three fraction digits and hands a typed number to its setter only when the text is
// committed (Return or focus loss) and differs from what it showed, so tabbing through moves nothing.
// Text that is no valid value for the field is refused with a German text and changes nothing.
// Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif

#include "KorvelPodcast/Video/NumberText.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace KorvelPodcast {

class StudioStore;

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
    // Refusals go to the store's status line.
    void reportTo(StudioStore& store);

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

// Shown only while the store's range selection is set: track count, start and end in seconds, length,
// copy and duplicate.
class RangeInspector final : public QWidget {
    Q_OBJECT

  public:
    explicit RangeInspector(StudioStore& store, QWidget* parent = nullptr);

    // The track the range is edited on and the number of tracks it applies to.
    void setTrack(std::optional<Base::UUID> track, std::int64_t count);
    NumericField* startField() const { return start_; }
    NumericField* endField() const { return end_; }

  private:
    void refresh();

    QPointer<StudioStore> store_;
    QLabel* count_ = nullptr;
    NumericField* start_ = nullptr;
    NumericField* end_ = nullptr;
    QLabel* length_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* duplicate_ = nullptr;
    std::optional<Base::UUID> track_;
    std::int64_t trackCount_ = 0;
};

} // namespace KorvelPodcast
