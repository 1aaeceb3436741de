// The command listener on this computer: pocketsphinx hearing the test recording from the null device's
// input as pocketsphinx_continuous hears the file, whisper.cpp through the real helper, the start's
// failures, the microphone going away or changing, and a recogniser too slow for the microphone.

#include "KorvelPodcast/Voice/LocalCommandListener.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"
#include "KorvelPodcastTests/Voice/ListenerRig.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace KorvelPodcast;
using AppTest::runUntil;
using Platform::Audio::NullAudioDevice;
using Platform::Audio::NullDeviceSettings;
namespace fs = std::filesystem;

namespace {

// Headerless samples, so each sox call below has to spell out rate, encoding, width and channels.
// Tests that need the recording skip when it is not installed.
const std::string testRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";

// What one listener reported, in order.
struct Heard {
    // Repeats and empty texts are kept as they arrive; a test that wants the distinct steps
    // filters them itself.
    std::vector<std::string> updates;
    std::vector<std::optional<std::string>> progress;
    // Two layers: the outer one is empty until the start has answered, the inner one is empty when
    // it succeeded and holds the message when it failed.
    std::optional<std::optional<std::string>> started;
    std::optional<std::string> stopped;
    std::vector<std::string> interruptions;
};

// A listener over a null device the test pumps (or that runs on its own thread), read back through `heard`.
struct Rig {
    // Copied into the device when the listener asks for its input, so a test may still change a
    // field before start(). At 48 kHz, pump(48'000 * 2) is two seconds of audio.
    NullDeviceSettings settings{48'000, 2, 2, 256, false};
    // Null until the factory below has run, so tests wait for running() before they touch it. It
    // stays null when a test puts its own factory into options.inputs.
    NullAudioDevice* device = nullptr; // owned by the listener while it runs
    std::string inputFile;
    LocalCommandListenerOptions options;
    std::shared_ptr<LocalCommandListener> listener;
    Heard heard;

    Rig() {
        // Captures the rig itself, so a rig must stay where it was built. The requested device
        // number is ignored.
        options.inputs = [this](std::uint32_t) {
            auto made = std::make_unique<NullAudioDevice>(settings);
            if (!inputFile.empty()) {
                // An unreadable file fails here, instead of showing up later as a transcript that
                // never comes.
                EXPECT_TRUE(made->playInputFile(inputFile));
            }
            // The plain pointer has to be taken before the return hands ownership to the caller.
            device = made.get();
            return made;
        };
    }
    void scripted(std::vector<std::string> words, std::chrono::milliseconds sleep = {}) {
        // Words and delay are captured by copy, and each call builds a fresh recogniser that has
        // said nothing yet. Locale and cancel flag play no part, so the text depends only on how
        // much audio is fed: with the default 0.5 s per word, 1.2 s gives two words.
        options.recognizers = [words, sleep](const std::string&, auto) {
            auto recognizer = std::make_unique<VoiceTest::ScriptedRecognizer>();
            recognizer->words = words;
            recognizer->sleep = sleep;
            return recognizer;
        };
    }
    void start(const std::string& locale = "en_US") {
        // The options are handed over here, so everything a test wants changed must be set before
        // start().
        listener = std::make_shared<LocalCommandListener>(options);
        // Registered before the start, so that an interruption during it is recorded too.
        listener->onInterrupted([this](std::string message) { heard.interruptions.push_back(message); });
        listener->start(
            locale, 0, [this](const std::string& text) { heard.updates.push_back(text); },
            [this](std::optional<std::string> text) { heard.progress.push_back(text); },
            [this](std::optional<std::string> error) { heard.started = error; });
    }
    bool running() {
        // True only for a start that answered without an error. A failure and no answer within 20
        // s both give false.
        return runUntil([&] { return heard.started.has_value(); }, std::chrono::seconds(20)) &&
               !*heard.started;
    }
    std::string stop() {
        listener->stop([this](std::string text) { heard.stopped = text; });
        EXPECT_TRUE(runUntil([&] { return heard.stopped.has_value(); }, std::chrono::seconds(60)));
        return heard.stopped.value_or("<none>");
    }
};

std::string run(const std::string& command) {
    // A failed command is recorded but does not end the test; the command is printed with the
    // failure.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return command;
}

std::vector<std::string> words(const std::string& text) {
    // Splits at any run of white space, line breaks included, so "go  forward\n" counts as two
    // words.
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

TEST(CommandListener, PocketsphinxHearsTheNullInputAsPocketsphinxContinuousHearsTheFile) {
    if (!fs::exists(testRecording))
        GTEST_SKIP() << "pocketsphinx-testdata is not installed (scripts/setup)";
    TestSupport::TempFolder folder("command-listener");
    const std::string mono = folder / "goforward.wav", stereo = folder / "goforward-48k.wav";
    run("sox -t raw -r 16000 -e signed -b 16 -c 1 " + testRecording + " " + mono);
    // Brought to the rig's rate and two channels, because the listener is to hear what a
    // microphone would deliver and get back to the recogniser's rate by itself.
    run("sox " + mono + " -r 48000 -c 2 " + stereo);
    // The reference reads the original 16 kHz file; one line per utterance.
    const std::string expected = [&] {
        // The listener keeps one running transcript, so the words of all utterances are joined
        // with single spaces before the two are compared.
        std::string joined;
        for (const auto& w :
             words(TestSupport::commandOutput("pocketsphinx_continuous -infile " + mono + " 2>/dev/null")))
            joined += (joined.empty() ? "" : " ") + w;
        return joined;
    }();
    // An empty reference would make the comparisons below meaningless.
    ASSERT_FALSE(expected.empty());

    Rig rig;
    rig.inputFile = stereo;
    // The app's own recognisers, not a scripted one: the text has to come from the audio.
    rig.options.recognizers = defaultCommandRecognizers(nullptr);
    rig.start("en_US");
    ASSERT_TRUE(rig.running()) << rig.heard.started->value_or("");
    rig.device->pump(48'000 * 4); // the whole file and a second of silence after it
    // Waits for the full text among the live updates before stopping, so the test does not pass on
    // the strength of the final answer alone.
    ASSERT_TRUE(runUntil([&] { return !rig.heard.updates.empty() && rig.heard.updates.back() == expected; },
                         std::chrono::seconds(30)))
        << (rig.heard.updates.empty() ? "" : rig.heard.updates.back());
    EXPECT_EQ(rig.stop(), expected);

    // The transcript grew while it was heard: a shorter text came first.
    std::vector<std::string> distinct;
    // Drops empty texts and direct repeats: "", "go", "go", "go forward" leaves two entries.
    for (const auto& update : rig.heard.updates)
        if (!update.empty() && (distinct.empty() || distinct.back() != update))
            distinct.push_back(update);
    ASSERT_GE(distinct.size(), 2u);
    // Compares word counts, not prefixes, since an early guess may contain other words than the
    // final text.
    EXPECT_LT(words(distinct.front()).size(), words(expected).size());
    EXPECT_TRUE(rig.heard.progress.empty()); // an installed model loads without a progress line
}

TEST(CommandListener, TheAppsNullInputPlaysTheFileNamedInTheEnvironment) {
    if (!fs::exists(testRecording))
        GTEST_SKIP() << "pocketsphinx-testdata is not installed (scripts/setup)";
    TestSupport::TempFolder folder("command-null-input");
    const std::string stereo = folder / "goforward-48k.wav";
    // "pad 0 1" adds a second of silence at the end. Nothing is pumped in this test, so the pause
    // that closes the utterance has to be in the file.
    run("sox -t raw -r 16000 -e signed -b 16 -c 1 " + testRecording + " -r 48000 -c 2 " + stereo +
        " pad 0 1");
    ::setenv("BRISOLETTE_AUDIO", "null", 1);
    ::setenv("BRISOLETTE_NULL_INPUT", stereo.c_str(), 1);
    // The variables exist only around this call and are gone when the listener starts, so the
    // factory must keep what it read here.
    const CommandInputFactory inputs = defaultCommandInputs(); // the app's, paced by the device's own thread
    ::unsetenv("BRISOLETTE_NULL_INPUT");
    ::unsetenv("BRISOLETTE_AUDIO");
    Rig rig;
    // Replaces the rig's own factory, so rig.device stays null and the audio arrives without the
    // test's help.
    rig.options.inputs = inputs;
    rig.options.recognizers = defaultCommandRecognizers(nullptr);
    rig.start("en_US");
    ASSERT_TRUE(rig.running()) << rig.heard.started->value_or("");
    // The file's words as the other test has pocketsphinx_continuous hear them, once the pause closed them.
    ASSERT_TRUE(runUntil(
        [&] { return !rig.heard.updates.empty() && rig.heard.updates.back() == "go forward ten meters"; },
        std::chrono::seconds(20)))
        << rig.heard.updates.size() << " " << (rig.heard.updates.empty() ? "" : rig.heard.updates.back());
    EXPECT_EQ(rig.stop(), "go forward ten meters");

    // A file that cannot be read is the device's failure.
    ::setenv("BRISOLETTE_AUDIO", "null", 1);
    ::setenv("BRISOLETTE_NULL_INPUT", (folder / "fehlt.wav").c_str(), 1);
    Rig missing;
    // Naming a missing file does not fail here; the error is expected from the start, as its
    // answer.
    missing.options.inputs = defaultCommandInputs();
    ::unsetenv("BRISOLETTE_NULL_INPUT");
    ::unsetenv("BRISOLETTE_AUDIO");
    // A scripted recogniser needs no model, which leaves the input as the only thing that can
    // fail.
    missing.scripted({"eins"});
    missing.start();
    ASSERT_TRUE(runUntil([&] { return missing.heard.started.has_value(); }));
    // The slash binds tighter than the plus, so the path is complete before it is put into the
    // sentence.
    EXPECT_EQ(*missing.heard.started, "Das Mikrofon für Sprachbefehle lässt sich nicht wählen: „" +
                                          folder / "fehlt.wav" + "“ lässt sich nicht lesen.");
}

TEST(CommandListener, TranscriptPartsJoinWithOneSpaceWhateverTheyCarry) {
    struct Case {
        std::string first, second, joined;
    };
    // Spaces and tabs go from the ends of each part, and the joining space appears only when both
    // parts have text. A line break is not trimmed, so "eins\n" and "zwei" keep the break and
    // still get the space.
    const std::vector<Case> cases{
        {"", "", ""},
        {"  eins\t", "", "eins"},
        {"", "\tzwei ", "zwei"},
        {"eins ", " zwei", "eins zwei"},
        {"eins  zwei", "drei", "eins  zwei drei"}, // inside stays as heard
        {"eins\n", "zwei", "eins\n zwei"},         // line breaks are kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinedTranscript(c.first, c.second), c.joined) << c.first << "|" << c.second;
}

TEST(CommandListener, WhisperRunsThroughTheRealHelperWithTheTinyModel) {
    const fs::path helper =
        fs::path(TestSupport::sourceDir()) / "Helpers" / "Transcriber" / "transcriber.mjs";
    // Looks for the native binding itself, as the helper script alone cannot run the model.
    if (!fs::exists(helper.parent_path() / "node_modules" / "@fugood" / "node-whisper-linux-x64" /
                    "index.node"))
        GTEST_SKIP() << "the whisper.cpp binding is not installed (scripts/setup)";
    TestSupport::TempFolder folder("command-whisper");
    const fs::path model = fs::path(folder.path) / "tiny.bin";
    TestSupport::TinyWhisperModel().write(model);

    Rig rig;
    rig.options.recognizers = [&](const std::string& locale, auto cancel) {
        Platform::StreamingRecognizers::WhisperOptions whisper;
        whisper.helper = {"node", helper.string()};
        whisper.model = model;
        whisper.locale = locale;
        // The same folder that holds the model, so the count at the end can tell whether chunk
        // files were left.
        whisper.temporaryFolder = folder.path;
        return Platform::StreamingRecognizers::whisper(whisper, cancel);
    };
    // Two seconds of a loud tone, then quiet: read again while it sounds, final after the pause.
    std::vector<float> input(48'000 * 3, 0.0f);
    // A 220 Hz tone at 0.3 of full scale for the first two seconds; the third stays at zero.
    for (std::size_t i = 0; i < 48'000 * 2; ++i)
        input[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 220 * double(i) / 48'000));
    rig.start("de_DE");
    ASSERT_TRUE(rig.running()) << rig.heard.started->value_or("");
    // Only possible after running(), because the device is created during the start. Both channels
    // get the same signal.
    rig.device->setScriptedInput({input, input});
    rig.device->pump(48'000 * 3);
    // Counts the updates and ignores their text: what the tiny model makes of a tone is not the
    // point, only that results come back through the helper.
    ASSERT_TRUE(runUntil([&] { return rig.heard.updates.size() >= 2; }, std::chrono::seconds(60)));
    rig.stop();
    EXPECT_TRUE(rig.heard.stopped.has_value());
    // No chunk file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
}

TEST(CommandListener, AFailedStartSaysWhyAndLeavesNothingRunning) {
    struct Case {
        const char* name;
        // Runs after the rig has been given a working scripted recogniser, so each case breaks
        // just one thing and may replace that recogniser as well.
        std::function<void(Rig&)> setUp;
        std::string message;
    };
    const std::vector<Case> cases{
        {"refused", [](Rig& r) { r.options.permitted = [] { return false; }; },
         "Kein Zugriff aufs Mikrofon. Einstellungen → Datenschutz & Sicherheit → Mikrofon → Brisolette Pro "
         "erlauben."},
        {"no input", [](Rig& r) { r.settings.inputChannels = 0; },
         "Kein Mikrofon-Eingang gefunden. Einstellungen → Audio-Engine → Eingang prüfen."},
        {"device refused",
         [](Rig& r) {
             // The listener puts its own sentence in front of this text, while the recogniser's
             // error further down is passed on unchanged.
             r.options.inputs = [](std::uint32_t) -> std::unique_ptr<Platform::Audio::AudioEngine> {
                 throw PodcastCore::PodcastError("Audiointerface nicht verfügbar.");
             };
         },
         "Das Mikrofon für Sprachbefehle lässt sich nicht wählen: Audiointerface nicht verfügbar."},
        {"no model",
         [](Rig& r) {
             // The returned reason is appended to a sentence that names the language, hence the
             // "de_DE" start below.
             r.options.unavailable = [](const std::string&) { return std::string("Modell fehlt."); };
         },
         "Für Deutsch gibt es auf diesem Computer keine Spracherkennung. Modell fehlt."},
        {"model not loadable",
         [](Rig& r) {
             r.options.recognizers = [](const std::string&,
                                        auto) -> std::unique_ptr<Platform::StreamingRecognizer> {
                 throw PodcastCore::PodcastError(
                     "Das pocketsphinx-Sprachmodell konnte nicht geladen werden.");
             };
         },
         "Das pocketsphinx-Sprachmodell konnte nicht geladen werden."},
        {"download fails",
         [](Rig& r) {
             r.options.needsDownload = [](const std::string&) { return true; };
             r.options.download = [](const std::string&, const std::function<void(double)>&) {
                 // Not a PodcastError, yet its text has to reach the message too.
                 throw std::runtime_error("Netz weg");
             };
         },
         "Das Sprachmodell für Deutsch ließ sich nicht laden: Netz weg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.scripted({"eins"});
        c.setUp(rig);
        rig.start("de_DE");
        // Waits for any answer rather than for running(), since the start is meant to fail. If it
        // succeeded, the inner value would be empty and the comparison below would fail.
        ASSERT_TRUE(runUntil([&] { return rig.heard.started.has_value(); }));
        EXPECT_EQ(*rig.heard.started, c.message);
        EXPECT_EQ(rig.stop(), ""); // a listener whose start failed stops with nothing
    }
}

TEST(CommandListener, AModelThatMustLoadFirstReportsItsProgress) {
    Rig rig;
    rig.scripted({"eins"});
    rig.options.needsDownload = [](const std::string&) { return true; };
    rig.options.download = [](const std::string&, const std::function<void(double)>& fraction) {
        // 0.125 is 12.5 %, which must appear as 13: the percentage is rounded, not cut off. The
        // four steps take about 1.2 s, well within the wait in running().
        for (double f : {0.0, 0.125, 0.5, 1.0}) {
            fraction(f);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    };
    rig.start("de_DE");
    ASSERT_TRUE(rig.running());
    // The line without a percentage comes before the first fraction. The whole list is compared,
    // so a repeated, missing or extra entry fails as well.
    std::vector<std::optional<std::string>> expected{
        "Sprachmodell für Deutsch wird geladen …", "Sprachmodell für Deutsch wird geladen … 0 %",
        "Sprachmodell für Deutsch wird geladen … 13 %", "Sprachmodell für Deutsch wird geladen … 50 %",
        "Sprachmodell für Deutsch wird geladen … 100 %"};
    EXPECT_EQ(rig.heard.progress, expected);
    rig.listener->cancel();
}

TEST(CommandListener, UnpluggedOrChangedMicrophonesEndTheListenerWithTheirMessage) {
    // Each way of losing the microphone needs a new rig, as the first interruption ends the
    // listener.
    for (const bool unplug : {true, false}) {
        Rig rig;
        rig.scripted({"eins"});
        rig.start();
        ASSERT_TRUE(rig.running());
        if (unplug)
            rig.device->unplug();
        else
            rig.device->changeFormat(44'100, 2);
        ASSERT_TRUE(runUntil([&] { return !rig.heard.interruptions.empty(); }));
        // Compares the whole list, so a second report of the same loss would fail too.
        EXPECT_EQ(rig.heard.interruptions,
                  std::vector<std::string>{unplug ? "Das Befehlsmikro ist nicht mehr verbunden."
                                                  : "Das Befehlsmikro hat sich geändert."});
    }
    // A cancelled listener never calls its handler.
    Rig rig;
    rig.scripted({"eins"});
    rig.start();
    ASSERT_TRUE(rig.running());
    rig.listener->cancel();
    // Lets calls already waiting on the main queue run first; otherwise a late one would go
    // unnoticed.
    AppTest::drainMainQueue();
    EXPECT_TRUE(rig.heard.interruptions.empty());
}

TEST(CommandListener, ARecogniserSlowerThanTheMicrophoneLosesTheOldestAudio) {
    Rig rig;
    // At one word per 0.1 s, half a second of audio is worth about five words, and the two seconds
    // pumped below would be worth twenty.
    rig.options.ringSeconds = 0.5;
    // Ten words, one per 0.1 s of audio, each block of 0.1 s taking 50 ms: the two seconds pumped at
    // once overrun the half-second ring.
    rig.scripted(
        {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"},
        std::chrono::milliseconds(50));
    // The current factory is copied into the lambda before the lambda takes its place. Captured by
    // reference it would call itself without end.
    rig.options.recognizers = [inner = rig.options.recognizers](const std::string& l, auto c) {
        auto made = inner(l, c);
        // The cast holds because scripted() builds exactly this type.
        static_cast<VoiceTest::ScriptedRecognizer&>(*made).every = 0.1;
        return made;
    };
    int behind = 0;
    rig.start();
    // Set after the start but before any audio is pumped, so no overrun can be missed.
    rig.listener->onFellBehind([&] { ++behind; });
    ASSERT_TRUE(rig.running());
    rig.device->pump(48'000 * 2);
    // Has to come before the check of the counter: it waits until the recogniser has worked
    // through what the ring still held.
    const std::string text = rig.stop();
    EXPECT_GE(behind, 1);
    // Only about the newest half second was heard.
    EXPECT_LE(words(text).size(), 8u);
    // Five words are expected from a full ring. The bounds of three and eight leave room for
    // blocks taken out during the pump and for rounding in the word count.
    EXPECT_GE(words(text).size(), 3u);
}
