// The voice output on the store: its settings across a restart of the real INI file, the routing of the
// assistant's lines to an output, the utterance's end and its notices, and a recording start.

#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Voice/AssistantSpeech.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "KorvelPodcastTests/Voice/VoiceRig.hpp"

#include <gtest/gtest.h>

using namespace KorvelPodcast;
using namespace VoiceTest;
namespace Notice = PodcastCore::AssistantSpeechRouting::Notice;

namespace {

// The system default and an eight-channel interface.
class TwoDevices final : public AudioDeviceList {
  public:
    std::vector<AudioDevice> all() const override {
        // The last number is the output channel count. Interface has channels 0 to 7, so a pair
        // may start at 6 but not at 8, which one of the routing cases relies on.
        return {{1, "Null-Gerät", 2, 2}, {2, "Interface", 0, 8}};
    }
    std::uint32_t defaultOutput() const override { return 1; }
    // An id outside the list gives an empty uid. The uid "weg" used in the tests belongs to
    // neither device and so plays the unplugged one.
    std::string uid(std::uint32_t device) const override {
        return device == 1 ? "null" : device == 2 ? "iface" : "";
    }
};

// Keeps every request; its utterances end only when the test says so.
struct Keeper final : AssistantSpeaking {
    // A new line overwrites the previous callback without calling it. A test that wants to fire an
    // older line's end must copy last first.
    void speak(const AssistantSpeechRequest& request, Ended ended) override {
        requests.push_back(request);
        last = std::move(ended);
    }
    // Stopping drops the callback instead of reporting an end, so whatever the display does after
    // stop() is its own doing.
    void stop() override {
        ++stops;
        last = nullptr;
    }
    std::vector<AssistantSpeechRequest> requests;
    Ended last;
    int stops = 0;
};

// Runs the assistant's voice on a real store with a fake device list. A second make() builds a new
// store on the same settings file, which is how the tests imitate a restart.
class AssistantSpeech : public AppTest::StoreTest {
  protected:
    StudioStore& make(SpeechEngineFactory engines = {}) {
        StoreEnvironment env = environment();
        env.devices = std::make_shared<TwoDevices>();
        env.speechEngines = std::move(engines);
        return makeStore(std::move(env));
    }
    // The display takes ownership of the keeper, so the reference is taken before the move and is
    // good only while that store keeps this speaker. Call it again after each make(), since the
    // new store has a speaker of its own.
    Keeper& keep() {
        auto keeper = std::make_unique<Keeper>();
        Keeper& kept = *keeper;
        assistant(*store).speech.setSpeaker(std::move(keeper));
        return kept;
    }
    AssistantSpeechDisplay& speech() { return assistant(*store).speech; }
};

} // namespace

TEST_F(AssistantSpeech, SettingsComeBackAfterARestartAndOddValuesLoadAsTheirDefaults) {
    make();
    speech().setEnabled(true);
    speech().setStatusEnabled(false);
    speech().setVoiceID("gmw/de");
    speech().setRate(2.0);
    speech().setVolume(1.5);
    speech().setOutput({"iface", "Interface", 4});
    speech().setHeadphones({"iface#4"});
    make(); // the same INI file, read anew
    EXPECT_TRUE(speech().enabled());
    EXPECT_FALSE(speech().statusEnabled());
    EXPECT_EQ(speech().voiceID(), "gmw/de");
    EXPECT_DOUBLE_EQ(speech().rate(), 1.6);
    EXPECT_DOUBLE_EQ(speech().volume(), 1.0);
    EXPECT_EQ(speech().output(), (AssistantSpeechOutput{"iface", "Interface", 4}));
    EXPECT_EQ(speech().headphones(), (std::set<std::string>{"iface#4"}));
    // A second reader on the same file shows what was really stored. The rate stays "2" on disk
    // although the display reports 1.6, so the limit applies to the value in use and not to the
    // text.
    Platform::IniSettingsStore ini(Platform::IniSettingsStore::defaultPath());
    EXPECT_EQ(ini.text(AssistantSpeechDisplay::rateKey),
              std::optional<std::string>("2")); // written unclamped

    // Text that is no valid value falls back to the default: rate 1.0, volume 0.8, status messages
    // on, voice off. The negative channel becomes 0, and a bare uid is not a readable set of
    // headphone marks.
    ini.setText(AssistantSpeechDisplay::enabledKey, "vielleicht");
    ini.setText(AssistantSpeechDisplay::statusKey, "8");
    ini.setText(AssistantSpeechDisplay::rateKey, "schnell");
    ini.setText(AssistantSpeechDisplay::volumeKey, "nan");
    ini.setText(AssistantSpeechDisplay::channelKey, "-3");
    ini.setText(AssistantSpeechDisplay::headphonesKey, "iface");
    make();
    EXPECT_FALSE(speech().enabled());
    EXPECT_TRUE(speech().statusEnabled());
    EXPECT_DOUBLE_EQ(speech().rate(), 1.0);
    EXPECT_DOUBLE_EQ(speech().volume(), 0.8);
    EXPECT_EQ(speech().output().firstChannel, 0);
    EXPECT_TRUE(speech().headphones().empty());
    // A readable number outside the range is moved to the nearest limit rather than replaced by
    // the default, so 0.1 gives 0.6 and not 1.0.
    ini.setText(AssistantSpeechDisplay::rateKey, "0.1");
    make();
    EXPECT_DOUBLE_EQ(speech().rate(), 0.6);
}

