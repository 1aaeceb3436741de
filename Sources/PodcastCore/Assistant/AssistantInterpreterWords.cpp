// The word lists that several readers share, German first with the English words the speech
// recogniser sometimes returns. Each is built once on first use (a thread-safe static) and never changes.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <array>

namespace PodcastCore::AssistantInterpreter::Words {

namespace {

// Array size for words(Role), which uses a role's value as index. A role added behind
// textExportStem has to take its place here, or the index would run past the array.
constexpr std::size_t roles = static_cast<std::size_t>(Role::textExportStem) + 1; // the last role

// Maps each whole-word form of the lexicon to one role. emplace keeps the first entry, so a key
// listed under two roles belongs to the one that comes first in `lexicon`. Stem entries are left
// out; stems() collects them.
const std::unordered_map<std::string, Role>& roleOf() {
    static const auto map = [] {
        std::unordered_map<std::string, Role> out;
        for (const Entry& e : lexicon)
            if (!e.stem)
                for (const auto& key : keys({e.form}))
                    out.emplace(key, e.role);
        return out;
    }();
    return map;
}

} // namespace

std::optional<Role> role(const std::string& key) {
    const auto& map = roleOf();
    if (const auto at = map.find(key); at != map.end())
        return at->second;
    return std::nullopt;
}

// Relies on the order of the Role enum: the units have to lie in one run from decibel to kilo.
bool isUnit(Role role) {
    return role >= Role::decibel && role <= Role::kilo;
}

// Also a matter of enum order: a role declared before decibel counts as a function word, and the
// template matching on the model's side then gives its words no weight. The place of a new role in
// the enum therefore matters.
bool isFunctionWord(Role role) {
    return role < Role::decibel;
}

// A word without a role compares unequal to `r`, and an index past the end gives false, so callers
// can look ahead without a test of their own.
bool isRole(const std::vector<Token>& t, std::size_t i, Role r) {
    return i < t.size() && t[i].kind == Token::Kind::word && role(t[i].key) == r;
}

// The inverse of roleOf(), built once. As a key has one role there, these sets do not overlap. The
// reference stays valid, and a role without whole-word forms gives an empty set.
const KeySet& words(Role role) {
    static const auto sets = [] {
        std::array<KeySet, roles> out;
        for (const auto& [key, r] : roleOf())
            out[static_cast<std::size_t>(r)].insert(key);
        return out;
    }();
    return sets[static_cast<std::size_t>(role)];
}

// Builds a new set on each call, which is why callers keep the result in a static. Lent forms join
// this one set; role() goes on answering for them from the lexicon alone. A single role in braces
// picks this overload, without braces the shared set above.
KeySet words(std::initializer_list<Role> roles, std::initializer_list<Lent> lent) {
    KeySet out;
    for (Role r : roles)
        out.insert(words(r).begin(), words(r).end());
    // merge may empty the temporary that keys() returns. The shared sets above are copied instead,
    // since they must stay whole.
    for (const Lent& form : lent)
        out.merge(keys({form.form}));
    return out;
}

// Keeps the order of the roles given, within a role that of the lexicon, with the lent stems last.
std::vector<std::string> stems(std::initializer_list<Role> roles, std::initializer_list<LentStem> lent) {
    std::vector<std::string_view> forms;
    for (Role r : roles)
        for (const Entry& e : lexicon)
            if (e.stem && e.role == r)
                forms.push_back(e.form);
    for (const LentStem& stem : lent)
        forms.push_back(stem.form);
    return Words::stems(forms);
}

// Gives the index behind the pair: in "alle bis auf Spur 2" the pair starts at 1 and the result is
// 3. The result equals the token count when nothing follows. "bis" alone is an end word in
// timeWord(), so the two words have to be seen together.
std::optional<std::size_t> exclusionPair(const std::vector<Token>& t, std::size_t i) {
    if (i + 1 >= t.size() || t[i].kind != Token::Kind::word)
        return std::nullopt;
    if ((t[i].key == "bis" && t[i + 1].key == "auf") || (t[i].key == "but" && t[i + 1].key == "for"))
        return i + 2;
    return std::nullopt;
}

// This accessor and those below hand out one shared set, built on the first call, so it does not
// matter in which order files are initialised.
const KeySet& connectors() {
    static const KeySet set = words({Role::then, Role::besides, Role::joining});
    return set;
}

const KeySet& fillers() {
    static const KeySet set = [] {
        KeySet out = Words::words({Words::Role::filler}, {"gleich", "einfach"});
        out.merge(words({Role::please}));
        return out;
    }();
    return set;
}

const KeySet& everything() {
    static const KeySet set = words({Role::everything});
    return set;
}

const KeySet& allWords() {
    static const KeySet set = words({Role::all});
    return set;
}

const KeySet& selectionScope() {
    static const KeySet set =
        words({Role::selection});
    return set;
}

const KeySet& wholeScope() {
    static const KeySet set =
        words({Role::whole, Role::everything});
    return set;
}

const KeySet& selectedWords() {
    static const KeySet set =
        words({Role::reference}, {"ausgewählte", "ausgewählten", "markierte", "markierten", "selected"});
    return set;
}

// Shares the exclusion and without roles with negations(). The excepted role stands here and not
// there, so its words exclude without negating.
const KeySet& exclusions() {
    static const KeySet set = words({Role::exclusion, Role::without, Role::excepted});
    return set;
}

const KeySet& negations() {
    static const KeySet set =
        words({Role::exclusion, Role::without, Role::negator, Role::kein, Role::no, Role::orderNegation});
    return set;
}

const KeySet& switchedOff() {
    static const KeySet set =
        words({Role::switchOff});
    return set;
}

const KeySet& trackWords() {
    static const KeySet set =
        words({Role::trackNoun});
    return set;
}

const KeySet& mono() {
    static const KeySet set = words({Role::mono});
    return set;
}

const KeySet& stereo() {
    static const KeySet set = words({Role::stereo});
    return set;
}

const KeySet& monoTracks() {
    static const KeySet set =
        words({Role::monoTrack});
    return set;
}

const KeySet& stereoTracks() {
    static const KeySet set = words({Role::stereoTrack});
    return set;
}

// Adjectives such as "neue" stand here beside the add role, so a hit does not prove that the order
// has a verb.
const KeySet& addWords() {
    static const KeySet set =
        words({Role::add}, {"neue", "neu", "neuen", "new", "weitere"});
    return set;
}

const KeySet& adjectives() {
    static const KeySet set =
        words({Role::newAdjective}, {"more"});
    return set;
}

const KeySet& cameras() {
    static const KeySet set =
        words({Role::cameraNoun});
    return set;
}

const KeySet& wide() {
    static const KeySet set = words({Role::wideShot});
    return set;
}

const KeySet& undo() {
    static const KeySet set = words({Role::undo});
    return set;
}

const KeySet& redo() {
    static const KeySet set =
        words({Role::redo});
    return set;
}

const KeySet& save() {
    static const KeySet set = words({Role::save});
    return set;
}

const std::vector<std::string>& renameStems() {
    static const std::vector<std::string> list =
        stems({Role::renameStem});
    return list;
}

const KeySet& renameWords() {
    static const KeySet set = words({Role::renameVerb});
    return set;
}

const KeySet& titleWords() {
    static const KeySet set =
        words({Role::titleNoun});
    return set;
}

const KeySet& titleObjects() {
    static const KeySet set = words({Role::titleObject}, {"session", "titel", "title"});
    return set;
}

const KeySet& chapterWords() {
    static const KeySet set =
        words({Role::chapterNoun});
    return set;
}

const KeySet& fadeIn() {
    static const KeySet set = words({Role::fadeIn});
    return set;
}

const KeySet& fadeOut() {
    static const KeySet set = words({Role::fadeOut});
    return set;
}

// Returns 1 for the start, 2 for the end and 0 for neither: "am Anfang" gives 1, "zu Ende" 2. The
// two words have to be neighbours, so the last token gives 0.
int fadeEdge(const std::vector<Token>& tokens, std::size_t i) {
    static const KeySet at = Words::words({}, {"am", "zu"});
    static const KeySet starts = Words::words({}, {"anfang", "beginn"});
    static const KeySet ends = Words::words({}, {"ende", "schluss"});
    if (i + 1 >= tokens.size() || !at.contains(tokens[i].key))
        return 0;
    return starts.contains(tokens[i + 1].key) ? 1 : ends.contains(tokens[i + 1].key) ? 2 : 0;
}

const KeySet& crossfade() {
    static const KeySet set = words({Role::crossfade});
    return set;
}

const KeySet& mute() {
    static const KeySet set = words({Role::mute});
    return set;
}

const KeySet& solo() {
    static const KeySet set = words({Role::solo});
    return set;
}

const KeySet& arm() {
    static const KeySet set = words({Role::arm});
    return set;
}

// Holds words that switch off by themselves, such as "unmute", as well as plain negators. A form
// added to the negator, no or kein role in the lexicon becomes an off word too.
const KeySet& off() {
    static const KeySet set = [] {
        KeySet out = words({Role::off}, {"aus", "off", "deaktivieren", "deaktiviere", "deaktiviert", "ab",
                                         "unmute", "entstummen", "entstumme", "unsolo", "disarm",
                                         "unscharf"});
        // "nicht mehr stumm", "kein Solo"
        out.merge(words({Role::negator, Role::no, Role::kein}));
        return out;
    }();
    return set;
}

const KeySet& volume() {
    static const KeySet set = words({Role::volumeNoun});
    return set;
}

const KeySet& relative() {
    static const KeySet set =
        words({Role::relativeVerb});
    return set;
}

const KeySet& selectWords() {
    static const KeySet set = words({Role::select}, {"auswahl"});
    return set;
}

const KeySet& recordNouns() {
    static const KeySet set = words({Role::recordNoun}, {"record"});
    return set;
}

const KeySet& recordStarts() {
    static const KeySet set =
        words({Role::recordStart}, {"start", "beginn"});
    return set;
}

const KeySet& recordings() {
    static const KeySet set = words({Role::recording});
    return set;
}

const KeySet& setVerbs() {
    static const KeySet set =
        words({Role::setVerb});
    return set;
}

// Not exclusive: "setze" and "stelle" also stand in chapterJunk(), so a hit alone does not prove a
// seek.
const KeySet& seekWords() {
    static const KeySet set =
        words({Role::seekVerb}, {"setze", "stelle"});
    return set;
}

const KeySet& startWords() {
    static const KeySet set = words({Role::startNoun});
    return set;
}

const KeySet& endWords() {
    static const KeySet set = words({Role::endNoun});
    return set;
}

const KeySet& episodes() {
    static const KeySet set =
        words({Role::episode, Role::titleObject}, {"session", "aufnahme"});
    return set;
}

const std::vector<std::string>& workflowVerbs() {
    static const std::vector<std::string> list = stems({Role::workflowStem});
    return list;
}

const KeySet& open() {
    static const KeySet set = words({Role::openVerb});
    return set;
}

const KeySet& pauses() {
    static const KeySet set = words({Role::pauseNoun, Role::silenceNoun});
    return set;
}

// The lent stems end before the inflection: "lösch" stands for "lösche" and "löschen", "delet" for
// "delete".
const std::vector<std::string>& pauseVerbs() {
    static const std::vector<std::string> list =
        stems({Role::cutStem, Role::shortenStem}, {"entfern", "remov", "lösch", "delet"});
    return list;
}

// The word before a number tells the numbers of a pause order apart: in "Pausen ab 2 s auf 0,5 s",
// "ab" stands here and "auf" in pauseTarget(). A word put into both sets would make them
// ambiguous.
const KeySet& pauseMinimum() {
    static const KeySet set = words({Role::longer}, {"ab"});
    return set;
}

const KeySet& pauseTarget() {
    static const KeySet set =
        [] {
            KeySet out = words({Role::downTo}, {"auf", "to", "zu"});
            out.merge(words({Role::only})); // "Pausen nur auf 0,5 s"
            return out;
        }();
    return set;
}

// The thresholdNoun role also feeds thresholdNouns() and speechThreshold(), so the noun alone does
// not tell which threshold is meant.
const KeySet& pauseThreshold() {
    static const KeySet set =
        words({Role::below, Role::thresholdNoun});
    return set;
}

const KeySet& thresholdNouns() {
    static const KeySet set = words({Role::thresholdNoun});
    return set;
}

// Lends the names of single settings ("haltezeit", "schnittabstand"), so an order that names just
// a setting also hits this set. hold(), attack() and overlap() are separate sets, built from roles
// of their own.
const KeySet& speakerFollow() {
    static const KeySet set =
        words({Role::speakerFollowNoun}, {"doppelsprechen", "crosstalk", "hold", "haltezeit",
                                          "mindestbilddauer", "bilddauer", "schnittabstand", "attack",
                                          "reaktionszeit", "ansprechzeit"});
    return set;
}

const std::vector<std::string>& interjections() {
    static const std::vector<std::string> list =
        stems({Role::interjectionStem});
    return list;
}

const KeySet& overlap() {
    static const KeySet set =
        words({Role::overlap});
    return set;
}

const KeySet& hold() {
    static const KeySet set = words({Role::hold});
    return set;
}

const KeySet& attack() {
    static const KeySet set =
        words({Role::attack});
    return set;
}

const KeySet& speechThreshold() {
    static const KeySet set =
        words({Role::speechThreshold, Role::thresholdNoun});
    return set;
}

const KeySet& dominance() {
    static const KeySet set =
        words({Role::dominance});
    return set;
}

// Without braces the call returns the shared set by reference, so neither this function nor the
// unit accessors below need a static of their own.
const KeySet& decibelUnits() {
    return words(Role::decibel);
}

const KeySet& milliseconds() {
    return words(Role::millisecond);
}

const KeySet& secondsUnits() {
    return words(Role::second);
}

const KeySet& minuteUnits() {
    return words(Role::minute);
}

const KeySet& hourUnits() {
    return words(Role::hour);
}

// times() reads a number without a unit as a time only behind one of these words or a "-", so an
// addition here widens what counts as a time.
const KeySet& timePrepositions() {
    static const KeySet set =
        words({Role::timePreposition});
    return set;
}

const KeySet& articles() {
    static const KeySet set = words({Role::indefinite});
    return set;
}

// Words and signs that can lead up to a name ("in", "auf", ":"). They become keys directly, so no
// entry in the lexicon is needed. Several, such as "um" and "umbenennen", stand in nameEnd() as
// well.
const KeySet& leadingName() {
    static const KeySet set =
        keys({"in",         "zu",        "nach",   "to",     "as",     "auf",    "als",   "soll",
              "sollte",     "should",    "wird",   "be",     "der",    "die",    "das",   "den",
              "the",        "namens",    "named",  "called", "mit",    "dem",    "namen", "um",
              "umbenennen", "umbenannt", "rename", "heißt",  "heißen", "nennen", "nenne", "benenne",
              "benennen",   "call",      "is",     "ist",    "lautet", ":",      "="});
    return set;
}

const KeySet& nameEnd() {
    static const KeySet set = keys({"um", "umbenennen", "umbenannt", "umtaufen", "nennen", "heißen", "setzen",
                                    "ändern", "festlegen", "set", "change", "rename"});
    return set;
}

// Words that say where and how a marker is set, not what it is called: of "setze hier Marker
// Intro" just "Intro" is missing from the list.
const KeySet& chapterJunk() {
    static const KeySet set = [] {
        KeySet out = keys(
            {"am", "an", "der", "die", "das", "dem", "den", "cursor", "hier", "here", "at", "the", "position",
             "stelle", "setzen", "setze", "anlegen", "lege", "hinzufügen", "hinzu", "füge", "add", "set",
             "erstellen", "erstelle", "create", "einfügen", "insert", "jetzt", "now", "playhead", "namens",
             "named", "called", "mit", "namen", "ein", "eine", "einen", "neues", "neuen", "neue", "new", "a",
             "an", "marker", ":", "="});
        out.merge(words({Role::please}));
        return out;
    }();
    return set;
}

const std::vector<std::string>& reviewStems() {
    static const std::vector<std::string> list =
        stems({Role::reviewStem});
    return list;
}

const KeySet& directWords() {
    static const KeySet set = words({Role::direct});
    return set;
}

// The parts are copied, as fadeIn(), fadeOut() and crossfade() also serve on their own. A form
// added to one of them becomes a fade word here and a reserved word below.
const KeySet& fades() {
    static const KeySet set = [] {
        KeySet s = words({Role::fade});
        for (const KeySet* part : {&fadeIn(), &fadeOut(), &crossfade()})
            s.insert(part->begin(), part->end());
        return s;
    }();
    return set;
}

// Words never read as a track's name by themselves.
const KeySet& reserved() {
    // Calls the other accessors while its own static is being built. None of them may call
    // reserved(), as entering a static's initialiser again is undefined behaviour. A form added to
    // one of these sets becomes reserved as well.
    static const KeySet set = [] {
        KeySet s;
        for (const KeySet* part : {&connectors(), &fillers(), &trackWords(), &allWords(), &mute(), &solo(),
                                   &arm(), &off(), &volume(), &addWords(), &leadingName(), &nameEnd(),
                                   &selectedWords(), &timePrepositions(), &fades(), &relative()})
            s.insert(part->begin(), part->end());
        KeySet more = keys({"an",
                            "ein",
                            "on",
                            "schalte",
                            "schalten",
                            "schalt",
                            "mach",
                            "mache",
                            "machen",
                            "make",
                            "set",
                            "setze",
                            "auf",
                            "lauter",
                            "leiser",
                            "transkribiere",
                            "transkribieren",
                            "transcribe",
                            "lösche",
                            "lösch",
                            "löschen",
                            "delete",
                            "remove",
                            "wähle",
                            "select",
                            "normalisiere",
                            "exportiere",
                            "export"});
        s.insert(more.begin(), more.end());
        return s;
    }();
    return set;
}

// Covers 0 to 12; "dreißig" is not here and gives integer() nothing. Articles count as 1, which
// integer() can refuse. The words are stored as key forms, so look up a token's key, not its text.
const std::unordered_map<std::string, std::int64_t>& numberWords() {
    static const auto map = [] {
        const std::pair<std::string_view, std::int64_t> rows[] = {
            {"null", 0},    {"ein", 1},    {"eine", 1},  {"einen", 1}, {"einer", 1},  {"eins", 1},
            {"zwei", 2},    {"drei", 3},   {"vier", 4},  {"fünf", 5},  {"sechs", 6},  {"sieben", 7},
            {"acht", 8},    {"neun", 9},   {"zehn", 10}, {"elf", 11},  {"zwölf", 12}, {"zero", 0},
            {"one", 1},     {"a", 1},      {"an", 1},    {"two", 2},   {"three", 3},  {"four", 4},
            {"five", 5},    {"six", 6},    {"seven", 7}, {"eight", 8}, {"nine", 9},   {"ten", 10},
            {"eleven", 11}, {"twelve", 12}};
        std::unordered_map<std::string, std::int64_t> m;
        for (const auto& [word, value] : rows)
            for (const std::string& key : keys({word}))
                m[key] = value;
        return m;
    }();
    return map;
}

} // namespace PodcastCore::AssistantInterpreter::Words
