// A raw interleaved stereo float32 file split into two raw mono files.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The source must be a regular file (not a symbolic link) of exactly frames x 8 bytes; both outputs are
// created exclusively with mode 0600 and synchronised. On failure neither output is left behind.
enum {
    ZBSplitDone = 0,
    ZBSplitFailed = -1, // a bad argument or any file error
    ZBSplitCancelled = -2,
    ZBSplitBadSample = -3, // a sample that is not finite
};
int32_t ZBSplitStereoFile(const char* source, const char* left, const char* right, uint64_t frames,
                          const ZBCancellation* cancel);

#ifdef __cplusplus
}
#endif
