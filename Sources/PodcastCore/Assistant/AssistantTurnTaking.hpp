#pragma once

// Turn-taking of the voice assistant. So far: the interruption orders and the stop words that the
// confirmation reading shares.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>

namespace PodcastCore {

// A short order that interrupts the assistant: stop talking, drop what is open, stop the running job.
class AssistantInterruption {
  public:
    enum Value { stopSpeaking, dropDialogue, stopJob };

    constexpr AssistantInterruption(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    using KeySet = std::unordered_set<std::string>;
    // The words that alone ask the assistant to stop talking, in key form.
    static const KeySet& stopWords();

  private:
    Value value_;
};

} // namespace PodcastCore

template <> struct std::hash<PodcastCore::AssistantInterruption> {
    std::size_t operator()(PodcastCore::AssistantInterruption value) const noexcept {
        return static_cast<std::size_t>(static_cast<PodcastCore::AssistantInterruption::Value>(value));
    }
};
