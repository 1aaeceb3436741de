// Real-time playback: the audio thread pulls the mix block by block from a start frame up to a limit.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace AudioCore;

namespace {

// Accepts a null buffer and does nothing, so callers can pass device channels on without checking
// each pointer first.
void silence(float* x, uint32_t frames) noexcept {
    if (x != nullptr) {
        std::memset(x, 0, size_t(frames) * sizeof(float));
    }
}

// Zeroes the overall peak and the subgroup peaks, for the cases where no block is rendered that
// would overwrite them.
void clearPeaks(ZBRenderer& r) noexcept {
    r.playbackPeak.store(0.0f, std::memory_order_relaxed);
    for (auto& peak : r.subgroupPeaks) {
        peak.store(0.0f, std::memory_order_relaxed);
    }
}

// Renders one block at renderPosition, publishes its absolute peak and moves the position on. Both
// buffers must be non-null here, because the peak loop reads them directly.
void playbackBlock(ZBRenderer& r, uint32_t frames, float* left, float* right) noexcept {
    const int64_t position = r.renderPosition.load(std::memory_order_relaxed);
    // The frame count is taken off the limit rather than added to the position. When the block
    // does not fit, the position stays where it is and the output is silent.
    if (position > kMaxFrame - int64_t(frames)) {
        silence(left, frames);
        silence(right, frames);
        r.playbackPeak.store(0.0f, std::memory_order_relaxed);
        return;
    }
    const RenderResult result = render(&r, position, frames, left, right, true, true);
    // Without strips, render() takes the simpleMix path, which does not call meterChannel, so the
    // master meter is fed here. With strips, mixChannels has already fed it and a second call
    // would count the block twice.
    if (r.stripCount == 0 && result == RenderResult::rendered) {
        meterChannel(r, kMasterStrip, left, right, frames);
    }
    float peak = 0.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    r.playbackPeak.store(peak, std::memory_order_relaxed);
    // While priming, the position must hold still: primeStep continues its pre-roll only if the
    // next call asks for the same position, and starts over otherwise.
    if (result != RenderResult::priming) {
        r.renderPosition.store(position + int64_t(frames), std::memory_order_relaxed);
    }
}

void boundedBlock(ZBRenderer& r, uint32_t frames, int64_t limit, float* left, float* right) noexcept {
    const int64_t position = r.renderPosition.load(std::memory_order_relaxed);
    if (frames == 0 || limit - position <= 0) {
        clearPeaks(r);
        silence(left, frames);
        silence(right, frames);
        return;
    }
    // Example: at position 1000 with limit 1100 and 256 frames, n is 100. Those 100 frames are
    // rendered and the remaining 156 are zeroed, so playback ends exactly on the limit.
    const uint32_t n = uint32_t(std::min<int64_t>(frames, limit - position));
    playbackBlock(r, n, left, right);
    silence(left + n, frames - n);
    silence(right + n, frames - n);
}

} // namespace

extern "C" {

// Rewinds clock, correlator and RMS state and places playback at a new start. It writes plain
// fields that rendering also reads, such as currentPlan, so it must not overlap a render call.
void ZBPlaybackStart(ZBRenderer* r, int64_t startFrame) {
    if (r == nullptr) {
        return;
    }
    // Comes first so that the priming below already mixes the newest queued clips.
    applyPending(*r);
    r->clockSequence.store(0, std::memory_order_relaxed);
    r->clockHostTime.store(0, std::memory_order_relaxed);
    r->clockPosition.store(0, std::memory_order_relaxed);
    Correlator& c = r->correlator;
    c.previousX[0] = c.previousX[1] = 0.0f;
    c.previousY[0] = c.previousY[1] = 0.0f;
    for (uint32_t side = 0; side < 2; ++side) {
        std::fill(r->rmsWindow[side].begin(), r->rmsWindow[side].end(), 0.0);
        r->rmsSum[side] = 0.0;
        r->rmsIndex[side] = 0;
        r->rmsValue[side].store(0.0f, std::memory_order_relaxed);
    }
    const int64_t total = r->latency.total;
    // With strips the mix runs `total` frames ahead of the position, so the start must leave that
    // much room below kMaxFrame. A negative start becomes 0.
    const int64_t start = std::clamp<int64_t>(startFrame, 0, kMaxFrame - total);
    if (r->stripCount > 0) {
        primeLatency(*r, start, nullptr, nullptr); // a failure primes again on the first block
    }
    r->renderPosition.store(start, std::memory_order_relaxed);
    clearPeaks(*r);
}

int64_t ZBPlaybackPosition(ZBRenderer* r) {
    return r == nullptr ? 0 : r->renderPosition.load(std::memory_order_relaxed);
}

// The limit lasts until the next queued plan is applied, since applyPlan overwrites it with the
// plan's own limit. Negative frames are ignored.
void ZBPlaybackSetLimit(ZBRenderer* r, int64_t frame) {
    if (r == nullptr || frame < 0) {
        return;
    }
    r->limitFrame.store(frame, std::memory_order_relaxed);
}

void ZBPlaybackRenderBounded(ZBRenderer* r, uint32_t frames, float* left, float* right) {
    if (left == nullptr || right == nullptr) {
        return;
    }
    if (r == nullptr) {
        silence(left, frames);
        silence(right, frames);
        return;
    }
    // Must precede the limitFrame read: applying a queued plan also stores its limit, so new clips
    // and new limit take effect in the same block.
    applyPending(*r);
    boundedBlock(*r, frames, r->limitFrame.load(std::memory_order_relaxed), left, right);
}

void ZBPlaybackRenderBoundedOutputs(ZBRenderer* r, uint32_t frames, float* const* outputs, uint32_t count) {
    if (outputs == nullptr) {
        return;
    }
    if (count < 2 || outputs[0] == nullptr || outputs[1] == nullptr) {
        // Never leave a device buffer with stale memory that would be played as noise.
        for (uint32_t c = 0; c < count; ++c) {
            silence(outputs[c], frames);
        }
        return;
    }
    // Direct outs are added into these channels during the mix, so they have to start at zero.
    for (uint32_t c = 2; c < count; ++c) {
        silence(outputs[c], frames);
    }
    if (r == nullptr) {
        silence(outputs[0], frames);
        silence(outputs[1], frames);
        return;
    }
    applyPending(*r);
    // The table is lent to the mix for this one block and withdrawn afterwards, so a later render
    // without outputs cannot add into buffers the caller has taken back.
    r->outputTable = outputs;
    r->outputCount = std::min(count, kMaxOutputs);
    boundedBlock(*r, frames, r->limitFrame.load(std::memory_order_relaxed), outputs[0], outputs[1]);
    r->outputTable = nullptr;
    r->outputCount = 0;
}

} // extern "C"
