// The neural voice through real child processes: the real Narrelle, and a small helper in python3 that
// speaks its frame protocol and breaks it in the ways an untrusted child can.

#include "KorvelPodcast/Voice/AssistantNeuralVoice.hpp"
#include "KorvelPodcastTests/Voice/VoiceRig.hpp"
#include "PodcastCore/Storage/VoiceModelStore.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace KorvelPodcast;
using namespace VoiceTest;

namespace {

const std::string fakeHelper = std::string(BRISOLETTE_TEST_DIR) + "/Voice/Fixtures/fake-narrelle.py";

void makeFolders(const std::string& path) {
    // Creates each parent in turn: "/a/b" makes "/a", then "/a/b". The search starts at 1 to pass
    // over the leading slash. Results are ignored because existing folders are normal here.
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        ::mkdir(path.substr(0, pos).c_str(), 0755);
        // With no slash left, the call above was given the whole path, so the last folder exists
        // by now.
        if (pos == std::string::npos)
            return;
    }
}

// A complete custom-voice model in the hub cache: a tiny config and safetensors file and the marker.
void writeModel(const std::string& root) {
    // The store itself names the folder, so the test follows its layout instead of repeating it.
    const std::string folder = PodcastCore::VoiceModelStore::modelFolder(
        root, NeuralVoiceSpec::repository(NeuralVoiceSpec::Model::customVoice));
    makeFolders(folder);
    // One tensor of four 4-byte floats, which is why the offsets end at 16 and sixteen zero bytes
    // follow the header.
    const std::string header = R"({"w":{"dtype":"F32","shape":[4],"data_offsets":[0,16]}})";
    std::string weights(8, '\0');
    // A safetensors file begins with the header's length as eight little-endian bytes. This header
    // has 55 characters, so the first byte is 0x37 and the other seven are zero.
    for (int i = 0; i < 8; ++i)
        weights[static_cast<std::size_t>(i)] = static_cast<char>((header.size() >> (8 * i)) & 0xFF);
    TestSupport::writeFile(folder + "/config.json", R"({"model_type":"tts"})");
    TestSupport::writeFile(folder + "/model.safetensors", weights + header + std::string(16, '\0'));
    TestSupport::writeFile(folder + "/.download-complete", "");
}

std::vector<nlohmann::json> commandsIn(const std::string& path) {
    std::vector<nlohmann::json> commands;
    // A log that was never written reads as no commands, which the test without a model relies on.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        commands.push_back(nlohmann::json::parse(line));
    return commands;
}

bool reaped(std::int64_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. An exited child that
    // nobody has waited for still counts as existing, so ESRCH shows it was collected as well.
    // Zero and negative numbers would address process groups, hence the first check.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

// Gives each test its own home, model cache and command log. The helper is one shared object for
// the whole process, so whatever a test leaves in it has to be undone here.
class NeuralVoice : public testing::Test {
  protected:
    NeuralVoice() : out(2, 48'000, 30) {
        home.set("HF_HUB_CACHE", home.home + "/hub");
        home.set("FAKE_NARRELLE_LOG", home.home + "/commands.jsonl");
        writeModel(home.home + "/hub");
    }
    ~NeuralVoice() override {
        // The child goes first, while the home folder and its variables still exist: members are
        // destroyed only after this body. The notice and model states are then cleared so that the
        // next test does not inherit them.
        NarrelleHelper::shared().shutDown();
        NarrelleHelper::shared().setFallbackNotice(std::nullopt);
        for (auto model : {NeuralVoiceSpec::Model::customVoice, NeuralVoiceSpec::Model::clone})
            NarrelleHelper::shared().setState(model, {});
    }
    void useFake(const std::string& mode) {
        // A child gets its environment when it is launched, so a new mode reaches only a helper
        // started after this call.
        home.set("BRISOLETTE_NARRELLE", fakeHelper);
        home.set("FAKE_NARRELLE_MODE", mode);
    }
    // Speaks "ki.narrelle" and waits for the end the caller hears.
    AssistantSpeechEnd speak(NarrelleRouter& router, int seconds = 30) {
        std::optional<AssistantSpeechEnd> end;
        router.speak({"Hallo aus dem Helfer.", "ki.narrelle", 1.0, 1.0, 0, 0},
                     [&](AssistantSpeechEnd e) { end = e; });
        EXPECT_TRUE(AppTest::runUntil([&] { return end.has_value(); }, std::chrono::seconds(seconds)));
        // A missing end becomes a failure with a text of its own, so it matches neither a finished
        // end nor an expected message.
        return end.value_or(AssistantSpeechEnd::failed("no end"));
    }
    std::string notice() const { return NarrelleHelper::shared().fallbackNotice().value_or(""); }
    std::vector<nlohmann::json> commands() const { return commandsIn(home.home + "/commands.jsonl"); }

    AppTest::TemporaryHome home;
    KeptOutput out;
};

} // namespace

