#pragma once

// What is selected and focused in the studio: clips, tracks, the video lane's clips and tracks, the chapter,
// the camera cuts, the focused frame. A companion the store owns; views that follow the selection read and
// connect to it instead of the whole store. Every published write announces through the store first (its
// `aboutToChange()`), assigns and emits its own signal, also when the value is unchanged; the camera-cut
// focus and the timeline focus have no signal of their own. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace KorvelPodcast {

class StudioSelection final : public QObject {
    Q_OBJECT

  public:
    // `announce` runs before every published write (the store's aboutToChange).
    explicit StudioSelection(std::function<void()> announce);
    StudioSelection(const StudioSelection&) = delete;
    StudioSelection& operator=(const StudioSelection&) = delete;

    std::int64_t selectedVideoTrack() const { return selectedVideoTrack_; }
    void setSelectedVideoTrack(std::int64_t value);
    const std::optional<Base::UUID>& selectedVideoClip() const { return selectedVideoClip_; }
    // Selecting a video clip, a clip or a track (or focusing the video lane) clears the auxiliary selection.
    void setSelectedVideoClip(std::optional<Base::UUID> value);
    const std::set<Base::UUID>& selectedVideoClips() const { return selectedVideoClips_; }
    void setSelectedVideoClips(std::set<Base::UUID> value);
    bool videoEditingFocused() const { return videoEditingFocused_; }
    void setVideoEditingFocused(bool value);
    const std::optional<Base::UUID>& selectedChapterID() const { return selectedChapterID_; }
    void setSelectedChapterID(std::optional<Base::UUID> value);
    const std::set<Base::UUID>& selectedCameraCuts() const { return selectedCameraCuts_; }
    void setSelectedCameraCuts(std::set<Base::UUID> value);
    bool cameraCutSelectionFocused() const { return cameraCutSelectionFocused_; }
    void setCameraCutSelectionFocused(bool value);
    const std::set<Base::UUID>& selectedTimelineClips() const { return selectedTimelineClips_; }
    void setSelectedTimelineClips(std::set<Base::UUID> value);
    const std::set<std::int64_t>& selectedVideoTracks() const { return selectedVideoTracks_; }
    void setSelectedVideoTracks(std::set<std::int64_t> value);
    const std::optional<Base::UUID>& selectedClip() const { return selectedClip_; }
    void setSelectedClip(std::optional<Base::UUID> value);
    const std::optional<Base::UUID>& selectedTrack() const { return selectedTrack_; }
    void setSelectedTrack(std::optional<Base::UUID> value);
    const std::set<Base::UUID>& selectedTracks() const { return selectedTracks_; }
    void setSelectedTracks(std::set<Base::UUID> value);
    // The frame the timeline was last asked to show, and how often it was asked (the store's focusTimeline).
    std::int64_t timelineFocus() const { return timelineFocus_; }
    void setTimelineFocus(std::int64_t value);
    std::int64_t focusRevision() const { return focusRevision_; }
    void setFocusRevision(std::int64_t value);

    // The chapter, the camera cuts and their focus, when any is set.
    void clearAuxiliarySelection();

    // Where a camera-cut range selection began (plain state).
    std::optional<Base::UUID> cameraCutAnchor;

  signals:
    void selectedVideoTrackChanged();
    void selectedVideoClipChanged();
    void selectedVideoClipsChanged();
    void videoEditingFocusedChanged();
    void selectedChapterIDChanged();
    void selectedCameraCutsChanged();
    void selectedTimelineClipsChanged();
    void selectedVideoTracksChanged();
    void selectedClipChanged();
    void selectedTrackChanged();
    void selectedTracksChanged();
    void focusRevisionChanged();

  private:
    template <class T> void publish(T& field, T value, void (StudioSelection::*signal)());

    std::function<void()> announce_;
    std::int64_t selectedVideoTrack_ = 1;
    std::optional<Base::UUID> selectedVideoClip_;
    std::set<Base::UUID> selectedVideoClips_;
    bool videoEditingFocused_ = false;
    std::optional<Base::UUID> selectedChapterID_;
    std::set<Base::UUID> selectedCameraCuts_;
    bool cameraCutSelectionFocused_ = false;
    std::set<Base::UUID> selectedTimelineClips_;
    std::set<std::int64_t> selectedVideoTracks_;
    std::optional<Base::UUID> selectedClip_;
    std::optional<Base::UUID> selectedTrack_;
    std::set<Base::UUID> selectedTracks_;
    std::int64_t timelineFocus_ = 0;
    std::int64_t focusRevision_ = 0;
};

} // namespace KorvelPodcast
