// Speaking one line in-process with a scripted runtime: frames, the final event and its keys, stops,
// failures, warm-ups and the values handed to the runtime.

#include "NarrelleTestSupport.hpp"
#include "ScriptedRuntime.hpp"

#include "Narrelle/Shaping.hpp"
#include "Narrelle/VoiceService.hpp"

#include <cmath>
#include <set>
#include <thread>

using namespace NarrelleTests;
using Narrelle::VoiceModel;

namespace {

// Timings differ from run to run, so the tests fix which keys an event has and check the values
// separately.
std::set<std::string> keysOf(const nlohmann::json& e) {
    std::set<std::string> keys;
    for (auto& [k, _] : e.items())
        keys.insert(k);
    return keys;
}

// say() hands a line to the service and returns while it is still being spoken. settle() waits for
// the work to finish before the frames are read. The recorded frames are not cleared in between,
// so a second settle() returns the earlier ones too and indexes go on counting.
struct LineFixture : ServiceHarness {
    void say(std::int64_t line, nlohmann::json extra = {}) {
        speak(line, "customvoice-1.7b", std::move(extra));
    }
    std::vector<Frame> settle() {
        service->waitUntilIdle();
        return out.frames();
    }
};

} // namespace

TEST_F(LineFixture, ACompleteLineSendsItsShapedAudioThenDone) {
    // At 24000 samples a second, 7680 samples are 0.32 s, the same as the streaming interval
    // checked below. The last chunk is a short rest.
    runtime.chunks = {tone(7680, 0.03f), tone(7680, 0.03f), tone(100, 0.03f)};
    runtime.chunks[1][5] = std::nanf(""); // a broken sample is silence, never a NaN in the output
    say(4294967297LL, {{"text", "Guten Tag, wie geht es Ihnen heute?"}});
    auto frames = settle();
    // One frame for each of the three chunks, then the final event.
    ASSERT_EQ(frames.size(), 4u);
    std::size_t samples = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(frames[static_cast<std::size_t>(i)].kind, Narrelle::audioKind);
        // The line is 2^32 + 1, and an audio frame has room for its low 32 bits only, which are 1.
        // The final event carries the full number.
        EXPECT_EQ(frames[static_cast<std::size_t>(i)].lineId, 1u);
        samples += frames[static_cast<std::size_t>(i)].samples.size();
    }
    // The gain of 0.12 / 0.03 is limited to 3 and decided by the first chunk.
    EXPECT_FLOAT_EQ(frames[0].samples[0], 0.09f);
    EXPECT_FLOAT_EQ(frames[1].samples[4], 0.09f);
    EXPECT_EQ(frames[1].samples[5], 0.0f);
    const auto& done = frames[3].event;
    EXPECT_EQ(keysOf(done), (std::set<std::string>{"event", "line", "audio", "generation", "firstAudio",
                                                   "gain", "trimmed"}));
    EXPECT_EQ(done["event"], "done");
    EXPECT_EQ(done["line"], 4294967297LL);
    // The reported length is in seconds and has to match the samples that were really sent.
    EXPECT_DOUBLE_EQ(done["audio"].get<double>(), static_cast<double>(samples) / 24000);
    EXPECT_FLOAT_EQ(done["gain"].get<float>(), 3.0f);
    EXPECT_EQ(done["trimmed"], false);
    // The first audio comes during the generation, so its time cannot be the longer one.
    EXPECT_LE(done["firstAudio"].get<double>(), done["generation"].get<double>());
    auto request = runtime.requests().at(0);
    EXPECT_EQ(request.language, "German");
    EXPECT_DOUBLE_EQ(request.streamingInterval, 0.32);
    // The limit grows with the estimated speaking time of the text, so the test works it out from
    // the same functions instead of fixing a number.
    EXPECT_EQ(request.parameters.maxTokens, Narrelle::tokenBudget(Narrelle::estimatedSeconds(request.text)));
    EXPECT_FLOAT_EQ(request.parameters.topP, 1.0f);
    EXPECT_EQ(request.parameters.topK, 50);
    EXPECT_FLOAT_EQ(request.parameters.repetitionPenalty, 1.05f);
    EXPECT_EQ(request.parameters.repetitionContextSize, 20);
    EXPECT_GE(runtime.releases, 1);
}

