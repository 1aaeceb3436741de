#include "PodcastDSP/Loudness.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/LoudnessMeter.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace PodcastDSP {

namespace {

inline double loudnessOf(double power) {
    return power > 0 ? 10.0 * std::log10(power) - 0.691 : -200.0;
}
inline double decibelsOf(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -200.0;
}

} // namespace

LoudnessMeter* LoudnessMeter::create(uint32_t channels, uint32_t rate) {
    if (channels != 1 && channels != 2)
        return nullptr;
    if (rate < 8000 || rate > 192000)
        return nullptr;
    try {
        return new LoudnessMeter(channels, rate);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

LoudnessMeter::LoudnessMeter(uint32_t channels, uint32_t rate)
    : channels_(channels), blockLength_(static_cast<uint64_t>(std::llround(0.4 * rate))),
      hop_(static_cast<uint64_t>(std::llround(0.1 * rate))), ringLength_(3ull * rate),
      ring_(ringLength_, 0.0), weighted_(chunk), unweighted_(chunk) {
    for (auto& buffer : channelSamples_)
        buffer.assign(TruePeak::history + chunk, 0.0);
    for (auto& buffer : loudnessSamples_)
        buffer.assign(chunk, 0.0);
    for (auto& f : filters_)
        f = KFilter::forRate(rate);
}

bool LoudnessMeter::push(const float* samples, uint32_t frames) {
    if (samples == nullptr || finished_)
        return false;
    if (frames >= sideBySide)
        return pushSideBySide(samples, frames);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::min<uint32_t>(chunk, frames - done);
        if (!pushChunk(samples + static_cast<size_t>(done) * channels_, n))
            return false;
        done += n;
    }
    return true;
}

void LoudnessMeter::peakChunk(uint32_t c, const float* samples, uint32_t n, double& peak, double& truePeak,
                              uint64_t& invalid) {
    double* x = channelSamples_[c].data() + TruePeak::history;
    double largest = peak;
    for (uint32_t i = 0; i < n; ++i) {
        double v = samples[static_cast<size_t>(i) * channels_ + c];
        if (!std::isfinite(v)) {
            ++invalid;
            v = 0;
        }
        largest = std::max(largest, std::fabs(v));
        x[i] = v;
    }
    peak = largest;
    truePeak = peaks_[c].process(channelSamples_[c].data(), n, truePeak);
}

bool LoudnessMeter::pushChunk(const float* samples, uint32_t n) {
    for (uint32_t c = 0; c < channels_; ++c)
        peakChunk(c, samples, n, samplePeak_, truePeak_, invalidSamples_);
    const double* x[2] = {channelSamples_[0].data() + TruePeak::history,
                          channelSamples_[1].data() + TruePeak::history};
    return loudnessChunk(x, n);
}

// Maxima and counts do not depend on the order they are taken in, and each channel's detector and the
// filters see the same samples in the same order as chunk by chunk: the results are the same to the bit.
bool LoudnessMeter::pushSideBySide(const float* samples, uint32_t frames) {
    struct Found {
        double peak = 0, truePeak = 0;
        uint64_t invalid = 0;
    } found[2];
    std::vector<std::thread> threads;
    try {
        for (uint32_t c = 0; c < channels_; ++c)
            threads.emplace_back([this, c, samples, frames, &found] {
                found[c].peak = samplePeak_;
                found[c].truePeak = truePeak_;
                for (uint32_t done = 0; done < frames; done += chunk)
                    peakChunk(c, samples + static_cast<size_t>(done) * channels_,
                              std::min<uint32_t>(chunk, frames - done), found[c].peak, found[c].truePeak,
                              found[c].invalid);
            });
    } catch (const std::system_error&) {
        for (auto& t : threads)
            t.join();
        threads.clear();
        for (uint32_t c = 0; c < channels_; ++c) {
            found[c] = {samplePeak_, truePeak_, 0};
            for (uint32_t done = 0; done < frames; done += chunk)
                peakChunk(c, samples + static_cast<size_t>(done) * channels_,
                          std::min<uint32_t>(chunk, frames - done), found[c].peak, found[c].truePeak,
                          found[c].invalid);
        }
    }
    bool ok = true;
    for (uint32_t done = 0; ok && done < frames; done += chunk) {
        const uint32_t n = std::min<uint32_t>(chunk, frames - done);
        const float* piece = samples + static_cast<size_t>(done) * channels_;
        for (uint32_t c = 0; c < channels_; ++c) {
            double* x = loudnessSamples_[c].data();
            for (uint32_t i = 0; i < n; ++i) {
                const double v = piece[static_cast<size_t>(i) * channels_ + c];
                x[i] = std::isfinite(v) ? v : 0.0;
            }
        }
        const double* x[2] = {loudnessSamples_[0].data(), loudnessSamples_[1].data()};
        ok = loudnessChunk(x, n);
    }
    for (auto& t : threads)
        t.join();
    for (uint32_t c = 0; c < channels_; ++c) {
        samplePeak_ = std::max(samplePeak_, found[c].peak);
        truePeak_ = std::max(truePeak_, found[c].truePeak);
        invalidSamples_ += found[c].invalid;
    }
    return ok;
}

bool LoudnessMeter::loudnessChunk(const double* const* x, uint32_t n) {
    // The filters' state and the running sums are kept in locals: through the members, every step would
    // wait for the previous step's store (the compiler cannot tell them from the buffers written here).
    // The operations and their order are those of a frame-by-frame loop.
    double* const weighted = weighted_.data();
    double* const unweighted = unweighted_.data();
    // Powers are summed over the channels in channel order, as a frame-by-frame loop would.
    if (channels_ == 2) {
        KFilter left = filters_[0];
        KFilter right = filters_[1];
        for (uint32_t i = 0; i < n; ++i) {
            const double yl = left.step(x[0][i]), yr = right.step(x[1][i]);
            weighted[i] = yl * yl + yr * yr;
            unweighted[i] = x[0][i] * x[0][i] + x[1][i] * x[1][i];
        }
        filters_[0] = left;
        filters_[1] = right;
    } else {
        KFilter filter = filters_[0];
        for (uint32_t i = 0; i < n; ++i) {
            const double y = filter.step(x[0][i]);
            weighted[i] = y * y;
            unweighted[i] = x[0][i] * x[0][i];
        }
        filters_[0] = filter;
    }
    const double perChannel = 1.0 / channels_;
    double* const ring = ring_.data();
    uint64_t pushed = pushed_, blockTail = blockTail_, ringSlot = ringSlot_, sinceHop = sinceHop_;
    double blockSum = blockSum_, windowSum = windowSum_, segment = segment_;
    bool ok = true;
    // Frame by frame up to the next hop, with no call in between, so the sums can stay in registers.
    for (uint32_t i = 0; ok && i < n;) {
        const uint32_t end = i + static_cast<uint32_t>(std::min<uint64_t>(n - i, hop_ - sinceHop));
        sinceHop += end - i;
        for (; i < end; ++i) {
            // Ring positions and the hop phase are counted, not divided out, on this per-frame path.
            if (pushed >= blockLength_) {
                blockSum -= ring[blockTail];
                if (++blockTail == ringLength_)
                    blockTail = 0;
            }
            if (pushed >= ringLength_)
                windowSum -= ring[ringSlot];
            ring[ringSlot] = weighted[i];
            if (++ringSlot == ringLength_)
                ringSlot = 0;
            blockSum += weighted[i];
            windowSum += weighted[i];
            ++pushed;
            segment += channels_ == 1 ? unweighted[i] : unweighted[i] * perChannel;
        }
        if (sinceHop != hop_)
            continue;
        sinceHop = 0;
        try {
            if (pushed >= blockLength_) {
                const double z = std::max(blockSum / static_cast<double>(blockLength_), 0.0);
                blocks_.push_back(z);
                maxMomentary_ = std::max(maxMomentary_, loudnessOf(z));
            }
            if (pushed >= ringLength_) {
                maxShortTerm_ =
                    std::max(maxShortTerm_, loudnessOf(windowSum / static_cast<double>(ringLength_)));
            }
            segments_.push_back(segment / static_cast<double>(hop_));
        } catch (const std::bad_alloc&) {
            ok = false;
            break;
        }
        segment = 0;
    }
    pushed_ = pushed;
    blockTail_ = blockTail;
    ringSlot_ = ringSlot;
    sinceHop_ = sinceHop;
    blockSum_ = blockSum;
    windowSum_ = windowSum;
    segment_ = segment;
    return ok;
}

bool LoudnessMeter::finish(ZBLoudnessResult& result) {
    if (finished_)
        return false;
    finished_ = true;
    for (uint32_t c = 0; c < channels_; ++c) {
        std::fill_n(channelSamples_[c].begin() + TruePeak::history, 12, 0.0);
        truePeak_ = peaks_[c].process(channelSamples_[c].data(), 12, truePeak_);
    }

    double sum = 0;
    uint64_t count = 0;
    for (double z : blocks_) {
        if (z > 0 && loudnessOf(z) > -70.0) {
            sum += z;
            ++count;
        }
    }
    const double relative = count > 0 ? loudnessOf(sum / static_cast<double>(count)) - 10.0 : -70.0;
    sum = 0;
    count = 0;
    for (double z : blocks_) {
        if (z > 0) {
            const double l = loudnessOf(z);
            if (l > -70.0 && l > relative) {
                sum += z;
                ++count;
            }
        }
    }
    double noiseFloor = -200.0;
    if (!segments_.empty()) {
        auto nth = segments_.begin() + static_cast<std::ptrdiff_t>(segments_.size() / 10);
        std::nth_element(segments_.begin(), nth, segments_.end());
        noiseFloor = *nth > 0 ? 20.0 * std::log10(std::sqrt(*nth)) : -200.0;
    }
    result.integratedLUFS = count > 0 ? loudnessOf(sum / static_cast<double>(count)) : -200.0;
    result.maxMomentaryLUFS = maxMomentary_;
    result.maxShortTermLUFS = maxShortTerm_;
    result.truePeakDBTP = decibelsOf(truePeak_);
    result.samplePeakDBFS = decibelsOf(samplePeak_);
    result.noiseFloorDBFS = noiseFloor;
    result.frames = pushed_;
    result.gatedBlocks = count;
    result.invalidSamples = invalidSamples_;
    result.valid = (invalidSamples_ == 0 && count != 0) ? 1 : 0;
    return true;
}

} // namespace PodcastDSP

