// The assistant's conversation: scripts of replies played as the panel plays them (the same code as
// assistant-probe's dialogue scripts), with the dialogue's invariants checked after every line; the
// meta questions and corrections, the canned texts over every slot, the offer after a run, the
// acknowledgement of a plan started at once, and replies no one should send.

#include "PodcastCore/Assistant/AssistantDialogue.hpp"

#include "AssistantDialogueScript.hpp"
#include "AssistantProbeJSON.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace PodcastCore;
using Dialogue = AssistantDialogue;
using Query = AssistantDialogueQuery;
using Slot = AssistantQuestion::Slot;
using Step = AssistantStep;
using json = AssistantProbeJSON::json;

namespace {

const std::string fixtures = std::string(BRISOLETTE_TEST_DIR) + "/Assistant/Fixtures";

AssistantContext fixtureContext(const std::string& name) {
    return AssistantProbeJSON::contextFrom(AssistantProbeJSON::readFile(fixtures + "/" + name));
}

// Every key of `expected` is in `actual` with a matching value; arrays match element by element.
bool matches(const json& actual, const json& expected, const std::string& path, std::string& why) {
    if (expected.is_object()) {
        if (!actual.is_object()) {
            why = path + ": kein Objekt";
            return false;
        }
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                why = path + "." + key + " fehlt";
                return false;
            }
            if (!matches(actual.at(key), value, path + "." + key, why))
                return false;
        }
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            why = path + ": " + actual.dump() + " statt " + expected.dump();
            return false;
        }
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (!matches(actual.at(i), expected.at(i), path + "[" + std::to_string(i) + "]", why))
                return false;
        return true;
    }
    if (actual != expected) {
        why = path + ": " + actual.dump() + " statt " + expected.dump();
        return false;
    }
    return true;
}

// The number of decisions the agreement counted: the fewest decisions with which it still holds.
std::optional<std::size_t> agreedCount(const Dialogue& dialogue) {
    if (!dialogue.agreed())
        return std::nullopt;
    for (std::size_t k = 0; k <= dialogue.decisions.size(); ++k) {
        Dialogue copy = dialogue;
        copy.decisions.resize(k);
        if (copy.agreed())
            return k;
    }
    return dialogue.decisions.size();
}

// The invariants that hold after every line, whatever it was.
void checkInvariants(const AssistantDialogueScript::Host& host, std::optional<std::size_t> agreedBefore) {
    const auto& d = host.dialogue;
    EXPECT_LE(d.turns.size(), Dialogue::keptTurns);
    for (std::size_t i = 1; i < d.turns.size(); ++i)
        if (d.turns[i].speaker == Dialogue::Speaker::assistant &&
            d.turns[i - 1].speaker == Dialogue::Speaker::assistant) {
            EXPECT_NE(d.turns[i].text, d.turns[i - 1].text) << "Zeile zweimal gesagt";
        }
    for (const auto& turn : d.turns)
        EXPECT_EQ(turn.channel.has_value(), turn.speaker == Dialogue::Speaker::user);
    for (const auto& decision : d.decisions)
        EXPECT_NE(std::find(host.asked.begin(), host.asked.end(), decision.question.prompt), host.asked.end())
            << "Entscheidung ohne gestellte Frage: " << decision.line;
    if (agreedBefore && d.decisions.size() < *agreedBefore) {
        EXPECT_FALSE(d.agreed()) << "Zustimmung übersteht das Entfernen ihrer Entscheidung";
    }
}

// Plays the lines and checks each record and the invariants.
void playChecked(AssistantDialogueScript::Host& host, const json& lines) {
    for (const auto& line : lines) {
        SCOPED_TRACE(line.dump());
        const auto before = agreedCount(host.dialogue);
        json record;
        ASSERT_NO_THROW(record = AssistantDialogueScript::play(host, line));
        if (line.contains("expect")) {
            std::string why;
            EXPECT_TRUE(matches(record, line.at("expect"), "", why)) << why << "\n" << record.dump(1);
        }
        checkInvariants(host, before);
    }
}

TEST(AssistantDialogueScripts, EveryStepOfTheTurnHandling) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures + "/Dialogue"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 12u) << "one script file per step 0 to 11";
    for (const auto& file : files) {
        for (const auto& script : AssistantProbeJSON::readFile(file.string())) {
            SCOPED_TRACE(file.filename().string() + ": " + script.at("name").get<std::string>());
            AssistantDialogueScript::Host host;
            host.context = fixtureContext(script.at("context").get<std::string>());
            if (script.contains("check"))
                host.check = AssistantDialogueScript::refusing(script.at("check").get<std::string>());
            playChecked(host, script.at("lines"));
        }
    }
}

// ---- Queries and corrections ----

