/*
 * Turns recognised speech and the assistant's current state into decisions: whether to listen,
 * what a transcript means, and what an interruption stops. A transcript first loses the words that
 * echo the assistant's own line, then is searched for the wake phrase, and after that, depending
 * on the listening mode, is tested for a stop order or taken whole as an answer. Interruption
 * orders are recognised by comparing folded words with fixed key sets, so the sets and the input
 * must go through the same folding. Nothing is remembered between calls; the caller passes in the
 * state and carries out the result.
 */
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include "Base/Unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string_view>
#include <vector>

namespace PodcastCore {

namespace {

// Entries are folded like the spoken text they are compared with, so they can be written in
// ordinary spelling; entries that fold to the same key merge into one.
AssistantInterruption::KeySet keys(std::initializer_list<std::string_view> entries) {
    AssistantInterruption::KeySet out;
    for (std::string_view entry : entries)
        out.insert(assistantKeyForm(entry));
    return out;
}

std::vector<std::string> words(const std::string& keyForm) {
    std::vector<std::string> out;
    std::istringstream in(keyForm);
    for (std::string word; std::getline(in, word, ' ');)
        if (!word.empty())
            out.push_back(word);
    return out;
}

std::string joined(const std::vector<std::string>& words, std::size_t from = 0) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from)
            out += ' ';
        out += words[i];
    }
    return out;
}

// The byte ranges of the runs between Unicode white space; a malformed byte counts as no white space.
std::vector<std::pair<std::size_t, std::size_t>> spans(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // U8_NEXT counts in int32_t, so text beyond INT32_MAX bytes is left out of the runs.
    const auto size = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t i = 0;
    std::size_t begin = 0;
    bool inWord = false;
    while (i < size) {
        const auto at = static_cast<std::size_t>(i);
        UChar32 c;
        // Moves i past the character and makes c negative for malformed input, which is why the
        // start offset is saved in "at" beforehand.
        U8_NEXT(text.data(), i, size, c);
        const bool white = c >= 0 && u_isUWhiteSpace(c);
        if (white && inWord)
            out.emplace_back(begin, at);
        else if (!white && !inWord)
            begin = at;
        inWord = !white;
    }
    // A word that reaches the end of the text has no white space after it to close its run.
    if (inWord)
        out.emplace_back(begin, static_cast<std::size_t>(size));
    return out;
}

// The text from a byte offset on, without white space and line breaks at either end.
std::string trimmedFrom(std::string_view text, std::size_t start) {
    // The min keeps substr from throwing when the offset lies past the end; the result is then
    // empty.
    return std::string(Base::Unicode::trimWhitespace(text.substr(std::min(start, text.size()))));
}

} // namespace

const AssistantInterruption::KeySet& AssistantInterruption::stopWords() {
    static const KeySet words = keys({"stopp", "stop", "halt", "ruhe", "still", "psst", "pst", "schweig",
                                      "genug", "quiet", "silence", "enough", "hush"});
    return words;
}

