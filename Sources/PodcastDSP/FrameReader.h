#pragma once

// A source of frames that the engine's FromReader functions call instead of reading one array, from several
// threads at once, each with a buffer of its own, so that a float file of any length is never mapped or held
// whole.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads `frames` interleaved float frames from `first` into `into`; non-zero when all were read. Called from
// several threads at once, each with a buffer of its own, so a file it reads must be read with pread.
typedef int32_t (*ZBFrameReader)(void* context, uint64_t first, uint64_t frames, float* into);

#ifdef __cplusplus
}
#endif