TEST(AssistantDialogueQuery, ReadsTheSevenKindsByTheirPhrases) {
    struct Case {
        const char* text;
        std::optional<Query::Value> query;
    };
    const Case cases[] = {
        {"Wie bitte?", Query::again},
        {"Sag nochmal", Query::again},
        {"Huh?", Query::again},
        {"noch mal", std::nullopt}, // "mal" is a filler, "noch" alone no phrase
        {"Was kann ich wählen?", Query::options},
        {"Welche Möglichkeiten habe ich denn?", Query::options},
        {"welche moeglichkeiten", Query::options},
        {"Welche Spuren gibt es?", Query::tracks},
        {"Wie heißen die Spuren?", Query::tracks},
        {"welche spurenliste", std::nullopt}, // a leading phrase ends at a word
        {"Welche Kameras gibt es?", Query::cameras},
        {"Was hast du vor?", Query::plan},
        {"What is the plan?", Query::plan},
        {"What's the plan?", std::nullopt}, // the apostrophe splits the key form: "what s the plan"
        {"Warum fragst du?", Query::why},
        {"Zurück", Query::back},
        {"Einen Schritt zurück, bitte", Query::back},
        {"Welche Spuren eins zwei drei vier fünf sechs", Query::tracks},
        {"welche spuren eins zwei drei vier fünf sechs sieben", std::nullopt}, // nine words
        {"bitte jetzt mal", std::nullopt},                                     // only fillers
        {"", std::nullopt},
        {"Fade 500 ms", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = Query::read(c.text);
        ASSERT_EQ(read.has_value(), c.query.has_value());
        if (read) {
            EXPECT_EQ(static_cast<Query::Value>(*read), *c.query);
        }
    }
}

TEST(AssistantDialogueQuery, CorrectedPartAfterEachMarkerAndAfterSondern) {
    for (const char* marker :
         {"nein",   "no",    "doch",   "lieber",  "besser",   "eher", "stattdessen", "korrektur",
          "falsch", "sorry", "rather", "instead", "actually", "ich",  "meine",       "meinte",
          "i",      "mean",  "meant",  "nimm",    "nehme",    "take",   "nee",  "quatsch",     "pardon"}) {
        SCOPED_TRACE(marker);
        EXPECT_EQ(Query::corrected(std::string(marker) + ", 300 ms"), "300 ms");
    }
    struct Case {
        const char* text;
        std::optional<std::string> corrected;
    };
    const Case cases[] = {
        {"Nein, lieber 3 Spuren", "3 Spuren"},
        {"NEIN! Ich meinte Spur 2", "Spur 2"},
        {"nicht Spur 2 sondern Spur 3", "Spur 3"},
        {"not 200 but 300 ms", "300 ms"},
        {"nicht 200 ms", std::nullopt},      // no "sondern": the markers do not start it either
        {"nicht 200 sondern", std::nullopt}, // nothing after "sondern"
        {"3 Spuren", std::nullopt},          // no marker first
        {"Nein", std::nullopt},              // nothing after the markers
        {"Nein, nein, sorry.", std::nullopt},
        {"", std::nullopt},
        {"Nein,   „Gast 2“  ", "„Gast 2“"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Query::corrected(c.text), c.corrected);
    }
}

TEST(AssistantDialogue, NamesAlternatives) {
    EXPECT_TRUE(Dialogue::namesAlternatives("Spur 1 oder Spur 2"));
    EXPECT_TRUE(Dialogue::namesAlternatives("100 or 200"));
    EXPECT_TRUE(Dialogue::namesAlternatives("A, ODER: B"));
    EXPECT_FALSE(Dialogue::namesAlternatives("oder Spur 2"));
    EXPECT_FALSE(Dialogue::namesAlternatives("Spur 1 oder"));
    EXPECT_FALSE(Dialogue::namesAlternatives("oder Spur 1 oder Spur 2")); // only the first counts
    EXPECT_FALSE(Dialogue::namesAlternatives("Spur 1 odergar 2"));
}

// ---- The state ----

TEST(AssistantDialogue, TurnsAreKeptToTheNewest24AndSaidSkipsBlanksAndRepeats) {
    Dialogue d;
    for (int i = 1; i <= 30; ++i)
        d.heard("Zeile " + std::to_string(i), Dialogue::Channel::spoken);
    ASSERT_EQ(d.turns.size(), 24u);
    EXPECT_EQ(d.turns.front().text, "Zeile 7");
    EXPECT_EQ(d.turns.back().text, "Zeile 30");

    Dialogue s;
    s.heard("  roh  ", Dialogue::Channel::typed);
    s.said("  Erledigt.\n");
    s.said("Erledigt.");
    s.said("");
    s.said(" \t\n");
    ASSERT_EQ(s.turns.size(), 2u);
    EXPECT_EQ(s.turns[0].text, "  roh  "); // heard keeps the text as given
    EXPECT_EQ(s.turns[1].text, "Erledigt.");
    EXPECT_FALSE(s.turns[1].channel);
    EXPECT_EQ(s.lastUserChannel(), Dialogue::Channel::typed);
    EXPECT_EQ(s.lastAssistantLine(), "Erledigt.");
    EXPECT_FALSE(Dialogue().lastUserChannel());
    EXPECT_FALSE(Dialogue().lastAssistantLine());
}

AssistantQuestion questionOf(Slot slot, std::string prompt = "Frage?") {
    AssistantQuestion q;
    q.text = "Auftrag";
    q.prompt = std::move(prompt);
    q.slot = std::move(slot);
    return q;
}

AssistantPlan planOf(std::vector<Step> steps, std::string text = "Auftrag") {
    AssistantPlan p;
    p.text = std::move(text);
    for (const auto& step : steps)
        p.lines.push_back(step.spec().title);
    p.steps = std::move(steps);
    return p;
}

TEST(AssistantDialogue, BackAgreementAndDirectStart) {
    Dialogue d;
    EXPECT_FALSE(d.back());
    EXPECT_EQ(d, Dialogue());

    const AssistantContext context;
    d.chose({"200 ms", {Step::fades(200)}}, questionOf(Slot::fadeLength(false)), context);
    d.chose({"Mono", {Step::addTracks(1, 1)}}, questionOf(Slot::channels(1), "Mono?"), context);
    ASSERT_EQ(d.decisions.size(), 2u);
    EXPECT_EQ(d.decisions[0].line, "Fade-Länge: 200 ms");
    EXPECT_EQ(d.decisions[1].line, "Spurtyp: Mono");
    EXPECT_EQ(d.turns.back().channel, Dialogue::Channel::button);

    const auto direct = AssistantOutcome::plan(planOf({Step::fades(200)}));
    const auto previewed = AssistantOutcome::plan(planOf({Step::shortenPauses({})}));
    EXPECT_FALSE(d.startsDirectly(direct)); // no agreement yet
    d.agree();
    EXPECT_TRUE(d.agreed());
    EXPECT_TRUE(d.startsDirectly(direct));
    EXPECT_FALSE(d.startsDirectly(previewed));
    EXPECT_FALSE(d.startsDirectly(AssistantOutcome::question(questionOf(Slot::title()))));

    const auto asked = d.back();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->prompt, "Mono?");
    EXPECT_FALSE(d.agreed()); // the agreement counted two decisions

    d.agree();
    d.proposals = {AssistantProposal::multicam()};
    d.end();
    EXPECT_TRUE(d.decisions.empty());
    EXPECT_FALSE(d.agreed());
    EXPECT_EQ(d.proposals.size(), 1u);
    d.drop();
    EXPECT_TRUE(d.proposals.empty());
    EXPECT_EQ(d.turns.size(), 2u); // turns survive both

    Dialogue offer;
    auto q = questionOf(Slot::proposal(AssistantProposal::sync(), {AssistantProposal::multicam()}));
    q.options.emplace_back("Ja", AssistantProposal::sync().steps());
    offer.chose(q.options.front(), q, context);
    EXPECT_TRUE(offer.agreed());
    EXPECT_EQ(offer.proposals, std::vector<AssistantProposal>{AssistantProposal::multicam()});
    EXPECT_EQ(offer.decisions.front().line, "Synchronisieren: Ja");
}