TEST_F(LineFixture, ATrimmedLineStopsTheGenerationAndSaysSo) {
    // One second of sound, half a second of silence, then sound again. The silence makes the
    // service stop before it asks for the third chunk.
    runtime.chunks = {tone(24000, 0.1f), tone(12000, 0.0f), tone(7680, 0.1f)};
    say(2);
    auto frames = settle();
    ASSERT_EQ(frames.size(), 3u); // the quiet chunk is cut, the last one never read
    // Of the 12000 quiet samples 2880 are kept, which is 0.12 s. The line is then (24000 + 2880) /
    // 24000 = 1.12 s long.
    EXPECT_EQ(frames[1].samples.size(), 2880u);
    EXPECT_EQ(frames[2].event["trimmed"], true);
    EXPECT_DOUBLE_EQ(frames[2].event["audio"].get<double>(), (24000.0 + 2880) / 24000);
    // The stream has to be let go although it still had a chunk to give.
    EXPECT_EQ(runtime.streamsReleased, 1);
}

TEST_F(LineFixture, QuietOrEmptyLinesReportGainOne) {
    runtime.chunks = {tone(2000, 0.05f)}; // fewer than eight loud blocks
    say(1);
    settle();
    runtime.chunks.clear(); // a generation without any chunk
    say(2);
    auto frames = settle();
    ASSERT_EQ(frames.size(), 3u);
    // The samples come out unchanged. With enough loud blocks the gain would have been 0.12 / 0.05
    // = 2.4.
    EXPECT_EQ(frames[0].samples, tone(2000, 0.05f));
    EXPECT_EQ(frames[1].event["gain"], 1.0);
    const auto& empty = frames[2].event;
    EXPECT_EQ(empty["line"], 2);
    EXPECT_EQ(empty["audio"], 0.0);
    EXPECT_EQ(empty["gain"], 1.0);
    // No audio ever came, so the time to the first audio is reported as the time of the whole
    // generation.
    EXPECT_EQ(empty["firstAudio"], empty["generation"]);
}

TEST_F(LineFixture, StopKeepsTheChunkInHandAndSendsOnlyTheLine) {
    // 50 chunks at 20 ms each take about a second, so the stop after 150 ms falls in the middle of
    // the line.
    runtime.chunks.assign(50, tone(480, 0.1f));
    runtime.chunkDelay = 0.02;
    say(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    handle({{"cmd", "stop"}});
    auto frames = settle();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_LT(frames.size(), 50u);
    // A stopped line reports no length, gain or timings. The comparison is exact, so any
    // additional key fails.
    EXPECT_EQ(frames.back().event, (nlohmann::json{{"event", "done"}, {"line", 7}, {"stopped", true}}));
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        EXPECT_EQ(frames[i].kind, Narrelle::audioKind);
}

TEST_F(LineFixture, ANewLineEndsThePlayingOneBeforeItsOwnAudio) {
    runtime.chunks.assign(30, tone(480, 0.1f));
    runtime.chunkDelay = 0.01;
    say(7);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto handled = std::chrono::steady_clock::now();
    say(8);
    ASSERT_TRUE(out.waitFor("done", 1));
    auto frames = settle();
    std::size_t stopped = 0;
    while (stopped < frames.size() && !frames[stopped].isEvent("done"))
        ++stopped;
    ASSERT_LT(stopped, frames.size());
    EXPECT_EQ(frames[stopped].event, (nlohmann::json{{"event", "done"}, {"line", 7}, {"stopped", true}}));
    for (std::size_t i = 0; i < stopped; ++i)
        EXPECT_EQ(frames[i].lineId, 7u);
    for (std::size_t i = stopped + 1; i + 1 < frames.size(); ++i)
        EXPECT_EQ(frames[i].lineId, 8u);
    EXPECT_EQ(frames.back().event["line"], 8);
    EXPECT_EQ(frames.back().event["trimmed"], false);
    // Line 8 waited out the pause after line 7, and a line after a long-finished one pauses too.
    EXPECT_GE(std::chrono::steady_clock::now() - handled, std::chrono::milliseconds(120));
    // One chunk without delay takes almost no time, so the 120 ms measured below can only come
    // from the pause.
    runtime.chunks = {tone(480, 0.1f)};
    runtime.chunkDelay = 0;
    const auto again = std::chrono::steady_clock::now();
    say(9);
    settle();
    EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(120));
}

