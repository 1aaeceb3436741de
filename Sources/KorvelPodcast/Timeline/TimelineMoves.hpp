#pragma once

// The timeline's side of the editing commands' seam: a drop of a clip that belongs to a selection of
// several clips, or that is magnetically linked to its picture or its detached sound, moves them together
// as one undo step. Main thread only.

#include "KorvelPodcast/Store/TimelineSeam.hpp"

namespace KorvelPodcast {

class TimelineMoveSeam : public TimelineSeam {
  public:
    bool moveSelectedOrLinked(StudioStore& store, const Base::UUID& id, std::int64_t start,
                              std::optional<Base::UUID> audioDestination,
                              std::optional<std::int64_t> videoDestination) override;
    void selectAllTimeline(StudioStore& store) override;
    // Timeline/StereoDrops.cpp and Timeline/TimelineDeletion.cpp.
    bool moveStereoToMono(StudioStore& store, const Base::UUID& id, std::int64_t start,
                          std::optional<Base::UUID> target) override;
    void deleteTimelineClips(StudioStore& store) override;
    // The camera-cut commands of the store (Timeline/ChapterSelection.cpp).
    void selectCameraCuts(StudioStore& store, const std::set<Base::UUID>& ids) override;
    void removeSelectedCameraCuts(StudioStore& store) override;
};

} // namespace KorvelPodcast
