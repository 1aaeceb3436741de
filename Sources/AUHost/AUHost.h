// The engine's flat interface to one Audio Unit effect insert. Null handles are accepted everywhere; no
// exception crosses it. ZBAUProcess runs on the render thread, everything else on the main thread.
#pragma once

#include "AUHost/AudioUnit.hpp"

#include <stdint.h>

extern "C" {

typedef struct ZBAUProcessor ZBAUProcessor;

// Null with "text (AU status)" in the error buffer when the unit cannot be prepared.
ZBAUProcessor* ZBAUCreate(AUHost::Unit* unit, uint32_t channels, char* error, uint32_t errorSize,
                          double sampleRate);
void ZBAUDestroy(ZBAUProcessor* processor);
// Insert callback (AudioCore's ZBInsertProcess): processes in place; the status is always 0.
int32_t ZBAUProcess(void* processor, int64_t frame, uint32_t frames, float* left, float* right,
                    uint32_t channels);
int32_t ZBAUReset(ZBAUProcessor* processor);
void ZBAUPoll(ZBAUProcessor* processor);
int32_t ZBAULatency(ZBAUProcessor* processor);
int32_t ZBAUTail(ZBAUProcessor* processor);
// 0 none, 1 render error, 2 latency changed or invalid, 3 invalid output; 1 for a null handle.
int32_t ZBAUFailure(ZBAUProcessor* processor);
int32_t ZBAUDirtyVersion(ZBAUProcessor* processor);
void ZBAUMarkDirty(ZBAUProcessor* processor);
}