struct ZBLoudnessMeter {
    PodcastDSP::LoudnessMeter* meter;
};

using PodcastDSP::LoudnessMeter;

namespace {

// The whole programme at 48,000 Hz, `piece(first, n)` giving frames [first, first + n) or null when they
// cannot be read.
template <typename Piece>
int32_t analyzeLoudness(Piece&& piece, uint64_t frames, uint32_t channels, ZBLoudnessResult* result,
                        const ZBCancellation* cancel) {
    if (result == nullptr || frames == 0)
        return 0;
    LoudnessMeter* meter = LoudnessMeter::create(channels, 48000);
    if (meter == nullptr)
        return 0;
    int32_t ok = 1;
    uint64_t done = 0;
    while (done < frames) {
        if (PodcastDSP::isCancelled(cancel)) {
            ok = 0;
            break;
        }
        // Pieces long enough for the meter to take the channels' true peaks side by side.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(1u << 20, frames - done));
        const float* samples = piece(done, n);
        if (samples == nullptr || !meter->push(samples, n)) {
            ok = 0;
            break;
        }
        done += n;
    }
    if (ok)
        ok = meter->finish(*result) ? 1 : 0;
    delete meter;
    return ok;
}

} // namespace

extern "C" {

ZBLoudnessMeter* ZBLoudnessCreateAtRate(uint32_t channels, uint32_t rate) {
    return reinterpret_cast<ZBLoudnessMeter*>(LoudnessMeter::create(channels, rate));
}

int32_t ZBLoudnessPush(ZBLoudnessMeter* meter, const float* samples, uint32_t frames) {
    if (meter == nullptr)
        return 0;
    return reinterpret_cast<LoudnessMeter*>(meter)->push(samples, frames) ? 1 : 0;
}

int32_t ZBLoudnessFinish(ZBLoudnessMeter* meter, ZBLoudnessResult* result) {
    if (meter == nullptr || result == nullptr)
        return 0;
    return reinterpret_cast<LoudnessMeter*>(meter)->finish(*result) ? 1 : 0;
}

void ZBLoudnessDestroy(ZBLoudnessMeter* meter) {
    delete reinterpret_cast<LoudnessMeter*>(meter);
}

int32_t ZBAnalyzeLoudness(const float* samples, uint64_t frames, uint32_t channels, ZBLoudnessResult* result,
                          const ZBCancellation* cancel) {
    if (samples == nullptr)
        return 0;
    return analyzeLoudness([&](uint64_t first, uint32_t) { return samples + first * channels; }, frames,
                           channels, result, cancel);
}

int32_t ZBAnalyzeLoudnessFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                    ZBLoudnessResult* result, const ZBCancellation* cancel) {
    if (read == nullptr || (channels != 1 && channels != 2))
        return 0;
    std::vector<float> piece;
    return analyzeLoudness(
        [&](uint64_t first, uint32_t n) -> const float* {
            piece.resize(static_cast<size_t>(n) * channels);
            return read(context, first, n, piece.data()) != 0 ? piece.data() : nullptr;
        },
        frames, channels, result, cancel);
}

} // extern "C"
