// The command microphone on the store: push-to-talk timing, hands-free listening with its back-offs,
// the answer window, the echo of the assistant's own line, interruptions, a real listener losing its
// microphone, and the settings across a rebuilt store. Scripted listeners with German transcripts stand
// for the recogniser; the store's clock is the test's.

#include "KorvelPodcastTests/Assistant/AssistantFixture.hpp"

#include "KorvelPodcast/Assistant/AssistantTurns.hpp"
#include "KorvelPodcast/Engine/MicrophonePermission.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Voice/LocalCommandListener.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcastTests/Voice/ListenerRig.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <cmath>

using namespace AppTest;
using namespace KorvelPodcast;
using PodcastCore::AssistantPlan;
using PodcastCore::AssistantStep;
using VoiceTest::ScriptedListener;
using MicPhase = NarrelleDisplay::Phase;
using Purpose = NarrelleDisplay::Purpose;

namespace {

// Says every line until the test ends it.
struct Speaker final : AssistantSpeaking {
    // Keeps the callback instead of calling it, so a line counts as being spoken until end() runs.
    // A second line replaces the callback of the first, which is then not called.
    void speak(const AssistantSpeechRequest& request, Ended ended) override {
        lines.push_back(request.text);
        last = std::move(ended);
    }
    // Drops the callback without calling it: a stopped line reports no end through this speaker,
    // and a later end() does nothing.
    void stop() override { last = nullptr; }
    // Reports the line as finished. The callback is taken out of the member before it runs, so a
    // new line started from inside it can store its own callback without being wiped, and a second
    // end() finds nothing to call.
    void end() {
        if (auto ended = std::exchange(last, nullptr))
            ended(AssistantSpeechEnd::finished());
    }
    std::vector<std::string> lines;
    Ended last;
};

class AssistantVoice : public AssistantTest {
  protected:
    double t = 5'000;
    // Holds each listener handed out, in order. The shared ownership keeps a replaced listener
    // alive, so that a test can still fire its late callbacks, and references to it survive growth
    // of the vector.
    std::vector<std::shared_ptr<ScriptedListener>> made;
    int asked = 0;
    // Makes the factory return null, which the store treats as a computer without a recogniser.
    bool noListener = false;
    // Borrowed from the speech display, which owns the speaker. It is valid only for the current
    // store, and wire() sets it again after a rebuild.
    Speaker* speaker = nullptr;

    void SetUp() override {
        AssistantTest::SetUp();
        wire();
    }
    // Connects the current store to the fixture. It must run after each rebuild of the store whose
    // clock, listeners or speaker a test wants to drive, and it resets the voice settings, so a
    // row has to make its own changes afterwards.
    void wire() {
        NarrelleDisplay& v = voice();
        v.now = [this] { return t; };
        v.makeListener = [this]() -> std::shared_ptr<AssistantSpeechListening> {
            ++asked;
            if (noListener)
                return nullptr;
            made.push_back(std::make_shared<ScriptedListener>());
            return made.back();
        };
        auto owned = std::make_unique<Speaker>();
        speaker = owned.get();
        assistant(*s).speech.setSpeaker(std::move(owned));
        assistant(*s).speech.setEnabled(true);
        // Rows of a table share the settings file: each starts from the defaults.
        assistant(*s).setEnabled(true);
        v.setSpeechEnabled(true);
        v.setHandsFree(false);
        v.setInputUID("");
        v.setInputName("");
        v.setAnswerSeconds(8);
        assistant(*s).setVisible(true);
        assistantPanelShown(*s, true);
    }
    // Looks the display up through s on each call, so it follows the store when a test replaces
    // it. A reference kept across a rebuild would not.
    NarrelleDisplay& voice() { return assistant(*s).voice; }
    // Needs at least one listener made since the last made.clear(). A press that was refused adds
    // none, so this would then be an earlier listener or nothing at all.
    ScriptedListener& last() { return *made.back(); }
    // Moves the clock first and then runs a single tick, so the store sees the whole step at once.
    // Deadlines are noticed here; adding to t alone ends no turn by time.
    void tick(double seconds) {
        t += seconds;
        narrelleTick(*s);
    }
    // A talk press whose listener runs at once.
    ScriptedListener& pressAndRun() {
        assistantTalkPressed(*s);
        last().run();
        return last();
    }
    // Speaks a line through the store's speech road, as a reply to a spoken order.
    void speak(const std::string& line) {
        // Marks the order as spoken, which is what lets a question open the answer window. A test
        // of a typed order must call speakAssistant itself with the flag off.
        assistant(*s).speech.voiceTurn = true;
        speakAssistant(*s, line, AssistantSpeechKind::reply, false, false);
    }
    // Lists one output, selects it and marks it as headphones. The identifier has to be the same
    // in all three places. With the mark in place the monitor may stay open while the assistant
    // speaks; on loudspeakers it is closed.
    void useHeadphones() {
        AssistantSpeechDisplay& speech = assistant(*s).speech;
        speech.listOutputs = [](bool) {
            return std::vector<AssistantSpeechDevice>{{"kopf", 7, "Kopfhörer", 2, {}}};
        };
        speech.setOutput({"kopf", "Kopfhörer", 0});
        speech.setHeadphones({"kopf"});
    }
    // The monitor of hands-free listening, started and listening.
    ScriptedListener& monitor() {
        // Switching on through the store starts the listener at once, without a tick. The
        // display's own setHandsFree only changes the setting, and the next tick does the
        // starting.
        setAssistantHandsFree(*s, true);
        EXPECT_EQ(voice().phase(), MicPhase::starting);
        EXPECT_EQ(voice().purpose(), Purpose::wake);
        last().run();
        EXPECT_EQ(voice().phase(), MicPhase::monitoring);
        return last();
    }
    bool planShown() {
        const auto& outcome = assistant(*s).outcome();
        return outcome && std::holds_alternative<AssistantPlan>(outcome->value);
    }
};

} // namespace

