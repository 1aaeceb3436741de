/*
 * Joins one engine flag with the running task's own stop request. cancel() sets just the flag,
 * while isCancelled() and check() look at both, so a reader of the bare handle() learns nothing of
 * the task's request.
 */
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"

#include "Base/Tasks.hpp"

#include <cstdio>
#include <cstdlib>

namespace AutopilotCore {

PipelineCancellation::PipelineCancellation() : handle_(ZBCancellationCreate()) {
    if (handle_ == nullptr) {
        std::fputs("Fatal error: Cancellation allocation failed\n", stderr);
        std::abort();
    }
}

PipelineCancellation::~PipelineCancellation() {
    ZBCancellationDestroy(handle_);
}

void PipelineCancellation::cancel() const {
    ZBCancellationCancel(handle_);
}

bool PipelineCancellation::isCancelled() const {
    return ZBCancellationIsCancelled(handle_) != 0 || Base::isTaskCancelled();
}

void PipelineCancellation::check() const {
    if (isCancelled())
        throw Base::CancellationError();
}

} // namespace AutopilotCore
