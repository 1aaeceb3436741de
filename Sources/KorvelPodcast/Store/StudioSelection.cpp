/*
 * Holds the selection state and signals its changes. Independent values go through one shared
 * helper. The setters for a clip, a track, a video clip and the video focus instead assign first,
 * then clear the chapter and camera-cut state, and emit their own signal last, so their directly
 * connected slots see both the new value and the cleared rest.
 */
#include "KorvelPodcast/Store/StudioSelection.hpp"

#include <utility>

namespace KorvelPodcast {

StudioSelection::StudioSelection(std::function<void()> announce) : announce_(std::move(announce)) {}

template <class T> void StudioSelection::publish(T& field, T value, void (StudioSelection::*signal)()) {
    announce_();
    field = std::move(value);
    (this->*signal)();
}

void StudioSelection::setSelectedVideoTrack(std::int64_t value) {
    publish(selectedVideoTrack_, value, &StudioSelection::selectedVideoTrackChanged);
}
void StudioSelection::setSelectedVideoClip(std::optional<Base::UUID> value) {
    announce_();
    selectedVideoClip_ = value;
    clearAuxiliarySelection();
    emit selectedVideoClipChanged();
}
void StudioSelection::setSelectedVideoClips(std::set<Base::UUID> value) {
    publish(selectedVideoClips_, std::move(value), &StudioSelection::selectedVideoClipsChanged);
}
void StudioSelection::setVideoEditingFocused(bool value) {
    announce_();
    videoEditingFocused_ = value;
    clearAuxiliarySelection();
    emit videoEditingFocusedChanged();
}
void StudioSelection::setSelectedChapterID(std::optional<Base::UUID> value) {
    publish(selectedChapterID_, value, &StudioSelection::selectedChapterIDChanged);
}
void StudioSelection::setSelectedCameraCuts(std::set<Base::UUID> value) {
    publish(selectedCameraCuts_, std::move(value), &StudioSelection::selectedCameraCutsChanged);
}
void StudioSelection::setCameraCutSelectionFocused(bool value) {
    announce_();
    cameraCutSelectionFocused_ = value;
}
void StudioSelection::setSelectedTimelineClips(std::set<Base::UUID> value) {
    publish(selectedTimelineClips_, std::move(value), &StudioSelection::selectedTimelineClipsChanged);
}
void StudioSelection::setSelectedVideoTracks(std::set<std::int64_t> value) {
    publish(selectedVideoTracks_, std::move(value), &StudioSelection::selectedVideoTracksChanged);
}
void StudioSelection::setSelectedClip(std::optional<Base::UUID> value) {
    announce_();
    selectedClip_ = value;
    // With a chapter, two camera cuts and the cut focus set, one call announces four times (clip,
    // chapter, cuts, focus) and emits three signals: chapter, cuts, then clip. Slots of the first
    // two already read the new clip.
    clearAuxiliarySelection();
    emit selectedClipChanged();
}
void StudioSelection::setSelectedTrack(std::optional<Base::UUID> value) {
    announce_();
    selectedTrack_ = value;
    clearAuxiliarySelection();
    emit selectedTrackChanged();
}
void StudioSelection::setSelectedTracks(std::set<Base::UUID> value) {
    publish(selectedTracks_, std::move(value), &StudioSelection::selectedTracksChanged);
}
// Emits nothing, so a caller that also raises the revision has to set the frame first; slots of
// focusRevisionChanged then read the new frame.
void StudioSelection::setTimelineFocus(std::int64_t value) {
    announce_();
    timelineFocus_ = value;
}
void StudioSelection::setFocusRevision(std::int64_t value) {
    publish(focusRevision_, value, &StudioSelection::focusRevisionChanged);
}

void StudioSelection::clearAuxiliarySelection() {
    // The setters announce and emit even for an equal value, so without these tests each clip or
    // track selection would signal chapter and cut changes that did not happen. The setters called
    // here never call back into this method, so it cannot recurse.
    if (selectedChapterID_)
        setSelectedChapterID(std::nullopt);
    if (!selectedCameraCuts_.empty())
        setSelectedCameraCuts({});
    if (cameraCutSelectionFocused_)
        setCameraCutSelectionFocused(false);
}

} // namespace KorvelPodcast
