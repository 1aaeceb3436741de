/*
 * Backs the C flag functions with one heap-allocated atomic byte that goes from 0 to 1 and never
 * back; destroy it only after the last poll.
 */
#include "PodcastDSP/Cancellation.h"

#include "PodcastDSP/CancellationFlag.hpp"

#include <new>

extern "C" {

ZBCancellation* ZBCancellationCreate(void) {
    return new (std::nothrow) ZBCancellation{};
}

void ZBCancellationCancel(ZBCancellation* flag) {
    if (flag)
        flag->state.exchange(1, std::memory_order_acq_rel);
}

int32_t ZBCancellationIsCancelled(const ZBCancellation* flag) {
    return PodcastDSP::isCancelled(flag) ? 1 : 0;
}

void ZBCancellationDestroy(ZBCancellation* flag) {
    delete flag;
}

} // extern "C"
