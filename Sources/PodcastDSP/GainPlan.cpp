#include "PodcastDSP/GainPlan.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/LoudnessCore.hpp"

#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using PodcastDSP::TruePeak;

// second(begin, end) gives frames [begin, end) of one second, or null when they cannot be read.
template <typename Second>
int32_t voicePlan(Second&& second, uint64_t frames, const uint8_t* bleed, uint64_t bleedCount,
                  ZBGainPoint* points, uint32_t capacity, const ZBCancellation* cancel, double target,
                  double maxGain) {
    if (points == nullptr || frames == 0 || (bleed == nullptr && bleedCount != 0))
        return -1;
    if (!std::isfinite(target) || !(maxGain >= 0 && maxGain <= 24))
        return -1;
    if (static_cast<uint64_t>(capacity) < frames / 48000 + 2)
        return -2;
    if (frames / 48000 + 2 > INT32_MAX)
        return -1; // the count must fit the result

    const uint64_t seconds = (frames + 47999) / 48000;
    std::vector<double> power(seconds, 0.0);
    auto filter = PodcastDSP::KFilter::forRate(48000);
    for (uint64_t s = 0; s < seconds; ++s) {
        if (PodcastDSP::isCancelled(cancel))
            return -1;
        const uint64_t begin = s * 48000, end = std::min(frames, begin + 48000);
        const float* samples = second(begin, end);
        if (samples == nullptr)
            return -1;
        double sum = 0;
        for (uint64_t i = 0; i < end - begin; ++i) {
            double x = samples[i];
            if (!std::isfinite(x))
                x = 0;
            const double y = filter.step(x);
            sum += y * y;
        }
        power[s] = sum / static_cast<double>(end - begin);
    }
    double g = 0;
    int32_t count = 0;
    for (uint64_t s = 0; s < seconds; ++s) {
        const uint64_t first = s > 0 ? s - 1 : 0, last = std::min(s + 1, seconds - 1);
        double sum = 0;
        int counted = 0;
        for (uint64_t w = first; w <= last; ++w) {
            if (w < bleedCount && bleed[w] != 0)
                continue;
            const double z = power[w];
            if (z > 0 && 10.0 * std::log10(z) - 0.691 > -50.0) {
                sum += z;
                ++counted;
            }
        }
        const double before = g;
        if (counted > 0) {
            const double loudness = 10.0 * std::log10(sum / counted) - 0.691;
            const double wanted = std::clamp(target - loudness, -maxGain, maxGain);
            g = s == 0 ? wanted : g + std::clamp(wanted - g, -2.0, 2.0);
        }
        // Another speaker's second on this microphone: the gain may fall with the seconds around it but never
        // rise, and a lift of more than +0.5 dB held from this speaker's turn comes down at the usual 2 dB a
        // point, so that their bleed is not raised with it.
        if (s < bleedCount && bleed[s] != 0)
            g = std::min(g, s == 0 ? 0.0 : std::max(std::min(before, 0.5), before - 2.0));
        points[count++] =
            ZBGainPoint{static_cast<int64_t>(s * 48000), static_cast<float>(std::pow(10.0, g / 20.0))};
    }
    if (frames > 1 && static_cast<uint64_t>(points[count - 1].frame) < frames - 1) {
        points[count] = ZBGainPoint{static_cast<int64_t>(frames - 1), points[count - 1].gain};
        ++count;
    }
    return count;
}

// A run's samples read a stretch of 20,000 frames at a time into a buffer of its own (on its thread's stack:
// a heap buffer would have each run's thread reserve an arena of its own).
struct ReadStretch {
    static constexpr uint64_t length = 20000;
    void* context;
    ZBFrameReader read;
    uint64_t frames;
    uint32_t channels;
    std::atomic<bool>& failed;
    uint64_t first = 0, end = 0;
    float buffer[length * 2];

    float operator()(uint64_t i, uint32_t c) {
        if (i < first || i >= end) {
            first = i;
            end = std::min(frames, i + length);
            if (read(context, first, end - first, buffer) == 0) {
                failed = true;
                std::fill(buffer, buffer + (end - first) * channels, 0.0F);
            }
        }
        return buffer[(i - first) * channels + c];
    }
};

