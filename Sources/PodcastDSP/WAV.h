// Float samples to a 24-bit PCM WAV file at 48 kHz.
//
// ZBWriteFloatWAV converts blocks on a few workers through OrderedBlocks and writes them in order, so the WAV is the
// one-thread file to the byte. The FromReader forms take their samples from a ZBFrameReader (called from several
// threads, each with a buffer of its own) instead of one array, so a float file of any length is never mapped or
// held whole; the results are the array's to the bit.
#pragma once

#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/FrameReader.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates `path` exclusively (mode 0600). Nothing is left behind on a failure. The file is not synced: the
// caller syncs it where it must survive a crash.
enum {
    ZBFloatWAVDone = 0,
    ZBFloatWAVFailed = 1,    // the file cannot be created or written, or cancellation
    ZBFloatWAVTooLarge = 2,  // the data would not fit the header's 32-bit sizes
    ZBFloatWAVBadSample = 3, // a sample that is not finite or outside [-1, 1]
    ZBFloatWAVInvalid = 4,   // bad arguments
};
int32_t ZBWriteFloatWAV(const float* samples, uint64_t frames, uint32_t channels, const char* path,
                        const ZBCancellation* cancel);
// The same file from samples read a block at a time (a float file never mapped or held whole); a failed read
// fails the export.
int32_t ZBWriteFloatWAVFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                  const char* path, const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
