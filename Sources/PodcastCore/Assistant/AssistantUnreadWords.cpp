// Every word and number of an order is accounted for: matched by a reader (the positions its clause
// marked), glue (articles, connectors, politeness, a preposition bound by what follows), or unread. A plan
// is shown only when nothing is unread; otherwise the order fails naming what was not read, and a word one
// typo away from the vocabulary is named as the likely meaning ("Meintest du „Stereospuren hinzufügen“?"),
// never planned on that guess.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore::AssistantInterpreter {

namespace {

// The words the readers look for, from their lists and their single-word tests, with the function words
// and everyday words of spoken orders: what a typo is measured against.
const Words::KeySet& vocabulary() {
    // clang-format off
    static const Words::KeySet set = [] {
    // An entry here counts as correctly written: corrected() never treats it as a typo, even when
    // it lies one edit from a command word. Adding a word therefore also switches off its
    // correction. Bare stems such as "lösch" stand here too, so they match on their own.
    Words::KeySet out = Words::keys({
    "ans", "aufs", "beim", "invertieren", "invertiere", "umkehren", "kehre", "clip", "clips", "rausnehmen",
    "rausnehme", "herausnehmen", "herausnehme", "a", "aac", "ab", "abblenden", "above", "absenken", "abstand",
    "acht", "add", "additional", "ae", "after", "aggressiv", "aggressive", "aggressiver", "aif", "aiff",
    "aktuelle", "aktuellen", "alac", "all", "alle", "allen", "alles", "als", "am", "an", "anderthalb",
    "anfang", "anheben", "anhör", "anlaufzeit", "anlegen", "anschließend", "anseh", "ansprechzeit", "antwort",
    "arm", "armed", "as", "at", "attack", "attacke", "audible", "audio", "audiospur", "audiospuren", "auf",
    "aufgehoben", "aufheben", "aufnahme", "aufnahmebereit", "aufnahmebereitschaft", "aufnahmen", "aufnehmen",
    "aufrück", "aufzeichnung", "aufzurück", "aus", "ausblende", "ausblenden", "ausgewählte", "ausgewählten",
    "ausklang", "ausschneiden", "auswahl", "auswahltool", "auswahlwerkzeug", "auswählen", "auszoomen",
    "außerdem", "away", "be", "bearbeit", "beende", "beenden", "before", "begin", "beginn", "beginne",
    "beginnen", "beginning", "bei", "beide", "beiden", "below", "benenn", "benenne", "benennen", "bereich",
    "bereit", "beschneid", "besides", "besser", "between", "beyond", "bild", "bilddauer", "bis", "bit",
    "bits", "bitte", "bitteschön", "blende", "blenden", "both", "bounc", "bounce", "bring", "bringe",
    "broadcast", "but", "bwf", "ca", "caf", "call", "called", "cam", "camera", "cameras", "careful", "change",
    "chapter", "chapters", "check", "choice", "circa", "click", "clicks", "closing", "complete",
    "conservative", "copy", "create", "crop", "crossfade", "crossfades", "crosstalk", "current", "cursor",
    "cut", "cuts", "da", "danach", "danke", "dann", "darauf", "das", "davon", "dazu", "db", "dbfs",
    "deaktiviere", "deaktivieren", "deaktiviert", "decibel", "decibels", "decrease", "default", "dein",
    "deine", "delet", "delete", "dem", "den", "der", "des", "dezibel", "dialog", "dich", "die", "diese",
    "diesen", "dieser", "dieses", "directly", "direkt", "disable", "disabled", "disarm", "disfluencies",
    "disfluency", "doch", "docx", "dominance", "dominanz", "dont", "doppelsprache", "doppelsprechen", "dort",
    "down", "drauf", "drei", "dritt", "du", "duplicate", "duplizier", "durcheinander", "e", "edit", "eher",
    "ehm", "eight", "eighth", "ein", "einblende", "einblenden", "eine", "eineinhalb", "einem", "einen",
    "einer", "einfach", "einfügen", "eins", "einwurf", "einwürf", "einzeln", "einzelne", "einzelspuren",
    "einzoomen", "eleven", "eleventh", "elf", "elft", "em", "empfindlich", "empfindlichkeit", "empty", "en",
    "enable", "end", "ende", "entfern", "entferne", "entfernen", "entire", "entstumme", "entstummen",
    "episode", "episoden", "episodentitel", "er", "erhöhe", "erhöhen", "erm", "erst", "erstelle", "erstellen",
    "es", "etwa", "etwas", "every", "everything", "everywhere", "exceeding", "export", "exportiere", "extra",
    "fade", "fadein", "fadeinout", "fadeout", "fader", "fades", "fenster", "fertig", "festlegen", "fifth",
    "filler", "fillers", "fillerword", "fillerwords", "film", "first", "five", "flac", "folge", "folgen",
    "folgentitel", "folgt", "follow", "follows", "for", "four", "fourth", "from", "füg", "füge", "fülllaut",
    "fülllaute", "fülllauten", "füllsel", "füllwort", "füllworte", "füllwortes", "füllwörter", "füllwörtern",
    "fünf", "fünft", "für", "ganz", "ganze", "ganzen", "gap", "gaps", "gate", "gaten", "gating", "geben",
    "geh", "gehe", "gehen", "genau", "generous", "gern", "gerne", "geräusch", "geräusche", "gesamte",
    "gesamten", "gewählte", "gewählten", "gib", "gibt", "gleich", "gleichzeitig", "gleichzeitige",
    "gleichzeitigem", "gleichzeitigen", "gleichzeitiger", "go", "grabber", "grabbertool", "grafik", "greifer",
    "grenze", "großzügig", "großzügiger", "gründlich", "gründlicher", "h", "h264", "halbe", "halben",
    "haltedauer", "halten", "haltezeit", "handwerkzeug", "heiße", "heißen", "heißt", "her", "heranzoomen",
    "heraus", "herauszoomen", "here", "hertz", "hevc", "hey", "hier", "hin", "hinein", "hineinzoomen",
    "hinten", "hinter", "hinzu", "hinzufügen", "hold", "hour", "hours", "hz", "hätte", "höchstens", "hörbar",
    "ich", "ignore", "ignorieren", "ignoriert", "ihn", "im", "immediately", "import", "in", "increase",
    "inplace", "ins", "insert", "interject", "interjection", "is", "ist", "it", "ja", "je", "jede", "jetzt",
    "jeweils", "jump", "k", "kamera", "kamerafolge", "kameras", "kameraschnitt", "kameraschnitte",
    "kameraspur", "kanal", "kannst", "kapitel", "kapitelmarke", "kapitelmarker", "kb", "kbit", "kbits",
    "kbps", "kbs", "khz", "kilohertz", "klick", "klicks", "komma", "komplett", "komplette", "kompletten",
    "kontroll", "kopier", "kreuzblende", "kurz", "könntest", "kürz", "lass", "lasse", "lassen", "last",
    "laut", "laute", "lauten", "lauter", "lautet", "lautstärke", "lead", "least", "leere", "leeren", "leg",
    "lege", "leiser", "letzt", "level", "lieber", "locker", "lockere", "lockerer", "longer", "loose", "los",
    "lossless", "louder", "lower", "länger", "lösch", "lösche", "löschen", "lücke", "lücken", "lückenschluss",
    "m", "m4a", "mach", "mache", "machen", "machst", "make", "mal", "man", "margin", "mark", "marke",
    "marked", "marker", "markiere", "markieren", "markierte", "markierten", "markierter", "markierung", "max",
    "maximal", "mehr", "mehrkamera", "mein", "meine", "meinen", "mich", "millis", "millisecond",
    "milliseconds", "millisekunde", "millisekunden", "min", "mindestbilddauer", "mindestdauer", "mindestens",
    "minimum", "mins", "minus", "minute", "minuten", "minutes", "mir", "mit", "mittel", "mono",
    "monoaudiospur", "monoaudiospuren", "monospur", "monospuren", "monotrack", "monotracks", "more", "most",
    "move", "movie", "moving", "mp2", "mp3", "mp4", "ms", "msec", "multicam", "multicamera", "multicams",
    "multicamschnitt", "multicamschnitte", "multikamera", "mute", "muten", "möchte", "möglichkeit", "nach",
    "nachlauf", "nachlaufzeit", "nachrück", "nachzurück", "named", "namen", "namens", "nehme", "nehmen",
    "nenne", "nennen", "neu", "neue", "neuen", "neues", "neun", "neunt", "new", "nimm", "nimmt", "nine",
    "ninth", "noch", "nochmal", "noisegate", "normal", "normalis", "normalisier", "normalisiere", "normaliz",
    "now", "nr", "null", "number", "nummer", "näher", "oder", "oe", "of", "off", "ogg", "ok", "okay", "on",
    "one", "ones", "onset", "open", "option", "optionen", "opus", "ort", "out", "over", "overlap",
    "overlapping", "paste", "pause", "pausen", "pauses", "pegel", "pegelabstand", "pegelschwelle", "phase",
    "place", "playhead", "please", "plus", "podcast", "podcastepisode", "podcastfolge", "podcastfolgen",
    "polarit", "polarity", "position", "positioniere", "post", "postproduc", "postproduz", "postroll", "pre",
    "preroll", "preview", "process", "produc", "produzier", "project", "projekt", "prüf", "quieter", "quoted",
    "raise", "range", "raus", "rauszoomen", "reaction", "ready", "reaktionszeit", "rec", "record",
    "recordenable", "recording", "redo", "reduc", "reduzier", "rein", "reinzoomen", "release", "remov",
    "remove", "rename", "review", "right", "ripple", "rückgängig", "s", "safe", "save", "schalt", "schalte",
    "schalten", "scharf", "scharfschalten", "schluss", "schneid", "schnitt", "schnittabstand", "schwelle",
    "schwellwert", "sec", "sechs", "sechst", "second", "seconds", "secs", "sein", "seit", "sek", "sekunde",
    "sekunden", "select", "selected", "selection", "selector", "selectortool", "selektiere", "selektor",
    "sendung", "senke", "senken", "sensibel", "sensitivity", "separate", "separator", "session",
    "sessionanfang", "sessionende", "sessionname", "sessiontitel", "set", "setz", "setze", "setzen", "seven",
    "seventh", "shift", "shorten", "shot", "should", "show", "shuffle", "shufflemode", "shufflemodus",
    "sicher", "sichere", "sicheren", "sichern", "sie", "sieben", "siebent", "siebt", "silence", "silences",
    "simultaneous", "simultaneously", "sind", "six", "sixth", "slip", "slipmode", "slipmodus", "smart",
    "smarttool", "smartwerkzeug", "so", "sofort", "soll", "sollen", "sollte", "solo", "solos", "sound",
    "sounds", "speaker", "speakerfollow", "speichere", "speichern", "split", "sprachschwelle",
    "sprecherkamera", "sprecherregie", "sprechpause", "sprechpausen", "spring", "springe", "springen", "spur",
    "spuren", "spurweise", "ss", "standard", "start", "starte", "starten", "startpunkt", "std", "stell",
    "stelle", "stellen", "stems", "stereo", "stereoaudiospur", "stereoaudiospuren", "stereospur",
    "stereospuren", "stereotrack", "stereotracks", "stille", "stillen", "straff", "straight", "streng",
    "strenge", "strengen", "strenger", "strict", "strictly", "strikt", "strip", "stripsilence", "stumm",
    "stummgeschaltet", "stummschalten", "stummschaltung", "stunde", "stunden", "symbol", "sync", "synchron",
    "sämtliche", "take", "tausend", "teil", "ten", "tenth", "than", "the", "them", "then", "these", "third",
    "this", "thorough", "three", "threshold", "tighten", "till", "titel", "title", "to", "together", "ton",
    "tool", "totale", "totalen", "track", "tracks", "transcrib", "transcribe", "transcript", "transcription",
    "transkrib", "transkribiere", "transkribieren", "transkript", "transkription", "trenn", "trim", "trimm",
    "trimtool", "trimwerkzeug", "tu", "tue", "tun", "twelfth", "twelve", "two", "txt", "töne", "ue", "uh",
    "uhm", "uhms", "uhs", "um", "umbenann", "umbenannt", "umbenenn", "umbenennen", "umtauf", "umtaufen",
    "under", "undo", "ungeprüft", "unmute", "uns", "unscharf", "unsere", "unsolo", "unter", "until",
    "use", "utterance", "utterances", "variante", "verarbeit", "verdoppel", "vergrößere", "vergrößern",
    "verkleinere", "verkleinern", "verkürz", "verschieb", "verschrift", "verzögerungslaut",
    "verzögerungslaute", "video", "videos", "videospur", "vier", "viert", "vollständig", "volume", "vom",
    "von", "vor", "vorbis", "vorlauf", "vorlaufzeit", "vorne", "vorschau", "vorschl", "vorsichtig",
    "vorsichtiger", "vorsprung", "wav", "wave", "webm", "weg", "wegzoomen", "weitere", "weiteren",
    "weitwinkel", "weniger", "werden", "werkzeug", "whole", "wide", "wideshot", "wieder", "wiederherstelle",
    "wiederherstellen", "wiederhole", "wiederholen", "will", "willst", "window", "wir", "wird", "with", "wma",
    "word", "wähl", "wähle", "wählen", "wäre", "würdest", "xfade", "xfades", "xml", "zehn", "zehnt", "zeig",
    "zero", "zoom", "zoome", "zoomen", "zoomtool", "zoomwerkzeug", "zu", "zum", "zur", "zurück",
    "zurücknehmen", "zusammen", "zusammenrück", "zusammenschieb", "zusammenzurück", "zusammenzuschieb",
    "zusätzlich", "zusätzliche", "zusätzlichen", "zwei", "zweit", "zwischen", "zwischenruf", "zwo", "zwölf",
    "zwölft", "ß", "ä", "äh", "ähm", "ähms", "ähs", "ändern", "äusserung", "äusserungen", "äußerung",
    "äußerungen", "ääh", "äähm", "äääh", "ö", "öffne", "öffnen", "öffnet", "öhm", "öhms", "ü", "über",
    "überall", "überblende", "überblenden", "überblendung", "überblendungen", "überlappen", "überlappung",
    });
    // clang-format on
    // The lexicon's words, spelled there once.
    using Role = Words::Role;
    // Taken from the lexicon by role, so a word added to one of these roles is known here as well
    // and is not offered a correction. A role missing from this list leaves its words open to
    // being taken for typos, unless they are also listed above or begin with a stem.
    out.merge(Words::words({Role::exclusion, Role::without, Role::negator, Role::kein, Role::nothing, Role::no,
                            Role::orderNegation, Role::leaveOut, Role::excepted, Role::exception, Role::also,
                            Role::joining, Role::only}));
    return out;
    }();
    return set;
}

// The stems the readers take words by ("entfern…", "transkrib…").
const std::vector<std::string>& vocabularyStems() {
    // clang-format off
    static const std::vector<std::string> list = Words::stems({
    "anhör", "anseh", "aufrück", "aufzurück", "bearbeit", "benenn", "beschneid", "bounc", "bounce", "chapter",
    "check", "closing", "copy", "crop", "cut", "delet", "delete", "docx", "duplicate", "duplizier", "edit",
    "einwurf", "einwürf", "entfern", "export", "import", "interject", "interjection", "kapitel", "kontroll",
    "kopier", "kürz", "lösch", "lückenschluss", "moving", "nachrück", "nachzurück", "normalis", "normalisier",
    "normaliz", "phase", "polarit", "polarity", "postproduc", "postproduz", "preview", "process", "produc",
    "produzier", "prüf", "reduc", "reduzier", "remov", "remove", "rename", "review", "ripple", "schneid",
    "schnitt", "shift", "shorten", "show", "split", "straff", "strip", "sync", "synchron", "teil", "tighten",
    "transcrib", "transcript", "transcription", "transkrib", "transkript", "transkription", "trenn", "trim",
    "trimm", "txt", "umbenann", "umbenenn", "umtauf", "verarbeit", "verdoppel", "verkürz", "verschieb",
    "verschrift", "vorschau", "vorschl", "word", "xml", "zeig", "zusammenrück", "zusammenschieb",
    "zusammenzurück", "zusammenzuschieb", "zwischenruf",
    });
    // clang-format on
    return list;
}

// A word of the vocabulary or one a reader takes by its stem.
bool read(const std::string& key) {
    // The whole-word lookup comes first because it is cheap; the scan over the stems runs just for
    // keys it does not find, such as "transkribierst", which passes through "transkrib".
    if (vocabulary().contains(key))
        return true;
    const auto& stems = vocabularyStems();
    // A prefix test accepts whatever follows the stem, so "exportiren" passes through "export"
    // although it is misspelt. That is why corrected() also asks inside() before it takes such a
    // word as correctly written.
    return std::any_of(stems.begin(), stems.end(), [&](const std::string& s) { return key.starts_with(s); });
}

// The command words a typo is compared with, as the vocabulary writes them.
const std::vector<std::pair<std::string, std::string_view>>& commandWords() {
    static const auto list = [] {
        // The order matters for ties, since commandWord() keeps the first of several equally near
        // words: "stereospure" is one edit from both "Stereospuren" and "Stereospur", and the
        // plural wins because it is listed earlier.
        static constexpr std::string_view words[] = {
            "Stereospuren", "Monospuren", "Stereospur",     "Monospur",      "hinzufügen",
            "anlegen",      "stumm",      "stummschalten",  "solo",          "aufnahmebereit",
            "Spur",         "Spuren",     "Lautstärke",     "Pegel",         "speichern",
            "sichern",      "Projekt",    "Export",         "exportieren",   "exportiere",
            "entfernen",    "entferne",   "Füllwörter",     "Stille",        "Pausen",
            "kürzen",       "kürze",      "transkribieren", "transkribiere", "einzoomen",
            "auszoomen",    "rückgängig", "wiederholen",    "umbenennen",    "normalisieren",
            "normalisiere", "Crossfade",  "Fade",           "Kapitel",       "Titel",
            "löschen",      "lösche",     "ausschneiden",   "kopieren",      "einfügen",
            "duplizieren",  "auswählen",  "markieren",      "importieren",   "synchronisieren",
            "Aufnahme",     "starten",    "Schnitt",        "trimmen",       "Cursor",
            "Anfang",       "Ende",       "gehe",           "springe",       "Auswahl",
            "alles",        "außer"};
        std::vector<std::pair<std::string, std::string_view>> out;
        // One word may yield several keys; each is paired with the same spelling, so whichever key
        // matches, the suggestion shows the word as written above. The views point into string
        // literals and stay valid after this lambda has returned.
        for (std::string_view w : words)
            for (const std::string& key : Words::keys({w}))
                out.emplace_back(key, w);
        return out;
    }();
    return list;
}

// Edits between two keys, a swap of neighbours counting as one (optimal string alignment); stops early
// once more than `limit` edits are certain.
std::size_t edits(std::string_view a, std::string_view b, std::size_t limit) {
    // The difference in length is a lower bound on the edits, so a pair too far apart is dropped
    // without filling a table. The limit is added to one side rather than subtracting the sizes,
    // which are unsigned and would wrap around. Lengths and edits are counted in bytes of the
    // keys.
    if (a.size() > b.size() + limit || b.size() > a.size() + limit)
        return limit + 1;
    // Three rows are enough for the whole table: next is being filled for the first i bytes of a,
    // row holds the result for i - 1, and before the one for i - 2, which just the swap case
    // needs.
    std::vector<std::size_t> before(b.size() + 1), row(b.size() + 1), next(b.size() + 1);
    // Turning an empty a into the first j bytes of b takes j insertions. If a is empty the loop
    // below does not run, and this row already holds the answer.
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        next[0] = i;
        std::size_t best = next[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three ways to reach this cell: drop a byte of a, insert a byte of b, or keep or
            // replace the current one, where an equal byte costs nothing.
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + cost});
            // Two neighbours in reversed order cost one edit, counted from the cell before both of
            // them. For "epxort" against "export" the third row reads "epx" against "exp":
            // before[1] is 0, so the result is 1, where two replacements would have given 2. The
            // tests on i and j keep the indices in range and make sure before has been filled.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                next[j] = std::min(next[j], before[j - 2] + 1);
            best = std::min(best, next[j]);
        }
        // Later rows cannot fall back to the limit once the smallest cell exceeds it. This holds
        // for the swap too, which reaches back two rows: a row's minimum is at most one above that
        // of the row before, so that earlier row is already at the limit or higher, and the swap
        // adds one more.
        if (best > limit)
            return limit + 1;
        // Rotates the buffers without copying: before takes the previous row, row takes the one
        // just filled, and next gets the oldest buffer, whose cells are all overwritten in the
        // next round. Swapping in the other order would put the new row into before.
        before.swap(row);
        row.swap(next);
    }
    // The last rotation left the final row in row. The value can still exceed the limit, because
    // the early stop looks at the smallest cell and not at this one, so callers have to compare
    // the result themselves.
    return row[b.size()];
}