// ---- Canned texts over every slot ----

AssistantContext studio() {
    return fixtureContext("four-tracks.json");
}

std::vector<std::pair<std::string, Slot>> everySlot() {
    return {{"fadeLength", Slot::fadeLength(false)},
            {"crossfadeLength", Slot::fadeLength(true)},
            {"trackName", Slot::trackName(AssistantTrackRef::number(1))},
            {"channels", Slot::channels(1)},
            {"pauseLengths", Slot::pauseLengths({})},
            {"level", Slot::level(AssistantTracks::all())},
            {"renameTarget", Slot::renameTarget("Gast")},
            {"speakerCamera", Slot::speakerCamera(AssistantTrackRef::number(2))},
            {"speakerTrackNumber", Slot::speakerTrack(AssistantCameraRef::number(2))},
            {"speakerTrackName", Slot::speakerTrack(AssistantCameraRef::name("Weit"))},
            {"proposalSync", Slot::proposal(AssistantProposal::sync(), {})},
            {"proposalMulticam", Slot::proposal(AssistantProposal::multicam(), {})},
            {"proposalAlign", Slot::proposal(AssistantProposal::align({"Kamera 1"}), {})},
            {"title", Slot::title()},
            {"choice", Slot::choice()},
            {"tracks", Slot::tracks()},
            {"time", Slot::time()},
            {"wideCamera", Slot::wideCamera()},
            {"confirmName", Slot::confirmName()},
            {"scope", Slot::scope()},
            {"fillerMode", Slot::fillerMode()}};
}

