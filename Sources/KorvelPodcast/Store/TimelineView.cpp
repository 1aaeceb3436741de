/*
 * Passes the timeline widgets' reads and commands straight to the store and relays five of its
 * signals. Nothing is cached here, so each getter answers with what the store holds at that
 * moment. A widget connects to this object's signals and calls the matching getter when one fires.
 */
#include "KorvelPodcast/Store/TimelineView.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"

namespace KorvelPodcast {

TimelineView::TimelineView(StudioStore& store) : store_(store) {
    // Signal connected to signal: the store's emit fires this object's own signal with no slot
    // between. Qt drops these connections when either object is destroyed.
    connect(&store, &StudioStore::workflowChanged, this, &TimelineView::workflowChanged);
    connect(&store, &StudioStore::shortcutsChanged, this, &TimelineView::shortcutsChanged);
    connect(&store, &StudioStore::isPlayingChanged, this, &TimelineView::isPlayingChanged);
    connect(&store, &StudioStore::isRecordingChanged, this, &TimelineView::isRecordingChanged);
    // Relayed without a getter of that name here; a slot has to fetch what it shows by other
    // means.
    connect(&store, &StudioStore::recordingTimelineEndChanged, this, &TimelineView::recordingTimelineEndChanged);
}

// Const covers only the view: `store_` is a reference, so this and the following getters can hand
// out companions that the caller may change.
StudioSelection& TimelineView::selection() const {
    return store_.selection();
}
TransportState& TimelineView::transport() const {
    return store_.transport();
}
SelectionRangeState& TimelineView::selectionRange() const {
    return store_.selectionRange();
}
TimelineMovePreview& TimelineView::timelineMove() const {
    return store_.timelineMove();
}
TimelineInteraction& TimelineView::timelineInteraction() const {
    return store_.timelineInteraction();
}
StudioDevices& TimelineView::audioDevices() const {
    return store_.audioDevices();
}
NativeVideoDisplay& TimelineView::video() const {
    return store_.video();
}
PauseMarkerDisplay& TimelineView::pauseMarkers() const {
    return store_.pauseMarkers();
}
CameraCutMarkerDisplay& TimelineView::cameraCutMarkers() const {
    return store_.cameraCutMarkers();
}
SilenceMarkerDisplay& TimelineView::silenceMarkers() const {
    return store_.silenceMarkers();
}
FillerMarkerDisplay& TimelineView::fillerMarkers() const {
    return store_.fillerMarkers();
}
RecordingPreview& TimelineView::recordingPreview() const {
    return store_.recordingPreview();
}
VideoExportDisplay& TimelineView::videoExport() const {
    return store_.videoExport();
}
ProductionDisplay& TimelineView::production() const {
    return store_.production();
}
VideoPreviewWindow& TimelineView::videoPreviewWindow() const {
    return store_.videoPreviewWindow();
}

// Gives a reference, not a snapshot. A caller that needs the state from before an edit must take
// its own copy.
const PodcastCore::Session& TimelineView::session() const {
    return store_.session();
}
bool TimelineView::canEdit() const {
    return store_.canEdit();
}
const PodcastCore::WorkflowPreferences& TimelineView::workflow() const {
    return store_.workflow();
}
const ShortcutHints& TimelineView::shortcutHints() const {
    return store_.shortcutHints();
}
bool TimelineView::isPlaying() const {
    return store_.isPlaying();
}
bool TimelineView::isRecording() const {
    return store_.isRecording();
}
// No signal of this class is named for this value, nor for `canEdit()` or `hasVideo()`, so a
// widget must choose when to read them again.
std::int64_t TimelineView::displayDuration() const {
    return store_.displayDuration();
}
bool TimelineView::hasVideo() const {
    return store_.hasVideo();
}
// Returned by value, so the caller's set stays as it is while the store changes.
std::set<Base::UUID> TimelineView::editTrackIDs() const {
    return store_.editTrackIDs();
}
const std::string& TimelineView::workRoot() const {
    return store_.workRoot();
}
std::int64_t TimelineView::playbackOutputChannels() const {
    return store_.playbackOutputChannels();
}
std::int64_t TimelineView::inputDeviceChannels() const {
    return store_.inputDeviceChannels();
}

// The view keeps no scrub state and does not check the order of begin, scrub and end; the result
// goes back to the caller unchanged.
bool TimelineView::beginTimelineScrub() {
    return store_.beginTimelineScrub();
}
void TimelineView::scrubTimeline(std::int64_t frame) {
    store_.scrubTimeline(frame);
}
void TimelineView::endTimelineScrub() {
    store_.endTimelineScrub();
}
void TimelineView::suspendTimelineFollowing() {
    store_.suspendTimelineFollowing();
}
void TimelineView::seek(std::int64_t frame, bool clearSelection) {
    store_.seek(frame, clearSelection);
}
void TimelineView::selectTimelineClip(const Base::UUID& id, bool extend) {
    store_.selectTimelineClip(id, extend);
}
void TimelineView::focusTimeline(std::int64_t frame) {
    store_.focusTimeline(frame);
}
void TimelineView::clearMeterOverloads() {
    store_.clearMeterOverloads();
}

} // namespace KorvelPodcast