// The command word a key is, or is one typo from (two for long words, whose typos come in pairs).
std::optional<std::string_view> commandWord(const std::string& key, bool exactOnly) {
    // An exact key wins before any distance is measured, and this also applies to short words and
    // with exactOnly set. The result is the listed spelling, so the key of "spur" comes back as
    // "Spur".
    for (const auto& [k, w] : commandWords())
        if (k == key)
            return w;
    // In a key of fewer than four bytes a single edit changes too large a share of the word, and
    // many unrelated short words would be taken for a command.
    if (exactOnly || key.size() < 4)
        return std::nullopt;
    // With the limit of two, "stereosuprn" still reaches "Stereospuren": one swap and one missing
    // letter. A shorter key such as "cursro" is allowed a single edit, here the swap that leads to
    // "Cursor".
    const std::size_t limit = key.size() >= 9 ? 2 : 1;
    std::optional<std::string_view> best;
    // Starting one above the limit means that a distance beyond the limit never replaces the empty
    // result. The strict comparison below keeps the first word on a tie.
    std::size_t found = limit + 1;
    for (const auto& [k, w] : commandWords()) {
        std::size_t d = edits(key, k, limit);
        if (d < found) {
            found = d;
            best = w;
        }
    }
    return best;
}

// A stem takes "exportiren" as "export…"; a one-letter slip before the word's last two letters is a typo
// of a command word, while endings ("entfernt", "lösch") are its forms.
bool inside(const std::string& key) {
    const auto& words = commandWords();
    // A word that is itself a command word must be ruled out first, because it can lie one edit
    // from another: "entferne" is one letter short of "entfernen" and would otherwise be compared
    // with it.
    if (std::any_of(words.begin(), words.end(), [&](const auto& entry) { return entry.first == key; }))
        return false;
    for (const auto& [k, w] : words) {
        if (edits(key, k, 1) != 1)
            continue;
        // Counts the leading bytes both keys share, which gives the position of the first
        // difference.
        std::size_t p = 0;
        while (p < key.size() && p < k.size() && key[p] == k[p])
            ++p;
        // Tells a slip in the middle from a different ending. "exportiren" and "exportieren" share
        // 7 bytes, and 7 + 2 is less than 10, so it is a typo. "entfernt" and "entferne" also
        // share 7, but 9 is not less than 8, so it counts as another form of the verb. A bare stem
        // such as "lösch" shares its full length with "lösche" and is let through in the same way.
        if (p + 2 < std::min(key.size(), k.size()))
            return true;
    }
    return false;
}

