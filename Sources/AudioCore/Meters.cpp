// Peak meters, master RMS, correlation, spectrum capture and the playback clock; one writer (the render
// thread), lock-free readers.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"

#include <algorithm>
#include <cmath>

using namespace AudioCore;

namespace AudioCore {

namespace {

// Turns rendered blocks into meter values that other threads read without locks. meterChannel
// raises peaks and overload flags for a strip, and for the master strip also feeds the spectrum
// ring, the RMS windows and the correlator. Single values are plain atomics, while pairs that must
// match, the correlation totals and the playback clock, are guarded by a sequence counter that is
// odd during a write. Readers retry a few times and then report failure rather than wait.
void raise(std::atomic<float>& meter, float peak) noexcept {
    float current = meter.load(std::memory_order_relaxed);
    // A reader may reset the meter to 0 at the same moment. A failed exchange reloads current, so
    // the peak is compared again with the fresh value and is not lost.
    while (peak > current && !meter.compare_exchange_weak(current, peak, std::memory_order_relaxed)) {
    }
}

float blockPeak(const float* x, uint32_t n) noexcept {
    float peak = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        if (a > peak) { // NaN never compares greater
            peak = a;
        }
    }
    return peak;
}

// Keeps a running sum over a ring of the last kRMSWindow squares: each new square is added and the
// one it replaces is subtracted, so the cost does not depend on window length. A steady 0.5 fills
// the window with 0.25 and reads 0.5.
void updateRMS(ZBRenderer& r, uint32_t side, const float* x, uint32_t n) noexcept {
    double* window = r.rmsWindow[side].data();
    double sum = r.rmsSum[side];
    uint32_t index = r.rmsIndex[side];
    for (uint32_t i = 0; i < n; ++i) {
        // A non-finite square would stay in the running sum for good, since subtracting it later
        // cannot restore a number; it counts as silence instead.
        const double v = std::isfinite(x[i]) ? double(x[i]) * double(x[i]) : 0.0;
        sum += v - window[index];
        window[index] = v;
        if (++index == kRMSWindow) {
            index = 0;
        }
    }
    r.rmsSum[side] = sum;
    r.rmsIndex[side] = index;
    // Rounding in the repeated add and subtract can leave a sum slightly below zero, which would
    // make the square root NaN.
    r.rmsValue[side].store(float(std::sqrt(std::max(sum, 0.0) / kRMSWindow)), std::memory_order_relaxed);
}

} // namespace

void Correlator::push(const float* left, const float* right, uint32_t count) noexcept {
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i) {
        // Non-finite input is zeroed before the filter, because it would otherwise remain in
        // previousY and spoil every later sample.
        const float x[2] = {std::isfinite(left[i]) ? left[i] : 0.0f,
                            std::isfinite(right[i]) ? right[i] : 0.0f};
        float y[2];
        for (int side = 0; side < 2; ++side) {
            // A high-pass step that removes constant offset: while the input holds still, the
            // difference is 0 and the output shrinks by coefficient each frame. The state carries
            // over between blocks.
            y[side] = coefficient * (previousY[side] + x[side] - previousX[side]);
            previousX[side] = x[side];
            previousY[side] = y[side];
        }
        // The steep tanh reduces each side to little more than its sign, so level hardly matters:
        // 0.01 on both sides gives about +1, opposite signs about -1, and silence 0. Dividing
        // products by frames therefore gives a mean between -1 and 1.
        sum += std::tanh(1584.89 * double(y[0])) * std::tanh(1584.89 * double(y[1]));
    }
    const uint64_t s = sequence.load(std::memory_order_relaxed);
    // Release stores keep the odd sequence ahead of the payload; readers load the payload with acquire.
    sequence.store(s + 1, std::memory_order_relaxed);
    products.store(products.load(std::memory_order_relaxed) + sum, std::memory_order_release);
    frames.store(frames.load(std::memory_order_relaxed) + count, std::memory_order_release);
    sequence.store(s + 2, std::memory_order_release);
}

