#pragma once

// The spoken form of the assistant's texts: what its voice says for a text written for the panel
// (abbreviations, clock times, signs, units, separators and symbols rewritten), first sentences, result
// lines and the spoken questions, plans, failures and milestones. Pure functions, callable from any thread.
//
// ICU patterns are compiled once.

#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore::AssistantSpeechWording {

// (written, spoken), applied in this order by plain, case-sensitive replacement.
const std::vector<std::pair<std::string, std::string>>& abbreviations();

// The speakable form of any text.
std::string spoken(std::string_view text);
// The first sentence of a text; abbreviations are written out so their points end no sentence.
std::string firstSentence(std::string_view text);
// The speakable form of a result line: its first two " · " parts, without the undo note.
std::string result(std::string_view text);
std::string question(const AssistantQuestion& question);
// The summary of a plan, ending in a request to confirm.
std::string plan(const AssistantPlan& plan);
std::string failure(const AssistantError& error);
std::string finished(std::int64_t steps);
std::string milestone(AssistantCommandID id, const std::optional<std::string>& result);
// Not passed through spoken; the caller does that.
std::string fillersFound(std::int64_t count);
// "1 Stunde 5 Minuten 30 Sekunden"; a zero duration is "0 Sekunden".
std::string duration(std::int64_t hours, std::int64_t minutes, std::int64_t seconds);

// What the command microphone likely hears, for a recogniser that reads a text as said before each turn:
// the examples of the assistant's own commands, spoken ("Spur 2 auf minus 3 Dezibel."), in registry order.
// The shortcut commands' one or two words are left out: whisper reads at most 224 tokens of such a text.
std::string orderHints();

// "" for no items, the item for one, else "A, B oder C" with the joiner before the last item.
std::string listed(const std::vector<std::string>& items, std::string_view joiner);

// Every non-overlapping match of an ICU pattern (case-sensitive) replaced by the transform of its groups:
// element 0 the whole match, element k group k, "" for a group that took no part. Text outside the
// matches is copied as it stands. A pattern that does not compile leaves the text unchanged.
using Transform = std::function<std::string(const std::vector<std::string>&)>;
std::string replace(std::string_view text, std::string_view pattern, const Transform& transform);

} // namespace PodcastCore::AssistantSpeechWording
