#pragma once

// A coroutine job of the main thread: it starts at once on the caller's (GUI) thread, `co_await
// onWorker(pool, work)` runs `work` on a worker thread and resumes the coroutine on the GUI thread's
// queue with its result, or rethrows its exception there. The job catches its own errors at its boundary
// and, after every resume, checks that what it works on is still there (a QPointer to the store, the
// work folder it started in).

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace KorvelPodcast {

struct MainTask {
    struct promise_type {
        MainTask get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        // A job that lets an error out is a programming fault.
        void unhandled_exception() { std::terminate(); }
    };
};

template <class Work> class WorkerAwaiter {
  public:
    using Result = std::invoke_result_t<Work&>;

    WorkerAwaiter(QThreadPool& pool, Work work) : pool_(pool), work_(std::move(work)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> resume) {
        pool_.start([this, resume] {
            try {
                if constexpr (std::is_void_v<Result>)
                    work_();
                else
                    result_.emplace(work_());
            } catch (...) {
                error_ = std::current_exception();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
        });
    }

    Result await_resume() {
        if (error_)
            std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<Result>)
            return std::move(*result_);
    }

  private:
    QThreadPool& pool_;
    Work work_;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result_{};
    std::exception_ptr error_;
};

template <class Work> WorkerAwaiter<Work> onWorker(QThreadPool& pool, Work work) {
    return WorkerAwaiter<Work>(pool, std::move(work));
}

} // namespace KorvelPodcast
