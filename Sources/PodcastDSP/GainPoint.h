// One point of a gain automation curve, shared by the renderer and the gain planners.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBGainPoint {
    int64_t frame; // >= 0, strictly increasing within a curve
    float gain;    // linear, 0 ... 64
} ZBGainPoint;

#ifdef __cplusplus
}
#endif
