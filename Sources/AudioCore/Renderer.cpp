// Renderer creation, clip plans and their hand-over, mix parameters, gain automation and the render pass.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

using namespace AudioCore;

namespace {

// (pan + 1) × π/4 turns a mono pan of -1 ... 1 into an angle of 0 ... π/2, whose cosine and sine
// are the left and right gains.
constexpr float kQuarterPi = 0.785398163f;
constexpr float kHalfPi = 1.57079633f;

// Checks one clip so that the mix loops can index its samples without further bounds checks. The
// tests are ordered so that each subtraction works on values already bounded above it.
bool validClip(const ZBClip& c) {
    if ((c.samples == nullptr && c.read == nullptr) || (c.channels != 1 && c.channels != 2)) {
        return false;
    }
    // Staying below 2^62 source frames keeps the stereo sample index 2 * i + 1 within int64_t.
    if (c.sourceFrames >= (uint64_t(1) << 62) || c.startFrame < 0 || c.offsetFrame < 0 ||
        c.durationFrames < 1) {
        return false;
    }
    const uint64_t offset = uint64_t(c.offsetFrame);
    // The offset is compared first, so the unsigned subtraction cannot wrap. With 1000 source
    // frames and offset 900, a duration of 100 passes and 101 is refused.
    if (offset > c.sourceFrames || uint64_t(c.durationFrames) > c.sourceFrames - offset) {
        return false;
    }
    // Written without adding start and duration, whose sum could overflow. A duration longer than
    // kMaxFrame makes the right side negative, which refuses any start.
    if (c.startFrame > kMaxFrame - c.durationFrames) {
        return false;
    }
    if (!std::isfinite(c.gain) || !std::isfinite(c.pan) || c.pan < -1.0f || c.pan > 1.0f) {
        return false;
    }
    // Fades may touch but not overlap: in a clip of 100 frames a fade-in of 60 allows a fade-out
    // of up to 40.
    if (c.fadeInFrames < 0 || c.fadeOutFrames < 0 || c.fadeInFrames > c.durationFrames ||
        c.fadeOutFrames > c.durationFrames - c.fadeInFrames) {
        return false;
    }
    return c.route <= kMaxRoute;
}

// Range check for strip and subgroup settings. Negative zero passes `gain >= 0`, which is why the
// setters turn it into plain zero.
bool validStripParameters(float gain, float pan, uint32_t route) {
    return std::isfinite(gain) && gain >= 0.0f && std::isfinite(pan) && pan >= -1.0f && pan <= 1.0f &&
           route <= kMaxRoute;
}

// Validates the whole array; one bad clip rejects it. strips == 0 skips the strip checks.
std::unique_ptr<ClipPlan> makeClipPlan(const ZBClip* clips, int64_t count, uint32_t strips,
                                       const uint32_t* stripChannels) {
    if (count < 0 || count > kMaxClips || (count > 0 && clips == nullptr)) {
        return nullptr;
    }
    auto plan = std::make_unique<ClipPlan>();
    plan->clips.reserve(size_t(count));
    plan->params.reserve(size_t(count));
    plan->base.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        const ZBClip& c = clips[i];
        if (!validClip(c)) {
            return nullptr;
        }
        // Requires the clip's channel count to equal its track's. mixClipsIntoStrips relies on
        // this when it uses trackIndex as an index and leaves the right buffer of a mono strip
        // alone.
        if (strips > 0 && (c.trackIndex >= strips || c.channels != stripChannels[c.trackIndex])) {
            return nullptr;
        }
        // clips, params and base are parallel arrays, so index i must mean the same clip in all
        // three. A base of 0 says that samples begin at source frame 0.
        plan->clips.push_back(c);
        plan->params.push_back({c.gain, c.pan, c.route});
        plan->base.push_back(0);
        if (c.read != nullptr) {
            plan->clips.back().samples = nullptr; // until an export reads a window of it
            plan->windowed = true;
        }
        // The plan ends one past the last frame of whichever clip reaches furthest; without clips
        // it keeps its initial value.
        plan->end = std::max(plan->end, c.startFrame + c.durationFrames);
    }
    return plan;
}

// A gain of exactly 1 skips the loop, which leaves the samples as they are.
[[gnu::always_inline]] inline void scale(float* x, uint32_t n, float g) noexcept {
    if (g == 1.0f) {
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        x[i] *= g;
    }
}

[[gnu::always_inline]] inline void addInto(float* dst, const float* src, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        dst[i] += src[i];
    }
}

// Stereo balance lowers one side and leaves the other at 1. Pan 0 gives 1 and 1; pan 0.5 gives
// left cos(π/4), about 0.707, and right 1.
void balance(float pan, float& l, float& r) noexcept {
    l = pan > 0.0f ? std::cos(pan * kHalfPi) : 1.0f;
    r = pan < 0.0f ? std::cos(-pan * kHalfPi) : 1.0f;
}

// Takes the running peak as a start value so calls can be chained over left, right and successive
// sub-blocks. A NaN sample fails the comparison and is passed over.
[[gnu::always_inline]] inline float absPeak(const float* x, uint32_t n, float peak) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        if (a > peak) {
            peak = a;
        }
    }
    return peak;
}

// Replaces NaN and infinity in source material by zero, since one such sample would spread into
// the buses and stay in delay lines and sums.
inline float sample(const float* src, int64_t index) noexcept {
    const float x = src[index];
    return std::isfinite(x) ? x : 0.0f;
}

