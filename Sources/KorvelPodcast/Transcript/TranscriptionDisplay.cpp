/*
 * Names a scope for the wire and runs each waiter of a task once: at its end, or at once if it
 * ended before.
 */
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"

#include <utility>

namespace KorvelPodcast {

std::string_view wireName(TranscriptScope scope) {
    return scope == TranscriptScope::all ? "all" : "selected";
}

void TranscriptionTask::onFinished(std::function<void()> waiter) {
    if (finished_)
        waiter();
    else
        waiters_.push_back(std::move(waiter));
}

void TranscriptionTask::finish() {
    if (finished_)
        return;
    // Set before the loop, so a waiter registering another runs it at once and a nested finish()
    // returns.
    finished_ = true;
    auto waiters = std::move(waiters_);
    for (auto& waiter : waiters)
        waiter();
}

} // namespace KorvelPodcast
