// The renderer's internal state, shared by the mix, the insert chains, the meters, playback and export.
//
// The insert strip map and the mix limits are named here; ZBRenderer groups its fields by the thread that writes
// them. Clip plans and insert graphs reach the render thread by atomic pointer exchange with a generation number and
// come back on a retired list that the controlling thread frees.
//
// The mix pass (renderChannels, Renderer.cpp) is built for the baseline and for AVX2 without FMA and takes the AVX2
// build where the processor has it; its loops work element by element, so both builds give the same floats
// (RendererMix.WideBuildMixesTheBaselineFloats; AudioCore::useWideMix picks one). The hot mixing files are compiled
// with -O3, never fast-math, since results are compared exactly against references.
//
// Export.cpp: a whole mix rendered side by side (ZBExportFloatSideBySideObserved) reserves its file with fallocate
// (OutputFile::reserve), so that a disk too small fails before anything is rendered; its workers take chunks of 16
// blocks into a ring of slots (exportChunks), and whoever finds the next chunk of the file rendered writes it and
// those finished after it, in order, one pwrite each (appended in the same order where the file system cannot
// reserve). A mapped output had each new page zeroed twice (read in from the reserved blocks and on the kernel's
// allocation), a quarter of the mix; a written page is zeroed once. A cell's strips and buses are cleared with one
// store each. A clip with a frame reader (ZBClip::read) instead of samples is read by every export a stretch at a
// time (SourceWindows: 4 blocks in the side-by-side export, a stretch ahead in the single-pass ones) into
// anonymously mapped memory of
// its own (so that the workers take no allocator arena each); the plan's base says which source frame a window
// starts at, so the mix reads the same samples as from a whole source
// (Export.ClipsReadThroughReadersGiveTheFileOfTheirSamples). Playback leaves such a clip silent.
#pragma once

#include "AudioCore/AudioCore.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace AudioCore {

// The insert strip map. Strip indexes are part of the flat interface (meters, inserts, gain automation) and
// older callers only knew 12 tracks, so tracks 12 and up were appended after the master:
//
//   insert strip   0 ... 11   12 ... 15        16       17 ... 32
//   holds          tracks     subgroups 1 ... 4  master   tracks 12 ... 27
constexpr uint32_t kMaxTrackStrips = 28;
constexpr uint32_t kInsertStrips = 33;
constexpr uint32_t kSlots = 4;
constexpr uint32_t kSubgroups = 4;
constexpr uint32_t kLowTrackStrips = 12; // tracks that keep their own index as insert strip
constexpr uint32_t kFirstSubgroupStrip = kLowTrackStrips;
constexpr uint32_t kMasterStrip = kFirstSubgroupStrip + kSubgroups;
constexpr uint32_t kFirstHighTrackStrip = kMasterStrip + 1;
static_assert(kFirstHighTrackStrip + (kMaxTrackStrips - kLowTrackStrips) == kInsertStrips);
// Routes of a clip or strip: 0 the master, 1 ... kSubgroups the subgroup of that number.
constexpr uint32_t kMaxRoute = kSubgroups;
// Highest first channel of a direct-out pair: the pair's second channel must stay below kMaxOutputs (64);
// 0 and 1 are the main pair, so 0 means "no direct out".
constexpr uint32_t kFirstDirectOut = 2;
constexpr uint32_t kLastDirectOut = 62;
constexpr uint32_t kSubBlock = 256;
constexpr uint32_t kMaxLatency = 480000;
constexpr int64_t kMaxClips = 100000;
constexpr int64_t kMaxGainPoints = 1000000;
constexpr uint32_t kMaxInserts = kInsertStrips * kSlots;
constexpr uint32_t kRMSWindow = 14400;
constexpr uint32_t kSpectrumRing = 16384;
constexpr uint32_t kSpectrumReadMax = 8192;
constexpr uint32_t kExportBlock = 4096;
constexpr int64_t kMaxRangeFrames = 1440000;
constexpr uint32_t kMaxOutputs = 64;
constexpr int64_t kMaxFrame = std::numeric_limits<int64_t>::max();

constexpr uint32_t insertStripOfTrack(uint32_t track) {
    return track < kLowTrackStrips ? track : track + (kFirstHighTrackStrip - kLowTrackStrips);
}
// Insert strip of subgroup index k (0 ... kSubgroups - 1, that is route k + 1).
constexpr uint32_t subgroupStrip(uint32_t k) {
    return kFirstSubgroupStrip + k;
}
static_assert(insertStripOfTrack(11) == 11 && insertStripOfTrack(12) == 17 && insertStripOfTrack(27) == 32);
static_assert(subgroupStrip(0) == 12 && subgroupStrip(kSubgroups - 1) == kMasterStrip - 1);