// The hold is measured from the moment the listener runs, not from the press, and 0.35 s is the
// inclusive bound. Below it the press counts as a tap and the turn stays open without the finger.
TEST_F(AssistantVoice, HoldingAtLeastAThirdOfASecondEndsTheTurnAShorterPressLatchesIt) {
    struct Row {
        const char* name;
        double startsAt;             // the listener runs this long after the press
        double arrives;              // the release event comes this long after the press
        std::optional<double> stamp; // its time stamp after the press; none for now
        MicPhase after;
    };
    // With a stamp of 5.1 arriving at 0.1, the hold is capped at 0.1 s and latches; taken
    // literally, 5.1 s would have ended the turn. In the last two rows 0.4 s have passed since the
    // press, more than the bound, but the listener runs only at 0.5, so nothing has been held yet.
    const std::vector<Row> rows{
        {"held 0.34 s", 0, 0.34, 0.34, MicPhase::latched},
        {"held 0.35 s", 0, 0.35, 0.35, MicPhase::idle},
        {"held 0.35 s, no stamp", 0, 0.35, std::nullopt, MicPhase::idle},
        {"a stamp later than now counts as now", 0, 0.1, 5.1, MicPhase::latched},
        {"released before the listener ran", 0.5, 0.4, 0.4, MicPhase::latched},
        {"stamped before the listener ran, arriving after it", 0.5, 0.6, 0.4, MicPhase::latched},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting at zero also lets the row's stamp be passed on as an absolute time. From 5,000
        // the sum 5,000.35 would be rounded, and the difference could land on either side of 0.35.
        t = 0; // exact sums at the inclusive bound
        assistantTalkPressed(*s);
        ASSERT_EQ(voice().phase(), MicPhase::starting);
        ScriptedListener& listener = last();
        const auto release = [&] {
            t = row.arrives;
            assistantTalkReleased(*s, row.stamp);
        };
        // The two branches differ in the order of events: either the listener runs and hears words
        // before the release, or the release reaches a turn that is still starting and the run
        // comes after it.
        if (row.startsAt < row.arrives) {
            t = row.startsAt;
            listener.run();
            ASSERT_EQ(voice().phase(), MicPhase::holding);
            listener.hear("Spur 1 stumm");
            release();
        } else {
            release();
            t = row.startsAt;
            listener.run();
        }
        EXPECT_EQ(voice().phase(), row.after) << "phase " << static_cast<int>(voice().phase());
        if (row.after == MicPhase::idle) {
            // A turn that ends normally stops its listener exactly once, and the words heard are
            // read as an order that leads to a plan.
            EXPECT_EQ(listener.stops, 1);
            EXPECT_TRUE(planShown());
            EXPECT_TRUE(assistant(*s).speech.voiceTurn);
        }
        // The rows share one store. A turn left latched would be finished by the next row's press
        // instead of a new one beginning, and a plan left over would let planShown() pass for the
        // wrong row.
        cancelAssistantTalk(*s, std::nullopt);
        assistant(*s).setOutcome(std::nullopt);
    }
}

