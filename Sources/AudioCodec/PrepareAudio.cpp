/*
 * Turns a range of 48 kHz float frames into a raw interleaved float file at a chosen rate, gain
 * and channel mode. The three exported functions lead to prepare, which checks the arguments,
 * opens the output, describes the work in one Job and cuts it into blocks of 4096 output frames.
 * convert fills each block from the sample array or a reader, calling interpolate unless the rate
 * is 48000. Blocks of a round may be computed on several threads, but prepare alone writes them,
 * in order. The output is synced and committed only after the last block.
 */
#include "AudioCodec/ExportAudio.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t blockFrames = 4096;

// Mono input is carried as two equal sides, so the mode switch in convert needs no channel test.
struct Frame {
    double left;
    double right;
};

// With the frame at floor(p) itself this makes 47 + 1 + 48 = 96 taps. convert sizes its window
// from the same two constants, so they must change together, along with the 48 in the taper.
constexpr int64_t tapsBefore = 47, tapsAfter = 48;

// Blackman-windowed sinc over 96 taps, normalised by the sum of its weights. Taps outside [start, end)
// repeat the range's border frames, so nothing outside the range is read. `window` holds the input from
// frame `windowFirst` on.
Frame interpolate(const float* window, uint64_t windowFirst, uint32_t channels, uint64_t start, uint64_t end,
                  double p, double fc) {
    const double pi = std::numbers::pi;
    const double twoPi = 2.0 * std::numbers::pi;
    // Signed arithmetic is needed from here on: for p = 10.5 the first tap is 10 - 47 = -37, which
    // only the clamp brings back into the range.
    const int64_t b = static_cast<int64_t>(std::floor(p));
    const int64_t first = static_cast<int64_t>(start);
    const int64_t last = static_cast<int64_t>(end) - 1;
    double sumL = 0, sumR = 0, sumW = 0;
    for (int64_t k = b - tapsBefore; k <= b + tapsAfter; ++k) {
        const double d = p - static_cast<double>(k);
        const double x = fc * d;
        // At a distance of zero sin(x)/x would be 0/0; its limit is 1.
        const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double kernel = fc * s;
        // The taper falls to 0.42 - 0.5 + 0.08 = 0 at a distance of 48 frames, so taps enter and
        // leave without a jump as p moves.
        const double taper = 0.42 + 0.5 * std::cos(pi * d / 48.0) + 0.08 * std::cos(twoPi * d / 48.0);
        const double w = kernel * taper;
        // With start = 100 and p = 100 the taps 53 to 99 all read frame 100.
        const int64_t kk = std::clamp(k, first, last);
        const float* frame = window + (static_cast<uint64_t>(kk) - windowFirst) * channels;
        sumL += w * static_cast<double>(frame[0]);
        sumR += w * static_cast<double>(frame[channels - 1]);
        sumW += w;
    }
    // Dividing by the weight sum keeps a constant input constant, whatever the fraction of p. A
    // sum near zero is left undivided, since it would blow the result up.
    if (std::fabs(sumW) > 1e-10)
        return {sumL / sumW, sumR / sumW};
    return {sumL, sumR};
}

// Built once by prepare and then only read, so the workers share it without a lock.
struct Job {
    // The input: the whole array, or a reader that fills each block's window.
    const float* samples;
    void* context;
    ZBFrameReader read;
    uint32_t channels;
    uint64_t start, end;
    uint32_t rate;
    double gain;
    uint32_t mode;
    uint64_t count;
    double step, fc;
    const ZBCancellation* cancel;
};

// One worker's output and scratch space. prepare reuses the same blocks round after round, so
// `input` keeps its capacity; `values` has room for stereo, and a mono result fills its first
// half.
struct Block {
    uint64_t first = 0;
    uint64_t frames = 0;
    int32_t status = 0;
    float values[blockFrames * 2];
    std::vector<float> input; // the frames the block reads, when they come from a reader
};