// Must be called by one thread at a time, since the RMS and correlator state behind the atomics is
// not itself atomic.
void meterChannel(ZBRenderer& r, uint32_t insertStrip, const float* left, const float* right,
                  uint32_t frames) noexcept {
    const float peakL = blockPeak(left, frames);
    const float peakR = blockPeak(right, frames);
    if (insertStrip == kMasterStrip) {
        SpectrumCapture& sc = r.spectrum;
        if (sc.enabled.load(std::memory_order_relaxed)) {
            const uint64_t written = sc.written.load(std::memory_order_relaxed);
            for (uint32_t i = 0; i < frames; ++i) {
                const uint64_t at = (written + i) % kSpectrumRing;
                sc.left[at].store(left[i], std::memory_order_relaxed);
                sc.right[at].store(right[i], std::memory_order_relaxed);
            }
            // Published after the samples with release, so a reader that acquires this count finds
            // the frames below it already stored.
            sc.written.store(written + frames, std::memory_order_release);
        }
        updateRMS(r, 0, left, frames);
        updateRMS(r, 1, right, frames);
        r.correlator.push(left, right, frames);
    }
    raise(r.peaks[insertStrip][0], peakL);
    raise(r.peaks[insertStrip][1], peakR);
    // Full scale itself counts as an overload. The flag stays set across blocks until
    // ZBRendererClearOverloads, unlike the peak, which a read resets.
    if (peakL >= 1.0f) {
        r.overloads[insertStrip][0].store(1, std::memory_order_relaxed);
    }
    if (peakR >= 1.0f) {
        r.overloads[insertStrip][1].store(1, std::memory_order_relaxed);
    }
}

} // namespace AudioCore

extern "C" {

float ZBRendererReadMeter(ZBRenderer* r, uint32_t insertStrip, uint32_t side) {
    if (r == nullptr || insertStrip >= kInsertStrips || side > 1) {
        return 0.0f;
    }
    // Returns the highest peak since the previous read and starts over at 0, so two readers of one
    // meter would take peaks from each other.
    return r->peaks[insertStrip][side].exchange(0.0f, std::memory_order_relaxed);
}

uint32_t ZBRendererMeterOverload(ZBRenderer* r, uint32_t insertStrip, uint32_t side) {
    if (r == nullptr || insertStrip >= kInsertStrips || side > 1) {
        return 0;
    }
    return r->overloads[insertStrip][side].load(std::memory_order_relaxed);
}

void ZBRendererClearOverloads(ZBRenderer* r) {
    if (r == nullptr) {
        return;
    }
    for (auto& strip : r->overloads) {
        strip[0].store(0, std::memory_order_relaxed);
        strip[1].store(0, std::memory_order_relaxed);
    }
}

float ZBRendererReadMasterRMS(ZBRenderer* r, uint32_t side) {
    if (r == nullptr || side > 1) {
        return 0.0f;
    }
    return r->rmsValue[side].load(std::memory_order_relaxed);
}

float ZBPlaybackPeak(ZBRenderer* r) {
    return r == nullptr ? 0.0f : r->playbackPeak.load(std::memory_order_relaxed);
}

float ZBPlaybackSubgroupPeak(ZBRenderer* r, uint32_t index) {
    if (r == nullptr || index >= kSubgroups) {
        return 0.0f;
    }
    return r->subgroupPeaks[index].load(std::memory_order_relaxed);
}

// Both totals only grow, so a caller gets the correlation of an interval from the difference
// between two reads. On failure the outputs are left untouched.
int32_t ZBRendererReadCorrelationTotals(ZBRenderer* r, double* products, uint64_t* frames) {
    if (r == nullptr || products == nullptr || frames == nullptr) {
        return 0;
    }
    const Correlator& c = r->correlator;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint64_t before = c.sequence.load(std::memory_order_acquire);
        if (before & 1) {
            continue;
        }
        const double p = c.products.load(std::memory_order_acquire);
        const uint64_t f = c.frames.load(std::memory_order_acquire);
        // An unchanged even sequence shows that products and frames come from the same push;
        // otherwise the pair may be mixed and is read again.
        if (c.sequence.load(std::memory_order_relaxed) == before) {
            *products = p;
            *frames = f;
            return 1;
        }
    }
    return 0;
}

