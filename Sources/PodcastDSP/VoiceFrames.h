// Speech-rate decimation and per-10 ms voice features: level, f0, aperiodicity, spectral flux.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBVoiceFrame {
    float levelDB;      // RMS of the frame's 512 samples, -200 for digital silence
    float f0;           // Hz, 0 when no pitch was measured
    float aperiodicity; // 1 when no pitch was measured
    float flux;         // dB against the frame two hops earlier, 99 when there is none
} ZBVoiceFrame;

// 48 kHz mono to 16 kHz mono; the output count must be exactly count / 3. 1 on success, 0 otherwise.
int32_t ZBDecimateToSpeechRate(const float* samples, uint64_t count, float* output, uint64_t outputCount,
                               const ZBCancellation* cancel);
// Frames first ... first + frameCount - 1 of a 16 kHz signal (frame k describes samples 160k ... 160k + 159).
// Splitting a range into calls gives the same values as one call. 1 on success, 0 otherwise.
int32_t ZBAnalyzeVoiceFrames(const float* samples, int64_t sampleCount, uint64_t firstFrame,
                             uint64_t frameCount, ZBVoiceFrame* frames, const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
