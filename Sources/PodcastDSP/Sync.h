// Alignment of two 48 kHz mono recordings, and the target resampled onto the reference's timeline.
//
// The alignment (ZBAlignMono, Sync.cpp): a few windows of a multiple of the lag limit (one for a short take),
// correlated at 8 kHz side by side (one pass's answer to the bit), the kept windows' lags fitted as in
// Correlation.hpp; drift blurs a window's peak by its length × drift. Only where the first pass kept fewer windows
// than it measured, the windows sure enough for a rough lag estimate the drift; where at least three agree, every
// window is measured again against the target stretched by that ratio around its centre (linear interpolation), and
// that pass counts only when it keeps more windows. A take whose windows all held keeps the first pass's result to
// the bit (AlignMono.PresetKeepsItsWindowsUnderDriftUpToItsLimit). ZBAlignMonoFromReaders reads each window (for the
// stretched target, its reach around the window's centre) through a ZBFrameReader; the estimate is the arrays' to
// the bit.
//
// The resampler: at ratio 1 it copies frames for a whole-frame shift and reuses one set of taps per fraction for a
// fractional shift (the fraction of j + offset changes only at powers of two). Under drift it computes each frame's
// taps from one sine (Taylor series) and their reciprocals by pairs (one division for 1/(g+k) and 1/(g-k)), and
// keeps the result only when no value within its error bound rounds to another float, else evaluates the formula,
// the test's reference. With AVX-512 both paths take eight consecutive frames a vector, a frame a lane: the
// fractional shift with the same products and sums, each rounded on its own (contraction off), the drift with the
// reciprocals by two Newton steps from the 14-bit estimate and the same guard; without AVX-512 four-lane AVX2
// kernels (driftFrames256, phaseFrames256) under the same guard. The drift kernel is built for the baseline, AVX2
// and AVX-512; PodcastDSP::useSyncKernel picks one (SyncKernels.hpp), the test compares them. Where all lanes of a
// drift group lie on one side of the half, the AVX-512 kernel skips its blends (ResampleDriftKernel times each
// kernel). The AVX2 kernel takes two groups of four frames a call, each on its first frame's side of the half; it
// leaves out the sine common to all weights (it cancels in their quotient), shares window cosines and one division
// between taps n and -n, bounds the magnitude by the group's samples summed as floats, and compares the bound's
// floats by their bits, so a bound around 0 never keeps -0 for +0
// (SyncHour.FiveHundredPPMOverAnHourAsOverTenMinutes).
//
// Blocks are taken one at a time by a few workers through OrderedBlocks and written in order, so a slowed worker
// holds up only its own block. ZBResampleMonoFileFromReader reads each block's source frames with a margin either
// side into its slot's buffer, so the source is never held whole; a plain copy checks the neighbours it would refuse
// block by block, in both forms. The files are the array's to the bit (ResampleMono.*). ZBPrepareMediaSyncPCM makes
// a source's 8 kHz sync sound (PodcastCore/Sync).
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
