// Cutting an order into pieces at separators and connecting words, the kind of a clause by an ordered
// list of word tests, the needs check of a command, and the failure for an order nothing reads.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>

namespace PodcastCore::AssistantInterpreter {

// Cuts an order's tokens into pieces and finds the command of a clause. split breaks at separators
// and connecting words, except where such a word joins two fades or the two ends of a range.
// detect then runs an ordered table of word tests over a clause, and the first that holds names
// the kind. The tests record the tokens they read in Spans, and detect puts the record back when a
// test fails, so the tests may take freely before they know their result. require checks the
// studio for what a command needs, and notUnderstood words the failure, quoting these examples.
const std::vector<std::string_view> examples = {"Fade 500 ms", "3 Monospuren und 1 Stereospur anlegen",
                                                "Spur 1 in Moderator umbenennen",
                                                "Export WAV 48 kHz / 24 Bit"};

std::string Clause::text() const {
    return tokens.empty() ? std::string() : written(0, tokens.size() - 1);
}

// Needs first <= last and last inside tokens. The text is cut from the source, so quotes and
// spelling stay as the user wrote them. With the source "Spur 1 nein 2 laut" and the tokens Spur,
// 2, laut, the gap after "Spur" holds other words, so the result is "Spur", a space, then "2
// laut".
std::string Clause::written(std::size_t first, std::size_t last) const {
    // A correction's words stand where it put them: a run of tokens said one after the other is cut from
    // the order, and runs the order said apart are joined by a space.
    const auto apart = [&](std::size_t i) {
        const auto& a = tokens[i].range;
        const auto& b = tokens[i + 1].range;
        // The next token stands earlier in the source or overlaps this one, so no gap can be
        // measured. Returning here also keeps the length below from wrapping around.
        if (b.lower < a.upper)
            return true;
        // Both offsets are capped at the source's length, because substr throws when its start
        // lies beyond the end.
        const auto gap = source.substr(std::min(a.upper, source.size()),
                                       std::min(b.lower, source.size()) - std::min(a.upper, source.size()));
        return gap.find_first_not_of(" \t\n\r") != std::string_view::npos;
    };
    std::string out;
    std::size_t lower = tokens[first].range.lower;
    for (std::size_t i = first; i <= last; ++i) {
        const bool jump = i < last && apart(i);
        // The run goes on; text is copied only at its last token, in one piece with the spaces
        // inside it.
        if (i < last && !jump)
            continue;
        const std::size_t upper = std::min(tokens[i].range.upper, source.size());
        // A token without width in the source adds nothing.
        if (lower < upper)
            out.append(source.substr(lower, upper - lower));
        if (jump) {
            out += ' ';
            lower = tokens[i + 1].range.lower;
        }
    }
    return out;
}

// Builds the start of a refusal that quotes the tracks a command cannot use; it ends in a colon
// and a space so that the caller can add the reason. Empty when the clause names no track by
// number. Only the first run of track numbers is quoted.
std::string tracksNotTaken(const Clause& clause, std::string_view command) {
    static const Words::KeySet before = [] {
        Words::KeySet out = Words::words({}, {"auf", "bei", "für", "in", "on", "for"});
        out.merge(Words::words({Words::Role::exclusion, Words::Role::without}));
        return out;
    }();
    static const Words::KeySet joins = [] {
        Words::KeySet out = Words::words({}, {"bis", "to"});
        out.merge(Words::words({Words::Role::joining}));
        return out;
    }();
    const auto& t = clause.tokens;
    std::size_t first = 0;
    const auto trackWord = [&](const Token& k) {
        return k.kind == Token::Kind::word && Words::trackWords().contains(k.key);
    };
    while (first < t.size() && !trackWord(t[first]))
        ++first;
    if (first == t.size())
        return {};
    std::size_t last = first;
    // "last" moves on numbers alone, while commas and joining words are merely stepped over. For
    // "Export auf Spur 1 bis 3 bitte" it ends on the 3, and a joining word left hanging at the end
    // would not be quoted.
    for (std::size_t i = first + 1; i < t.size(); ++i) {
        if (t[i].kind == Token::Kind::number && !t[i].isClock)
            last = i;
        else if (!(t[i].key == "," || (t[i].kind == Token::Kind::word && joins.contains(t[i].key))))
            break;
    }
    if (last == first)
        return {}; // "Spuren löschen" names no track
    // A preposition or a word of exclusion belongs to the quote: "auf Spur 1 bis 3" instead of
    // "Spur 1 bis 3".
    if (first > 0 && t[first - 1].kind == Token::Kind::word && before.contains(t[first - 1].key))
        --first;
    return "„" + clause.written(first, last) + "“ passt nicht zu „" + std::string(command) + "“: ";
}

// Returns true whatever it was given, so that it can stand in a condition; positions past the
// clause's end are ignored. The overload for a Skip differs: it reports whether anything was
// found, which is what makes a search usable as a test.
bool Spans::take(std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last && i < count; ++i)
        positions.insert(i);
    return true;
}

