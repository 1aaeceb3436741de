// Summary of a mono speech stretch, and a gain copy that refuses to clip.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBSpeechSignalResult {
    double peak;             // largest absolute finite sample
    double rms;              // over finite samples, divided by the full count
    uint64_t firstActive;    // the count when none
    uint64_t activeEnd;      // 0 when none
    uint64_t invalidSamples; // non-finite samples
} ZBSpeechSignalResult;

// 1 on success; 0 for bad arguments or cancellation (record untouched).
int32_t ZBAnalyzeSpeechSignal(const float* samples, int64_t count, ZBSpeechSignalResult* result,
                              const ZBCancellation* cancel);
// Copies sample x gain (0 < gain <= 10); stops with 0 at the first non-finite sample or product beyond
// +-1.0 (earlier samples are already written). 1 when every sample was copied.
int32_t ZBSpeechCopyNormalized(const float* source, uint64_t count, float* destination,
                               const ZBCancellation* cancel, double gain);

#ifdef __cplusplus
}
#endif