TEST_F(AssistantVoice, TheTicksEndALatchedTurnAfterAPauseNothingHeardOrThirtySeconds) {
    // 2 s after the last change of what was heard.
    ScriptedListener& first = pressAndRun();
    // The clock has not moved, so this stamp lies ahead of now and counts as now: a hold of 0 s,
    // which latches.
    assistantTalkReleased(*s, t + 0.1); // a tap
    ASSERT_EQ(voice().phase(), MicPhase::latched);
    first.hear("Spur 1");
    EXPECT_EQ(assistant(*s).input(), "Spur 1"); // the order field follows the transcript
    // The second transcript restarts the pause. At the next check 3.88 s have passed since the
    // first words but only 1.98 s since the last change, so the turn is still open; 0.04 s later
    // it is 2.02 s and the turn ends.
    tick(1.9);
    first.hear("Spur 1 stumm");
    tick(1.98);
    EXPECT_EQ(voice().phase(), MicPhase::latched);
    tick(0.04);
    EXPECT_EQ(voice().phase(), MicPhase::idle);
    EXPECT_TRUE(planShown());

    // 8 s after the start with nothing heard.
    assistant(*s).setOutcome(std::nullopt);
    pressAndRun();
    assistantTalkReleased(*s, t);
    tick(7.98);
    EXPECT_EQ(voice().phase(), MicPhase::latched);
    tick(0.04);
    EXPECT_EQ(voice().phase(), MicPhase::idle);
    EXPECT_EQ(voice().notice(), "Keine Sprache erkannt.");
    EXPECT_EQ(assistant(*s).input(), "");

    // 30 s at most, even while the control is still held; the late release changes nothing.
    ScriptedListener& held = pressAndRun();
    held.hear("Spur 1");
    // The words have not changed for almost 30 s, yet the turn goes on: the pause of 2 s ends a
    // latched turn, not one whose control is still held.
    tick(29.98);
    EXPECT_EQ(voice().phase(), MicPhase::holding);
    tick(0.04);
    EXPECT_EQ(voice().phase(), MicPhase::idle);
    assistantTalkReleased(*s, t);
    EXPECT_EQ(voice().phase(), MicPhase::idle);
}

TEST_F(AssistantVoice, ASecondTapFinishesALatchedTurnAndItsReleaseIsIgnored) {
    ScriptedListener& listener = pressAndRun();
    assistantTalkReleased(*s, t + 0.05);
    listener.hear("  Spur\t1  stumm \n");
    // Half a second is shorter than the pause that would end the turn, and no tick runs, so it is
    // the press alone that finishes it.
    t += 0.5;
    assistantTalkPressed(*s);
    EXPECT_EQ(voice().phase(), MicPhase::idle);
    EXPECT_EQ(assistant(*s).input(), "Spur\t1  stumm"); // trimmed at both ends, as heard inside
    // Counted before the release, to show below that the release swallowed nothing but itself: the
    // following press makes exactly one more listener.
    const std::size_t listeners = made.size();
    assistantTalkReleased(*s, t);
    EXPECT_EQ(voice().phase(), MicPhase::idle);
    // The next press is a new turn again.
    assistantTalkPressed(*s);
    EXPECT_EQ(made.size(), listeners + 1);
    EXPECT_EQ(voice().phase(), MicPhase::starting);
}

