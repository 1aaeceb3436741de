#pragma once

// The inspector's range section. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace KorvelPodcast {

class NumericField;
class SelectionRangeState;
class StudioStore;

// Shown only while the store's range selection is set: track count, start and end in seconds, length,
// copy and duplicate. The fields' refusals are reported by whoever makes it (`startField`, `endField`).
class RangeInspector final : public QWidget {
    Q_OBJECT

  public:
    RangeInspector(StudioStore& store, SelectionRangeState& range, QWidget* parent = nullptr);

    // The track the range is edited on and the number of tracks it applies to.
    void setTrack(std::optional<Base::UUID> track, std::int64_t count);
    // The keys the user's set gives "Wiedergabe / Stopp", in words ("Leertaste"), for the hint that they play
    // the range; "Nicht belegt" leaves the key out.
    void setPlayKeys(const std::string& keys);
    NumericField* startField() const { return start_; }
    NumericField* endField() const { return end_; }

  private:
    void refresh();

    QPointer<StudioStore> store_;         // the store's
    QPointer<SelectionRangeState> range_; // the store's
    QLabel* count_ = nullptr;
    NumericField* start_ = nullptr;
    NumericField* end_ = nullptr;
    QLabel* length_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* duplicate_ = nullptr;
    QLabel* hint_ = nullptr;
    std::optional<Base::UUID> track_;
    std::int64_t trackCount_ = 0;
};

} // namespace KorvelPodcast