// Adds one clip's overlap with [p, p + n) into a pair: each frame × fade × clip gain × the pan pair (pl, pr;
// a stereo clip takes pl for its left and pr for its right channel). Frames outside both fade ramps have the
// factor exactly 1 and run in a plain loop. `c.samples` holds the source from frame `base` on.
template <uint32_t Channels>
[[gnu::always_inline]] inline void addClip(const ZBClip& c, int64_t base, float gain, int64_t p, uint32_t n,
                                           float pl, float pr, float* L, float* R) noexcept {
    const int64_t s = c.startFrame;
    const int64_t d = c.durationFrames;
    // The overlap of clip and block, as a half-open range of timeline frames. An empty one returns
    // before any source pointer is formed.
    const int64_t from = std::max(p, s);
    const int64_t to = std::min(p + int64_t(n), s + d);
    if (from >= to) {
        return;
    }
    const int64_t a = c.fadeInFrames;
    const int64_t b = c.fadeOutFrames;
    const float fa = float(a);
    const float fb = float(b);
    const float* src = c.samples;
    // Example: a clip starting at 1000 with offset 200 and base 0 has shift -800, so timeline
    // frame 1010 reads source frame 210.
    const int64_t sourceShift = c.offsetFrame - s - base; // source index = timeline frame + shift
    auto ramped = [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            // A fade-in of 4 frames gives 0, 0.25, 0.5, 0.75 and then 1. A fade-out of 4 gives
            // 0.75, 0.5, 0.25, 0, reaching zero on the clip's last frame. Where both apply, the
            // smaller factor counts.
            float f = a > 0 ? std::min(float(t - s) / fa, 1.0f) : 1.0f;
            if (b > 0) {
                f = std::min(f, float(s + d - 1 - t) / fb);
            }
            const float k = std::max(f, 0.0f) * gain;
            const uint32_t o = uint32_t(t - p);
            const int64_t i = t + sourceShift;
            if constexpr (Channels == 1) {
                const float x = sample(src, i) * k;
                L[o] += x * pl;
                R[o] += x * pr;
            } else {
                L[o] += sample(src, 2 * i) * k * pl;
                R[o] += sample(src, 2 * i + 1) * k * pr;
            }
        }
    };
    // Splits the overlap into ramp, flat part and ramp. A clip at 0 with 100 frames, fade-in 10
    // and fade-out 20 is flat over 10 ... 79. The clamps keep both borders inside the block and in
    // order, so a block lying wholly in one fade gets a flat count of 0.
    const int64_t flatFrom = std::clamp(s + a, from, to);
    const int64_t flatTo = std::clamp(s + d - b, flatFrom, to);
    ramped(from, flatFrom);
    const uint32_t first = uint32_t(flatFrom - p);
    const uint32_t count = uint32_t(flatTo - flatFrom);
    const float* in = src + (flatFrom + sourceShift) * int64_t(Channels);
    float* l = L + first;
    float* r = R + first;
    for (uint32_t j = 0; j < count; ++j) {
        if constexpr (Channels == 1) {
            const float x = sample(in, j) * gain;
            l[j] += x * pl;
            r[j] += x * pr;
        } else {
            l[j] += sample(in, 2 * int64_t(j)) * gain * pl;
            r[j] += sample(in, 2 * int64_t(j) + 1) * gain * pr;
        }
    }
    ramped(flatTo, to);
}

} // namespace

