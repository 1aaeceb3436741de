/*
 * Turns texts written for the panel into sentences a voice can read. Most of the public functions
 * pick or build a German sentence and send it through spoken, a fixed chain of ICU rewrites in
 * which later steps tidy up what earlier ones leave. Text enters as UTF-8, is worked on as UTF-16
 * and leaves as UTF-8, so offsets inside the rewrites count UTF-16 units. The patterns and tables
 * they share are built on first use and only read afterwards. A pattern that does not compile, or
 * a match that fails, leaves the text as it was before that step.
 */
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"

#include "Base/Unicode.hpp"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <variant>

namespace PodcastCore::AssistantSpeechWording {

namespace {

using icu::UnicodeString;

UnicodeString unicode(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Gives null on failure; rewrite, firstSentenceOf and replace each take that as "change nothing".
std::unique_ptr<icu::RegexPattern> compile(const UnicodeString& source) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(source, 0, status));
    if (U_FAILURE(status))
        return nullptr;
    return pattern;
}

// The rewrite on ICU strings; the transform sees UTF-8 groups.
UnicodeString rewrite(const UnicodeString& text, const icu::RegexPattern* pattern,
                      const Transform& transform) {
    if (pattern == nullptr)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the text instead of copying it, so the text must stay alive and
    // unchanged until the loop ends.
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status))
        return text;
    // groupCount leaves out the whole match, hence the extra element. The vector is reused from
    // match to match, so every element is written anew each time.
    std::vector<std::string> groups(static_cast<std::size_t>(matcher->groupCount()) + 1);
    UnicodeString out;
    // End of the part of the text already carried over to out.
    int32_t copied = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        out.append(text, copied, start - copied);
        for (std::size_t k = 0; k < groups.size(); ++k) {
            const int32_t from = matcher->start(static_cast<int32_t>(k), status);
            const int32_t to = matcher->end(static_cast<int32_t>(k), status);
            // A start of -1 marks a group that took no part in the match.
            groups[k] = from < 0 ? std::string() : utf8(text.tempSubStringBetween(from, to));
        }
        out.append(unicode(transform(groups)));
        copied = end;
    }
    // An error midway drops the partial output, so the caller gets the old text and never a
    // half-rewritten one.
    if (U_FAILURE(status))
        return text;
    out.append(text, copied, text.length() - copied);
    return out;
}

