// Names in orders: the session title, chapter names and new track names cut from the order's own text,
// the builders that make their steps or ask for what is missing, and the checks of a name.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace PodcastCore::AssistantInterpreter {

namespace {

using Steps = std::vector<AssistantStep>;

// Finds characters that a one-line name can't hold: control characters such as a line break or
// tab, and format characters such as direction marks or U+200D. Each pass moves on by the bytes
// just decoded, so the loop ends only because a zero length returns first.
bool hasControlOrFormat(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        if (n == 0)
            return true; // not valid text: refused like a control character
        auto type = u_charType(static_cast<UChar32>(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return true;
        i += n;
    }
    return false;
}

bool isSymbol(const Token& t) {
    return t.kind == Token::Kind::symbol;
}

bool isWord(const Token& t) {
    return t.kind == Token::Kind::word;
}

// Both ends are token indexes and the last one is included, so a caller with an end one past the
// name passes that end minus one.
std::string between(const Clause& clause, std::size_t first, std::size_t last) {
    return clause.written(first, last);
}

ClauseResult steps(Steps s, Kind kind) {
    return {ClauseResult::Steps{std::move(s), kind}};
}

ClauseResult ask(std::string prompt, AssistantQuestion::Slot slot,
                 std::vector<std::pair<std::string, Steps>> options = {}) {
    return {ClauseResult::Question{std::move(prompt), std::move(options), std::move(slot)}};
}

// The first quoted text, read.
const Token* firstQuoted(const Clause& clause, const Frame::Names& names, Spans& spans) {
    // The token counts as read even when its text is empty, so callers must test the text
    // themselves. The pointer leads into clause.tokens and lives no longer than the clause.
    if (names.quoted.empty())
        return nullptr;
    spans.take(names.quoted.front());
    return &clause.tokens[names.quoted.front()];
}

// The words that make a quoted text the name: "soll „…“ heißen", "soll „…“ sein", "benenne … in „…“ um".
const Words::KeySet& copula() {
    static const Words::KeySet set =
        Words::words({Words::Role::copula}, {"heißen", "heißt", "lauten", "ist", "um"});
    return set;
}

// A rename may quote both the track and its new name, as in "benenne „Musik“ in „Jingles“ um". The
// new name comes second, hence the last quote, not the first.
std::optional<std::size_t> lastQuoted(const Frame::Names& names) {
    if (names.quoted.empty())
        return std::nullopt;
    return names.quoted.back();
}

// Label for use inside a question: number 3 gives "Spur 3" and a name is shown in quotes. An id
// says nothing to the user, so it becomes "die Spur".
std::string refLabel(const AssistantTrackRef& ref) {
    if (const auto* n = std::get_if<AssistantTrackRef::Number>(&ref.value))
        return "Spur " + std::to_string(n->value);
    if (const auto* s = std::get_if<AssistantTrackRef::Name>(&ref.value))
        return "Spur „" + s->value + "“";
    return "die Spur";
}

// The mention a rename acts on: one after a track word first, else a bare name that does not stand after
// a naming preposition (there it is the new name, not the track).
const TrackMention::Mention* renameMention(const TrackMention& mention, const Clause& clause) {
    // The first pass goes over every mention before a bare name gets its chance, so a mention with
    // a track word wins even when a bare name stands earlier in the clause.
    for (const auto& m : mention.mentions)
        if (m.first < clause.tokens.size() && Words::trackWords().contains(clause.tokens[m.first].key))
            return &m;
    static const Words::KeySet naming = Words::words({}, {"in", "zu", "nach", "als"});
    // In "benenne Anna in Bert um", with tracks of both names, Bert stands after "in" and is
    // passed over, so Anna is renamed. The test for index 0 must come first, as there is no token
    // before it to look at.
    for (const auto& m : mention.mentions)
        if (m.first == 0 || !naming.contains(clause.tokens[m.first - 1].key))
            return &m;
    return nullptr;
}

} // namespace

// One pass that notes where names may begin. Quotes are all kept in order, title and chapter keep
// their first match, and renaming keeps its last. The builders read a free name from the token
// after such a position.
Frame::Names namesOf(const Clause& clause) {
    const auto& t = clause.tokens;
    const auto& stems = Words::renameStems();
    Frame::Names out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::Kind::quoted)
            out.quoted.push_back(i);
        if (!out.chapter && Words::chapterWords().contains(t[i].key))
            out.chapter = i;
        // Quoted text stops here, so a title or rename word inside quotes is never taken for the
        // order's own wording.
        if (!isWord(t[i]))
            continue;
        const auto& key = t[i].key;
        if (!out.title && (Words::titleWords().contains(key) || Words::titleObjects().contains(key)))
            out.title = i;
        // Overwritten on each match, because the new name can begin only after the last of the
        // rename and track words; buildRename starts reading one token further on.
        if (std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return key.starts_with(s); }) ||
            Words::renameWords().contains(key) || Words::trackWords().contains(key))
            out.renaming = i;
    }
    return out;
}

