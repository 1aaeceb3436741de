#pragma once

// The coroutine of an assistant run and of its steps. It starts when awaited (or started), runs on the
// GUI thread and binds the run's grant (`AssistantAccess::Context`) around every stretch it runs: from
// its start or a resumption up to its next suspension. While it is suspended nothing is bound, so the
// user's own handlers between two stretches never see the grant. An awaited job takes the grant of the
// job awaiting it. A started root job owns itself; `abandon()` destroys it while it is suspended (the
// store going), which runs the destructors of its locals (the run's guards) on the spot.

#include "KorvelPodcast/Store/AssistantAccess.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace KorvelPodcast {

template <class T> class AssistantJob;

// What an awaited job or work ended with: its value or its exception. Awaiting never throws; the caller
// passes the error on with `co_return AssistantThrow{...}` or reads it in a try block of its own.
template <class T> struct AssistantSettled {
    std::optional<T> value;
    std::exception_ptr error;
};
template <> struct AssistantSettled<void> { std::exception_ptr error; };

// `co_return AssistantThrow{error}` ends a job with an error. Jobs end this way rather than by letting an
// exception leave their body: GCC 12 destroys the copies of a coroutine's parameters a second time when
// one does.
struct AssistantThrow {
    std::exception_ptr error;
};
template <class E> AssistantThrow assistantThrow(E error) {
    return {std::make_exception_ptr(std::move(error))};
}

namespace AssistantJobDetail {

struct PromiseBase {
    const AssistantAccess::Context* grant = nullptr;
    std::optional<AssistantAccess::Scope> scope;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    // Set on a started root: the frame destroys itself at its end.
    bool detached = false;
    // Cleared when the frame goes; a root's owner watches it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void bind() {
        if (grant != nullptr && !scope)
            scope.emplace(*grant);
    }
    void unbind() { scope.reset(); }

    ~PromiseBase() { *alive = false; }

    // Every await of the body releases the grant while suspended and binds it again on resumption.
    template <class Awaiter> struct Unbound {
        Awaiter inner;
        PromiseBase* promise;
        bool await_ready() { return inner.await_ready(); }
        template <class H> auto await_suspend(H handle) {
            promise->unbind();
            return inner.await_suspend(handle);
        }
        decltype(auto) await_resume() {
            promise->bind();
            return inner.await_resume();
        }
    };
    template <class A> static decltype(auto) awaiterOf(A&& a) {
        if constexpr (requires { std::forward<A>(a).operator co_await(); })
            return std::forward<A>(a).operator co_await();
        else
            return std::forward<A>(a);
    }
    template <class A> auto await_transform(A&& a) {
        using Awaiter = std::decay_t<decltype(awaiterOf(std::forward<A>(a)))>;
        return Unbound<Awaiter>{awaiterOf(std::forward<A>(a)), this};
    }

    struct Start {
        PromiseBase* promise;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept { promise->bind(); }
    };
    Start initial_suspend() noexcept { return {this}; }

    struct Final {
        bool await_ready() const noexcept { return false; }
        template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
            PromiseBase& promise = handle.promise();
            promise.unbind();
            if (promise.continuation)
                return promise.continuation;
            if (promise.detached)
                handle.destroy();
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;
    AssistantJob<T> get_return_object();
    void return_value(AssistantThrow thrown) { error = std::move(thrown.error); }
    void return_value(T v) { value.emplace(std::move(v)); }
};
template <> struct Promise<void> : PromiseBase {
    AssistantJob<void> get_return_object();
    void return_void() {}
};

} // namespace AssistantJobDetail

template <class T = void> class [[nodiscard]] AssistantJob {
  public:
    using promise_type = AssistantJobDetail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit AssistantJob(Handle handle) : handle_(handle) {}
    AssistantJob(AssistantJob&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    AssistantJob& operator=(AssistantJob&&) = delete;
    ~AssistantJob() {
        if (handle_)
            handle_.destroy();
    }

    // Awaited from another job: runs under the awaiting job's grant and resumes it at its end.
    bool await_ready() const noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) {
        handle_.promise().continuation = awaiting;
        if constexpr (std::is_base_of_v<AssistantJobDetail::PromiseBase, P>)
            handle_.promise().grant = awaiting.promise().grant;
        return handle_;
    }
    AssistantSettled<T> await_resume() {
        AssistantSettled<T> settled;
        settled.error = handle_.promise().error;
        if constexpr (!std::is_void_v<T>)
            if (!settled.error)
                settled.value = std::move(handle_.promise().value);
        return settled;
    }

    // A root job: runs under this grant until its first suspension and owns itself from then on.
    // The returned handle destroys a frame still suspended (nothing once it ended); only `alive` tells.
    struct Started {
        std::shared_ptr<bool> alive;
        std::coroutine_handle<> frame;
        void abandon() {
            if (alive && *alive)
                frame.destroy();
        }
    };
    Started start(const AssistantAccess::Context& grant) && {
        Handle handle = std::exchange(handle_, {});
        handle.promise().grant = &grant;
        handle.promise().detached = true;
        Started started{handle.promise().alive, handle};
        handle.resume();
        return started;
    }

  private:
    Handle handle_;
};

template <class T> AssistantJob<T> AssistantJobDetail::Promise<T>::get_return_object() {
    return AssistantJob<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline AssistantJob<void> AssistantJobDetail::Promise<void>::get_return_object() {
    return AssistantJob<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// Resumes the awaiting job from the GUI thread's queue after work elsewhere finished. The resumption
// is dropped when the job's frame went meanwhile.
class AssistantResume {
  public:
    explicit AssistantResume(std::coroutine_handle<> handle, std::shared_ptr<bool> alive)
        : handle_(handle), alive_(std::move(alive)) {}
    // Any thread.
    void post() const {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [handle = handle_, alive = alive_] {
                if (*alive)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

  private:
    std::coroutine_handle<> handle_;
    std::shared_ptr<bool> alive_;
};

// `co_await onAssistantWorker(pool, work)` inside a job: the work runs on a worker, the job resumes on the
// GUI thread with its value or its exception (settled). The worker keeps only shared state, so a job that
// went meanwhile leaves nothing behind for it to write into.
template <class Work> class AssistantWorkerAwaiter {
  public:
    using Result = std::invoke_result_t<Work&>;

    AssistantWorkerAwaiter(QThreadPool& pool, Work work)
        : pool_(pool), state_(std::make_shared<State>(std::move(work))) {}

    bool await_ready() const noexcept { return false; }
    template <class P> void await_suspend(std::coroutine_handle<P> handle) {
        AssistantResume resume(handle, handle.promise().alive);
        pool_.start([state = state_, resume] {
            try {
                if constexpr (std::is_void_v<Result>)
                    state->work();
                else
                    state->result.emplace(state->work());
            } catch (...) {
                state->error = std::current_exception();
            }
            resume.post();
        });
    }
    AssistantSettled<Result> await_resume() {
        AssistantSettled<Result> settled;
        settled.error = state_->error;
        if constexpr (!std::is_void_v<Result>)
            if (!settled.error)
                settled.value = std::move(state_->result);
        return settled;
    }

  private:
    struct State {
        explicit State(Work w) : work(std::move(w)) {}
        Work work;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
        std::exception_ptr error;
    };
    QThreadPool& pool_;
    std::shared_ptr<State> state_;
};

template <class Work> AssistantWorkerAwaiter<Work> onAssistantWorker(QThreadPool& pool, Work work) {
    return AssistantWorkerAwaiter<Work>(pool, std::move(work));
}

} // namespace KorvelPodcast
