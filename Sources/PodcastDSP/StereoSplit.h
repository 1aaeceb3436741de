// A raw interleaved stereo float32 file split into two raw mono files.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The source must be a regular file (not a symbolic link) of exactly frames x 8 bytes; both outputs are
// created exclusively with mode 0600 and synchronised. 0 on success; -1 for a bad argument or any file
// error; -2 when cancelled; -3 when a sample is not finite. On failure neither output is left behind.
int32_t ZBSplitStereoFile(const char* source, const char* left, const char* right, uint64_t frames,
                          const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
