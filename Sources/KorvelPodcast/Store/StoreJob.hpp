#pragma once

// The outcome of a store job that a caller may wait for: it finishes once, with a result and, on failure,
// the text the job reported. Waiters run on the GUI thread when the job finishes (at once when it already
// has). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KorvelPodcast {

class StoreJob {
  public:
    bool finished() const { return finished_; }
    bool result() const { return result_; }
    const std::string& error() const { return error_; }

    void onFinished(std::function<void(bool)> waiter) {
        if (finished_)
            waiter(result_);
        else
            waiters_.push_back(std::move(waiter));
    }

    void finish(bool result, std::string error = {}) {
        if (finished_)
            return;
        finished_ = true;
        result_ = result;
        error_ = std::move(error);
        auto waiters = std::move(waiters_);
        for (auto& waiter : waiters)
            waiter(result_);
    }

  private:
    bool finished_ = false;
    bool result_ = false;
    std::string error_;
    std::vector<std::function<void(bool)>> waiters_;
};

using JobHandle = std::shared_ptr<StoreJob>;

} // namespace KorvelPodcast
