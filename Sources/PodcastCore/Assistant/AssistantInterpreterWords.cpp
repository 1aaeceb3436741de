// The word lists that several readers share, German first with the English words the speech
// recogniser sometimes returns. Each is built once on first use (a thread-safe static) and never changes.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include <array>

namespace PodcastCore::AssistantInterpreter::Words {

namespace {

struct Entry {
    std::string_view form;
    Role role;
};

// German first, then the English words the speech recogniser returns.
constexpr Entry lexicon[] = {
    {"außer", Role::exclusion},        {"ohne", Role::without},         {"except", Role::exclusion},
    {"excluding", Role::excepted},    {"without", Role::without},      {"nicht", Role::negator},
    {"not", Role::negator},            {"kein", Role::kein},              {"keine", Role::kein},
    {"keinen", Role::kein},            {"keiner", Role::kein},            {"keinem", Role::kein},
    {"keines", Role::kein},            {"keins", Role::nothing},          {"nichts", Role::nothing},
    {"niemand", Role::nothing},        {"none", Role::nothing},           {"nothing", Role::nothing},
    {"nobody", Role::nothing},         {"no", Role::no},                  {"nie", Role::orderNegation},
    {"niemals", Role::orderNegation},  {"keinesfalls", Role::orderNegation}, {"keineswegs", Role::orderNegation},
    {"never", Role::orderNegation},    {"auslassen", Role::leaveOut},     {"auslässt", Role::leaveOut},
    {"auslasse", Role::leaveOut},      {"ausgelassen", Role::leaveOut},   {"weglassen", Role::leaveOut},
    {"weglasse", Role::leaveOut},      {"weggelassen", Role::leaveOut},   {"aussparen", Role::leaveOut},
    {"ausgespart", Role::leaveOut},    {"ausgenommen", Role::excepted},   {"auch", Role::also},
    {"ebenfalls", Role::also},         {"too", Role::also},               {"also", Role::also},
    {"nur", Role::only},               {"only", Role::only},              {"just", Role::only},
    {"lediglich", Role::only},         {"ausnahme", Role::exception},     {"und", Role::joining},
    {"and", Role::joining},            {"sowie", Role::joining},          {"dann", Role::then},
    {"danach", Role::then},            {"anschließend", Role::then},      {"then", Role::then},
    {"afterwards", Role::then},        {"außerdem", Role::besides},       {"zusätzlich", Role::besides},
    {"aber", Role::but},               {"but", Role::but},                {"bitte", Role::please},
    {"please", Role::please},          {"nein", Role::repair},            {"nee", Role::repair},
    {"korrektur", Role::repair},       {"quatsch", Role::repair},         {"sorry", Role::repair},
    {"pardon", Role::repair},
    {"db", Role::decibel}, {"dbfs", Role::decibel}, {"dezibel", Role::decibel}, {"decibel", Role::decibel},
    {"decibels", Role::decibel},
    {"ms", Role::millisecond}, {"msec", Role::millisecond}, {"millisekunde", Role::millisecond},
    {"millisekunden", Role::millisecond}, {"millisecond", Role::millisecond},
    {"milliseconds", Role::millisecond}, {"millis", Role::millisecond},
    {"s", Role::second}, {"sek", Role::second}, {"sec", Role::second}, {"secs", Role::second},
    {"sekunde", Role::second}, {"sekunden", Role::second}, {"second", Role::second},
    {"seconds", Role::second},
    {"min", Role::minute}, {"mins", Role::minute}, {"minute", Role::minute}, {"minuten", Role::minute},
    {"minutes", Role::minute}, {"m", Role::minute},
    {"h", Role::hour}, {"std", Role::hour}, {"stunde", Role::hour}, {"stunden", Role::hour},
    {"hour", Role::hour}, {"hours", Role::hour},
    {"khz", Role::kilohertz}, {"kilohertz", Role::kilohertz},
    {"hz", Role::hertz}, {"hertz", Role::hertz},
    {"bit", Role::bit}, {"bits", Role::bit},
    {"kbps", Role::kilobit}, {"kbit", Role::kilobit}, {"kbits", Role::kilobit}, {"kb", Role::kilobit},
    {"kbs", Role::kilobit},
    {"k", Role::kilo},
};

constexpr std::size_t roles = static_cast<std::size_t>(Role::kilo) + 1; // the last role

const std::unordered_map<std::string, Role>& roleOf() {
    static const auto map = [] {
        std::unordered_map<std::string, Role> out;
        for (const Entry& e : lexicon)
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

bool isUnit(Role role) {
    return role >= Role::decibel;
}

bool isRole(const std::vector<Token>& t, std::size_t i, Role r) {
    return i < t.size() && t[i].kind == Token::Kind::word && role(t[i].key) == r;
}

const KeySet& words(Role role) {
    static const auto sets = [] {
        std::array<KeySet, roles> out;
        for (const auto& [key, r] : roleOf())
            out[static_cast<std::size_t>(r)].insert(key);
        return out;
    }();
    return sets[static_cast<std::size_t>(role)];
}

KeySet words(std::initializer_list<Role> roles) {
    KeySet out;
    for (Role r : roles)
        out.insert(words(r).begin(), words(r).end());
    return out;
}

std::optional<std::size_t> exclusionPair(const std::vector<Token>& t, std::size_t i) {
    if (i + 1 >= t.size() || t[i].kind != Token::Kind::word)
        return std::nullopt;
    if ((t[i].key == "bis" && t[i + 1].key == "auf") || (t[i].key == "but" && t[i + 1].key == "for"))
        return i + 2;
    return std::nullopt;
}

const KeySet& connectors() {
    static const KeySet set = words({Role::then, Role::besides, Role::joining});
    return set;
}

const KeySet& fillers() {
    static const KeySet set = [] {
        KeySet out = keys({"jetzt", "now", "mal", "doch", "gleich", "noch", "einfach", "kurz", "nochmal"});
        out.merge(words({Role::please}));
        return out;
    }();
    return set;
}

const KeySet& everything() {
    static const KeySet set = keys({"alles", "everything"});
    return set;
}

const KeySet& allWords() {
    static const KeySet set = keys({"alle", "allen", "all", "sämtliche", "jede", "every"});
    return set;
}

const KeySet& selectionScope() {
    static const KeySet set =
        keys({"auswahl", "bereich", "selection", "range", "markierung", "ausgewählten", "ausgewählte",
              "markierten", "markierte", "markierter", "selected", "marked"});
    return set;
}

const KeySet& wholeScope() {
    static const KeySet set =
        keys({"ganze", "ganzen", "gesamte", "gesamten", "komplette", "kompletten", "alles", "überall",
              "session", "whole", "entire", "everything", "everywhere", "complete"});
    return set;
}

const KeySet& selectedWords() {
    static const KeySet set =
        keys({"diese",      "dieser",   "diesen",    "dieses",   "ausgewählte", "ausgewählten", "markierte",
              "markierten", "aktuelle", "aktuellen", "gewählte", "gewählten",   "selected",     "this",
              "current",    "these",    "die",       "der",      "den",         "das",          "sie",
              "ihn",        "it",       "them",      "the"});
    return set;
}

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
        keys({"aus", "off", "deaktivieren", "deaktiviere", "deaktiviert", "disable", "disabled"});
    return set;
}

const KeySet& trackWords() {
    static const KeySet set =
        keys({"spur", "spuren", "track", "tracks", "audiospur", "audiospuren", "kanal"});
    return set;
}

const KeySet& mono() {
    static const KeySet set = keys({"mono"});
    return set;
}

const KeySet& stereo() {
    static const KeySet set = keys({"stereo"});
    return set;
}

const KeySet& monoTracks() {
    static const KeySet set =
        keys({"monospur", "monospuren", "monotrack", "monotracks", "monoaudiospur", "monoaudiospuren"});
    return set;
}

const KeySet& stereoTracks() {
    static const KeySet set = keys({"stereospur", "stereospuren", "stereotrack", "stereotracks",
                                    "stereoaudiospur", "stereoaudiospuren"});
    return set;
}

const KeySet& addWords() {
    static const KeySet set =
        keys({"anlegen", "lege", "leg", "hinzufügen", "hinzu", "füge", "erstellen", "erstelle", "neue", "neu",
              "neuen", "add", "create", "new", "make", "weitere"});
    return set;
}

const KeySet& adjectives() {
    static const KeySet set =
        keys({"neue", "neuen", "neu", "new", "weitere", "weiteren", "zusätzliche", "zusätzlichen",
              "additional", "more", "leere", "leeren", "empty", "extra"});
    return set;
}

const KeySet& cameras() {
    static const KeySet set =
        keys({"kamera", "kameras", "camera", "cameras", "cam", "kameraspur", "videospur", "video"});
    return set;
}

const KeySet& wide() {
    static const KeySet set = keys({"totale", "totalen", "wide", "wideshot", "weitwinkel"});
    return set;
}

const KeySet& undo() {
    static const KeySet set = keys({"rückgängig", "undo", "zurücknehmen"});
    return set;
}

const KeySet& redo() {
    static const KeySet set =
        keys({"redo", "wiederholen", "wiederhole", "wiederherstellen", "wiederherstelle"});
    return set;
}

const KeySet& save() {
    static const KeySet set = keys({"sichern", "sichere", "speichern", "speichere", "save"});
    return set;
}

const std::vector<std::string>& renameStems() {
    static const std::vector<std::string> list =
        stems({"umbenenn", "benenn", "umbenann", "umtauf", "rename"});
    return list;
}

const KeySet& renameWords() {
    static const KeySet set = keys({"heißt", "heißen", "heiße", "nenne", "nennen", "call"});
    return set;
}

const KeySet& titleWords() {
    static const KeySet set =
        keys({"titel", "title", "sessiontitel", "sessionname", "episodentitel", "folgentitel"});
    return set;
}

const KeySet& titleObjects() {
    static const KeySet set = keys({"session", "projekt", "project", "titel", "title"});
    return set;
}

const KeySet& chapterWords() {
    static const KeySet set =
        keys({"kapitel", "chapter", "chapters", "marker", "marke", "kapitelmarke", "kapitelmarker"});
    return set;
}

const KeySet& fadeIn() {
    static const KeySet set = keys({"fadein", "einblenden", "einblende"});
    return set;
}

const KeySet& fadeOut() {
    static const KeySet set = keys({"fadeout", "ausblenden", "ausblende", "abblenden"});
    return set;
}

int fadeEdge(const std::vector<Token>& tokens, std::size_t i) {
    static const KeySet at = keys({"am", "zu"});
    static const KeySet starts = keys({"anfang", "beginn"});
    static const KeySet ends = keys({"ende", "schluss"});
    if (i + 1 >= tokens.size() || !at.contains(tokens[i].key))
        return 0;
    return starts.contains(tokens[i + 1].key) ? 1 : ends.contains(tokens[i + 1].key) ? 2 : 0;
}

const KeySet& crossfade() {
    static const KeySet set = keys({"crossfade", "crossfades", "xfade", "xfades", "kreuzblende",
                                    "überblendung", "überblenden", "überblende", "überblendungen"});
    return set;
}

const KeySet& mute() {
    static const KeySet set = keys({"stumm", "stummschalten", "stummschaltung", "stummgeschaltet", "mute",
                                    "muten", "unmute", "entstummen", "entstumme"});
    return set;
}

const KeySet& solo() {
    static const KeySet set = keys({"solo", "solos", "unsolo"});
    return set;
}

const KeySet& arm() {
    static const KeySet set = keys({"aufnahmebereit", "aufnahmebereitschaft", "scharf", "scharfschalten",
                                    "arm", "armed", "disarm", "unscharf", "recordenable"});
    return set;
}

const KeySet& off() {
    static const KeySet set = [] {
        KeySet out = keys({"aus", "ab", "aufheben", "aufgehoben", "off", "unmute", "unsolo", "disarm", "entstummen",
                           "entstumme", "unscharf", "deaktivieren", "deaktiviere", "deaktiviert", "beenden",
                           "beende", "weg", "entfernen", "entferne", "zurück"});
        // "nicht mehr stumm", "kein Solo"
        out.merge(words({Role::negator, Role::no, Role::kein}));
        return out;
    }();
    return set;
}

const KeySet& volume() {
    static const KeySet set = keys({"lautstärke", "pegel", "volume", "fader", "level"});
    return set;
}

const KeySet& relative() {
    static const KeySet set =
        keys({"lauter", "leiser", "erhöhe", "erhöhen", "senke", "senken", "absenken", "anheben", "increase",
              "decrease", "raise", "lower", "louder", "quieter"});
    return set;
}

const KeySet& selectWords() {
    static const KeySet set = keys({"wähle", "wähl", "auswählen", "markiere", "markieren", "select",
                                    "selektiere", "mark", "auswahl", "wählen"});
    return set;
}

const KeySet& recordNouns() {
    static const KeySet set = keys({"record", "rec"});
    return set;
}

const KeySet& recordStarts() {
    static const KeySet set =
        keys({"starte", "start", "starten", "beginne", "beginn", "beginnen", "begin", "los"});
    return set;
}

const KeySet& recordings() {
    static const KeySet set = keys({"aufnahme", "aufzeichnung", "recording", "record"});
    return set;
}

const KeySet& setVerbs() {
    static const KeySet set =
        keys({"stelle", "stell", "stellen", "schalte", "schalt", "schalten", "setze", "setz", "setzen"});
    return set;
}

const KeySet& seekWords() {
    static const KeySet set =
        keys({"gehe", "geh", "springe", "spring", "go", "jump", "cursor", "playhead", "position",
              "positioniere", "setze", "stelle", "springen", "gehen", "move"});
    return set;
}

const KeySet& startWords() {
    static const KeySet set = keys({"anfang", "beginn", "beginning", "start", "startpunkt", "sessionanfang"});
    return set;
}

const KeySet& endWords() {
    static const KeySet set = keys({"ende", "end", "schluss", "sessionende"});
    return set;
}

const KeySet& episodes() {
    static const KeySet set =
        keys({"folge", "folgen", "episode", "episoden", "podcastfolge", "podcastfolgen", "podcastepisode",
              "podcast", "sendung", "session", "aufnahme", "aufnahmen", "projekt", "project", "show"});
    return set;
}

const std::vector<std::string>& workflowVerbs() {
    static const std::vector<std::string> list = stems(
        {"bearbeit", "produzier", "postproduz", "verarbeit", "edit", "produc", "process", "postproduc"});
    return list;
}

const KeySet& open() {
    static const KeySet set = keys({"öffnen", "öffne", "öffnet", "open", "dialog", "fenster", "window"});
    return set;
}

const KeySet& pauses() {
    static const KeySet set = keys({"pause", "pausen", "pauses", "sprechpause", "sprechpausen", "stille",
                                    "stillen", "silence", "silences", "gap", "gaps", "lücke", "lücken"});
    return set;
}

const std::vector<std::string>& pauseVerbs() {
    static const std::vector<std::string> list =
        stems({"kürz", "verkürz", "shorten", "entfern", "remov", "lösch", "delet", "trim", "cut", "schneid",
               "reduzier", "reduc", "straff", "tighten"});
    return list;
}

const KeySet& pauseMinimum() {
    static const KeySet set = keys({"über", "länger", "mehr", "ab", "mindestens", "over", "longer", "above",
                                    "exceeding", "beyond", "more", "least", ">"});
    return set;
}

const KeySet& pauseTarget() {
    static const KeySet set =
        [] {
            KeySet out = keys({"auf", "to", "zu", "down", "höchstens", "maximal", "max", "most"});
            out.merge(words({Role::only})); // "Pausen nur auf 0,5 s"
            return out;
        }();
    return set;
}

const KeySet& pauseThreshold() {
    static const KeySet set =
        keys({"schwelle", "schwellwert", "threshold", "grenze", "unter", "below", "under"});
    return set;
}

const KeySet& thresholdNouns() {
    static const KeySet set = keys({"schwelle", "schwellwert", "threshold"});
    return set;
}

const KeySet& speakerFollow() {
    static const KeySet set =
        keys({"multicam",      "multicams",        "multikamera",      "mehrkamera",     "multicamera",
              "sprecherregie", "sprecherkamera",   "speakerfollow",    "kamerafolge",    "kameraschnitte",
              "kameraschnitt", "multicamschnitte", "multicamschnitt",  "doppelsprechen", "crosstalk",
              "hold",          "haltezeit",        "mindestbilddauer", "bilddauer",      "schnittabstand",
              "attack",        "reaktionszeit",    "ansprechzeit"});
    return set;
}

const std::vector<std::string>& interjections() {
    static const std::vector<std::string> list =
        stems({"zwischenruf", "einwurf", "einwürf", "interjection", "interject"});
    return list;
}

const KeySet& overlap() {
    static const KeySet set =
        keys({"doppelsprechen", "doppelsprache",  "gleichzeitig",  "gleichzeitige", "gleichzeitigem",
              "gleichzeitiger", "gleichzeitigen", "durcheinander", "überlappung",   "überlappen",
              "overlap",        "overlapping",    "crosstalk",     "simultaneous",  "simultaneously",
              "beide",          "beiden",         "both",          "together",      "zusammen"});
    return set;
}

const KeySet& hold() {
    static const KeySet set = keys({"hold", "halten", "haltezeit", "haltedauer", "mindestbilddauer",
                                    "bilddauer", "mindestdauer", "schnittabstand", "shot", "minimum"});
    return set;
}

const KeySet& attack() {
    static const KeySet set =
        keys({"attack", "attacke", "reaktionszeit", "ansprechzeit", "anlaufzeit", "reaction", "onset"});
    return set;
}

const KeySet& speechThreshold() {
    static const KeySet set =
        keys({"schwelle", "schwellwert", "sprachschwelle", "pegelschwelle", "threshold"});
    return set;
}

const KeySet& dominance() {
    static const KeySet set =
        keys({"dominanz", "dominance", "pegelabstand", "abstand", "vorsprung", "margin", "lead"});
    return set;
}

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

const KeySet& timePrepositions() {
    static const KeySet set =
        keys({"bei", "zu", "auf", "at", "to", "von", "from", "bis", "until", "ab", "um"});
    return set;
}

const KeySet& articles() {
    static const KeySet set = keys({"a", "an", "ein"});
    return set;
}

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
        stems({"vorschl", "vorschau", "prüf", "kontroll", "zeig", "anseh", "anhör", "check", "review",
               "preview", "show"});
    return list;
}

const KeySet& directWords() {
    static const KeySet set = keys({"gleich", "sofort", "direkt", "vollständig", "komplett", "ungeprüft",
                                    "einfach", "directly", "immediately", "straight", "right", "away"});
    return set;
}

const KeySet& fades() {
    static const KeySet set = [] {
        KeySet s = keys({"fade", "fades", "blende", "blenden", "fadeinout"});
        for (const KeySet* part : {&fadeIn(), &fadeOut(), &crossfade()})
            s.insert(part->begin(), part->end());
        return s;
    }();
    return set;
}

// Words never read as a track's name by themselves.
const KeySet& reserved() {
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
