#pragma once

// A coroutine job of the main thread: it starts at once on the caller's (GUI) thread, `co_await
// onWorker(pool, work)` runs `work` on a worker thread and resumes the coroutine on the GUI thread's
// queue with its result, or rethrows its exception there. The job catches its own errors at its boundary
// and, after every resume, checks that what it works on is still there (a QPointer to the store, the
// work folder it started in). `settledOnWorker` yields the outcome instead of throwing.
// Jobs go to `longJobs()`, never to Qt's global pool: Qt's raster engine fills images on that pool's
// threads and waits for them, so a transcription holding its only thread (one core) froze the window.
//
// The jobs use settledOnWorker's WorkerOutcome (the value, or the failure's text and a cancellation flag), so none
// of them repeats a try/catch around its await.

#include "Base/SystemErrorText.hpp"
#include "Base/Tasks.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace KorvelPodcast {

// The process's pool for work that may run long (transcriptions, analyses, conversions, exports, saves).
// Its threads mostly wait for helpers and files, and a save must not queue behind a transcription on a
// small machine: at least eight. Never destroyed: the program waits for it before it ends.
inline QThreadPool& longJobs() {
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("longJobs"));
        made->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        return made;
    }();
    return *pool;
}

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

// How a worker's job ended, without an exception: its value, or a failure with its text (a cancellation
// is flagged too). A job that words one kind of failure its own way does so in its work.
template <class T> struct WorkerOutcome {
    std::optional<T> value;
    bool cancelled = false;
    std::string failure;
    explicit operator bool() const { return value.has_value(); }
};
template <> struct WorkerOutcome<void> {
    bool done = false;
    bool cancelled = false;
    std::string failure;
    explicit operator bool() const { return done; }
};

template <class Work> class OutcomeAwaiter {
  public:
    using Result = std::invoke_result_t<Work&>;

    OutcomeAwaiter(QThreadPool& pool, Work work) : inner_(pool, std::move(work)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> resume) { inner_.await_suspend(resume); }

    WorkerOutcome<Result> await_resume() {
        WorkerOutcome<Result> outcome;
        try {
            if constexpr (std::is_void_v<Result>) {
                inner_.await_resume();
                outcome.done = true;
            } else {
                outcome.value.emplace(inner_.await_resume());
            }
        } catch (const Base::CancellationError& error) {
            outcome.cancelled = true;
            outcome.failure = error.what();
        } catch (const std::exception& error) {
            outcome.failure = Base::FileIO::failureText(error);
        } catch (...) {
            outcome.failure = "Unbekannter Fehler.";
        }
        return outcome;
    }

  private:
    WorkerAwaiter<Work> inner_;
};

// `co_await settledOnWorker(pool, work)` yields a WorkerOutcome and never throws.
template <class Work> OutcomeAwaiter<Work> settledOnWorker(QThreadPool& pool, Work work) {
    return OutcomeAwaiter<Work>(pool, std::move(work));
}

} // namespace KorvelPodcast
