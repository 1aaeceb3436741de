#pragma once

// What the on-device language model is given for a free-form order: the fixed instructions, the prompt of
// one order, and the catalogue of command templates whose filled lines the rule-based reader reads.
//
// The templates are AssistantModelTemplates (find by exact text); read of an AssistantModelReply checks values by
// placeholder kind and reads the filled lines by interpret like a typed order. A step must read the words it quotes
// (else the order's) as its command's, a template command word as the readers take words (sameWord: equal, or of
// one of their stems; a shared beginning is none) or a format it fills; else the whole reply is void, since it would
// plan another order. The plan, and each option of a question, then meets heldToOrder: verified against the user's
// own order (its repairs and negations read first), so a time, value or track number said there is held, an excepted
// track untouched, tracks it names the only ones acted on (tracksSaidHeld), and a negation bound to nothing leaves
// no reading. readOnly reads without planning (the probe). Over-long replies give no reading.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

// One command template; placeholders are names in curly braces ("{Spur}").
struct AssistantModelTemplate {
    // How a placeholder's value is checked and written.
    enum class Kind { track, text, time, number, word };

    AssistantCommandID id;
    std::string text;
    std::optional<std::string> bare; // the form without the values, used when one is missing or unusable

    bool operator==(const AssistantModelTemplate&) const = default;

    std::vector<std::string> placeholders() const { return placeholders(text); }
    // The names between "{" and the next "}", in order, repeats included; an unclosed "{" gives nothing.
    static std::vector<std::string> placeholders(std::string_view text);
    // "Spur" a track, "Name" and "Titel" text, "Zeit" a time, "Format" a word, any other name a number.
    static Kind kind(std::string_view name);
};

namespace AssistantModelTemplates {
// The 68 templates: 38 fixed ones, then one per remaining registry command (its example), in registry order.
const std::vector<AssistantModelTemplate>& all();
const std::vector<std::string>& texts();
// The template of exactly this text (no trimming, no case folding).
const AssistantModelTemplate* find(std::string_view text);
} // namespace AssistantModelTemplates

// The model's reply: how many activities the order asks for, and per step the order's words that ask for
// it, a catalogue template and the values of its placeholders.
struct AssistantModelReply {
    struct Step {
        std::string quote;
        std::string templateText;
        std::vector<std::string> values;
        bool operator==(const Step&) const = default;
    };
    std::int64_t count = 0;
    std::vector<Step> steps;
    bool operator==(const AssistantModelReply&) const = default;
};

namespace AssistantModelReading {
// The session instructions: seven lines, no line feed at the end.
extern const std::string_view instructions;
// "Audiospuren: 1 „Moderator“, ….", the cameras when there are any, then "Auftrag: " and the trimmed order.
std::string prompt(std::string_view order, const AssistantContext& context);
// The templates whose words the order's content words come near (character trigrams; a word inside a longer
// one counts), best first, at most `most`: the model chooses among these only. None when no word is near, or
// the order is longer than a reading takes (2,000 characters).
std::vector<const AssistantModelTemplate*> candidates(std::string_view order, std::size_t most);
// The numbers the order says, in digits or words ("drei", "minus sechs", "eine halbe Sekunde" also as 500 for
// milliseconds), as a value is written: "3", "-6", "0.5".
std::vector<std::string> numbers(std::string_view order);
// The names (a {Name} or {Titel}) the order can give the template: its quoted texts, and each run of up to six
// of its words that holds no word of the template's command and neither begins nor ends with a frame word.
std::vector<std::string> names(std::string_view order, const AssistantModelTemplate& t);
// The prompt, then "Passende Vorlagen:" and those templates, a line each (none: the prompt alone).
std::string prompt(std::string_view order, const AssistantContext& context,
                   const std::vector<const AssistantModelTemplate*>& near);

struct Reading {
    std::vector<std::string> commands; // the filled lines, in step order, without repeats
    AssistantOutcome outcome;          // their reading as one typed order, with the user's order as text
    bool operator==(const Reading&) const = default;
};
// Never throws; none when no line is left or the lines are not understood.
std::optional<Reading>
read(const AssistantModelReply& reply, std::string_view order, const AssistantContext& context,
     const std::function<void(const AssistantStep&, const AssistantContext&)>& check = {});
// The lines of a reply: at most count and 12 steps, those whose quote covers whole words of the order (else
// the first), known templates only, each filled, repeats dropped. None when a kept step's template does not
// read its quote's words (or the order's, for the first): the fixed reader takes them for another command, or
// for none and no command word of the template or format it fills is said there.
std::vector<std::string> commands(const AssistantModelReply& reply, std::string_view order,
                                  const AssistantContext& context);
// One template filled left to right; a missing or unusable value falls back to the bare form, else none.
std::optional<std::string> fill(std::string_view text, const std::optional<std::string>& bare,
                                const std::vector<std::string>& values);
} // namespace AssistantModelReading

} // namespace PodcastCore