namespace AudioCore {

// The new buffer is allocated before the swap, so if memory runs out the old line is still intact.
// The old content is dropped, and since this allocates it does not belong on the audio thread.
void Delay::resize(uint32_t frames) {
    std::vector<float> fresh(size_t(frames) * 2, 0.0f);
    buffer.swap(fresh);
    length = frames;
    position = 0;
}

void Delay::clear() noexcept {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    position = 0;
}

// A ring of interleaved pairs: each slot gives out its old pair and takes the new one, so output
// lags input by `length` frames. With length 3 the input 1, 2, 3, 4 comes out as 0, 0, 0, 1.
// Length 0 passes the signal through.
void Delay::process(float* left, float* right, uint32_t frames) noexcept {
    if (length == 0) {
        return;
    }
    float* buf = buffer.data();
    uint32_t i = 0;
    while (i < frames) {
        // Each run stops at the end of the block or of the ring, whichever is nearer, which spares
        // the inner loop a wrap test.
        const uint32_t run = std::min(frames - i, length - position);
        float* slot = buf + size_t(position) * 2;
        for (uint32_t j = 0; j < run; ++j) {
            const float l = slot[2 * j];
            const float r = slot[2 * j + 1];
            slot[2 * j] = left[i + j];
            slot[2 * j + 1] = right[i + j];
            left[i + j] = l;
            right[i + j] = r;
        }
        i += run;
        position += run;
        if (position == length) {
            position = 0;
        }
    }
}

// Linear interpolation between the neighbouring points, with the end values held outside the
// curve. Points (100, 0.0) and (200, 1.0) give 0.5 at frame 150. An empty curve means no
// automation, hence gain 1.
float curveGain(const std::vector<ZBGainPoint>& curve, int64_t frame) noexcept {
    if (curve.empty()) {
        return 1.0f;
    }
    if (frame <= curve.front().frame) {
        return curve.front().gain;
    }
    if (frame >= curve.back().frame) {
        return curve.back().gain;
    }
    // The two tests above leave a frame strictly between first and last point, so `next` is
    // neither begin nor end and next - 1 exists. The divisor is above zero because
    // ZBRendererSetGainAutomation demands strictly rising frames.
    auto next = std::upper_bound(curve.begin(), curve.end(), frame,
                                 [](int64_t f, const ZBGainPoint& pt) { return f < pt.frame; });
    const ZBGainPoint& b = *next;
    const ZBGainPoint& a = *(next - 1);
    const double fraction = double(frame - a.frame) / double(b.frame - a.frame);
    return float(double(a.gain) + (double(b.gain) - double(a.gain)) * fraction);
}

void processInserts(ZBRenderer& r, uint32_t strip, int64_t frame, uint32_t n, float* left, float* right,
                    uint32_t channels) noexcept;

namespace {

// Remainder that is not negative for negative values either: -1 with m = 256 gives 255, where the
// plain % would give -1 and put the frame in the wrong grid cell.
int64_t floorMod(int64_t value, uint32_t m) noexcept {
    const int64_t r = value % int64_t(m);
    return r < 0 ? r + int64_t(m) : r;
}

// Sums each audible clip into the buffers of its track with fades and clip gain. The clip's own
// pan and route are not used here; the strip's settings take their place in mixChannels.
[[gnu::always_inline]] inline void mixClipsIntoStrips(ZBRenderer& r, int64_t p, uint32_t n) noexcept {
    const ClipPlan* plan = r.currentPlan;
    Scratch& s = *r.scratch;
    const size_t count = plan->clips.size();
    for (size_t i = 0; i < count; ++i) {
        const ZBClip& c = plan->clips[i];
        const float gain = plan->params[i].gain;
        if (gain == 0.0f) {
            continue;
        }
        // A clip read through its reader holds samples only during an export.
        if (c.startFrame >= p + int64_t(n) || c.startFrame + c.durationFrames <= p || c.samples == nullptr) {
            continue;
        }
        float* L = s.strips[c.trackIndex][0];
        if (c.channels == 1) {
            // A mono clip leaves the right buffer untouched: its right share goes to a discarded pair.
            addClip<1>(c, plan->base[i], gain, p, n, 1.0f, 0.0f, L, s.discard);
        } else {
            addClip<2>(c, plan->base[i], gain, p, n, 1.0f, 1.0f, L, s.strips[c.trackIndex][1]);
        }
    }
}

} // namespace

namespace {

// The mix of one call, built twice below: for the baseline instruction set and for AVX2. Its loops are
// element by element (no sums reordered, no fused multiply-add), so the wider build computes the same floats.
[[gnu::always_inline]] inline void mixChannels(ZBRenderer& r, int64_t start, uint32_t frames, float* left,
                                               float* right, bool meter) noexcept {
    Scratch& s = *r.scratch;
    // `start` is a frame at the mix input, which render() places lat.total ahead of the position
    // being heard. Later stages therefore subtract the latency already passed to find the timeline
    // frame their signal belongs to.
    const StageLatencies lat = r.latency;
    // Gathers the peak over the sub-blocks of the call and is published once at the end, so a
    // reader does not see a peak of just part of a block.
    float subgroupPeak[kSubgroups] = {0, 0, 0, 0};
    for (uint32_t off = 0; off < frames;) {
        // Sub-blocks follow a fixed 256-frame grid of the timeline and the curves are read at the grid
        // frame, so the mix does not depend on how a device or an export cuts the timeline into calls.
        // The frames left in this grid cell from the phase, not from the next cell's start, which lies past
        // the largest position at the timeline's end.
        const int64_t p = start + off;
        // Example: start 1000 with 512 frames has phase 232, so the sub-blocks are 24, 256 and 232
        // frames long, beginning at 1000, 1024 and 1280.
        const int64_t phase = floorMod(p, kSubBlock);
        const int64_t grid = p - phase;
        const uint32_t n = std::min(uint32_t(kSubBlock - phase), frames - off);
        if (n == kSubBlock) {
            // A whole cell clears the strips in use and the buses as one stretch each: a string store's
            // start-up cost, paid for each of 26 buffers of 1 KiB in an 8-track mix, was a tenth of its time.
            std::memset(s.strips, 0, r.stripCount * sizeof(s.strips[0]));
            std::memset(s.subgroups, 0, sizeof(s.subgroups));
            std::memset(s.master, 0, sizeof(s.master));
        } else {
            for (uint32_t i = 0; i < r.stripCount; ++i) {
                std::memset(s.strips[i][0], 0, n * sizeof(float));
                std::memset(s.strips[i][1], 0, n * sizeof(float));
            }
            for (uint32_t k = 0; k < kSubgroups; ++k) {
                std::memset(s.subgroups[k][0], 0, n * sizeof(float));
                std::memset(s.subgroups[k][1], 0, n * sizeof(float));
            }
            std::memset(s.master[0], 0, n * sizeof(float));
            std::memset(s.master[1], 0, n * sizeof(float));
        }

        mixClipsIntoStrips(r, p, n);

        for (uint32_t i = 0; i < r.stripCount; ++i) {
            const uint32_t strip = insertStripOfTrack(i);
            const bool stereo = r.stripChannels[i] == 2;
            float* L = s.strips[i][0];
            float* R = s.strips[i][1];
            // One automation value serves the whole sub-block. It is applied ahead of the inserts,
            // so they receive the automated level, while the strip fader below acts on their
            // output.
            const float automation = curveGain(r.gainCurves[strip], grid);
            scale(L, n, automation);
            if (stereo) {
                scale(R, n, automation);
            }
            processInserts(r, strip, p, n, L, R, r.stripChannels[i]);
            // The delay sits before the fader, so a change of strip gain or pan does not have to
            // travel through this line first.
            r.trackLines[i].process(L, R, n);
            const float gain = r.stripGain[i].load(std::memory_order_relaxed);
            scale(L, n, gain);
            scale(R, n, gain);
            const float pan = r.stripPan[i].load(std::memory_order_relaxed);
            // Route 0 goes to the master bus and 1 ... 4 to subgroups 0 ... 3, so route 3 adds
            // into subgroups[2]. The min keeps the index in range whatever the atomic holds.
            const uint32_t route = std::min(r.stripRoute[i].load(std::memory_order_relaxed), 4u);
            float* destL = route == 0 ? s.master[0] : s.subgroups[route - 1][0];
            float* destR = route == 0 ? s.master[1] : s.subgroups[route - 1][1];
            float pl;
            float pr;
            // A stereo strip is scaled in place, so the meter and the direct out below see it
            // after balance. A mono strip keeps L unpanned: its meter shows the level before pan,
            // and the direct out has to apply pl and pr itself.
            if (stereo) {
                balance(pan, pl, pr);
                scale(L, n, pl);
                scale(R, n, pr);
                addInto(destL, L, n);
                addInto(destR, R, n);
            } else {
                // Constant-power pan: at centre both sides get about 0.707, and the squares of the
                // two gains add up to 1 at any pan.
                pl = std::cos((pan + 1.0f) * kQuarterPi);
                pr = std::sin((pan + 1.0f) * kQuarterPi);
                for (uint32_t j = 0; j < n; ++j) {
                    destL[j] += L[j] * pl;
                    destR[j] += L[j] * pr;
                }
            }
            if (meter) {
                meterChannel(r, strip, L, stereo ? R : L, n);
            }
            // Values below 2 mean no direct out, since channels 0 and 1 carry the main mix. The
            // signal is copied to its own pair after fader and pan.
            const uint32_t d = r.directOuts[i].load(std::memory_order_relaxed);
            if (d >= 2) {
                float* DL = s.direct[0];
                float* DR = s.direct[1];
                if (stereo) {
                    std::memcpy(DL, L, n * sizeof(float));
                    std::memcpy(DR, R, n * sizeof(float));
                } else {
                    for (uint32_t j = 0; j < n; ++j) {
                        DL[j] = L[j] * pl;
                        DR[j] = L[j] * pr;
                    }
                }
                // The line runs even when there is no output table, so its content stays
                // continuous with the strip, for instance during the pre-roll, when primeStep
                // hides the table.
                r.directOutLines[i].process(DL, DR, n);
                // The pair needs channels d and d + 1, both inside the table and non-null;
                // otherwise it is dropped. Adding rather than copying lets several strips share
                // one output pair.
                if (r.outputTable != nullptr && d + 1 < r.outputCount && r.outputTable[d] != nullptr &&
                    r.outputTable[d + 1] != nullptr) {
                    addInto(r.outputTable[d] + off, DL, n);
                    addInto(r.outputTable[d + 1] + off, DR, n);
                }
            }
        }

        float* outL = left + off;
        float* outR = right + off;
        // Strips routed straight to the master pass through this line, while the others pass the
        // subgroup inserts and subgroupLines below. Both paths meet as sums in outL and outR.
        r.masterBusLine.process(s.master[0], s.master[1], n);
        addInto(outL, s.master[0], n);
        addInto(outR, s.master[1], n);

        for (uint32_t k = 0; k < kSubgroups; ++k) {
            const uint32_t strip = subgroupStrip(k);
            float* L = s.subgroups[k][0];
            float* R = s.subgroups[k][1];
            // The signal here is already late by the track stage, so the inserts are told the
            // earlier frame. With p = 1000 and lat.track = 64 they get frame 936.
            processInserts(r, strip, p - lat.track, n, L, R, 2);
            r.subgroupLines[k].process(L, R, n);
            const float gain = r.subgroupGain[k].load(std::memory_order_relaxed);
            float bl;
            float br;
            balance(r.subgroupPan[k].load(std::memory_order_relaxed), bl, br);
            // The subgroup's gain and balance are written back into its buffers, so the peak and
            // the meter below show the level that reaches the master.
            for (uint32_t j = 0; j < n; ++j) {
                L[j] = L[j] * gain * bl;
                R[j] = R[j] * gain * br;
            }
            addInto(outL, L, n);
            addInto(outR, R, n);
            if (meter) {
                subgroupPeak[k] = absPeak(R, n, absPeak(L, n, subgroupPeak[k]));
            }
            if (meter) {
                meterChannel(r, strip, L, R, n);
            }
        }

        // Two stages of latency now lie behind the signal, so both are subtracted. The master
        // inserts work in place on the sum of all buses, ahead of the master gain.
        processInserts(r, kMasterStrip, p - lat.track - lat.subgroup, n, outL, outR, 2);
        const float masterGain = r.masterGain.load(std::memory_order_relaxed);
        scale(outL, n, masterGain);
        scale(outR, n, masterGain);
        // After all stages the signal belongs to the audible frame, so the master curve is read
        // lat.total earlier. With a total of 100 and grid 512 that is frame 412.
        const float automation = curveGain(r.gainCurves[kMasterStrip], grid - int64_t(lat.total));
        scale(outL, n, automation);
        scale(outR, n, automation);
        if (meter) {
            meterChannel(r, kMasterStrip, outL, outR, n);
        }
        off += n;
    }
    if (meter) {
        for (uint32_t k = 0; k < kSubgroups; ++k) {
            r.subgroupPeaks[k].store(subgroupPeak[k], std::memory_order_relaxed);
        }
    }
}

// mixChannels is forced inline, so its loops are compiled here with AVX2 instructions. Calling
// this on a processor without them would crash; renderChannels goes by wideMix, which can be true
// only if wideAvailable() is.
[[gnu::target("avx2")]] void mixChannelsWide(ZBRenderer& r, int64_t start, uint32_t frames, float* left,
                                             float* right, bool meter) noexcept {
    mixChannels(r, start, frames, left, right, meter);
}

void mixChannelsNarrow(ZBRenderer& r, int64_t start, uint32_t frames, float* left, float* right,
                       bool meter) noexcept {
    mixChannels(r, start, frames, left, right, meter);
}

// The processor is asked once and the answer kept, as it cannot change while the program runs.
bool wideAvailable() noexcept {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

std::atomic<bool> wideMix{wideAvailable()};

} // namespace

// Returns whether the request was met. Asking for the narrow build always succeeds; asking for the
// wide one without AVX2 selects the narrow build and returns false.
bool useWideMix(bool wide) noexcept {
    const bool taken = wide && wideAvailable();
    wideMix.store(taken, std::memory_order_relaxed);
    return taken == wide;
}

// Reads the switch once per call, so a block is mixed by one build from start to end even if
// useWideMix is called meanwhile.
void renderChannels(ZBRenderer& r, int64_t start, uint32_t frames, float* left, float* right,
                    bool meter) noexcept {
    if (wideMix.load(std::memory_order_relaxed)) {
        mixChannelsWide(r, start, frames, left, right, meter);
    } else {
        mixChannelsNarrow(r, start, frames, left, right, meter);
    }
}

namespace {

// Renderer without strips: clips by their own pan and route, no inserts, curves or latency.
void simpleMix(ZBRenderer& r, int64_t position, uint32_t frames, float* left, float* right,
               bool meter) noexcept {
    Scratch& s = *r.scratch;
    const ClipPlan* plan = r.currentPlan;
    float subgroupPeak[kSubgroups] = {0, 0, 0, 0};
    for (uint32_t off = 0; off < frames;) {
        // No curves are read on this path, so sub-blocks are counted from the start of the call
        // and need not follow the timeline grid.
        const uint32_t n = std::min(kSubBlock, frames - off);
        const int64_t p = position + off;
        for (uint32_t k = 0; k < kSubgroups; ++k) {
            std::memset(s.subgroups[k][0], 0, n * sizeof(float));
            std::memset(s.subgroups[k][1], 0, n * sizeof(float));
        }
        float* outL = left + off;
        float* outR = right + off;
        for (size_t i = 0; i < plan->clips.size(); ++i) {
            const ZBClip& c = plan->clips[i];
            const ClipParams& cp = plan->params[i];
            if (cp.gain == 0.0f || c.startFrame >= p + int64_t(n) || c.startFrame + c.durationFrames <= p ||
                c.samples == nullptr) {
                continue;
            }
            // Clips on route 0 go straight into the output, the others into a subgroup pair that
            // is added after its gain and balance. validClip has limited the route, so it is used
            // as an index unchecked.
            float* L = cp.route == 0 ? outL : s.subgroups[cp.route - 1][0];
            float* R = cp.route == 0 ? outR : s.subgroups[cp.route - 1][1];
            if (c.channels == 1) {
                const float pl = std::cos((cp.pan + 1.0f) * kQuarterPi);
                const float pr = std::sin((cp.pan + 1.0f) * kQuarterPi);
                addClip<1>(c, plan->base[i], cp.gain, p, n, pl, pr, L, R);
            } else {
                float bl;
                float br;
                balance(cp.pan, bl, br);
                addClip<2>(c, plan->base[i], cp.gain, p, n, bl, br, L, R);
            }
        }
        for (uint32_t k = 0; k < kSubgroups; ++k) {
            float* L = s.subgroups[k][0];
            float* R = s.subgroups[k][1];
            const float gain = r.subgroupGain[k].load(std::memory_order_relaxed);
            float bl;
            float br;
            balance(r.subgroupPan[k].load(std::memory_order_relaxed), bl, br);
            for (uint32_t j = 0; j < n; ++j) {
                L[j] = L[j] * gain * bl;
                R[j] = R[j] * gain * br;
            }
            addInto(outL, L, n);
            addInto(outR, R, n);
            if (meter) {
                subgroupPeak[k] = absPeak(R, n, absPeak(L, n, subgroupPeak[k]));
            }
        }
        // The master gain comes last and covers direct clips and subgroups alike. The master is
        // not metered here; playbackBlock does that for a renderer without strips.
        const float masterGain = r.masterGain.load(std::memory_order_relaxed);
        scale(outL, n, masterGain);
        scale(outR, n, masterGain);
        off += n;
    }
    if (meter) {
        for (uint32_t k = 0; k < kSubgroups; ++k) {
            r.subgroupPeaks[k].store(subgroupPeak[k], std::memory_order_relaxed);
        }
    }
}

bool primeStep(ZBRenderer& r, int64_t position, uint32_t frames) noexcept;

} // namespace

void applyPlan(ZBRenderer& r) noexcept {
    // Taking the pointer by exchange leaves null behind, so a plan is applied once. The acquire
    // side pairs with the exchange in ZBRendererQueueClips and makes the plan's content visible
    // before it is used.
    ClipPlan* plan = r.pendingPlan.exchange(nullptr, std::memory_order_acq_rel);
    if (plan == nullptr) {
        return;
    }
    r.currentPlan = plan;
    r.limitFrame.store(plan->limit, std::memory_order_relaxed);
    // Must come after currentPlan has moved on: once ZBRendererCollectClipPlans sees this
    // generation it frees the older plans, the one just replaced included.
    r.appliedGeneration.store(plan->generation, std::memory_order_release);
}

void applyGraph(ZBRenderer& r) noexcept;

void applyPending(ZBRenderer& r) noexcept {
    applyGraph(r);
    applyPlan(r);
}

void clearLines(ZBRenderer& r) noexcept;

// Clears the outputs, checks the range, makes sure the delay lines hold the right history and then
// mixes. `realtime` decides how a missing history is made up: spread over several calls, or all at
// once.
RenderResult render(ZBRenderer* r, int64_t position, uint32_t frames, float* left, float* right, bool meter,
                    bool realtime) noexcept {
    if (left == nullptr || right == nullptr) {
        return RenderResult::silent;
    }
    // The mix adds into these buffers, so they must start at zero. It also means that the early
    // returns below, priming included, leave silence.
    std::memset(left, 0, size_t(frames) * sizeof(float));
    std::memset(right, 0, size_t(frames) * sizeof(float));
    if (r == nullptr || position < 0 || position > kMaxFrame - int64_t(frames)) {
        return RenderResult::silent;
    }
    if (r->stripCount == 0) {
        simpleMix(*r, position, frames, left, right, meter);
        return RenderResult::rendered;
    }
    const uint32_t total = r->latency.total;
    // The mix reads `total` frames past the end of the block, and those must lie within kMaxFrame
    // too.
    if (!r->latencyReady || position + int64_t(frames) > kMaxFrame - int64_t(total)) {
        return RenderResult::silent;
    }
    // Delay lines are valid only if this block continues the previous one. Any jump in position
    // makes expectedPosition differ and forces a new pre-roll; with zero latency there is no
    // history to rebuild.
    if (total != 0 && !(r->primed && r->expectedPosition == position)) {
        if (realtime) {
            if (!primeStep(*r, position, frames)) {
                return RenderResult::priming;
            }
        } else if (!primeLatency(*r, position, nullptr, nullptr)) {
            return RenderResult::silent;
        }
    }
    // Feeding the input `total` frames ahead cancels the delay of the stages, so what leaves the
    // mix now belongs to `position`.
    renderChannels(*r, position + int64_t(total), frames, left, right, meter);
    r->expectedPosition = position + int64_t(frames);
    return RenderResult::rendered;
}

namespace {

// Pre-roll on the audio thread: at most one block's worth of chunks per call, continued by the next calls
// for the same position. Returns true once the renderer is primed for the position.
bool primeStep(ZBRenderer& r, int64_t position, uint32_t frames) noexcept {
    const uint32_t total = r.latency.total;
    // A new position makes a half-finished pre-roll worthless, so the lines are cleared and the
    // count starts again. `primed` is dropped as well, because the lines no longer match
    // expectedPosition.
    if (!r.primingActive || r.primingPosition != position) {
        clearLines(r);
        r.primed = false;
        r.primingActive = true;
        r.primingPosition = position;
        r.primingDone = 0;
    }
    // Rounds the block up to whole sub-blocks, with one as the minimum: 300 frames allow 512, 64
    // allow 256. With total 1000 and blocks of 512, the first call does 512 and reports priming;
    // the second does the other 488 and then renders its block.
    uint32_t budget = std::max(kSubBlock, (frames + kSubBlock - 1) / kSubBlock * kSubBlock);
    // The table is hidden during the pre-roll, otherwise direct outs would add frames that are not
    // yet due into the device buffers. It must be put back before either return.
    float* const* table = r.outputTable;
    r.outputTable = nullptr;
    Scratch& s = *r.scratch;
    while (r.primingDone < total && budget > 0) {
        const uint32_t n = std::min({total - r.primingDone, kSubBlock, budget});
        renderChannels(r, position + r.primingDone, n, s.prime[0], s.prime[1], false);
        r.primingDone += n;
        budget -= n;
    }
    r.outputTable = table;
    if (r.primingDone < total) {
        return false;
    }
    r.primingActive = false;
    r.primed = true;
    // Lets the continuity test in render() accept this position from now on.
    r.expectedPosition = position;
    return true;
}

} // namespace

} // namespace AudioCore

// Starts from neutral settings: gains 1, pans centred, strips routed to the master, direct outs
// off, meters at zero. The arrays are filled to full capacity, not just for the strips in use.
ZBRenderer::ZBRenderer() {
    for (uint32_t k = 0; k < kSubgroups; ++k) {
        subgroupGain[k].store(1.0f);
        subgroupPan[k].store(0.0f);
        subgroupPeaks[k].store(0.0f);
    }
    for (uint32_t i = 0; i < kMaxTrackStrips; ++i) {
        stripGain[i].store(1.0f);
        stripPan[i].store(0.0f);
        stripRoute[i].store(0);
        directOuts[i].store(0);
    }
    for (uint32_t s = 0; s < kInsertStrips; ++s) {
        for (uint32_t k = 0; k < kSlots; ++k) {
            bypassOverride[s][k].store(1);
            bypassStamp[s][k].store(0);
        }
        for (uint32_t side = 0; side < 2; ++side) {
            peaks[s][side].store(0.0f);
            overloads[s][side].store(0);
        }
    }
    rmsValue[0].store(0.0f);
    rmsValue[1].store(0.0f);
    rmsWindow[0].assign(kRMSWindow, 0.0);
    rmsWindow[1].assign(kRMSWindow, 0.0);
    spectrum.left = std::make_unique<std::atomic<float>[]>(kSpectrumRing);
    spectrum.right = std::make_unique<std::atomic<float>[]>(kSpectrumRing);
    for (uint32_t i = 0; i < kSpectrumRing; ++i) {
        spectrum.left[i].store(0.0f, std::memory_order_relaxed);
        spectrum.right[i].store(0.0f, std::memory_order_relaxed);
    }
    scratch = std::make_unique<Scratch>();
    retiredPlans.reserve(4);
    retiredGraphs.reserve(4);
}

namespace {

// Validates everything before a renderer exists and turns any exception, such as exhausted memory,
// into null, so none can cross the C interface. channelCount must already be within
// kMaxTrackStrips, as the local array is indexed with it.
ZBRenderer* createRenderer(const ZBClip* clips, int64_t clipCount, const ZBChannel* channels,
                           int64_t channelCount, float masterGain) noexcept {
    try {
        if (!std::isfinite(masterGain) || masterGain < 0.0f) {
            return nullptr;
        }
        uint32_t stripChannels[kMaxTrackStrips] = {};
        if (channels != nullptr) {
            for (int64_t i = 0; i < channelCount; ++i) {
                const ZBChannel& ch = channels[i];
                if ((ch.channels != 1 && ch.channels != 2) ||
                    !validStripParameters(ch.gain, ch.pan, ch.route)) {
                    return nullptr;
                }
                stripChannels[i] = ch.channels;
            }
        }
        const uint32_t strips = channels != nullptr ? uint32_t(channelCount) : 0;
        auto plan = makeClipPlan(clips, clipCount, strips, stripChannels);
        if (!plan) {
            return nullptr;
        }
        auto r = std::make_unique<ZBRenderer>();
        r->masterGain.store(masterGain);
        for (uint32_t i = 0; i < strips; ++i) {
            r->stripChannels[i] = stripChannels[i];
            // Turns a gain of -0.0 into +0.0; the comparison is true for both.
            r->stripGain[i].store(channels[i].gain == 0.0f ? 0.0f : channels[i].gain);
            r->stripPan[i].store(channels[i].pan);
            r->stripRoute[i].store(channels[i].route);
        }
        // currentPlan and latestPlan are borrowed pointers. The plan is owned by retiredPlans,
        // which therefore holds the live plan as well as old ones.
        r->currentPlan = plan.get();
        r->latestPlan = plan.get();
        r->arrangementEnd.store(plan->end);
        r->retiredPlans.push_back(std::move(plan));
        r->stripCount = strips;
        return r.release();
    } catch (...) {
        return nullptr;
    }
}

} // namespace

extern "C" {

ZBRenderer* ZBRendererCreate(const ZBClip* clips, int64_t clipCount, float masterGain) {
    return createRenderer(clips, clipCount, nullptr, 0, masterGain);
}

ZBRenderer* ZBRendererCreateWithChannels(const ZBClip* clips, int64_t clipCount, const ZBChannel* channels,
                                         int64_t channelCount, float masterGain) {
    // The upper bound protects the fixed array that createRenderer fills, and is checked before
    // the count is narrowed to 32 bits.
    if (channels == nullptr || channelCount < 1 || channelCount > int64_t(kMaxTrackStrips)) {
        return nullptr;
    }
    return createRenderer(clips, clipCount, channels, channelCount, masterGain);
}

void ZBRendererDestroy(ZBRenderer* renderer) {
    delete renderer;
}

// Frees the plans older than the one the renderer has applied. With generation 5 applied, 3 and 4
// go, while 5, still in use, and a queued 6 stay. The acquire load pairs with the release in
// applyPlan.
void ZBRendererCollectClipPlans(ZBRenderer* r) {
    if (r == nullptr) {
        return;
    }
    const uint64_t applied = r->appliedGeneration.load(std::memory_order_acquire);
    auto& plans = r->retiredPlans;
    plans.erase(
        std::remove_if(plans.begin(), plans.end(),
                       [applied](const std::unique_ptr<ClipPlan>& p) { return p->generation < applied; }),
        plans.end());
}

// Builds a complete plan aside and hands it over with one pointer exchange, so the audio thread
// sees either the old arrangement or the new one. A refusal returns 0 and leaves the queued and
// running plans as they were.
int32_t ZBRendererQueueClips(ZBRenderer* r, const ZBClip* clips, int64_t clipCount, int64_t limit) {
    if (r == nullptr || limit < 0 || r->stripCount == 0 || r->nextGeneration == UINT64_MAX) {
        return 0;
    }
    try {
        auto plan = makeClipPlan(clips, clipCount, r->stripCount, r->stripChannels);
        if (!plan) {
            return 0;
        }
        const int64_t tail = r->tailLength.load(std::memory_order_relaxed);
        const int64_t latency = r->totalLatency.load(std::memory_order_relaxed);
        // The clips, the tail after them and the look-ahead of the mix must together fit below
        // kMaxFrame.
        if (plan->end > kMaxFrame - tail - latency) {
            return 0;
        }
        // Reserving first means the push_back below cannot throw, so a generation number is not
        // spent on a plan that fails to be stored.
        r->retiredPlans.reserve(r->retiredPlans.size() + 1);
        plan->generation = r->nextGeneration++;
        plan->limit = limit;
        ClipPlan* raw = plan.get();
        // Ownership is settled before the exchange makes the plan visible to the audio thread.
        // Moving the unique_ptr does not move the plan, so `raw` stays valid.
        r->retiredPlans.push_back(std::move(plan));
        r->latestPlan = raw;
        r->arrangementEnd.store(raw->end + tail, std::memory_order_relaxed);
        // A non-null result is an earlier plan that applyPlan had not taken. Since the exchange
        // removed it from the slot, nobody can pick it up any more and it can be freed at once.
        ClipPlan* unseen = r->pendingPlan.exchange(raw, std::memory_order_acq_rel);
        if (unseen != nullptr) {
            auto& plans = r->retiredPlans;
            auto it = std::find_if(plans.begin(), plans.end(), [unseen](const std::unique_ptr<ClipPlan>& p) {
                return p.get() == unseen;
            });
            if (it != plans.end()) {
                plans.erase(it);
            }
        }
        ZBRendererCollectClipPlans(r);
        return 1;
    } catch (...) {
        return 0;
    }
}

// The three values are stored one by one, so a block being mixed meanwhile may combine a new gain
// with the old pan or route. A bad value in any of them leaves all three unchanged.
void ZBRendererSetChannel(ZBRenderer* r, uint32_t strip, float gain, float pan, uint32_t route) {
    if (r == nullptr || strip >= r->stripCount || !validStripParameters(gain, pan, route)) {
        return;
    }
    r->stripGain[strip].store(gain == 0.0f ? 0.0f : gain, std::memory_order_relaxed);
    r->stripPan[strip].store(pan, std::memory_order_relaxed);
    r->stripRoute[strip].store(route, std::memory_order_relaxed);
}

void ZBRendererSetDirectOut(ZBRenderer* r, uint32_t strip, uint32_t outputChannel) {
    if (r == nullptr || strip >= r->stripCount) {
        return;
    }
    // A channel outside the allowed range switches the direct out off: it is stored as 0, which
    // mixChannels treats as none.
    const uint32_t value =
        outputChannel >= kFirstDirectOut && outputChannel <= kLastDirectOut ? outputChannel : 0;
    r->directOuts[strip].store(value, std::memory_order_relaxed);
}

void ZBRendererSetMaster(ZBRenderer* r, float gain) {
    if (r == nullptr || !std::isfinite(gain) || gain < 0.0f) {
        return;
    }
    r->masterGain.store(gain == 0.0f ? 0.0f : gain, std::memory_order_relaxed);
}

void ZBRendererSetSubgroup(ZBRenderer* r, uint32_t index, float gain, float pan) {
    if (r == nullptr || index >= kSubgroups || !validStripParameters(gain, pan, 0)) {
        return;
    }
    r->subgroupGain[index].store(gain == 0.0f ? 0.0f : gain, std::memory_order_relaxed);
    r->subgroupPan[index].store(pan, std::memory_order_relaxed);
}

void ZBRendererSetTailFrames(ZBRenderer* r, int64_t frames) {
    if (r == nullptr || frames < 0 || frames > int64_t(kMaxLatency)) {
        return;
    }
    const int64_t end = r->latestPlan->end;
    // Shortens the tail so that the end stays within kMaxFrame: with the last clip ending 10
    // frames before it, a tail of 50 becomes 10. The stored value is reused when later clips are
    // queued.
    const int64_t tail = std::min(frames, kMaxFrame - end);
    r->tailLength.store(tail, std::memory_order_relaxed);
    r->arrangementEnd.store(end + tail, std::memory_order_relaxed);
}

// Replaces a strip's whole gain curve. It swaps a plain vector that mixChannels reads, so it must
// not run while a block is being rendered. A count of 0 removes the automation.
int32_t ZBRendererSetGainAutomation(ZBRenderer* r, uint32_t insertStrip, const ZBGainPoint* points,
                                    int64_t count) {
    if (r == nullptr || insertStrip >= kInsertStrips || count < 0 || count > kMaxGainPoints ||
        (points == nullptr && count > 0)) {
        return 0;
    }
    for (int64_t i = 0; i < count; ++i) {
        const ZBGainPoint& pt = points[i];
        // Strictly rising frames are what curveGain needs for its binary search and for a divisor
        // above zero, so two points on one frame are refused.
        if (pt.frame < 0 || !std::isfinite(pt.gain) || pt.gain < 0.0f || pt.gain > 64.0f ||
            (i > 0 && pt.frame <= points[i - 1].frame)) {
            return 0;
        }
    }
    try {
        // The copy is made before the swap, so if memory runs out the old curve remains in force.
        std::vector<ZBGainPoint> curve(points, points + count);
        r->gainCurves[insertStrip].swap(curve);
        return 1;
    } catch (...) {
        return 0;
    }
}

// The end of the furthest clip of the latest queued plan plus the tail, which may be ahead of what
// the audio thread has applied so far.
int64_t ZBRendererEnd(ZBRenderer* r) {
    return r == nullptr ? 0 : r->arrangementEnd.load(std::memory_order_relaxed);
}

} // extern "C"
