#include "Base/Tasks.hpp"

#include <utility>

namespace Base {

namespace {
thread_local const TaskScope* currentTask = nullptr;
}

TaskScope::TaskScope(std::stop_token token) : token_(std::move(token)), outer_(currentTask) {
    currentTask = this;
}

TaskScope::~TaskScope() {
    currentTask = outer_;
}

bool isTaskCancelled() {
    return currentTask != nullptr && currentTask->token_.stop_requested();
}

void checkTaskCancellation() {
    if (isTaskCancelled())
        throw CancellationError();
}

} // namespace Base
