/*
 * Measures a stream of interleaved samples in one pass and collects silences and clicks as events.
 * A meter is created, fed by any number of pushes, finished once and then destroyed by the caller.
 * Frame positions count from the first push, and the state carried between pushes lets a silence
 * or a jump span their boundary. Loudness is delegated to a separate meter that sees the same
 * samples.
 */
#include "PodcastDSP/Quality.h"

#include "PodcastDSP/LoudnessMeter.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <vector>

struct ZBQualityMeter {
    uint32_t channels = 0;
    std::unique_ptr<PodcastDSP::LoudnessMeter> loudness;
    uint64_t pushed = 0;
    double threshold = 0;
    uint64_t minimumSilence = 0;
    bool inSilence = false;
    uint64_t silenceStart = 0;
    std::optional<uint64_t> firstAudible;
    uint64_t audibleEnd = 0;
    uint64_t clipped = 0;
    double startPeak = 0, endPeak = 0;
    // The last sample of each channel, kept across pushes, so that a cut on a push boundary is
    // still measured.
    double previous[2] = {0, 0};
    std::vector<uint64_t> edges;
    size_t nextEdge = 0;
    std::vector<ZBQualityEvent> events;
    int32_t dropped = 0;
    bool finished = false;

    static constexpr size_t maximumEvents = 10000;

    // Events are stored in the order they become known. A silence is recorded when it ends, so a
    // click inside it comes first although it starts later.
    void record(uint64_t start, uint64_t end, int32_t kind, double value) {
        if (events.size() >= maximumEvents) {
            if (dropped < INT32_MAX)
                ++dropped;
            return;
        }
        events.push_back(ZBQualityEvent{start, end, kind, value});
    }
};

extern "C" {

ZBQualityMeter* ZBQualityCreate(uint32_t channels, int32_t rate, const uint64_t* edges, uint32_t edgeCount,
                                double thresholdDB, double minimumSilenceSeconds) {
    if (channels != 1 && channels != 2)
        return nullptr;
    if (rate < 8000 || rate > 192000)
        return nullptr;
    if (edgeCount > 300000 || (edgeCount > 0 && edges == nullptr))
        return nullptr;
    if (!std::isfinite(thresholdDB) || thresholdDB < -120 || thresholdDB > -20)
        return nullptr;
    if (!std::isfinite(minimumSilenceSeconds) || minimumSilenceSeconds < 0.1 || minimumSilenceSeconds > 60)
        return nullptr;
    try {
        auto meter = std::make_unique<ZBQualityMeter>();
        meter->channels = channels;
        meter->loudness.reset(PodcastDSP::LoudnessMeter::create(channels, static_cast<uint32_t>(rate)));
        if (!meter->loudness)
            return nullptr;
        // Converts decibels to linear amplitude: -60 dB becomes 0.001.
        meter->threshold = std::pow(10.0, thresholdDB / 20.0);
        // Rounds up so that a silence is never shorter than asked: 0.1 s at 11,025 Hz needs 1103
        // frames.
        meter->minimumSilence = static_cast<uint64_t>(std::ceil(minimumSilenceSeconds * rate));
        meter->edges.assign(edges, edges + edgeCount);
        // Push walks the edges with a cursor that only moves forward, which requires ascending
        // order. Duplicates are removed so that each cut is examined once.
        std::sort(meter->edges.begin(), meter->edges.end());
        meter->edges.erase(std::unique(meter->edges.begin(), meter->edges.end()), meter->edges.end());
        // The whole list is reserved now, so that a push never fails for lack of memory.
        meter->events.reserve(ZBQualityMeter::maximumEvents);
        return meter.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int32_t ZBQualityPush(ZBQualityMeter* meter, const float* samples, uint32_t frames) {
    if (meter == nullptr || samples == nullptr || meter->finished)
        return 0;
    // Comes first, so that a refused block leaves the counters and events of this meter unchanged.
    if (!meter->loudness->push(samples, frames))
        return 0;
    const uint32_t channels = meter->channels;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t n = meter->pushed + i;
        double jump = 0, peak = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            double x = samples[static_cast<size_t>(i) * channels + c];
            // A non-finite sample counts as silence here, which keeps it out of the peaks and the
            // stored previous values.
            if (!std::isfinite(x))
                x = 0;
            const double magnitude = std::fabs(x);
            // Counts samples, not frames: a stereo frame with both channels at full scale adds 2.
            if (magnitude >= 1.0)
                ++meter->clipped;
            jump = std::max(jump, std::fabs(x - meter->previous[c]));
            meter->previous[c] = x;
            peak = std::max(peak, magnitude);
        }
        if (n == 0)
            meter->startPeak = peak;
        meter->endPeak = peak;
        // One channel above the threshold makes the whole frame audible, so silence means all
        // channels are quiet.
        if (peak > meter->threshold) {
            if (!meter->firstAudible)
                meter->firstAudible = n;
            meter->audibleEnd = n + 1;
            // The end is exclusive. With a minimum of 4800 frames, a silence from 1000 to the
            // first audible frame 5800 just qualifies.
            if (meter->inSilence && n - meter->silenceStart >= meter->minimumSilence)
                meter->record(meter->silenceStart, n, ZBQualityEventSilence, 0);
            meter->inSilence = false;
        } else if (!meter->inSilence) {
            meter->inSilence = true;
            meter->silenceStart = n;
        }
        auto& edges = meter->edges;
        while (meter->nextEdge < edges.size() && edges[meter->nextEdge] < n)
            ++meter->nextEdge;
        // An edge at n marks the cut between frames n - 1 and n, so frame 0 has nothing to compare
        // with. A jump of 0.1 is reported as -20 dB, while one of 0.02 or less is ignored.
        if (meter->nextEdge < edges.size() && edges[meter->nextEdge] == n && n != 0) {
            if (jump > 0.02)
                meter->record(n, n + 1, ZBQualityEventClick, 20.0 * std::log10(jump));
            ++meter->nextEdge;
        }
    }
    meter->pushed += frames;
    return 1;
}

int32_t ZBQualityFinish(ZBQualityMeter* meter, ZBQualitySummary* summary) {
    if (meter == nullptr || summary == nullptr || meter->finished || meter->pushed == 0)
        return 0;
    // Set before anything can fail, so a failed finish cannot be repeated and later pushes are
    // refused.
    meter->finished = true;
    // A silence still open at the end has no audible frame to close it, so the frame count serves
    // as its end.
    if (meter->inSilence && meter->pushed - meter->silenceStart >= meter->minimumSilence)
        meter->record(meter->silenceStart, meter->pushed, ZBQualityEventSilence, 0);
    ZBLoudnessResult loudness{};
    if (!meter->loudness->finish(loudness))
        return 0;
    summary->loudness = loudness;
    summary->firstAudibleFrame = meter->firstAudible.value_or(meter->pushed);
    summary->audibleEnd = meter->audibleEnd;
    summary->clippedSamples = meter->clipped;
    summary->startPeak = meter->startPeak;
    summary->endPeak = meter->endPeak;
    summary->droppedEvents = meter->dropped;
    return 1;
}

uint32_t ZBQualityEventCount(const ZBQualityMeter* meter) {
    return meter == nullptr ? 0 : static_cast<uint32_t>(meter->events.size());
}

int32_t ZBQualityGetEvent(const ZBQualityMeter* meter, uint32_t index, ZBQualityEvent* event) {
    if (meter == nullptr || event == nullptr || index >= meter->events.size())
        return 0;
    *event = meter->events[index];
    return 1;
}

void ZBQualityDestroy(ZBQualityMeter* meter) {
    delete meter;
}

} // extern "C"