// A stereo delay line; length 0 passes the signal unchanged. Resized on the controlling thread only.
struct Delay {
    std::vector<float> buffer; // left/right interleaved
    uint32_t length = 0;
    uint32_t position = 0;

    void resize(uint32_t frames);
    void clear() noexcept;
    void process(float* left, float* right, uint32_t frames) noexcept;
    void swap(Delay& other) noexcept {
        buffer.swap(other.buffer);
        std::swap(length, other.length);
        std::swap(position, other.position);
    }
};

struct InsertSlot {
    void* context = nullptr;
    ZBInsertProcess process = nullptr; // null = empty
    bool bypassed = true;
    uint32_t latency = 0;
    Delay bypassLine;
    // Bypass stamp of the slot when its flag was set; a later ZBRendererSetInsertBypass wins over the flag.
    uint64_t bypassStamp = 0;
};

struct StageLatencies {
    uint32_t track = 0;
    uint32_t subgroup = 0;
    uint32_t master = 0;
    uint32_t total = 0;
};

struct ClipParams {
    float gain;
    float pan;
    uint32_t route;
};

struct ClipPlan {
    std::vector<ZBClip> clips;
    std::vector<ClipParams> params;
    // The source frame each clip's `samples` starts at: 0, or for a clip read through its reader, the first
    // frame of the window an export read (`samples` then points into it, null outside an export).
    std::vector<int64_t> base;
    bool windowed = false; // some clip is read through its reader
    int64_t end = 0;
    int64_t limit = kMaxFrame;
    uint64_t generation = 0;
};

struct InsertGraph {
    InsertSlot slots[kInsertStrips][kSlots];
    Delay track[kMaxTrackStrips];
    Delay subgroup[kSubgroups];
    Delay masterBus;
    Delay directOut[kMaxTrackStrips];
    StageLatencies latency;
    int64_t tail = 0;
    uint64_t revision = 0;
};

struct Correlator {
    // First-order high-pass with its corner at 350 Hz at 48 kHz, 1 / (1 + 2π·350 / 48,000), as the
    // broadcast correlation meter it follows filters its inputs.
    float coefficient = 0.956192f;
    float previousX[2] = {0, 0};
    float previousY[2] = {0, 0};
    std::atomic<uint64_t> sequence{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<double> products{0.0};

    void push(const float* left, const float* right, uint32_t count) noexcept;
};

struct SpectrumCapture {
    std::unique_ptr<std::atomic<float>[]> left;
    std::unique_ptr<std::atomic<float>[]> right;
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> enabledSince{0};
    std::atomic<bool> enabled{false};
};

struct alignas(64) Scratch {
    float strips[kMaxTrackStrips][2][kSubBlock];
    float subgroups[kSubgroups][2][kSubBlock];
    float master[2][kSubBlock];
    float dry[2][kSubBlock];
    float direct[2][kSubBlock];
    float prime[2][kSubBlock];
    float discard[kSubBlock];
    float exportLeft[kExportBlock];
    float exportRight[kExportBlock];
    float exportInterleaved[kExportBlock * 2];
};

// Result of one render pass on the render thread.
enum class RenderResult { rendered, silent, priming };

} // namespace AudioCore

// The renderer's state, grouped by who writes it:
//  - the controlling thread only (configuration and the hand-over bookkeeping), read by it alone;
//  - shared atomics: written by one side, read by the other or by any reader thread (mix parameters, meters,
//    the clock, the hand-over slots);
//  - the render thread's own state: written while rendering by the render thread only; the controlling
//    thread touches it only through the calls that must not overlap rendering (construction, insert
//    callbacks and latencies, gain automation, latency preparation, ZBPlaybackStart, destroy).
struct ZBRenderer {
    using Plan = AudioCore::ClipPlan;
    using Graph = AudioCore::InsertGraph;

    // --- Controlling thread only.
    int exportFileError = 0; // errno of the last offline export's file, 0 when its file had no failure
    uint64_t nextInsertRevision = 1;
    std::vector<std::unique_ptr<Graph>> retiredGraphs;
    Plan* latestPlan = nullptr; // the plan last queued
    uint64_t nextGeneration = 1;
    std::vector<std::unique_ptr<Plan>> retiredPlans;
    uint32_t stripCount = 0; // fixed at creation
    uint32_t stripChannels[AudioCore::kMaxTrackStrips] = {};
    uint64_t nextBypassStamp = 1;