TEST(AssistantDialogue, TopicHintAndReasonForEverySlot) {
    struct Row {
        const char* topic;
        const char* hint;
        const char* reason;
    };
    const std::map<std::string, Row> rows{
        {"fadeLength",
         {"Fade-Länge", "Eine Länge nennen, z. B. „200 ms“.", "Der Auftrag nennt keine Länge."}},
        {"crossfadeLength",
         {"Crossfade-Länge", "Eine Länge nennen, z. B. „200 ms“.", "Der Auftrag nennt keine Länge."}},
        {"trackName", {"Name", "Einen Namen nennen, z. B. „Moderator“.", "Der Auftrag nennt keinen Namen."}},
        {"channels", {"Spurtyp", "„Mono“ oder „Stereo“.", "Der Auftrag sagt nicht, ob Mono oder Stereo."}},
        {"pauseLengths",
         {"Pausen", "Längen nennen, z. B. „über 2 s auf 0,5 s“.", "Der Auftrag nennt keine Pausenlängen."}},
        {"level", {"Pegel", "Einen Pegel nennen, z. B. „−3 dB“.", "Der Auftrag nennt keinen Pegel."}},
        {"renameTarget", {"Spur", "Eine Spur nennen, z. B. „Spur 2“.", "Der Auftrag nennt keine Spur."}},
        {"speakerCamera",
         {"Kamera für Spur 2", "Eine Kamera nennen, z. B. „Kamera 2“ oder „die dritte Kamera“.",
          "Für „Video folgt Audio“ braucht jede Sprecherspur ihre Kamera."}},
        {"speakerTrackNumber",
         {"Spur für Kamera 2 „Totale“", "Eine Spur nennen, z. B. „Spur 1“, oder „Totale“.",
          "Diese Kamera hat im Auftrag noch keine Spur."}},
        {"speakerTrackName",
         {"Spur für Kamera „Weit“", "Eine Spur nennen, z. B. „Spur 1“, oder „Totale“.",
          "Diese Kamera hat im Auftrag noch keine Spur."}},
        {"proposalSync",
         {"Synchronisieren", "„Ja“, „Nein“ oder z. B. „Ja, und mach danach den Multicam-Schnitt“.",
          "Die Aufnahmen kommen aus mehreren Quellen und sollten vor dem Schnitt synchron liegen."}},
        {"proposalMulticam",
         {"Multicam-Schnitt", "„Ja“, „Nein“ oder z. B. „Ja, und mach danach den Multicam-Schnitt“.",
          "Die Session hat mehrere Kameras mit Bild."}},
        {"proposalAlign",
         {"Manuell ausrichten", "„Ja“, „Nein“ oder z. B. „Ja, und mach danach den Multicam-Schnitt“.",
          "Audio Sync hat dafür keinen sicheren Treffer gefunden."}},
        {"title", {"Titel", "Einen Titel nennen, z. B. „Folge 12“.", "Der Auftrag nennt keinen Titel."}},
        {"choice",
         {"Auswahl", "Bitte eine Möglichkeit wählen.", "Mehrere Möglichkeiten passen zum Auftrag."}},
        {"tracks",
         {"Spur", "Eine Spur nennen, z. B. „Spur 2“, „alle“ oder „die ersten beiden Spuren“.",
          "Keine Spur ist ausgewählt, und der Auftrag nennt keine."}},
        {"time",
         {"Ziel", "Eine Zeit nennen, z. B. „12:30“, oder „Anfang“.", "Der Auftrag nennt keine Zeit."}},
        {"wideCamera",
         {"Totale", "Eine Kamera nennen, z. B. „Kamera 2“ oder „die dritte Kamera“.",
          "Doppelsprechen und Stille schneiden auf die Totale, und dafür ist noch keine Kamera festgelegt."}},
        {"confirmName", {"Spur", "„Ja“ oder „Nein“.", "Keine Spur heißt „Moderater“."}},
        {"scope",
         {"Bereich", "„Gesamte Session“ oder „nur der markierte Bereich“.",
          "Ein Zeitbereich ist markiert, und der Auftrag sagt nicht, ob nur dort."}},
        {"fillerMode",
         {"Füllwörter", "„Gleich entfernen“ oder „zuerst die Vorschläge zeigen“.",
          "Weiter hinten im Ablauf gibt es keine Vorschau. Die Füllwörter lassen sich vorher prüfen."}},
    };
    const auto context = studio();
    for (const auto& [name, slot] : everySlot()) {
        SCOPED_TRACE(name);
        const auto q = questionOf(slot, "Keine Spur heißt „Moderater“. Meinst du Spur 1 „Moderator“?");
        const auto& row = rows.at(name);
        EXPECT_EQ(Dialogue::topic(slot, context), row.topic);
        EXPECT_EQ(Dialogue::hint(q), row.hint);
        EXPECT_EQ(Dialogue::reason(q), row.reason);
    }
    auto choice = questionOf(Slot::choice());
    for (const char* title : {"A", "B", "C"})
        choice.options.emplace_back(title, std::vector<Step>{});
    EXPECT_EQ(Dialogue::hint(choice), "Zur Auswahl: A, B oder C.");
}

TEST(AssistantDialogue, AskedAndPlanned) {
    auto q = questionOf(Slot::fadeLength(false), "Wie lang?");
    EXPECT_EQ(Dialogue::asked(q), "Wie lang?");
    q.options = {{"10 ms", {}}, {"100 ms", {}}};
    EXPECT_EQ(Dialogue::asked(q), "Wie lang? Zur Auswahl: 10 ms oder 100 ms.");
    auto yesNo = questionOf(Slot::confirmName(), "Meinst du Spur 1?");
    yesNo.options = {{"Spur 1", {}}};
    EXPECT_EQ(Dialogue::asked(yesNo), "Meinst du Spur 1?");

    AssistantPlan one;
    one.lines = {"Pausen kürzen"};
    EXPECT_EQ(Dialogue::planned(one), "Geplant: Pausen kürzen. Ausführen?");
    AssistantPlan two;
    two.lines = {"A", "B"};
    EXPECT_EQ(Dialogue::planned(two), "Geplant: 1. A; 2. B. Ausführen?");
}

TEST(AssistantDialogue, KeepsTheQuestionOnlyForFailuresOfTheAskedStep) {
    using Kind = AssistantError::Kind;
    auto q = questionOf(Slot::fadeLength(false));
    q.before = {Step::seek(1)};
    const auto failure = [](Kind kind, std::optional<std::int64_t> step) {
        return AssistantOutcome::failure(AssistantError(kind, "Meldung.", step));
    };
    EXPECT_EQ(Dialogue::keepsQuestion(q, failure(Kind::outOfRange, 2)), "Meldung.");
    EXPECT_EQ(Dialogue::keepsQuestion(q, failure(Kind::notUnderstood, std::nullopt)), "Meldung.");
    EXPECT_EQ(Dialogue::keepsQuestion(q, failure(Kind::ambiguous, 2)), "Meldung.");
    EXPECT_EQ(Dialogue::keepsQuestion(q, failure(Kind::missingContext, 2)), "Meldung.");
    EXPECT_FALSE(Dialogue::keepsQuestion(q, failure(Kind::outOfRange, 1)));
    EXPECT_FALSE(Dialogue::keepsQuestion(q, failure(Kind::notAllowed, 2)));
    EXPECT_FALSE(Dialogue::keepsQuestion(q, failure(Kind::failed, std::nullopt)));
    EXPECT_FALSE(Dialogue::keepsQuestion(q, AssistantOutcome::plan(planOf({Step::seek(1)}))));
}

