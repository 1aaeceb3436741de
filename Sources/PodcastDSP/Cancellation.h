// The engine's cancellation flag: created cleared, only ever set, polled by cancellable engine loops.
//
// An atomic byte, polled by engine jobs through AutopilotCore::PipelineCancellation.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBCancellation ZBCancellation;

// New cleared flag; null when memory is exhausted.
ZBCancellation* ZBCancellationCreate(void);
// Sets the flag (atomic exchange); null is ignored.
void ZBCancellationCancel(ZBCancellation* flag);
// 1 when set, 0 when clear or null.
int32_t ZBCancellationIsCancelled(const ZBCancellation* flag);
// Frees the flag; null is ignored.
void ZBCancellationDestroy(ZBCancellation* flag);

#ifdef __cplusplus
}
#endif
