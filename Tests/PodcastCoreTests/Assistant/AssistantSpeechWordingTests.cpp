// The spoken form of the assistant's texts: clock times, signs, units, separators, abbreviations and
// symbols in spoken, the cuts of firstSentence and result, and the spoken questions, plans, failures and
// milestones; plus texts that are no proper input at all.

#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace PodcastCore;
namespace Wording = PodcastCore::AssistantSpeechWording;
using Step = AssistantStep;

namespace {

// Input and expected text of one table row. The input also serves as the failure message, because
// a row has no name of its own.
struct Case {
    std::string input;
    std::string expected;
};

// Several rows mix rules on purpose, because one rewrite can spoil another. In "z. B. 1:30" the
// abbreviation and the clock time must both be found side by side, and in "Spur-2 (-3 dB)" the
// hyphen after a letter stays while the one before the number becomes "minus".
TEST(AssistantSpeechWording, SpokenTable) {
    // Clock times drop their zero parts, so "10:15:00" loses the seconds, but "0:00" still says "0
    // Sekunden". The fields after the first need two digits: "1:2:3" and "1:234" stay as they are.
    // The singular goes with a bare 1 only, so "1 s" is "1 Sekunde" and "1,0 s" is "1,0 Sekunden".
    // Units outside the known set, such as "sec" and "dBu", pass unchanged. "$1" and "\2" in the
    // last row must come out literally, not as references to a regex group.
    const std::vector<Case> cases{
        {"Dauer 1:05:30, Pause 0:45 · Pegel -14,5 dB",
         "Dauer 1 Stunde 5 Minuten 30 Sekunden, Pause 45 Sekunden, Pegel minus 14,5 Dezibel"},
        {"10:15:00", "10 Stunden 15 Minuten"},
        {"0:00", "0 Sekunden"},
        {"1:00", "1 Minute"},
        {"59:59", "59 Minuten 59 Sekunden"},
        {"um 12:30", "um 12 Minuten 30 Sekunden"}, // a time of day reads as a duration
        {"1:2:3 und 1:234", "1:2:3 und 1:234"},
        {"500 ms", "500 Millisekunden"},
        {"1 ms und 1 s", "1 Millisekunde und 1 Sekunde"},
        {"1,0 s", "1,0 Sekunden"},
        {"12,5%", "12,5 Prozent"},
        {"44.1 kHz und 50 Hz", "44.1 Kilohertz und 50 Hertz"},
        {"-1 dBTP, −23 dBFS, 3 dB", "minus 1 Dezibel TP, minus 23 Dezibel FS, 3 Dezibel"},
        {"1 dB", "1 Dezibel"},
        {"16 LUFS", "16 LUFS"},
        {"5 sec, 3 dBu", "5 sec, 3 dBu"},
        {"Spur-2 (-3 dB)", "Spur-2 (minus 3 Dezibel)"},
        {"z. B. „Spur 1“ → Moderator", "zum Beispiel Spur 1, Moderator"},
        {"ca. 3 min bzw. Nr. 4 usw. ggf. z.B. jetzt",
         "circa 3 min beziehungsweise Nummer 4 und so weiter gegebenenfalls zum Beispiel jetzt"},
        {"z. B. 1:30", "zum Beispiel 1 Minute 30 Sekunden"},
        {"Taste ⌘⇧S drücken", "Taste S drücken"},
        {"„a“ ”b” ‚c‘ \"d\" e… ⎋↩⌥ f’s", "a b c d e f’s"},
        {"Hallo ,  Welt:Test", "Hallo, Welt: Test"},
        {"Pegel 14,5", "Pegel 14,5"},
        {"Ende,.", "Ende."},
        {"Gast / Moderator und A/B", "Gast, Moderator und A/B"},
        {"Zeile\n\n\tzwei", "Zeile zwei"},
        {" , ,, ", ""},
        {"", ""},
        {"Preis $1 und \\2", "Preis $1 und \\2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wording::spoken(c.input), c.expected) << c.input;
}

// The replacement is a callback that gets the groups of each match, and its result goes in
// literally. The "$1" and the backslash in the first input therefore survive.
TEST(AssistantSpeechWording, ReplaceCopiesOutsideMatchesAndEmptiesUnusedGroups) {
    // Reads g[1] and g[2] whichever alternative matched, so the vector must hold an entry for
    // every group of the pattern. For "a1" they are "a" and "1". For "b" only the third group took
    // part, so both are empty and the result is "[|]".
    const auto marked = [](const std::vector<std::string>& g) { return "[" + g[1] + "|" + g[2] + "]"; };
    EXPECT_EQ(Wording::replace("x $1 a1 \\ b", "(a)(\\d)?|(b)", marked), "x $1 [a|1] \\ [|]");
    // The lookbehind must see the text in front of the match without consuming it: "Ab" is kept,
    // and the c of "xc" is left alone. std::regex has no lookbehind, so it could not run this
    // pattern.
    EXPECT_EQ(Wording::replace("Abc xc", "(?<=Ab)c", [](auto&) { return std::string("!"); }), "Ab! xc");
    // A pattern that does not compile leaves the text as it was instead of throwing.
    EXPECT_EQ(Wording::replace("unverändert", "(unclosed", [](auto&) { return std::string("x"); }),
              "unverändert");
    // Replacements are not scanned again.
    EXPECT_EQ(Wording::replace("aa", "a", [](auto&) { return std::string("aa"); }), "aaaa");
}

TEST(AssistantSpeechWording, FirstSentenceAndResult) {
    // The result is already in spoken form and trimmed. A dot ends the sentence only if what
    // follows can start a new one: "2. danach" goes on in lower case and is not cut, while
    // "Fertig! 3" is. The dot in "z. B. Ton" stands before a capital and still must not end the
    // sentence, so the cut falls after "Ton.". Text without an end comes back whole.
    const std::vector<Case> first{
        {"  Erst z. B. Ton. Dann mehr.  ", "Erst zum Beispiel Ton."},
        {"Version 2. danach klein.", "Version 2. danach klein."},
        {"Fertig! 3 Spuren.", "Fertig!"},
        {"Gut? „Ja“ sagt er.", "Gut?"},
        {"Kein Ende", "Kein Ende"},
        {"", ""},
    };
    for (const auto& c : first)
        EXPECT_EQ(Wording::firstSentence(c.input), c.expected) << c.input;

    // The line is split at the middle dots, blank pieces and the undo note are dropped in either
    // case of its first letter, and at most two pieces are read. Dropping comes before counting:
    // in the first row "weiteres" is the third piece but becomes the second. A closing dot is
    // added only if missing, and "Erledigt." stands in when no piece is left.
    const std::vector<Case> results{
        {"3 Pausen gekürzt · Ein Rückgängig-Schritt · weiteres", "3 Pausen gekürzt, weiteres."},
        {"3 Pausen gekürzt · ein rückgängig-Schritt", "3 Pausen gekürzt."},
        {"A · B · C", "A, B."},
        {"Normalisiert auf -1 dBFS.", "Normalisiert auf minus 1 Dezibel FS."},
        {"", "Erledigt."},
        {" · \t· ", "Erledigt."},
        {"Ein Rückgängig-Schritt.", "Erledigt."},
    };
    for (const auto& c : results)
        EXPECT_EQ(Wording::result(c.input), c.expected) << c.input;
}

// Builds a question with the given option titles. The options carry no steps, since the
// expectations here depend on prompt, titles and slot alone.
AssistantQuestion asking(std::string prompt, std::vector<std::string> titles,
                         AssistantQuestion::Slot slot = AssistantQuestion::Slot::choice()) {
    AssistantQuestion q;
    q.prompt = std::move(prompt);
    // The titles were passed by value, so moving them out empties only this function's copy.
    for (auto& t : titles)
        q.options.emplace_back(std::move(t), std::vector<Step>{});
    q.slot = std::move(slot);
    return q;
}

// The titles are read out only if the prompt lacks them and they are few and short. One option
// adds nothing, two are added, four are too many. Of "Gast · Spur 2" only the part before the
// middle dot is spoken. The question mark moves from the prompt to the end of the list. A yes/no
// slot such as confirmName does not list "Ja" and "Nein".
TEST(AssistantSpeechWording, QuestionAddsTitlesOnlyWhenTheyHelp) {
    // The two sides of the length limit: a title of 32 characters is still read, and a single one
    // of 33 keeps both options silent.
    const std::string title32(32, 'x'), title33(33, 'x');
    // A limit counted in bytes would reject this title, so the row fails if the count ever changes
    // from characters to bytes.
    const std::string umlauts32 = "Ä" + std::string(31, 'u'); // 32 graphemes, 33 bytes
    const std::vector<std::pair<AssistantQuestion, std::string>> cases{
        {asking("Welche Spur?", {"Gast"}), "Welche Spur?"},
        {asking("  Welche Spur?\t", {"Gast · Spur 2", "Moderator"}), "Welche Spur: Gast oder Moderator?"},
        {asking("Gast, Moderator oder Musik?", {"GAST", "moderator", "Musik"}),
         "Gast, Moderator oder Musik?"},
        {asking("Welche?", {"A", "B", "C", "D"}), "Welche?"},
        {asking("Welche?", {title32, "B"}), "Welche: " + title32 + " oder B?"},
        {asking("Welche?", {umlauts32, "B"}), "Welche: " + umlauts32 + " oder B?"},
        {asking("Welche?", {title33, "B"}), "Welche?"},
        {asking("Die Spur „Gast“ umbenennen?", {"Ja", "Nein"}, AssistantQuestion::Slot::confirmName()),
         "Die Spur Gast umbenennen?"},
        {asking("Straße oder Weg", {"STRASSE", "Weg"}), "Straße oder Weg"}, // case folding: ß folds to ss
        {asking("Cafe?", {"Café", "Bar"}), "Cafe: Café oder Bar?"},         // diacritics count
    };
    for (const auto& [q, expected] : cases)
        EXPECT_EQ(Wording::question(q), expected) << q.prompt;
}

TEST(AssistantSpeechWording, PlanFailureFinishedMilestoneFillers) {
    // Titles are taken from the step's spec rather than written out here, so a reworded title does
    // not break the plan checks.
    const auto title = [](const Step& s) { return s.spec().title; };
    const Step a = Step::fades(500), b = Step::syncAudio(), c = Step::removeFillers({}), d = Step::seek(0);
    AssistantPlan p;
    EXPECT_EQ(Wording::plan(p), "Nichts zu tun.");
    // One step without a line is announced by its title. Once a line exists, as below, the line is
    // read instead, cut to its first two pieces.
    p.steps = {a};
    EXPECT_EQ(Wording::plan(p), Wording::spoken(title(a) + ". Ausführen?"));
    p.lines = {"Blenden 500 ms · alle Spuren · 3 Clips"};
    EXPECT_EQ(Wording::plan(p), "Blenden 500 Millisekunden, alle Spuren. Ausführen?");
    // The single line from above is still set, but with more than one step the titles are read and
    // the line is ignored.
    p.steps = {a, b};
    EXPECT_EQ(Wording::plan(p),
              Wording::spoken("2 Schritte: " + title(a) + " und " + title(b) + ". Ausführen?"));
    // Four steps are the most that are named one by one. From five on only the count is spoken.
    p.steps = {a, b, c, d};
    EXPECT_EQ(Wording::plan(p), Wording::spoken("4 Schritte: " + title(a) + ", " + title(b) + ", " +
                                                title(c) + " und " + title(d) + ". Ausführen?"));
    p.steps = {a, b, c, d, a};
    EXPECT_EQ(Wording::plan(p), "5 Schritte geplant. Ausführen?");
    p.steps.push_back(b);
    EXPECT_EQ(Wording::plan(p), "6 Schritte geplant. Ausführen?");

    // The message goes through the same cut as firstSentence, so the permitted range in the second
    // sentence is not read out.
    EXPECT_EQ(Wording::failure(AssistantError(AssistantError::Kind::outOfRange,
                                              "Der Wert -70 dB ist zu klein. Erlaubt sind -60 bis 6 dB.")),
              "Der Wert minus 70 Dezibel ist zu klein.");

    // Zero, one and a negative count share the plain answer, so no odd phrase such as "Alle 1
    // Schritte" can be spoken.
    EXPECT_EQ(Wording::finished(0), "Erledigt.");
    EXPECT_EQ(Wording::finished(1), "Erledigt.");
    EXPECT_EQ(Wording::finished(-5), "Erledigt.");
    EXPECT_EQ(Wording::finished(3), "Alle 3 Schritte erledigt.");

    using ID = AssistantCommandID;
    // Speaker follow and transcription have a fixed sentence and ignore the line. For syncAudio
    // the order of the tests matters: a line with "Prüfstelle" is read itself, even when it also
    // says "bereits synchron". After that "bereits synchron" picks one fixed sentence and other
    // text the other. The remaining lines are treated as in result, which drops the undo note, and
    // a missing line gives "Erledigt.".
    const std::vector<std::tuple<ID, std::optional<std::string>, std::string>> milestones{
        {ID::speakerFollow, "egal", "Der Multicam-Schnitt ist fertig."},
        {ID::transcribe, std::nullopt, "Die Transkription ist fertig."},
        {ID::syncAudio, "Alle Spuren liegen bereits synchron", "Die Aufnahmen liegen bereits synchron."},
        {ID::syncAudio, "3 Spuren ausgerichtet · Versatz 0,2 s", "Alle Aufnahmen sind synchronisiert."},
        {ID::syncAudio, "bereits synchron · Prüfstelle bei 1:05",
         "bereits synchron, Prüfstelle bei 1 Minute 5 Sekunden."},
        {ID::syncAudio, "ausgerichtet · Prüfstelle 2", "ausgerichtet, Prüfstelle 2."},
        {ID::syncAudio, std::nullopt, "Erledigt."},
        {ID::fades, "Blenden gesetzt · Ein Rückgängig-Schritt", "Blenden gesetzt."},
        {ID::fades, std::nullopt, "Erledigt."},
    };
    for (const auto& [id, line, expected] : milestones)
        EXPECT_EQ(Wording::milestone(id, line), expected) << line.value_or("(keine)");

    // With nothing found there is no closing question, because there is nothing to remove. One and
    // many differ in more than the noun, so they are separate sentences.
    EXPECT_EQ(Wording::fillersFound(0), "Ich habe keine Füllwörter erkannt.");
    EXPECT_EQ(Wording::fillersFound(1),
              "Ich habe ein mögliches Füllwort erkannt. Der Vorschlag steht zum Prüfen im Panel. Entfernen?");
    EXPECT_EQ(Wording::fillersFound(12), "Ich habe 12 mögliche Füllwörter erkannt. Die Vorschläge stehen zum "
                                         "Prüfen im Panel. Entfernen?");
    // The arguments are hours, minutes and seconds. Zero parts are left out, as in 2, 0, 1, unless
    // all three are zero.
    EXPECT_EQ(Wording::duration(0, 0, 0), "0 Sekunden");
    EXPECT_EQ(Wording::duration(2, 0, 1), "2 Stunden 1 Sekunde");
}

TEST(AssistantSpeechWording, BadInputKeepsItsDefinedValue) {
    // Repeats one piece that needs four different rewrites until the text reaches 10000 bytes, so
    // that a pattern which fails or gives up on long input shows here.
    std::string big;
    while (big.size() < 10000)
        big += "z. B. 1:05 · -3 dB „";
    const std::string spokenBig = Wording::spoken(big);
    EXPECT_NE(spokenBig.find("zum Beispiel 1 Minute 5 Sekunden, minus 3 Dezibel"), std::string::npos);
    EXPECT_EQ(spokenBig.find("„"), std::string::npos);
    // The literal is split because a hex escape takes every hex digit that follows: "\xffb" would
    // be one escape instead of the stray byte and a "b". The bad byte becomes U+FFFD, and the unit
    // after it is still expanded.
    EXPECT_EQ(Wording::spoken("a\xff"
                              "b 5 s"),
              "a\xEF\xBF\xBD"
              "b 5 Sekunden");
    EXPECT_EQ(Wording::spoken("...!?"), "...!?");
    EXPECT_EQ(Wording::result("„"), "."); // a piece that only spoken empties still counts
    EXPECT_EQ(Wording::firstSentence(" \n "), "");
    EXPECT_EQ(Wording::question(asking("", {})), "");
}

// The compiled patterns and tables are built on first use from whichever thread comes first.
TEST(AssistantFirstUse, SpeechWordingFromEightThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start. Each thread then writes only its own element, so the vector
    // never reallocates and no lock is needed.
    std::vector<std::string> out(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&out, i] { out[i] = Wording::spoken("z. B. 1:05 · -3 dB") + Wording::result("A · B"); });
    // Joining comes before the reads below. Without it they would race with the writes, and
    // destroying a joinable std::thread ends the program.
    for (auto& t : threads)
        t.join();
    // The two results are joined without a space, hence "DezibelA".
    for (const auto& s : out)
        EXPECT_EQ(s, "zum Beispiel 1 Minute 5 Sekunden, minus 3 DezibelA, B.");
}

} // namespace