void ZBRendererEnableSpectrum(ZBRenderer* r, int32_t on) {
    if (r == nullptr) {
        return;
    }
    SpectrumCapture& sc = r->spectrum;
    // The start mark moves only when capture goes from off to on. Enabling it twice therefore does
    // not discard frames that a reader has yet to collect.
    if (on != 0 && !sc.enabled.load(std::memory_order_relaxed)) {
        sc.enabledSince.store(sc.written.load(std::memory_order_acquire), std::memory_order_relaxed);
    }
    sc.enabled.store(on != 0, std::memory_order_release);
}

// Copies frames from the caller's cursor onward and advances it by the number returned. Each
// caller keeps its own cursor, so several can read the same ring independently.
uint32_t ZBRendererReadSpectrum(ZBRenderer* r, uint64_t* cursor, float* left, float* right,
                                uint32_t maxFrames) {
    if (r == nullptr || cursor == nullptr || maxFrames == 0 || left == nullptr || right == nullptr) {
        return 0;
    }
    SpectrumCapture& sc = r->spectrum;
    if (!sc.enabled.load(std::memory_order_acquire)) {
        return 0;
    }
    const uint64_t written = sc.written.load(std::memory_order_acquire);
    const uint64_t since = sc.enabledSince.load(std::memory_order_relaxed);
    uint64_t c = *cursor;
    // A cursor from before capture was enabled, or ahead of the writer, restarts at most
    // kSpectrumReadMax frames back but not before the start mark. The comparison with written
    // prevents the unsigned subtraction from wrapping.
    if (c < since || c > written) {
        c = std::max(since, written >= kSpectrumReadMax ? written - kSpectrumReadMax : uint64_t(0));
    }
    uint64_t waiting = written - c;
    // A reader that fell behind skips the oldest frames: with kSpectrumReadMax + 50 waiting, the
    // first 50 are dropped. What exceeds maxFrames remains for the next call.
    if (waiting > kSpectrumReadMax) {
        c = written - kSpectrumReadMax;
        waiting = kSpectrumReadMax;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(waiting, maxFrames));
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = (c + i) % kSpectrumRing;
        left[i] = sc.left[at].load(std::memory_order_relaxed);
        right[i] = sc.right[at].load(std::memory_order_relaxed);
    }
    const uint64_t after = sc.written.load(std::memory_order_acquire);
    // The writer may have moved on during the copy. If it is now more than one ring length past c,
    // the oldest copied frames were overwritten, so the result is dropped and the cursor jumps to
    // the newest position.
    if (after - c > kSpectrumRing) {
        *cursor = after;
        return 0;
    }
    *cursor = c + n;
    return n;
}

void ZBPlaybackReportClock(ZBRenderer* r, uint64_t hostTime) {
    if (r == nullptr || hostTime == 0) {
        return;
    }
    const int64_t position = r->renderPosition.load(std::memory_order_relaxed);
    // At or past the limit the first report is still accepted, so a clock exists, but later ones
    // would advance host time against a position that no longer moves.
    if (position >= r->limitFrame.load(std::memory_order_relaxed) &&
        r->clockHostTime.load(std::memory_order_relaxed) != 0) {
        return; // frozen at the limit
    }
    const uint64_t s = r->clockSequence.load(std::memory_order_relaxed);
    // The odd value marks the pair as being written; host time and position then follow as release
    // stores, so a reader that sees either one also sees the odd sequence.
    r->clockSequence.store(s + 1, std::memory_order_relaxed);
    r->clockHostTime.store(hostTime, std::memory_order_release);
    r->clockPosition.store(position, std::memory_order_release);
    r->clockSequence.store(s + 2, std::memory_order_release);
}

// The clock array needs room for two values, host time and then position. Returns 0 and leaves it
// unwritten if no clock has been reported yet or three attempts all met a write.
int32_t ZBPlaybackCopyClock(ZBRenderer* r, uint64_t* clock) {
    if (r == nullptr || clock == nullptr) {
        return 0;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint64_t before = r->clockSequence.load(std::memory_order_acquire);
        if (before & 1) {
            continue;
        }
        const uint64_t host = r->clockHostTime.load(std::memory_order_acquire);
        const int64_t position = r->clockPosition.load(std::memory_order_acquire);
        if (r->clockSequence.load(std::memory_order_relaxed) == before && host != 0) {
            clock[0] = host;
            clock[1] = uint64_t(position);
            return 1;
        }
    }
    return 0;
}

} // extern "C"
