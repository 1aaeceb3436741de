// Tracks and cameras as orders name them: reading the mentions out of a clause, finding the tracks and
// cameras they mean (exact, beginning, containment, near names), the question for missing tracks, and
// the German labels of both.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>

namespace PodcastCore::AssistantInterpreter {

namespace {

using NameKeys = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Turns the names of tracks or cameras into token keys that can be compared with a clause.
// Separators inside a name are dropped, so a stored name is matched word by word and not by its
// punctuation.
template <class Named> NameKeys nameKeys(const std::vector<Named>& items) {
    NameKeys out;
    for (const auto& item : items) {
        std::vector<std::string> keys;
        for (const Token& t : tokens(item.name))
            if (t.kind != Token::Kind::separator)
                keys.push_back(t.key);
        // A name that leaves no keys is skipped. An entry with an empty key list would match at
        // every position in spelt().
        if (!keys.empty())
            out.emplace_back(item.name, std::move(keys));
    }
    // Longest names come first because spelt() returns the first hit: with tracks "Intro" and
    // "Intro Jingle", the words "Intro Jingle" must find the second one. The sort is stable, so
    // names with equally many words keep their session order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    return out;
}

// The first entry whose keys are spelt by the tokens from position `from` on.
const NameKeys::value_type* spelt(const NameKeys& names, const std::vector<Token>& t, std::size_t from) {
    for (const auto& entry : names) {
        std::size_t k = entry.second.size();
        // Keeps t[from + j] in range. It also makes a start position at the end of the clause
        // harmless, since no entry has zero keys.
        if (from + k > t.size())
            continue;
        bool all = true;
        for (std::size_t j = 0; j < k && all; ++j)
            all = t[from + j].key == entry.second[j];
        if (all)
            return &entry;
    }
    return nullptr;
}

// A word that is one part of exactly one track's longer name: "Intro" for "Intro Jingle".
const NameKeys::value_type* partial(const NameKeys& names, const Token& token) {
    // The length counts bytes of the key. Reserved words and number words are refused, so that a
    // command word which also occurs in a track name is still read as a command.
    if (token.kind != Token::Kind::word || token.key.size() < 3 || Words::reserved().contains(token.key) ||
        Words::numberWords().contains(token.key))
        return nullptr;
    const NameKeys::value_type* found = nullptr;
    for (const auto& entry : names) {
        // One-word names are left out here; spelt() has already tried them in full before this is
        // called.
        if (entry.second.size() < 2 ||
            std::find(entry.second.begin(), entry.second.end(), token.key) == entry.second.end())
            continue;
        // A second track with the same word makes it ambiguous, so neither is returned. With "Gast
        // Anna" and "Gast Ben", "Gast" finds nothing while "Anna" finds the first.
        if (found)
            return nullptr;
        found = &entry;
    }
    return found;
}

// "außer", "ohne", "bis auf" and their English forms before the tracks left out; the position after it.
std::optional<std::size_t> exceptAt(const std::vector<Token>& t, std::size_t i) {
    if (t[i].kind != Token::Kind::word)
        return std::nullopt;
    if (Words::exclusions().contains(t[i].key))
        return i + 1;
    if (auto after = Words::exclusionPair(t, i))
        return after;
    // "all tracks but track 2"
    if (t[i].key == "but" && i + 1 < t.size() && t[i + 1].kind == Token::Kind::word &&
        Words::trackWords().contains(t[i + 1].key))
        return i + 1;
    return std::nullopt;
}

// Accepts any position, also one past the end, so callers can look ahead with j + 1 or j + 2
// without a check of their own. The same holds for isTrackWord() and integerAt().
bool isJoiner(const std::vector<Token>& t, std::size_t i) {
    if (i >= t.size())
        return false;
    const std::string& k = t[i].key;
    return k == "," || Words::isRole(t, i, Words::Role::joining);
}

bool isTrackWord(const std::vector<Token>& t, std::size_t i) {
    return i < t.size() && t[i].kind == Token::Kind::word && Words::trackWords().contains(t[i].key);
}

std::optional<std::int64_t> integerAt(const std::vector<Token>& t, std::size_t i) {
    return i < t.size() ? integer(t[i], false) : std::nullopt;
}

// Splits text into UTF-8 characters, so that distance() counts an umlaut as one edit and not as
// two bytes.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        // A position that decodes to nothing is taken as one single byte; otherwise the loop would
        // not move on.
        if (n == 0)
            n = 1;
        out.emplace_back(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

namespace {

// "alle außer Spur 1": every track of the studio but the ones named after the except word. A name the
// studio lacks stays a reference that the resolution refuses by name.
std::optional<AssistantTracks> leftOut(const Clause& clause, Spans& spans, const AssistantContext& context,
                                       TrackMention& out) {
    const auto& t = clause.tokens;
    std::optional<std::size_t> after;
    std::size_t word = 0, count = 0;
    std::vector<std::size_t> chained; // "außer Spur 1 und außer Spur 2": one list, its word said again
    std::vector<std::pair<std::size_t, std::size_t>> marks; // each exception word and the position after it
    // Collects the exceptions from left to right. The first one decides where the clause splits
    // into tracks before and tracks after; later ones either continue its list or count as a
    // second exception.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (auto a = exceptAt(t, i))
            marks.emplace_back(i, *a);
    // Works on a sorted copy, because trackRefs() adds the selected tracks after its main pass and
    // so the mentions need not be in clause order. The original order is still used below for the
    // lists that are returned.
    std::vector<TrackMention::Mention> named = out.mentions;
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < marks.size(); ++k) {
        if (k == 0) {
            word = marks[0].first;
            after = marks[0].second;
            ++count;
            continue;
        }
        // The tracks right after the word before, up to this one, then nothing but "und" or a comma.
        // A list's later track may be read from the list's start ("Spur 1, Spur 2"); "und auch außer" is
        // the same list as well.
        std::size_t reach = marks[k - 1].second, listEnd = 0;
        // Finds where the list after the previous exception ends. A mention may start up to two
        // tokens past the end reached so far, which leaves room for a joiner and an article. In
        // "außer Spur 1 und außer Spur 2" the words sit at 0 to 6: the first list covers 1 to 2,
        // so listEnd is 3 and the next exception stands at 4.
        for (const auto& m : named)
            if (m.first >= marks[k - 1].second && m.first <= reach + 2 && m.last < marks[k].first &&
                m.last + 1 > listEnd) {
                listEnd = m.last + 1;
                reach = listEnd;
            }
        // Without a track between the two exception words there is no list to continue, and the
        // second word counts as an exception of its own.
        bool joined = listEnd > 0 && listEnd < marks[k].first;
        std::vector<std::size_t> also;
        // The token right after the list has to be a joiner; only behind it may "auch" stand. Any
        // other word ends the loop with joined set to false.
        for (std::size_t p = listEnd; joined && p < marks[k].first; ++p) {
            if (p > listEnd && Words::isRole(t, p, Words::Role::also))
                also.push_back(p);
            else
                joined = isJoiner(t, p);
        }
        if (joined) {
            chained.insert(chained.end(), also.begin(), also.end());
            chained.push_back(marks[k].first);
        } else
            ++count;
    }
    if (!after)
        return std::nullopt;
    // The old value stands last in the chain of alternatives on purpose: spans.take() then still
    // runs for each further "alle" or "alles" before the exception, instead of being skipped once
    // the flag is true.
    bool everyBefore = false;
    for (std::size_t i = 0; i < word; ++i)
        everyBefore = (clause.in(i, Words::allWords()) && spans.take(i)) ||
                      (clause.in(i, Words::everything()) && spans.take(i)) || everyBefore;
    std::vector<AssistantTrackRef> excluded;
    bool mentionedBefore = false;
    // Splits the mentions at the first exception. Because the test looks at where a mention
    // starts, all numbers of one list fall on the same side: they share the position of their
    // track word.
    for (const auto& m : out.mentions) {
        if (m.first >= *after)
            excluded.push_back(m.ref);
        else
            mentionedBefore = true;
    }
    // "ohne" also reads settings ("ohne Crossfade"); it leaves out tracks only after "alle".
    if (excluded.empty() && !everyBefore)
        return std::nullopt;
    out.used.insert(word);
    for (std::size_t i : chained)
        out.used.insert(i);
    // "Spur 1, 2 und 3 außer Spur 2": the tracks named before, less the ones after.
    if (!everyBefore && mentionedBefore) {
        if (count > 1)
            throw AssistantError(AssistantError::Kind::incomplete,
                                 "Nur ein „außer“ je Auftrag, z. B. „alle außer Spur 1 stumm“.");
        // Two references can name one track in different ways, such as "Spur 2" and the name of
        // track 2, so they are compared by the ID they resolve to when they are not equal as
        // written.
        const auto same = [&](const AssistantTrackRef& a, const AssistantTrackRef& b) {
            if (a == b)
                return true;
            try {
                return trackID(a, context) == trackID(b, context);
            } catch (...) {
                return false;
            }
        };
        // For "Spur 1, 2 und 3 außer Spur 2" this keeps 1 and 3. A track named twice before the
        // exception is kept once, at its first place.
        std::vector<AssistantTrackRef> kept;
        for (const auto& m : out.mentions)
            if (m.first < *after && std::none_of(excluded.begin(), excluded.end(),
                                                 [&](const AssistantTrackRef& x) { return same(x, m.ref); }) &&
                std::none_of(kept.begin(), kept.end(), [&](const AssistantTrackRef& k) { return same(k, m.ref); }))
                kept.push_back(m.ref);
        if (kept.empty())
            throw AssistantError(AssistantError::Kind::incomplete, "Außer diesen Spuren gibt es keine.");
        return AssistantTracks::list(std::move(kept));
    }
    if (count > 1)
        throw AssistantError(AssistantError::Kind::incomplete,
                             "Nur ein „außer“ je Auftrag, z. B. „alle außer Spur 1 stumm“.");
    // Reached with "alle" before the exception but no track after it. Going on would apply the
    // order to each track although the user wanted to leave one out.
    if (excluded.empty())
        throw AssistantError(AssistantError::Kind::incomplete,
                             "Welche Spur außer? Beispiel: „alle außer Spur 1 stumm“.");
    // From here on the base is the whole session: either "alle" was said, or the clause names
    // tracks only after the exception, as in "außer Spur 1 stumm".
    std::vector<bool> keep(context.tracks.size(), true);
    for (const auto& ref : excluded) {
        std::optional<std::size_t> index;
        // Spoken track numbers start at 1 and vector positions at 0. Zero, negative numbers and
        // numbers beyond the last track give no index, and the lower bound is tested before the
        // cast to an unsigned type.
        if (const auto* n = std::get_if<AssistantTrackRef::Number>(&ref.value)) {
            if (n->value >= 1 && static_cast<std::size_t>(n->value) <= context.tracks.size())
                index = static_cast<std::size_t>(n->value - 1);
        } else if (const auto* name = std::get_if<AssistantTrackRef::Name>(&ref.value)) {
            for (std::size_t k = 0; k < context.tracks.size() && !index; ++k)
                if (norm(context.tracks[k].name) == norm(name->value))
                    index = k;
        }
        if (!index)
            return AssistantTracks::list({ref});
        keep[*index] = false;
    }
    // The remaining tracks are written as numbers in session order. With three tracks, "alle außer
    // Spur 1" leaves keep as false, true, true and gives Spur 2 and Spur 3.
    std::vector<AssistantTrackRef> refs;
    for (std::size_t k = 0; k < keep.size(); ++k)
        if (keep[k])
            refs.push_back(AssistantTrackRef::number(static_cast<std::int64_t>(k) + 1));
    if (refs.empty())
        throw AssistantError(AssistantError::Kind::incomplete, "Außer diesen Spuren gibt es keine.");
    return AssistantTracks::list(std::move(refs));
}

} // namespace

// Gives the position after the first exception word or pair, or nothing. trackFrame() uses it as
// the border between included and excluded tracks, the same border leftOut() takes from its first
// mark.
std::optional<std::size_t> exceptionEnd(const Clause& clause) {
    for (std::size_t i = 0; i < clause.tokens.size(); ++i)
        if (auto after = exceptAt(clause.tokens, i))
            return after;
    return std::nullopt;
}

bool namesException(const Clause& clause) {
    return exceptionEnd(clause).has_value();
}

namespace {

// The exceptions of a clause, each with the list of tracks right after it ("außer Spur 2 und 3", "bis auf
// die Musik"); a track named further on is no longer left out ("außer Spur 2, dann Spur 3 stumm").
std::vector<Frame::Exception> exceptionsOf(const std::vector<Token>& t,
                                           const std::vector<TrackMention::Mention>& mentions) {
    std::vector<Frame::Exception> out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Kind::word)
            continue;
        // The role separates three strengths: clear exceptions, "nicht" before a preposition or
        // track word, and "ohne", which may just as well refuse a setting. Only the first group is
        // marked strict, so a reader of the frame can treat the others with more care.
        const auto said = Words::role(t[i].key);
        const bool bisAuf = Words::exclusionPair(t, i) && t[i].key == "bis";
        // "nicht" alone negates the whole order. It becomes an exception only when "auf", "für",
        // "on" or a track word follows directly, as in "nicht auf Spur 2".
        const bool nicht = said == Words::Role::negator && i + 1 < t.size() &&
                           (t[i + 1].key == "auf" || t[i + 1].key == "fur" || t[i + 1].key == "on" ||
                            Words::trackWords().contains(t[i + 1].key));
        // "all tracks but track 2", "all but for Musik"
        const bool butFor = t[i].key == "but" && i + 1 < t.size() &&
                            (t[i + 1].key == "for" || Words::trackWords().contains(t[i + 1].key));
        const bool strict = said == Words::Role::exclusion || bisAuf || butFor;
        if (!strict && !nicht && said != Words::Role::without)
            continue;
        Frame::Exception e;
        e.word = i;
        e.last = i + (bisAuf || butFor ? 1 : 0);
        e.strict = strict;
        // True when nothing but separators follows the exception word, so the clause ends without
        // saying what is left out.
        e.closing = std::all_of(t.begin() + static_cast<std::ptrdiff_t>(i) + 1, t.end(),
                                [](const Token& k) { return k.kind == Token::Kind::separator; });
        // The first position where the list can start. Two-word forms take up two tokens, while
        // "but track 2" keeps the track word in the list and so advances by one.
        std::size_t reach = i + (bisAuf || nicht || (butFor && t[i + 1].key == "for") ? 2 : 1);
        // The list ends where a clause begins: "außer Spur 2, dann Spur 3 stumm".
        const auto begins = [&](std::size_t from, std::size_t to) {
            for (std::size_t p = from; p < to; ++p)
                if (Words::isRole(t, p, Words::Role::then) || Words::isRole(t, p, Words::Role::besides))
                    return true;
            return false;
        };
        // Follows the list from mention to mention, with the same gap of two tokens as leftOut().
        // In "außer Spur 2 und 3" both mentions start at 1; the first moves reach to 3 and the
        // second to 5. A mention that starts further away is passed over.
        for (const auto& m : mentions) {
            if (m.first <= i || m.first > reach + 2)
                continue;
            if (begins(reach, m.first))
                break;
            reach = m.last + 1;
            e.left.push_back(m);
        }
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace

// Reads the numbers that are amounts and not references. The positions in skip are those of the
// mentions, so in "Spur 2 auf 3 dB" the 2 is passed over and only the 3 becomes a value.
std::vector<Frame::Value> valuesOf(const Clause& clause, const Skip& skip) {
    const auto& t = clause.tokens;
    std::vector<Frame::Value> out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Kind::number || !t[i].value || skip.contains(i))
            continue;
        Frame::Value v{*t[i].value, std::nullopt, i, i, t[i].isClock};
        // The unit is taken only from the very next token, and last then covers it too. A number
        // without a unit keeps first and last equal, and its unit stays empty.
        if (i + 1 < t.size() && t[i + 1].kind == Token::Kind::word)
            if (const auto role = Words::role(t[i + 1].key); role && Words::isUnit(*role)) {
                v.unit = role;
                v.last = i + 1;
            }
        out.push_back(v);
    }
    return out;
}

// Collects token positions and not just flags, so a later reader can tell which words each option
// came from. An empty set means the option was not said.
Frame::Options optionsOf(const Clause& clause) {
    const auto& t = clause.tokens;
    Frame::Options out;
    Skip fadeInPhrase, fadeOutPhrase; // "fade in", "fade out", where no word of its own says it
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::Kind::word) {
            const auto& key = t[i].key;
            if (Words::crossfade().contains(key)) {
                out.crossfade.insert(i);
                // The crossfade word stays in the crossfade set even when it is refused. A reader
                // has to look at noCrossfade as well, which holds the negation and the word
                // together.
                if (i > 0 && Words::negations().contains(t[i - 1].key))
                    out.noCrossfade.insert({i - 1, i});
            }
            if (Words::fadeIn().contains(key))
                out.fadeIn.insert(i);
            if (Words::fadeOut().contains(key))
                out.fadeOut.insert(i);
        }
        if (i + 1 < t.size() && t[i].key == "fade") {
            if (t[i + 1].key == "in")
                fadeInPhrase.insert({i, i + 1});
            if (t[i + 1].key == "out")
                fadeOutPhrase.insert({i, i + 1});
        }
        // A non-zero result stands for a phrase of two tokens at the edge of a clip: 1 is the
        // start and any other value the end. That is why both i and i + 1 are recorded.
        if (const int edge = Words::fadeEdge(t, i)) {
            Skip& said = edge == 1 ? out.start : out.end;
            said.insert({i, i + 1});
            if (i > 0 && Words::role(t[i - 1].key) == Words::Role::only)
                said.insert(i - 1); // "nur am Anfang"
        }
    }
    // The two-word form counts only as a fallback. If a word of its own already says it, the loose
    // "fade" and "in" stay out of the set.
    if (out.fadeIn.empty())
        out.fadeIn = std::move(fadeInPhrase);
    if (out.fadeOut.empty())
        out.fadeOut = std::move(fadeOutPhrase);
    return out;
}