// These words are removed before anything else is compared, so a phrase entry that contained one
// of them could not match.
const AssistantInterruption::KeySet& AssistantInterruption::fillers() {
    static const KeySet set =
        keys({"bitte", "jetzt", "sofort", "mal", "doch", "einfach", "please", "now", "right"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::articles() {
    static const KeySet set = keys({"die", "den", "das", "der", "diese", "diesen", "the", "this"});
    return set;
}

// Compared with the whole order, words in sequence, after fillers are gone. "hör auf zu reden" has
// four words, the most that read() lets through.
const AssistantInterruption::KeySet& AssistantInterruption::quietPhrases() {
    static const KeySet set = keys({"sei still", "sei ruhig", "hör auf", "hoer auf", "hör auf zu reden",
                                    "nicht sprechen", "ansage stopp", "ansage stoppen", "stopp die ansage",
                                    "shut up", "be quiet", "stop talking", "stop speaking"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::dropWords() {
    static const KeySet set = keys({"abbrechen", "abbruch", "verwerfen", "cancel", "discard"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::dropPhrases() {
    static const KeySet set = keys({"vergiss es", "vergiss das", "lass es", "lass das", "lass es sein",
                                    "forget it", "never mind", "nevermind"});
    return set;
}

const AssistantInterruption::KeySet& AssistantInterruption::jobNouns() {
    static const KeySet set = keys({"bearbeitung", "verarbeitung", "vorgang", "ablauf", "auftrag", "job",
                                    "berechnung", "analyse", "processing", "task", "process", "operation"});
    return set;
}

// "brich" and "ab" are separate entries because the verb splits around its object: "brich die
// bearbeitung ab" is verb, article, noun, verb.
const AssistantInterruption::KeySet& AssistantInterruption::stopVerbs() {
    static const KeySet set = keys({"abbrechen", "abbruch", "stoppen", "stopp", "stop", "beenden", "beende",
                                    "anhalten", "halt", "brich", "ab", "cancel", "abort", "end"});
    return set;
}

// Sorts the order into one of three meanings by tests that run from the most specific to the
// loosest. "bitte stopp jetzt" shrinks to "stopp" and stops the voice; "abbrechen" alone drops the
// dialogue, while "bearbeitung abbrechen" stops the job.
std::optional<AssistantInterruption> AssistantInterruption::read(std::string_view text) {
    std::vector<std::string> content;
    for (auto& word : words(assistantKeyForm(text)))
        if (!fillers().contains(word))
            content.push_back(std::move(word));
    // The empty check is also needed by the tests below: "all" holds for an empty list, so a line
    // of mere fillers would otherwise read as stopSpeaking.
    if (content.empty() || content.size() > 4)
        return std::nullopt;
    const auto all = [&content](auto&& test) {
        for (const auto& word : content)
            if (!test(word))
                return false;
        return true;
    };
    const auto any = [&content](const KeySet& set) {
        for (const auto& word : content)
            if (set.contains(word))
                return true;
        return false;
    };
    // A noun and a verb must both be present and nothing but articles may stand beside them.
    // "stopp den export" fails here, since "export" is in none of the three sets, and matches
    // nothing further down either.
    if (any(jobNouns()) && any(stopVerbs()) && all([](const std::string& w) {
            return jobNouns().contains(w) || stopVerbs().contains(w) || articles().contains(w);
        }))
        return stopJob;
    if (all([](const std::string& w) { return stopWords().contains(w); }))
        return stopSpeaking;
    const std::string phrase = joined(content);
    if (quietPhrases().contains(phrase))
        return stopSpeaking;
    if (all([](const std::string& w) { return dropWords().contains(w); }))
        return dropDialogue;
    if (dropPhrases().contains(phrase))
        return dropDialogue;
    return std::nullopt;
}

// Tries the last word, then the last two, then the last three, so that talk before the order does
// not matter. "stopp bitte" fails at one word, because a lone filler reads as nothing, and
// succeeds at two.
bool AssistantInterruption::endsWithStop(std::string_view text) {
    const auto all = words(assistantKeyForm(text));
    for (std::size_t k = 1; k <= 3 && k <= all.size(); ++k) {
        const auto found = read(joined(all, all.size() - k));
        if (found && *found == stopSpeaking)
            return true;
    }
    return false;
}

namespace AssistantWakeWord {

const std::unordered_set<std::string>& greetings() {
    static const AssistantInterruption::KeySet set = keys({"hey", "hei", "hej", "hay", "he", "hi", "ey"});
    return set;
}

// Besides the name itself, plain German spellings of how it sounds: no multilingual recogniser model is
// installed here to learn the written forms from.
const std::unordered_set<std::string>& names() {
    static const AssistantInterruption::KeySet set =
        keys({"Brisolette", "Brisolett", "Brisolete", "Brissolette", "Prisolette", "Brisolet"});
    return set;
}

// Works on tokens to find the phrase but cuts the original transcript by byte offset, so the
// command keeps its spelling and punctuation. In "Hey, Brisolette: Export starten" the comma and
// colon are skipped and "Export starten" is returned.
std::optional<std::string> command(std::string_view transcript) {
    using Kind = AssistantInterpreter::Token::Kind;
    const auto list = AssistantInterpreter::tokens(transcript);
    const auto between = [](const AssistantInterpreter::Token& t) {
        return t.kind == Kind::separator || t.kind == Kind::symbol;
    };
    std::optional<std::size_t> name;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].kind != Kind::word || !greetings().contains(list[i].key))
            continue;
        std::size_t j = i + 1;
        while (j < list.size() && between(list[j]))
            ++j;
        // No break here: a later wake phrase overwrites an earlier one, so a repeated call starts
        // the command afresh.
        if (j < list.size() && list[j].kind == Kind::word && names().contains(list[j].key))
            name = j;
    }
    if (!name)
        return std::nullopt;
    std::size_t next = *name + 1;
    while (next < list.size() && between(list[next]))
        ++next;
    // An empty string says that the phrase was heard without a command; heard() makes a turn of
    // it, unlike the absent result above.
    if (next == list.size())
        return std::string();
    return trimmedFrom(transcript, list[next].range.lower);
}

} // namespace AssistantWakeWord

namespace AssistantEcho {

namespace {

// Keys are written as the tokeniser folds them; never long however many letters they have.
const std::unordered_set<std::string>& numbers() {
    static const std::unordered_set<std::string> set{
        "null",    "zero",    "eins",   "eine",    "zwei",   "drei",   "vier",    "funf",    "fuenf",
        "sechs",   "sieben",  "acht",   "neun",    "zehn",   "elf",    "zwolf",   "zwoelf",  "zwanzig",
        "hundert", "tausend", "erste",  "erster",  "ersten", "zweite", "zweiter", "zweiten", "dritte",
        "dritter", "dritten", "vierte", "vierten", "four",   "five",   "three",   "seven",   "eight",
        "nine",    "eleven",  "twelve", "first",   "second", "third",  "fourth"};
    return set;
}

// Characters as the user sees them. Folded keys are nearly always ASCII, where each byte is one.
std::size_t length(const std::string& key) {
    // A carriage return also takes the slow path, since CR LF is two bytes but one grapheme.
    for (unsigned char c : key)
        if (c >= 0x80 || c == '\r')
            return Base::Unicode::graphemeCount(key);
    return key.size();
}

// One word of a transcript or line, with the byte offset at which its token starts in the source
// text.
struct Word {
    std::string key;
    bool isLong = false;
    std::size_t start = 0;
};

// Long words may match loosely, short ones must be equal. Number words count as short because
// "vier" would otherwise pass for "vierte".
bool isLongKey(const std::string& key) {
    return length(key) >= 4 && !numbers().contains(key);
}

std::vector<Word> wordsOf(std::string_view text) {
    using Kind = AssistantInterpreter::Token::Kind;
    std::vector<Word> out;
    for (const auto& token : AssistantInterpreter::tokens(text)) {
        switch (token.kind) {
        case Kind::word:
            out.push_back({token.key, isLongKey(token.key), token.range.lower});
            break;
        case Kind::number:
            out.push_back({token.key, false, token.range.lower});
            break;
        case Kind::quoted:
            // The pieces of a quotation share the offset of the whole token, so a cut at one of
            // them keeps the quotation from its start.
            for (const auto& piece : words(token.key))
                out.push_back({piece, isLongKey(piece), token.range.lower});
            break;
        case Kind::separator:
        case Kind::symbol:
            break;
        }
    }
    return out;
}

// Tolerates different endings: one key must begin with the other and be at most three characters
// longer. "spur" fits "spuren", but "export" does not fit "exportiere", which has four more.
bool approximately(const std::string& key, const std::string& entry) {
    if (key == entry)
        return true;
    const std::size_t a = length(key), b = length(entry);
    if ((a > b ? a - b : b - a) > 3)
        return false;
    return key.starts_with(entry) || entry.starts_with(key);
}

bool matches(const std::string& key, const std::vector<std::string>& set) {
    for (const auto& entry : set)
        if (approximately(key, entry))
            return true;
    return false;
}

std::string textFrom(std::string_view text, std::size_t start) {
    return trimmedFrom(text, start);
}

} // namespace

// Finds where the echo of the line ends and the user's words begin. With the line "die spur ist
// jetzt stumm", the transcript "die spur ist lauter" leaves "lauter", while "die spur ist" leaves
// "ist" as pending, because the line could still be going on. A default Split, with empty rest,
// means that the whole transcript was echo.
Split split(std::string_view transcript, std::string_view line) {
    const std::vector<Word> heard = wordsOf(transcript);
    const std::vector<Word> said = wordsOf(line);
    Split out;

    // Stage 1: align the transcript with the line in order.
    std::optional<std::size_t> last, lastLong;
    std::int64_t matched = 0, misses = 0;
    std::size_t echoEnd = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const Word& h = heard[i];
        const std::size_t from = last ? *last + 1 : 0;
        // After the first hit the search looks four line words ahead for a long word but two for a
        // short one, as small words recur easily by chance.
        const std::size_t width = last ? (h.isLong ? 4 : 2) : 6;
        const std::size_t to = std::min(said.size(), from + width);
        std::optional<std::size_t> found;
        for (std::size_t k = from; k < to && !found; ++k) {
            const Word& w = said[k];
            if (h.isLong && w.isLong ? approximately(h.key, w.key) : h.key == w.key)
                found = k;
        }
        if (found) {
            ++matched;
            last = found;
            // Only a long match moves the end of the echo. Words missed before it are then counted
            // as misheard echo, and short matches after it are left to stage 3.
            if (h.isLong) {
                ++out.orderedLong;
                out.ordered = matched;
                echoEnd = i + 1;
                lastLong = found;
            }
            continue;
        }
        if (!last)
            break; // the first word must hit one of the line's first six
        ++misses;
        // One miss is allowed up to the seventh word, then a quarter of the words so far: at i = 6
        // the limit is 7 / 4 = 1, at i = 7 it is 8 / 4 = 2.
        if ((i <= 2 && misses > 1) || (i >= 3 && misses > static_cast<std::int64_t>((i + 1) / 4)))
            break;
    }

    // Stage 2: leading long words that stand in the line in any order.
    std::vector<std::string> longKeys;
    for (const auto& w : said)
        if (w.isLong)
            longKeys.push_back(w.key);
    // Catches echo that stage 1 cannot align, such as a transcript that begins in the middle of a
    // long line.
    std::size_t lead = 0;
    while (lead < heard.size() && heard[lead].isLong && matches(heard[lead].key, longKeys))
        ++lead;

    // Stage 3: the cut, and short words that still follow the line after the last long match.
    const std::size_t cut = std::max(echoEnd, lead);
    const std::size_t n = heard.size();
    // Covers an empty transcript too, and guarantees that heard[cut] exists below.
    if (cut == n)
        return out;
    // Without an ordered long match, or with more words covered out of order, there is no reliable
    // position in the line to go on from, so the remainder is taken as the user's.
    if (echoEnd == 0 || lead > echoEnd) {
        out.rest = textFrom(transcript, heard[cut].start);
        return out;
    }
    // lastLong is set here, because echoEnd is above zero only after a long match.
    std::size_t position = *lastLong;
    for (std::size_t j = cut; j < n; ++j) {
        bool followed = false;
        if (!heard[j].isLong) {
            // Each short word may skip one word of the line. The first word that does not follow,
            // or is long, starts the user's part, and the short ones before it are dropped as
            // echo.
            for (std::size_t p = position + 1; p <= position + 2 && p < said.size() && !followed; ++p)
                if (heard[j].key == said[p].key) {
                    position = p;
                    followed = true;
                }
        }
        if (!followed) {
            out.rest = textFrom(transcript, heard[j].start);
            return out;
        }
    }
    // Everything heard fits the line. It counts as finished echo if the line's last word was
    // reached with at least three ordered matches; otherwise the short tail is returned as
    // pending, for it may be echo or the user.
    if (out.ordered >= 3 && position + 1 == said.size())
        return out;
    out.rest = textFrom(transcript, heard[cut].start);
    out.pending = true;
    return out;
}

std::string strip(std::string_view transcript, std::string_view line) {
    return split(transcript, line).rest;
}

// An empty transcript counts as echo as well.
bool isEcho(std::string_view transcript, std::string_view line) {
    const Split s = split(transcript, line);
    return s.rest.empty() || s.pending;
}

// "ordered" stops at the last long match, so short words trailing after it do not help to reach
// four.
bool isFeedback(std::string_view transcript, std::string_view line) {
    const Split s = split(transcript, line);
    return s.orderedLong >= 2 && s.ordered >= 4;
}

} // namespace AssistantEcho

namespace AssistantTurnTaking {

// While the assistant speaks, listening needs headphones, since speakers would feed its voice to
// the microphone. An open answer window works without handsFree; during playback it gives way to
// the wake mode, or to off.
Listen listen(const Situation& s) {
    if (!s.speechInput || !s.panelShown || s.recording || s.micMissing || (s.speaking && !s.headphones))
        return Listen::off;
    if (s.answerOpen && s.awaiting && !s.playing)
        return Listen::answer;
    return s.handsFree ? Listen::wake : Listen::off;
}

bool opensAnswerWindow(double seconds, bool voiceTurn, bool awaiting, bool playing, bool recording) {
    return seconds > 0 && voiceTurn && awaiting && !playing && !recording;
}

namespace {

struct Cleaned {
    std::string text;
    bool pending = false;
};

// Without an echo line the text is merely trimmed and cannot be pending.
Cleaned cleaned(std::string_view text, const std::optional<std::string>& echo) {
    if (!echo)
        return {trimmedFrom(text, 0), false};
    auto split = AssistantEcho::split(text, *echo);
    return {std::move(split.rest), split.pending};
}

} // namespace

// Echo goes first, so that a stop word recognised as part of the assistant's own line does not
// silence it. The wake phrase is tested next in both listening modes and wins even over a pending
// rest.
Heard heard(std::string_view text, Listen mode, bool speaking, const std::optional<std::string>& echo) {
    const Cleaned clean = cleaned(text, echo);
    switch (mode) {
    case Listen::off:
        return Heard::nothing();
    case Listen::wake:
        if (auto command = AssistantWakeWord::command(clean.text))
            return Heard::turn(std::move(*command));
        // Looks at the end of the transcript alone, because other talk may come before the order
        // in this mode.
        if (speaking && AssistantInterruption::endsWithStop(clean.text))
            return Heard::stopVoice();
        return Heard::nothing();
    case Listen::answer:
        if (auto command = AssistantWakeWord::command(clean.text))
            return Heard::turn(std::move(*command));
        // A pending rest is held back here: taken as an answer, it could be the assistant replying
        // to itself.
        if (clean.text.empty() || (echo && clean.pending))
            return Heard::nothing();
        return Heard::turn(clean.text);
    }
    return Heard::nothing();
}

// Unlike heard(), this ignores the pending mark and returns such text. Without a wake phrase, wake
// mode yields an empty command, the other modes the cleaned text.
std::string command(std::string_view text, Listen mode, const std::optional<std::string>& echo) {
    Cleaned clean = cleaned(text, echo);
    if (auto command = AssistantWakeWord::command(clean.text))
        return *command;
    return mode == Listen::wake ? std::string() : std::move(clean.text);
}

// A negative count starts at the first word, one past the end gives an empty string. With after =
// 1, "a b  c" becomes "b c".
std::string words(std::string_view text, std::int64_t after) {
    const auto runs = spans(text);
    std::string out;
    for (std::size_t i = after < 0 ? 0 : static_cast<std::size_t>(after); i < runs.size(); ++i) {
        if (!out.empty())
            out += ' ';
        out += text.substr(runs[i].first, runs[i].second - runs[i].first);
    }
    return out;
}

// Counts the same runs that words() skips, so the count of an earlier text can serve as its
// "after".
std::int64_t wordCount(std::string_view text) {
    return static_cast<std::int64_t>(spans(text).size());
}

// Maps an order and the current state to actions; the first condition that holds decides, so the
// order of the tests matters. Results are filled by position as stopVoice, drop, stopJob, reply,
// and swapping the bool fields in Interrupt would still compile but change the meaning.
Interrupt interrupt(AssistantInterruption order, const Now& now) {
    const auto said = [](std::string_view reply) { return std::optional<std::string>(reply); };
    switch (order) {
    case AssistantInterruption::stopSpeaking:
        // Silencing the voice is the whole effect, even while a job runs. The replies below are
        // for an order that finds no voice to stop.
        if (now.speaking)
            return {true, false, false, std::nullopt};
        if (now.job)
            return {false, false, false, said(Reply::jobGoesOn)};
        if (now.reading || now.open)
            return {false, false, false, said(Reply::stillOpen)};
        return {};
    case AssistantInterruption::dropDialogue:
        // Reading is tested before the job and open after it: with a job running, a reading is
        // dropped, but something merely open is kept and the reply says that the job goes on.
        if (now.reading)
            return {now.speaking, true, false, said(Reply::dropped)};
        if (now.job)
            return {now.speaking, false, false, said(Reply::jobGoesOn)};
        if (now.open)
            return {now.speaking, true, false, said(Reply::dropped)};
        if (now.speaking)
            return {true, false, false, std::nullopt};
        return {false, false, false, said(Reply::nothingOpen)};
    case AssistantInterruption::stopJob:
        if (now.job)
            return {now.speaking, false, true, std::nullopt};
        // With no job to stop, the order falls back to dropping the dialogue.
        if (now.reading || now.open)
            return {now.speaking, true, false, said(Reply::dropped)};
        return {now.speaking, false, false, said(Reply::noJob)};
    }
    return {};
}

} // namespace AssistantTurnTaking

} // namespace PodcastCore