// runSamples() makes what a run reads its samples through: at(i, c) for frame i < frames.
template <typename RunSamples>
int32_t peakPlan(const RunSamples& runSamples, uint64_t frames, uint32_t channels, ZBGainPoint* points,
                 uint32_t capacity, const ZBCancellation* cancel, double gainDB, double ceiling,
                 const std::atomic<bool>& unread) {
    if (points == nullptr || frames == 0)
        return -1;
    if (channels != 1 && channels != 2)
        return -1;
    if (!std::isfinite(gainDB) || gainDB < -60 || gainDB > 30)
        return -1;
    if (!std::isfinite(ceiling) || ceiling > 0)
        return -1;
    const uint64_t blocks = (frames + 479) / 480;
    if (static_cast<uint64_t>(capacity) <= blocks)
        return -2;
    if (blocks + 1 > INT32_MAX)
        return -1;

    const double G = std::pow(10.0, gainDB / 20.0);
    const double C = std::pow(10.0, (ceiling - 0.15) / 20.0);
    std::vector<double> allowed(blocks, G);
    // C / p falls as p grows, so a block's bound is C over the largest true peak in it. The detector sees
    // only its last 11 samples, so runs of whole blocks are measured side by side, each detector primed
    // with the samples before its run: the bounds are the same to the bit as one pass over the frames.
    std::atomic<bool> stopped{false};
    const auto measure = [&](uint64_t firstBlock, uint64_t endBlock) {
        auto at = runSamples();
        const auto sample = [&](uint64_t i, uint32_t c) {
            const double x = i < frames ? at(i, c) : 0.0;
            return std::isfinite(x) ? x : 0.0; // a non-finite sample would poison every later phase
        };
        PodcastDSP::TruePeak peaks[2];
        const uint64_t from = firstBlock * 480;
        for (uint32_t c = 0; c < channels; ++c)
            for (uint64_t i = from >= TruePeak::history ? from - TruePeak::history : 0; i < from; ++i)
                (void)peaks[c].step(sample(i, c));
        double buffer[TruePeak::history + 492];
        for (uint64_t k = firstBlock; k < endBlock; ++k) {
            if (k % 100 == 0 &&
                (stopped.load(std::memory_order_relaxed) || PodcastDSP::isCancelled(cancel))) {
                stopped = true;
                return;
            }
            // The 12 zeros after the last frame flush the detector into the last block.
            const uint64_t begin = 480 * k, end = k + 1 == blocks ? frames + 12 : 480 * (k + 1);
            double p = 0;
            for (uint32_t c = 0; c < channels; ++c) {
                double* x = buffer + TruePeak::history;
                for (uint64_t i = begin; i < end; ++i)
                    x[i - begin] = sample(i, c);
                p = std::max(p, peaks[c].process(buffer, static_cast<size_t>(end - begin)));
            }
            if (p > 0)
                allowed[k] = std::min(allowed[k], C / p);
        }
    };
    PodcastDSP::sideBySide(blocks, 6000, measure);
    if (stopped || unread || PodcastDSP::isCancelled(cancel))
        return -1;
    double f = G;
    int32_t count = 0;
    for (uint64_t j = 0; j < blocks; ++j) {
        const uint64_t first = j >= 2 ? j - 2 : 0, last = std::min(j + 4, blocks - 1);
        double limit = G;
        for (uint64_t k = first; k <= last; ++k)
            limit = std::min(limit, allowed[k]);
        f = std::min(f * 1.0139113857366795, limit);
        points[count++] = ZBGainPoint{static_cast<int64_t>(480 * j), static_cast<float>(f)};
    }
    if (static_cast<uint64_t>(points[count - 1].frame) < frames - 1) {
        points[count] = ZBGainPoint{static_cast<int64_t>(frames - 1), points[count - 1].gain};
        ++count;
    }
    return count;
}

} // namespace

extern "C" {

int32_t ZBVoiceGainPlan(const float* samples, uint64_t frames, ZBGainPoint* points, uint32_t capacity,
                        const ZBCancellation* cancel, double targetLUFS, double maxGainDB) {
    try {
        if (samples == nullptr)
            return -1;
        const auto second = [&](uint64_t begin, uint64_t) { return samples + begin; };
        return voicePlan(second, frames, nullptr, 0, points, capacity, cancel, targetLUFS, maxGainDB);
    } catch (...) {
        return -1;
    }
}

int32_t ZBVoiceGainPlanOwn(const float* samples, uint64_t frames, const uint8_t* bleed, uint64_t count,
                           ZBGainPoint* points, uint32_t capacity, const ZBCancellation* cancel,
                           double targetLUFS, double maxGainDB) {
    try {
        if (samples == nullptr)
            return -1;
        const auto second = [&](uint64_t begin, uint64_t) { return samples + begin; };
        return voicePlan(second, frames, bleed, count, points, capacity, cancel, targetLUFS, maxGainDB);
    } catch (...) {
        return -1;
    }
}

int32_t ZBVoiceGainPlanOwnFromReader(void* context, ZBFrameReader read, uint64_t frames, const uint8_t* bleed,
                                     uint64_t count, ZBGainPoint* points, uint32_t capacity,
                                     const ZBCancellation* cancel, double targetLUFS, double maxGainDB) {
    try {
        if (read == nullptr)
            return -1;
        std::vector<float> buffer(std::min<uint64_t>(frames, 48000));
        const auto second = [&](uint64_t begin, uint64_t end) {
            return read(context, begin, end - begin, buffer.data()) != 0 ? buffer.data() : nullptr;
        };
        return voicePlan(second, frames, bleed, count, points, capacity, cancel, targetLUFS, maxGainDB);
    } catch (...) {
        return -1;
    }
}

int32_t ZBPeakGainPlan(const float* samples, uint64_t frames, uint32_t channels, ZBGainPoint* points,
                       uint32_t capacity, const ZBCancellation* cancel, double gainDB, double ceilingDBTP) {
    try {
        if (samples == nullptr)
            return -1;
        const std::atomic<bool> unread{false};
        const auto direct = [&] {
            return [&](uint64_t i, uint32_t c) { return samples[i * channels + c]; };
        };
        return peakPlan(direct, frames, channels, points, capacity, cancel, gainDB, ceilingDBTP, unread);
    } catch (...) {
        return -1;
    }
}

int32_t ZBPeakGainPlanFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                 ZBGainPoint* points, uint32_t capacity, const ZBCancellation* cancel,
                                 double gainDB, double ceilingDBTP) {
    try {
        if (read == nullptr || (channels != 1 && channels != 2))
            return -1;
        std::atomic<bool> unread{false};
        const auto stretches = [&] { return ReadStretch{context, read, frames, channels, unread}; };
        return peakPlan(stretches, frames, channels, points, capacity, cancel, gainDB, ceilingDBTP, unread);
    } catch (...) {
        return -1;
    }
}

} // extern "C"