// A press is refused silently when the assistant, its panel or speech input is off, and with a
// notice when no recogniser exists. A missing microphone does not refuse it: the default input
// listens and the notice says so.
TEST_F(AssistantVoice, WhatAPressFindsDecidesWhetherItListensAndWhatItSays) {
    struct Row {
        const char* name;
        std::function<void()> setUp;
        bool listens;
        std::optional<std::string> notice;
        // The numeric id the listener is started with. 0 stands for the system's default input,
        // which the rows with a missing microphone expect; the present one expects the 4 from its
        // list entry.
        std::uint32_t device = 0;
    };
    const std::vector<Row> rows{
        {"assistant off", [this] { assistant(*this->s).setEnabled(false); }, false, std::nullopt},
        {"panel hidden", [this] { assistant(*this->s).setVisible(false); }, false, std::nullopt},
        {"speech input off", [this] { this->voice().setSpeechEnabled(false); }, false, std::nullopt},
        {"no recogniser", [this] { this->noListener = true; }, false,
         "Sprachbefehle brauchen pocketsphinx oder whisper.cpp auf diesem Computer."},
        {"chosen microphone gone",
         [this] {
             this->voice().setInputUID("usb-mic");
             this->voice().setInputName("USB-Mikro");
         },
         true, "„USB-Mikro“ ist nicht angeschlossen. Es hört der Standard-Eingang des Systems."},
        {"chosen microphone gone, no name", [this] { this->voice().setInputUID("usb-mic"); }, true,
         "„Das gewählte Mikrofon“ ist nicht angeschlossen. Es hört der Standard-Eingang des Systems."},
        {"chosen microphone present",
         [this] {
             this->voice().listInputs = [] {
                 return std::vector<AssistantInputDevice>{{"usb-mic", 4, "USB-Mikro"}};
             };
             // The list has to be set before the choice, because chooseInput gets only the
             // identifier and takes the rest from the listed device.
             this->voice().setInputs(this->voice().listInputs());
             this->voice().chooseInput("usb-mic");
         },
         true, std::nullopt, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The test body starts with a store already set up, so it is taken down before each row
        // builds its own. The store of the last row is left for the framework's own TearDown.
        TearDown();
        made.clear();
        noListener = false;
        AssistantTest::SetUp();
        wire();
        // Clears whatever notice setting up may have left, so the one compared below comes from
        // the press.
        voice().setNotice(std::nullopt);
        row.setUp();
        assistantTalkPressed(*s);
        EXPECT_EQ(voice().phase(), row.listens ? MicPhase::starting : MicPhase::idle);
        EXPECT_EQ(voice().notice(), row.notice);
        if (row.listens) {
            EXPECT_EQ(last().device, row.device);
        }
    }
    // Reads the store of the last row. wire() had emptied the name and the row passed only an
    // identifier, so the name was filled in from the device list. A row added at the end of the
    // table would change what this checks.
    EXPECT_EQ(voice().inputName(), "USB-Mikro");
}

TEST_F(AssistantVoice, AVeryLongTranscriptIsShownAndReadWhole) {
    std::string text;
    // Gives 2,000 words of four letters with 1,999 single spaces, 9,999 characters. There is no
    // space at either end, so trimming cannot change the length compared below.
    for (int i = 0; i < 2'000; ++i)
        text += (i ? " " : "") + std::string(i % 2 ? "Spur" : "eins");
    ScriptedListener& listener = pressAndRun();
    listener.hear(text);
    EXPECT_EQ(assistant(*s).input().size(), text.size());
    // A hold of 1 s is past the bound, so the release ends the turn instead of latching it.
    t += 1;
    assistantTalkReleased(*s, t);
    EXPECT_EQ(voice().phase(), MicPhase::idle);
    EXPECT_TRUE(assistant(*s).outcome()); // read like a typed order: an answer is shown
    ASSERT_FALSE(assistant(*s).dialogue().turns.empty());
}

// Callbacks must be matched to the listener that is current when they arrive. Otherwise an old
// listener could put its words into the new turn's order field or end that turn with its error.
TEST_F(AssistantVoice, LateCallbacksOfAReplacedListenerChangeNothing) {
    assistantTalkPressed(*s);
    ScriptedListener& first = last();
    cancelAssistantTalk(*s, std::nullopt);
    EXPECT_TRUE(first.cancelled);
    ScriptedListener& second = pressAndRun();
    first.hear("alte Worte");
    first.run(); // a late successful start is cancelled, the current turn stands
    first.fail("alter Fehler");
    EXPECT_EQ(voice().phase(), MicPhase::holding);
    // Compares identity, since both listeners are of the same type and the phase alone would not
    // tell which one the turn holds.
    EXPECT_EQ(voice().listener.get(), &second);
    EXPECT_EQ(assistant(*s).input(), "");
    EXPECT_EQ(voice().notice(), std::nullopt);

    // A failed start of the current listener is the notice.
    cancelAssistantTalk(*s, std::nullopt);
    assistantTalkPressed(*s);
    last().fail("Das Mikrofon lässt sich nicht starten: kaputt");
    EXPECT_EQ(voice().phase(), MicPhase::idle);
    EXPECT_EQ(voice().notice(), "Das Mikrofon lässt sich nicht starten: kaputt");
}

TEST_F(AssistantVoice, HeyBrisoletteWithAnOrderBeginsTheTurnAndStopsTheSpeech) {
    useHeadphones(); // the monitor keeps listening while the assistant speaks
    // Only the wake phrase: the notice names it.
    monitor().hear("Hey Brisolette");
    EXPECT_EQ(voice().phase(), MicPhase::latched);
    // The wake phrase is removed from the transcript, so the order is empty and the limit of 8 s
    // for hearing nothing applies. Hands-free listening is on, so the same tick that ends the turn
    // also starts the monitor again.
    tick(8.02);
    EXPECT_EQ(voice().notice(), "Nach „Hey Brisolette“ kam kein Auftrag.");
    ASSERT_EQ(voice().phase(), MicPhase::starting); // listening again at once
    // Must be fetched anew: the monitor that heard the wake phrase has been replaced by another
    // listener.
    ScriptedListener& listener = last();
    listener.run();

    speak("Ich habe die Pausen auf zwei Spuren gekürzt");
    ASSERT_TRUE(assistant(*s).speech.isSpeaking());
    EXPECT_EQ(voice().phase(), MicPhase::monitoring);
    listener.hear("Stopp"); // no wake phrase: the voice stops, no turn begins
    EXPECT_FALSE(assistant(*s).speech.isSpeaking());
    EXPECT_EQ(voice().phase(), MicPhase::monitoring);
    speak("Ich habe die Pausen auf zwei Spuren gekürzt");
    // A transcript grows, so the earlier stop word is still in front. Only what follows the wake
    // phrase becomes the order, which is why the field shows two words here.
    listener.hear("Stopp Hey Brisolette Spur 1");
    EXPECT_EQ(voice().phase(), MicPhase::latched);
    EXPECT_EQ(voice().purpose(), Purpose::wake);
    EXPECT_FALSE(assistant(*s).speech.isSpeaking());
    EXPECT_TRUE(voice().bargedIn);
    EXPECT_EQ(assistant(*s).input(), "Spur 1");
    listener.hear("Stopp Hey Brisolette Spur 1 stumm");
    EXPECT_EQ(assistant(*s).input(), "Spur 1 stumm");
    // A turn begun by the wake phrase ends by the same pause of 2 s as a latched press.
    tick(2.02);
    EXPECT_FALSE(voice().isUserTurn()); // the turn ended; the monitor listens on
    EXPECT_TRUE(planShown());
    EXPECT_FALSE(voice().bargedIn); // the order was handed on
}

// Each cause sets its own wait, from 0.35 s after the loudspeaker falls silent to 60 s when no
// recogniser exists. Until notBefore has passed, ticks must not try again.
TEST_F(AssistantVoice, TheMonitorBacksOffByWhatWentWrongAndIsRenewedAfterTenMinutes) {
    struct Row {
        const char* name;
        std::function<void()> cause;
        double wait;
        std::optional<std::string> note;
    };
    const std::vector<Row> rows{
        {"no recogniser",
         [this] {
             // Set before the first tick, which is the one that asks for a listener.
             this->noListener = true;
             this->tick(0.1);
         },
         60, "Sprachbefehle brauchen pocketsphinx oder whisper.cpp auf diesem Computer."},
        {"start failed",
         [this] {
             this->tick(0.1);
             this->last().fail("Kein Mikrofon-Eingang gefunden.");
         },
         30, "Kein Mikrofon-Eingang gefunden."},
        {"microphone gone",
         [this] {
             // Unlike a press, which falls back to the default input, hands-free listening pauses
             // while the chosen microphone is missing.
             this->voice().setInputUID("usb");
             this->voice().setInputName("USB");
             this->tick(0.1);
         },
         3, "Freihändig pausiert, bis „USB“ wieder verbunden ist."},
        {"microphone lost while listening",
         [this] {
             this->tick(0.1);
             this->last().run();
             this->last().lose("Das Befehlsmikro ist nicht mehr verbunden.");
         },
         1, "Das Befehlsmikro ist nicht mehr verbunden."},
        {"speech ended on loudspeakers",
         [this] {
             this->tick(0.1);
             this->last().run();
             this->speak("Erledigt.");
             EXPECT_EQ(this->voice().phase(), MicPhase::idle); // closed while the loudspeaker speaks
             this->speaker->end();
         },
         0.35, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        made.clear();
        noListener = false;
        AssistantTest::SetUp();
        wire();
        // Only sets the setting; the tick inside the row's cause makes the first attempt.
        voice().setHandsFree(true);
        row.cause();
        EXPECT_EQ(voice().monitorNote(), row.note);
        EXPECT_EQ(voice().phase(), MicPhase::idle);
        // Kept to compare against, because the two causes that yield no listener show a new
        // attempt only by a later notBefore, while the others show it by one more listener.
        const double notBefore = voice().notBefore;
        const std::size_t listeners = made.size();
        // Checks both sides of the wait: for 30 s the tick at 29.98 must leave everything as it
        // was, and the one at 30.02 must try again.
        tick(row.wait - 0.02);
        EXPECT_EQ(voice().phase(), MicPhase::idle) << "too early";
        EXPECT_EQ(voice().notBefore, notBefore) << "too early";
        tick(0.04);
        // Tried again: a new listener starts, or the same cause sets the next wait.
        EXPECT_TRUE(made.size() == listeners + 1 || voice().notBefore > notBefore) << "not again";
    }

    // Ten minutes of listening while the assistant is silent: a fresh monitor.
    TearDown();
    made.clear();
    AssistantTest::SetUp();
    wire();
    ScriptedListener& first = monitor();
    tick(599.9);
    EXPECT_EQ(voice().listener.get(), &first);
    // Brings the listening time to 600.1 s. The old monitor is cancelled on this tick, and by the
    // next one its replacement is starting.
    tick(0.2);
    EXPECT_TRUE(first.cancelled);
    tick(0.1);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(voice().phase(), MicPhase::starting);
}

// A question only marks an answer as pending while it is spoken; the window gets its end time when
// the speech ends. Hands-free listening is off here, so the window opens the microphone by itself
// and leaves it idle afterwards.
TEST_F(AssistantVoice, ASpokenQuestionOpensTheAnswerWindowWhenItsSpeechEnds) {
    const auto showPlan = [&] {
        presentAssistantOutcome(*s, PodcastCore::AssistantOutcome::plan(plan({rename(1, "Neu")})), false);
    };
    showPlan();
    speak("Soll ich Spur 1 umbenennen?");
    EXPECT_TRUE(voice().answerPending);
    EXPECT_EQ(voice().answerUntil(), std::nullopt);
    speaker->end();
    ASSERT_TRUE(voice().answerUntil());
    EXPECT_DOUBLE_EQ(*voice().answerUntil(), t + 8);
    EXPECT_EQ(voice().phase(), MicPhase::idle); // not sooner than 0.35 s after the loudspeaker
    tick(0.4);
    ASSERT_EQ(voice().phase(), MicPhase::starting);
    EXPECT_EQ(voice().purpose(), Purpose::answer);
    // Running 0.4 s after the speech ended moves the end of the window to 8.4 s after it, so the
    // user keeps the full 8 s despite the delay in starting. 7.9 s later it is still open, and at
    // 8.1 s it is closed.
    last().run();
    EXPECT_DOUBLE_EQ(*voice().answerUntil(), t + 8); // extended from when it listens
    tick(7.9);
    EXPECT_TRUE(voice().answerUntil());
    tick(0.2);
    EXPECT_EQ(voice().answerUntil(), std::nullopt); // closed with no answer
    EXPECT_EQ(voice().phase(), MicPhase::idle);

    // An answer inside the window is the user's turn, without the wake phrase.
    speak("Soll ich Spur 1 umbenennen?");
    speaker->end();
    tick(0.4);
    last().run();
    // The plan from the first part is still shown, which gives this answer something to drop.
    last().hear("Abbrechen");
    EXPECT_EQ(voice().phase(), MicPhase::latched);
    EXPECT_EQ(voice().purpose(), Purpose::answer);
    tick(2.02);
    EXPECT_FALSE(assistant(*s).outcome()); // the answer was read: the plan is dropped

    // No window at 0 s, nor after a typed order.
    showPlan();
    voice().setAnswerSeconds(0);
    speak("Soll ich?");
    speaker->end();
    EXPECT_EQ(voice().answerUntil(), std::nullopt);
    voice().setAnswerSeconds(8);
    // Set by hand and followed by the direct call, because the fixture's speak() would mark the
    // order as spoken again.
    assistant(*s).speech.voiceTurn = false;
    speakAssistant(*s, "Soll ich?", AssistantSpeechKind::reply, false, false);
    speaker->end();
    EXPECT_EQ(voice().answerUntil(), std::nullopt);
}

// Hearing its own line means the sound reaches the microphone, so the output can no longer count
// as headphones. The monitor then closes as it does for loudspeakers, while the line itself plays
// on.
TEST_F(AssistantVoice, HearingTheAssistantsOwnLineClosesTheHeadphoneMark) {
    const std::string line = "Ich habe die Pausen auf zwei Spuren gekürzt";
    for (const bool enough : {false, true}) {
        SCOPED_TRACE(enough ? "four words in order, two long" : "one word fewer");
        TearDown();
        made.clear();
        AssistantTest::SetUp();
        wire();
        useHeadphones();
        ScriptedListener& listener = monitor();
        speak(line);
        // The heard words are in lower case and still match the line. Three words in order are not
        // enough; the fourth tips it.
        listener.hear(enough ? "ich habe die pausen" : "ich habe die");
        EXPECT_EQ(assistant(*s).speech.echoHeard(), enough);
        EXPECT_EQ(voice().phase(), enough ? MicPhase::idle : MicPhase::monitoring);
        EXPECT_TRUE(assistant(*s).speech.isSpeaking()); // the echo does not stop the line
    }
    // Looks at the store of the second pass, the one with enough words. The order of the two
    // passes matters for this line.
    EXPECT_FALSE(assistant(*s).speech.outputIsHeadphones());
}

// Runs stop and cancel orders through the ordinary reading of an order. Each must empty the order
// field and add to the dialogue, even when it gives no reply.
TEST_F(AssistantVoice, InterruptionsStopTheVoiceDropThePlanOrStopTheJob) {
    struct Row {
        const char* name;
        std::function<void()> setUp;
        std::string order;
        std::optional<AssistantChannel> channel;
        std::optional<std::string> reply;
        std::function<void()> check;
    };
    const std::vector<Row> rows{
        {"stop while speaking",
         [this] {
             this->speak("Soll ich Spur 1 stumm schalten?");
             EXPECT_TRUE(this->voice().answerPending);
         },
         "Stopp", std::nullopt, std::nullopt,
         [this] {
             EXPECT_FALSE(assistant(*this->s).speech.isSpeaking());
             EXPECT_EQ(this->voice().answerUntil(), std::nullopt); // no answer window afterwards
             EXPECT_FALSE(this->voice().answerPending);
         }},
        {"a spoken stop after a barge-in ends silently", [this] { this->voice().bargedIn = true; }, "Stopp",
         AssistantChannel::spoken, std::nullopt, [] {}},
        {"a typed stop with nothing spoken", [] {}, "Stopp", AssistantChannel::typed, std::nullopt, [] {}},
        {"drop a shown plan",
         [this] {
             presentAssistantOutcome(
                 *this->s, PodcastCore::AssistantOutcome::plan(this->plan({rename(1, "Neu")})), false);
         },
         "Abbrechen", std::nullopt, "Abgebrochen.", [this] { EXPECT_FALSE(this->planShown()); }},
        {"stop a job",
         [this] {
             this->s->selection().setSelectedClip(clipID(1));
             // Makes this step run as a job that lasts, so there is something to stop.
             this->script[PodcastCore::AssistantCommandID::normalize] = Scripted::long_;
             presentAssistantOutcome(*this->s,
                                     PodcastCore::AssistantOutcome::plan(
                                         this->plan({AssistantStep::normalize(-1)}, "Normalisieren")),
                                     false);
             executeAssistant(*this->s);
             // The order must meet a running job; sent earlier, it could arrive before there is
             // one.
             ASSERT_TRUE(runUntil([&] { return this->longJob->running.load(); }));
         },
         "Bearbeitung abbrechen", std::nullopt, std::nullopt,
         [this] {
             // Stopping is a request that the job has to notice, so the flag is set at once while
             // the end of the job has to be waited for.
             EXPECT_TRUE(assistant(*this->s).progress.stopRequested());
             EXPECT_TRUE(runUntil([&] { return !assistant(*this->s).running(); }));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        made.clear();
        // A fresh job and an empty script keep a row from inheriting the lasting step of another.
        longJob = std::make_shared<LongJob>();
        script.clear();
        AssistantTest::SetUp();
        wire();
        row.setUp();
        assistant(*s).setInput(row.order);
        const std::size_t turns = assistant(*s).dialogue().turns.size();
        interpretAssistant(*s, row.order, row.channel);
        EXPECT_EQ(assistant(*s).input(), "");
        EXPECT_GT(assistant(*s).dialogue().turns.size(), turns); // the user's turn is recorded
        if (row.reply) {
            ASSERT_TRUE(assistant(*s).reply());
            EXPECT_EQ(assistant(*s).reply()->text, *row.reply);
        } else {
            // A missing reply and one with empty text both count as silence.
            EXPECT_FALSE(assistant(*s).reply() && assistant(*s).reply()->text != "");
        }
        row.check();
    }
}

// Uses the real listener with a scripted recogniser and a null device. Its callbacks do not arrive
// within the call that causes them, so each change of phase is waited for.
TEST_F(AssistantVoice, ARealListenerLosingItsMicrophoneEndsTheTurnWithTheMessage) {
    Platform::Audio::NullAudioDevice* device = nullptr;
    voice().makeListener = [&]() -> std::shared_ptr<AssistantSpeechListening> {
        LocalCommandListenerOptions options;
        options.inputs = [&](std::uint32_t) {
            auto made = std::make_unique<Platform::Audio::NullAudioDevice>();
            // Points at the device of the latest listener, which owns it. It is set only once a
            // listener opens its input, so the tests wait for a listening phase before using it.
            device = made.get();
            return made;
        };
        options.recognizers = [](const std::string&, auto) {
            auto recognizer = std::make_unique<VoiceTest::ScriptedRecognizer>();
            recognizer->words = {"Spur", "1", "stumm"};
            return recognizer;
        };
        return std::make_shared<LocalCommandListener>(options);
    };
    // During the user's turn: the turn ends and asks to speak again.
    assistantTalkPressed(*s);
    ASSERT_TRUE(runUntil([&] { return voice().phase() == MicPhase::holding; }));
    device->pump(48'000);
    ASSERT_TRUE(runUntil([&] { return !assistant(*s).input().empty(); }));
    device->unplug();
    ASSERT_TRUE(runUntil([&] { return voice().phase() == MicPhase::idle; }));
    // In the user's turn the listener's message is followed by a request to speak again; the
    // monitor's note below carries the message alone.
    EXPECT_EQ(voice().notice(), "Das Befehlsmikro ist nicht mehr verbunden. Bitte noch einmal sprechen.");

    // While the monitor listens: its note, and a new try a second later.
    setAssistantHandsFree(*s, true);
    ASSERT_TRUE(runUntil([&] { return voice().phase() == MicPhase::monitoring; }));
    // A change of format ends the listener just as unplugging does, with its own message. By now
    // the pointer refers to the monitor's device, not the unplugged one.
    device->changeFormat(44'100, 2);
    ASSERT_TRUE(runUntil([&] { return voice().phase() == MicPhase::idle; }));
    EXPECT_EQ(voice().monitorNote(), "Das Befehlsmikro hat sich geändert.");
    // Exact despite the real waiting above, because the store reads the test's clock and that has
    // not moved.
    EXPECT_DOUBLE_EQ(voice().notBefore, t + 1);
    // Ends the attempts before the local device pointer goes out of scope, since the listener
    // factory refers to it.
    setAssistantHandsFree(*s, false);
}

TEST_F(AssistantVoice, TheCommandMicrophoneAsksTheStudiosMicrophoneGate) {
    // The gate of recording and monitoring is the spoken orders' gate too: refused there, the command
    // microphone does not start.
    struct Refusing final : KorvelPodcast::MicrophonePermission {
        State state() const override { return State::denied; }
    };
    // Has to be set before the store is built, as it changes the environment the store is made
    // from. The new store is not wired, so makeListener below is its own and not the scripted one.
    tune = [](KorvelPodcast::StoreEnvironment& env) { env.microphone = std::make_shared<Refusing>(); };
    s = &makeSessionStore();
    auto listener = assistant(*s).voice.makeListener();
    ASSERT_NE(listener, nullptr) << "no speech model for spoken orders on this machine";
    // The outer optional tells whether the callback came, the inner one whether it brought an
    // error. A successful start would therefore also end the wait, and then fail the comparison
    // with an empty text.
    std::optional<std::optional<std::string>> started;
    listener->start(
        "en_US", 0, [](const std::string&) {}, [](std::optional<std::string>) {},
        [&](std::optional<std::string> error) { started = error; });
    ASSERT_TRUE(runUntil([&] { return started.has_value(); }));
    EXPECT_EQ(started->value_or(""), "Kein Zugriff aufs Mikrofon. Einstellungen → Datenschutz & Sicherheit → "
                                     "Mikrofon → Brisolette Pro erlauben.");
}

TEST_F(AssistantVoice, TheSettingsComeBackOnARebuiltStoreAndOddValuesLoadAsDefaults) {
    // Each value differs from what wire() has set, so finding it again proves that it came from
    // the file.
    voice().setSpeechEnabled(false);
    voice().setModelEnabled(false);
    voice().setHandsFree(true);
    voice().setAnswerSeconds(12);
    voice().setInputUID("usb-mic");
    voice().setInputName("USB-Mikro");
    voice().setLocale("en_US");
    // Lets work still queued on the pool finish before the next store reads the file.
    workers.pool.waitForDone();
    // Not followed by wire(), which would overwrite the loaded settings with its own values.
    s = &makeSessionStore(); // the same INI file, read anew
    EXPECT_FALSE(assistant(*s).voice.speechEnabled());
    EXPECT_FALSE(assistant(*s).voice.modelEnabled());
    EXPECT_TRUE(assistant(*s).voice.handsFree());
    EXPECT_DOUBLE_EQ(assistant(*s).voice.answerSeconds(), 12);
    EXPECT_EQ(assistant(*s).voice.inputUID(), "usb-mic");
    EXPECT_EQ(assistant(*s).voice.inputName(), "USB-Mikro");
    EXPECT_EQ(assistant(*s).voice.locale(), "en_US");

    struct Row {
        const char* key;
        const char* stored;
        const char* language; // LANGUAGE while loading
        std::function<void(const NarrelleDisplay&)> check;
    };
    // 7 is a number but not an accepted length, so it loads as 8, whereas 0 is valid and must not
    // be mistaken for a missing value. A stored locale that is not offered is replaced by one
    // chosen from the language: English for the French list, German for Austrian German and also
    // when no language is given.
    const std::vector<Row> rows{
        {NarrelleDisplay::answerSecondsKey, "7", "de",
         [](const NarrelleDisplay& v) { EXPECT_DOUBLE_EQ(v.answerSeconds(), 8); }},
        {NarrelleDisplay::answerSecondsKey, "acht", "de",
         [](const NarrelleDisplay& v) { EXPECT_DOUBLE_EQ(v.answerSeconds(), 8); }},
        {NarrelleDisplay::answerSecondsKey, "0", "de",
         [](const NarrelleDisplay& v) { EXPECT_DOUBLE_EQ(v.answerSeconds(), 0); }},
        {NarrelleDisplay::speechEnabledKey, "vielleicht", "de",
         [](const NarrelleDisplay& v) { EXPECT_TRUE(v.speechEnabled()); }},
        {NarrelleDisplay::handsFreeKey, "1", "de",
         [](const NarrelleDisplay& v) { EXPECT_TRUE(v.handsFree()); }},
        {NarrelleDisplay::localeKey, "fr_FR", "fr_FR:en",
         [](const NarrelleDisplay& v) { EXPECT_EQ(v.locale(), "en_US"); }},
        {NarrelleDisplay::localeKey, "de_AT", "de_AT",
         [](const NarrelleDisplay& v) { EXPECT_EQ(v.locale(), "de_DE"); }},
        {NarrelleDisplay::localeKey, "en_GB", "",
         [](const NarrelleDisplay& v) { EXPECT_EQ(v.locale(), "de_DE"); }},
    };
    // The environment belongs to the whole process, so it is put back for the tests that follow.
    // An unset variable is kept apart from an empty one, and values are copied because setenv may
    // invalidate what getenv returned.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " = " + row.stored);
        Platform::IniSettingsStore ini(Platform::IniSettingsStore::defaultPath());
        // Values of earlier rows stay in the file. That does no harm here, as a check reads only
        // the setting its own row has written.
        ini.setText(row.key, row.stored);
        ::setenv("LANGUAGE", row.language, 1);
        ::setenv("LC_MESSAGES", "", 1);
        ::setenv("LANG", "", 1);
        // Reads the settings and the language while it is constructed, so both must be in place
        // before. The other two variables are emptied to leave LANGUAGE as the one that decides.
        NarrelleDisplay loaded(ini);
        row.check(loaded);
    }
    for (const auto& [name, value] : saved)
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
}
