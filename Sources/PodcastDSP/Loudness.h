// Programme loudness, true peak, sample peak and noise floor after ITU-R BS.1770-4.
#pragma once

#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/FrameReader.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBLoudnessMeter ZBLoudnessMeter;

typedef struct ZBLoudnessResult {
    double integratedLUFS;   // -200 when no block passes the gates
    double maxMomentaryLUFS; // -200 when there is no 400 ms block
    double maxShortTermLUFS; // -200 when there is no 3 s window
    double truePeakDBTP;     // -200 when the peak is 0
    double samplePeakDBFS;   // -200 when the peak is 0
    double noiseFloorDBFS;   // -200 when undetermined
    uint64_t frames;
    uint64_t gatedBlocks;
    uint64_t invalidSamples;
    int32_t valid; // 1 when no invalid sample and at least one gated block
} ZBLoudnessResult;

// Null for channels other than 1 or 2, a rate outside 8,000 ... 192,000, or exhausted memory.
ZBLoudnessMeter* ZBLoudnessCreateAtRate(uint32_t channels, uint32_t rate);
// Interleaved samples. 1 on success (also for 0 frames); 0 for null arguments, a finished meter or
// exhausted memory (then the meter may have taken part of the push and should be destroyed).
int32_t ZBLoudnessPush(ZBLoudnessMeter* meter, const float* samples, uint32_t frames);
// 1 and the record filled; 0 for null arguments or a meter already finished (record untouched).
int32_t ZBLoudnessFinish(ZBLoudnessMeter* meter, ZBLoudnessResult* result);
void ZBLoudnessDestroy(ZBLoudnessMeter* meter);

// Whole buffer at 48,000 Hz, measured in 2 s segments side by side, polling the flag before each segment.
// 1 and the record filled; 0 on any failure or cancellation.
int32_t ZBAnalyzeLoudness(const float* samples, uint64_t frames, uint32_t channels, ZBLoudnessResult* result,
                          const ZBCancellation* cancel);
// The same figures from samples read a piece at a time (a work file never mapped or held whole); 0 also when
// a read fails.
int32_t ZBAnalyzeLoudnessFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                    ZBLoudnessResult* result, const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
