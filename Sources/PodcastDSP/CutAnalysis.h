// Quiet cut boundaries and level measurement of stretches of rendered 48 kHz audio.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBCutBoundary {
    uint64_t frame;          // the chosen boundary (between frame - 1 and frame)
    uint64_t invalidSamples; // non-finite samples in its window
    double rmsDB;            // largest channel RMS over the window, -200 for silence
    double peakDB;           // largest |x| of the two frames touching the boundary, -200 when 0
    int32_t quiet;
} ZBCutBoundary;

typedef struct ZBCutRegion {
    double rmsDB;  // largest channel RMS, -200 when 0
    double peakDB; // largest absolute finite sample, -200 when 0
    uint64_t invalidSamples;
} ZBCutRegion;

// The quiet boundary in [searchStart, searchEnd] (at most 4,800 frames) nearest to `proposed`, or the
// proposed one (quiet 0) when none is quiet. 1 and the record filled; 0 for bad arguments or cancellation.
int32_t ZBFindQuietCutBoundary(const float* samples, uint64_t frames, uint32_t channels, uint64_t proposed,
                               uint64_t searchStart, uint64_t searchEnd, ZBCutBoundary* result,
                               const ZBCancellation* cancel);
// Frames [first, end). 1 and the record filled; 0 for bad arguments or cancellation.
int32_t ZBMeasureCutRegion(const float* samples, uint64_t frames, uint32_t channels, uint64_t first,
                           uint64_t end, ZBCutRegion* result, const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