TEST_F(AssistantSpeech, ChoosingOutputsChannelsAndHeadphoneMarks) {
    make();
    speech().setOutputs(speech().listOutputs(true));
    ASSERT_EQ(speech().outputs().size(), 2u);
    EXPECT_EQ(speech().outputs()[1].channelNames.size(), 8u);
    speech().chooseOutput("iface");
    speech().chooseChannel(2);
    speech().chooseOutput("iface"); // the same device keeps its pair
    EXPECT_EQ(speech().output(), (AssistantSpeechOutput{"iface", "Interface", 2}));
    // A mark belongs to a device and pair together. Its key is the uid, followed by # and the
    // first channel unless that is 0, so the pair at 2 is stored as "iface#2" and the first pair
    // as plain "iface".
    speech().markHeadphones(true);
    EXPECT_EQ(speech().headphones(), (std::set<std::string>{"iface#2"}));
    EXPECT_TRUE(speech().outputIsHeadphones());
    // An echo overrules the mark without deleting it: "iface#2" is still in the set further down.
    // Choosing another pair clears the echo, because it was heard on the old one.
    speech().setEchoHeard(true);
    EXPECT_FALSE(speech().outputIsHeadphones());
    speech().chooseChannel(0);
    EXPECT_FALSE(speech().echoHeard());
    speech().markHeadphones(true);
    EXPECT_EQ(speech().headphones(), (std::set<std::string>{"iface", "iface#2"}));
    speech().chooseOutput("null");
    EXPECT_EQ(speech().output().firstChannel, 0);
    speech().chooseOutput("");
    speech().markHeadphones(true); // the system default is never headphones
    EXPECT_EQ(speech().headphones().size(), 2u);
    EXPECT_FALSE(speech().outputIsHeadphones());
    // The number of names is held between 1 and 64, so a device reporting no channels still offers
    // one entry and one reporting 100 is cut off.
    EXPECT_EQ(AssistantSpeechDevices::channelNames(1, 0).size(), 1u);
    EXPECT_EQ(AssistantSpeechDevices::channelNames(1, 100).size(), 64u);
}