// Fills one block of output frames from `block.first`; status -2 when cancelled, -3 at a value that
// cannot be stored, -1 when its input cannot be read.
void convert(const Job& job, Block& block) {
    block.status = 0;
    // The last block may be short: with 10000 output frames the block at 8192 holds 1808.
    block.frames = std::min(blockFrames, job.count - block.first);
    if (PodcastDSP::isCancelled(job.cancel)) {
        block.status = -2;
        return;
    }
    // The input frames the block's taps reach, within [start, end).
    uint64_t low, high;
    // At 48000 output and input frames match one to one, so no filter runs and the window is just
    // the block's own frames.
    if (job.rate == 48000) {
        low = job.start + block.first;
        high = low + block.frames;
    } else {
        // The position must be computed exactly as in the loop below; otherwise interpolate could
        // touch frames outside the window.
        const auto tap = [&](uint64_t index, int64_t offset) {
            const double p = static_cast<double>(job.start) + static_cast<double>(index) * job.step;
            return static_cast<uint64_t>(std::clamp(static_cast<int64_t>(std::floor(p)) + offset,
                                                    static_cast<int64_t>(job.start),
                                                    static_cast<int64_t>(job.end) - 1));
        };
        // For rate 24000 the step is 2. With start 0 and a distant end, the block at 4096 begins
        // at position 8192 and ends at 16382, so low = 8145 and high = 16431.
        low = tap(block.first, -tapsBefore);
        high = tap(block.first + block.frames - 1, tapsAfter) + 1;
    }
    const float* window = job.samples != nullptr ? job.samples + low * job.channels : nullptr;
    // A reader is asked once per block for the whole window. When several blocks run side by side,
    // these calls overlap on the same context.
    if (window == nullptr) {
        block.input.resize((high - low) * job.channels);
        if (job.read(job.context, low, high - low, block.input.data()) == 0) {
            block.status = -1;
            return;
        }
        window = block.input.data();
    }
    const uint32_t outChannels = job.mode == 0 ? 2 : 1;
    float* out = block.values;
    for (uint64_t i = 0; i < block.frames; ++i) {
        const uint64_t index = block.first + i;
        Frame f;
        if (job.rate == 48000) {
            // The window begins at input frame `low`, so absolute frame numbers are shifted by it
            // here, as interpolate does with windowFirst.
            const float* frame = window + (job.start + index - low) * job.channels;
            f = {static_cast<double>(frame[0]), static_cast<double>(frame[job.channels - 1])};
        } else {
            const double p = static_cast<double>(job.start) + static_cast<double>(index) * job.step;
            f = interpolate(window, low, job.channels, job.start, job.end, p, job.fc);
        }
        double values[2];
        switch (job.mode) {
        case 0:
            values[0] = f.left, values[1] = f.right;
            break;
        case 1:
            // Halving the sum keeps a mono source at its level, since both sides are then the same
            // sample.
            values[0] = (f.left + f.right) * 0.5;
            break;
        case 2:
            values[0] = f.left;
            break;
        default:
            values[0] = f.right;
            break;
        }
        for (uint32_t c = 0; c < outChannels; ++c) {
            const double v = values[c] * job.gain;
            const float stored = static_cast<float>(v);
            // Both forms are tested because a finite double can still exceed the float range, such
            // as 1e39. An infinite input with gain 0 gives NaN and is refused too.
            if (!std::isfinite(v) || !std::isfinite(stored)) {
                block.status = -3;
                return;
            }
            *out++ = stored;
        }
    }
}

