#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <algorithm>
#include <optional>

// "Spur 2 stumm, nein 3", "auf minus 12 dB, nein minus 10", "Spur 1, ich meine Spur 2, stumm": what
// follows the correction takes the place of the last thing of its kind said before it, and the order is
// read as if it had been said that way.

namespace PodcastCore::AssistantInterpreter {

namespace {

using Tokens = std::vector<Token>;

// The correction that starts at i, and how many tokens it takes: "nein", "nee", "ich meine", "besser".
std::size_t marker(const Tokens& t, std::size_t i) {
    if (t[i].kind != Token::Kind::word)
        return 0;
    if (Words::role(t[i].key) == Words::Role::repair)
        return 1;
    if (t[i].key == "ich" && i + 1 < t.size() && (t[i + 1].key == "meine" || t[i + 1].key == "mein" ||
                                                  t[i + 1].key == "meinte"))
        return 2;
    // English: "…, no, track 3", "I mean track 3"; a bare "no" may be an off word.
    if (t[i].key == "i" && i + 1 < t.size() && t[i + 1].key == "mean")
        return 2;
    if (t[i].key == "no" && i > 0 && t[i - 1].kind == Token::Kind::separator && i + 1 < t.size() &&
        t[i + 1].kind == Token::Kind::separator)
        return 1;
    // "…, besser 3", "… äh besser 3"; "besser" alone inside an order may be a plain word.
    static const Words::KeySet hesitation = Words::words({Words::Role::hesitation}, {"äh", "ähm"});
    if (t[i].key == "besser" && i > 0 &&
        (t[i - 1].kind == Token::Kind::separator || hesitation.contains(t[i - 1].key)))
        return 1;
    return 0;
}

bool glue(const Token& t) {
    static const Words::KeySet words =
        Words::words({Words::Role::rather, Words::Role::hesitation}, {"doch", "äh", "ähm", "also"});
    return t.kind == Token::Kind::separator ||
           (t.kind == Token::Kind::word && (words.contains(t.key) || Words::fillers().contains(t.key)));
}

bool isUnit(const Token& t) {
    return t.kind == Token::Kind::word &&
           (Words::decibelUnits().contains(t.key) || Words::milliseconds().contains(t.key) ||
            Words::secondsUnits().contains(t.key) || Words::minuteUnits().contains(t.key));
}

bool isTimeWord(const Token& t) {
    static const Words::KeySet words = Words::words({}, {"von", "ab", "bis", "bei", "um", "from", "to",
                                                         "until", "at", "nach", "vor", "zwischen", "seit",
                                                         "after", "before"});
    return t.kind == Token::Kind::word && words.contains(t.key);
}

bool edgePhrase(const Tokens& t, std::size_t i) {
    return Words::fadeEdge(t, i) != 0;
}

// Byte span [lower, upper) in the text of what a correction replaces, or none.
std::optional<Token::Range> replaced(const Tokens& before, const Tokens& with, const AssistantContext& context,
                                     std::string_view text, const std::string& label) {
    if (with.empty() || before.empty())
        return std::nullopt;
    // "von 1:00 bis 2:00, nein von 3:00 bis 4:00", "bei 0:45, nein 0:50": the times said before, with the
    // time word in front of the first.
    const Clause said{with, text};
    const auto newTimes = times(said, {});
    const bool onlyTimes = !newTimes.empty() && std::all_of(with.begin(), with.end(), [&](const Token& t) {
        return isTimeWord(t) || t.kind == Token::Kind::separator || t.kind == Token::Kind::number ||
               Words::secondsUnits().contains(t.key) || Words::minuteUnits().contains(t.key) ||
               Words::hourUnits().contains(t.key) || Words::milliseconds().contains(t.key);
    });
    if (onlyTimes) {
        const Clause earlier{before, text};
        const auto oldTimes = times(earlier, {});
        if (oldTimes.empty())
            return std::nullopt;
        std::size_t first = newTimes.size() >= 2 ? oldTimes.front().first : oldTimes.back().first;
        std::size_t last = oldTimes.back().last;
        // "über 2 s auf 0,5 s, nein über 3 s": the length after the same label.
        if (!label.empty() && newTimes.size() == 1)
            for (const auto& m : oldTimes)
                if (m.first > 0 && before[m.first - 1].key == label) {
                    first = m.first;
                    last = m.last;
                }
        if (isTimeWord(with.front()) && first > 0 && isTimeWord(before[first - 1]))
            --first;
        return Token::Range{before[first].range.lower, before[last].range.upper};
    }
    // "Fade 500 ms nur am Anfang, nein am Ende": the edge said last.
    if (with.size() == 2 && edgePhrase(with, 0)) {
        for (std::size_t j = before.size(); j-- > 0;)
            if (edgePhrase(before, j))
                return Token::Range{before[j].range.lower, before[j + 1].range.upper};
        return std::nullopt;
    }
    // "Export WAV, nein MP3": the format said last.
    if (with.size() == 1 && with.front().kind == Token::Kind::word && namesExportFormat(with.front().key)) {
        for (std::size_t j = before.size(); j-- > 0;)
            if (before[j].kind == Token::Kind::word && namesExportFormat(before[j].key))
                return before[j].range;
        return std::nullopt;
    }
    // "nein 3", "nein Spur 3", "nein minus 10 dB": the last number (the last track number when the
    // correction names a track), with its track word or unit when the correction has them; only when the
    // correction is that number alone.
    const bool trackWord = Words::trackWords().contains(with.front().key);
    const std::size_t k = trackWord ? 1 : 0;
    const bool unit = k + 1 < with.size() && isUnit(with[k + 1]);
    if (k < with.size() && with[k].kind == Token::Kind::number && with.size() == k + 1 + (unit ? 1 : 0)) {
        // The slot the correction repeats, where it says which: the value after the same label ("über 2
        // s …, nein über 3 s"), of the same unit's kind ("nein -10 dB" a level, "nein 300 ms" a length), a
        // level by its sign ("nein -10"); else the last number.
        const auto level = [](const Token& u) { return Words::decibelUnits().contains(u.key); };
        const auto repeats = [&](std::size_t j) {
            if (!label.empty() && !(j > 0 && before[j - 1].key == label))
                return false;
            const bool unitAfter = j + 1 < before.size() && isUnit(before[j + 1]);
            if (unit)
                return unitAfter && level(before[j + 1]) == level(with[k + 1]);
            if (!trackWord && with[k].value && *with[k].value < 0)
                return (before[j].value && *before[j].value < 0) || (unitAfter && level(before[j + 1]));
            return true;
        };
        bool linked = false;
        for (std::size_t j = 0; j < before.size() && !linked; ++j)
            linked = before[j].kind == Token::Kind::number && repeats(j);
        for (std::size_t j = before.size(); j-- > 0;) {
            if (before[j].kind != Token::Kind::number || (linked && !repeats(j)))
                continue;
            if (trackWord && !(j > 0 && Words::trackWords().contains(before[j - 1].key)))
                continue;
            Token::Range r = before[j].range;
            if (trackWord && j > 0 && Words::trackWords().contains(before[j - 1].key))
                r.lower = before[j - 1].range.lower;
            if (unit && j + 1 < before.size() && isUnit(before[j + 1]))
                r.upper = before[j + 1].range.upper;
            return r;
        }
        return std::nullopt;
    }
    // "außer beim Gast, nein außer beim Moderator", "nicht auf Spur 2, ich meine nicht auf Spur 3": the
    // exception the order ends with, its word and tracks.
    const auto excepts = [](const Tokens& t, std::size_t i) {
        return t[i].kind == Token::Kind::word &&
               (Words::exclusions().contains(t[i].key) || Words::role(t[i].key) == Words::Role::negator);
    };
    if (excepts(with, 0)) {
        const auto instead = trackRefs(said, context, true).mentions;
        if (instead.empty() || instead.front().first == 0 || instead.back().last + 1 != with.size())
            return std::nullopt;
        const auto mentions = trackRefs(Clause{before, text}, context, true).mentions;
        for (std::size_t j = before.size(); j-- > 0;)
            if (excepts(before, j)) {
                if (mentions.empty() || mentions.back().first <= j || mentions.back().last + 1 != before.size())
                    return std::nullopt;
                return Token::Range{before[j].range.lower, before.back().range.upper};
            }
        return std::nullopt;
    }
    // A track by name alone: the last track named before.
    const auto named = trackRefs(said, context, true);
    if (named.mentions.size() != 1 || named.mentions.front().first != 0 || named.mentions.front().last + 1 != with.size())
        return std::nullopt;
    const Clause earlier{before, text};
    const auto mentions = trackRefs(earlier, context, true).mentions;
    if (mentions.empty())
        return std::nullopt;
    const auto& last = mentions.back();
    return Token::Range{before[last.first].range.lower, before[last.last].range.upper};
}

} // namespace

std::optional<Repaired> repaired(std::string_view order, const AssistantContext& context) {
    Repaired out;
    std::string& text = out.text;
    text = std::string(order);
    std::vector<std::size_t>& origin = out.origin;
    origin.resize(text.size());
    for (std::size_t i = 0; i < origin.size(); ++i)
        origin[i] = i;
    // The text now is slices of the text before, each slice keeping the order's bytes it came from.
    const auto rebuilt = [&](std::initializer_list<Token::Range> slices) {
        std::string t;
        std::vector<std::size_t> o;
        for (const auto& r : slices) {
            t.append(text, r.lower, r.upper - r.lower);
            o.insert(o.end(), origin.begin() + static_cast<std::ptrdiff_t>(r.lower),
                     origin.begin() + static_cast<std::ptrdiff_t>(r.upper));
        }
        text = std::move(t);
        origin = std::move(o);
    };
    // Each round mends the first correction and shortens the text. Past a handful of corrections in one
    // breath what is meant is anyone's guess.
    {
        const Tokens t = tokens(text);
        std::size_t corrections = 0;
        for (std::size_t i = 1; i < t.size(); ++i)
            corrections += marker(t, i) ? 1 : 0;
        if (corrections == 0)
            return out;
        if (corrections > 8)
            return std::nullopt;
    }
    for (int round = 0; round < 9; ++round) {
        const Tokens t = spokenNumbers(tokens(text), text);
        std::size_t at = 0, length = 0;
        for (std::size_t i = 1; i < t.size() && !length; ++i)
            if ((length = marker(t, i)))
                at = i;
        if (!length)
            return out;
        Tokens before(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(at));
        while (!before.empty() && glue(before.back()))
            before.pop_back();
        std::size_t from = at + length;
        // "nein, ich meine Spur 3": one correction said twice.
        while (from < t.size()) {
            if (glue(t[from]))
                ++from;
            else if (const std::size_t again = marker(t, from))
                from += again;
            else
                break;
        }
        std::size_t to = from;
        while (to < t.size() && !marker(t, to) && t[to].kind != Token::Kind::separator &&
               !Words::connectors().contains(t[to].key))
            ++to;
        // "nein 3 bitte": a polite word after the correction is no part of it.
        while (to > from && glue(t[to - 1]))
            --to;
        // "nein auf Spur 2", "nein auf 0,5 s": the preposition stands before the value it repeats.
        static const Words::KeySet prepositions =
            Words::words({}, {"auf", "bei", "um", "to", "at", "über", "unter", "mit", "on"});
        std::string label;
        if (to - from >= 2 && prepositions.contains(t[from].key) &&
            (t[from + 1].kind == Token::Kind::number || Words::trackWords().contains(t[from + 1].key)))
            label = t[from++].key;
        const Tokens with(t.begin() + static_cast<std::ptrdiff_t>(from), t.begin() + static_cast<std::ptrdiff_t>(to));
        if (before.empty())
            return out; // "nein" first: an answer, not a correction
        if (with.empty())
            return std::nullopt; // "Spur 2 stumm, ich meine": what is meant was not said
        const Token::Range rest{with.back().range.upper, text.size()};
        const Token::Range instead{with.front().range.lower, with.back().range.upper};
        // The correction's own words: the marker, the glue about it, a preposition it repeats.
        const Token::Range marking{before.back().range.upper, with.front().range.lower};
        if (const auto span = replaced(before, with, context, text, label)) {
            out.links.push_back({out.said(marking), out.said(*span), out.said(instead)});
            rebuilt({{0, span->lower}, instead, {span->upper, before.back().range.upper}, rest});
            continue;
        }
        // "Fade 500 ms, nein am Ende" names an edge of the fade, not the session's end.
        const bool fadeBefore = std::any_of(before.begin(), before.end(), [](const Token& k) {
            return Words::fades().contains(k.key) || Words::crossfade().contains(k.key);
        });
        if (fadeBefore && with.size() == 2 && edgePhrase(with, 0))
            return std::nullopt;
        // A whole order after the correction replaces the clause before it, not the clauses said earlier:
        // "Spur 2 stumm und Spur 4 solo, nein Spur 3 solo" keeps the mute.
        if (detect(Clause{with, text}, context)) {
            std::size_t start = 0;
            for (std::size_t k = before.size(); k-- > 1;)
                if (before[k - 1].kind == Token::Kind::separator || Words::connectors().contains(before[k - 1].key)) {
                    start = k;
                    break;
                }
            const Token::Range clause{before[start].range.lower, before.back().range.upper};
            out.links.push_back({out.said(marking), out.said(clause), out.said(instead), true});
            rebuilt({{0, start > 0 ? before[start].range.lower : 0}, instead, rest});
            continue;
        }
        return std::nullopt;
    }
    return out;
}

std::vector<Token::Range> Repaired::said(const Token::Range& range) const {
    std::vector<Token::Range> out;
    for (std::size_t i = range.lower; i < std::min(range.upper, origin.size()); ++i) {
        if (!out.empty() && out.back().upper == origin[i])
            ++out.back().upper;
        else
            out.push_back({origin[i], origin[i] + 1});
    }
    return out;
}

std::vector<Token::Range> Repaired::said(const std::vector<Token::Range>& ranges) const {
    std::vector<Token::Range> out;
    for (const auto& r : ranges) {
        const auto own = said(r);
        out.insert(out.end(), own.begin(), own.end());
    }
    return out;
}

std::vector<Token::Range> Repaired::read(const std::vector<Token::Range>& ranges) const {
    std::vector<Token::Range> out = said(ranges);
    for (const Repair& link : links) {
        out.insert(out.end(), link.words.begin(), link.words.end());
        out.insert(out.end(), link.replaced.begin(), link.replaced.end());
    }
    return out;
}

std::optional<std::vector<Token>> Repaired::applied(const std::vector<Token>& said) const {
    const auto within = [](const Token& t, const std::vector<Token::Range>& ranges) {
        return std::any_of(ranges.begin(), ranges.end(), [&](const Token::Range& r) {
            return r.lower <= t.range.lower && t.range.upper <= r.upper;
        });
    };
    std::vector<Token> out = said;
    for (const Repair& link : links) {
        std::vector<Token> instead, now;
        std::optional<std::size_t> place;
        for (const Token& t : out) {
            if (within(t, link.with))
                instead.push_back(t);
            else if (within(t, link.replaced) || within(t, link.words))
                place = place.value_or(now.size());
            else
                now.push_back(t);
        }
        if (!place)
            return std::nullopt;
        now.insert(now.begin() + static_cast<std::ptrdiff_t>(*place), instead.begin(), instead.end());
        out = std::move(now);
    }
    return out;
}

std::optional<std::string> selfRepaired(std::string_view order, const AssistantContext& context) {
    auto mended = repaired(order, context);
    if (!mended)
        return std::nullopt;
    return std::move(mended->text);
}

} // namespace PodcastCore::AssistantInterpreter
