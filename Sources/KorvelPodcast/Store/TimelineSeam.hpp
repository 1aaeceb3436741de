#pragma once

// The calls the editing commands make into the timeline views, the video editing commands, the edit
// groups and the other subsystems' editor resets. Until those land, this base class stands in for them:
// every hand-over answers "not taken" and every timeline command keeps the initial empty state. The
// reset hooks only note that they ran. Each later subsystem overrides its own calls.
// Main thread only.

#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelPodcast {

class StudioStore;

class TimelineSeam {
  public:
    virtual ~TimelineSeam() = default;

    // ---- timeline views ----
    // Whether the move was taken over (false: the clip moves alone).
    virtual bool moveSelectedOrLinked(StudioStore&, const Base::UUID&, std::int64_t,
                                      std::optional<Base::UUID>, std::optional<std::int64_t>) {
        return false;
    }
    // Whether a stereo clip dropped on a mono track was taken over.
    virtual bool moveStereoToMono(StudioStore&, const Base::UUID&, std::int64_t, std::optional<Base::UUID>) {
        return false;
    }
    virtual void deleteTimelineClips(StudioStore&) {}
    virtual void selectAllTimeline(StudioStore&) {}
    virtual void selectCameraCuts(StudioStore&, const std::set<Base::UUID>&) {}
    virtual void removeSelectedCameraCuts(StudioStore&) {}

    // ---- video editing: true when the call was handled ----
    virtual bool splitVideo(StudioStore&) { return false; }
    virtual bool deleteVideo(StudioStore&, bool /*ripple*/) { return false; }
    virtual bool copyVideo(StudioStore&, bool /*cut*/) { return false; }
    virtual bool pasteVideo(StudioStore&) { return false; }
    virtual bool duplicateVideo(StudioStore&) { return false; }
    virtual bool nudgeVideo(StudioStore&, std::int64_t /*direction*/) { return false; }
    virtual bool moveVideo(StudioStore&, const Base::UUID&, std::int64_t, std::optional<std::int64_t>, bool) {
        return false;
    }
    virtual bool trimVideo(StudioStore&, const Base::UUID&, std::int64_t, bool /*startEdge*/) {
        return false;
    }
    virtual bool trimVideoSelection(StudioStore&) { return false; }

    // ---- edit groups: true when a group took the action ----
    virtual bool groupSplit(StudioStore&) { return false; }
    virtual bool groupDelete(StudioStore&, bool /*ripple*/) { return false; }
    virtual bool groupMove(StudioStore&, std::optional<Base::UUID>, std::optional<Base::UUID>, std::int64_t,
                           std::optional<Base::UUID>, std::optional<std::int64_t>) {
        return false;
    }
    virtual bool groupTrim(StudioStore&, std::optional<Base::UUID>, std::optional<Base::UUID>, std::int64_t,
                           bool) {
        return false;
    }
    virtual bool groupTrimSelection(StudioStore&) { return false; }
    virtual bool groupRangeMove(StudioStore&, std::int64_t) { return false; }
    // None: the selection lies in no edit group.
    virtual std::optional<bool> groupCopy(StudioStore&) { return std::nullopt; }
    virtual bool groupPaste(StudioStore&, std::optional<std::int64_t>) { return false; }
    virtual bool groupDuplicate(StudioStore&) { return false; }
    virtual void chooseCamera(StudioStore&, std::int64_t) {}

    // ---- editor reset hooks of other subsystems, in the order the reset calls them ----
    virtual void resetHook(StudioStore&, const std::string& name) { resetCalls.push_back(name); }
    std::vector<std::string> resetCalls;
};

} // namespace KorvelPodcast