// Puts each word in German quotation marks with a comma between them, as in „eins“, „zwei“. An
// empty list gives an empty string.
std::string joinedQuoted(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i ? ", „" : "„") + words[i] + "“";
    return out;
}

} // namespace

// Different forms of one word count as equal when both begin with the same stem: "entferne" and
// "entfernt" meet in "entfern". The stem has to be shared, so "transkribiere" and "transcribe"
// stay different although each begins with a stem of its own. Words without a listed stem must be
// identical.
bool sameWord(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    const auto& stems = vocabularyStems();
    return std::any_of(stems.begin(), stems.end(),
                       [&](const std::string& s) { return a.starts_with(s) && b.starts_with(s); });
}

// Returns the texts of the tokens that no reader marked and that are not glue, in the order of the
// tokens and each text once. An empty result means that the order was read completely. The ranges
// in used must refer to the same text as the tokens.
std::vector<std::string> unreadWords(const std::vector<Token>& tokens, const std::vector<Token::Range>& used) {
    // These words pass even where no reader has marked them, so a word belongs here just if
    // dropping it cannot change what the order means.
    static const Words::KeySet glue = Words::keys(
        {"der", "die", "das", "den", "dem", "des", "the", "ein", "eine", "einen", "einem", "einer", "a", "an",
         "danke", "bitteschön", "gern", "gerne", "kannst", "könntest", "würdest", "du", "mir", "hey",
         // Light verbs: the word they go with names the action
         // ("Mach das rückgängig", "Nimm das Zoom-Werkzeug").
         "mach", "mache", "machen", "nimm", "nehme"});
    // Consulted in the look-ahead after a preposition, so that a polite word between it and its
    // object does not separate the two.
    static const Words::KeySet& please = Words::words(Words::Role::please);
    // Kept apart from glue because a preposition can carry meaning: it passes unmarked just when
    // the look-ahead below finds something that was read. If it were plain glue, a place or range
    // nobody understood would lose the word that hints at it.
    static const Words::KeySet prepositions =
        Words::words({Words::Role::placePreposition, Words::Role::withPreposition}, {"von", "bis", "ab",
                                                                                     "auf", "zu", "bei", "um",
                                                                                     "from", "to", "at", "an",
                                                                                     "nach", "über", "unter",
                                                                                     "aus"});
    // A token counts as read when it lies completely inside one marked range. With 0 to 8 marked,
    // a token from 4 to 8 is read, while one from 6 to 10 is not, and a token spread over two
    // adjoining ranges is not either.
    const auto isUsed = [&](const Token::Range& r) {
        return std::any_of(used.begin(), used.end(), [&](const Token::Range& u) {
            return u.lower <= r.lower && r.upper <= u.upper;
        });
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        // Separators and symbols are never reported. Numbers are not exempt here, and the two
        // tests below apply to words alone, so a number no reader marked ends up in the result.
        if (t.kind == Token::Kind::separator || t.kind == Token::Kind::symbol || isUsed(t.range))
            continue;
        if (t.kind == Token::Kind::word &&
            (glue.contains(t.key) || Words::connectors().contains(t.key) || Words::fillers().contains(t.key)))
            continue;
        if (t.kind == Token::Kind::word && prepositions.contains(t.key)) {
            // Bound by what follows it, past articles: "auf der Musik", "go to the end".
            std::size_t next = i + 1;
            // Stops at the first token that is neither glue nor polite, and that token alone
            // decides. In "go to the end" the walk from "to" passes "the" and reaches "end"; if a
            // reader marked "end", "to" is bound. A preposition with nothing after it, or followed
            // by an unread word, is reported itself.
            while (next < tokens.size() &&
                   (glue.contains(tokens[next].key) || please.contains(tokens[next].key)))
                ++next;
            if (next < tokens.size() && isUsed(tokens[next].range))
                continue;
        }
        // Compares the text as written and not the key, so a word repeated in the same spelling is
        // named once, while two spellings of it are both listed.
        if (std::find(out.begin(), out.end(), t.text) == out.end())
            out.push_back(t.text);
    }
    return out;
}

