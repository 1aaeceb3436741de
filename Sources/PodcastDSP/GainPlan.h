// Gain automation plans: voice levelling and peak-limited normalisation (48,000 Hz).
//
// ZBPeakGainPlan (GainPlan.cpp) measures runs of whole blocks side by side, each detector primed with the
// interpolator's length of samples before its run; a block's bound is the ceiling over its largest true peak, which
// equals the per-sample minimum, so the plan is the one-pass plan's to the bit (the test's reference). The
// FromReader forms read a stretch at a time; ZBVoiceGainPlanOwnFromReader reads its voice a second at a time
// (VoiceGainPlan.ReadASecondAtATimeGivesTheArraysPlan). The gain points are in GainPoint.h for the planners below
// the renderer.
#pragma once

#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/FrameReader.h"
#include "PodcastDSP/GainPoint.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One point per second towards the target. Number of points; -1 for invalid arguments or cancellation;
// -2 when the capacity is below frames / 48,000 + 2.
int32_t ZBVoiceGainPlan(const float* samples, uint64_t frames, ZBGainPoint* points, uint32_t capacity,
                        const ZBCancellation* cancel, double targetLUFS, double maxGainDB);
// As ZBVoiceGainPlan; a second s (below `count`) with bleed[s] non-zero carries another speaker, not this
// one, and counts as quiet: its point keeps the gain before it.
int32_t ZBVoiceGainPlanOwn(const float* samples, uint64_t frames, const uint8_t* bleed, uint64_t count,
                           ZBGainPoint* points, uint32_t capacity, const ZBCancellation* cancel,
                           double targetLUFS, double maxGainDB);
// The same points from mono samples read a second at a time (a float file never mapped or held whole); -1
// also when a read fails.
int32_t ZBVoiceGainPlanOwnFromReader(void* context, ZBFrameReader read, uint64_t frames, const uint8_t* bleed,
                                     uint64_t count, ZBGainPoint* points, uint32_t capacity,
                                     const ZBCancellation* cancel, double targetLUFS, double maxGainDB);
// One point per 10 ms keeping true peaks 0.15 dB under the ceiling. Number of points; -1 for invalid
// arguments or cancellation; -2 when the capacity is not above ceil(frames / 480).
int32_t ZBPeakGainPlan(const float* samples, uint64_t frames, uint32_t channels, ZBGainPoint* points,
                       uint32_t capacity, const ZBCancellation* cancel, double gainDB, double ceilingDBTP);
// The same points from samples read a stretch at a time (a float file never mapped or held whole); -1 also
// when a read fails.
int32_t ZBPeakGainPlanFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                 ZBGainPoint* points, uint32_t capacity, const ZBCancellation* cancel,
                                 double gainDB, double ceilingDBTP);

#ifdef __cplusplus
}
#endif
