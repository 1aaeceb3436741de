// The real helper speaking German with espeak-ng from a model folder the test writes.

#include "NarrelleTestSupport.hpp"
#include "Support/CommandOutput.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

using namespace NarrelleTests;

namespace {

// Gives each test its own folder, used both as HOME and as the parent of the model store, so the
// helper never depends on the models or settings of the machine's user.
struct SpeechFixture : testing::Test {
    TestSupport::TempFolder temp{"narrelle-speech"};

    void SetUp() override {
        writeModel(temp / "hub", "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit");
        writeModel(temp / "hub", "mlx-community/Qwen3-TTS-12Hz-0.6B-Base-8bit");
    }
    std::unique_ptr<Helper> helper() {
        auto h = std::make_unique<Helper>(
            std::map<std::string, std::string>{{"HOME", temp.path}, {"HF_HUB_CACHE", temp / "hub"}});
        // Takes the greeting off the stream first, so that the events a test collects afterwards
        // belong to its own commands.
        EXPECT_EQ((*h->nextEvent())["event"], "hello");
        return h;
    }
};

// Reads the first number after a label in the sox output: "Pk lev dB  -3.45" gives -3.45. A
// missing label gives NAN, which fails both EXPECT_LE and EXPECT_NEAR instead of passing
// unnoticed.
double soxStat(const std::string& stats, const std::string& name) {
    auto at = stats.find(name);
    if (at == std::string::npos)
        return NAN;
    return std::stod(stats.substr(stats.find_first_of("-0123456789", at + name.size())));
}

} // namespace

TEST_F(SpeechFixture, ALineIsSpokenAsShapedFramedAudio) {
    auto h = helper();
    h->send(
        R"({"cmd":"speak","model":"customvoice-1.7b","line":4294967297,"speaker":"Vivian",)"
        R"("text":"Guten Morgen! Heute sprechen wir über die neue Folge, und ich freue mich sehr darauf."})");
    auto events = h->eventsUntil("done");
    // The only event is the closing one: no error and no progress event comes before it.
    ASSERT_EQ(events.size(), 1u) << events.front();
    const auto& done = events.back();
    std::set<std::string> keys;
    for (auto& [k, _] : done.items())
        keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"event", "line", "audio", "generation", "firstAudio", "gain",
                                           "trimmed"}));
    EXPECT_EQ(done["line"], 4294967297LL);

    std::vector<float> samples;
    for (const auto& f : h->frames)
        if (f.kind == Narrelle::audioKind) {
            // The line number is 2^32 + 1. The event keeps it whole, while the audio frame has
            // four bytes for it and carries the low 32 bits, which are 1.
            EXPECT_EQ(f.lineId, 1u);
            // 7680 samples are 0.32 s at 24000 Hz, the longest audio frame accepted here.
            EXPECT_LE(f.samples.size(), 7680u);
            samples.insert(samples.end(), f.samples.begin(), f.samples.end());
        }
    ASSERT_GT(samples.size(), 24000u);
    EXPECT_DOUBLE_EQ(done["audio"].get<double>(), static_cast<double>(samples.size()) / 24000);
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, 0.99f);

    // sox reads the written samples back: the peak, and a speech level near the 0.12 RMS target (the
    // loudest 50 ms windows, since the pauses between words pull the average down).
    const std::string raw = temp / "line.f32";
    {
        std::ofstream file(raw, std::ios::binary);
        file.write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
    }
    // The silence effect cuts quiet stretches so that they do not lower the average; stats prints
    // to the error stream, hence the redirection.
    const std::string stats =
        TestSupport::commandOutput("sox -t f32 -r 24000 -c 1 " + TestSupport::shellWord(raw) +
                                   " -n silence 1 0.02 1% -1 0.05 1% stats 2>&1");
    const double peakDB = soxStat(stats, "Pk lev dB");
    const double rmsDB = soxStat(stats, "RMS lev dB");
    // The limit 0.99 is about -0.09 dB, and the extra 0.01 leaves room for the rounding in the
    // printed value.
    EXPECT_LE(peakDB, 20 * std::log10(0.99) + 0.01) << stats;
    // 0.12 is about -18.4 dB, so roughly -21.4 to -15.4 dB passes.
    EXPECT_NEAR(rmsDB, 20 * std::log10(0.12), 3.0) << stats;
    RecordProperty("rmsDB", std::to_string(rmsDB));
    RecordProperty("gain", done["gain"].dump());
}