// Builds the common reading of a clause that the command readers start from. The order matters:
// trackRefs() has to run first, since the exceptions and the values both depend on its mentions.
Frame trackFrame(const Clause& clause, const AssistantContext& context) {
    Frame frame(clause);
    const auto mention = trackRefs(clause, frame.spans, context, true);
    frame.exceptionEnd = exceptionEnd(clause);
    frame.used = mention.used;
    frame.mentions = mention.mentions;
    for (const auto& m : mention.mentions) {
        // Both ends belong to the mention. Each position in between is marked too, so a number
        // inside "Spur 1 bis 3" is not read as a value by valuesOf() below.
        for (std::size_t p = m.first; p <= m.last; ++p)
            frame.mentioned.insert(p);
        // Keeps the references as spoken, on both sides of the exception. frame.tracks is the
        // finished result instead, with the exception already taken out by leftOut().
        const bool excluded = frame.exceptionEnd && m.first >= *frame.exceptionEnd;
        (excluded ? frame.exclude : frame.include).push_back(m.ref);
    }
    frame.exceptions = exceptionsOf(clause.tokens, mention.mentions);
    frame.values = valuesOf(clause, frame.mentioned);
    frame.options = optionsOf(clause);
    frame.tracks = mention.tracks;
    return frame;
}

