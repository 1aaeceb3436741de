/*
 * Keeps one waveform lane per recorded track and feeds it with the updates of the current run.
 * Calls arrive through a small sink that forwards to the preview, which filters them by run id and
 * passes each update to the lane of its track. A run goes through begin, any number of apply
 * calls, finish and clear.
 */
#include "KorvelPodcast/Store/RecordingPreview.hpp"

namespace KorvelPodcast {

namespace {

// Holds a plain reference, so it must not be used after the preview is gone. The preview owns the
// sink and hands it out as a weak pointer.
class PreviewSink final : public RecordingPreviewSink {
  public:
    explicit PreviewSink(RecordingPreview& preview) : preview_(preview) {}
    void begin(const Base::UUID& id, const std::vector<PodcastCore::Track>& tracks, std::int64_t start,
               double sampleRate) override {
        preview_.begin(id, tracks, start, sampleRate);
    }
    void apply(const std::vector<PodcastCore::RecordingWaveformUpdate>& updates,
               const Base::UUID& id) override {
        preview_.apply(updates, id);
    }

  private:
    RecordingPreview& preview_;
};

} // namespace

RecordingLanePreview::RecordingLanePreview(const PodcastCore::Track& track, std::int64_t at, double rate)
    : trackID(track.id), name(track.name + " · Aufnahme"), channels(track.channels), start(at),
      sampleRate(rate) {}

void RecordingLanePreview::take(const PodcastCore::RecordingWaveformUpdate& update) {
    // An update the waveform state does not accept leaves the revision alone, so views are not
    // told to redraw for nothing.
    if (!waveform_.apply(update))
        return;
    ++revision_;
    emit revisionChanged();
}

void RecordingLanePreview::setFinalizing(bool value) {
    finalizing_ = value;
    emit finalizingChanged();
}

RecordingPreview::RecordingPreview() : sink_(std::make_shared<PreviewSink>(*this)) {}

RecordingPreview::~RecordingPreview() = default;

// Returns null for a track without a lane. The pointer is borrowed from the map, and a later begin
// or clear can end its life.
const RecordingLanePreview* RecordingPreview::lane(const Base::UUID& trackID) const {
    auto it = lanes_.find(trackID);
    return it == lanes_.end() ? nullptr : it->second.get();
}

void RecordingPreview::begin(const Base::UUID& id, const std::vector<PodcastCore::Track>& tracks,
                             std::int64_t start, double sampleRate) {
    runID_ = id;
    Lanes lanes;
    for (const auto& track : tracks)
        lanes[track.id] = std::make_shared<RecordingLanePreview>(track, start, sampleRate);
    // The new map is complete before it replaces the old one, so listeners to lanesChanged see the
    // full set of lanes at once.
    lanes_ = std::move(lanes);
    emit lanesChanged();
}

void RecordingPreview::apply(const std::vector<PodcastCore::RecordingWaveformUpdate>& updates,
                             const Base::UUID& id) {
    // With no run set, every batch is dropped, whatever its id.
    if (!runID_ || *runID_ != id)
        return;
    for (const auto& update : updates) {
        auto it = lanes_.find(update.trackID);
        if (it != lanes_.end())
            it->second->take(update);
    }
}

// Keeps the run id and the lanes, so batches that arrive late for this run still extend the
// waveforms until clear is called.
void RecordingPreview::finish() {
    for (auto& [track, lane] : lanes_)
        lane->setFinalizing(true);
}

void RecordingPreview::clear() {
    runID_.reset();
    lanes_.clear();
    emit lanesChanged();
}

} // namespace KorvelPodcast
