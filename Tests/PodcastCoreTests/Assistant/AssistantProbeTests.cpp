// The assistant-probe tool run as a child process: the registry, tokens of malformed text, confirmation
// against shown steps, the workflow offer for a context file, alignment and plan facts, all read back as
// JSON.

#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace {

// Runs a command-line tool through a shell and checks its exit status and the JSON it prints, so
// the assistant's logic is tested from outside the process. Each test builds an argument string,
// hands it to the one helper that launches the tool, and compares fields of the parsed answer. The
// tool starts afresh for each call, so whatever a call depends on is passed in its arguments or in
// a JSON file written beforehand. Where two calls use the same file path, the write before each
// call decides what it sees.
struct ProbeRun {
    int status;
    // A discarded JSON value when the output does not parse; the parser is told not to throw.
    nlohmann::json out;
};

// The arguments are pasted into a shell command as they are, so each caller quotes its own text:
// single quotes keep spaces, umlauts and JSON together as one argument.
ProbeRun probe(const std::string& arguments) {
    const std::string command =
        std::string(BRISOLETTE_BIN_DIR) + "/assistant-probe " + arguments + " 2>/dev/null";
    // Standard error is dropped in the command itself, so diagnostics cannot mix with the JSON
    // that is parsed below.
    const auto run = TestSupport::runCommand(command);
    return {run.exitCode, nlohmann::json::parse(run.output, nullptr, false)};
}

TEST(AssistantProbe, RegistryTokensAndKeys) {
    auto registry = probe("registry");
    ASSERT_EQ(registry.status, 0);
    // ASSERT rather than EXPECT, because the checks below index into this array. The positions are
    // zero-based and fixed, so adding, removing or moving a command means updating both this count
    // and the indexes.
    ASSERT_EQ(registry.out.size(), 49u);
    EXPECT_EQ(registry.out[23]["id"], "record");
    EXPECT_EQ(registry.out[1]["case"], "delete");
    EXPECT_EQ(registry.out[24]["id"], "assistant.fades");
    EXPECT_EQ(registry.out[24]["parameters"][0]["range"]["upper"], 10000);
    EXPECT_FALSE(registry.out[24].contains("shortcut"));
    EXPECT_EQ(registry.out[46]["title"], "„Video folgt Audio“ öffnen");

    // The shell's printf turns \377 into the byte 0xFF, which can never occur in valid UTF-8. It
    // must come back as one token holding U+FFFD (EF BF BD), without swallowing its neighbours:
    // "Ja", the replacement, "1:30".
    auto tokens = probe("tokens \"$(printf 'Ja \\377 1:30')\"");
    ASSERT_EQ(tokens.status, 0);
    ASSERT_EQ(tokens.out["tokens"].size(), 3u);
    EXPECT_EQ(tokens.out["tokens"][1]["text"], "\xEF\xBF\xBD");
    // 1:30 is read as a clock time: 1 × 60 + 30 = 90 seconds.
    EXPECT_EQ(tokens.out["tokens"][2]["value"], 90);
    EXPECT_EQ(tokens.out["tokens"][2]["isClock"], true);
    EXPECT_FALSE(tokens.out["tokens"][0].contains("value"));

    // Both forms lower the case and fold ö to o and ß to ss; only the key form also loses the
    // comma and the exclamation mark.
    auto keys = probe("keys 'Hör auf, Straße!'");
    EXPECT_EQ(keys.out["norm"], "hor auf, strasse!");
    EXPECT_EQ(keys.out["keyForm"], "hor auf strasse");
    // Exit status 2 stands for a subcommand or mode the tool does not know; content it cannot use
    // gives 1, as with the nonsense step and milestone in later tests.
    EXPECT_EQ(probe("unknown").status, 2);
}

