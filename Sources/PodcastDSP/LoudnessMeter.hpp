// The meter behind the ZBLoudness functions, also owned by the quality meter.
#pragma once

#include "PodcastDSP/Loudness.h"
#include "PodcastDSP/LoudnessCore.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace PodcastDSP {

class LoudnessMeter {
  public:
    // Null for bad arguments or exhausted memory.
    static LoudnessMeter* create(uint32_t channels, uint32_t rate);

    bool push(const float* samples, uint32_t frames);
    bool finish(ZBLoudnessResult& result);
    bool finished() const { return finished_; }

  private:
    static constexpr uint32_t chunk = 4096;
    static constexpr uint32_t sideBySide = 65536; // frames from which a push measures on several threads
    LoudnessMeter(uint32_t channels, uint32_t rate);
    bool pushChunk(const float* samples, uint32_t n);
    // Channel c of n frames into its true-peak buffer (non-finite samples counted and taken as 0), then
    // through its true-peak detector; raises `peak` and `truePeak`, adds to `invalid`.
    void peakChunk(uint32_t c, const float* samples, uint32_t n, double& peak, double& truePeak,
                   uint64_t& invalid);
    // The K-weighted powers, gating blocks and noise-floor segments of n frames given as doubles.
    bool loudnessChunk(const double* const* x, uint32_t n);
    // A long piece: each channel's true peak on a thread of its own beside the loudness.
    bool pushSideBySide(const float* samples, uint32_t frames);

    uint32_t channels_;
    uint64_t blockLength_, hop_, ringLength_;
    uint64_t pushed_ = 0, invalidSamples_ = 0;
    std::array<KFilter, 2> filters_;
    std::array<TruePeak, 2> peaks_;
    std::vector<double> ring_;
    double blockSum_ = 0, windowSum_ = 0;
    double samplePeak_ = 0, truePeak_ = 0;
    double maxMomentary_ = -200, maxShortTerm_ = -200;
    double segment_ = 0;
    std::vector<double> blocks_, segments_;
    std::array<std::vector<double>, 2> channelSamples_; // history + one chunk of each channel
    std::vector<double> weighted_, unweighted_;
    std::array<std::vector<double>, 2> loudnessSamples_; // one chunk of each channel, for pushSideBySide
    uint64_t ringSlot_ = 0, blockTail_ = 0, sinceHop_ = 0;
    bool finished_ = false;
};

} // namespace PodcastDSP