    // --- Shared atomics.
    // Insert graph and clip plan hand-over: the controlling thread stores pending, the render thread takes
    // it.
    std::atomic<Graph*> pendingInsertGraph{nullptr};
    std::atomic<uint64_t> appliedInsertRevision{0};
    std::atomic<uint32_t> totalLatency{0};
    std::atomic<int64_t> tailLength{0};
    std::atomic<Plan*> pendingPlan{nullptr};
    std::atomic<uint64_t> appliedGeneration{0};

    // Mix parameters, written by the controlling thread while rendering.
    std::atomic<int64_t> limitFrame{AudioCore::kMaxFrame};
    std::atomic<float> masterGain{1.0f};
    std::atomic<float> subgroupGain[AudioCore::kSubgroups];
    std::atomic<float> subgroupPan[AudioCore::kSubgroups];
    std::atomic<float> stripGain[AudioCore::kMaxTrackStrips];
    std::atomic<float> stripPan[AudioCore::kMaxTrackStrips];
    std::atomic<uint32_t> stripRoute[AudioCore::kMaxTrackStrips];
    std::atomic<uint32_t> directOuts[AudioCore::kMaxTrackStrips];
    std::atomic<uint8_t> bypassOverride[AudioCore::kInsertStrips][AudioCore::kSlots];
    std::atomic<uint64_t> bypassStamp[AudioCore::kInsertStrips][AudioCore::kSlots];

    // Positions, the playback clock and the meters, written by the render thread (overloads are also
    // cleared by the controlling thread); the clock's sequence counter is odd while written.
    std::atomic<int64_t> arrangementEnd{0};
    std::atomic<int64_t> renderPosition{0};
    std::atomic<uint64_t> clockSequence{0};
    std::atomic<uint64_t> clockHostTime{0};
    std::atomic<int64_t> clockPosition{0};
    std::atomic<float> playbackPeak{0.0f};
    std::atomic<float> subgroupPeaks[AudioCore::kSubgroups];
    std::atomic<float> peaks[AudioCore::kInsertStrips][2];
    std::atomic<uint32_t> overloads[AudioCore::kInsertStrips][2];
    std::atomic<float> rmsValue[2];
    AudioCore::SpectrumCapture spectrum;
    AudioCore::Correlator correlator; // its filter state is the render thread's

    // --- Render thread (the controlling thread only in the calls that must not overlap rendering).
    Plan* currentPlan = nullptr;
    AudioCore::InsertSlot slots[AudioCore::kInsertStrips][AudioCore::kSlots];
    std::vector<ZBGainPoint> gainCurves[AudioCore::kInsertStrips];
    AudioCore::Delay trackLines[AudioCore::kMaxTrackStrips];
    AudioCore::Delay subgroupLines[AudioCore::kSubgroups];
    AudioCore::Delay masterBusLine;
    AudioCore::Delay directOutLines[AudioCore::kMaxTrackStrips];
    AudioCore::StageLatencies latency;

    std::vector<double> rmsWindow[2];
    uint32_t rmsIndex[2] = {0, 0};
    double rmsSum[2] = {0, 0};

    // Output table of the current ZBPlaybackRenderBoundedOutputs call.
    float* const* outputTable = nullptr;
    uint32_t outputCount = 0;

    bool latencyReady = true;
    bool primed = false;
    int64_t expectedPosition = 0;

    // Pre-roll spread over several real-time blocks, so that one audio callback never runs a long priming.
    bool primingActive = false;
    int64_t primingPosition = 0;
    uint32_t primingDone = 0;

    std::unique_ptr<AudioCore::Scratch> scratch;

    ZBRenderer();
};

namespace AudioCore {

// Render thread: take a pending insert graph, then a pending clip plan.
void applyPending(ZBRenderer& renderer) noexcept;
// One render pass; realtime spreads a pre-roll over several calls (the result is then `priming`).
RenderResult render(ZBRenderer* renderer, int64_t position, uint32_t frames, float* left, float* right,
                    bool meter, bool realtime) noexcept;
// Pre-roll of the insert latency at a position; cancel may be null.
bool primeLatency(ZBRenderer& renderer, int64_t position, void* context, ZBExportCancel cancel) noexcept;
// Meter one stage block by insert strip index (the master also feeds RMS, spectrum and correlation).
void meterChannel(ZBRenderer& renderer, uint32_t insertStrip, const float* left, const float* right,
                  uint32_t frames) noexcept;
// Gain of a curve at a frame (unity for an empty curve).
float curveGain(const std::vector<ZBGainPoint>& curve, int64_t frame) noexcept;
// Whether the mix runs its AVX2 build (the default where the processor has it) or the baseline one, which
// computes the same floats; false when the wide build was asked for and the processor lacks it.
bool useWideMix(bool wide) noexcept;

} // namespace AudioCore