// Like trackFrame(), but with the track list also fitted to the command. Without an exception in
// the clause the list is passed on as it was read.
Frame targets(AssistantCommandID id, const Clause& clause, const AssistantContext& context) {
    Frame frame = trackFrame(clause, context);
    // "außer auf Spur 2": the tracks left once the exception is taken out, not the ones it names.
    if (frame.exceptionEnd)
        frame.tracks = exceptionLeft(id, frame.tracks, context);
    return frame;
}

// After "alle außer Spur 1", a command that works only on tracks with clips should not be handed
// the empty ones, as the user never named them. With four tracks of which the third is empty, the
// list 2, 3, 4 becomes 2, 4. Other commands, and the "all" and "selected" forms, are returned
// unchanged.
AssistantTracks exceptionLeft(AssistantCommandID id, const AssistantTracks& tracks, const AssistantContext& context) {
    const auto* refs = std::get_if<std::vector<AssistantTrackRef>>(&tracks.value);
    if (!refs || !AssistantRegistry::spec(id).accepts.clipsOnly)
        return tracks;
    std::vector<AssistantTrackRef> kept;
    for (const auto& ref : *refs) {
        const auto* n = std::get_if<AssistantTrackRef::Number>(&ref.value);
        // Only a valid number can be looked up here. References by name and numbers out of range
        // are kept, so that trackID() can still resolve or refuse them.
        if (n && n->value >= 1 && static_cast<std::size_t>(n->value) <= context.tracks.size() &&
            !context.tracks[static_cast<std::size_t>(n->value - 1)].hasClips)
            continue;
        kept.push_back(ref);
    }
    // If no track with clips is left, the full list is returned. An empty list would otherwise
    // make trackIDs() return no tracks without any message.
    return kept.empty() ? tracks : AssistantTracks::list(std::move(kept));
}