bool Spans::take(const Skip& found) {
    for (std::size_t i : found)
        if (i < count)
            positions.insert(i);
    return !found.empty();
}

std::vector<Token::Range> Spans::ranges(const Clause& clause) const {
    std::vector<Token::Range> out;
    // Tokens with an empty range have no place in the source that could be marked.
    for (std::size_t i : positions)
        if (i < clause.tokens.size() && clause.tokens[i].range.lower < clause.tokens[i].range.upper)
            out.push_back(clause.tokens[i].range);
    return out;
}

bool Clause::is(std::size_t i, std::string_view key) const {
    return i < tokens.size() && tokens[i].key == key;
}

// Words only: a quoted name that spells a command word, such as a track called „Export“, does not
// count as that command. Past the end it is false, so callers may look beyond the clause.
bool Clause::in(std::size_t i, const Words::KeySet& keys) const {
    return i < tokens.size() && tokens[i].kind == Token::Kind::word && keys.contains(tokens[i].key);
}

Skip Clause::where(const Words::KeySet& keys) const {
    Skip out;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (in(i, keys))
            out.insert(i);
    return out;
}

Skip Clause::whereStem(const std::vector<std::string>& stems) const {
    // "kürzeste Äußerung" names a setting: a superlative is no form of the verb.
    static const std::string_view superlative[] = {"est", "este", "esten", "ester", "estes", "estem"};
    const auto of = [](const std::string& key, const std::string& s) {
        // The rest after the stem must be exactly one of these endings to rule the word out. With
        // the stem "kurz", "kurzeste" leaves "este" and is rejected, while "kurzen" leaves "en"
        // and matches.
        return key.starts_with(s) && std::none_of(std::begin(superlative), std::end(superlative),
                                                  [&](std::string_view e) { return key.substr(s.size()) == e; });
    };
    Skip out;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind == Token::Kind::word &&
            std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return of(tokens[i].key, s); }))
            out.insert(i);
    return out;
}

// The words must follow each other directly. They are passed through norm first, so they may be
// written with umlauts or hyphens. The positions of every occurrence are returned.
Skip Clause::wherePhrase(const std::vector<std::string_view>& words) const {
    Skip out;
    if (words.empty() || tokens.size() < words.size())
        return out;
    std::vector<std::string> keys;
    for (auto w : words)
        keys.push_back(norm(w));
    for (std::size_t i = 0; i + keys.size() <= tokens.size(); ++i)
        if (std::equal(keys.begin(), keys.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i),
                       [](const std::string& k, const Token& t) { return t.key == k; }))
            for (std::size_t k = 0; k < keys.size(); ++k)
                out.insert(i + k);
    return out;
}

