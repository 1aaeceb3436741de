// Negation read by one scope rule, before any reader sees the order. A negation next to a track, before
// or after it ("nicht beim Gast", "den Gast nicht", "aber nicht Spur 2", "ausgenommen Spur 2", "mit
// Ausnahme von Spur 2", "Spur 2 auslassen", "but not track 2") leaves that track out, as the one exception
// every reader and the round trip know ("außer …"): written out for replies and answers, or on the order's
// own tokens, its words standing in for the exception. A negation that binds to no track and
// to no switch ("auf keinen Fall", "nicht jetzt", "Stille entfernen nicht", "nicht nicht Spur 2") negates
// the order itself: it is refused, never planned.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>

namespace PodcastCore::AssistantInterpreter {

namespace {

using Words::keys;
using Words::KeySet;
using Tokens = std::vector<Token>;

bool isWord(const Tokens& t, std::size_t i) { return i < t.size() && t[i].kind == Token::Kind::word; }

bool isKey(const Tokens& t, std::size_t i, std::string_view key) { return isWord(t, i) && t[i].key == key; }

bool inSet(const Tokens& t, std::size_t i, const KeySet& set) { return isWord(t, i) && set.contains(t[i].key); }

const KeySet& negators() {
    return Words::words(Words::Role::negator);
}

const KeySet& kein() {
    return Words::words(Words::Role::kein);
}

// Words that negate the order as a whole, whatever stands beside them.
const KeySet& orderNegations() {
    return Words::words(Words::Role::orderNegation);
}

const KeySet& leaveOut() {
    static const KeySet set = Words::words({Words::Role::leaveOut, Words::Role::excepted});
    return set;
}

// The place words before a track: "bei", "beim Gast", "auf Spur 2", "in der Musik".
const KeySet& places() {
    static const KeySet set = Words::words({}, {"bei", "auf", "von", "from", "at", "beim", "für", "in", "im",
                                                "am", "vom", "on", "for", "of", "an"});
    return set;
}

const KeySet& articles() {
    static const KeySet set = Words::words({Words::Role::article}, {"der", "die", "das", "den", "the"});
    return set;
}

// The words that end a clause for a negation standing after its track.
bool clauseEnds(const Tokens& t, std::size_t i) {
    static const KeySet ends =
        Words::words({Words::Role::but, Words::Role::please, Words::Role::then, Words::Role::joining});
    return i >= t.size() || t[i].kind == Token::Kind::separator || inSet(t, i, ends);
}

using NameKeys = std::vector<std::vector<std::string>>;

NameKeys nameKeys(const AssistantContext& context) {
    NameKeys out;
    for (const auto& track : context.tracks) {
        std::vector<std::string> name;
        for (const Token& k : tokens(track.name))
            if (k.kind != Token::Kind::separator)
                name.push_back(k.key);
        if (!name.empty())
            out.push_back(std::move(name));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
}

// One past a track named from i on ("Spur 2", "Spur 2 und 3", "Gast", "Spur Gast"), or i when none is.
std::size_t oneTrack(const Tokens& t, std::size_t i, const NameKeys& names) {
    std::size_t j = i;
    const bool trackWord = inSet(t, j, Words::trackWords());
    if (trackWord)
        ++j;
    if (trackWord && j < t.size() && t[j].kind == Token::Kind::number) {
        ++j;
        // "Spur 2 und 3", "Spuren 2, 3"
        while (j + 1 < t.size() && (Words::isRole(t, j, Words::Role::joining) || t[j].key == ",") &&
               t[j + 1].kind == Token::Kind::number)
            j += 2;
        return j;
    }
    for (const auto& name : names) {
        if (j + name.size() > t.size())
            continue;
        bool all = true;
        for (std::size_t k = 0; k < name.size() && all; ++k)
            all = t[j + k].key == name[k];
        if (all)
            return j + name.size();
    }
    // "beim Gast" for "Gast 1": one word of exactly one track's longer name, as the track readers take it.
    if (isWord(t, j) && t[j].key.size() >= 3 && !Words::reserved().contains(t[j].key)) {
        const auto holds = [&](const std::vector<std::string>& name) {
            return name.size() >= 2 && std::find(name.begin(), name.end(), t[j].key) != name.end();
        };
        if (std::count_if(names.begin(), names.end(), holds) == 1)
            return j + 1;
    }
    return i;
}

// One past the tracks named from i on, with a place word and an article before them and further tracks
// joined by "und"; i when no track is named there.
std::size_t target(const Tokens& t, std::size_t i, const NameKeys& names) {
    std::size_t j = i;
    if (inSet(t, j, places()))
        ++j;
    if (inSet(t, j, articles()))
        ++j;
    const std::size_t end = oneTrack(t, j, names);
    if (end == j)
        return i;
    std::size_t more = end;
    while (Words::isRole(t, more, Words::Role::joining) || (more < t.size() && t[more].key == ",")) {
        const std::size_t next = target(t, more + 1, names);
        if (next == more + 1)
            break;
        more = next;
    }
    return more;
}

// Where the tracks that end just before i begin; i when none end there.
std::size_t targetBefore(const Tokens& t, std::size_t i, const NameKeys& names) {
    for (std::size_t s = i > 12 ? i - 12 : 0; s < i; ++s)
        if (target(t, s, names) == i)
            return s;
    return i;
}

// A negation that belongs to a switch or a setting, not to the order: "nicht stumm", "nicht mehr solo",
// "Lücken nicht schließen", "Zwischenrufe nicht ignorieren", "nicht 50 sondern 70 ms".
bool negatesValue(const Tokens& t, std::size_t i) {
    std::size_t j = i + 1;
    if (isKey(t, j, "mehr") || isKey(t, j, "more"))
        ++j;
    if (inSet(t, j, Words::mute()) || inSet(t, j, Words::solo()) || inSet(t, j, Words::arm()))
        return true;
    // "Lücken nicht schließen"; "Zwischenrufe nicht ignorieren" keeps them in the cut.
    static const std::vector<std::string> closing{"schliess", "zusammenruck", "zusammenschieb", "close",
                                                  "ignor"};
    if (isWord(t, j) && std::any_of(closing.begin(), closing.end(),
                                    [&](const std::string& s) { return t[j].key.starts_with(s); }))
        return true;
    for (std::size_t k = i + 1; k < t.size() && t[k].kind != Token::Kind::separator; ++k)
        if (isKey(t, k, "sondern") || isKey(t, k, "but"))
            return true;
    return false;
}

std::string quote(std::string_view text, const Tokens& t, std::size_t first, std::size_t last) {
    return std::string(text.substr(t[first].range.lower, t[last].range.upper - t[first].range.lower));
}

AssistantError refusal(const std::string& said) {
    return AssistantError(AssistantError::Kind::notUnderstood,
                          "„" + said +
                              "“ verneint den Auftrag, nicht eine Spur: so plane ich nichts. Eine Ausnahme so "
                              "sagen: „Stille entfernen außer Spur 2“.");
}

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Each edit replaces the tokens first … last - 1 by its text; where it writes the exception, the negation's
// words at … through carry it (moved there when they stand elsewhere: "den Gast nicht").
struct Edit {
    std::size_t first, last;
    std::string with;
    std::size_t at = npos, through = npos;
};

std::vector<Edit> negationEdits(std::string_view order, const Tokens& t, const AssistantContext& context) {
    const bool any = std::any_of(t.begin(), t.end(), [](const Token& k) {
        return k.kind == Token::Kind::word &&
               (negators().contains(k.key) || orderNegations().contains(k.key) || leaveOut().contains(k.key) ||
                Words::role(k.key) == Words::Role::exception || kein().contains(k.key));
    });
    if (!any)
        return {};
    const NameKeys names = nameKeys(context);
    std::vector<Edit> edits;
    // The connector and comma before an exception are dropped with it: "Stille entfernen, aber nicht X"
    // reads as "Stille entfernen außer X". One that follows the tracks of the exception before with only
    // "und" or a comma between keeps them, so that "nicht X und nicht Y" reads as one list, "außer X und
    // außer Y".
    std::size_t listEnd = t.size() + 1; // after the tracks of the last exception
    auto from = [&](std::size_t i) {
        std::size_t s = i;
        static const KeySet before = [] {
            KeySet out = Words::words({Words::Role::but});
            out.merge(Words::words({Words::Role::joining}));
            return out;
        }();
        while (s > 0 && (t[s - 1].key == "," || inSet(t, s - 1, before)))
            --s;
        if (listEnd < s || listEnd > i)
            return s;
        std::size_t kept = i;
        while (kept > listEnd && (t[kept - 1].key == "," || Words::isRole(t, kept - 1, Words::Role::joining)))
            --kept;
        return kept == listEnd && kept < i ? i : s;
    };
    const std::string except = "außer ";
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!isWord(t, i))
            continue;
        const std::string& k = t[i].key;
        if (orderNegations().contains(k))
            throw refusal(t[i].text);
        // "auf (gar) keinen Fall": of the order, or of the tracks right after it ("auf keinen Fall beim Gast").
        if (k == "keinen" && isKey(t, i + 1, "fall")) {
            std::size_t s = i;
            if (s > 0 && isKey(t, s - 1, "gar"))
                --s;
            if (s > 0 && isKey(t, s - 1, "auf"))
                --s;
            if (target(t, i + 2, names) > i + 2) {
                edits.push_back({from(s), i + 2, except, s, i + 1});
                listEnd = target(t, i + 2, names);
                i += 1;
                continue;
            }
            throw refusal(quote(order, t, s, i + 1));
        }
        // "keine Füllwörter", "kein": no setting reads "kein" ("ohne Crossfade" does), so it negates the order.
        if (kein().contains(k) && !negatesValue(t, i)) {
            const AssistantError e = refusal(quote(order, t, i, std::min(i + 1, t.size() - 1)));
            throw Refusal(e.kind, e.message());
        }
        // "mit Ausnahme von Spur 2"
        if (Words::role(k) == Words::Role::exception && i > 0 && isKey(t, i - 1, "mit")) {
            std::size_t after = i + 1;
            if (inSet(t, after, Words::words({}, {"von", "vom", "der", "des"})))
                ++after;
            if (target(t, after, names) == after)
                throw AssistantError(AssistantError::Kind::incomplete,
                                     "„" + quote(order, t, i - 1, i) + "“ – welcher Spur? Zum Beispiel „mit "
                                                                       "Ausnahme von Spur 2“.");
            edits.push_back({from(i - 1), after, except, i - 1, after - 1});
            listEnd = target(t, after, names);
            i = after - 1;
            continue;
        }
        const bool negator = negators().contains(k);
        const bool leave = leaveOut().contains(k);
        const bool excepted = Words::role(k) == Words::Role::excepted;
        const bool before = negator || excepted;
        if (!before && !leave)
            continue;
        // Before its tracks: "nicht beim Gast", "ausgenommen Spur 2", "but not track 2".
        if (before && target(t, i + 1, names) > i + 1) {
            if (i > 0 && (Words::exclusions().contains(t[i - 1].key) || negators().contains(t[i - 1].key)))
                throw refusal(quote(order, t, i - 1, target(t, i + 1, names) - 1));
            edits.push_back({from(i), i + 1, except, i, i});
            listEnd = target(t, i + 1, names);
            continue;
        }
        // After its tracks, at the end of the clause: "den Gast nicht", "Spur 2 auslassen", "den Gast auch
        // nicht" after an exception before it.
        if (clauseEnds(t, i + 1)) {
            const bool also = negator && i > 1 && Words::isRole(t, i - 1, Words::Role::also) && !edits.empty();
            std::size_t end = also ? i - 1 : i;
            while ((negator || leave) && end > 0 && inSet(t, end - 1, particles()))
                --end;
            const std::size_t s = targetBefore(t, end, names);
            if (s < end) {
                if (s > 0 && (Words::exclusions().contains(t[s - 1].key) || negators().contains(t[s - 1].key)))
                    throw refusal(quote(order, t, s - 1, i));
                edits.push_back({from(s), s, except, i, i});
                edits.push_back({end, i + 1, ""});
                listEnd = i + 1;
                continue;
            }
        }
        if (leave && !excepted)
            throw AssistantError(AssistantError::Kind::incomplete,
                                 "„" + t[i].text + "“ – welche Spur? Zum Beispiel „Spur 2 auslassen“.");
        if (negator && !negatesValue(t, i)) {
            const std::size_t first = i > 0 && clauseEnds(t, i + 1) && isWord(t, i - 1) ? i - 1 : i;
            const std::size_t last = clauseEnds(t, i + 1) ? i : i + 1;
            throw refusal(quote(order, t, first, std::min(last, t.size() - 1)));
        }
    }
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.first < b.first; });
    return edits;
}

} // namespace

