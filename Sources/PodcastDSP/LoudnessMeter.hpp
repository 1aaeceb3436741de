// The meter behind the ZBLoudness functions, also owned by the quality meter.
//
// The programme is measured in segments of whole hops at fixed frame positions, side by side through computeInOrder
// and merged in order; each segment's K-filters start from rest a short lead-in before it (the high-pass's poles lie
// so close to the origin that the started state differs from the running one by less than 1e-17 of its size at the
// segment's start), its true-peak detectors on the interpolator's length before it (exact). Each hop's powers are
// added frame by frame, and a block or window adds its hops in order, so the figures depend neither on the pushes'
// sizes nor on the thread count; against one filter run through the whole signal they differ by at most 1e-13 LU,
// with peaks, noise floor and gates equal to the bit
// (Loudness.SegmentsSideBySideEqualOneFilterThroughTheWholeSignal, a DC offset under a rumble included). A large
// push measures its segments on the usable cores; ZBAnalyzeLoudness and ZBAnalyzeLoudnessFromReader have each worker
// read its own segment and lead-in (two slots a worker, so memory does not grow with the file). Rates that are not a
// multiple of 10 take blocks of four whole hops.
//
// Each worker steps two segments in one loop (a filter's steps are one chain of dependent operations, so two chains
// run at once); a stereo pair's four K-filters are the lanes of one vector (stereoPair, built for AVX2 as well),
// whose states stay in registers where four scalar filters spilled theirs. The filters and the sums are locals and
// the frames run up to each hop with no call in between, the same operations in the same order lane by lane
// (Loudness.FixedSignalsKeepTheirFiguresToTheBit). The true-peak detector's phase sums have an AVX-512 build
// (phasePeaks512, taken where the processor has it) that keeps its outputs, windows and phase sums in registers, the
// same products added in the same order (no fused multiply-add), so the peaks are the plain build's to the bit.
#pragma once

#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/FrameReader.h"
#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/LoudnessCore.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace PodcastDSP {

// The programme is measured in segments of whole hops at fixed frame positions. Each segment's K-filters
// start from rest on the lead-in before it (its state has settled far below a double's precision by the
// segment's start), so segments are measured side by side and the result depends neither on the pushes'
// sizes nor on the number of threads. Each hop's sums are added frame by frame; blocks and windows add
// whole hops in order.
class LoudnessMeter {
  public:
    // Null for bad arguments or exhausted memory.
    static LoudnessMeter* create(uint32_t channels, uint32_t rate);

    bool push(const float* samples, uint32_t frames);
    // The whole programme (`frames` frames, on a fresh meter) read segment by segment through `read`, on
    // the usable cores; false when a read fails, memory runs out or the flag is raised.
    bool measure(void* context, ZBFrameReader read, uint64_t frames, const ZBCancellation* cancel);
    bool finish(ZBLoudnessResult& result);
    bool finished() const { return finished_; }

    uint64_t segmentFrames() const { return segmentFrames_; }
    uint64_t leadInFrames() const { return leadIn_; }

    // One segment's measurement (or the open segment's, carried from push to push).
    struct Run {
        std::array<KFilter, 2> filters;
        std::array<TruePeak, 2> peaks;
        double hopWeighted = 0, hopPlain = 0; // the open hop's sums
        uint64_t inHop = 0;
        double samplePeak = 0, truePeak = 0;
        uint64_t invalid = 0;
        std::vector<double> weighted, plain; // the finished hops' sums, in order
    };

  private:
    static constexpr uint32_t chunk = 4096;
    static constexpr uint32_t sideBySide = 65536; // frames from which a push measures on several threads
    static constexpr uint64_t segmentHops = 20;
    struct Scratch {
        std::array<std::vector<double>, 2> x; // history + one chunk of each channel
        Scratch();
    };

    LoudnessMeter(uint32_t channels, uint32_t rate);
    // A segment's run from rest, its filters and true-peak history taken over the `n` frames before it.
    void start(Run& run, const float* lead, uint64_t n) const;
    // Interleaved frames through a run (non-finite samples counted and taken as 0).
    struct Job {
        const float* samples = nullptr;
        uint64_t frames = 0;
        Run* run = nullptr;
        Scratch* scratch = nullptr;
    };
    // n frames from `done` of the job into its true-peak buffers, through the detectors.
    void prepare(const Job& job, uint64_t done, uint32_t n) const;
    // One job, or two side by side on this thread.
    void measureFrames(const Job& a, const Job* b) const;
    // A run's finished hops and maxima into the meter's, in order.
    bool merge(Run& run);

    uint32_t channels_, rate_;
    uint64_t hop_, blockHops_ = 4, windowHops_ = 30, segmentFrames_, leadIn_;
    uint64_t pushed_ = 0, invalidSamples_ = 0;
    double samplePeak_ = 0, truePeak_ = 0;
    Run open_;
    std::vector<float> tail_; // the last lead-in's frames before pushed_
    std::vector<double> hopWeighted_, hopPlain_;
    bool finished_ = false;
};

} // namespace PodcastDSP