// Each case arranges a fresh store, sends one line through speakAssistant and checks both results:
// the request that reached the speaker, if one did, and the notice shown.
TEST_F(AssistantSpeech, TheGateRoutesEachLineByTheSituation) {
    struct Case {
        const char* name;
        std::function<void(StudioStore&)> arrange;
        std::string text;
        AssistantSpeechKind kind;
        bool longOrder;
        bool probe;
        // Device and first channel expected in the request; empty means that nothing may reach the
        // speaker. The system default is passed on as device 0, not as the id 1 that
        // defaultOutput() returns.
        std::optional<std::pair<std::uint32_t, std::int64_t>> spokenOn;
        // Empty means silence without explanation, as for a reply to a typed order. A notice is
        // expected where recording or the chosen output prevents a line that was otherwise due.
        std::optional<std::string> notice;
    };
    auto spoken = [](StudioStore& t) { assistant(t).speech.voiceTurn = true; };
    auto recording = [](StudioStore& t) {
        assistant(t).speech.voiceTurn = true;
        t.setRecordRequested(true);
    };
    // Neighbouring cases often differ in one condition, so a failure points to its cause. The
    // probe, for instance, is spoken after a typed order, and with the same flags it is silent
    // once the assistant is switched off.
    const std::vector<Case> cases = {
        {"a reply after a typed order", {}, "Ja.", AssistantSpeechKind::reply, false, false, {}, {}},
        {"a reply after a spoken order",
         spoken,
         "Ja.",
         AssistantSpeechKind::reply,
         false,
         false,
         std::pair{0u, 0},
         {}},
        {"a reply after a spoken order with the panel hidden",
         [=](StudioStore& t) {
             spoken(t);
             assistant(t).setVisible(false);
         },
         "Ja.",
         AssistantSpeechKind::reply,
         false,
         false,
         {},
         {}},
        {"only white space", spoken, " \n\t ", AssistantSpeechKind::reply, false, false, {}, {}},
        {"a long run's end after a typed order",
         {},
         "Fertig.",
         AssistantSpeechKind::status,
         true,
         false,
         std::pair{0u, 0},
         {}},
        {"the same with status messages off",
         [](StudioStore& t) { assistant(t).speech.setStatusEnabled(false); },
         "Fertig.",
         AssistantSpeechKind::status,
         true,
         false,
         {},
         {}},
        {"the probe after a typed order",
         {},
         "So klingt der Assistent.",
         AssistantSpeechKind::reply,
         false,
         true,
         std::pair{0u, 0},
         {}},
        {"the assistant switched off",
         [](StudioStore& t) { assistant(t).setEnabled(false); },
         "Ja.",
         AssistantSpeechKind::reply,
         false,
         true,
         {},
         {}},
        {"recording on the system default",
         recording,
         "Fertig.",
         AssistantSpeechKind::status,
         true,
         false,
         {},
         std::string(Notice::recording)},
        {"recording on marked headphones",
         [=](StudioStore& t) {
             // The output is set before the mark, since markHeadphones acts on the output chosen
             // at that moment. The system default cannot be marked, which is why the recording
             // case before this one stays silent.
             recording(t);
             assistant(t).speech.setOutput({"iface", "Interface", 2});
             assistant(t).speech.markHeadphones(true);
         },
         "Fertig.",
         AssistantSpeechKind::status,
         true,
         false,
         std::pair{2u, 2},
         {}},
        {"recording on headphones the microphone heard",
         [=](StudioStore& t) {
             recording(t);
             assistant(t).speech.setOutput({"iface", "Interface", 2});
             assistant(t).speech.markHeadphones(true);
             // Same device, pair and mark as in the case above; the echo alone turns the spoken
             // line into a notice.
             assistant(t).speech.setEchoHeard(true);
         },
         "Fertig.",
         AssistantSpeechKind::status,
         true,
         false,
         {},
         std::string(Notice::recording)},
        {"a device that is gone",
         [=](StudioStore& t) {
             spoken(t);
             // No device has this uid. The line is not diverted to the system default, and the
             // notice uses the name saved with the setting, as the device list can no longer
             // supply one.
             assistant(t).speech.setOutput({"weg", "Altes Interface", 0});
         },
         "Ja.",
         AssistantSpeechKind::reply,
         false,
         false,
         {},
         Notice::missing("Altes Interface")},
        {"a pair the device lacks",
         [=](StudioStore& t) {
             spoken(t);
             // The device is present, but a pair starting at 8 lies beyond its last channel, 7.
             assistant(t).speech.setOutput({"iface", "Interface", 8});
         },
         "Ja.",
         AssistantSpeechKind::reply,
         false,
         false,
         {},
         Notice::missingPair(8, "Interface")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new store also discards what an earlier case left in memory, such as voiceTurn and
        // the recording request.
        make();
        Keeper& keeper = keep();
        // The cases share one settings file: each starts from the same settings.
        assistant(*store).setEnabled(true);
        speech().setEnabled(true);
        speech().setStatusEnabled(true);
        speech().setOutput({});
        speech().setHeadphones({});
        assistant(*store).setVisible(true);
        if (c.arrange)
            c.arrange(*store);
        speakAssistant(*store, c.text, c.kind, c.longOrder, c.probe);
        if (c.spokenOn) {
            // ASSERT guards the indexing below. It ends the whole test, so later cases do not run
            // after such a failure.
            ASSERT_EQ(keeper.requests.size(), 1u);
            EXPECT_EQ(keeper.requests[0].device, c.spokenOn->first);
            EXPECT_EQ(keeper.requests[0].firstChannel, c.spokenOn->second);
            EXPECT_EQ(keeper.requests[0].text, c.text);
            EXPECT_TRUE(speech().isSpeaking());
        } else {
            EXPECT_TRUE(keeper.requests.empty());
        }
        EXPECT_EQ(speech().notice(), c.notice);
    }
}

// Calls say() directly, past the gate, so the chosen output matters here just for the wording of
// the notice. Of four lines two count as ended: "Zwei." and "Drei.". The end of "Eins." arrives
// after its successor began, and that of "Vier." after stop().
TEST_F(AssistantSpeech, AnUtterancesEndReportsOnlyForTheLatestLine) {
    make();
    Keeper& keeper = keep();
    int ended = 0;
    speech().lineEnded = [&] { ++ended; };
    speech().setOutput({"weg", "Altes Interface", 0});
    speech().say("Eins.", 0, 0);
    auto first = keeper.last;
    speech().say("Zwei.", 0, 0);
    first(AssistantSpeechEnd::finished()); // stale
    EXPECT_TRUE(speech().isSpeaking());
    keeper.last(AssistantSpeechEnd::interrupted());
    EXPECT_FALSE(speech().isSpeaking());
    // An interruption is explained by looking for the chosen device: "weg" is not listed, so it
    // counts as lost and is named. Further down, "iface" is still there and the notice says
    // changed instead.
    EXPECT_EQ(speech().notice(), Notice::lost("Altes Interface"));
    EXPECT_EQ(ended, 1);

    speech().setOutput({"iface", "Interface", 0});
    speech().say("Drei.", 0, 0);
    keeper.last(AssistantSpeechEnd::interrupted());
    EXPECT_EQ(speech().notice(), std::string(Notice::changed)); // still listed
    speech().say("Vier.", 0, 0);
    // The copy is needed because stop() empties keeper.last. Calling it afterwards imitates a
    // speaker whose failure arrives late, which must neither show a notice nor raise the count.
    auto fourth = keeper.last;
    speech().stop();
    fourth(AssistantSpeechEnd::failed("kaputt"));
    EXPECT_EQ(speech().notice(), std::nullopt);
    EXPECT_EQ(ended, 2);
}

// No Keeper is installed here, so the line runs through the store's own speaker down to an audio
// device that can be unplugged.
TEST_F(AssistantSpeech, UnpluggingTheRealVoiceEndsItOnceWithTheNotice) {
    NullAudioDevice* live = nullptr;
    // The returned pointer owns the device and live merely observes it. It stays null until the
    // voice asks for its device, so the wait below tests it before use.
    make([&live](std::uint32_t) {
        auto made = std::make_unique<NullAudioDevice>(NullDeviceSettings{48'000, 2, 0, 256, true});
        live = made.get();
        return made;
    });
    int ended = 0;
    speech().lineEnded = [&] { ++ended; };
    speech().setEnabled(true);
    speech().setOutput({"weg", "Kopfhörer-Box", 0});
    std::string words;
    // 10,000 words make sure that the voice is still speaking when the device is unplugged; a
    // short text could finish by itself and show no notice.
    for (int i = 0; i < 10'000; ++i)
        words += "Wort ";
    speech().say(words, 0, 0);
    // Rendered frames prove that sound is really flowing, so the unplugging hits a running
    // utterance and not its preparation.
    ASSERT_TRUE(AppTest::runUntil([&] { return live != nullptr && live->renderedFrames() > 4096; },
                                  std::chrono::milliseconds(15'000)));
    live->unplug();
    ASSERT_TRUE(AppTest::runUntil([&] { return !speech().isSpeaking(); }));
    // The condition is never true, so this just keeps events running for another 200 ms. A second
    // report of the same end would arrive in that time and raise the count to 2.
    AppTest::runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(speech().notice(), Notice::lost("Kopfhörer-Box"));
}

TEST_F(AssistantSpeech, ARecordingStartSilencesALoudspeakerButNotMarkedHeadphones) {
    make();
    Keeper& keeper = keep();
    speech().setEnabled(true);
    assistant(*store).setVisible(true);
    // Stays set for both replies in this test; without it a reply would count as the answer to a
    // typed order and not be spoken.
    speech().voiceTurn = true;
    speakAssistant(*store, "Ich spreche.", AssistantSpeechKind::reply, false, false);
    ASSERT_TRUE(speech().isSpeaking());
    // No output was chosen, so the line runs on the system default, which is treated as a
    // loudspeaker. It is cut off with one stop() and a notice.
    assistantRecordingStarts(*store);
    EXPECT_FALSE(speech().isSpeaking());
    EXPECT_EQ(speech().notice(), std::string(Notice::recordingStarted));
    EXPECT_EQ(keeper.stops, 1);

    // Marks the pair as headphones before the next line starts; the same call for a recording
    // start then leaves that line speaking.
    speech().setOutput({"iface", "Interface", 2});
    speech().markHeadphones(true);
    speakAssistant(*store, "Ich spreche weiter.", AssistantSpeechKind::reply, false, false);
    assistantRecordingStarts(*store);
    EXPECT_TRUE(speech().isSpeaking());
}