// Audio sent before the error is not taken back. The runtime's message goes out unchanged, and
// "failed" takes the place of "done", so a line has one final event.
TEST_F(LineFixture, ARuntimeErrorFailsTheLineAfterItsAudio) {
    runtime.chunks = {tone(480, 0.1f)};
    runtime.failAtEnd = "Der Decoder ist abgestürzt.";
    say(3);
    auto frames = settle();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, Narrelle::audioKind);
    EXPECT_EQ(frames[1].event, (nlohmann::json{{"event", "failed"},
                                               {"line", 3},
                                               {"model", "customvoice-1.7b"},
                                               {"message", "Der Decoder ist abgestürzt."}}));
}

TEST_F(LineFixture, WarmUpsSendNoAudio) {
    runtime.chunks = {tone(7680, 0.1f)};
    handle({{"cmd", "prepare"}, {"model", "customvoice-1.7b"}, {"speaker", "Vivian"}});
    auto frames = settle();
    ASSERT_EQ(frames.size(), 1u);
    // "load" is present here because the warm-up also generates speech. For a model that is only
    // loaded the key is missing, as checked further down.
    EXPECT_EQ(keysOf(frames[0].event), (std::set<std::string>{"event", "model", "load", "seconds"}));
    EXPECT_EQ(frames[0].event["model"], "customvoice-1.7b");
    auto request = runtime.requests().at(0);
    // The command brought no text, so the service uses its own short one, along with the default
    // temperature.
    EXPECT_EQ(request.text, "Hallo.");
    EXPECT_EQ(request.speaker, "Vivian");
    EXPECT_FLOAT_EQ(request.parameters.temperature, 0.9f);

    // The clone model without a reference is only loaded; no cache is released after that.
    const int releases = runtime.releases;
    handle({{"cmd", "prepare"}, {"model", "base-0.6b"}});
    frames = settle();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(keysOf(frames[1].event), (std::set<std::string>{"event", "model", "seconds"}));
    EXPECT_EQ(frames[1].event["model"], "base-0.6b");
    // Still the one request of the first warm-up: the second "prepare" generated nothing.
    EXPECT_EQ(runtime.requests().size(), 1u);
    EXPECT_EQ(runtime.releases, releases + 1); // only for dropping the custom voice before the load
}

TEST_F(LineFixture, TemperaturesOutsideTheSaneRangeAreMended) {
    runtime.chunks = {};
    // Missing, zero, negative and non-numeric values fall back to 0.9. So does 1e39, which is
    // beyond the largest float of about 3.4e38. A usable value above 2 is cut down to 2, as with
    // 5.
    const std::vector<std::pair<nlohmann::json, float>> cases = {{nlohmann::json(), 0.9f},
                                                                 {0, 0.9f},
                                                                 {-1, 0.9f},
                                                                 {1e39, 0.9f},
                                                                 {"1.2", 0.9f},
                                                                 {1.2, 1.2f},
                                                                 {5, 2.0f},
                                                                 {2, 2.0f}};
    for (const auto& [value, expected] : cases) {
        nlohmann::json extra = nlohmann::json::object();
        // A null value stands for leaving the key out altogether.
        if (!value.is_null())
            extra["temperature"] = value;
        say(1, extra);
        // Waiting in each round makes sure that the last recorded request belongs to this value.
        settle();
        EXPECT_FLOAT_EQ(runtime.requests().back().parameters.temperature, expected) << value;
    }
    // NaN cannot be written in JSON; a command built in code carries it.
    say(1, {{"temperature", std::nan("")}});
    settle();
    EXPECT_FLOAT_EQ(runtime.requests().back().parameters.temperature, 0.9f);
}
