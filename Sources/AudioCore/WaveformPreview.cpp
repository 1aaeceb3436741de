/*
 * Keeps a live min/max waveform of a growing recording in a fixed array of peaks. Each pushed
 * frame widens the current peak or starts the next one, and when the array is full, neighbouring
 * peaks are merged in pairs and each then covers twice as many frames. Memory therefore stays
 * constant for a take of any length while detail falls. Frame total, peak count and position
 * inside the current peak change together in the push; the other calls only read them.
 */
#include "AudioCore/WaveformPreview.hpp"

#include <cmath>
#include <limits>
#include <new>

struct ZBWaveformPreview {
    uint32_t channels;
    uint64_t framesPerPeak;
    uint64_t frames;
    uint32_t count;
    uint32_t capacity;
    ZBWaveformPeak* peaks;
    // frames / framesPerPeak and frames % framesPerPeak, kept so a push needs no division per frame.
    uint64_t bin;
    // Stays below framesPerPeak between frames. bin equals count when the next frame opens a new
    // peak, and count - 1 while the last peak is still filling.
    uint64_t inBin;
};

namespace {

// NaN fails the comparison and infinity exceeds the maximum, so both become 0 and cannot stick in
// a peak's minimum or maximum.
inline float finiteOrZero(float x) {
    return std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

inline ZBWaveformPeak merged(const ZBWaveformPeak& a, const ZBWaveformPeak& b) {
    return {b.leftMin < a.leftMin ? b.leftMin : a.leftMin, b.leftMax > a.leftMax ? b.leftMax : a.leftMax,
            b.rightMin < a.rightMin ? b.rightMin : a.rightMin,
            b.rightMax > a.rightMax ? b.rightMax : a.rightMax};
}

} // namespace

extern "C" ZBWaveformPreview* ZBWaveformPreviewCreate(uint32_t channels, uint32_t framesPerPeak,
                                                      uint32_t capacity) {
    if ((channels != 1 && channels != 2) || framesPerPeak == 0 || capacity % 2 != 0 || capacity < 2 ||
        capacity > 65536)
        return nullptr;
    auto* preview =
        new (std::nothrow) ZBWaveformPreview{channels, framesPerPeak, 0, 0, capacity, nullptr, 0, 0};
    if (preview == nullptr)
        return nullptr;
    // Left uninitialised: only entries below count are ever read, and a push writes each one
    // before counting it.
    preview->peaks = new (std::nothrow) ZBWaveformPeak[capacity];
    if (preview->peaks == nullptr) {
        delete preview;
        return nullptr;
    }
    return preview;
}

extern "C" void ZBWaveformPreviewDestroy(ZBWaveformPreview* preview) {
    if (preview == nullptr)
        return;
    delete[] preview->peaks;
    delete preview;
}

extern "C" int32_t ZBWaveformPreviewPush(ZBWaveformPreview* preview, const float* samples, uint32_t stride,
                                         uint32_t offset, uint32_t frames) {
    // stride < offset is tested first because the unsigned subtraction would otherwise wrap.
    // Stereo with stride 4 fits at offset 2 but not at offset 3.
    if (preview == nullptr || samples == nullptr || stride < offset || preview->channels > stride - offset)
        return 0;
    ZBWaveformPreview& p = *preview;
    for (uint32_t k = 0; k < frames; ++k) {
        // Halving waits for the first frame that no longer fits. With capacity 4 and 2 frames per
        // peak, frame 9 merges 4 peaks into 2, sets 4 frames per peak and continues at bin 8 / 4 =
        // 2.
        if (p.bin == p.capacity) {
            for (uint32_t j = 0; j < p.count / 2; ++j)
                p.peaks[j] = merged(p.peaks[2 * j], p.peaks[2 * j + 1]);
            p.count /= 2;
            p.framesPerPeak *= 2;
            p.bin = p.frames / p.framesPerPeak;
            p.inBin = p.frames % p.framesPerPeak;
        }
        const uint64_t bin = p.bin;
        const float* frame = samples + std::size_t{offset} + std::size_t{k} * stride;
        const float left = finiteOrZero(frame[0]);
        const float right = p.channels == 2 ? finiteOrZero(frame[1]) : left;
        if (bin == p.count) {
            p.peaks[p.count++] = {left, left, right, right};
        } else {
            ZBWaveformPeak& peak = p.peaks[bin];
            peak = merged(peak, {left, left, right, right});
        }
        ++p.frames;
        if (++p.inBin == p.framesPerPeak) {
            p.inBin = 0;
            ++p.bin;
        }
    }
    return 1;
}

extern "C" uint64_t ZBWaveformPreviewFrames(const ZBWaveformPreview* preview) {
    return preview == nullptr ? 0 : preview->frames;
}

extern "C" uint64_t ZBWaveformPreviewFramesPerPeak(const ZBWaveformPreview* preview) {
    return preview == nullptr ? 0 : preview->framesPerPeak;
}

extern "C" uint32_t ZBWaveformPreviewCount(const ZBWaveformPreview* preview) {
    return preview == nullptr ? 0 : preview->count;
}

extern "C" uint32_t ZBWaveformPreviewCopy(const ZBWaveformPreview* preview, uint32_t first,
                                          ZBWaveformPeak* destination, uint32_t maxCount) {
    // first >= count must be refused before the unsigned subtraction below.
    if (preview == nullptr || destination == nullptr || first >= preview->count)
        return 0;
    uint32_t n = preview->count - first;
    if (n > maxCount)
        n = maxCount;
    for (uint32_t i = 0; i < n; ++i)
        destination[i] = preview->peaks[first + i];
    return n;
}