TEST(AssistantDialogue, TrackAndCameraLists) {
    const auto tracks = [](int n) {
        AssistantContext c;
        for (int i = 1; i <= n; ++i)
            c.tracks.push_back(
                {TestSupport::fixedID(i), i == 2 ? "„Gast“" : "Spur " + std::to_string(i), 1, true, false});
        return c;
    };
    EXPECT_EQ(Dialogue::trackList(tracks(0)), "Die Session hat noch keine Audiospur.");
    EXPECT_EQ(Dialogue::trackList(tracks(1)), "Audiospuren: 1 „Spur 1“.");
    auto five = tracks(5);
    EXPECT_EQ(Dialogue::trackList(five),
              "Audiospuren: 1 „Spur 1“, 2 „„Gast““, 3 „Spur 3“, 4 „Spur 4“, 5 „Spur 5“.");
    five.selectedTracks = {TestSupport::fixedID(4), TestSupport::fixedID(99), TestSupport::fixedID(2)};
    EXPECT_EQ(
        Dialogue::trackList(five),
        "Audiospuren: 1 „Spur 1“, 2 „„Gast““, 3 „Spur 3“, 4 „Spur 4“, 5 „Spur 5“. Ausgewählt: Spur 2, 4.");
    auto moderatorGast = tracks(2);
    moderatorGast.tracks[0].name = "Moderator";
    moderatorGast.tracks[1].name = "Gast";
    moderatorGast.selectedTracks = {TestSupport::fixedID(1), TestSupport::fixedID(2)};
    EXPECT_EQ(Dialogue::trackList(moderatorGast),
              "Audiospuren: 1 „Moderator“, 2 „Gast“. Ausgewählt: Spur 1, 2.");

    const auto cameras = [](int n) {
        AssistantContext c;
        c.hasVideo = true;
        for (int i = 1; i <= n; ++i)
            c.cameras.push_back({i, i == 3 ? "„Weit“" : "Video " + std::to_string(i), i != 5});
        return c;
    };
    EXPECT_EQ(Dialogue::cameraList(cameras(0)), "Die Session enthält kein Video.");
    EXPECT_EQ(Dialogue::cameraList(cameras(1)), "Kameras: Kamera 1.");
    EXPECT_EQ(Dialogue::cameraList(cameras(5)),
              "Kameras: Kamera 1, Kamera 2, Kamera 3 „„Weit““, Kamera 4, Kamera 5 (ohne Bild).");
    auto hidden = cameras(2);
    hidden.hasVideo = false;
    EXPECT_EQ(Dialogue::cameraList(hidden), "Die Session enthält kein Video.");
}

// ---- After a run ----