// For callers that only want the mentions. What is claimed goes into a local Spans and is dropped
// with it.
TrackMention trackRefs(const Clause& clause, const AssistantContext& context, bool bare) {
    Spans unused(clause);
    return trackRefs(clause, unused, context, bare);
}

// Reads the clause in one pass from left to right, then adds the selected tracks of an exception
// and a trailing number, and only then decides which tracks are meant. out.used holds the
// positions already explained; they are claimed in spans at the very end. With bare set to false,
// a name counts in that pass only after a track word.
TrackMention trackRefs(const Clause& clause, Spans& spans, const AssistantContext& context, bool bare) {
    const auto& t = clause.tokens;
    const std::size_t n = t.size();
    const NameKeys names = nameKeys(context.tracks);
    TrackMention out;
    bool all = false;
    // Called only where no reference follows the track word. "alle Spuren" therefore means all
    // tracks, while a number or name behind the track word takes precedence.
    auto allWordCheck = [&](std::size_t w) {
        if (w >= 1 && Words::allWords().contains(t[w - 1].key)) {
            out.used.insert(w - 1);
            all = true;
        }
    };
    std::size_t i = 0;
    while (i < n) {
        if (isTrackWord(t, i)) {
            const std::size_t w = i;
            out.used.insert(w);
            if (w + 1 == n) {
                allWordCheck(w);
                i = w + 1;
                continue;
            }
            if (auto k = integerAt(t, w + 1)) {
                std::size_t j = w + 1;
                // Reads a whole list behind one track word. w stays fixed while j moves on, so the
                // mentions of "Spur 1, 2 und 4" all start at the track word and differ only in
                // their last position. leftOut() and exceptionsOf() rely on this when they measure
                // gaps.
                while (true) {
                    out.mentions.push_back({AssistantTrackRef::number(*k), w, j});
                    out.used.insert(j);
                    if (isJoiner(t, j + 1) && integerAt(t, j + 2)) {
                        out.used.insert(j + 1);
                        k = integerAt(t, j + 2);
                        j += 2;
                    } else if (j + 2 < n && t[j + 1].key == "bis" && integerAt(t, j + 2) &&
                               *integerAt(t, j + 2) > *k && *integerAt(t, j + 2) - *k < 64) {
                        // "Spur 1 bis 3": every track from the first to the last.
                        const std::int64_t last = *integerAt(t, j + 2);
                        // Adds only the tracks strictly between the ends. For "Spur 1 bis 3" the
                        // first is already in the list, this adds 2, and the next round of the
                        // outer loop adds 3.
                        for (std::int64_t m = *k + 1; m < last; ++m)
                            out.mentions.push_back({AssistantTrackRef::number(m), w, j + 2});
                        out.used.insert(j + 1);
                        k = last;
                        // Handles the track word said again, as in "Spur 1 und Spur 3". The second
                        // mention still starts at the first track word, because the list is
                        // treated as one unit.
                        j += 2;
                    } else if (isJoiner(t, j + 1) && j + 3 < n && isTrackWord(t, j + 2) &&
                               integerAt(t, j + 3)) {
                        out.used.insert(j + 1);
                        out.used.insert(j + 2);
                        k = integerAt(t, j + 3);
                        j += 3;
                    } else {
                        break;
                    }
                }
                i = j + 1;
                continue;
            }
            const Token& next = t[w + 1];
            // Text in quotes after a track word is taken as a name without checking that it
            // exists. trackID() later searches for it and can name it in its message.
            if (next.kind == Token::Kind::quoted) {
                out.mentions.push_back({AssistantTrackRef::name(next.text), w, w + 1});
                out.used.insert(w + 1);
                i = w + 2;
                continue;
            }
            // Known names are tried before the single word below, so a name of several words is
            // taken whole. The mention runs from the track word to the last word of the name.
            if (const auto* entry = spelt(names, t, w + 1)) {
                std::size_t k = entry->second.size();
                out.mentions.push_back({AssistantTrackRef::name(entry->first), w, w + k});
                for (std::size_t p = w + 1; p <= w + k; ++p)
                    out.used.insert(p);
                i = w + k + 1;
                continue;
            }
            // An unknown word is kept as a name too, since trackID() also finds beginnings, parts
            // and near spellings. Reserved words are excluded, or "Spur stumm" could look for a
            // track called "stumm".
            if (next.kind == Token::Kind::word && !Words::reserved().contains(next.key) &&
                !Words::numberWords().contains(next.key)) {
                out.mentions.push_back({AssistantTrackRef::name(next.text), w, w + 1});
                out.used.insert(w + 1);
                i = w + 2;
                continue;
            }
            allWordCheck(w);
            i = w + 1;
            continue;
        }
        if (!bare) {
            ++i;
            continue;
        }
        const Token& token = t[i];
        if (token.kind == Token::Kind::quoted) {
            // Without a track word in front, quoted text must equal a track name exactly.
            // Otherwise it stays unclaimed, because quotes can also hold other text of an order.
            for (const auto& track : context.tracks)
                if (norm(track.name) == token.key) {
                    out.mentions.push_back({AssistantTrackRef::name(track.name), i, i});
                    out.used.insert(i);
                    break;
                }
            ++i;
            continue;
        }
        // Numbers are admitted because a track name can begin with one. The full name is tried
        // before the single part, so "Intro Jingle" is claimed as a whole and its second word is
        // not read again.
        if ((token.kind == Token::Kind::word || token.kind == Token::Kind::number) && !out.used.contains(i)) {
            if (const auto* entry = spelt(names, t, i)) {
                std::size_t k = entry->second.size();
                out.mentions.push_back({AssistantTrackRef::name(entry->first), i, i + k - 1});
                for (std::size_t p = i; p < i + k; ++p)
                    out.used.insert(p);
                i += k;
                continue;
            }
            if (const auto* entry = partial(names, token)) {
                out.mentions.push_back({AssistantTrackRef::name(entry->first), i, i});
                out.used.insert(i);
                ++i;
                continue;
            }
        }
        ++i;
    }
    // "außer der ausgewählten (Spur) und der Atmo": the selected tracks, left out by name of their state. Only
    // right after the exception word or a joiner of its list, and not before another noun ("im markierten
    // Bereich" is a range).
    {
        static const Words::KeySet glue = Words::keys({"der", "die", "den", "dem", "bei", "beim", "auf", "the"});
        static const Words::KeySet selected =
            Words::keys({"ausgewählte", "ausgewählten", "markierte", "markierten", "selected"});
        const auto skipGlue = [&](std::size_t p) {
            while (p < n && t[p].kind == Token::Kind::word && glue.contains(t[p].key))
                ++p;
            return p;
        };
        std::optional<std::size_t> listFrom; // inside an exception's list
        // listFrom remembers that the loop is inside an exception's list. An exception word opens
        // it, a joiner inside it allows another entry, and the first word that is neither claimed
        // nor an article closes it. In "außer der Atmo und der ausgewählten" the second part is
        // found through the joiner.
        for (std::size_t p = 0; p < n; ++p) {
            std::size_t at = n, said = n; // the selected word, and where its words begin
            if (auto a = exceptAt(t, p))
                said = *a, at = skipGlue(*a), listFrom = p;
            else if (listFrom && isJoiner(t, p))
                said = p + 1, at = skipGlue(p + 1);
            else if (listFrom && !out.used.contains(p) && !glue.contains(t[p].key))
                listFrom.reset(); // the list has ended
            if (at >= n || t[at].kind != Token::Kind::word || !selected.contains(t[at].key) ||
                out.used.contains(at))
                continue;
            const bool track = isTrackWord(t, at + 1);
            // A following noun shows that the word describes something else than a track. A
            // joiner, a filler word or the end of the clause leaves "die ausgewählten" standing
            // alone, and it then means tracks.
            if (!track && at + 1 < n && !isJoiner(t, at + 1) && t[at + 1].kind == Token::Kind::word &&
                !Words::fillers().contains(t[at + 1].key))
                continue;
            const std::size_t last = track ? at + 1 : at;
            // Without a selection there is nothing to leave out. Going on would apply the order to
            // tracks the user wanted to spare, so it stops and quotes the user's own words, cut
            // from the source by the token ranges.
            if (context.selectedTracks.empty())
                throw AssistantError(AssistantError::Kind::missingContext,
                                     "Keine Spur ist ausgewählt: „" +
                                         std::string(clause.source.substr(
                                             t[said].range.lower, t[last].range.upper - t[said].range.lower)) +
                                         "“ lässt offen, welche Spur ausgenommen ist.");
            // Turns the selection into track numbers in session order. All these mentions cover
            // the same words, and a selected ID that no track carries any more adds nothing.
            for (std::size_t k = 0; k < context.tracks.size(); ++k)
                if (std::find(context.selectedTracks.begin(), context.selectedTracks.end(),
                              context.tracks[k].id) != context.selectedTracks.end())
                    out.mentions.push_back(
                        {AssistantTrackRef::number(static_cast<std::int64_t>(k) + 1), at, last});
            for (std::size_t q = at; q <= last; ++q)
                out.used.insert(q);
        }
    }
    // "Spur 1 stumm und 2 (bitte)": a number after the last word joins the tracks named before it.
    std::size_t end = n;
    while (end > 0 && t[end - 1].kind == Token::Kind::word && Words::fillers().contains(t[end - 1].key))
        --end;
    if (!out.mentions.empty() && end >= 2 && isJoiner(t, end - 2) && !out.used.contains(end - 1) &&
        t[end - 1].kind == Token::Kind::number)
        if (auto k = integerAt(t, end - 1)) {
            out.mentions.push_back({AssistantTrackRef::number(*k), end - 1, end - 1});
            out.used.insert(end - 2);
            out.used.insert(end - 1);
        }
    // The order of these cases is a ranking: an exception beats everything, then "alle Spuren",
    // then named tracks, then a lone "alle" or "alles", and last the selection. leftOut() needs
    // the complete list of mentions, so it cannot run any earlier.
    if (auto left = leftOut(clause, spans, context, out))
        out.tracks = std::move(*left);
    else if (all)
        out.tracks = AssistantTracks::all();
    else if (!out.mentions.empty()) {
        std::vector<AssistantTrackRef> refs;
        for (const auto& m : out.mentions)
            refs.push_back(m.ref);
        out.tracks = AssistantTracks::list(std::move(refs));
    } else if (std::none_of(t.begin(), t.end(),
                            [](const Token& x) { return Words::trackWords().contains(x.key); }) &&
               (spans.take(clause.where(Words::allWords())) || spans.take(clause.where(Words::everything()))))
        out.tracks = AssistantTracks::all(); // "alle stumm", "alles stumm"
    else
        out.tracks = AssistantTracks::selected();
    // "diese Spur", "die ausgewählte Spur": the selected tracks, named as such.
    if (std::holds_alternative<AssistantTracks::Selected>(out.tracks.value))
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (Words::trackWords().contains(t[i + 1].key) &&
                ((clause.in(i, Words::selectedWords()) && spans.take(i)) ||
                 (clause.in(i, SilenceWords::selected()) && spans.take(i))))
                spans.take(i + 1);
    // Done last because leftOut() and the steps above still add positions to out.used. The
    // mentions are claimed as whole stretches as well, which covers the words between their first
    // and last position.
    for (std::size_t p : out.used)
        spans.take(p);
    for (const auto& m : out.mentions)
        spans.take(m.first, m.last);
    return out;
}