TEST_F(SpeechFixture, TheCloneVoiceReadsItsReferenceAndSaysItSpeaksWithEspeak) {
    const std::string ref = temp / "stimme";
    ::mkdir(ref.c_str(), 0755);
    TestSupport::writeFile(ref + "/referenz.json", R"({"text":"Das ist meine Stimme."})");
    ASSERT_EQ(
        std::system(("sox -n -r 44100 -c 2 '" + ref + "/referenz.wav' synth 1 sine 300 2>/dev/null").c_str()),
        0);
    auto h = helper();
    // Two lines go to the same process, so a note written per line would show up twice in the
    // count below.
    for (int line = 1; line <= 2; ++line) {
        h->send(nlohmann::json{{"cmd", "speak"},
                               {"model", "base-0.6b"},
                               {"line", line},
                               {"reference", ref},
                               {"text", "Hallo zusammen."}}
                    .dump());
        auto events = h->eventsUntil("done");
        EXPECT_EQ(events.size(), 1u) << events.front();
        EXPECT_GT(events.back()["audio"].get<double>(), 0.3);
    }
    h->send(nlohmann::json{
        {"cmd", "speak"}, {"model", "base-0.6b"}, {"line", 3}, {"reference", ref}, {"text", ""}}
                .dump());
    EXPECT_EQ(h->eventsUntil("done").size(), 1u); // an empty text is no error: espeak says nothing
    auto result = h->process().finish();
    EXPECT_EQ(result.status, 0);
    // Counts each mention of espeak-ng in the error output of the whole run: three lines were
    // spoken, but the note may appear once only.
    std::size_t notes = 0;
    for (std::size_t at = result.err.find("espeak-ng"); at != std::string::npos;
         at = result.err.find("espeak-ng", at + 1))
        ++notes;
    EXPECT_EQ(notes, 1u) << result.err;
}

TEST_F(SpeechFixture, ClosingTheInputWhileSpeakingEndsAtOnceWithoutDone) {
    auto h = helper();
    std::string text;
    // Long enough that the helper is still speaking when its input is closed.
    for (int i = 0; i < 30; ++i)
        text += "Dies ist ein langer Absatz, der lange gesprochen wird. ";
    h->send(
        nlohmann::json{{"cmd", "speak"}, {"model", "customvoice-1.7b"}, {"line", 5}, {"text", text}}.dump());
    // Waiting for the first audio frame proves that speaking has begun; otherwise the input might
    // close before the line started.
    auto first = h->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Narrelle::audioKind);
    auto result = h->process().finish(20);
    EXPECT_EQ(result.status, 0);
    // decodeFrames also adds a failure for a torn frame, so the early end must not cut a frame in
    // half.
    for (const auto& f : decodeFrames(result.out))
        EXPECT_FALSE(f.isEvent("done"));
}

TEST_F(SpeechFixture, RelativeAndTildeStoreFoldersCountFromHome) {
    for (const std::string& value : {std::string("~/stimmen"), std::string("relativ/hub")}) {
        SCOPED_TRACE(value);
        // The folder below HOME where each value should lead. The model is written there only, so
        // the line is spoken only if the helper resolves the value to the same place.
        const std::string root = value[0] == '~' ? temp / "stimmen" : temp / "relativ/hub";
        writeModel(root, "mlx-community/Qwen3-TTS-12Hz-1.7B-CustomVoice-8bit");
        Helper h({{"HOME", temp.path}, {"HF_HUB_CACHE", value}});
        h.nextEvent();
        h.send(R"({"cmd":"speak","model":"customvoice-1.7b","line":1,"text":"Ja."})");
        auto events = h.eventsUntil("done");
        EXPECT_EQ(events.size(), 1u) << events.front();
    }
}
