// The word lists that several readers share, German first with the English words the speech
// recogniser sometimes returns. Each is built once on first use (thread-safe static) and never changes.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

namespace PodcastCore::AssistantInterpreter::Words {

const KeySet& connectors() {
    static const KeySet set =
        keys({"und", "dann", "danach", "anschließend", "and", "then", "sowie", "außerdem", "zusätzlich"});
    return set;
}

const KeySet& everything() {
    static const KeySet set = keys({"alles", "everything"});
    return set;
}

const KeySet& trackWords() {
    static const KeySet set =
        keys({"spur", "spuren", "track", "tracks", "audiospur", "audiospuren", "kanal"});
    return set;
}

const KeySet& addWords() {
    static const KeySet set =
        keys({"anlegen", "lege", "leg", "hinzufügen", "hinzu", "füge", "erstellen", "erstelle", "neue", "neu",
              "neuen", "add", "create", "new", "make", "weitere"});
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

const KeySet& volume() {
    static const KeySet set = keys({"lautstärke", "pegel", "volume", "fader", "level"});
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

const KeySet& pauses() {
    static const KeySet set = keys({"pause", "pausen", "pauses", "sprechpause", "sprechpausen", "stille",
                                    "stillen", "silence", "silences", "gap", "gaps", "lücke", "lücken"});
    return set;
}

const KeySet& thresholdNouns() {
    static const KeySet set = keys({"schwelle", "schwellwert", "threshold"});
    return set;
}

const std::vector<std::string>& renameStems() {
    static const std::vector<std::string> list =
        stems({"umbenenn", "benenn", "umbenann", "umtauf", "rename"});
    return list;
}

const std::vector<std::string>& workflowVerbs() {
    static const std::vector<std::string> list = stems(
        {"bearbeit", "produzier", "postproduz", "verarbeit", "edit", "produc", "process", "postproduc"});
    return list;
}

const std::vector<std::string>& pauseVerbs() {
    static const std::vector<std::string> list =
        stems({"kürz", "verkürz", "shorten", "entfern", "remov", "lösch", "delet", "trim", "cut", "schneid",
               "reduzier", "reduc", "straff", "tighten"});
    return list;
}

const KeySet& fades() {
    static const KeySet set = [] {
        KeySet s = keys({"fade", "fades", "blende", "blenden", "fadeinout"});
        s.insert(fadeIn().begin(), fadeIn().end());
        s.insert(fadeOut().begin(), fadeOut().end());
        s.insert(crossfade().begin(), crossfade().end());
        return s;
    }();
    return set;
}

} // namespace PodcastCore::AssistantInterpreter::Words