int32_t prepare(const float* samples, void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                uint64_t start, uint64_t end, uint32_t rate, double gain, uint32_t mode, const char* path,
                const ZBCancellation* cancel) {
    try {
        if ((samples == nullptr && read == nullptr) || frames == 0)
            return ZBAudioExportFailed;
        // NaN fails both comparisons, so it is refused along with negative and infinite gains.
        const bool gainOK = gain == 0.0 || (gain > 0.0 && std::isfinite(gain));
        if ((channels != 1 && channels != 2) || frames >= (uint64_t{1} << 60) || start >= end ||
            end > frames || mode > 3 || rate < 8000 || rate > 192000 || !gainOK || path == nullptr)
            return ZBAudioExportFailed;
        if (PodcastDSP::isCancelled(cancel))
            return ZBAudioExportCancelled;
        PodcastDSP::OutputFile output(path);
        if (!output.isOpen())
            return ZBAudioExportFailed;
        // (end - start) < 2^60 and rate <= 192000, so the rounded count fits.
        const uint64_t count =
            static_cast<uint64_t>(std::llround(static_cast<double>(end - start) * rate / 48000.0));
        // Very short ranges can round to nothing: 2 frames at rate 8000 give 0.33 and fail here,
        // while 3 give 0.5, which rounds to 1.
        if (count == 0)
            return ZBAudioExportFailed;
        // Input frames per output frame: 0.5 at rate 96000, 2 at 24000.
        const double step = 48000.0 / rate;
        // The cutoff is a fraction of the input's Nyquist frequency. Rate 24000 gives 0.47, or
        // 11280 Hz, which stays below the new limit of 12000 Hz; rates above 48000 keep 0.94.
        const double fc = 0.94 * std::min(1.0, rate / 48000.0);
        const uint32_t outChannels = mode == 0 ? 2 : 1;
        const Job job{samples, context, read, channels, start, end, rate,
                      gain, mode, count, step, fc, cancel};
        // Converting blocks are independent of each other, so they are computed side by side (each frame by
        // the same formula, hence the same values) and written in order.
        const unsigned parallel =
            rate == 48000 ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        // hardware_concurrency may report 0, which the clamp lifts to 1. Each block holds 32 KB of
        // samples, so the blocks live on the heap.
        std::vector<Block> blocks(parallel);
        for (uint64_t roundStart = 0; roundStart < count; roundStart += blockFrames * parallel) {
            if (PodcastDSP::isCancelled(cancel))
                return ZBAudioExportCancelled;
            unsigned used = 0;
            // With 10000 output frames and 4 blocks per round, this sets the starts 0, 4096 and
            // 8192 and leaves used at 3.
            for (; used < parallel && roundStart + used * blockFrames < count; ++used)
                blocks[used].first = roundStart + used * blockFrames;
            if (used == 1) {
                convert(job, blocks[0]);
            } else {
                std::vector<std::thread> workers;
                // One thread fewer than blocks, because the calling thread converts blocks[0]
                // itself.
                workers.reserve(used - 1);
                unsigned launched = 1;
                try {
                    // `launched` rises only after a thread has started, so on a failure it names
                    // the first block without one. The block is bound by reference at creation, as
                    // the counter moves on while the thread runs.
                    for (; launched < used; ++launched)
                        workers.emplace_back([&job, &block = blocks[launched]] { convert(job, block); });
                } catch (...) {
                    // No thread to spare: the rest of the round runs here.
                }
                convert(job, blocks[0]);
                for (unsigned i = launched; i < used; ++i)
                    convert(job, blocks[i]);
                // Statuses and values belong to the workers until they are joined.
                for (auto& worker : workers)
                    worker.join();
            }
            // The earliest failing block decides the result, and its status goes to the caller
            // unchanged. Blocks before it have already been written by then.
            for (unsigned i = 0; i < used; ++i) {
                if (blocks[i].status != 0)
                    return blocks[i].status;
                if (!output.write(blocks[i].values, blocks[i].frames * outChannels * sizeof(float)))
                    return ZBAudioExportFailed;
            }
        }
        return output.sync() && output.commit() ? ZBAudioExportDone : ZBAudioExportFailed;
    } catch (...) {
        return ZBAudioExportFailed;
    }
}

} // namespace

extern "C" int32_t ZBPrepareAudio(const float* samples, uint64_t frames, uint32_t channels, uint64_t start,
                                  uint64_t end, uint32_t rate, double gain, uint32_t mode, const char* path,
                                  const ZBCancellation* cancel) {
    if (samples == nullptr)
        return ZBAudioExportFailed;
    return prepare(samples, nullptr, nullptr, frames, channels, start, end, rate, gain, mode, path, cancel);
}

extern "C" int32_t ZBPrepareAudioFromReader(void* context, ZBFrameReader read, uint64_t frames,
                                            uint32_t channels, uint64_t start, uint64_t end, uint32_t rate,
                                            double gain, uint32_t mode, const char* path,
                                            const ZBCancellation* cancel) {
    if (read == nullptr)
        return ZBAudioExportFailed;
    // With a null sample pointer, convert takes the reader path for each block.
    return prepare(nullptr, context, read, frames, channels, start, end, rate, gain, mode, path, cancel);
}

// The full range at 48000 means only gain and channel mode are applied, on the calling thread
// alone.
extern "C" int32_t ZBMapAudio(const float* samples, uint64_t frames, uint32_t channels, uint32_t mode,
                              const char* path, const ZBCancellation* cancel, double gain) {
    return ZBPrepareAudio(samples, frames, channels, 0, frames, 48000, gain, mode, path, cancel);
}
