#pragma once

// The interpreter's reading of text: the tokens of an order (words, numbers, quoted names, separators,
// symbols), their comparison keys and the key sets of word lists. The dialogue model reads replies with
// the same tokens, and its word lists with the key form of a text, which shares the same fold.
//
// The fold (norm, and assistantKeyForm for the dialogue): width folding by decomposition type, root lower case, "ß"
// → "ss", NFD without Mn, NFC; ASCII fast, below U+0300 a table of the full fold. Token ranges are byte offsets on
// grapheme boundaries (one ICU character iterator cloned per call, skipped when all code points break as Other,
// Control, CR or LF); bad UTF-8 reads as U+FFFD. Enums with static readers (AssistantConfirmation,
// AssistantInterruption) are classes around an unscoped enum, so that ::run and ::read both exist. Word lists are
// function-local static sets of key forms.
//
// The order reader's entries are interpret, choose and extend. No exception leaves them (only resolve and checkTime
// throw, to their callers); over-long orders fail before tokenising. Unreadable segments' words carry into the next;
// a carried clause that only repeats words and pairs it holds keeps its kind, so runs of junk read in linear time.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace PodcastCore {

namespace AssistantInterpreter {

struct Token {
    enum class Kind { word, number, quoted, separator, symbol };

    // Byte offsets into the text that was read, always on character (grapheme cluster) boundaries.
    struct Range {
        std::size_t lower = 0;
        std::size_t upper = 0;
        bool operator==(const Range&) const = default;
    };

    Kind kind = Kind::word;
    std::string text; // as written; a quoted token's inner text, trimmed of spaces and tabs
    std::string key;  // norm(text); for separators and symbols the mark itself ("–" and "—" give "-")
    Range range;      // quotes, sign and a swallowed hyphen included
    std::optional<double> value; // numbers only; absent when the digits form no valid, finite number
    bool isClock = false;        // the number was a clock time; value is in the unit of its last part

    bool operator==(const Token&) const = default;
};

std::string_view wireName(Token::Kind kind);

// Never fails; white space yields no token, and malformed UTF-8 reads as U+FFFD.
std::vector<Token> tokens(std::string_view text);

// The comparison key: lower case, "ß" as "ss", diacritics and character widths folded without a locale,
// then every "-", "'", "’" and "‐" removed. Spaces stay.
std::string norm(std::string_view text);

namespace Words {
using KeySet = std::unordered_set<std::string>;
// Each word's key and the key of its spelling with "ae", "oe", "ue" for "ä", "ö", "ü".
KeySet keys(const std::vector<std::string_view>& words);
// The same two keys per word as prefixes, one entry when they are equal, in list order.
std::vector<std::string> stems(const std::vector<std::string_view>& words);
} // namespace Words

// A time in seconds as German text: "0:05", "1:30,5", "1:02:03,004"; negative and not-a-number give "0:00".
std::string time(double seconds);
// A plain value as German text: whole values as integers, others with up to three decimals and a comma, the
// minus sign U+2212.
std::string number(double value);
// Throws the outOfRange failure unless the time lies within the session (and 15 s after its end).
void checkTime(double seconds, const AssistantContext& context);

// The one check of a step before it is planned, previewed or run: the studio lock, the command's needs,
// the step's values and the studio state. The result names tracks by id and carries trimmed names and
// ordered ranges. Throws AssistantError, or a question value when a choice is missing.
AssistantStep resolve(const AssistantStep& step, const AssistantContext& context);

// The plan line of one step, of an export request, and of the studio a plan starts from.
std::string describe(const AssistantStep& step, const AssistantContext& context);
std::string exportLine(const AssistantExportRequest& request);
std::string contextLine(const AssistantContext& context);
// The plan's step whose effect is previewed, resolved as the steps before it leave the studio.
std::optional<AssistantStep> previewStep(const AssistantPlan& plan, const AssistantContext& context);

// Trimmed text, or an error: empty (incomplete), longer than `limit` user-visible characters or holding
// a control or format character (out of range).
std::string validName(std::string_view value, std::int64_t limit, std::string_view what);

// "Spur 2", "Spur „Moderator“", "Spur 2 „Moderator“" for an id, or "Spur" for an unknown id.
std::string label(const AssistantTrackRef& ref, const AssistantContext& context);
// The track's id; an error when the reference names no track. Names match exactly, then by beginning,
// then by containment (by key); a near name or several matches throw the interpreter's question values.
Base::UUID trackID(const AssistantTrackRef& ref, const AssistantContext& context);

// "Kamera 2" or "Kamera 2 „Totale“" when the camera has a name of its own.
std::string cameraLabel(std::int64_t camera, const AssistantContext& context);
// The step with its tracks replaced, where it has any.
AssistantStep withTracks(const AssistantStep& step, const AssistantTracks& tracks);

// The caller's check of one step against the forecast studio; it fails by throwing.
using Check = std::function<void(const AssistantStep&, const AssistantContext&)>;

// A fresh order. Never throws: every failure is an outcome.
AssistantOutcome interpret(std::string_view text, const AssistantContext& context, const Check& check = {});
// Continues a question with the option the user picked.
AssistantOutcome choose(const AssistantQuestion::Option& option, const AssistantQuestion& question,
                        const AssistantContext& context, const Check& check = {});
// The user's reply to an open question, read by the question's slot; the order continues from the
// question alone. None when the reply is no answer (empty, a new order, nothing that fits).
std::optional<AssistantOutcome> answer(std::string_view reply, const AssistantQuestion& question,
                                       const AssistantContext& context, const Check& check = {});
// A follow-up order read after settled steps; label becomes the text of the result.
AssistantOutcome extend(const std::vector<AssistantStep>& steps, std::string_view text,
                        std::string_view label, const AssistantContext& context, const Check& check = {});
// Steps planned again as one order against the studio as it is now (a confirmed plan before it runs, the
// rest of a halted run): each resolved, checked and described as the steps before it leave the studio.
AssistantOutcome plan(const std::vector<AssistantStep>& steps, std::string_view text,
                      const AssistantContext& context, const Check& check = {});
// The reader alone, for tools that look at it: a plan outcome holds the steps as read, neither resolved
// nor described; questions and failures of the reading come as they are.
AssistantOutcome readOnly(std::string_view text, const AssistantContext& context);
// The reader the entries share: text read after prefix, original as the result's text; joining asks for
// the seam rule between prefix and the new steps.
AssistantOutcome interpret(std::string_view text, const AssistantContext& context,
                           const std::vector<AssistantStep>& prefix, const Check& check,
                           std::string_view original, bool joining);

} // namespace AssistantInterpreter

// The dialogue's key form of a text: the same fold as norm, then cut into runs of letters and digits
// (every other character separates) joined by single spaces. Empty without letters or digits.
std::string assistantKeyForm(std::string_view text);

} // namespace PodcastCore
