// Min/max peak reduction of samples and of peaks. Pure functions on caller memory; any thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One peak: 16 bytes, also the record of the peak files. Mono material repeats the left pair.
typedef struct ZBWaveformPeak {
    float leftMin;
    float leftMax;
    float rightMin;
    float rightMax;
} ZBWaveformPeak;

// Reduces interleaved samples to ceil(frames / framesPerPeak) peaks; non-finite samples count as 0.
// Returns the number written, 0 when refused (nothing written).
uint32_t ZBWaveformReduceSamples(const float* samples, uint32_t frames, uint32_t channels,
                                 uint32_t framesPerPeak, ZBWaveformPeak* out, uint32_t outCapacity);

// Merges groups of `factor` peaks into ceil(count / factor) peaks. Any non-finite or inverted input
// record refuses the whole call. Returns the number written, 0 when refused.
uint32_t ZBWaveformReducePeaks(const ZBWaveformPeak* peaks, uint32_t count, uint32_t factor,
                               ZBWaveformPeak* out, uint32_t outCapacity);

#ifdef __cplusplus
}
#endif