// Builds the order again with command words in their listed spelling, and returns it when at least
// one of them was a typo. The stretches between replaced words are copied unchanged, so numbers
// and punctuation survive: "exportiren bitte" becomes "exportieren bitte".
std::optional<std::string> corrected(std::string_view text) {
    const auto found = tokens(text);
    std::string out;
    std::size_t at = 0;
    bool typo = false;
    for (const Token& t : found) {
        if (t.kind != Token::Kind::word)
            continue;
        // A word is exact if the vocabulary has it, or if a stem takes it and inside() finds no
        // slip. "exportiren" is taken by "export" but has a slip, so it is not exact and may be
        // matched by distance. For an exact word commandWord() accepts nothing but an identical
        // key, so a known word is never turned into a different one.
        const bool exact = vocabulary().contains(t.key) || (read(t.key) && !inside(t.key));
        auto word = commandWord(t.key, exact);
        // Leaves at where it is, so the word is copied as written together with the next stretch
        // or with the tail.
        if (!word)
            continue;
        // Replacing an exact word changes at most its spelling, such as a capital letter, and does
        // not count as a correction by itself.
        typo = typo || !exact;
        // Copies what lies between the last replacement and this word. The tokens must come in
        // ascending order without overlap, since the length is an unsigned difference, and lower
        // and upper are offsets into text, with upper just past the word.
        out.append(text.substr(at, t.range.lower - at));
        out.append(*word);
        at = t.range.upper;
    }
    // Without this the caller would offer the user the same order again as a suggestion.
    if (!typo)
        return std::nullopt;
    // substr throws when its start lies past the end, hence the cap; a start exactly at the end
    // gives an empty tail.
    out.append(text.substr(std::min(at, text.size())));
    return std::string(Base::Unicode::trimWhitespace(out));
}

// Builds the message from the unread words and the order as it was given. The suggestion comes
// from the whole order and not from words, so it can also correct a word that is not in that list.
AssistantError unreadError(const std::vector<std::string>& words, std::string_view order) {
    const std::string whole(Base::Unicode::trimWhitespace(order));
    std::string message = joinedQuoted(words) + " habe ich nicht verstanden.";
    // The short form is kept for an order that consists of a single unread word, where quoting the
    // order as well would say the same thing twice. The size is tested first, so front() is not
    // reached on an empty list. "blubb blubb" gives one word but a longer order, and so takes the
    // long form.
    if (words.size() != 1 || words.front() != whole)
        message = "In „" + whole + "“ habe ich " + joinedQuoted(words) + " nicht verstanden.";
    if (auto better = corrected(order))
        message += " Meintest du „" + *better + "“?";
    else
        message += words.size() == 1 ? " Bitte ohne dieses Wort wiederholen."
                                     : " Bitte ohne diese Wörter wiederholen.";
    // No step is passed, because the order failed before it became a plan, so errorDescription()
    // returns this message without a "Schritt" prefix.
    return AssistantError(AssistantError::Kind::notUnderstood, message);
}

} // namespace PodcastCore::AssistantInterpreter
