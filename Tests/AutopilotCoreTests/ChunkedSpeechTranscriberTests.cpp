/*
 * Checks how mono audio at 48,000 frames per second is split into overlapping chunks, measured,
 * handed to a recogniser window by window and joined again into words and issues. The plan, signal
 * and classification tests fix the rules for geometry, level and errors; the transcriber tests
 * then run the whole path over synthetic tones. A scripted recogniser records each window it
 * receives and answers from a lambda, so what was heard can be compared with what was kept.
 * Failure texts are compared in full, which ties these tests to the exact German wording.
 */
#include "AutopilotCore/Transcription/ChunkedSpeechTranscriber.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <limits>

using namespace AutopilotCore;
using PodcastCore::PodcastError;
using PodcastCore::TranscriptWord;

namespace {

// Positions here are frame counts, so 25 s, the length of a chunk's own part, is 1,200,000 frames.
constexpr std::int64_t second = 48'000;

// Silence with a 1 kHz tone at 0.1 in each [from, to) stretch.
std::vector<float> tones(std::int64_t frames, std::vector<std::pair<std::int64_t, std::int64_t>> spans) {
    std::vector<float> s(static_cast<size_t>(frames), 0.0f);
    // The phase follows the absolute frame and one period is 48 frames, so a tone starting on a
    // whole second begins with a sample at 0. That is why the tests allow a few frames between a
    // tone's start and the first active frame.
    for (auto [from, to] : spans)
        for (std::int64_t i = from; i < to; ++i)
            s[static_cast<size_t>(i)] =
                static_cast<float>(0.1 * std::sin(2 * M_PI * 1000.0 * double(i) / 48000.0));
    return s;
}

TranscriptWord word(std::int64_t start, std::int64_t end, std::string text = "wort",
                    double confidence = 0.9) {
    // Separate calls draw on different counter values until the 8-bit counter wraps after 256
    // calls. It has no lock, so call this from one thread only.
    static std::uint8_t n = 0;
    return TranscriptWord{TestSupport::fixedID(++n, 0x71), std::move(text), start, end, confidence};
}

// A scripted recogniser that records every window and answers through `answer`.
struct Script {
    std::vector<SpeechAudioWindow> windows;
    std::function<std::vector<TranscriptWord>(const SpeechAudioWindow&)> answer;
    std::vector<double> progress;

    PodcastCore::TranscriptionResult run(const FloatAudio& audio, const PipelineCancellation& cancel) {
        return ChunkedSpeechTranscriber().run(
            audio, cancel,
            [this](const SpeechAudioWindow& w) {
                // Recorded before the answer is asked for, so a window whose answer throws still
                // counts; the cancellation test relies on this. The vector has no lock, so a
                // script suits only runs that call the recogniser from one thread at a time.
                windows.push_back(w);
                return answer(w);
            },
            [this](double f) { progress.push_back(f); });
    }
};

// Catches only PodcastError. Another exception type leaves the function and fails the test, and a
// body that throws nothing yields a text that matches none of the expected messages.
std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PodcastError& e) {
        return e.what();
    }
    return "(kein Fehler)";
}