const KeySet& particles() {
    static const KeySet set = keys({"doch", "mal", "eigentlich", "bitte", "dann", "lieber", "eher", "besser", "halt", "eben", "einfach"});
    return set;
}

std::string negationsRead(std::string_view order, const AssistantContext& context) {
    const Tokens t = spokenNumbers(tokens(order), order); // "nicht bei Spur zwei"
    const std::vector<Edit> edits = negationEdits(order, t, context);
    if (edits.empty())
        return std::string(order);
    std::string out;
    std::size_t at = 0; // byte position copied up to
    bool trim = false;  // the next copied text starts after an inserted word
    const auto copy = [&](std::string_view part) {
        if (trim)
            while (!part.empty() && part.front() == ' ')
                part.remove_prefix(1);
        out.append(part);
        trim = false;
    };
    for (const Edit& e : edits) {
        const std::size_t lower = t[e.first].range.lower;
        if (lower < at)
            continue;
        copy(order.substr(at, lower - at));
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        if (!e.with.empty()) {
            out += (out.empty() ? "" : " ") + e.with;
            trim = true;
        }
        at = e.last > e.first ? t[e.last - 1].range.upper : lower;
    }
    copy(order.substr(at));
    return out;
}

std::optional<Negated> negationsApplied(std::string_view said, const Repaired& repairs,
                                        const std::vector<Token>& linked, const AssistantContext& context) {
    const std::string_view text = repairs.text;
    const Tokens t = spokenNumbers(tokens(text), text);
    std::vector<Edit> edits;
    std::size_t upTo = 0; // as the written reading skips an edit inside the one before
    for (Edit& e : negationEdits(text, t, context)) {
        if (t[e.first].range.lower < upTo)
            continue;
        upTo = e.last > e.first ? t[e.last - 1].range.upper : t[e.first].range.lower;
        edits.push_back(std::move(e));
    }
    if (edits.empty())
        return std::nullopt;
    // The linked token at a token of the text read: the one holding the order's byte it came from.
    const auto place = [&](std::size_t k) -> std::optional<std::size_t> {
        const auto own = repairs.said(t[k].range);
        if (own.empty())
            return std::nullopt;
        for (std::size_t j = 0; j < linked.size(); ++j)
            if (linked[j].range.lower <= own.front().lower && own.front().lower < linked[j].range.upper)
                return j;
        return std::nullopt;
    };
    enum class Fate { kept, dropped, excepting, moved };
    std::vector<Fate> fate(linked.size(), Fate::kept);
    std::vector<std::size_t> through(linked.size(), 0); // an exception's last word where it takes several
    std::vector<std::vector<std::size_t>> before(linked.size() + 1); // moved exceptions placed before a token
    for (const Edit& e : edits) {
        for (std::size_t k = e.first; k < e.last; ++k) {
            if (k == e.at)
                continue;
            const auto j = place(k);
            if (!j)
                return std::nullopt;
            if (fate[*j] == Fate::kept)
                fate[*j] = Fate::dropped;
        }
        if (e.with.empty())
            continue;
        const auto j = place(e.at);
        const auto last = place(e.through);
        if (!j || !last)
            return std::nullopt;
        through[*j] = *last;
        if (e.first <= e.at && e.at < e.last) {
            fate[*j] = Fate::excepting;
            continue;
        }
        const auto to = e.last < t.size() ? place(e.last) : std::optional<std::size_t>(linked.size());
        if (!to)
            return std::nullopt;
        fate[*j] = Fate::moved;
        before[*to].push_back(*j);
    }
    static const std::string exceptKey = tokens("außer").front().key;
    Negated out;
    // "mit Ausnahme von", "auf keinen Fall": one exception word, quoted as said.
    const auto excepting = [&](std::size_t j) {
        Token k = linked[j];
        k.key = exceptKey;
        if (through[j] > j && linked[through[j]].range.lower >= k.range.upper) {
            k.range.upper = linked[through[j]].range.upper;
            k.text = std::string(said.substr(k.range.lower, k.range.upper - k.range.lower));
        }
        out.tokens.push_back(std::move(k));
    };
    for (std::size_t j = 0; j <= linked.size(); ++j) {
        for (std::size_t m : before[j])
            excepting(m);
        if (j == linked.size())
            break;
        switch (fate[j]) {
        case Fate::kept:
            out.tokens.push_back(linked[j]);
            break;
        case Fate::dropped:
            out.read.push_back(linked[j].range);
            break;
        case Fate::excepting:
            excepting(j);
            break;
        case Fate::moved:
            break;
        }
    }
    return out;
}

} // namespace PodcastCore::AssistantInterpreter
