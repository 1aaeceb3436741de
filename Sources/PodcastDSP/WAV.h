// Float samples to a 24-bit PCM WAV file at 48 kHz.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates `path` exclusively (mode 0600). 0 on success; 1 when the file cannot be created or written, or
// on cancellation; 2 when the data would not fit the header's 32-bit sizes; 3 when a sample is not finite
// or outside [-1, 1]; 4 for bad arguments. Nothing is left behind on a failure.
int32_t ZBWriteFloatWAV(const float* samples, uint64_t frames, uint32_t channels, const char* path,
                        const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