// Tells whether the clause says what kind of track is meant, either in one word or as "mono" or
// "stereo" followed by a track word or a hyphen. "stereo" on its own is not enough, since it need
// not describe a track.
bool hasTrackType(const Clause& clause) {
    const auto& t = clause.tokens;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::string& k = t[i].key;
        if (Words::monoTracks().contains(k) || Words::stereoTracks().contains(k))
            return true;
        if ((Words::mono().contains(k) || Words::stereo().contains(k)) && i + 1 < t.size() &&
            (Words::trackWords().contains(t[i + 1].key) || t[i + 1].key == "-"))
            return true;
    }
    return false;
}

// Unlike tracks, cameras are read only directly after a camera word, and each camera word gives at
// most one mention. Names and numbers are not checked here; cameraID() does that. The words are
// claimed in spans at once.
std::vector<CameraMention> cameraMentions(const Clause& clause, Spans& spans,
                                          const AssistantContext& context) {
    const auto& t = clause.tokens;
    std::vector<CameraMention> out;
    if (t.size() < 2)
        return out;
    const NameKeys names = nameKeys(context.cameras);
    // The loop stops one token before the end because a camera word needs something after it. This
    // also makes each access to t[i + 1] valid.
    std::size_t i = 0;
    while (i + 1 < t.size()) {
        if (t[i].kind != Token::Kind::word || !Words::cameras().contains(t[i].key)) {
            ++i;
            continue;
        }
        if (auto k = integer(t[i + 1], false)) {
            out.push_back({AssistantCameraRef::number(*k), i, i + 1});
            spans.take(i, i + 1);
            i += 2;
        } else if (t[i + 1].kind == Token::Kind::quoted) {
            out.push_back({AssistantCameraRef::name(t[i + 1].text), i, i + 1});
            spans.take(i, i + 1);
            i += 2;
        } else if (const auto* entry = spelt(names, t, i + 1)) {
            std::size_t k = entry->second.size();
            out.push_back({AssistantCameraRef::name(entry->first), i, i + k});
            spans.take(i, i + k);
            i += k + 1;
        } else {
            // Steps over the camera word alone, so the next token is still examined and may itself
            // be a camera word.
            ++i;
        }
    }
    return out;
}