TEST(AssistantDialogue, FollowUpOffersAtMostOneStepAndEmptiesTheProposals) {
    using P = AssistantProposal;
    struct Case {
        const char* what;
        std::vector<P> pending;
        std::vector<Step> ran;
        std::vector<std::string> review;
        std::optional<std::string> prompt;
        std::vector<P> next;
    };
    const std::vector<std::string> four{"Kamera 1", "Kamera 2", "Ton links", "Ton rechts"};
    const Case cases[] = {
        {"sync covered",
         {P::sync(), P::multicam()},
         {Step::syncAudio()},
         {},
         "Soll ich jetzt den Multicam-Schnitt erstellen?",
         {}},
        {"sync not covered",
         {P::sync(), P::multicam()},
         {Step::fades(100)},
         {},
         "Soll ich zuerst alle Aufnahmen synchronisieren?",
         {P::multicam()}},
        {"sync alone", {P::sync()}, {Step::fades(100)}, {}, "Soll ich alle Aufnahmen synchronisieren?", {}},
        {"all covered",
         {P::sync(), P::multicam()},
         {Step::openAudioSync(), Step::openSpeakerFollow()},
         {},
         std::nullopt,
         {}},
        {"nothing pending, one name",
         {},
         {Step::syncAudio()},
         {"Kamera 2"},
         AssistantWorkflow::alignPrompt({"Kamera 2"}),
         {}},
        {"nothing pending, four names",
         {},
         {Step::syncAudio()},
         four,
         AssistantWorkflow::alignPrompt(four),
         {}},
        {"nothing pending, no names", {}, {Step::syncAudio()}, {}, std::nullopt, {}},
        {"multicam pending and names",
         {P::multicam()},
         {Step::syncAudio()},
         {"Kamera 2"},
         AssistantWorkflow::alignPrompt({"Kamera 2"}),
         {P::multicam()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dialogue d;
        d.proposals = c.pending;
        const auto plan = planOf(c.ran, "Der Lauf");
        const auto q = d.followUp(plan, c.review, studio());
        EXPECT_TRUE(d.proposals.empty());
        ASSERT_EQ(q.has_value(), c.prompt.has_value());
        if (!q)
            continue;
        EXPECT_EQ(q->prompt, *c.prompt);
        EXPECT_EQ(q->text, "Der Lauf");
        ASSERT_EQ(q->options.size(), 1u);
        EXPECT_EQ(q->options[0].title, "Ja");
        const auto* slot = std::get_if<Slot::Proposal>(&q->slot.value);
        ASSERT_TRUE(slot);
        EXPECT_EQ(q->options[0].steps, slot->proposal.steps());
        EXPECT_EQ(slot->next, c.next);
        if (!c.review.empty()) {
            EXPECT_EQ(slot->proposal, P::align(c.review));
        }
        EXPECT_TRUE(q->before.empty());
        EXPECT_TRUE(q->remainder.empty());
        EXPECT_FALSE(q->open);
        EXPECT_TRUE(q->after.empty());
    }
}

// ---- Acknowledgement of a plan started at once ----

AssistantContext speakerStudio() {
    auto c = fixtureContext("speaker-follow.json");
    c.canSynchronize = true;
    return c;
}

Dialogue settled(std::vector<Slot> slots) {
    Dialogue d;
    for (auto& slot : slots)
        d.decisions.push_back({questionOf(std::move(slot)), "x", "x"});
    return d;
}

TEST(AssistantDialogue, UnderstoodNamesCamerasAndLargerOperationsInOrder) {
    const auto context = speakerStudio();
    const Step follow = Step::speakerFollow({});
    FillerSettings review;
    review.review = true;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<Slot> decided;
        std::string text;
    };
    const Case cases[] = {
        {"editor commands only",
         {Step::editor(ShortcutCommand::split), Step::fades(10), Step::seek(3)},
         {},
         "Verstanden."},
        {"sync and cut",
         {Step::syncAudio(), follow},
         {},
         "Verstanden. Ich synchronisiere zuerst alle Aufnahmen und erstelle dann den Schnitt."},
        {"with settled cameras",
         {Step::syncAudio(), follow},
         {Slot::speakerCamera(AssistantTrackRef::number(1))},
         "Verstanden. Ich verwende Kamera 1 für Moderator, Kamera 2 „Totale“ für Gast, synchronisiere zuerst "
         "alle Aufnahmen und erstelle dann den Schnitt."},
        {"speaker-follow alone with a settled track",
         {follow},
         {Slot::speakerTrack(AssistantCameraRef::number(2))},
         "Verstanden. Ich verwende Kamera 1 für Moderator, Kamera 2 „Totale“ für Gast und erstelle den "
         "Schnitt."},
        {"pauses", {Step::shortenPauses({})}, {}, "Verstanden. Ich kürze die Pausen."},
        {"three phrases",
         {Step::shortenPauses({}), Step::stripSilence({}), Step::transcribe(AssistantTracks::all())},
         {},
         "Verstanden. Ich kürze zuerst die Pausen, entferne die Stille und transkribiere dann die Spuren."},
        {"two filler steps give one phrase, from the first",
         {Step::removeFillers(review), Step::removeFillers({})},
         {},
         "Verstanden. Ich zeige dir die Füllwörter zum Prüfen."},
        {"the dialogs",
         {Step::openAudioSync(), Step::openSpeakerFollow()},
         {},
         "Verstanden. Ich öffne zuerst Audio Sync und öffne dann „Video folgt Audio“."},
        {"export and normalize",
         {Step::normalize(-1), Step::exportAudio({})},
         {},
         "Verstanden. Ich normalisiere zuerst die Auswahl und exportiere dann das Audio."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Dialogue d = settled(c.decided);
        const auto reply = d.understood(planOf(c.steps), context);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(reply.spoken, AssistantSpeechWording::spoken(c.text));
        EXPECT_EQ(d, settled(c.decided)); // the dialogue is not changed
    }
}

TEST(AssistantDialogue, UnderstoodWideCameraMissingTrackAndFailedResolve) {
    auto context = speakerStudio();
    context.cameras.push_back({4, "Weit", true});
    context.speakerFollow->manualCamera = 4;
    const Step follow = Step::speakerFollow({});
    const auto wideOnly = settled({Slot::wideCamera()});
    EXPECT_EQ(wideOnly.understood(planOf({follow}), context).text,
              "Verstanden. Ich verwende Kamera 4 „Weit“ als Totale und erstelle den Schnitt.");
    context.speakerFollow->overlap = SpeakerOverlapSettings{};
    context.speakerFollow->overlap->enabled = true;
    EXPECT_EQ(
        wideOnly.understood(planOf({follow}), context).text,
        "Verstanden. Ich verwende Kamera 4 „Weit“ bei gleichzeitigem Sprechen und erstelle den Schnitt.");
    EXPECT_EQ(settled({}).understood(planOf({follow}), context).text,
              "Verstanden. Ich erstelle den Schnitt.");

    const auto cameras = settled({Slot::speakerCamera(AssistantTrackRef::number(1))});
    context.speakerFollow->manualCamera.reset();
    context.speakerFollow->overlap.reset();

    // No speaker-follow settings when the first step fails to resolve, whatever was settled.
    auto locked = speakerStudio();
    locked.canEdit = false;
    EXPECT_EQ(cameras.understood(planOf({follow, Step::syncAudio()}), locked).text,
              "Verstanden. Ich erstelle zuerst den Schnitt und synchronisiere dann alle Aufnahmen.");
}

// ---- Replies no one should send ----

AssistantDialogueScript::Host hostWith(const char* context) {
    AssistantDialogueScript::Host host;
    host.context = fixtureContext(context);
    return host;
}

TEST(AssistantDialogueBadInput, HugeBrokenAndEmptyRepliesInEveryState) {
    const std::string huge(1 << 20, 'a');
    std::string spaced;
    while (spaced.size() < (1 << 20))
        spaced += "Spur oder ";
    const std::vector<std::string> replies{
        huge, spaced, "?!.,;:–…", "\xff\xfe\xc3(\xa0", std::string("a\0b", 3), "Nein, \xe2\x28\xa1 ms"};
    for (const char* opening : {"", "Fade", "Fade 500 ms", "Bearbeite die Folge", "Spur 9 stumm"}) {
        for (const auto& reply : replies) {
            SCOPED_TRACE(std::string(opening) + " / " + reply.substr(0, 20));
            auto host = hostWith("dialogue-studio.json");
            json lines = json::array();
            if (*opening)
                lines.push_back({{"typed", opening}});
            playChecked(host, lines);
            const auto before = agreedCount(host.dialogue);
            Dialogue::Move move;
            ASSERT_NO_THROW(move = host.dialogue.respond(reply, Dialogue::Channel::spoken, host.shown,
                                                         host.context, host.check));
            checkInvariants(host, before);
            if (move.reply) {
                EXPECT_LT(move.reply->text.size(), reply.size() + 400);
            }
        }
    }
}

// "Spur 3 statt 2": the number after "statt" names a track as the one before it does.
TEST(AssistantDialogue, InsteadOfABareNumberReplacesThatTrack) {
    auto host = hostWith("four-tracks.json");
    playChecked(host, json::array({{{"typed", "Spur 1 und 2 stumm"}}}));
    ASSERT_TRUE(host.shown && std::holds_alternative<AssistantPlan>(host.shown->value));
    const auto three = AssistantTracks::list({AssistantTrackRef::number(1), AssistantTrackRef::number(3)});
    for (const char* reply : {"nein, Spur 3 statt 2", "Spur 3 statt Spur 2", "3 statt 2"}) {
        SCOPED_TRACE(reply);
        auto copy = host;
        const auto move = copy.dialogue.respond(reply, Dialogue::Channel::typed, copy.shown, copy.context);
        ASSERT_EQ(move.kind, Dialogue::Move::Kind::outcome);
        const auto* plan = std::get_if<AssistantPlan>(&move.result->value);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->steps, std::vector{Step::setFlag(AssistantTrackFlag::mute, true, three)});
    }
}

// The one step that mutes these tracks, by number.
std::vector<Step> mutes(const std::vector<std::int64_t>& tracks) {
    std::vector<AssistantTrackRef> refs;
    for (std::int64_t n : tracks)
        refs.push_back(AssistantTrackRef::number(n));
    return {Step::setFlag(AssistantTrackFlag::mute, true, AssistantTracks::list(refs))};
}

// A reply to a plan an answer led to means what it means on a plan ordered outright; the answer stays.
TEST(AssistantDialogue, RepliesToAPlanAnAnswerLedToChangeItsTracksAsSets) {
    auto host = hostWith("four-tracks.json");
    playChecked(host, json::array({{{"typed", "Spur stumm"}}, {{"typed", "die ersten beiden"}}}));
    ASSERT_TRUE(host.shown && std::holds_alternative<AssistantPlan>(host.shown->value));
    const struct {
        const char* reply;
        std::vector<std::int64_t> tracks;
    } rows[] = {
        {"außer Spur 2", {1}},         {"Spur 2 nicht", {1}},         {"ohne den Gast", {1}},
        {"und Spur 3", {1, 2, 3}},     {"noch Spur 3", {1, 2, 3}},    {"nein, und Spur 3", {1, 2, 3}},
        {"nur Spur 1", {1}},           {"doch nur Spur 3", {3}},      {"Spur 3 statt 2", {1, 3}},
        {"Spur 3 stattdessen", {3}},   {"Spur 3", {3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        auto copy = host;
        const auto move = copy.dialogue.respond(row.reply, Dialogue::Channel::typed, copy.shown, copy.context);
        ASSERT_EQ(move.kind, Dialogue::Move::Kind::outcome);
        const auto* plan = std::get_if<AssistantPlan>(&move.result->value);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->steps, mutes(row.tracks));
        ASSERT_EQ(copy.dialogue.decisions.size(), 1u);
        // A bare track answers the question again; every other reply changes the plan the answer gave.
        EXPECT_EQ(copy.dialogue.decisions.front().reply,
                  std::string(row.reply) == "Spur 3" ? "Spur 3" : "die ersten beiden");
    }
}

// Spoken replies: particles before or inside the change, the plan's verb said again, English "instead of",
// a verb with its particle ("nimm Spur 2 raus", "Spur 3 noch mit rein"); the same on the plan ordered outright
// and on the one an answer led to.
TEST(AssistantDialogue, RepliesWithParticlesOrTheVerbAgainChangeTheTracksAsSets) {
    const struct {
        const char* reply;
        std::vector<std::int64_t> tracks; // empty: refused, the plan stays
    } rows[] = {
        {"Spur 2 doch nicht", {1}},       {"den Gast lieber nicht", {1}},      {"lieber ohne Spur 2", {1}},
        {"eigentlich ohne Spur 2", {1}},  {"Spur 2 doch nicht stumm", {1}},    {"eigentlich nur Spur 1", {1}},
        {"Spur 3 auch stumm", {1, 2, 3}}, {"und Spur 3 auch stumm", {1, 2, 3}}, {"track 3 instead of track 2", {1, 3}},
        {"lieber Spur 3", {3}},           {"Spur 1 und 2 doch nicht stumm", {}}, {"und ohne Spur 2", {}},
        {"Spur zwei doch nicht", {1}},
        {"nimm Spur 2 raus", {1}},        {"lass den Gast weg", {1}},          {"Spur 2 kannst du rauslassen", {1}},
        {"streich Spur 1", {2}},          {"take track 2 out", {1}},           {"Spur 3 noch mit rein", {1, 2, 3}},
        {"füge Spur 3 hinzu", {1, 2, 3}}, {"nimm Spur 2 raus und Spur 3 rein", {1, 3}},
        {"nur noch Spur 1", {1}},         {"dann halt nur Spur 2", {2}},       {"nimm beide raus", {}},
        {"nimm das raus", {}},
    };
    for (const auto& road : {json::array({{{"typed", "Spur 1 und 2 stumm"}}}),
                             json::array({{{"typed", "Spur stumm"}}, {{"typed", "die ersten beiden"}}})}) {
        auto host = hostWith("four-tracks.json");
        playChecked(host, road);
        ASSERT_TRUE(host.shown && std::holds_alternative<AssistantPlan>(host.shown->value));
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.reply) + " after " + road.dump());
            auto copy = host;
            const auto move = copy.dialogue.respond(row.reply, Dialogue::Channel::typed, copy.shown, copy.context);
            if (row.tracks.empty()) {
                EXPECT_EQ(move.kind, Dialogue::Move::Kind::info);
                continue;
            }
            ASSERT_EQ(move.kind, Dialogue::Move::Kind::outcome);
            const auto* plan = std::get_if<AssistantPlan>(&move.result->value);
            ASSERT_TRUE(plan);
            EXPECT_EQ(plan->steps, mutes(row.tracks));
        }
    }
}

