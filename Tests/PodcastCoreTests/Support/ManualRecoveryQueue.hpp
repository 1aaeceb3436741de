/*
 * Replaces the queue's thread and clock with plain data, so a test decides when work runs and what
 * time it is. Queued work waits in a deque and timers wait in a map until the test calls sync,
 * runReady or one of the advance methods. Timers pass through the same deque when they fall due,
 * so both kinds run through one path. Nothing here locks, so one thread must make all the calls.
 */
#pragma once

// A recovery queue that runs on the test's thread under a clock the test moves, for exact schedules.

#include "PodcastCore/Storage/RecoveryQueue.hpp"

#include <deque>
#include <map>
#include <stdexcept>

namespace TestSupport {

class ManualRecoveryQueue final : public PodcastCore::RecoveryQueue {
  public:
    // Wall-clock time at uptime 0.
    double wallStart = 800'000'000;

    // Only queues: the work does not run inside this call, even when the queue is idle.
    void async(Work work) override {
        if (!stopped_)
            work_.push_back(std::move(work));
    }
    // A negative delay counts as zero. After shutdown an id is still handed out, but no timer
    // stands behind it, and cancelling it does nothing.
    TimerID asyncAfter(double seconds, Work work) override {
        TimerID id = next_++;
        if (!stopped_)
            timers_.emplace(id, Timer{time_ + std::max(0.0, seconds), std::move(work)});
        return id;
    }
    void cancel(TimerID timer) override { timers_.erase(timer); }
    void sync(const Work& work) override {
        if (running_)
            throw std::logic_error("sync on the queue itself would wait forever");
        // Work queued earlier goes first, so `work` sees its effects.
        runReady();
        running_ = true;
        try {
            work();
        } catch (...) {
            // Reset before rethrowing; otherwise every later sync would be refused as a nested
            // one.
            running_ = false;
            throw;
        }
        running_ = false;
    }
    bool isCurrent() const override { return running_; }
    double uptime() const override { return time_; }
    // With the default start, an uptime of 5 gives 800,000,005.
    Base::Date now() const override { return Base::Date{wallStart + time_}; }
    // Drops the timers and refuses new work, but work already queued stays and runs at the next
    // runReady.
    void shutdown() override {
        stopped_ = true;
        timers_.clear();
    }

    // Runs the work that is due now, in order.
    void runReady() {
        while (!work_.empty()) {
            Work next = std::move(work_.front());
            work_.pop_front();
            running_ = true;
            // An exception from one piece of work is swallowed so that the rest still runs, unlike
            // in sync, which passes it on.
            try {
                next();
            } catch (...) {
            }
            running_ = false;
        }
    }

    // Moves the clock to `target`, firing each timer at its own time.
    void advanceTo(double target) {
        runReady();
        while (true) {
            auto due = timers_.end();
            // Finds the earliest timer due by `target`. The strict comparison lets the lower id,
            // the one armed first, win a tie.
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= target && (due == timers_.end() || it->second.due < due->second.due))
                    due = it;
            if (due == timers_.end())
                break;
            time_ = std::max(time_, due->second.due);
            Work work = std::move(due->second.work);
            // Removed before it runs, so the work can arm or cancel timers freely. With timers at
            // 3 and 5 and a target of 10, work that runs at 3 and arms a delay of 4 gets its turn
            // at 7, in the same call.
            timers_.erase(due);
            work_.push_back(std::move(work));
            runReady();
        }
        // A target in the past leaves the clock where it is.
        time_ = std::max(time_, target);
    }
    void advance(double seconds) { advanceTo(time_ + seconds); }

    std::size_t armedTimers() const { return timers_.size(); }
    std::size_t pendingWork() const { return work_.size(); }

  private:
    struct Timer {
        double due;
        Work work;
    };
    std::deque<Work> work_;
    std::map<TimerID, Timer> timers_;
    TimerID next_ = 1;
    double time_ = 0;
    bool running_ = false;
    bool stopped_ = false;
};

} // namespace TestSupport