// Tells whether the connecting word at i holds one fade order together, so that split must not cut
// there. In "Fade in und out" the token before is "in" after "fade" and the one behind is "out".
bool joinsFades(const std::vector<Token>& tokens, std::size_t i) {
    std::size_t n = tokens.size();
    if (i < 1 || i + 1 >= n || !Words::isRole(tokens, i, Words::Role::joining))
        return false;
    // A symbol right before the connecting word is skipped, so that the word before it is
    // compared.
    std::size_t p = (i >= 2 && tokens[i - 1].kind == Token::Kind::symbol) ? i - 2 : i - 1;
    const std::string& b = tokens[p].key;
    std::string bb = p >= 1 ? tokens[p - 1].key : std::string();
    const std::string& a = tokens[i + 1].key;
    std::string aa = i + 2 < n ? tokens[i + 2].key : std::string();
    bool in = Words::fadeIn().contains(b) || b == "ein" || (b == "in" && bb == "fade");
    bool out = Words::fadeOut().contains(a) || a == "aus" || a == "out" || (a == "fade" && aa == "out");
    if (in && out)
        return true;
    // "Fade 500 ms am Anfang und am Ende": both clip edges of one fade order.
    const int first = p >= 1 ? Words::fadeEdge(tokens, p - 1) : 0, second = Words::fadeEdge(tokens, i + 1);
    // Both sides must name an edge, and not the same one.
    if (first == 0 || second == 0 || first == second)
        return false;
    // Two edges alone are not enough, since start and end are also commands of their own; a fade
    // word must have been said earlier, with no separator in between.
    for (std::size_t j = p; j-- > 0 && tokens[j].kind != Token::Kind::separator;)
        if (Words::fades().contains(tokens[j].key) || Words::crossfade().contains(tokens[j].key))
            return true;
    return false;
}

// The "und" of "zwischen 1:00 und 2:00" (or "zwischen Minute eins und Minute zwei") joins the range's two
// ends; it starts no clause.
bool joinsRange(const std::vector<Token>& tokens, std::size_t i) {
    static const Words::KeySet between = Words::words({}, {"zwischen", "between"});
    const std::size_t n = tokens.size();
    if (i < 2 || i + 1 >= n || !Words::isRole(tokens, i, Words::Role::joining))
        return false;
    const Token& next = tokens[i + 1];
    if (next.kind != Token::Kind::number && !Words::minuteUnits().contains(next.key))
        return false;
    // Looks back at most three tokens, enough for "zwischen Minute eins und". The test against i
    // guards the unsigned index against wrapping below zero.
    for (std::size_t j = i - 1; j + 3 >= i && j < i; --j) {
        // Something must stand between "zwischen" and the connecting word. This is asked before
        // the stop at token 0, because "zwischen" may itself be the first token.
        if (between.contains(tokens[j].key))
            return j + 1 < i;
        if (tokens[j].kind == Token::Kind::separator || Words::connectors().contains(tokens[j].key) || j == 0)
            return false;
    }
    return false;
}

// A piece carries in its join the separators and connecting words that stood before it, and
// several in a row gather there. Those at the end of the order have no piece to follow them and
// are dropped, so no piece comes back without tokens.
std::vector<Piece> split(const std::vector<Token>& tokens) {
    std::vector<Piece> pieces;
    Piece current;
    std::size_t n = tokens.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Token& t = tokens[i];
        bool boundary = t.kind == Token::Kind::separator;
        if (!boundary && t.kind == Token::Kind::word && Words::connectors().contains(t.key) &&
            !joinsFades(tokens, i) && !joinsRange(tokens, i)) {
            // "An Ort und Stelle" is a fixed phrase; its "und" joins no two commands.
            bool ortUndStelle = i >= 1 && i + 1 < n && t.key == "und" && tokens[i - 1].key == "ort" &&
                                tokens[i + 1].key == "stelle";
            boundary = !ortUndStelle;
        }
        if (!boundary) {
            current.tokens.push_back(t);
            continue;
        }
        if (!current.tokens.empty()) {
            pieces.push_back(std::move(current));
            current = Piece{};
        }
        current.join.push_back(t);
    }
    if (!current.tokens.empty())
        pieces.push_back(std::move(current));
    return pieces;
}

// Starting a recording takes two words that may stand apart, such as "nimm" and "auf", or one verb
// that says it alone. A half match leaves its tokens taken even when the result is false; the
// table loop in detect undoes that.
bool isRecordStart(const Clause& c, Spans& spans) {
    if (spans.take(c.where(Words::recordStarts())) && spans.take(c.where(Words::recordings())))
        return true;
    static const Words::KeySet aufnehmen = Words::words({Words::Role::record});
    static const Words::KeySet nimm = Words::words({Words::Role::take});
    static const Words::KeySet auf = Words::words({}, {"auf"});
    return spans.take(c.where(aufnehmen)) || (spans.take(c.where(nimm)) && spans.take(c.where(auf)));
}

