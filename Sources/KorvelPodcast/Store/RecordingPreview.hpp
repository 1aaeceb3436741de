#pragma once

// The live lanes of a running recording: one lane per armed track, holding the waveform built so far.
// The recorder opens them and its capture writer's batches (hopped to the main thread) grow them; the
// recording flow marks them as finalising at the stop and clears them when the takes are adopted. A lane
// announces a changed waveform through its revision only; the lane map is announced only when replaced.
// Batches of another run (one that arrives after a clear or a new begin) are dropped. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/RecordingWaveform.hpp"
#endif

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

class RecordingLanePreview final : public QObject {
    Q_OBJECT

  public:
    RecordingLanePreview(const PodcastCore::Track& track, std::int64_t start, double sampleRate);

    const Base::UUID trackID;
    const std::string name; // the track's name and " · Aufnahme"
    const std::int64_t channels;
    const std::int64_t start; // timeline frame of the take's first sample
    const double sampleRate;

    const PodcastCore::RecordingWaveformState& waveform() const { return waveform_; }
    std::int64_t revision() const { return revision_; }
    bool finalizing() const { return finalizing_; }

    // One more revision when the waveform took the update.
    void take(const PodcastCore::RecordingWaveformUpdate& update);
    void setFinalizing(bool value);

  signals:
    void revisionChanged();
    void finalizingChanged();

  private:
    PodcastCore::RecordingWaveformState waveform_;
    std::int64_t revision_ = 0;
    bool finalizing_ = false;
};

class RecordingPreview final : public QObject {
    Q_OBJECT

  public:
    using Lanes = std::map<Base::UUID, std::shared_ptr<RecordingLanePreview>>;

    RecordingPreview();
    ~RecordingPreview() override;
    RecordingPreview(const RecordingPreview&) = delete;
    RecordingPreview& operator=(const RecordingPreview&) = delete;

    const std::optional<Base::UUID>& runID() const { return runID_; }
    const Lanes& lanes() const { return lanes_; }
    const RecordingLanePreview* lane(const Base::UUID& trackID) const;

    void begin(const Base::UUID& id, const std::vector<PodcastCore::Track>& tracks, std::int64_t start,
               double sampleRate);
    void apply(const std::vector<PodcastCore::RecordingWaveformUpdate>& updates, const Base::UUID& id);
    void finish();
    // Back to idle: no run, no lanes.
    void clear();

    // What the recorder is handed; it holds it weakly, so nothing reaches a preview that is gone.
    std::weak_ptr<RecordingPreviewSink> sink() const { return sink_; }

  signals:
    void lanesChanged();

  private:
    std::optional<Base::UUID> runID_;
    Lanes lanes_;
    std::shared_ptr<RecordingPreviewSink> sink_;
};

} // namespace KorvelPodcast