// A track one reply took out, the next brings back; the plan the replies led to is what the last one said.
TEST(AssistantDialogue, ATrackTakenOutComesBackOnTheNextReply) {
    for (const char* back : {"doch wieder mit Spur 2", "Spur 2 wieder rein", "nimm Spur 2 wieder dazu"}) {
        SCOPED_TRACE(back);
        auto host = hostWith("four-tracks.json");
        playChecked(host, json::array({{{"typed", "Spur 1 und 2 stumm"}}, {{"typed", "nimm Spur 2 raus"}}}));
        ASSERT_TRUE(host.shown && std::holds_alternative<AssistantPlan>(host.shown->value));
        EXPECT_EQ(std::get<AssistantPlan>(host.shown->value).steps, mutes({1}));
        const auto move = host.dialogue.respond(back, Dialogue::Channel::typed, host.shown, host.context);
        ASSERT_EQ(move.kind, Dialogue::Move::Kind::outcome);
        const auto* plan = std::get_if<AssistantPlan>(&move.result->value);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->steps, mutes({1, 2}));
    }
}

// Cleanup of the marked range acts on the selected track, and a reply changes that track, not all of them.
TEST(AssistantDialogue, ARangeCleanupsRepliesStartFromTheSelectedTrack) {
    auto host = hostWith("selection.json");
    playChecked(host, json::array({{{"typed", "Stille entfernen"}}, {{"typed", "nur der markierte Bereich"}}}));
    ASSERT_TRUE(host.shown && std::holds_alternative<AssistantPlan>(host.shown->value));
    const struct {
        const char* reply;
        std::optional<std::string> tracks; // none: refused, the plan stays
    } rows[] = {
        {"und Spur 1", "Bereich 1:00–1:30 · Spur 2 „Gast“, Spur 1 „Moderator“ ·"},
        {"Spur 1 statt 2", "Bereich 1:00–1:30 · Spur 1 „Moderator“ ·"},
        {"außer Spur 2", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        auto copy = host;
        const auto move = copy.dialogue.respond(row.reply, Dialogue::Channel::typed, copy.shown, copy.context);
        if (!row.tracks) {
            EXPECT_EQ(move.kind, Dialogue::Move::Kind::info);
            continue;
        }
        ASSERT_EQ(move.kind, Dialogue::Move::Kind::outcome);
        const auto* plan = std::get_if<AssistantPlan>(&move.result->value);
        ASSERT_TRUE(plan && plan->lines.size() == 1);
        EXPECT_NE(plan->lines.front().find(*row.tracks), std::string::npos) << plan->lines.front();
    }
}

TEST(AssistantDialogueBadInput, TheShownPlansTracksWereDeletedSince) {
    auto host = hostWith("four-tracks.json");
    playChecked(host, json::array({{{"typed", "Spur 4 stumm"}}}));
    ASSERT_TRUE(host.shown && std::holds_alternative<AssistantPlan>(host.shown->value));
    host.context.tracks.resize(2);
    host.context.trackCount = 2;
    for (const char* reply : {"nur Spur 4", "Ja, nur Spur 3", "Wie bitte?", "Welche Spuren?", "Ausführen"}) {
        SCOPED_TRACE(reply);
        auto copy = host;
        Dialogue::Move move;
        ASSERT_NO_THROW(move =
                            copy.dialogue.respond(reply, Dialogue::Channel::typed, copy.shown, copy.context));
        checkInvariants(copy, std::nullopt);
        if (std::string(reply) == "nur Spur 4") {
            ASSERT_EQ(move.kind, Dialogue::Move::Kind::outcome);
            const auto* error = std::get_if<AssistantError>(&move.result->value);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, AssistantError::Kind::outOfRange);
        }
        if (std::string(reply) == "Welche Spuren?") {
            EXPECT_EQ(move.reply->text, "Audiospuren: 1 „Moderator“, 2 „Gast“.");
        }
        if (std::string(reply) == "Ausführen") {
            EXPECT_EQ(move.kind, Dialogue::Move::Kind::run);
        }
    }
}

