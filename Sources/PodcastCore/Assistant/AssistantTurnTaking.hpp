#pragma once

// Turn-taking of the voice assistant: the short interruption orders (stop talking, drop what is open,
// stop the job) and the wake phrase. Word lists are key sets built once on first use; all functions are
// pure and callable from any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    static const KeySet& fillers();
    static const KeySet& articles();
    static const KeySet& quietPhrases();
    static const KeySet& dropWords();
    static const KeySet& dropPhrases();
    static const KeySet& jobNouns();
    static const KeySet& stopVerbs();

    // The interruption a line expresses: at most four words besides fillers, all from the lists or one
    // of the phrases; absent for anything else, an editing order holding "stopp" among others included.
    static std::optional<AssistantInterruption> read(std::string_view text);
    // The last one to three words of the transcript (fillers counted) read as stopSpeaking.
    static bool endsWithStop(std::string_view text);

  private:
    Value value_;
};

// The wake phrase and the command said after it.
namespace AssistantWakeWord {
inline constexpr std::string_view phrase = "Hey Brisolette";
// Token keys: the greetings, and the name in the spellings a recogniser writes it (no separators).
const std::unordered_set<std::string>& greetings();
const std::unordered_set<std::string>& names();
// The text after the last greeting followed by a name (separators and symbols between them skipped),
// trimmed, in the transcript's own letters; "" when nothing follows; absent without the wake phrase.
std::optional<std::string> command(std::string_view transcript);
} // namespace AssistantWakeWord

// The assistant's own line heard back by the microphone, told apart from the user's words after it.
namespace AssistantEcho {
struct Split {
    std::string rest;         // the transcript after the echo, trimmed; "" when nothing is left
    bool pending = false;     // the transcript still follows a line not heard to its end: rest may be echo
    std::int64_t ordered = 0; // transcript words matched in order, up to the last long match
    std::int64_t orderedLong = 0; // long transcript words matched in order
    bool operator==(const Split&) const = default;
};

Split split(std::string_view transcript, std::string_view line);
std::string strip(std::string_view transcript, std::string_view line);
// Nothing of the user's is left, or it may still be echo.
bool isEcho(std::string_view transcript, std::string_view line);
// The microphone clearly hears the voice: at least 4 words in order, 2 of them long.
bool isFeedback(std::string_view transcript, std::string_view line);
} // namespace AssistantEcho

} // namespace PodcastCore

template <> struct std::hash<PodcastCore::AssistantInterruption> {
    std::size_t operator()(PodcastCore::AssistantInterruption value) const noexcept {
        return static_cast<std::size_t>(static_cast<PodcastCore::AssistantInterruption::Value>(value));
    }
};