// Counts the fewest insertions, deletions and replacements that turn one text into the other, by
// characters. Swapping two neighbours costs 2: "intro" and "intor" are 2 apart. The case of both
// texts matters, so callers pass normalised names.
std::int64_t distance(std::string_view a, std::string_view b) {
    auto x = characters(a), y = characters(b);
    if (x.empty())
        return static_cast<std::int64_t>(y.size());
    if (y.empty())
        return static_cast<std::int64_t>(x.size());
    // One row of the usual table is enough. Before a round, row[j] holds the cost of turning the
    // characters of x read so far into the first j characters of y.
    std::vector<std::int64_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j)
        row[j] = static_cast<std::int64_t>(j);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::int64_t diagonal = row[0];
        row[0] = static_cast<std::int64_t>(i);
        for (std::size_t j = 1; j <= y.size(); ++j) {
            // The old value has to be saved before it is overwritten, because the next column
            // needs it as its diagonal. For "ab" against "b" the last entry goes from 1 to 1: the
            // "a" is replaced first, then deleted once the "b" matches.
            std::int64_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Finds the tracks whose name, or one word of it, comes closest to a misspelt name. It returns
// track numbers counted from 1, several if they are equally close. The name has to be normalised
// already, as trackID() does, because only the track names are normalised here.
std::vector<std::int64_t> nearNames(std::string_view name, const AssistantContext& context) {
    std::size_t length = characters(name).size();
    // With one or two characters almost any short word would be near, so nothing is suggested.
    if (length <= 2)
        return {};
    // Short names allow one error, longer ones two. "musk" still finds "musik" at distance 1,
    // while "intor" does not find "intro", which is 2 away at a length of 5.
    std::int64_t allowed = length <= 5 ? 1 : 2;
    std::vector<std::int64_t> best;
    std::int64_t d = INT64_MAX;
    for (std::size_t k = 0; k < context.tracks.size(); ++k) {
        std::string p = norm(context.tracks[k].name);
        std::int64_t own = distance(name, p);
        std::size_t start = 0;
        // Measures each word of the track name as well, so "jingel" finds "Intro Jingle" through
        // its second word at distance 2. Double blanks give empty pieces, which are skipped.
        while (start <= p.size()) {
            std::size_t end = p.find(' ', start);
            if (end == std::string::npos)
                end = p.size();
            if (end > start)
                own = std::min(own, distance(name, std::string_view(p).substr(start, end - start)));
            start = end + 1;
        }
        // A closer track discards those collected so far; an equally close one is added to them.
        // The limit is applied only at the end, and with no tracks d keeps its start value and the
        // result is empty.
        if (own < d) {
            d = own;
            best.clear();
        }
        if (own == d)
            best.push_back(static_cast<std::int64_t>(k + 1));
    }
    return d <= allowed ? best : std::vector<std::int64_t>{};
}

// Shows a reference the way it was given, by number or by name, without looking it up. Only an ID
// is looked up, since it says nothing to the user; if its track is gone, the plain "Spur" remains.
// Nothing is thrown for a missing track, so this can be used inside messages.
std::string label(const AssistantTrackRef& ref, const AssistantContext& context) {
    if (auto* number = std::get_if<AssistantTrackRef::Number>(&ref.value))
        return "Spur " + std::to_string(number->value);
    if (auto* name = std::get_if<AssistantTrackRef::Name>(&ref.value))
        return "Spur „" + name->value + "“";
    const auto& id = std::get<Base::UUID>(ref.value);
    for (std::size_t i = 0; i < context.tracks.size(); ++i)
        if (context.tracks[i].id == id)
            return AssistantTrackNames::quoted(static_cast<std::int64_t>(i + 1), context.tracks[i].name);
    return "Spur";
}

// Resolves one reference to a track that exists now, or throws. Numbers are checked against the
// range, names are searched in stages, and an ID is confirmed to be still in the session.
// AssistantError ends the order, while AssistantAmbiguity and AssistantNearMiss carry the
// candidates for a question.
Base::UUID trackID(const AssistantTrackRef& ref, const AssistantContext& context) {
    const auto count = static_cast<std::int64_t>(context.tracks.size());
    if (auto* number = std::get_if<AssistantTrackRef::Number>(&ref.value)) {
        if (number->value >= 1 && number->value <= count)
            return context.tracks[static_cast<std::size_t>(number->value - 1)].id;
        if (count == 0)
            throw AssistantError(AssistantError::Kind::outOfRange, "Die Session hat noch keine Audiospur.");
        throw AssistantError(AssistantError::Kind::outOfRange,
                             "Spur " + std::to_string(number->value) + " gibt es nicht. Die Session hat " +
                                 std::to_string(count) + " Audiospur" + (count == 1 ? "" : "en") + ".");
    }
    if (auto* name = std::get_if<AssistantTrackRef::Name>(&ref.value)) {
        // Blanks around a name are no part of it (the host forwards names as typed).
        const std::string q = norm(Base::Unicode::trimWhitespace(name->value));
        using Pass = bool (*)(const std::string&, const std::string&);
        const Pass passes[] = {
            [](const std::string& p, const std::string& q) { return p == q; },
            [](const std::string& p, const std::string& q) { return p.starts_with(q); },
            [](const std::string& p, const std::string& q) { return p.find(q) != std::string::npos; },
        };
        // The stages run from strict to loose, and the first one with a hit decides. With "Intro"
        // and "Intro Jingle", the name "Intro" is settled by the exact stage. With "Gast 1" and
        // "Gast 2", "Gast" matches both in the second stage and is thrown as ambiguous, without
        // trying the third.
        for (Pass pass : passes) {
            std::vector<std::int64_t> found;
            for (std::size_t k = 0; k < context.tracks.size(); ++k)
                if (pass(norm(context.tracks[k].name), q))
                    found.push_back(static_cast<std::int64_t>(k + 1));
            if (found.size() == 1)
                return context.tracks[static_cast<std::size_t>(found.front() - 1)].id;
            if (found.size() > 1)
                throw AssistantAmbiguity{ref, name->value, found};
        }
        std::vector<std::int64_t> near = nearNames(q, context);
        if (near.empty())
            throw AssistantError(AssistantError::Kind::outOfRange, "Keine Spur heißt „" + name->value + "“.");
        // Even a single near name is not used on its own: it is thrown as a guess together with
        // the other tracks, so that the choice stays with the user.
        if (near.size() == 1) {
            std::vector<std::int64_t> others;
            for (std::int64_t k = 1; k <= count; ++k)
                if (k != near.front())
                    others.push_back(k);
            throw AssistantNearMiss{ref, name->value, near.front(), others};
        }
        throw AssistantAmbiguity{ref, name->value, near};
    }
    const auto& id = std::get<Base::UUID>(ref.value);
    for (const auto& track : context.tracks)
        if (track.id == id)
            return id;
    throw AssistantError(AssistantError::Kind::failed, "Die Spur gibt es nicht mehr.");
}

// Turns a track choice into the IDs to work on. With fallbackToAll, an empty selection means the
// whole session instead of an error. A list stops at the first reference that trackID() cannot
// resolve, so no partial result is returned.
std::vector<Base::UUID> trackIDs(const AssistantTracks& tracks, const AssistantContext& context,
                                 bool fallbackToAll) {
    std::vector<Base::UUID> out;
    if (std::holds_alternative<AssistantTracks::Selected>(tracks.value)) {
        if (!context.selectedTracks.empty())
            return context.selectedTracks;
        if (!fallbackToAll || context.tracks.empty())
            throw AssistantError(AssistantError::Kind::missingContext,
                                 "Welche Spur? Eine Spur auswählen oder nennen, z. B. „Spur 2 stumm“.");
    } else if (const auto* refs = std::get_if<std::vector<AssistantTrackRef>>(&tracks.value)) {
        for (const auto& ref : *refs) {
            Base::UUID id = trackID(ref, context);
            // "Spur 1" and the name of track 1 can stand in the same order. The track is then
            // entered once, at its first mention, so a command does not run on it twice.
            if (std::find(out.begin(), out.end(), id) == out.end())
                out.push_back(id);
        }
        return out;
    } else if (context.tracks.empty()) {
        throw AssistantError(AssistantError::Kind::missingContext, "Die Session hat noch keine Audiospur.");
    }
    // Two cases arrive here: all tracks of a session that has some, and an empty selection with
    // fallbackToAll set.
    for (const auto& track : context.tracks)
        out.push_back(track.id);
    return out;
}

// Asks which track is meant by throwing AssistantMissing with ready answers. It returns quietly
// when tracks were named, when a selection exists, or when the session has no tracks to offer.
void askTracks(const AssistantStep& step, const AssistantTracks& tracks, const AssistantContext& context) {
    if (!std::holds_alternative<AssistantTracks::Selected>(tracks.value) || !context.selectedTracks.empty() ||
        context.tracks.empty())
        return;
    std::string prompt = "Welche Spur?";
    if (const auto* volume = std::get_if<AssistantStep::TrackVolume>(&step.value)) {
        prompt = "Welche Spur soll auf " + signedLevel(volume->decibels) + " dB?";
    } else if (const auto* flag = std::get_if<AssistantStep::SetFlag>(&step.value)) {
        switch (flag->flag) {
        case AssistantTrackFlag::mute:
            prompt =
                flag->on ? "Welche Spur soll stumm werden?" : "Bei welcher Spur soll die Stummschaltung aus?";
            break;
        case AssistantTrackFlag::solo:
            prompt = flag->on ? "Welche Spur soll auf Solo?" : "Bei welcher Spur soll Solo aus?";
            break;
        case AssistantTrackFlag::arm:
            prompt = flag->on ? "Welche Spur soll aufnahmebereit werden?"
                              : "Bei welcher Spur soll die Aufnahmebereitschaft aus?";
            break;
        }
    }
    AssistantMissing missing{prompt, {}, AssistantQuestion::Slot::tracks(), std::nullopt};
    // Each answer holds the complete step with its tracks filled in by withTracks(), so choosing
    // one needs no second reading of the order.
    missing.options.emplace_back("Alle Spuren",
                                 std::vector<AssistantStep>{withTracks(step, AssistantTracks::all())});
    // At most the first six tracks are offered by name. A session with eight tracks thus gets
    // seven answers, "Alle Spuren" included.
    for (std::size_t k = 1; k <= std::min<std::size_t>(context.tracks.size(), 6); ++k)
        missing.options.emplace_back(
            AssistantTrackNames::option(static_cast<std::int64_t>(k), context.tracks[k - 1].name),
            std::vector<AssistantStep>{withTracks(
                step, AssistantTracks::list({AssistantTrackRef::number(static_cast<std::int64_t>(k))}))});
    throw missing;
}

// Returns a copy of the step aimed at other tracks. Steps that have no track choice come back
// unchanged, so a new kind of step with tracks has to be added to one of the two lists here or it
// will ignore the answer.
AssistantStep withTracks(const AssistantStep& step, const AssistantTracks& tracks) {
    AssistantStep out = step;
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            // This has to be if constexpr: the lambda is compiled for each kind of step, and the
            // assignment would not compile for one without that member.
            if constexpr (std::is_same_v<T, AssistantStep::SetFlag> ||
                          std::is_same_v<T, AssistantStep::TrackVolume> ||
                          std::is_same_v<T, AssistantStep::SelectRange> ||
                          std::is_same_v<T, AssistantStep::Transcribe>)
                value.tracks = tracks;
            else if constexpr (std::is_same_v<T, AssistantStep::StripSilence> ||
                               std::is_same_v<T, AssistantStep::RemoveFillers>)
                value.settings.tracks = tracks;
        },
        out.value);
    return out;
}

