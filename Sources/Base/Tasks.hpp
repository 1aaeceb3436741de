#pragma once

#include <stdexcept>
#include <stop_token>

namespace Base {

// The error a cancelled job ends with. Callers show it as a cancellation, never as a failure.
struct CancellationError : std::runtime_error {
    CancellationError() : std::runtime_error("Vorgang abgebrochen.") {}
};

// Marks the calling thread as running a task that can be stopped through `token`, for as long as the
// scope lives. Scopes nest; the innermost one counts.
class TaskScope {
  public:
    explicit TaskScope(std::stop_token token);
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

  private:
    std::stop_token token_;
    const TaskScope* outer_;
    friend bool isTaskCancelled();
};

// True when the task running on this thread has been asked to stop (false outside any task).
bool isTaskCancelled();

// Throws CancellationError when the current task has been asked to stop.
void checkTaskCancellation();

} // namespace Base