namespace {

using Plain = Kind::Plain;

// One line of the command table. The test may take tokens whether or not it holds.
struct Row {
    std::function<bool(const Clause&, Spans&, const AssistantContext&)> test;
    std::optional<Kind> kind; // none: the clause is not read on its own
};

// A row that reads the lexicon's words of those roles, with the forms it takes in their second reading.
auto roleWords(std::initializer_list<Words::Role> roles, std::initializer_list<Words::Lent> lent = {}) {
    // The key set is built once, together with the table, and kept inside the test.
    return [keys = Words::words(roles, lent)](const Clause& c, Spans& spans, const AssistantContext&) {
        return spans.take(c.where(keys));
    };
}
auto roleStems(std::initializer_list<Words::Role> roles, std::initializer_list<Words::LentStem> lent = {}) {
    return [s = Words::stems(roles, lent)](const Clause& c, Spans& spans, const AssistantContext&) {
        return spans.take(c.whereStem(s));
    };
}
// The views are kept for as long as the table lives, so pass string literals.
auto phrase(std::vector<std::string_view> list) {
    return [list](const Clause& c, Spans& spans, const AssistantContext&) {
        return spans.take(c.wherePhrase(list));
    };
}
auto set(const Words::KeySet& (*member)()) {
    return [member](const Clause& c, Spans& spans, const AssistantContext&) {
        return spans.take(c.where(member()));
    };
}
// The second test runs only if the first holds. The words may stand anywhere in the clause, unlike
// those of a phrase.
auto both(std::function<bool(const Clause&, Spans&, const AssistantContext&)> a,
          std::function<bool(const Clause&, Spans&, const AssistantContext&)> b) {
    return [a, b](const Clause& c, Spans& spans, const AssistantContext& x) {
        return a(c, spans, x) && b(c, spans, x);
    };
}

// A level said without a level word; "unter -50 dB" is a threshold, never a level.
bool bareLevel(const Clause& c, Spans& spans) {
    static const Words::KeySet bounds = Words::words({}, {"unter", "below", "under", "über", "above",
                                                          "over"});
    const auto level = decibels(c, spans, valuesOf(c, {}), false);
    if (!level)
        return false;
    // Steps over a spoken "minus" to the word before the value: in "unter minus 50 dB" it moves
    // from the 50 to "minus", and "unter" before that rules the level out.
    std::size_t at = level->second;
    if (at > 0 && c.tokens[at - 1].key == "minus")
        --at;
    return at == 0 || !bounds.contains(c.tokens[at - 1].key);
}

// The word tests in their order of priority; the first that holds decides.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = [] {
        std::vector<Row> r;
        auto add = [&](auto test, std::optional<Kind> kind) { r.push_back(Row{test, kind}); };
        // Undo and redo come first, so they win even when the order also names the command to take
        // back.
        add(set(Words::undo), Plain::undo);
        add(set(Words::redo), Plain::redo);
        // Ahead of the deletion row, so an order to delete filler words is not taken for deleting
        // the selection.
        add([](const Clause& c, Spans& spans,
               const AssistantContext&) { return spans.take(c.where(FillerWords::nouns())); },
            Plain::fillers);
        add([](const Clause& c, Spans& spans, const AssistantContext&) { return isSpeakerFollow(c, spans); },
            Plain::speakerFollow);
        add([](const Clause& c, Spans& spans, const AssistantContext&) { return isStripSilence(c, spans); },
            Plain::stripSilence);
        add(set(Words::pauses), Plain::pauses);
        // An entry without a kind stops the search: a threshold noun with a level would otherwise
        // reach the bare level further down and change the volume.
        add(set(Words::thresholdNouns), std::nullopt);
        add(roleStems({Words::Role::exportStem}), Plain::exportAudio);
        add(roleStems({Words::Role::importStem}), Plain::importAudio);
        add(set(Words::save), Plain::save);
        add(roleStems({Words::Role::syncStem}), Plain::sync);
        add(roleStems({Words::Role::transcribeStem}),
            Plain::transcribe);
        add(
            [](const Clause& c, Spans& spans, const AssistantContext&) {
                return spans.take(c.whereStem(Words::renameStems())) ||
                       spans.take(c.where(Words::renameWords()));
            },
            Plain::rename);
        add(set(Words::titleWords), Plain::title);
        add(set(Words::chapterWords), Plain::chapter);
        add(set(Words::fades), Plain::fades);
        add(phrase({"fade", "in"}), Plain::fades);
        add(phrase({"fade", "out"}), Plain::fades);
        add(roleStems({Words::Role::normalizeStem}), Plain::normalize);
        add(roleStems({Words::Role::phaseStem}), Plain::phase);
        add(set(Words::mute), Kind::flag(AssistantTrackFlag::mute));
        add(set(Words::solo), Kind::flag(AssistantTrackFlag::solo));
        // Before the arm rows: words that start a recording must not merely arm a track.
        add([](const Clause& c, Spans& spans, const AssistantContext&) { return isRecordStart(c, spans); },
            Plain::record);
        add(set(Words::arm), Kind::flag(AssistantTrackFlag::arm));
        add(phrase({"aufnahme", "bereit"}), Kind::flag(AssistantTrackFlag::arm));
        add(phrase({"record", "enable"}), Kind::flag(AssistantTrackFlag::arm));
        add(both(roleWords({}, {"aufnahme"}), set(Words::setVerbs)), Kind::flag(AssistantTrackFlag::arm));
        add(set(Words::volume), Plain::volume);
        add(
            [](const Clause& c, Spans& spans, const AssistantContext& x) {
                // A camera and a track in one clause mean a pairing, as in "Kamera 3 zeigt Spur
                // 2". It stands below the rows with command words of their own, which keep such
                // clauses.
                return !cameraMentions(c, spans, x).empty() && !trackRefs(c, spans, x, true).mentions.empty();
            },
            Plain::speakerFollow);
        // "Spur 2 laut": a named track made audible again is its mute switched off.
        add(both(roleWords({Words::Role::audible}),
                 [](const Clause& c, Spans& spans, const AssistantContext& x) {
                     // With a level in the clause this row steps aside, and the level can be read
                     // as a volume further down.
                     return !bareLevel(c, spans) && !trackRefs(c, spans, x, true).mentions.empty();
                 }),
            Kind::flag(AssistantTrackFlag::mute));
        // No verb is asked for. "3 Monospuren und 1 Stereospur anlegen" is cut at "und", and its
        // first piece has none.
        add([](const Clause& c, Spans&, const AssistantContext&) { return hasTrackType(c); },
            Plain::addTracks);
        add(both(set(Words::trackWords), set(Words::addWords)), Plain::addTracks);
        // The tools stand before the commands of similar wording: "trim werkzeug" would also
        // satisfy the "trim" stem below.
        const auto zoom = Kind::tool(ShortcutCommand::zoomTool);
        add(roleWords({Words::Role::zoomTool}), zoom);
        add(phrase({"zoom", "tool"}), zoom);
        add(phrase({"zoom", "werkzeug"}), zoom);
        const auto trimTool = Kind::tool(ShortcutCommand::trimTool);
        add(roleWords({Words::Role::trimTool}), trimTool);
        add(phrase({"trim", "tool"}), trimTool);
        add(phrase({"trim", "werkzeug"}), trimTool);
        add(roleWords({Words::Role::selectorTool}),
            Kind::tool(ShortcutCommand::selectorTool));
        add(roleWords({Words::Role::grabberTool}),
            Kind::tool(ShortcutCommand::grabberTool));
        add(roleWords({Words::Role::smartTool}), Kind::tool(ShortcutCommand::smartTool));
        add(roleWords({Words::Role::slipMode}), Kind::tool(ShortcutCommand::slipMode));
        add(roleWords({Words::Role::shuffleMode}), Kind::tool(ShortcutCommand::shuffleMode));
        add(roleWords({Words::Role::zoomIn}),
            Plain::zoomIn);
        add(phrase({"zoom", "in"}), Plain::zoomIn);
        add(both(roleWords({Words::Role::zoomVerb}), roleWords({Words::Role::inward}, {"ein", "in"})),
            Plain::zoomIn);
        add(roleWords({Words::Role::zoomOut}),
            Plain::zoomOut);
        add(phrase({"zoom", "out"}), Plain::zoomOut);
        add(both(roleWords({Words::Role::zoomVerb}), roleWords({Words::Role::outward}, {"aus", "weg"})),
            Plain::zoomOut);
        add(roleStems({Words::Role::trimStem}, {"trim"}), Plain::trim);
        add(roleWords({Words::Role::cut}), Plain::cut);
        // Before the split row, which claims the same stem without a particle: "schneide das aus"
        // cuts, "schneide bei 1:00" splits.
        add(both(roleStems({}, {"schneid"}), roleWords({}, {"aus", "raus", "heraus"})), Plain::cut);
        add(roleStems({Words::Role::copyStem}), Plain::copy);
        add(roleWords({}, {"einfügen", "paste"}), Plain::paste);
        add(both(roleWords({}, {"füge", "füg"}), roleWords({}, {"ein"})), Plain::paste);
        add(roleStems({Words::Role::duplicateStem}), Plain::duplicate);
        add(roleStems({Words::Role::deleteStem}, {"lösch", "entfern"}), Plain::remove);
        add(roleStems({Words::Role::splitStem}, {"schneid"}), Plain::split);
        // "alles auf -6 dB" is a level of all tracks; "Alles auswählen -6 dB" selects, and the level is left over.
        add(
            [](const Clause& c, Spans& spans, const AssistantContext&) {
                if (!spans.take(c.where(Words::everything())))
                    return false;
                // The level is only probed for. Its tokens are given back so that it stays unread
                // in "Alles auswählen -6 dB". A level without a select verb fails this row and
                // goes on to the volume row.
                const Spans before = spans;
                const bool level = bareLevel(c, spans);
                spans = before;
                return !level || spans.take(c.where(Words::selectWords()));
            },
            Plain::selectAll);
        add(phrase({"select", "all"}), Plain::selectAll);
        add(
            [](const Clause& c, Spans& spans, const AssistantContext&) {
                // A select verb needs at least one time here; without one the clause goes on to
                // the later rows.
                return spans.take(c.where(Words::selectWords())) && !times(c, spans, {}).empty();
            },
            Plain::selectRange);
        // Start and end words also occur inside other orders, such as a fade at the start, so
        // those rows come earlier.
        add(set(Words::startWords), Plain::start);
        add(set(Words::endWords), Plain::end);
        // A bare level after the commands it could stand beside: "Lösche die Auswahl -6 dB" stays a deletion, whose
        // refusal then quotes the level; before the jump words, which "Setze Spur 2 auf -6 dB" holds.
        add([](const Clause& c, Spans& spans, const AssistantContext&) { return bareLevel(c, spans); },
            Plain::volume);
        add(set(Words::seekWords), Plain::seek);
        // Two times and no command word select the range between them, as in "1:00 bis 2:00".
        add([](const Clause& c, Spans& spans,
               const AssistantContext&) { return times(c, spans, {}).size() >= 2; },
            Plain::selectRange);
        add(
            [](const Clause& c, Spans& spans, const AssistantContext&) {
                static const Words::KeySet make = Words::words({Words::Role::make}, {"make"});
                static const Words::KeySet ready = Words::words({Words::Role::ready});
                // An episode word alone decides nothing. It needs a workflow verb, or both halves
                // of "make ready".
                return spans.take(c.where(Words::episodes())) &&
                       (spans.take(c.whereStem(Words::workflowVerbs())) ||
                        (spans.take(c.where(make)) && spans.take(c.where(ready))));
            },
            Plain::workflow);
        return r;
    }();
    return table;
}

} // namespace

