// The values an order names (counts, levels, lengths, times) and the German writing of numbers and
// times that every assistant text uses. No locale is involved: digits go through to_chars and snprintf
// of integers only.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "Base/GermanNumber.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

namespace PodcastCore::AssistantInterpreter {

namespace {

// A clock reading such as "1:30" is a number token too, and a number token may lack its value.
// Callers dereference the value right after this test, so all three conditions have to hold.
bool isPlainNumber(const Token& t) {
    return t.kind == Token::Kind::number && t.value && !t.isClock;
}

bool isWord(const std::vector<Token>& t, std::size_t i) {
    return i < t.size() && t[i].kind == Token::Kind::word;
}

} // namespace

// Accepts whole counts from 0 to 999, in digits or as one of Words::numberWords(). With `articles`
// false, a word in Words::articles() is refused before the number table is asked, where "ein"
// stands as 1.
std::optional<std::int64_t> integer(const Token& token, bool articles) {
    if (token.kind == Token::Kind::number) {
        if (!token.value || token.isClock)
            return std::nullopt;
        double v = *token.value;
        // NaN fails the first comparison, so the cast below sees whole values in range: 999
        // passes, while 2.5, -1 and 1000 give nothing.
        if (v != std::round(v) || v < 0 || v >= 1000)
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (token.kind == Token::Kind::word) {
        if (!articles && Words::articles().contains(token.key))
            return std::nullopt;
        const auto& numbers = Words::numberWords();
        if (auto it = numbers.find(token.key); it != numbers.end())
            return it->second;
    }
    return std::nullopt;
}

// Gives the level and the index of its number token. A value with a decibel unit wins at once,
// even behind an earlier plain number. The first number with no word behind it is kept as a
// fallback, returned only with `bare`: in "3 Spuren auf -6" that is -6, as the 3 has a word behind
// it.
std::optional<std::pair<double, std::size_t>> decibels(const Clause& clause, Spans& spans,
                                                       const std::vector<Frame::Value>& values, bool bare) {
    const auto& t = clause.tokens;
    std::optional<std::pair<double, std::size_t>> candidate;
    for (const Frame::Value& said : values) {
        if (said.clock)
            continue;
        const std::size_t i = said.first;
        double value = said.value;
        // A spoken "minus" is a token of its own. The absolute value keeps "minus -6" at -6
        // instead of turning it positive.
        const bool minus = i > 0 && t[i - 1].key == "minus";
        if (minus)
            value = -std::abs(value);
        if (said.unit == Words::Role::decibel) {
            spans.take(minus ? i - 1 : i, i + 1);
            return std::pair{value, i};
        }
        if (!candidate && (i + 1 == t.size() || t[i + 1].kind != Token::Kind::word))
            candidate = std::pair{value, i};
    }
    // The fallback's words are marked as read only when it is returned; otherwise they stay open
    // for other readers.
    if (bare && candidate)
        spans.take(candidate->second > 0 && t[candidate->second - 1].key == "minus" ? candidate->second - 1
                                                                                    : candidate->second,
                   candidate->second);
    if (bare)
        return candidate;
    return std::nullopt;
}

// The first value with a millisecond, second or minute unit wins, "2 Sekunden" being 2 * 1000 =
// 2000. Without one, the first number that is neither a clock nor a level counts as milliseconds
// already.
std::optional<double> milliseconds(Spans& spans, const std::vector<Frame::Value>& values) {
    std::optional<double> candidate;
    std::size_t at = 0;
    for (const Frame::Value& said : values) {
        if (said.clock)
            continue;
        const std::size_t i = said.first;
        const double value = said.value;
        const double scale = said.unit == Words::Role::millisecond ? 1
                             : said.unit == Words::Role::second    ? 1000
                             : said.unit == Words::Role::minute    ? 60000
                                                                   : 0;
        if (scale > 0) {
            spans.take(i, i + 1);
            return value * scale;
        }
        if (said.unit == Words::Role::decibel)
            continue;
        if (!candidate) {
            candidate = value;
            at = i;
        }
    }
    if (candidate)
        spans.take(at);
    return candidate;
}

// Reads the times without marking words as read for the caller: the spans filled here are thrown
// away.
std::vector<TimeMention> times(const Clause& clause, const Skip& skip) {
    Spans unused(clause);
    return times(clause, unused, skip);
}

// One walk from left to right; a mention holds seconds and its first and last token. A branch that
// uses several tokens moves `i` past all of them, so no number is counted in two mentions. A token
// in `skip` starts no mention.
std::vector<TimeMention> times(const Clause& clause, Spans& spans, const Skip& skip) {
    const auto& t = clause.tokens;
    std::vector<TimeMention> out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (skip.contains(i)) {
            ++i;
            continue;
        }
        const Token& token = t[i];
        // The unit may come first: "Minute 3" is 180. A one-byte unit key is not taken in this
        // position. If the word is no unit, just the word is passed and the number gets its own
        // turn.
        if (token.kind == Token::Kind::word && i + 1 < t.size() && isPlainNumber(t[i + 1])) {
            double value = *t[i + 1].value;
            bool longKey = token.key.size() >= 2;
            if (longKey && Words::minuteUnits().contains(token.key)) {
                out.push_back({value * 60, i, i + 1});
                i += 2;
            } else if (longKey && Words::secondsUnits().contains(token.key)) {
                out.push_back({value, i, i + 1});
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (token.kind != Token::Kind::number || !token.value) {
            ++i;
            continue;
        }
        double value = *token.value;
        if (token.isClock) {
            out.push_back({value, i, i});
            ++i;
            continue;
        }
        if (isWord(t, i + 1)) {
            const std::string& unit = t[i + 1].key;
            if (Words::secondsUnits().contains(unit)) {
                out.push_back({value, i, i + 1});
                i += 2;
            } else if (Words::minuteUnits().contains(unit)) {
                // "1 Minute 30 Sekunden" gives 60 + 30 = 90 and ends on the second unit; in "2
                // Minuten 15" the plain number closes the mention at 135.
                double total = value * 60;
                std::size_t end = i + 1;
                if (i + 2 < t.size() && isPlainNumber(t[i + 2])) {
                    total += *t[i + 2].value;
                    end = i + 2;
                    if (i + 3 < t.size() && Words::secondsUnits().contains(t[i + 3].key))
                        end = i + 3;
                }
                out.push_back({total, i, end});
                i = end + 1;
            } else if (Words::hourUnits().contains(unit)) {
                out.push_back({value * 3600, i, i + 1});
                i += 2;
            } else if (Words::milliseconds().contains(unit)) {
                out.push_back({value / 1000, i, i + 1});
                i += 2;
            } else {
                // A number before a word that is no time unit, as in "3 Spuren", is no time, even
                // behind a preposition: the tests below are reached only without a word behind the
                // number.
                ++i;
            }
            continue;
        }
        // "zu eins dreißig": minutes and seconds spoken as two numbers.
        if (i > 0 && Words::timePrepositions().contains(t[i - 1].key) && i + 1 < t.size() &&
            isPlainNumber(t[i + 1]) && !skip.contains(i + 1) && value >= 0 && value == std::round(value) &&
            *t[i + 1].value >= 0 && *t[i + 1].value < 60 && *t[i + 1].value == std::round(*t[i + 1].value) &&
            (i + 2 >= t.size() || t[i + 2].kind != Token::Kind::word ||
             !Words::decibelUnits().contains(t[i + 2].key))) {
            // "zu 1 30" becomes 1 * 60 + 30 = 90. If the second number is a fraction, 60 or more,
            // or a level, the first is read alone below.
            out.push_back({value * 60 + *t[i + 1].value, i, i + 1});
            i += 2;
            continue;
        }
        // Without a unit, a number counts as seconds when a time preposition or a "-" stands
        // before it, like the end of "1:00 - 90".
        if (i > 0 && (Words::timePrepositions().contains(t[i - 1].key) || t[i - 1].key == "-"))
            out.push_back({value, i, i});
        ++i;
    }
    for (const auto& m : out) {
        spans.take(m.first, m.last);
        // "ab 1:00", "um 2:00": the preposition is read with its time.
        if (m.first > 0 && Words::timePrepositions().contains(clause.tokens[m.first - 1].key) &&
            clause.tokens[m.first - 1].kind == Token::Kind::word)
            spans.take(m.first - 1);
    }
    return out;
}

// One word can have several roles, since each call sets a further flag in the same entry: "bis"
// gets `end` and `closing`, "to" gets `closing` and `point`. The table holds key forms, so `key`
// has to be one; an unknown word gives a default TimeWord.
TimeWord timeWord(std::string_view key) {
    static const std::unordered_map<std::string, TimeWord> table = [] {
        std::unordered_map<std::string, TimeWord> t;
        const auto set = [&](const std::vector<std::string_view>& words, bool TimeWord::*role) {
            for (const auto& key : Words::keys(words))
                t[key].*role = true;
        };
        set({"ab", "nach", "seit", "hinter", "from", "after", "since"}, &TimeWord::start);
        set({"bis", "vor", "until", "before", "till"}, &TimeWord::end);
        set({"bis", "vor", "until", "before", "till", "to"}, &TimeWord::closing);
        set({"von", "zwischen", "from", "between"}, &TimeWord::opening);
        set({"zwischen", "between"}, &TimeWord::paired);
        set({"bei", "um", "zu", "auf", "at", "to"}, &TimeWord::point);
        return t;
    }();
    const auto found = table.find(std::string(key));
    return found == table.end() ? TimeWord{} : found->second;
}

// An index of `i - 1` at i = 0 wraps to the largest size_t and fails the bounds test, like an
// index past the end.
TimeWord timeWordAt(const std::vector<Token>& tokens, std::size_t i) {
    return i < tokens.size() && tokens[i].kind == Token::Kind::word ? timeWord(tokens[i].key) : TimeWord{};
}

// NaN has to be caught first, as std::clamp would let it through.
std::string number(double value) {
    if (std::isnan(value))
        return "0";
    // Beyond this nothing a user names is meant; the bound keeps every conversion defined.
    return Base::GermanNumber::fixed(std::clamp(value, -1e15, 1e15), 3, {.trimZeros = true});
}

// 65.25 becomes "1:05,25" and 3661 becomes "1:01:01". Negative input counts as 0, so a caller that
// wants a sign writes it itself.
std::string time(double seconds) {
    // Not a number counts as 0; a huge value is capped so that the whole milliseconds stay exact.
    double value = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, 1e12);
    // Rounding to whole milliseconds before the split lets 59.9996 carry over into "1:00";
    // rounding the seconds alone would give "0:60".
    auto ms = static_cast<std::int64_t>(std::round(value * 1000));
    std::int64_t h = ms / 3600000, m = (ms / 1000 - h * 3600) / 60, s = (ms / 1000) % 60, f = ms % 1000;
    char text[64];
    if (ms < 3600000)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(h),
                      static_cast<long long>(m), static_cast<long long>(s));
    std::string out = text;
    // With f = 50 the text "050" is cut to "05". A zero fraction must not get here, or the comma
    // would stand alone.
    if (f >= 1) {
        std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(f));
        std::string fraction = text;
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += "," + fraction;
    }
    return out;
}

