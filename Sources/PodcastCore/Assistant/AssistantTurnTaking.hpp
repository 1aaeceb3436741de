#pragma once

// Turn-taking of the voice assistant: the short interruption orders (stop talking, drop what is open,
// stop the job) and the wake phrase. Word lists are key sets built once on first use; all functions are
// pure and callable from any thread.
//
// AssistantWakeWord and AssistantEcho read token keys, the interruptions the key form.

#include <array>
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

// When the microphone monitor listens, how a heard transcript is read, and how an interruption acts on
// the voice, the dialogue and a running job. Pure functions; the voice input and the panel hold the state.
namespace AssistantTurnTaking {

enum class Listen { off, wake, answer };

struct Situation {
    bool speechInput = false;
    bool panelShown = false;
    bool handsFree = false;
    bool recording = false;
    bool playing = false;
    bool speaking = false;
    bool headphones = false;
    bool answerOpen = false;
    bool awaiting = false;
    bool micMissing = false;
    bool operator==(const Situation&) const = default;
};

// The reading of one heard transcript: the user's turn with its command text, nothing, or stop the voice.
struct Heard {
    enum class Kind { turn, nothing, stopVoice };
    Kind kind = Kind::nothing;
    std::string text; // the command of a turn, possibly empty

    static Heard turn(std::string text) { return {Kind::turn, std::move(text)}; }
    static Heard nothing() { return {}; }
    static Heard stopVoice() { return {Kind::stopVoice, {}}; }
    bool operator==(const Heard&) const = default;
};

struct Now {
    bool speaking = false;
    bool job = false;
    bool reading = false;
    bool open = false;
    bool operator==(const Now&) const = default;
};

// What to do, in the order stop the voice, stop the job, drop the dialogue, then say the reply.
struct Interrupt {
    bool stopVoice = false;
    bool drop = false;
    bool stopJob = false;
    std::optional<std::string> reply;
    bool operator==(const Interrupt&) const = default;
};

namespace Reply {
inline constexpr std::string_view jobGoesOn =
    "Die Bearbeitung läuft weiter. „Bearbeitung abbrechen“ beendet sie.";
inline constexpr std::string_view stillOpen = "Der Auftrag bleibt offen. „Abbrechen“ verwirft ihn.";
inline constexpr std::string_view dropped = "Abgebrochen.";
inline constexpr std::string_view nothingOpen = "Gerade ist nichts offen.";
inline constexpr std::string_view noJob = "Gerade läuft keine Bearbeitung.";
} // namespace Reply

inline constexpr double defaultAnswerSeconds = 8.0;
// The answer window lengths a user may choose; 0 opens none.
inline constexpr std::array<double, 5> answerChoices{0, 5, 8, 12, 20};

Listen listen(const Situation& situation);
bool opensAnswerWindow(double seconds, bool voiceTurn, bool awaiting, bool playing, bool recording);
// echo: the line the assistant is saying or has just said; its words are removed from the transcript first.
Heard heard(std::string_view text, Listen mode, bool speaking, const std::optional<std::string>& echo);
std::string command(std::string_view text, Listen mode, const std::optional<std::string>& echo);
// The words (split at Unicode white space) after the first `after`, joined by single spaces.
std::string words(std::string_view text, std::int64_t after);
std::int64_t wordCount(std::string_view text);
Interrupt interrupt(AssistantInterruption order, const Now& now);

} // namespace AssistantTurnTaking

} // namespace PodcastCore

template <> struct std::hash<PodcastCore::AssistantInterruption> {
    std::size_t operator()(PodcastCore::AssistantInterruption value) const noexcept {
        return static_cast<std::size_t>(static_cast<PodcastCore::AssistantInterruption::Value>(value));
    }
};
