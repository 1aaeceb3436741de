// 8 kHz media sync files and their matching (offset, clock drift, confidence).
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBMediaSyncMatch {
    double offsetFrames;   // target against reference, 48 kHz frames
    double confidence;     // mean confidence of the accepted windows
    double driftPPM;       // clock drift of the target
    double residualFrames; // largest deviation of a window from the fit, 48 kHz frames
    double overlapSeconds; // common stretch at that offset
    int32_t windows;
    int32_t plannedWindows; // 1 or 7
    int32_t matched;
    int32_t driftNegligible;
} ZBMediaSyncMatch;

// 48 kHz audio (6 ... 1,036,800,000 frames, 1 or 2 channels) to a headerless 8 kHz float32 mono file,
// created exclusively with mode 0600. 1 when written completely; 0 otherwise (no file left behind; an
// existing path is never touched).
int32_t ZBPrepareMediaSyncPCM(const float* samples, uint64_t frames, uint32_t channels, const char* path,
                              const ZBCancellation* cancel);
// 1 when the comparison ran (match or not); 0 for null arguments, unreadable files, cancellation or
// exhausted memory.
int32_t ZBMatchMediaSyncFiles(const char* referencePath, const char* targetPath, ZBMediaSyncMatch* match,
                              const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