TEST(AssistantDialogueBadInput, ManyTurnsEmptyAndLongReviewsAndAlternativesWithNothingShown) {
    auto host = hostWith("dialogue-studio.json");
    json lines = json::array();
    for (int i = 0; i < 40; ++i)
        lines.push_back({{i % 2 ? "typed" : "spoken", "Wie bitte?"}});
    playChecked(host, lines);
    EXPECT_EQ(host.dialogue.turns.size(), 24u);

    Dialogue d;
    const auto before = d;
    EXPECT_FALSE(d.back());
    EXPECT_EQ(d, before);
    const auto alternatives = d.respond("A oder B", Dialogue::Channel::typed, std::nullopt, host.context);
    EXPECT_EQ(alternatives.kind, Dialogue::Move::Kind::order);

    std::vector<std::string> fifty;
    for (int i = 1; i <= 50; ++i)
        fifty.push_back("Aufnahme " + std::to_string(i));
    Dialogue run;
    run.proposals = {AssistantProposal::multicam()};
    const auto many = run.followUp(planOf({Step::syncAudio()}), fifty, host.context);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->prompt, AssistantWorkflow::alignPrompt(fifty));
    EXPECT_EQ(run.followUp(planOf({}), {}, host.context), std::nullopt);
}

} // namespace