TEST(AssistantProbe, ConfirmWorkflowAlignAndPlanFacts) {
    TestSupport::TempFolder folder("assistant-probe");
    const std::string steps = folder.path + "/steps.json";
    TestSupport::writeFile(steps,
                           R"([{"case": "seek", "seconds": 2}, {"case": "shortenPauses", "settings": {}}])");
    // The bare verb counts as consent here, read against the shown steps, one of which is
    // shortenPauses. Comparing the whole object also fails on any extra key.
    auto kurz = probe("confirm --shown " + steps + " 'Kürzen'");
    EXPECT_EQ(kurz.out, nlohmann::json::parse(R"({"read": "run"})"));
    // Consent followed by a further order yields that order's text alone, with the joining words
    // "und dann" removed and no "read" key.
    auto yes = probe("confirm 'Ja, und dann Spur 2 stumm'");
    EXPECT_EQ(yes.out, nlohmann::json::parse(R"({"yesAnd": "Spur 2 stumm"})"));
    auto no = probe("confirm 'Nö'");
    EXPECT_EQ(no.out, nlohmann::json::parse(R"({"read": "cancel", "yesNo": false})"));

    // The preview index is zero-based: 1 points at shortenPauses, the second step, and passes over
    // the seek before it.
    auto plan = probe("plan-info " + steps);
    EXPECT_EQ(plan.out,
              nlohmann::json::parse(R"({"previewIndex": 1, "changesProject": true, "takesTime": true})"));

    // Three tracks and three cameras, but "Leer" has no clips and "Standbild" is not usable, so
    // the sentence expected below counts two of each.
    const std::string context = folder.path + "/context.json";
    TestSupport::writeFile(context, R"({
        "tracks": [{"id": "00000000-0000-0000-0000-000000000001", "name": "Moderator", "hasClips": true},
                   {"id": "00000000-0000-0000-0000-000000000002", "name": "Gast", "hasClips": true},
                   {"id": "00000000-0000-0000-0000-000000000003", "name": "Leer"}],
        "hasVideo": true, "canSynchronize": true,
        "cameras": [{"id": 1, "name": "Video 1", "usable": true}, {"id": 2, "name": "Video 2", "usable": true},
                    {"id": 3, "name": "Standbild", "usable": false}]})");
    auto workflow = probe("workflow --context " + context);
    ASSERT_EQ(workflow.status, 0);
    EXPECT_EQ(workflow.out["found"], "Ich habe zwei Kameras und zwei Audiospuren gefunden.");
    EXPECT_EQ(workflow.out["proposals"].size(), 2u);
    EXPECT_EQ(workflow.out["question"]["prompt"], "Ich habe zwei Kameras und zwei Audiospuren gefunden. Soll "
                                                  "ich zuerst alle Aufnahmen synchronisieren?");
    EXPECT_EQ(workflow.out["question"]["options"][0]["steps"][0]["case"], "syncAudio");
    // Synchronising comes first and the multicam step waits in the question's slot, so the second
    // proposal is not lost while the first is being asked about.
    EXPECT_EQ(workflow.out["question"]["slot"]["next"][0]["case"], "multicam");
    EXPECT_FALSE(workflow.out["question"].contains("open"));
    // With this moment the same context gives the question alone, without the opening sentence
    // about what was found.
    auto afterwards = probe("workflow --context " + context + " --moment instead");
    EXPECT_EQ(afterwards.out["question"]["prompt"], "Soll ich zuerst alle Aufnahmen synchronisieren?");

    auto align = probe("align A B C D");
    EXPECT_EQ(
        align.out["prompt"],
        "4 Aufnahmen konnten nicht zuverlässig synchronisiert werden. Möchtest du sie manuell ausrichten?");
    // Overwrites the steps file used above, so this has to stay after the confirm and plan-info
    // calls that need the valid steps.
    TestSupport::writeFile(steps, R"([{"case": "nonsense"}])");
    EXPECT_EQ(probe("plan-info " + steps).status, 1);
}

