// Alignment of two 48 kHz mono recordings, and the target resampled onto the reference's timeline.
#pragma once

#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/FrameReader.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBAlignment {
    double offset; // 48 kHz frames; target position = reference position x ratio + offset
    double ratio;  // 1 + drift
    double confidence;
    double residual;        // frames
    int32_t windows;        // kept windows
    int32_t plannedWindows; // 1 or 9
    int32_t accepted;
} ZBAlignment;

// maxLagSeconds in (0, 10], minConfidence in [0.1, 1], maxDriftPPM in [0, 5,000]. 1 when the estimate ran
// (accepted or not); 0 for bad arguments, cancellation or exhausted memory.
int32_t ZBAlignMono(const float* reference, uint64_t referenceFrames, const float* target,
                    uint64_t targetFrames, ZBAlignment* result, const ZBCancellation* cancel,
                    double maxLagSeconds, double minConfidence, double maxDriftPPM);
// The same estimate from two sources read a window at a time through `read` (its context `reference` or
// `target`), never held whole; 0 also when a window cannot be read.
int32_t ZBAlignMonoFromReaders(void* reference, uint64_t referenceFrames, void* target, uint64_t targetFrames,
                               ZBFrameReader read, ZBAlignment* result, const ZBCancellation* cancel,
                               double maxLagSeconds, double minConfidence, double maxDriftPPM);
// Output frame j takes the source at j x ratio + offset (windowed-sinc interpolation, 0 outside), ratio
// 0.995 ... 1.005. The file is created exclusively with mode 0600; 1 when written completely, 0 otherwise
// (the file it created is then removed). It is not synced: the caller syncs it before anything names it.
int32_t ZBResampleMonoFile(const float* samples, uint64_t frames, const char* path, uint64_t outputFrames,
                           const ZBCancellation* cancel, double offset, double ratio);
// The same file from a source read a block's reach at a time, never held whole; 0 also when it cannot be
// read.
int32_t ZBResampleMonoFileFromReader(void* context, ZBFrameReader read, uint64_t frames, const char* path,
                                     uint64_t outputFrames, const ZBCancellation* cancel, double offset,
                                     double ratio);

#ifdef __cplusplus
}
#endif