TEST(SpeechChunkPlan, LaysOutOverlappingChunks) {
    struct Case {
        std::int64_t frames;
        // Each entry gives the range a chunk reads, then the range it owns. The own ranges meet
        // without a gap at multiples of 1,200,000 frames; the read range goes up to 96,000 frames
        // (2 s) further on both sides and is clipped to the audio.
        std::vector<SpeechChunk> chunks;
    };
    // One frame more than 25 s already makes a second chunk: it owns the single frame 1,200,000
    // but reads from 1,104,000, so the recogniser still gets 2 s of context.
    const Case cases[] = {
        {0, {}},
        {1'200'000, {{0, 1'200'000, 0, 1'200'000}}},
        {1'200'001, {{0, 1'200'001, 0, 1'200'000}, {1'104'000, 1'200'001, 1'200'000, 1'200'001}}},
        {2'880'000,
         {{0, 1'296'000, 0, 1'200'000},
          {1'104'000, 2'496'000, 1'200'000, 2'400'000},
          {2'304'000, 2'880'000, 2'400'000, 2'880'000}}},
    };
    for (const auto& c : cases) {
        const SpeechChunkPlan plan(c.frames);
        // Fatal on purpose: with a wrong count the loop below would index chunks the plan does not
        // have.
        ASSERT_EQ(plan.count(), static_cast<std::int64_t>(c.chunks.size())) << c.frames;
        for (size_t i = 0; i < c.chunks.size(); ++i)
            EXPECT_EQ(plan[static_cast<std::int64_t>(i)], c.chunks[i]) << c.frames << " chunk " << i;
    }
    // A negative length gives an empty plan, as zero does.
    EXPECT_EQ(SpeechChunkPlan(-5).count(), 0);
    // The length is capped at 124,416,000,000 frames, which is 30 days at 48 kHz; divided by
    // 1,200,000 that gives 103,680 chunks. The largest 64-bit value shows that the chunk
    // arithmetic does not overflow on the way.
    const SpeechChunkPlan huge(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(huge.frameCount, 124'416'000'000);
    EXPECT_EQ(huge.count(), 103'680);
}

TEST(SpeechChunkPlan, EveryWordBelongsToTheChunkHoldingItsMidpoint) {
    const SpeechChunkPlan plan(2'880'000);
    struct Case {
        std::int64_t start, end;
        bool first, second;
    };
    // The midpoint is rounded down and the own range is half-open: 1,199,000 to 1,201,001 has its
    // middle at 1,200,000.5, becomes 1,200,000 and goes to the second chunk. One frame lower goes
    // to the first, so a word at a seam is taken exactly once. Empty and reversed spans belong to
    // neither chunk.
    const Case cases[] = {
        {1'199'000, 1'201'001, false, true}, // midpoint 1,200,000
        {1'199'000, 1'201'000, false, true}, // midpoint 1,200,000
        {1'198'999, 1'201'000, true, false}, // midpoint 1,199,999
        {1'100'000, 1'100'000, false, false}, {1'100'001, 1'100'000, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan[0].accepts(c.start, c.end), c.first) << c.start << "-" << c.end;
        EXPECT_EQ(plan[1].accepts(c.start, c.end), c.second) << c.start << "-" << c.end;
    }
}

TEST(SpeechSignal, MeasuresActiveStretchAndRefusesBadInput) {
    PipelineCancellation cancel;
    auto samples = tones(10 * second, {{2 * second, 3 * second}});
    // The NaN lies beyond the first two windows measured below, so they must succeed: only samples
    // inside the requested window are checked.
    samples[static_cast<size_t>(8 * second + 5)] = std::numeric_limits<float>::quiet_NaN();
    const FloatAudio audio(samples, 1);
    // The window runs from 1 s to 4 s and the tone from 2 s to 3 s. The active positions count
    // from the window's start, hence 1 s and 2 s below.
    const auto s = speechSignal(audio, second, 4 * second, cancel);
    EXPECT_NEAR(s.peak, 0.1, 1e-3);
    // A sine of peak 0.1 has an RMS of 0.1/√2. It fills one of the three seconds, so the mean
    // square falls to a third and the RMS by √3, to about 0.041.
    EXPECT_NEAR(s.rms, 0.1 / std::sqrt(2.0) / std::sqrt(3.0), 1e-3);
    EXPECT_NEAR(static_cast<double>(s.firstActive), double(second), 2);
    EXPECT_NEAR(static_cast<double>(s.lastActive), double(2 * second), 50);
    EXPECT_FALSE(s.isNearDigitalSilence());
    const auto quiet = speechSignal(audio, 4 * second, 5 * second, cancel);
    EXPECT_TRUE(quiet.isNearDigitalSilence());
    // With nothing active, the first active position equals the window's length, here 4 s to 5 s
    // and so 48,000 frames. Callers must not take it for a position inside the window.
    EXPECT_EQ(quiet.firstActive, second);

    // The bad sample sits just after 8 s, yet the message says 00:07.000: it gives the time at
    // which the measured window begins, not that of the sample.
    EXPECT_EQ(failureOf([&] { speechSignal(audio, 7 * second + 12, 9 * second, cancel); }),
              "Ungültige Audiowerte in der Sprachquelle bei 00:07.000.");
    // A negative start, an empty window and an end one frame past the audio are refused alike. The
    // explicit captures are there because a lambda cannot capture structured bindings directly
    // before C++20.
    for (auto [first, last] : {std::pair<std::int64_t, std::int64_t>{-1, 10}, {5, 5}, {0, 10 * second + 1}})
        EXPECT_EQ(failureOf([&, first = first, last = last] { speechSignal(audio, first, last, cancel); }),
                  "Ungültiges Mono-Analysefenster.");
    const FloatAudio stereo(std::vector<float>(200, 0.1f), 2);
    EXPECT_EQ(failureOf([&] { speechSignal(stereo, 0, 10, cancel); }), "Ungültiges Mono-Analysefenster.");
    // Cancelling comes last because the flag stays set: every later measurement with this object
    // would throw as well.
    cancel.cancel();
    EXPECT_THROW(speechSignal(audio, 0, 10, cancel), Base::CancellationError);
}

// An error whose chain holds `depth` errors, the innermost with the given domain and code.
std::exception_ptr chain(int depth, const std::string& innerDomain, int innerCode,
                         const std::string& outerDomain, int outerCode) {
    // Built from the inside out: each pass wraps the error so far, and the pass with i == 1 makes
    // the outermost one. With depth 1 the loop does not run, so the outer domain and code are
    // ignored.
    std::exception_ptr e = std::make_exception_ptr(SpeechPlatformError(innerDomain, innerCode, "innen"));
    for (int i = depth - 1; i >= 1; --i)
        e = std::make_exception_ptr(i == 1 ? SpeechPlatformError(outerDomain, outerCode, "außen", e)
                                           : SpeechPlatformError("Zwischen", i, "mitte", e));
    return e;
}

// The search for "no speech" goes eight errors deep. Found there, it outranks the outer error,
// even one that would be fatal alone; at the ninth place it is not seen and the outermost error
// decides. A SpeechFailure passes through unchanged, and a PodcastError becomes fatal with code 1.
TEST(SpeechFailure, ClassifiesErrorsAndTheirChains) {
    using K = SpeechFailure::Kind;
    struct Case {
        const char* name;
        std::exception_ptr error;
        K kind;
        std::string description;
        std::string domain;
        int code;
    };
    const std::string longText(400, 'x');
    const Case cases[] = {
        {"own failure", std::make_exception_ptr(SpeechFailure(K::retryable, "KorvelSpeech", 0, "Zeitlimit")),
         K::retryable, "Zeitlimit", "KorvelSpeech", 0},
        {"no speech itself", chain(1, "kAFAssistantErrorDomain", 1110, "", 0), K::noSpeech,
         "In diesem Abschnitt wurde keine Sprache erkannt.", "kAFAssistantErrorDomain", 1110},
        {"no speech fourth", chain(4, "kAFAssistantErrorDomain", 1110, "Andere", 7), K::noSpeech,
         "In diesem Abschnitt wurde keine Sprache erkannt.", "kAFAssistantErrorDomain", 1110},
        {"no speech eighth", chain(8, "kAFAssistantErrorDomain", 1110, "Andere", 7), K::noSpeech,
         "In diesem Abschnitt wurde keine Sprache erkannt.", "kAFAssistantErrorDomain", 1110},
        {"ninth: outer retryable", chain(9, "kAFAssistantErrorDomain", 1110, "kAFAssistantErrorDomain", 203),
         K::retryable, "außen", "kAFAssistantErrorDomain", 203},
        {"ninth: outer fatal", chain(9, "kAFAssistantErrorDomain", 1110, "Andere", 7), K::fatal,
         "außen", "Andere", 7},
        {"switched off", chain(1, "kLSRErrorDomain", 201, "", 0), K::fatal,
         "Apples Spracherkennung ist deaktiviert. In den Systemeinstellungen die Diktierfunktion aktivieren "
         "und "
         "die Spracherkennungsfreigabe prüfen.", "kLSRErrorDomain", 201},
        {"1101", chain(1, "kAFAssistantErrorDomain", 1101, "", 0), K::retryable,
         "innen", "kAFAssistantErrorDomain", 1101},
        {"1107", chain(1, "kAFAssistantErrorDomain", 1107, "", 0), K::retryable,
         "innen", "kAFAssistantErrorDomain", 1107},
        {"other code", chain(1, "kAFAssistantErrorDomain", 1108, "", 0), K::fatal,
         "innen", "kAFAssistantErrorDomain", 1108},
        {"own error cut", std::make_exception_ptr(PodcastError(longText)), K::fatal,
         std::string(350, 'x'), "PodcastError", 1},
    };
    for (const auto& c : cases) {
        const auto f = SpeechFailure::classify(c.error);
        EXPECT_EQ(f.kind, c.kind) << c.name;
        // The user reads the German detail; domain and code stay in the failure for diagnostics.
        EXPECT_EQ(f.errorDescription(), c.description) << c.name;
        EXPECT_EQ(f.domain, c.domain) << c.name;
        EXPECT_EQ(f.code, c.code) << c.name;
    }
    // The cut counts characters, so umlauts are never split.
    const auto umlauts =
        SpeechFailure::classify(std::make_exception_ptr(PodcastError(std::string(800, 'a') + "ä")));
    // The umlaut lies behind the cut, so 350 one-byte characters remain.
    EXPECT_EQ(umlauts.detail.size(), 350u);
    const auto wide = SpeechFailure::classify(std::make_exception_ptr(PodcastError([] {
        std::string s;
        for (int i = 0; i < 400; ++i)
            s += "ü";
        return s;
    }())));
    // 350 characters of two bytes each. A cut that counted bytes would stop at 350 bytes, after
    // 175 characters.
    EXPECT_EQ(wide.detail.size(), 700u);
}

// Silence is a valid result with no words and no issues, unlike audible sound without text, which
// ends in an error. The skipped chunks still count as done, so progress reaches 1.
TEST(ChunkedSpeechTranscriber, SilenceNeverReachesTheRecogniser) {
    PipelineCancellation cancel;
    const FloatAudio silence(std::vector<float>(static_cast<size_t>(60 * second), 0.0f), 1);
    Script script;
    script.answer = [](const SpeechAudioWindow&) { return std::vector<TranscriptWord>{}; };
    const auto result = script.run(silence, cancel);
    EXPECT_TRUE(result.words.empty());
    EXPECT_TRUE(result.issues.empty());
    EXPECT_TRUE(script.windows.empty());
    EXPECT_EQ(script.progress.back(), 1.0);
}

TEST(ChunkedSpeechTranscriber, TrimsScalesAndKeepsEachWordOnce) {
    PipelineCancellation cancel;
    // Speech at 10-12 s, across the first seam (24.5-25.5 s) and at 55-56 s; the third chunk's own part
    // (50-60 s) holds the last tone, the stretch 26-49 s is silent.
    const FloatAudio audio(tones(60 * second, {{10 * second, 12 * second},
                                               {24 * second + second / 2, 25 * second + second / 2},
                                               {55 * second, 56 * second}}),
                           1);
    Script script;
    // The recogniser hears one word per tone inside its window, like a real one would twice at a seam.
    script.answer = [](const SpeechAudioWindow& w) {
        // A tone counts as heard only if it lies wholly in the window. Chunk 0's window ends near
        // 25.75 s and chunk 1 reads from 23 s, so both report the tone at 24.5-25.5 s. Its
        // midpoint is exactly 25 s, so only chunk 1 keeps the word.
        std::vector<TranscriptWord> out;
        for (auto [a, b] : {std::pair{10 * second, 12 * second},
                            {24 * second + second / 2, 25 * second + second / 2},
                            {55 * second, 56 * second}})
            if (a >= w.first && b <= w.last)
                out.push_back(word(a, b, "w" + std::to_string(a)));
        return out;
    };
    const auto result = script.run(audio, cancel);
    ASSERT_EQ(script.windows.size(), 3u);
    // Chunk 0 reads 0..27 s; its audible part is 10..25.5 s, widened by 0.25 s.
    EXPECT_NEAR(double(script.windows[0].first), 10 * second - 12'000, 2);
    // The end has more leeway than the start because the sine crosses 0 twice in each 48-frame
    // period, which makes the last active frame less exact.
    EXPECT_NEAR(double(script.windows[0].last), 25.5 * second + 12'000, 50);
    // A peak of 0.1 is brought up to 0.8.
    EXPECT_NEAR(script.windows[0].gain, 8.0, 1e-3);
    // The margin around the audible part never reaches back past the chunk's read range, which
    // begins at 23 s here.
    EXPECT_GE(script.windows[1].first, 1'104'000);
    ASSERT_EQ(result.words.size(), 3u);
    EXPECT_EQ(result.words[0].start, 10 * second);
    EXPECT_EQ(result.words[1].start, 24 * second + second / 2);
    EXPECT_EQ(result.words[2].start, 55 * second);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_TRUE(std::is_sorted(script.progress.begin(), script.progress.end()));
    EXPECT_EQ(script.progress.back(), 1.0);
}

// Chunk 1 reads from 23 s and so contains the tone at 24 s, but owns 25-50 s, which is silent.
// Whether a chunk is heard at all depends on its own part: anything heard in the overlap would be
// dropped later.
TEST(ChunkedSpeechTranscriber, ChunkWithSilentOwnPartIsSkipped) {
    PipelineCancellation cancel;
    // The tone lies in chunk 0's own part and in chunk 1's overlap only.
    const FloatAudio audio(tones(50 * second, {{24 * second, 24 * second + second / 2}}), 1);
    Script script;
    script.answer = [](const SpeechAudioWindow& w) {
        // Taking off the 0.25 s margins gives back about the tone itself, whose midpoint near
        // 24.25 s lies in chunk 0's own part.
        return std::vector{word(w.first + 12'000, w.last - 12'000)};
    };
    const auto result = script.run(audio, cancel);
    EXPECT_EQ(script.windows.size(), 1u);
    EXPECT_EQ(result.words.size(), 1u);
}

TEST(ChunkedSpeechTranscriber, RefusesInvalidAnswersAsFatal) {
    // The audio makes two chunks, but 25-30 s is silent, so only chunk 0 is heard, with a window
    // of about 4.75-20.25 s.
    const FloatAudio audio(tones(30 * second, {{5 * second, 20 * second}}), 1);
    // The range named is the chunk's own part, 0-25 s, not the trimmed window the recogniser
    // received.
    const std::string refused =
        "Spracherkennung bei 00:00.000–00:25.000: Die Spracherkennung lieferte ungültige "
        "Wortzeiten. Vorhandenes Transkript bleibt erhalten.";
    struct Case {
        const char* name;
        std::function<std::vector<TranscriptWord>(const SpeechAudioWindow&)> answer;
        bool valid;
    };
    const auto one = [](auto make) {
        return [make](const SpeechAudioWindow& w) { return std::vector<TranscriptWord>{make(w)}; };
    };
    // The limits are inclusive: 200,000 words, 1,000 bytes of text and a confidence of exactly 1
    // pass, and one step further is refused. Times are checked against the window, so a single
    // frame outside it is enough. One bad word makes the whole answer fatal; it is not dropped by
    // itself. The vectors hold copies of one word, so repeated IDs and times are accepted.
    const Case cases[] = {
        {"200,001 words",
         [](const SpeechAudioWindow& w) {
             return std::vector<TranscriptWord>(200'001, word(w.first, w.first + 10));
         },
         false},
        {"200,000 words",
         [](const SpeechAudioWindow&) {
             return std::vector<TranscriptWord>(200'000, word(6 * second, 6 * second + 10));
         },
         true},
        {"start before", one([](auto& w) { return word(w.first - 1, w.first + 100); }), false},
        {"end after", one([](auto& w) { return word(w.last - 100, w.last + 1); }), false},
        {"empty span", one([](auto& w) { return word(w.first + 100, w.first + 100); }), false},
        {"confidence above one", one([](auto& w) { return word(w.first, w.last, "a", 1.0000001); }), false},
        {"confidence NaN", one([](auto& w) { return word(w.first, w.last, "a", std::nan("")); }), false},
        {"confidence negative", one([](auto& w) { return word(w.first, w.last, "a", -0.01); }), false},
        {"empty text", one([](auto& w) { return word(w.first, w.last, ""); }), false},
        {"1,001 bytes", one([](auto& w) { return word(w.first, w.last, std::string(1001, 'a')); }), false},
        {"1,000 bytes, confidence 1 and -0",
         [](const SpeechAudioWindow& w) {
             return std::vector{word(w.first, w.last, std::string(1000, 'a'), 1.0),
                                word(w.first, w.last, "b", -0.0)};
         },
         true},
    };
    for (const auto& c : cases) {
        PipelineCancellation cancel;
        Script script;
        script.answer = c.answer;
        if (c.valid)
            EXPECT_NO_THROW(script.run(audio, cancel)) << c.name;
        else
            EXPECT_EQ(failureOf([&] { script.run(audio, cancel); }), refused) << c.name;
    }
}

TEST(ChunkedSpeechTranscriber, FallsBackToSubWindowsAndRecordsIssues) {
    PipelineCancellation cancel;
    const FloatAudio audio(tones(50 * second, {{1 * second, 49 * second}}), 1);
    Script script;
    // The whole chunk 0 hears a word only in its overlap; of its pieces only the second hears one.
    // Chunk 1 fails whole with a retryable error, and so do all pieces from 19 s on.
    script.answer = [](const SpeechAudioWindow& w) -> std::vector<TranscriptWord> {
        // For chunk 0 the word ends with the window at 27 s, outside the own part that stops at 25
        // s. It is dropped, and a whole chunk without a kept word is then heard again in pieces of
        // up to 10 s.
        if (w.last - w.first > 20 * second && w.first < 20 * second)
            return {word(w.last - 100, w.last)};
        // Only the piece owning 10-20 s has a window that covers 15-16 s; the first piece's window
        // ends by 12 s.
        if (w.last - w.first <= 20 * second && w.first <= 15 * second && w.last >= 16 * second)
            return {word(15 * second, 16 * second)};
        if (w.first < 5 * second)
            return {};
        throw SpeechPlatformError("kAFAssistantErrorDomain", 1101, "Dienst beschäftigt");
    };
    const auto result = script.run(audio, cancel);
    // Chunk 0 whole and in 3 pieces, chunk 1 (retryable error whole) in 3 pieces.
    ASSERT_EQ(script.windows.size(), 8u);
    // The pieces get the same trimming as whole chunks: the tone starts at 1 s, so the window
    // starts at 0.75 s.
    EXPECT_NEAR(double(script.windows[1].first), 1 * second - 12'000, 2); // piece 0 reads from 0
    EXPECT_LE(script.windows[1].last, 12 * second);
    ASSERT_EQ(result.words.size(), 1u);
    // Own parts of the pieces without text: 0-10 s and 20-25 s of chunk 0, then 25-35, 35-45 and
    // 45-50 s of chunk 1. The piece at 10-20 s produced the word and is missing here.
    const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{0, 480'000},
                                                                       {960'000, 1'200'000},
                                                                       {1'200'000, 1'680'000},
                                                                       {1'680'000, 2'160'000},
                                                                       {2'160'000, 2'400'000}};
    ASSERT_EQ(result.issues.size(), ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(result.issues[i].start, ranges[i].first) << i;
        EXPECT_EQ(result.issues[i].end, ranges[i].second) << i;
    }
    EXPECT_EQ(result.issues[0].message,
              "Abschnitt mit Audiosignal ohne sicheren Text · Hörbares Signal, aber kein "
              "sicherer Text im Analyseabschnitt.");
    // A piece that fails with a retryable error passes its own detail on to the issue; a piece
    // that only heard nothing gets the general sentence above.
    EXPECT_EQ(
        result.issues[2].message,
        "Abschnitt mit Audiosignal ohne sicheren Text · Dienst beschäftigt");
    EXPECT_TRUE(std::is_sorted(script.progress.begin(), script.progress.end()));
    EXPECT_EQ(script.progress.back(), 1.0);

    // Sound was audible but no window gave a word, so the run fails instead of returning nothing
    // but issues. The message quotes the first issue, the piece at 0-10 s.
    Script nothing;
    nothing.answer = [](const SpeechAudioWindow&) { return std::vector<TranscriptWord>{}; };
    EXPECT_EQ(
        failureOf([&] { nothing.run(audio, cancel); }),
        "Keine Sprache sicher erkannt. Erster Prüfbereich 00:00.000–00:10.000. Abschnitt mit Audiosignal "
        "ohne "
        "sicheren Text · Hörbares Signal, aber kein sicherer Text im Analyseabschnitt. "
        "Vorhandenes Transkript bleibt erhalten.");
}

TEST(ChunkedSpeechTranscriber, FatalFailuresNameTheirRange) {
    const FloatAudio audio(tones(100 * second, {{0, 100 * second}}), 1);
    {
        PipelineCancellation cancel;
        Script script;
        script.answer = [](const SpeechAudioWindow& w) -> std::vector<TranscriptWord> {
            // Chunk 3 reads from 73 s and is the first whole chunk to begin after 70 s. The
            // message still names its own part, 75-100 s.
            if (w.first > 70 * second)
                throw SpeechPlatformError("kLSRErrorDomain", 201, "aus");
            return {word(w.first + second, w.first + 2 * second)};
        };
        EXPECT_EQ(
            failureOf([&] { script.run(audio, cancel); }),
            "Spracherkennung bei 01:15.000–01:40.000: Apples Spracherkennung ist deaktiviert. In den "
            "Systemeinstellungen die Diktierfunktion aktivieren und die Spracherkennungsfreigabe prüfen. "
            "Vorhandenes Transkript bleibt erhalten.");
    }
    {
        // A fatal piece after a non-fatal whole chunk names the piece.
        PipelineCancellation cancel;
        Script script;
        script.answer = [](const SpeechAudioWindow& w) -> std::vector<TranscriptWord> {
            // Only whole chunks are longer than 20 s, so the retryable error sends chunk 0 into
            // pieces, and the second piece meets the plain exception. An exception of an unknown
            // type counts as fatal.
            if (w.last - w.first > 20 * second)
                throw SpeechFailure(SpeechFailure::Kind::retryable, "KorvelSpeech", 0, "Zeitlimit");
            if (w.first > 5 * second)
                throw std::runtime_error("kaputt");
            return {word(w.first + second, w.first + 2 * second)};
        };
        // The detail "kaputt" gets a full stop before the closing sentence, while details that
        // already end in one, as above, get no second.
        EXPECT_EQ(
            failureOf([&] { script.run(audio, cancel); }),
            "Spracherkennung bei 00:10.000–00:20.000: kaputt. Vorhandenes Transkript "
            "bleibt erhalten.");
    }
    {
        auto samples = tones(60 * second, {{0, 60 * second}});
        // At 30 s the bad sample is beyond chunk 0's reading range (0-27 s), so chunk 0 completes
        // first. The time in the message is 25 s, where chunk 1's own part begins, not 23 s, where
        // its reading starts.
        samples[static_cast<size_t>(30 * second)] = std::numeric_limits<float>::infinity();
        const FloatAudio broken(samples, 1);
        PipelineCancellation cancel;
        Script script;
        script.answer = [](const SpeechAudioWindow& w) {
            return std::vector{word(w.first + second, w.first + 2 * second)};
        };
        EXPECT_EQ(failureOf([&] { script.run(broken, cancel); }),
                  "Spracherkennung bei 00:25.000–00:50.000: Ungültige Audiowerte in der Sprachquelle bei "
                  "00:25.000. "
                  "Vorhandenes Transkript bleibt erhalten.");
    }
    {
        PipelineCancellation cancel;
        const FloatAudio stereo(std::vector<float>(4800, 0.1f), 2);
        Script script;
        script.answer = [](const SpeechAudioWindow&) { return std::vector<TranscriptWord>{}; };
        // Checked before any chunk is started: the message has no time range, and the recogniser
        // is not called.
        EXPECT_EQ(failureOf([&] { script.run(stereo, cancel); }),
                  "Spracherkennung erwartet eine Mono-Analysequelle.");
        EXPECT_TRUE(script.windows.empty());
    }
}

TEST(ChunkedSpeechTranscriber, CancellationIsNeverClassified) {
    const FloatAudio audio(tones(60 * second, {{0, 60 * second}}), 1);
    PipelineCancellation cancel;
    Script script;
    // The recogniser reports an ordinary error after the job was cancelled: cancellation wins.
    script.answer = [&](const SpeechAudioWindow&) -> std::vector<TranscriptWord> {
        // The error thrown next would count as "no speech" and lead to the pieces of the chunk.
        // One recorded window and no progress show that the run stops at once.
        cancel.cancel();
        throw SpeechPlatformError("kAFAssistantErrorDomain", 1110, "keine Sprache");
    };
    EXPECT_THROW(script.run(audio, cancel), Base::CancellationError);
    EXPECT_EQ(script.windows.size(), 1u);
    EXPECT_TRUE(script.progress.empty());
}

} // namespace

// Chunks heard side by side give what one after the other gives: the words and issues in chunk order, and
// the failure of the earliest chunk that fails, even when a later one fails first.
TEST(ChunkedSpeechTranscriber, SideBySideGivesTheResultOfOneAfterTheOther) {
    // 130 s make six chunks, more than the four that may run at once.
    const FloatAudio audio(tones(130 * second, {{0, 130 * second}}), 1);
    // Called from several threads: no shared counter.
    const auto heardAt = [](std::int64_t start) {
        return TranscriptWord{TestSupport::fixedID(1, 0x72), "w", start, start + 4800, 0.9};
    };
    const auto runBoth = [&](const std::function<std::vector<TranscriptWord>(const SpeechAudioWindow&)>& answer) {
        std::vector<std::string> out;
        // Both widths run the same answers; the outcome, a list of words and issues or a failure
        // message, is flattened to text so that the two can be compared directly.
        for (const unsigned width : {1u, 4u}) {
            // These locals are captured by reference and die with each pass, so the run must not
            // return or throw while a recogniser call is still going on.
            std::mutex lock;
            std::vector<double> progress;
            int inside = 0, most = 0;
            std::string text;
            try {
                PipelineCancellation cancel;
                const auto result = ChunkedSpeechTranscriber().run(
                    audio, cancel,
                    [&](const SpeechAudioWindow& w) {
                        {
                            const std::lock_guard held(lock);
                            most = std::max(most, ++inside);
                        }
                        // The destructor lowers the count even when the answer throws. A local
                        // struct cannot use the enclosing variables, so it holds references to
                        // them.
                        struct Leaving {
                            std::mutex& lock;
                            int& inside;
                            ~Leaving() {
                                const std::lock_guard held(lock);
                                --inside;
                            }
                        } leaving{lock, inside};
                        // The pause keeps calls in flight long enough to overlap at width 4;
                        // without it the check on the highest count could fail by chance.
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        return answer(w);
                    },
                    [&](double f) { progress.push_back(f); }, width);
                for (const auto& w : result.words)
                    text += w.text + "@" + std::to_string(w.start) + " ";
                for (const auto& i : result.issues)
                    text += "issue " + std::to_string(i.start) + "-" + std::to_string(i.end) + " ";
                EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << width;
                EXPECT_EQ(progress.back(), 1.0) << width;
            } catch (const PodcastError& e) {
                text = e.what();
            }
            // Width 1 must never have two calls at once, and width 4 must reach at least two.
            // Otherwise equal texts would say nothing about running in parallel.
            EXPECT_EQ(most > 1, width > 1) << width;
            out.push_back(text);
        }
        return out;
    };
    // Chunk 1 fails whole (retryable) and so does its first piece, an issue; every other window hears a word.
    auto both = runBoth([&](const SpeechAudioWindow& w) -> std::vector<TranscriptWord> {
        if (w.first > 20 * second && w.first < 30 * second)
            throw SpeechPlatformError("kAFAssistantErrorDomain", 1101, "Dienst beschäftigt");
        return {heardAt(w.first + second)};
    });
    EXPECT_EQ(both[0], both[1]);
    // Makes sure the equal texts really contain an issue and are not merely both empty.
    EXPECT_NE(both[0].find("issue"), std::string::npos) << both[0];
    // Chunk 1 fails late, chunk 3 at once: the message names chunk 1.
    both = runBoth([&](const SpeechAudioWindow& w) -> std::vector<TranscriptWord> {
        if (w.first > 20 * second && w.first < 30 * second) {
            // The delay lets chunk 3, which reads from 73 s, fail first at width 4. At width 1
            // chunk 1 ends the run before chunk 3 begins, so both must report the same failure.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            throw PodcastError("Modell kaputt");
        }
        if (w.first > 70 * second && w.first < 80 * second)
            throw PodcastError("später kaputt");
        return {heardAt(w.first + second)};
    });
    EXPECT_EQ(both[0], both[1]);
    EXPECT_NE(both[0].find("Modell kaputt"), std::string::npos) << both[0];
}
