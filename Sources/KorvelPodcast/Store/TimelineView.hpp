#pragma once

// The timeline as its views read it: the workflow, the transport flags, the marker displays and the
// companions the lanes, the ruler and the headers follow, with a signal for each published value (zoom,
// tool, mode and following: `timelineState(store)`). A companion the store owns; the timeline's widgets
// take this instead of the whole store and hand `store()` on to the features' commands only. Scrubbing,
// seeking, following and the clip selection are the store's own members, forwarded. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <set>
#include <string>

namespace KorvelPodcast {

class CameraCutMarkerDisplay;
class FillerMarkerDisplay;
class NativeVideoDisplay;
class PauseMarkerDisplay;
class ProductionDisplay;
class RecordingPreview;
class SelectionRangeState;
struct ShortcutHints;
class SilenceMarkerDisplay;
class StudioDevices;
class StudioSelection;
class StudioStore;
class TimelineInteraction;
class TimelineMovePreview;
class TransportState;
class VideoExportDisplay;
class VideoPreviewWindow;

class TimelineView final : public QObject {
    Q_OBJECT

  public:
    // Follows `store`, which owns it.
    explicit TimelineView(StudioStore& store);
    TimelineView(const TimelineView&) = delete;
    TimelineView& operator=(const TimelineView&) = delete;

    // ---- the companions the timeline follows ----
    StudioSelection& selection() const;
    TransportState& transport() const;
    SelectionRangeState& selectionRange() const;
    TimelineMovePreview& timelineMove() const;
    TimelineInteraction& timelineInteraction() const;
    StudioDevices& audioDevices() const;
    NativeVideoDisplay& video() const;
    // ---- the lanes' and the ruler's markers ----
    PauseMarkerDisplay& pauseMarkers() const;
    CameraCutMarkerDisplay& cameraCutMarkers() const;
    SilenceMarkerDisplay& silenceMarkers() const;
    FillerMarkerDisplay& fillerMarkers() const;
    RecordingPreview& recordingPreview() const;
    // ---- what the video rows' footer shows and opens ----
    VideoExportDisplay& videoExport() const;
    ProductionDisplay& production() const;
    VideoPreviewWindow& videoPreviewWindow() const;

    // ---- the store's state, read ----
    const PodcastCore::Session& session() const;
    bool canEdit() const;
    const PodcastCore::WorkflowPreferences& workflow() const;
    // The keys of the user's set as hints name them.
    const ShortcutHints& shortcutHints() const;
    bool isPlaying() const;
    bool isRecording() const;
    std::int64_t displayDuration() const;
    bool hasVideo() const;
    std::set<Base::UUID> editTrackIDs() const;
    const std::string& workRoot() const;
    std::int64_t playbackOutputChannels() const;
    std::int64_t inputDeviceChannels() const;

    // ---- the store's own members, forwarded ----
    bool beginTimelineScrub();
    void scrubTimeline(std::int64_t frame);
    void endTimelineScrub();
    void suspendTimelineFollowing();
    void seek(std::int64_t frame, bool clearSelection);
    void selectTimelineClip(const Base::UUID& id, bool extend);
    void focusTimeline(std::int64_t frame);
    void clearMeterOverloads();

    // The store the features' commands take; a view hands it on and reads nothing through it.
    StudioStore& store() const { return store_; }

  signals:
    void workflowChanged();
    void shortcutsChanged();
    void isPlayingChanged();
    void isRecordingChanged();
    void recordingTimelineEndChanged();

  private:
    StudioStore& store_;
};

} // namespace KorvelPodcast
