// Delivery quality meter: loudness and peaks plus silences, clicks at edit cuts, clipping and edge levels.
#pragma once

#include "PodcastDSP/Loudness.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBQualityMeter ZBQualityMeter;

enum { ZBQualityEventSilence = 1, ZBQualityEventClick = 2 };

typedef struct ZBQualityEvent {
    uint64_t start;
    uint64_t end;
    int32_t kind;
    double value;
} ZBQualityEvent;

typedef struct ZBQualitySummary {
    ZBLoudnessResult loudness;
    uint64_t firstAudibleFrame; // the frame count when nothing is audible
    uint64_t audibleEnd;        // 0 when nothing is audible
    uint64_t clippedSamples;
    double startPeak;
    double endPeak;
    int32_t droppedEvents;
} ZBQualitySummary;

// Null for an argument out of range (channels 1 or 2, rate 8,000 ... 192,000, at most 300,000 edges,
// threshold -120 ... -20 dB, minimum silence 0.1 ... 60 s), a missing edge array, or exhausted memory.
ZBQualityMeter* ZBQualityCreate(uint32_t channels, int32_t rate, const uint64_t* edges, uint32_t edgeCount,
                                double thresholdDB, double minimumSilenceSeconds);
int32_t ZBQualityPush(ZBQualityMeter* meter, const float* samples, uint32_t frames);
int32_t ZBQualityFinish(ZBQualityMeter* meter, ZBQualitySummary* summary);
uint32_t ZBQualityEventCount(const ZBQualityMeter* meter);
int32_t ZBQualityGetEvent(const ZBQualityMeter* meter, uint32_t index, ZBQualityEvent* event);
void ZBQualityDestroy(ZBQualityMeter* meter);

#ifdef __cplusplus
}
#endif