TEST(AssistantProbe, SpokenWording) {
    EXPECT_EQ(probe("spoken 'Pause 0:45 · Pegel -14,5 dB'").out["spoken"],
              "Pause 45 Sekunden, Pegel minus 14,5 Dezibel");
    EXPECT_EQ(probe("first-sentence 'Fertig! 3 Spuren.'").out["firstSentence"], "Fertig!");
    EXPECT_EQ(probe("result ''").out["result"], "Erledigt.");
    // The options are read out after the prompt, whose question mark becomes a colon and moves to
    // the end. With the slot "proposal", in the next check, the prompt is spoken alone.
    EXPECT_EQ(probe(R"(wording question '{"prompt": "Welche Spur?", "options": ["Gast", "Moderator"]}')")
                  .out["spoken"],
              "Welche Spur: Gast oder Moderator?");
    EXPECT_EQ(probe(R"(wording question '{"prompt": "Welche Spur?", "options": ["Gast", "Moderator"], )"
                    R"("slot": "proposal"}')")
                  .out["spoken"],
              "Welche Spur?");
    EXPECT_EQ(probe(R"(wording plan '{"steps": [], "lines": []}')").out["spoken"], "Nichts zu tun.");
    // Only the first sentence of the message is spoken, and the step number is used as given, with
    // no offset.
    EXPECT_EQ(
        probe(R"(wording failure '{"kind": "outOfRange", "message": "Zu laut. Sonst nichts.", "step": 1}')")
            .out["spoken"],
        "Schritt 1: Zu laut.");
    EXPECT_EQ(probe(R"(wording finished '{"steps": 3}')").out["spoken"], "Alle 3 Schritte erledigt.");
    EXPECT_EQ(probe(R"(wording milestone '{"id": "assistant.sync.run", "result": "bereits synchron"}')")
                  .out["spoken"],
              "Die Aufnahmen liegen bereits synchron.");
    EXPECT_EQ(
        probe(R"(wording fillers '{"count": 2}')").out["spoken"],
        "Ich habe 2 mögliche Füllwörter erkannt. Die Vorschläge stehen zum Prüfen im Panel. Entfernen?");
    EXPECT_EQ(probe(R"(wording milestone '{"id": "nonsense"}')").status, 1);
    EXPECT_EQ(probe("wording unknown '{}'").status, 2);
}

TEST(AssistantProbe, InterruptionAndWake) {
    auto job = probe("interruption 'Brich die Bearbeitung ab'");
    EXPECT_EQ(job.out["read"], "stopJob");
    EXPECT_EQ(job.out["endsWithStop"], false);
    // A closing "stopp" after another order is reported by endsWithStop alone; there is no "read",
    // so the sentence is not taken as an interruption as a whole.
    auto trailing = probe("interruption 'Spur 2 lauter, stopp'");
    EXPECT_FALSE(trailing.out.contains("read"));
    EXPECT_EQ(trailing.out["endsWithStop"], true);
    EXPECT_EQ(probe("wake 'Hey, Brisolette: Pausen kürzen'").out["command"], "Pausen kürzen");
    EXPECT_FALSE(probe("wake 'Pausen kürzen'").out.contains("command"));
    // The first five heard words match the five of the spoken line in order, "kurzen" counting as
    // "kürzen". The sixth, "ja", is left as the rest, so the hearing is feedback but not purely an
    // echo.
    auto echo = probe("echo --line 'Soll ich die Pausen kürzen?' 'soll ich die pausen kurzen ja'");
    EXPECT_EQ(echo.out["rest"], "ja");
    EXPECT_EQ(echo.out["ordered"], 5);
    EXPECT_EQ(echo.out["isEcho"], false);
    EXPECT_EQ(echo.out["isFeedback"], true);
}

TEST(AssistantProbe, TurnTaking) {
    EXPECT_EQ(probe(R"(listen '{"speechInput": true, "panelShown": true, "handsFree": true}')").out["listen"],
              "wake");
    // The two calls differ only in the first argument: 8 opens the window and 0 keeps it shut.
    EXPECT_EQ(probe("answer-window 8 1 1 0 0").out["opens"], true);
    EXPECT_EQ(probe("answer-window 0 1 1 0 0").out["opens"], false);
    // While the assistant is speaking, a stop word works in wake mode even without the wake name.
    auto stop = probe("heard --mode wake --speaking 'und jetzt stopp'");
    EXPECT_EQ(stop.out["heard"], "stopVoice");
    // The echoed question is cut from the front and the remaining "Ja" becomes the turn, in its
    // original spelling.
    auto answer =
        probe("heard --mode answer --echo 'Soll ich die Pausen kürzen?' 'Soll ich die Pausen kürzen? Ja'");
    EXPECT_EQ(answer.out["heard"], "turn");
    EXPECT_EQ(answer.out["text"], "Ja");
    EXPECT_EQ(probe("command --mode wake 'Hey Brisolette lauter'").out["command"], "lauter");
    EXPECT_EQ(probe("heard --mode sideways x").status, 2);
    // One stop request ends both the voice and the job when both are active, and gives no reply.
    // With an empty state, dropDialogue below answers that nothing is open.
    auto job = probe(R"(interrupt stopJob '{"speaking": true, "job": true}')");
    EXPECT_EQ(job.out["stopVoice"], true);
    EXPECT_EQ(job.out["stopJob"], true);
    EXPECT_FALSE(job.out.contains("reply"));
    EXPECT_EQ(probe("interrupt dropDialogue '{}'").out["reply"], "Gerade ist nichts offen.");
}