std::optional<Kind> detect(const Clause& clause, const AssistantContext& context) {
    // For callers that want only the kind; the record of read tokens is thrown away.
    Spans unused(clause);
    return detect(clause, unused, context);
}

std::optional<Kind> detect(const Clause& clause, Spans& spans, const AssistantContext& context) {
    // A recording noun settles the clause before the table is asked: it either starts a recording
    // or arms a track, and no later row can claim it.
    if (spans.take(clause.where(Words::recordNouns())))
        return isRecordStart(clause, spans) ? Kind(Plain::record) : Kind::flag(AssistantTrackFlag::arm);
    for (const Row& row : rows()) {
        // A row that does not hold read nothing, whatever half of it matched.
        const Spans before = spans;
        if (!row.test(clause, spans, context)) {
            spans = before;
            continue;
        }
        if (row.kind == Kind(Plain::rename)) {
            // Rename verbs serve tracks and the title. A track word or a track reference makes it
            // a track rename, and so does the lack of any title object; only a title object
            // without a track turns it into the title command.
            if (spans.take(clause.where(Words::trackWords())) ||
                !trackRefs(clause, spans, context, true).mentions.empty() ||
                !spans.take(clause.where(Words::titleObjects())))
                return Kind(Plain::rename);
            return Kind(Plain::title);
        }
        // May be empty for a row that matched, which ends the search just as a clause that no row
        // reads.
        return row.kind;
    }
    return std::nullopt;
}