// Returns the trimmed name or throws: incomplete when nothing is left, outOfRange when it is too
// long or holds a control or format character or broken UTF-8. Trimming comes first, so blanks
// around the name don't count against the limit, and a line break at either end is dropped while
// one inside is refused.
std::string validName(std::string_view value, std::int64_t limit, std::string_view what) {
    std::string trimmed(Base::Unicode::trimWhitespace(value));
    if (trimmed.empty())
        throw AssistantError(AssistantError::Kind::incomplete, "Der " + std::string(what) + " fehlt.");
    // The limit counts characters as a reader sees them, not bytes: "ä" is one, though UTF-8 needs
    // two bytes for it.
    if (static_cast<std::int64_t>(Base::Unicode::graphemeCount(trimmed)) > limit ||
        hasControlOrFormat(trimmed))
        throw AssistantError(AssistantError::Kind::outOfRange, std::string(what) + " haben höchstens " +
                                                                   std::to_string(limit) +
                                                                   " Zeichen in einer Zeile.");
    return trimmed;
}

// Strips quotation marks from both ends. The marks needn't match or come in pairs, so a single one
// at the start or end goes as well.
std::string unquoted(std::string_view text) {
    static const std::vector<std::string_view> quotes = {"\"",     "\u201E", "\u201C", "\u201D", "\u201A",
                                                         "\u2018", "\u2019", "\u00BB", "\u00AB", "'"};
    std::string_view s = Base::Unicode::trimWhitespace(text);
    // Repeats until a whole pass removes nothing, as taking off one mark can bare another that
    // stands earlier in the list. For "'Anna'" inside double quotes the first pass takes the
    // double quotes and then the single ones, and the second finds nothing and ends the loop.
    for (bool changed = true; changed;) {
        changed = false;
        for (auto q : quotes) {
            if (s.starts_with(q)) {
                s.remove_prefix(q.size());
                changed = true;
            }
            if (s.ends_with(q)) {
                s.remove_suffix(q.size());
                changed = true;
            }
        }
    }
    // Blanks only: a line break left inside the quotes stays.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

// Reads an unquoted name from token start up to a word that ends names. The answer is none when no
// token is left for it, notName when other words follow the end, and name otherwise. Only a name
// marks tokens as read, so after the other two answers the caller's spans are as before. A start
// equal to the token count is allowed and gives none.
NameReading name(const Clause& clause, Spans& spans, std::size_t start) {
    const auto& t = clause.tokens;
    const std::size_t n = t.size();
    // "heißt ab jetzt Anna", "heißt künftig Anna": words of time before the name are no part of it.
    static const Words::KeySet from = Words::words({}, {"ab", "von"});
    static const Words::KeySet now = Words::words({Words::Role::henceforth}, {"jetzt", "sofort", "an"});
    static const Words::KeySet henceforth = Words::keys({"künftig", "fortan", "nun", "ab sofort"});
    std::size_t first = start;
    while (first < n) {
        // Words that lead up to a name go one at a time. "ab" and "von" are dropped as such a pair
        // only with "jetzt", "sofort" or "an" right behind them, so that "von" in front of another
        // word isn't lost by this rule.
        if (Words::leadingName().contains(t[first].key) || isSymbol(t[first]) ||
            Words::fillers().contains(t[first].key) || henceforth.contains(t[first].key))
            ++first;
        else if (first + 1 < n && from.contains(t[first].key) && now.contains(t[first + 1].key))
            first += 2;
        else
            break;
    }
    std::size_t end = n;
    // Only plain words can end the name; a quoted token or a symbol doesn't, whatever its text.
    for (std::size_t i = first; i < n; ++i)
        if (isWord(t[i]) && Words::nameEnd().contains(t[i].key)) {
            end = i;
            break;
        }
    // One past the name's last token. Fillers and symbols at its end are cut off, while those
    // between two words of the name stay in it.
    std::size_t last = end;
    while (last > first && (Words::fillers().contains(t[last - 1].key) || isSymbol(t[last - 1])))
        --last;
    if (last <= first)
        return {NameReading::Kind::none, {}};
    // What follows the end may be only fillers, symbols and further ending words. Anything else
    // means the clause says more than a name, and a shortened name would hide that.
    for (std::size_t i = end; i < n; ++i)
        if (!Words::fillers().contains(t[i].key) && !Words::nameEnd().contains(t[i].key) && !isSymbol(t[i]))
            return {NameReading::Kind::notName, {}};
    // Marks everything from start to the end of the clause, so the skipped words in front and
    // behind count as read too.
    spans.take(start, n - 1);
    return {NameReading::Kind::name, between(clause, first, last - 1)};
}

// Quoted text comes before free text. If the quote is empty, or there is no title word or nothing
// after it, the answer is a question for the title, not an error.
ClauseResult buildTitle(const Clause& clause, Spans& spans) {
    const Kind kind = Kind::Plain::title;
    spans.take(clause.where(Words::setVerbs())); // "Setze den Titel auf …"
    auto fallback = [] { return ask("Wie soll die Session heißen?", AssistantQuestion::Slot::title()); };
    const Frame::Names names = namesOf(clause);
    if (const Token* q = firstQuoted(clause, names, spans)) {
        spans.take(clause.where(copula())); // "Der Titel soll „…“ sein"
        return q->text.empty() ? fallback() : steps({AssistantStep::setTitle(q->text)}, kind);
    }
    if (!names.title)
        return fallback();
    // The index may be one past the last token when the clause ends with the title word; name()
    // then answers none and the question is asked.
    const auto read = name(clause, spans, *names.title + 1);
    if (read.kind == NameReading::Kind::none)
        return fallback();
    // The words after the title word don't form a name, so neither a step nor a question is made
    // from them.
    if (read.kind == NameReading::Kind::notName)
        return {};
    return steps({AssistantStep::setTitle(read.text)}, kind);
}

// The name is optional: a chapter without one still gives a step and, unlike a title, is not asked
// about. An order to delete is turned down first, since its chapter word would otherwise lead to a
// new chapter.
ClauseResult buildChapter(const Clause& clause, Spans& spans) {
    const Kind kind = Kind::Plain::chapter;
    static const auto deleting = Words::stems({Words::Role::deleteStem}, {"lösch", "entfern"});
    if (spans.take(clause.whereStem(deleting)))
        return {ClauseResult::Failure{AssistantError(AssistantError::Kind::unavailable,
                                                     "Kapitel löschen kann der Assistent noch nicht.")}};
    const auto& t = clause.tokens;
    // No time is part of the name, a point or not ("Kapitel Intro 2 Minuten" leaves the duration unread).
    const auto found = times(clause, spans, {});
    // Token positions that belong to a time, with a time preposition directly before it. In
    // "Kapitel Intro bei 2:30" the time must not end up in the name.
    Skip used;
    for (const auto& m : found) {
        for (std::size_t p = m.first; p <= m.last; ++p)
            used.insert(p);
        if (m.first > 0 && Words::timePrepositions().contains(t[m.first - 1].key))
            used.insert(m.first - 1);
    }
    std::optional<std::string> chapter;
    const Frame::Names names = namesOf(clause);
    // An empty quote doesn't count as a name; the free words after the chapter word are then tried
    // instead.
    if (const Token* q = firstQuoted(clause, names, spans); q && !q->text.empty()) {
        chapter = q->text;
    } else {
        const std::optional<std::size_t> c = names.chapter;
        if (c) {
            // Holds token positions, not text. Because times are left out, neighbours in this list
            // need not be neighbours in the clause.
            std::vector<std::size_t> candidates;
            for (std::size_t i = *c + 1; i < t.size(); ++i)
                if (!used.contains(i))
                    candidates.push_back(i);
            // "an die aktuelle Stelle": the place is the cursor, not the name; a verb of making closes an
            // order ("ein Kapitel hier machen") and is no name's last word.
            auto junk = [&](std::size_t i) {
                // A reference word is dropped only directly before "stelle" or "position", so it
                // can still be part of a real name.
                return Words::chapterJunk().contains(t[i].key) || isSymbol(t[i]) ||
                       (Words::isRole(t, i, Words::Role::reference) && i + 1 < t.size() &&
                        (t[i + 1].key == "stelle" || t[i + 1].key == "position"));
            };
            // a and b bound a half-open stretch of candidates. For "Kapitel Intro machen" the list
            // is Intro, machen; b goes from 2 to 1 and "Intro" remains. If a meets b, the chapter
            // has no name.
            std::size_t a = 0, b = candidates.size();
            while (a < b && junk(candidates[a]))
                ++a;
            // A verb of making is cut only at the end; the loop above leaves it alone at the
            // start.
            while (b > a && (junk(candidates[b - 1]) || Words::isRole(t, candidates[b - 1], Words::Role::make)))
                --b;
            if (a < b)
                chapter = between(clause, candidates[a], candidates[b - 1]);
            // All candidates count as read, also the ones cut off and also when no name was left.
            for (std::size_t i : candidates)
                spans.take(i);
        }
    }
    spans.take(clause.where(Words::chapterJunk())); // "Setze ein Kapitel", "am Cursor"
    // The point itself goes to the cursor as the chapter's slots say (build).
    return steps({AssistantStep::addChapter(chapter)}, kind);
}

// Settles the track first, then the name. A track mentioned in the clause comes first, then a
// single selected track; failing both, the user is asked to choose. The new name is taken from
// quotes where possible and otherwise read by name().
ClauseResult buildRename(const Clause& clause, Spans& spans, const AssistantContext& context) {
    const Kind kind = Kind::Plain::rename;
    const auto& t = clause.tokens;
    const auto mention = trackRefs(clause, spans, context, true);
    const Frame::Names names = namesOf(clause);
    if (const auto* m = renameMention(mention, clause)) {
        const AssistantTrackRef& ref = m->ref;
        auto fallback = [&] {
            return ask("Wie soll " + refLabel(ref) + " heißen?", AssistantQuestion::Slot::trackName(ref));
        };
        const auto q = lastQuoted(names);
        // The quote must start after the mention. When the quoted text is itself the mention, as
        // „Musik“ can be in "benenne „Musik“ in Jingles um", the positions are equal and the new
        // name is read from the words behind it.
        if (q && t[*q].range.lower > t[m->last].range.lower) {
            // "Spur 3 soll „Musik & Jingles“ heißen": the quoted name, and the words that say it is one.
            spans.take(*q);
            spans.take(clause.where(copula()));
            return t[*q].text.empty() ? fallback()
                                      : steps({AssistantStep::renameTrack(ref, t[*q].text)}, kind);
        }
        const auto read = name(clause, spans, m->last + 1);
        if (read.kind == NameReading::Kind::none)
            return fallback();
        if (read.kind == NameReading::Kind::notName)
            return {};
        return steps({AssistantStep::renameTrack(ref, read.text)}, kind);
    }
    // No track was found, so the name is looked for after the last rename or track word. With
    // neither a quote nor such a word, newName stays empty.
    std::optional<std::size_t> naming;
    if (names.renaming)
        naming = *names.renaming + 1;
    std::optional<std::string> newName;
    if (const auto q = lastQuoted(names); q && !t[*q].text.empty())
        newName = t[*q].text;
    else if (naming)
        if (const auto read = name(clause, spans, *naming); read.kind == NameReading::Kind::name)
            newName = read.text;
    // Exactly one selected track stands in for the missing mention. With several it isn't clear
    // which is meant, so they lead to the choice below.
    if (context.selectedTracks.size() == 1) {
        const auto ref = AssistantTrackRef::id(context.selectedTracks.front());
        if (newName)
            return steps({AssistantStep::renameTrack(ref, *newName)}, kind);
        return ask("Wie soll die ausgewählte Spur heißen?", AssistantQuestion::Slot::trackName(ref));
    }
    if (context.tracks.empty())
        return {ClauseResult::Failure{
            AssistantError(AssistantError::Kind::missingContext, "Die Session hat noch keine Audiospur.")}};
    std::vector<std::pair<std::string, Steps>> options;
    // Offers the first six tracks at most, numbered from 1, so k - 1 is the index: with nine
    // tracks, 1 to 6 appear. If the name is still open, the options carry an empty text, while the
    // slot keeps newName unset.
    for (std::size_t k = 1; k <= std::min<std::size_t>(context.tracks.size(), 6); ++k)
        options.push_back(
            {AssistantTrackNames::option(static_cast<std::int64_t>(k), context.tracks[k - 1].name),
             {AssistantStep::renameTrack(AssistantTrackRef::number(static_cast<std::int64_t>(k)),
                                         newName.value_or(""))}});
    return ask("Welche Spur soll umbenannt werden?", AssistantQuestion::Slot::renameTarget(newName),
               std::move(options));
}

} // namespace PodcastCore::AssistantInterpreter