// Returns a copy limited to the selection or widened to the whole session. The two flags are set
// together as opposites, so the settings cannot claim both. Steps other than these three are
// returned unchanged.
AssistantStep scoped(const AssistantStep& step, bool selection) {
    AssistantStep out = step;
    std::visit(
        [&](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AssistantStep::ShortenPauses> ||
                          std::is_same_v<T, AssistantStep::StripSilence> ||
                          std::is_same_v<T, AssistantStep::RemoveFillers>) {
                value.settings.selectionOnly = selection;
                value.settings.wholeSession = !selection;
            }
        },
        out.value);
    return out;
}

// Joins the labels in the order given, as in "Spur 1, Spur „Musik“". Repeated references are
// repeated here, while trackIDs() merges them.
std::string labels(const AssistantTracks& tracks, const AssistantContext& context) {
    if (std::holds_alternative<AssistantTracks::Selected>(tracks.value))
        return "ausgewählte Spuren";
    if (std::holds_alternative<AssistantTracks::All>(tracks.value))
        return "alle Spuren";
    std::string out;
    for (const auto& ref : std::get<std::vector<AssistantTrackRef>>(tracks.value))
        out += (out.empty() ? "" : ", ") + label(ref, context);
    return out;
}

namespace {

// Cameras are found by their ID, not by their position as tracks are, so their numbers may have
// gaps. The pointer refers into the context and is valid only as long as its camera list is not
// changed.
const AssistantContext::CameraInfo* camera(std::int64_t id, const AssistantContext& context) {
    for (const auto& c : context.cameras)
        if (c.id == id)
            return &c;
    return nullptr;
}

// A camera's own name, or nothing when it only repeats the camera's number.
std::optional<std::string> ownName(std::int64_t id, const AssistantContext& context) {
    const auto* c = camera(id, context);
    // Prevents labels such as "Kamera 2 „Video 2“". An unknown camera gives nothing as well, so
    // the label functions below work for any number.
    if (!c || c->name == "Video " + std::to_string(id) || c->name == "Kamera " + std::to_string(id))
        return std::nullopt;
    return c->name;
}

} // namespace

