#pragma once

// The serial executor of the recovery writer, with the clocks its timers run on. The app uses
// SerialRecoveryQueue (one worker thread); tests may supply a queue of their own that runs work on demand
// under a clock they move by hand.
//
// SerialRecoveryQueue is one worker thread at normal priority: a FIFO plus timers on the steady clock that join the
// end of the FIFO when due.

#include "Base/Date.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace PodcastCore {

class RecoveryQueue {
  public:
    using Work = std::function<void()>;
    using TimerID = std::uint64_t;

    virtual ~RecoveryQueue() = default;

    // Runs `work` on the queue after everything submitted before it.
    virtual void async(Work work) = 0;
    // Submits `work` to the queue `seconds` after now (on the uptime clock). A cancelled timer that has not
    // started never runs.
    virtual TimerID asyncAfter(double seconds, Work work) = 0;
    virtual void cancel(TimerID timer) = 0;
    // Runs `work` on the queue after everything submitted before it and waits for it; its exception is
    // rethrown here. Must not be called from the queue itself.
    virtual void sync(const Work& work) = 0;
    // Whether the calling thread is the one running the queue's work right now.
    virtual bool isCurrent() const = 0;

    // Seconds of a monotonic clock, the one asyncAfter counts on.
    virtual double uptime() const = 0;
    // Wall-clock time.
    virtual Base::Date now() const = 0;

    // Drops every armed timer and stops taking work; work already running finishes.
    virtual void shutdown() = 0;
};

// One worker thread, named after the queue's label.
class SerialRecoveryQueue final : public RecoveryQueue {
  public:
    explicit SerialRecoveryQueue(const char* label);
    ~SerialRecoveryQueue() override;
    SerialRecoveryQueue(const SerialRecoveryQueue&) = delete;
    SerialRecoveryQueue& operator=(const SerialRecoveryQueue&) = delete;

    void async(Work work) override;
    TimerID asyncAfter(double seconds, Work work) override;
    void cancel(TimerID timer) override;
    void sync(const Work& work) override;
    bool isCurrent() const override;
    double uptime() const override;
    Base::Date now() const override;
    void shutdown() override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace PodcastCore
