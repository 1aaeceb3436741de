/*
 * Translates transcript scopes to and from names, and calls back those who wait for a task or
 * observe the display. A waiter runs once, while an observer stays registered until it is removed.
 */
#include "KorvelPodcast/Displays/TranscriptionDisplay.hpp"

#include <utility>

namespace KorvelPodcast {

std::string_view wireName(TranscriptScope scope) {
    return scope == TranscriptScope::all ? "all" : "selected";
}

std::optional<TranscriptScope> transcriptScopeFromWireName(std::string_view name) {
    for (TranscriptScope scope : transcriptScopes)
        if (wireName(scope) == name)
            return scope;
    return std::nullopt;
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
    // The flag is set and the list moved out before the calls, so a waiter that calls onFinished
    // gets its callback run at once and the loop's list stays unchanged.
    finished_ = true;
    auto waiters = std::move(waiters_);
    for (auto& waiter : waiters)
        waiter();
}

int TranscriptionDisplay::observe(std::function<void()> observer) {
    const int id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void TranscriptionDisplay::unobserve(int id) {
    observers_.erase(id);
}

void TranscriptionDisplay::notify() {
    // An observer may unregister itself or another while it is told.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers)
        if (observers_.count(id))
            observer();
}

} // namespace KorvelPodcast