// The fixed patterns, compiled once; a RegexPattern is shared read-only between threads.
struct Patterns {
    // The lookarounds refuse a digit or colon on either side. So "1:05:30" matches here as a
    // whole, and the shorter clock pattern cannot take "1:05" or "05:30" out of it.
    std::unique_ptr<icu::RegexPattern> clockWithHours =
        compile(u"(?<![\\d:])(\\d{1,2}):(\\d{2}):(\\d{2})(?![\\d:])");
    std::unique_ptr<icu::RegexPattern> clock = compile(u"(?<![\\d:])(\\d{1,3}):(\\d{2})(?![\\d:])");
    // A minus counts as a sign only at the start, after a space or after an opening bracket, and
    // before a digit; the hyphen in "3-5" stays.
    std::unique_ptr<icu::RegexPattern> sign = compile(u"(^|[\\s(])[\u2212-](?=\\d)");
    // The lookbehind keeps a match from starting inside a longer number, and the lookahead refuses
    // a unit that runs on into letters, so "5 sec" is not read as seconds.
    std::unique_ptr<icu::RegexPattern> unit =
        compile(u"(?<![\\d.,])(\\d+(?:[.,]\\d+)?)\\s?(ms|s|dBFS|dBTP|dB|kHz|Hz|%)(?![\\p{L}\\d])");
    // The slash needs space on both sides, which leaves "1/2" alone.
    std::unique_ptr<icu::RegexPattern> separator = compile(u"\\s*[\u00B7\u2192]\\s*|\\s+/\\s+");
    std::unique_ptr<icu::RegexPattern> whitespace = compile(u"\\s+");
    std::unique_ptr<icu::RegexPattern> spaceBeforeMark = compile(u"\\s+([,.:;!?])");
    std::unique_ptr<icu::RegexPattern> commaBeforeMark = compile(u",([.!?:])");
    // A following digit blocks the match, so the decimal comma in "0,5" gets no space.
    std::unique_ptr<icu::RegexPattern> spaceAfterMark = compile(u"([,:])(?=[^\\s\\d])");
    // A mark ends a sentence only before space and then a capital, an opening quote or a digit.
    // The lookahead keeps that space out of the match.
    std::unique_ptr<icu::RegexPattern> sentenceEnd = compile(u"[.!?](?=\\s+[\\p{Lu}\u201E\\d])");
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

struct UnicodeAbbreviation {
    UnicodeString written;
    UnicodeString spoken;
};

const std::vector<UnicodeAbbreviation>& unicodeAbbreviations() {
    static const std::vector<UnicodeAbbreviation> table = [] {
        std::vector<UnicodeAbbreviation> out;
        for (const auto& [written, said] : abbreviations())
            out.push_back({unicode(written), unicode(said)});
        return out;
    }();
    return table;
}

UnicodeString writeOutAbbreviations(UnicodeString text) {
    for (const auto& entry : unicodeAbbreviations())
        text.findAndReplace(entry.written, entry.spoken);
    return text;
}

// A group of ASCII digits; anything else counts as 0.
std::int64_t number(const std::string& digits) {
    // At most nine digits, so the value cannot overflow. ICU's \d also matches digits outside
    // ASCII, which the check in the loop turns into 0.
    if (digits.empty() || digits.size() > 9)
        return 0;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The words start with a space because the caller appends them straight to the number. Only
// milliseconds and seconds have a singular of their own.
std::string unitWords(const std::string& unit, bool one) {
    if (unit == "ms")
        return one ? " Millisekunde" : " Millisekunden";
    if (unit == "s")
        return one ? " Sekunde" : " Sekunden";
    if (unit == "dB")
        return " Dezibel";
    if (unit == "dBFS")
        return " Dezibel FS";
    if (unit == "dBTP")
        return " Dezibel TP";
    if (unit == "kHz")
        return " Kilohertz";
    if (unit == "Hz")
        return " Hertz";
    // Reached by "%", the one unit of the pattern not handled above.
    return " Prozent";
}

// Spaces and tabs, no line breaks.
bool isBlank(UChar32 c) {
    return u_isblank(c) != 0;
}

// Moves by whole code points, so a surrogate pair is never cut in half. Text made up only of
// dropped characters gives an empty string.
template <class Predicate> UnicodeString trimmed(const UnicodeString& text, Predicate drop) {
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && drop(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    while (end > start) {
        const int32_t before = text.moveIndex32(end, -1);
        if (!drop(text.char32At(before)))
            break;
        end = before;
    }
    return UnicodeString(text, start, end - start);
}

UnicodeString firstSentenceOf(std::string_view text) {
    // Written out before the search, since the points in "z. B. Spur" or "Nr. 5" would otherwise
    // pass for sentence ends. "ca. 3 Pausen entfernt. Weiter?" becomes "circa 3 Pausen entfernt."
    const UnicodeString written = writeOutAbbreviations(unicode(Base::Unicode::trimWhitespace(text)));
    const icu::RegexPattern* pattern = patterns().sentenceEnd.get();
    if (pattern == nullptr)
        return written;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(written, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return written;
    return UnicodeString(written, 0, matcher->end(status));
}

// Returns at least one piece, the whole text when the separator is absent; plan relies on this
// when it takes the first piece unchecked.
std::vector<UnicodeString> splitAt(const UnicodeString& text, const UnicodeString& separator) {
    std::vector<UnicodeString> pieces;
    int32_t from = 0;
    while (true) {
        const int32_t at = text.indexOf(separator, from);
        if (at < 0) {
            pieces.push_back(UnicodeString(text, from));
            return pieces;
        }
        pieces.push_back(UnicodeString(text, from, at - from));
        from = at + separator.length();
    }
}

std::string plainSteps(std::int64_t count) {
    return std::to_string(count);
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& abbreviations() {
    static const std::vector<std::pair<std::string, std::string>> table{
        {"z. B.", "zum Beispiel"}, {"z.B.", "zum Beispiel"},  {"bzw.", "beziehungsweise"},
        {"ca.", "circa"},          {"usw.", "und so weiter"}, {"ggf.", "gegebenenfalls"},
        {"Nr.", "Nummer"}};
    return table;
}

std::string replace(std::string_view text, std::string_view pattern, const Transform& transform) {
    // Compiled on every call, unlike the fixed patterns.
    const auto compiled = compile(unicode(pattern));
    if (!compiled)
        return std::string(text);
    return utf8(rewrite(unicode(text), compiled.get(), transform));
}

// "Spur 2 · -3 dB" becomes "Spur 2 · minus 3 dB" in the sign step, "Spur 2 · minus 3 Dezibel" in
// the unit step and "Spur 2, minus 3 Dezibel" in the separator step.
std::string spoken(std::string_view text) {
    const Patterns& p = patterns();
    UnicodeString out = writeOutAbbreviations(unicode(text));
    // Clock times go before signs and units. A duration starts with a digit, so "-1:30" still
    // meets the sign pattern afterwards and ends as "minus 1 Minute 30 Sekunden".
    out = rewrite(out, p.clockWithHours.get(), [](const std::vector<std::string>& g) {
        return duration(number(g[1]), number(g[2]), number(g[3]));
    });
    out = rewrite(out, p.clock.get(),
                  [](const std::vector<std::string>& g) { return duration(0, number(g[1]), number(g[2])); });
    out = rewrite(out, p.sign.get(), [](const std::vector<std::string>& g) { return g[1] + "minus "; });
    // The singular is for a number written exactly "1"; "1,0 s" becomes "1,0 Sekunden".
    out = rewrite(out, p.unit.get(),
                  [](const std::vector<std::string>& g) { return g[1] + unitWords(g[2], g[1] == "1"); });
    out = rewrite(out, p.separator.get(), [](const std::vector<std::string>&) { return std::string(", "); });
    // Quotation marks, the ellipsis and key symbols are deleted without a space in their place.
    // The whitespace and mark steps must follow, as they close the gaps this leaves.
    static const std::array<UnicodeString, 12> removed{
        UnicodeString(u"\u201E"), UnicodeString(u"\u201C"), UnicodeString(u"\u201D"),
        UnicodeString(u"\u201A"), UnicodeString(u"\u2018"), UnicodeString(u"\""),
        UnicodeString(u"\u2026"), UnicodeString(u"\u238B"), UnicodeString(u"\u21A9"),
        UnicodeString(u"\u2325"), UnicodeString(u"\u2318"), UnicodeString(u"\u21E7")};
    const UnicodeString nothing;
    for (const auto& glyph : removed)
        out.findAndReplace(glyph, nothing);
    out = rewrite(out, p.whitespace.get(), [](const std::vector<std::string>&) { return std::string(" "); });
    // Must run before the comma step: "Fertig · ." is "Fertig, ." by now, turns into "Fertig,."
    // here and into "Fertig." next.
    out = rewrite(out, p.spaceBeforeMark.get(), [](const std::vector<std::string>& g) { return g[1]; });
    out = rewrite(out, p.commaBeforeMark.get(), [](const std::vector<std::string>& g) { return g[1]; });
    out = rewrite(out, p.spaceAfterMark.get(), [](const std::vector<std::string>& g) { return g[1] + " "; });
    // A separator at either end of the text has become a comma, which is cut off here.
    return utf8(trimmed(out, [](UChar32 c) { return c == u' ' || c == u','; }));
}

std::string firstSentence(std::string_view text) {
    return utf8(firstSentenceOf(text));
}

// "3 Pausen entfernt · 12 s kürzer · Ein Rückgängig-Schritt" becomes "3 Pausen entfernt, 12
// Sekunden kürzer."
std::string result(std::string_view text) {
    static const UnicodeString undoNote(u"ein rückgängig-schritt");
    std::vector<UnicodeString> kept;
    for (const auto& piece : splitAt(firstSentenceOf(text), UnicodeString(u"\u00B7"))) {
        const UnicodeString part = trimmed(piece, isBlank);
        if (part.isEmpty())
            continue;
        UnicodeString lower = part;
        // A fixed locale keeps the comparison independent of the machine's language setting. The
        // lowered copy serves the test alone; the part is kept as written.
        lower.toLower(icu::Locale::getGerman());
        if (lower.startsWith(undoNote))
            continue;
        kept.push_back(part);
    }
    // Empty text, or text holding nothing but the undo note, ends here.
    if (kept.empty())
        return spoken("Erledigt.");
    UnicodeString joined = kept[0];
    if (kept.size() > 1)
        joined.append(u", ").append(kept[1]);
    // The sentence's own point may have gone with a dropped part.
    if (!joined.endsWith(u"."))
        joined.append(u'.');
    return spoken(utf8(joined));
}

// Adds the options to the prompt when they are few, short and not all named in it already: "Welche
// Spur?" with "Anna · Spur 1" and "Ben · Spur 2" becomes "Welche Spur: Anna oder Ben?"
std::string question(const AssistantQuestion& question) {
    using Slot = AssistantQuestion::Slot;
    UnicodeString prompt = trimmed(unicode(question.prompt), isBlank);
    const auto* plain = std::get_if<Slot::Plain>(&question.slot.value);
    // These two kinds are spoken as the bare prompt, whatever options they carry.
    if (std::holds_alternative<Slot::Proposal>(question.slot.value) ||
        (plain != nullptr && *plain == Slot::Plain::confirmName))
        return spoken(utf8(prompt));
    const UnicodeString separator(u" \u00B7 ");
    std::vector<UnicodeString> titles;
    for (const auto& option : question.options) {
        const UnicodeString title = unicode(option.title);
        const int32_t at = title.indexOf(separator);
        titles.push_back(at < 0 ? title : UnicodeString(title, 0, at));
    }
    bool shortTitles = true;
    bool oneMissing = false;
    UnicodeString foldedPrompt = prompt;
    // Prompt and titles are both case-folded, so a title counts as named in any capitalisation.
    foldedPrompt.foldCase();
    for (const auto& title : titles) {
        // Counted in graphemes, so an umlaut is one character however it is encoded. One title
        // over 32 is enough to leave the whole list out.
        if (Base::Unicode::graphemeCount(utf8(title)) > 32)
            shortTitles = false;
        UnicodeString folded = title;
        folded.foldCase();
        if (foldedPrompt.indexOf(folded) < 0)
            oneMissing = true;
    }
    if ((titles.size() == 2 || titles.size() == 3) && shortTitles && oneMissing) {
        // The question mark moves behind the list. The prompt was trimmed at the start, so no
        // trailing blank can hide it.
        if (prompt.endsWith(u"?"))
            prompt.truncate(prompt.length() - 1);
        std::vector<std::string> named;
        for (const auto& title : titles)
            named.push_back(utf8(title));
        prompt.append(u": ").append(unicode(listed(named, "oder"))).append(u'?');
    }
    return spoken(utf8(prompt));
}

// One step is read out by its line, two to four by their titles ("2 Schritte: A und B.
// Ausführen?"), and more by their number alone.
std::string plan(const AssistantPlan& plan) {
    const std::size_t count = plan.steps.size();
    if (count == 0)
        return spoken("Nichts zu tun.");
    std::string text;
    if (count == 1) {
        const std::string line = plan.lines.empty() ? plan.steps.front().spec().title : plan.lines.front();
        const auto pieces = splitAt(unicode(line), UnicodeString(u" \u00B7 "));
        UnicodeString kept = pieces[0];
        // The dot is put back between the two parts so that spoken turns it into a comma.
        if (pieces.size() > 1)
            kept.append(u" \u00B7 ").append(pieces[1]);
        text = utf8(kept);
    } else if (count <= 4) {
        std::vector<std::string> titles;
        for (const auto& step : plan.steps)
            titles.push_back(step.spec().title);
        text = plainSteps(static_cast<std::int64_t>(count)) + " Schritte: " + listed(titles, "und");
    } else {
        text = plainSteps(static_cast<std::int64_t>(count)) + " Schritte geplant";
    }
    return spoken(text + ". Ausführen?");
}

std::string failure(const AssistantError& error) {
    // The abbreviations are already written out by firstSentence, so the second pass in spoken
    // finds none left.
    return spoken(firstSentence(error.errorDescription()));
}

std::string finished(std::int64_t steps) {
    // Covers zero and negative counts as well as a single step.
    if (steps < 2)
        return spoken("Erledigt.");
    return spoken("Alle " + std::to_string(steps) + " Schritte erledigt.");
}

std::string milestone(AssistantCommandID id, const std::optional<std::string>& line) {
    // No line counts as an empty one, which result answers with "Erledigt."
    const std::string text = line.value_or("");
    const auto contains = [&text](std::string_view part) { return text.find(part) != std::string::npos; };
    switch (id) {
    case AssistantCommandID::speakerFollow:
        return spoken("Der Multicam-Schnitt ist fertig.");
    case AssistantCommandID::transcribe:
        return spoken("Die Transkription ist fertig.");
    case AssistantCommandID::syncAudio:
        // A line that mentions "Prüfstelle" gets neither fixed sentence; it falls through to
        // result, so its own words are spoken. The searches are case-sensitive.
        if (contains("bereits synchron") && !contains("Prüfstelle"))
            return spoken("Die Aufnahmen liegen bereits synchron.");
        if (contains("ausgerichtet") && !contains("Prüfstelle"))
            return spoken("Alle Aufnahmen sind synchronisiert.");
        return result(text);
    default:
        return result(text);
    }
}

std::string fillersFound(std::int64_t count) {
    // The only case that does not end by asking "Entfernen?".
    if (count == 0)
        return "Ich habe keine Füllwörter erkannt.";
    if (count == 1)
        return "Ich habe ein mögliches Füllwort erkannt. Der Vorschlag steht zum Prüfen im Panel. Entfernen?";
    return "Ich habe " + std::to_string(count) +
           " mögliche Füllwörter erkannt. Die Vorschläge stehen zum Prüfen im Panel. Entfernen?";
}

// Nothing is carried over: 125 minutes and 30 seconds stay "125 Minuten 30 Sekunden". Parts that
// are zero are skipped, so one hour sharp is "1 Stunde".
std::string duration(std::int64_t hours, std::int64_t minutes, std::int64_t seconds) {
    std::vector<std::string> parts;
    if (hours >= 1)
        parts.push_back(hours == 1 ? "1 Stunde" : std::to_string(hours) + " Stunden");
    if (minutes >= 1)
        parts.push_back(minutes == 1 ? "1 Minute" : std::to_string(minutes) + " Minuten");
    // The second test makes an all-zero duration "0 Sekunden" instead of an empty string.
    if (seconds > 0 || parts.empty())
        parts.push_back(seconds == 1 ? "1 Sekunde" : std::to_string(seconds) + " Sekunden");
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += ' ';
        out += part;
    }
    return out;
}

std::string listed(const std::vector<std::string>& items, std::string_view joiner) {
    if (items.empty())
        return {};
    if (items.size() == 1)
        return items.front();
    std::string out;
    // Stops before the last item, which is added after the joiner.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += items[i];
    }
    out += ' ';
    out += joiner;
    out += ' ';
    out += items.back();
    return out;
}

std::string orderHints() {
    const auto& all = AssistantRegistry::commands();
    std::string out;
    // Relies on commands() listing the editor commands first: the loop starts at their count, and
    // any other order would skip the wrong ones.
    for (std::size_t k = AssistantRegistry::editorCommands().size(); k < all.size(); ++k)
        out += (out.empty() ? "" : " ") + spoken(all[k].example) + ".";
    return out;
}

} // namespace PodcastCore::AssistantSpeechWording