// The form for running text, with the name in quotes: "Kamera 2 „Totale“", or just "Kamera 2"
// without a name of its own. cameraOption() writes the same for a list of choices, with a dot
// instead of quotes.
std::string cameraLabel(std::int64_t id, const AssistantContext& context) {
    auto name = ownName(id, context);
    return "Kamera " + std::to_string(id) + (name ? " „" + *name + "“" : "");
}

std::string cameraOption(std::int64_t id, const AssistantContext& context) {
    auto name = ownName(id, context);
    return "Kamera " + std::to_string(id) + (name ? " · " + *name : "");
}

// The counterpart of trackID() for cameras. A number has to be the ID of an existing camera; when
// it is not, the message lists the ones there are.
std::int64_t cameraID(const AssistantCameraRef& ref, const AssistantContext& context) {
    if (const auto* number = std::get_if<AssistantCameraRef::Number>(&ref.value)) {
        if (camera(number->value, context))
            return number->value;
        if (context.cameras.empty())
            throw AssistantError(AssistantError::Kind::outOfRange, "Die Session hat keine Videospur.");
        std::string all;
        for (const auto& c : context.cameras)
            all += (all.empty() ? "" : ", ") + cameraLabel(c.id, context);
        throw AssistantError(AssistantError::Kind::outOfRange, "Kamera " + std::to_string(number->value) +
                                                                   " gibt es nicht. Videospuren: " + all +
                                                                   ".");
    }
    const auto& name = std::get<AssistantCameraRef::Name>(ref.value).value;
    const std::string q = norm(name);
    // The first round wants the whole name, the second accepts its beginning. An exact match
    // therefore wins over longer names that start the same. Containment and near spellings are not
    // tried for cameras.
    for (bool prefix : {false, true}) {
        std::vector<std::int64_t> found;
        for (const auto& c : context.cameras) {
            std::string p = norm(c.name);
            if (prefix ? p.starts_with(q) : p == q)
                found.push_back(c.id);
        }
        if (found.size() == 1)
            return found.front();
        if (found.size() > 1)
            throw AssistantCameraAmbiguity{ref, name, found};
    }
    throw AssistantError(AssistantError::Kind::outOfRange, "Keine Kamera heißt „" + name + "“.");
}

// Called for its exception only: it returns when the camera exists and is usable. An ID that is
// not in the session is refused with the same message as a camera without a picture.
void usableCamera(std::int64_t id, const AssistantContext& context) {
    const auto* c = camera(id, context);
    if (c && c->usable)
        return;
    throw AssistantError(AssistantError::Kind::missingContext,
                         cameraLabel(id, context) + " hat kein sichtbares Videobild.");
}

} // namespace PodcastCore::AssistantInterpreter