// Throws for the first unmet need in the order below, so a command with several reports one at a
// time. Returns quietly when they are all met.
void require(AssistantNeeds needs, const AssistantContext& context, std::string_view title) {
    const std::string t(title);
    auto fail = [](std::string message) {
        throw AssistantError(AssistantError::Kind::missingContext, message);
    };
    if (needs.contains(AssistantNeeds::selection) && !context.hasSelection)
        fail("„" + t +
             "“ braucht eine Auswahl. Zuerst einen Bereich oder Clip auswählen, z. B. „Wähle 1:00 bis 2:00 "
             "auf Spur 1“.");
    // Asked after the selection, because a selection can exist without a time range.
    if (needs.contains(AssistantNeeds::range) && !context.range)
        fail("„" + t + "“ braucht einen ausgewählten Zeitbereich.");
    // Either a selected track or a selected clip is enough.
    if (needs.contains(AssistantNeeds::target) && context.selectedTracks.empty() && !context.clipSelected)
        fail("„" + t + "“ braucht eine ausgewählte Spur oder einen Clip.");
    if (needs.contains(AssistantNeeds::clipboard) && !context.hasClipboard)
        fail("Die Zwischenablage ist leer.");
    if (needs.contains(AssistantNeeds::clips) && context.processingClips == 0)
        fail("„" + t + "“ braucht ausgewählte Audioclips oder Audiospuren.");
    if (needs.contains(AssistantNeeds::audio) && !context.hasAudio)
        fail("Die Session enthält noch kein Audio.");
    if (needs.contains(AssistantNeeds::video) && !context.hasVideo)
        fail("Die Session enthält kein Video.");
    if (needs.contains(AssistantNeeds::syncSources) && !context.canSynchronize)
        fail("Audio Sync braucht mindestens zwei Audio- oder Videoclips.");
    if (needs.contains(AssistantNeeds::undoHistory) && !context.canUndo)
        fail("Es gibt nichts rückgängig zu machen.");
    if (needs.contains(AssistantNeeds::redoHistory) && !context.canRedo)
        fail("Es gibt nichts zu wiederholen.");
}

// Builds the error and leaves the throwing to the caller. Blank input gets a request to type
// something, followed by the examples, and no correction is looked up for it.
AssistantError notUnderstood(std::string_view text) {
    std::string t(Base::Unicode::trimWhitespace(text));
    std::string message =
        t.empty() ? "Bitte einen Befehl eingeben." : "„" + t + "“ habe ich nicht verstanden.";
    // A typo of a command word is named instead of the examples.
    if (auto better = t.empty() ? std::nullopt : corrected(t))
        return AssistantError(AssistantError::Kind::notUnderstood,
                              message + " Meintest du „" + *better + "“?");
    message += " Beispiele: ";
    for (std::size_t i = 0; i < examples.size(); ++i) {
        if (i)
            message += ", ";
        message += "„" + std::string(examples[i]) + "“";
    }
    message += ".";
    return AssistantError(AssistantError::Kind::notUnderstood, message);
}

} // namespace PodcastCore::AssistantInterpreter