TEST_F(NeuralVoice, TheRealHelperSpeaksIntoTheNullDevice) {
    home.set("BRISOLETTE_NARRELLE", std::string(BRISOLETTE_BIN_DIR) + "/Narrelle");
    NarrelleRouter router(out.factory());
    // The real helper gets twice the usual time.
    const AssistantSpeechEnd end = speak(router, 60);
    EXPECT_EQ(end.kind, AssistantSpeechEnd::Kind::finished) << end.message << " / " << notice();
    EXPECT_EQ(notice(), "");
    const auto [from, to] = soundingSpan(out.channel(0));
    EXPECT_GT(double(to - from) / 48'000, 0.5);
    EXPECT_TRUE(NarrelleHelper::shared().running());
    // Read before the shutdown, since the number is needed afterwards to look for the process.
    const std::int64_t pid = NarrelleHelper::shared().pid();
    NarrelleHelper::shared().shutDown();
    // Checked without waiting: the child must be gone by the time shutDown() returns.
    EXPECT_TRUE(reaped(pid));
}

TEST_F(NeuralVoice, FramesCutAnywhereStillSpeakWithTheSpecifiedKeys) {
    useFake("split");
    NarrelleRouter router(out.factory());
    const AssistantSpeechEnd end = speak(router);
    EXPECT_EQ(end.kind, AssistantSpeechEnd::Kind::finished) << notice();
    EXPECT_EQ(notice(), "");
    const auto [from, to] = soundingSpan(out.channel(0));
    // The span is counted in frames, so the tolerance of 0.01 s is 480 of them.
    EXPECT_NEAR(double(to - from) / 48'000, 0.3, 0.01);
    const auto sent = commands();
    ASSERT_FALSE(sent.empty());
    std::vector<std::string> keys;
    // nlohmann::json keeps object keys sorted, so the expected list is alphabetical whatever order
    // was sent. Comparing all of them also catches a key too many.
    for (const auto& [key, value] : sent.front().items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cmd", "line", "model", "temperature", "text"}));
    EXPECT_EQ(sent.front()["cmd"], "speak");
    EXPECT_EQ(sent.front()["model"], "customvoice-1.7b");
    EXPECT_DOUBLE_EQ(sent.front()["temperature"].get<double>(), 0.9);
}

TEST_F(NeuralVoice, ABrokenHelperIsKilledAndTheSystemVoiceTakesOver) {
    for (const std::string mode : {"oversize", "bad-audio", "garbage", "sigkill"}) {
        SCOPED_TRACE(mode);
        useFake(mode);
        NarrelleRouter router(out.factory());
        const AssistantSpeechEnd end = speak(router);
        EXPECT_EQ(end.kind, AssistantSpeechEnd::Kind::finished) << end.message; // the system voice's end
        // All four ways of breaking end in the same notice; the kind of damage is not passed on to
        // the user.
        EXPECT_EQ(notice(), "Narrelle: Die KI-Stimme antwortet nicht. Die Systemstimme hat übernommen.");
        // The next round depends on this, because only a newly launched child takes up the next
        // mode.
        EXPECT_FALSE(NarrelleHelper::shared().running());
        // No line may stay registered with a helper that can no longer answer it.
        EXPECT_TRUE(NarrelleHelper::shared().lines.empty());
    }
}

TEST_F(NeuralVoice, AHelperFailureBeforeAnySoundFallsBackWithItsMessage) {
    useFake("failed");
    NarrelleRouter router(out.factory());
    EXPECT_EQ(speak(router).kind, AssistantSpeechEnd::Kind::finished);
    // The helper's own reason stands in the middle of the notice, unlike the general text for a
    // broken one.
    EXPECT_EQ(notice(), "Narrelle: Unbekanntes Modell. Die Systemstimme hat übernommen.");
}

TEST_F(NeuralVoice, AReadyModelThatSendsNothingTimesOutAfterFourSeconds) {
    useFake("hang");
    NarrelleHelper& helper = NarrelleHelper::shared();
    // The model is made ready beforehand, so the time measured below is the wait for audio and not
    // for loading.
    helper.prepare(*AssistantNeuralVoices::spec("ki.narrelle"));
    ASSERT_TRUE(AppTest::runUntil([&] {
        return helper.state(NeuralVoiceSpec::Model::customVoice).kind ==
               NarrelleHelper::ModelState::Kind::ready;
    }));
    NarrelleRouter router(out.factory());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(speak(router).kind, AssistantSpeechEnd::Kind::finished);
    // Only the lower bound is checked here; speak() sets the upper one with its 30 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(notice(),
              "Narrelle: Die KI-Stimme hat nicht rechtzeitig geantwortet. Die Systemstimme hat übernommen.");
}

TEST_F(NeuralVoice, AHelperThatFallsSilentAfterItsFirstAudioIsStoppedWithoutFallback) {
    useFake("silent-after-audio");
    NarrelleRouter router(out.factory());
    const AssistantSpeechEnd end = speak(router);
    // Part of the sentence has already been heard, so the caller gets a failure instead of a
    // second voice starting over.
    EXPECT_EQ(end, AssistantSpeechEnd::failed("Die KI-Stimme antwortet nicht."));
    // The child writes the log in its own time, so the stop may show up after speak() has
    // returned.
    ASSERT_TRUE(AppTest::runUntil([&] { return commands().size() >= 2; }));
    const auto sent = commands();
    EXPECT_EQ(sent[1]["cmd"], "stop");
    // The stop must name the line that was being spoken.
    EXPECT_EQ(sent[1]["line"], sent[0]["line"]);
}

TEST_F(NeuralVoice, AHelperThatStopsReadingIsBrokenOnceTheOutboxIsFull) {
    useFake("not-reading");
    NarrelleHelper& helper = NarrelleHelper::shared();
    const std::string text(200'000, 'a');
    // The first round runs even though no helper is up yet, as sending is what starts it. Twelve
    // texts of 200'000 bytes make 2.4 MB at most, and the loop ends as soon as the helper is given
    // up.
    for (int i = 0; i < 12 && (i == 0 || helper.running()); ++i) {
        helper.send({{"cmd", std::string("speak")}, {"line", std::int64_t(900 + i)}, {"text", text}});
        // The condition is never true, so this simply gives pending work 20 ms between two sends.
        AppTest::runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(helper.running());
}

TEST_F(NeuralVoice, WithoutHelperOrModelTheSystemVoiceSpeaksWithANotice) {
    home.set("BRISOLETTE_NARRELLE", home.home + "/no-such-helper");
    NarrelleRouter router(out.factory());
    // Without a helper even a known voice has no spec; further down an unknown voice has none
    // although the helper is there.
    EXPECT_FALSE(AssistantNeuralVoices::spec("ki.narrelle"));
    EXPECT_EQ(speak(router).kind, AssistantSpeechEnd::Kind::finished);
    EXPECT_EQ(notice(),
              "KI-Stimmen brauchen den Sprachhelfer Narrelle neben der App. Die Systemstimme spricht.");

    useFake("split");
    EXPECT_FALSE(AssistantNeuralVoices::spec("ki.unbekannt"));
    // Now the helper exists and only the model is missing, which calls for a different notice from
    // the same router.
    home.set("HF_HUB_CACHE", home.home + "/empty-hub");
    EXPECT_EQ(speak(router).kind, AssistantSpeechEnd::Kind::finished);
    EXPECT_EQ(notice(),
              "Narrelle: Das Stimmmodell (2,9 GB) ist noch nicht geladen. Die Systemstimme spricht.");
    // Nothing may have been sent to the helper for a model that is not there.
    EXPECT_TRUE(commands().empty());
}

TEST(NarrelleFrames, TheReaderRefusesWhatNoHelperMaySend) {
    auto header = [](std::uint8_t kind, std::uint32_t length) {
        // A frame starts with one byte for the kind and four for the body's length, lowest byte
        // first: length 6 becomes 06 00 00 00.
        std::string h(5, '\0');
        h[0] = static_cast<char>(kind);
        for (int i = 0; i < 4; ++i)
            h[static_cast<std::size_t>(1 + i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
        return h;
    };
    struct Case {
        std::string name;
        std::string bytes;
        bool broken;
    };
    const std::string event = R"({"event":"done","line":1})";
    // Kind 1 carries a JSON object, kind 2 a four-byte line id followed by audio. Two bytes cannot
    // hold the id, and six leave only two after it. The oversized frame consists of its header
    // alone, so it must be refused before any body arrives.
    const std::vector<Case> cases = {
        {"an event", header(1, std::uint32_t(event.size())) + event, false},
        {"a line id alone", header(2, 4) + std::string(4, '\0'), false},
        {"over 8 MiB", header(2, (8u << 20) + 4), true},
        {"audio of 6 bytes", header(2, 6) + std::string(6, '\0'), true},
        {"audio of 2 bytes", header(2, 2) + std::string(2, '\0'), true},
        {"not UTF-8", header(1, 4) + "\"\xc3\x28\"" + " ", true},
        {"not an object", header(1, 2) + "[]", true},
        {"an unknown kind", header(7, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NarrelleFrameReader reader;
        bool broken = false;
        std::size_t frames = 0;
        try {
            // A frame is counted in the call that brings its last byte; the calls before it return
            // none.
            for (char byte : c.bytes) // one byte at a time: incomplete frames wait
                frames += reader.take(&byte, 1).size();
        } catch (const std::runtime_error&) {
            broken = true;
        }
        EXPECT_EQ(broken, c.broken);
        // A refused input must not have handed out a frame first, and an accepted one gives
        // exactly one.
        EXPECT_EQ(frames, c.broken ? 0u : 1u);
    }
}
