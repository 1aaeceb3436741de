/*
 * Runs submitted work one item at a time on a single thread, with one mutex guarding the FIFO, the
 * timers and the stop flag. Callers change these under the lock and wake the worker, which moves
 * due timers into the FIFO and then runs the front item with the lock released. The thread shares
 * ownership of the state, so the state outlives the queue object if the worker is still running.
 * The destructor stops the queue before it joins, since a waiting worker would otherwise never
 * return.
 */
#include "PodcastCore/Storage/RecoveryQueue.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace PodcastCore {

using Clock = std::chrono::steady_clock;

struct SerialRecoveryQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> work;
    struct Timer {
        Clock::time_point due;
        Work work;
    };
    std::map<TimerID, Timer> timers; // ids grow, so equal due times run in the order they were armed
    TimerID nextTimer = 1;
    bool stopping = false;
    std::thread::id worker;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            // A due timer joins the end of the queue, behind work submitted before it came due.
            while (true) {
                auto due = timers.end();
                // Read anew for each timer moved, so one that comes due meanwhile is picked up in
                // the same pass.
                auto now = Clock::now();
                for (auto it = timers.begin(); it != timers.end(); ++it)
                    if (it->second.due <= now && (due == timers.end() || it->second.due < due->second.due))
                        due = it;
                if (due == timers.end())
                    break;
                work.push_back(std::move(due->second.work));
                timers.erase(due);
            }
            // Tested before work is taken, so after a shutdown the item that was running is the
            // last.
            if (stopping)
                return;
            if (!work.empty()) {
                Work next = std::move(work.front());
                work.pop_front();
                // Work may itself submit, arm or cancel, and each of these takes the mutex;
                // holding it here would deadlock.
                lock.unlock();
                try {
                    next();
                } catch (...) {
                    // Work reports its own failures; nothing may end the queue.
                }
                next = nullptr; // its captures are released outside the lock as well
                lock.lock();
                continue;
            }
            if (timers.empty()) {
                // The checks above and the start of the wait happen under one lock, so a
                // submission cannot slip in between unnoticed. A spurious wake-up only leads to
                // another round.
                wake.wait(lock);
            } else {
                auto earliest = timers.begin()->second.due;
                for (const auto& [id, timer] : timers)
                    earliest = std::min(earliest, timer.due);
                // Arming an earlier timer also wakes the worker, which then works out a new
                // earliest time.
                wake.wait_until(lock, earliest);
            }
        }
    }
};

SerialRecoveryQueue::SerialRecoveryQueue(const char* label) : state_(std::make_shared<State>()) {
    // Linux takes thread names of at most 15 bytes plus the terminator and rejects longer ones.
    std::string name = std::string(label).substr(0, 15);
    std::promise<void> started;
    auto ready = started.get_future();
    state_->thread = std::thread([state = state_, name, &started] {
        ::pthread_setname_np(::pthread_self(), name.c_str());
        // Normal priority on purpose: below it, a busy machine (an export, analyses) delayed the working copy
        // well past its maximum delay, and its work is small.
        {
            std::lock_guard lock(state->mutex);
            state->worker = std::this_thread::get_id();
        }
        started.set_value();
        state->run();
    });
    // Waits until the worker has recorded its id, so isCurrent() can answer correctly from the
    // first item on.
    ready.wait();
}

SerialRecoveryQueue::~SerialRecoveryQueue() {
    shutdown();
    if (!state_->thread.joinable())
        return;
    // The last owner may be work running on the queue itself; that thread ends on its own.
    if (state_->thread.get_id() == std::this_thread::get_id())
        state_->thread.detach();
    else
        state_->thread.join();
}

void SerialRecoveryQueue::async(Work work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->work.push_back(std::move(work));
    }
    state_->wake.notify_one();
}

RecoveryQueue::TimerID SerialRecoveryQueue::asyncAfter(double seconds, Work work) {
    // NaN, infinite and negative delays mean "as soon as possible".
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Capped at 365 days, because casting a huge double to the clock's integer ticks would
    // overflow.
    seconds = std::min(seconds, 86'400.0 * 365);
    auto due =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    TimerID id;
    {
        std::lock_guard lock(state_->mutex);
        // An id is given out even after a shutdown; nothing is armed under it, so cancelling it
        // later does nothing.
        id = state_->nextTimer++;
        if (state_->stopping)
            return id;
        state_->timers.emplace(id, State::Timer{due, std::move(work)});
    }
    state_->wake.notify_one();
    return id;
}

void SerialRecoveryQueue::cancel(TimerID timer) {
    // Declared before the lock and so destroyed after it is released: the destructors of the
    // work's captures may call the queue again.
    Work dropped;
    std::lock_guard lock(state_->mutex);
    auto it = state_->timers.find(timer);
    if (it != state_->timers.end()) {
        dropped = std::move(it->second.work);
        state_->timers.erase(it);
    }
}

void SerialRecoveryQueue::sync(const Work& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    {
        std::lock_guard lock(state_->mutex);
        // Refused with an exception, where async() drops silently, because this caller would wait
        // for a result.
        if (state_->stopping)
            throw std::logic_error("recovery queue stopped");
        state_->work.push_back([&work, &done] {
            try {
                work();
                done.set_value();
            } catch (...) {
                // Carried to the caller through the promise, since run() swallows whatever escapes
                // an item.
                done.set_exception(std::current_exception());
            }
        });
    }
    state_->wake.notify_one();
    finished.get();
}

bool SerialRecoveryQueue::isCurrent() const {
    std::lock_guard lock(state_->mutex);
    return state_->worker == std::this_thread::get_id();
}

double SerialRecoveryQueue::uptime() const {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

Base::Date SerialRecoveryQueue::now() const {
    return Base::Date::now();
}

void SerialRecoveryQueue::shutdown() {
    // Swapped out under the lock but destroyed after it, for the same reason as in cancel(). A
    // repeated call finds both containers empty, so the destructor may call this after an explicit
    // shutdown.
    std::map<TimerID, State::Timer> timers;
    std::deque<Work> work;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        timers.swap(state_->timers);
        work.swap(state_->work);
    }
    state_->wake.notify_one();
}

} // namespace PodcastCore
