// The growing live waveform of a take being recorded: at most `capacity` peaks, halving its
// resolution whenever it fills. Not thread-safe; one owner thread pushes and reads.
#pragma once

#include "AudioCore/WaveformDetail.hpp"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBWaveformPreview ZBWaveformPreview;

// Null when channels is not 1 or 2, framesPerPeak is 0, capacity is odd or outside 2 … 65,536, or
// memory is exhausted.
ZBWaveformPreview* ZBWaveformPreviewCreate(uint32_t channels, uint32_t framesPerPeak, uint32_t capacity);
void ZBWaveformPreviewDestroy(ZBWaveformPreview* preview);

// Adds `frames` frames whose first channel is samples[offset + k × stride]. 1 when taken (also for 0
// frames); 0, changing nothing, for a null handle or samples or when the channels do not fit in a frame.
int32_t ZBWaveformPreviewPush(ZBWaveformPreview* preview, const float* samples, uint32_t stride,
                              uint32_t offset, uint32_t frames);

uint64_t ZBWaveformPreviewFrames(const ZBWaveformPreview* preview);
uint64_t ZBWaveformPreviewFramesPerPeak(const ZBWaveformPreview* preview);
uint32_t ZBWaveformPreviewCount(const ZBWaveformPreview* preview);

// Copies peaks first … first + n − 1, n = min(count − first, maxCount); returns n.
uint32_t ZBWaveformPreviewCopy(const ZBWaveformPreview* preview, uint32_t first, ZBWaveformPeak* destination,
                               uint32_t maxCount);

#ifdef __cplusplus
}
#endif