// number() gets the magnitude and the sign is written here, as U+2212 and not as a hyphen. Zero,
// negative zero and NaN give "0".
std::string signedLevel(double decibels) {
    if (decibels < 0)
        return "\u2212" + number(-decibels);
    if (decibels > 0)
        return "+" + number(decibels);
    return "0";
}

// Throws outOfRange for a time before 0 or beyond the larger of 30 s and the duration plus 15 s: a
// 10 s session allows 30 s, a 60 s session 75 s.
void checkTime(double seconds, const AssistantContext& context) {
    // A duration from the host may be anything; the sum must not overflow.
    std::int64_t grace = frames(15);
    std::int64_t duration = std::max<std::int64_t>(context.duration, 0);
    std::int64_t end = std::max(frames(30), duration > INT64_MAX - grace ? INT64_MAX : duration + grace);
    if (seconds >= 0 && seconds <= static_cast<double>(end) / sessionRate)
        return;
    if (seconds < 0)
        throw AssistantError(AssistantError::Kind::outOfRange,
                             "\u2212" + time(-seconds) + " liegt vor dem Sessionanfang (0:00).");
    // The message names the session's duration, not the wider bound that was tested.
    throw AssistantError(AssistantError::Kind::outOfRange,
                         time(seconds) + " liegt hinter dem Sessionende (" +
                             time(static_cast<double>(context.duration) / sessionRate) + ").");
}

} // namespace PodcastCore::AssistantInterpreter