TEST(AssistantProbe, Route) {
    // The output's uid is looked up in the device list to get id 7, and uid and first channel
    // joined as "usb#2" match the headphone entry. Speech is allowed here although a recording is
    // running.
    auto speak = probe(
        R"(route '{"situation": {"speechEnabled": true, "voiceTurn": true, "recording": true}, )"
        R"("output": {"uid": "usb", "firstChannel": 2}, )"
        R"("devices": [{"uid": "usb", "id": 7, "name": "Box", "channels": 4}], "headphones": ["usb#2"]}')");
    ASSERT_EQ(speak.status, 0);
    EXPECT_EQ(speak.out["route"], "speak");
    EXPECT_EQ(speak.out["device"], 7);
    EXPECT_EQ(speak.out["firstChannel"], 2);
    EXPECT_EQ(speak.out["headphoneKey"], "usb#2");
    EXPECT_EQ(speak.out["shownName"], "Das gewählte Ausgabegerät");
    auto text = probe(R"(route '{"situation": {"speechEnabled": true, "probe": true, "recording": true}}')");
    EXPECT_EQ(text.out["route"], "textOnly");
    EXPECT_EQ(text.out["shownName"], "Standard-Ausgang des Systems");
    EXPECT_EQ(probe("route '{}'").out["route"], "silent");
}

} // namespace

TEST(AssistantProbe, InterpretsOrdersTurnByTurn) {
    const std::string context = std::string(BRISOLETTE_TEST_DIR) + "/Assistant/Fixtures/four-tracks.json";
    auto plan = probe("interpret --context " + context + " 'Spur 1 stumm und Spur 2 solo'");
    ASSERT_EQ(plan.status, 0);
    ASSERT_EQ(plan.out["turns"].size(), 1u);
    EXPECT_EQ(plan.out["turns"][0]["outcome"], "plan");
    EXPECT_EQ(plan.out["turns"][0]["steps"].size(), 2u);
    EXPECT_EQ(plan.out["turns"][0]["lines"].size(), 2u);

    // The choice answers the question of the first turn, so a second turn follows. The remainder
    // is kept across the question, which is why saveProject appears as the second step of the
    // final plan.
    auto asked =
        probe("interpret --context " + context + " --choose 2 'Lautstärke Spur 2, dann Projekt sichern'");
    ASSERT_EQ(asked.status, 0);
    ASSERT_EQ(asked.out["turns"].size(), 2u);
    EXPECT_EQ(asked.out["turns"][0]["outcome"], "question");
    EXPECT_EQ(asked.out["turns"][0]["prompt"], "Auf welchen Pegel soll Spur 2?");
    EXPECT_EQ(asked.out["turns"][0]["remainder"], ", dann Projekt sichern");
    EXPECT_EQ(asked.out["turns"][1]["outcome"], "plan");
    EXPECT_EQ(asked.out["turns"][1]["text"], "Lautstärke Spur 2, dann Projekt sichern → −3 dB");
    EXPECT_EQ(asked.out["turns"][1]["steps"][1]["case"], "saveProject");

    // An order that is not understood is still a successful run: status 0, with the error inside
    // the turn. Passing a choice when no question was asked is what gives status 1.
    auto failed = probe("interpret --context " + context + " 'Frühstück'");
    ASSERT_EQ(failed.status, 0);
    EXPECT_EQ(failed.out["turns"][0]["error"]["kind"], "notUnderstood");
    EXPECT_EQ(probe("interpret --context " + context + " --choose 1 'Frühstück'").status, 1);
}
