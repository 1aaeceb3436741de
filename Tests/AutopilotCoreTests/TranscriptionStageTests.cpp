#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "AutopilotCore/Transcription/ChunkedSpeechTranscriber.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/UncertainWords.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>
#include <tuple>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::SessionFolder;

namespace {

// Hands back fixed results per speaker, or throws the given message.
struct ScriptedEngine : TranscriptionEngine {
    std::map<std::string, TranscriptionResult> results;
    std::map<std::string, std::string> failures;
    bool cloud = false;
    bool cancelInside = false;
    int calls = 0;
    std::vector<TranscriptionRequest> requests;

    std::string model; // named in the transcript as whisper's engine names its model
    std::string name() const override { return "Skript"; }
    std::string transcriptName(const std::string&) const override {
        return model.empty() ? name() : "whisper.cpp · " + model + " · On-Device";
    }
    bool usesCloud() const override { return cloud; }
    std::vector<TranscriptWord> transcribe(const TranscriptionRequest&, const PipelineCancellation&,
                                           const FractionCallback&) override {
        throw PodcastError("Keine Spracherkennung verfügbar.");
    }
    TranscriptionResult transcribeWithReport(const TranscriptionRequest& request,
                                             const PipelineCancellation& cancel,
                                             const FractionCallback& progress) override {
        ++calls;
        requests.push_back(request);
        progress(0.5);
        if (cancelInside) {
            cancel.cancel();
            throw PodcastError("Abbruch im Erkenner.");
        }
        if (const auto failed = failures.find(request.speaker); failed != failures.end())
            throw PodcastError(failed->second);
        return results[request.speaker];
    }
};

// An engine with only `transcribe`, and that one cannot recognise anything.
struct NoRecogniser : TranscriptionEngine {
    std::string name() const override { return "Ohne"; }
    bool usesCloud() const override { return false; }
    std::vector<TranscriptWord> transcribe(const TranscriptionRequest&, const PipelineCancellation&,
                                           const FractionCallback&) override {
        throw PodcastError("Keine Spracherkennung verfügbar.");
    }
};

TranscriptWord word(std::uint8_t n, std::string text, std::int64_t start, std::int64_t end,
                    double confidence = 0.9) {
    return TranscriptWord{TestSupport::fixedID(n, 0x70), std::move(text), start, end, confidence};
}

struct TranscribeRun {
    SessionFolder s;
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    std::vector<VoiceInput> inputs;
    std::vector<PipelineProgress> reports;
    bool allowCloud = false;
    ShowPreset preset;

    TranscribeRun() { s.session.autopilot = AutopilotRun::make(ShowPreset(), {}, {}); }

    void addVoice(std::uint8_t n, const std::string& name, const std::vector<float>& samples) {
        auto& track = s.addTrack(n, 1);
        track.name = name;
        const auto file = s.root / ("voice" + std::to_string(n) + ".f32");
        AutopilotFixture::writeFloats(file, samples);
        inputs.push_back(VoiceInput{track, file, std::make_shared<const FloatAudio>(file, 1)});
    }

    // Unmapped, as a run's voices, the stage reads their files.
    StageResult run(std::shared_ptr<TranscriptionEngine> engine, bool mapped = true) {
        std::vector<VoiceInput> given = inputs;
        if (!mapped)
            for (auto& input : given)
                input.audio.reset();
        PipelineContext context(s.root, s.root / "work", s.root / "Export", preset, given,
                                std::move(engine), nullptr, cancel, allowCloud,
                                [this](const PipelineProgress& p) { reports.push_back(p); });
        return TranscriptionStage().run(s.session, context);
    }
};

const std::vector<float> loud = AutopilotFixture::sine(48000, 1, 0.3, 300);

std::vector<std::string> messages(const StageResult& r) {
    std::vector<std::string> out;
    for (const auto& m : r.markers)
        out.push_back(m.message);
    return out;
}

} // namespace

TEST(TranscriptionStage, WordsAreStoredAndDoubtfulOnesMarked) {
    TranscribeRun r;
    r.addVoice(1, "Anna", loud);
    r.addVoice(2, "Ben", loud);
    // An older transcript of Anna is replaced; another track's stays and counts.
    r.s.session.transcripts = std::vector<TrackTranscript>{
        TrackTranscript::make(r.inputs[0].track.id, "Anna", "alt", "de-DE", {word(9, "alt", 0, 10)}, false),
        TrackTranscript::make(TestSupport::fixedID(50), "Gast", "alt", "de-DE", {word(8, "da", 0, 10)},
                              false)};
    auto engine = std::make_shared<ScriptedEngine>();
    engine->results["Anna"] = {{word(1, "Hallo", 0, 4800, 0.65), word(2, "leise", 4800, 9600, 0.64),
                                word(3, "zwei Wörter", 9600, 12000), word(4, " eins ", 12000, 14000),
                                word(5, "Ende", 90000, 96000)}, // one second past the end is still accepted
                               {}};
    engine->results["Ben"] = {{word(6, "Ja", 0, 100)}, {}};
    const auto result = r.run(engine);
    EXPECT_EQ(messages(result),
              (std::vector<std::string>{
                  // "Ende": past the audio, nothing is heard under it; close to "leise", so in its row.
                  "Unsicher erkannt: leise Ende",
                  "Gemeinsame Zeitmarke für mehrere Wörter; Einzelwortgrenzen prüfen: zwei Wörter"}));
    EXPECT_EQ(result.markers[0].reason, ReviewReason::lowWordConfidence);
    EXPECT_EQ(result.markers[0].start, 4800);
    EXPECT_EQ(result.markers[0].end, 96000);
    EXPECT_EQ(result.markers[1].reason, ReviewReason::analysis);
    EXPECT_EQ(result.markers[1].start, 9600);
    EXPECT_EQ(result.markers[1].trackID, r.inputs[0].track.id);
    const auto& transcripts = result.project.transcripts;
    ASSERT_EQ(transcripts.size(), 3U);
    EXPECT_EQ(transcripts[0].speaker, "Gast");
    EXPECT_EQ(transcripts[1].trackID, r.inputs[0].track.id);
    EXPECT_EQ(transcripts[1].words, engine->results["Anna"].words);
    EXPECT_EQ(transcripts[1].engine, "Skript");
    EXPECT_EQ(transcripts[1].locale, "de-DE");
    EXPECT_EQ(result.project.autopilot->report.wordCount, 7);
    EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::transcription));
    EXPECT_EQ(r.reports.back().message, "Wörter und Zeitstempel gespeichert.");
    EXPECT_EQ(r.reports.front(),
              (PipelineProgress{AutopilotStageKind::transcription, 0.25, "Transkript · Anna"}));
    EXPECT_EQ(engine->requests[1].frames, 48000);
    EXPECT_EQ(engine->requests[1].floatFile, r.inputs[1].file);
}

// whisper writes room tone as words ("Musik", "*"), sure of them: over room tone alone (-55 dBFS) a word
// is marked for review whatever its confidence, on one microphone and on several, where the same token on
// all of them stays once, on the louder. A word over the voice stays unmarked.
TEST(TranscriptionStage, WordsOverRoomToneAloneAreMarked) {
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, std::pow(10.0f, -55.0f / 20));
    const auto voice = [&](double hz) {
        std::vector<float> s = AutopilotFixture::sine(144000, 1, 0.3, hz);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = (i < 48000 ? s[i] : 0.0f) + noise(random);
        return s;
    };
    for (const int count : {1, 3}) {
        SCOPED_TRACE(std::to_string(count) + " microphones");
        TranscribeRun r;
        auto engine = std::make_shared<ScriptedEngine>();
        for (int m = 0; m < count; ++m) {
            const std::string name = "mic" + std::to_string(m + 1);
            r.addVoice(static_cast<std::uint8_t>(m + 1), name, voice(300 + 100 * m));
            const auto n = static_cast<std::uint8_t>(10 * m);
            engine->results[name] = {
                {word(n + 1, "Hallo" + std::to_string(m), 4800, 43200),
                 word(n + 2, "*", 96000, 120000, 0.95)},
                {}};
        }
        if (count == 1)
            engine->results["mic1"].words.push_back(word(3, "Musik", 60000, 90000, 0.9));
        const auto result = r.run(engine);
        std::vector<std::string> expected;
        if (count == 1)
            expected = {"Unsicher erkannt: Musik *"};
        else
            expected = {"Unsicher erkannt: *"};
        EXPECT_EQ(messages(result), expected);
    }
}

// The threshold is the table's for the run's language and the model the engine names (the default preset's
// 0.65 standing for it); a preset's own threshold wins.
TEST(TranscriptionStage, UncertainIsMeasuredPerLanguageAndModel) {
    struct Case {
        std::string locale, model;
        double presetBelow;
        std::vector<std::string> expected;
    };
    const double german = PodcastCore::UncertainWords::below("de-DE", "whisper-tiny");
    const double english = PodcastCore::UncertainWords::below("en-US", "whisper-tiny");
    ASSERT_GT(german, 0.65);
    ASSERT_LT(english, 0.5);
    const std::vector<Case> cases = {
        {"de-DE", "tiny", 0.65, {"Unsicher erkannt: knapp mitte tief"}},
        {"en-US", "tiny", 0.65, {"Unsicher erkannt: tief"}},
        {"de-DE", "", 0.65, {"Unsicher erkannt: mitte tief"}},
        {"en-US", "tiny", 0.3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale + " " + c.model + " " + std::to_string(c.presetBelow));
        TranscribeRun r;
        r.preset.locale = c.locale;
        r.preset.lowWordConfidence = c.presetBelow;
        r.addVoice(1, "Anna", loud);
        auto engine = std::make_shared<ScriptedEngine>();
        engine->model = c.model;
        engine->results["Anna"] = {{word(1, "klar", 0, 4800, (german + 1) / 2),
                                    word(2, "knapp", 4800, 9600, (german + 0.65) / 2),
                                    word(3, "mitte", 9600, 14400, 0.5), word(4, "tief", 14400, 19200, 0.35)},
                                   {}};
        if (c.locale == "en-US")
            engine->results["Anna"].words[2].confidence = (english + 0.65) / 2;
        const auto result = r.run(engine);
        EXPECT_EQ(messages(result), c.expected);
        ASSERT_EQ(result.project.transcripts.size(), 1U);
        EXPECT_EQ(result.project.transcripts[0].engine,
                  c.model.empty() ? "Skript" : "whisper.cpp · " + c.model + " · On-Device");
    }
}

TEST(TranscriptionStage, FailedTracksGetAMarkerKeepTheirWordsAndTheRunGoesOn) {
    struct Case {
        const char* name;
        TranscriptionResult result;
        std::vector<float> audio;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"issue", {{word(1, "Hallo", 0, 100)}, {{100, 4800, "Unverständlich"}}}, loud, {"Unverständlich"}},
        {"bad issue",
         {{}, {{100, 4800, "gut"}, {0, 48001, "zu lang"}}},
         loud,
         {"gut", "Transkript fehlt: Ungültige Transkript-Prüfstelle."}},
        {"audible without words",
         {},
         loud,
         {"Transkript fehlt: Kein Text für eine hörbare Sprachspur erkannt."}},
        {"frame out of range",
         {{word(1, "Ende", 90000, 96001)}, {}},
         loud,
         {"Transkript fehlt: Transkript-Zeitstempel ungültig."}},
        {"reversed",
         {{word(1, "a", 500, 500)}, {}},
         loud,
         {"Transkript fehlt: Transkript-Zeitstempel ungültig."}},
        {"confidence",
         {{word(1, "a", 0, 5, 1.5)}, {}},
         loud,
         {"Transkript fehlt: Transkript-Zeitstempel ungültig."}},
    };
    for (const auto& c : cases) {
        TranscribeRun r;
        r.addVoice(1, "Anna", c.audio);
        r.addVoice(2, "Ben", loud);
        const auto earlier = TrackTranscript::make(r.inputs[0].track.id, "Anna", "alt", "de-DE",
                                                   {word(9, "alt", 0, 10)}, false);
        r.s.session.transcripts = std::vector<TrackTranscript>{earlier};
        auto engine = std::make_shared<ScriptedEngine>();
        engine->results["Anna"] = c.result;
        engine->results["Ben"] = {{word(6, "Ja", 0, 100)}, {}};
        const auto result = r.run(engine);
        EXPECT_EQ(messages(result), c.expected) << c.name;
        EXPECT_EQ(engine->calls, 2) << c.name;
        EXPECT_FALSE(result.project.autopilot->completed.count(AutopilotStageKind::transcription)) << c.name;
        EXPECT_EQ(r.reports.back().message, "Transkript mit Reviewbedarf.") << c.name;
        const auto& kept = result.project.transcripts;
        ASSERT_EQ(kept.size(), 2U) << c.name;
        if (c.expected.back().rfind("Transkript fehlt: ", 0) == 0) {
            EXPECT_EQ(kept[0], earlier) << c.name;
            EXPECT_EQ(result.markers.back().reason, ReviewReason::unavailableTranscription);
            EXPECT_EQ(result.markers.back().start, 0);
            EXPECT_EQ(result.markers.back().end, 0);
        } else {
            EXPECT_EQ(kept[0].words, c.result.words) << c.name;
        }
    }
}

TEST(TranscriptionStage, SilentTrackWithoutWordsIsAcceptedAndNoRecogniserIsOneMarkerPerInput) {
    {
        TranscribeRun r;
        r.addVoice(1, "Anna", std::vector<float>(48000, 0.0F));
        const auto result = r.run(std::make_shared<ScriptedEngine>());
        EXPECT_TRUE(result.markers.empty());
        ASSERT_EQ(result.project.transcripts.size(), 1U);
        EXPECT_TRUE(result.project.transcripts[0].words.empty());
    }
    // Unmapped (a run's voices), the silent voice is measured from its file, and so is one that is heard.
    for (const bool mapped : {true, false}) {
        TranscribeRun r;
        r.addVoice(1, "Anna", std::vector<float>(48000, 0.0F));
        r.addVoice(2, "Ben", loud);
        auto engine = std::make_shared<ScriptedEngine>();
        engine->results["Ben"] = {{}, {}};
        const auto result = r.run(engine, mapped);
        const std::string unheard = "Transkript fehlt: Kein Text für eine hörbare Sprachspur erkannt.";
        EXPECT_EQ(messages(result), std::vector<std::string>{unheard}) << mapped;
        ASSERT_EQ(result.project.transcripts.size(), 1U);
        EXPECT_TRUE(result.project.transcripts[0].words.empty());
    }
    TranscribeRun r;
    r.addVoice(1, "Anna", loud);
    r.addVoice(2, "Ben", loud);
    const auto result = r.run(std::make_shared<NoRecogniser>());
    EXPECT_EQ(messages(result),
              (std::vector<std::string>(2, "Transkript fehlt: Keine Spracherkennung verfügbar.")));
    EXPECT_TRUE(result.project.transcripts.empty());
    EXPECT_FALSE(result.project.autopilot->completed.count(AutopilotStageKind::transcription));
    EXPECT_EQ(r.reports.back().message, "Transkript mit Reviewbedarf.");
}

TEST(TranscriptionStage, CloudCancellationAndNoInputs) {
    {
        TranscribeRun r;
        r.addVoice(1, "Anna", loud);
        auto engine = std::make_shared<ScriptedEngine>();
        engine->cloud = true;
        EXPECT_THROW(
            try { r.run(engine); } catch (const PodcastError& e) {
                EXPECT_EQ(e.message(), "Cloud-Transkription ist nicht freigegeben.");
                throw;
            },
            PodcastError);
        EXPECT_EQ(engine->calls, 0);
        r.allowCloud = true;
        engine->results["Anna"] = {{word(1, "a", 0, 5)}, {}};
        EXPECT_EQ(r.run(engine).project.transcripts[0].usesCloud, true);
    }
    {
        // An engine failing after the token was set is a cancellation, never a marker.
        TranscribeRun r;
        r.addVoice(1, "Anna", loud);
        auto engine = std::make_shared<ScriptedEngine>();
        engine->cancelInside = true;
        EXPECT_THROW(r.run(engine), Base::CancellationError);
    }
    TranscribeRun r;
    r.s.session.transcripts = std::vector<TrackTranscript>{TrackTranscript::make(
        TestSupport::fixedID(50), "Gast", "alt", "de-DE", {word(8, "da", 0, 10)}, false)};
    auto engine = std::make_shared<ScriptedEngine>();
    const auto result = r.run(engine);
    EXPECT_EQ(engine->calls, 0);
    EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::transcription));
    EXPECT_EQ(result.project.autopilot->report.wordCount, 1);
    EXPECT_EQ(r.reports.back().message, "Wörter und Zeitstempel gespeichert.");
}

namespace {

// Safe for one call per thread: fixed words per speaker after a delay, or the speaker's failure; counts
// the calls running at once. `blockUntilCancelled` holds every call until the token is set.
struct SideBySideEngine : TranscriptionEngine {
    unsigned width = 3;
    std::map<std::string, std::pair<TranscriptionResult, int>> script; // result, milliseconds
    std::map<std::string, std::string> failures;
    bool blockUntilCancelled = false;
    std::mutex lock;
    std::vector<std::pair<std::string, unsigned>> threads;
    int running = 0, mostAtOnce = 0, calls = 0;

    std::string name() const override { return "Nebeneinander"; }
    bool usesCloud() const override { return false; }
    unsigned parallelCalls(const std::string&) const override { return width; }
    std::vector<TranscriptWord> transcribe(const TranscriptionRequest&, const PipelineCancellation&,
                                           const FractionCallback&) override {
        throw PodcastError("nur mit Bericht");
    }
    TranscriptionResult transcribeWithReport(const TranscriptionRequest& request,
                                             const PipelineCancellation& cancel,
                                             const FractionCallback& progress) override {
        {
            const std::lock_guard held(lock);
            ++calls;
            mostAtOnce = std::max(mostAtOnce, ++running);
            threads.emplace_back(request.speaker, request.threads);
        }
        struct Leave {
            SideBySideEngine& e;
            ~Leave() {
                const std::lock_guard held(e.lock);
                --e.running;
            }
        } leave{*this};
        // Looked up under the lock: a speaker without a script must not insert into the map while
        // other calls read it.
        TranscriptionResult result;
        int milliseconds = 0;
        {
            const std::lock_guard held(lock);
            if (const auto found = script.find(request.speaker); found != script.end())
                std::tie(result, milliseconds) = found->second;
        }
        for (int step = 1; step <= 4; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds / 4));
            progress(step / 4.0);
        }
        while (blockUntilCancelled) {
            cancel.check();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (const auto failed = failures.find(request.speaker); failed != failures.end())
            throw PodcastError(failed->second);
        return result;
    }
};

std::vector<std::string> transcriptsOf(const StageResult& r) {
    std::vector<std::string> out;
    for (const auto& t : r.project.transcripts) {
        std::string line = t.speaker + ":";
        for (const auto& w : t.words)
            line += " " + w.text + "@" + std::to_string(w.start) + "-" + std::to_string(w.end);
        out.push_back(line);
    }
    return out;
}

} // namespace

TEST(TranscriptionStage, TracksSideBySideGiveTheSerialResultInTrackOrder) {
    const unsigned cores = PodcastDSP::usableCores();
    struct Case {
        const char* name;
        std::map<std::string, std::string> failures;
    };
    for (const Case& c :
         std::vector<Case>{{"all heard", {}}, {"two fail", {{"Ben", "Ben kaputt"}, {"Cem", "Cem kaputt"}}}}) {
        std::vector<std::vector<std::string>> markers, transcripts;
        for (const unsigned width : {1u, 3u}) {
            TranscribeRun r;
            for (std::uint8_t n = 1; n <= 4; ++n)
                r.addVoice(n, std::vector<std::string>{"Anna", "Ben", "Cem", "Dora"}[n - 1], loud);
            auto engine = std::make_shared<SideBySideEngine>();
            engine->width = width;
            engine->failures = c.failures;
            // The first track ends last, the failing ones first.
            engine->script["Anna"] = {{{word(1, "Hallo", 0, 4800, 0.5)}, {}}, 120};
            engine->script["Ben"] = {{{word(2, "zwei Wörter", 0, 4800)}, {}}, 8};
            engine->script["Cem"] = {{{word(3, "Cem", 100, 200)}, {{0, 100, "Unklar"}}}, 8};
            engine->script["Dora"] = {{{word(4, "Dora", 100, 200)}, {}}, 40};
            const auto result = r.run(engine);
            markers.push_back(messages(result));
            transcripts.push_back(transcriptsOf(result));
            EXPECT_EQ(engine->calls, 4) << c.name;
            EXPECT_EQ(engine->mostAtOnce, static_cast<int>(std::min(width, cores))) << c.name;
            // Alone, the engine chooses; side by side, the calls in flight share the cores.
            const unsigned atOnce = std::min(width, cores);
            unsigned shared = 0;
            for (size_t i = 0; i < engine->threads.size(); ++i) {
                const unsigned threads = engine->threads[i].second;
                EXPECT_EQ(threads == 0, atOnce == 1) << c.name;
                if (i < atOnce)
                    shared += threads;
            }
            EXPECT_LE(shared, cores) << c.name;
            for (size_t i = 1; i < r.reports.size(); ++i)
                EXPECT_GE(r.reports[i].fraction, r.reports[i - 1].fraction) << c.name << " " << i;
            EXPECT_EQ(r.reports.back().fraction, 1.0);
        }
        EXPECT_EQ(markers[0], markers[1]) << c.name;
        EXPECT_EQ(transcripts[0], transcripts[1]) << c.name;
        if (!c.failures.empty()) {
            EXPECT_EQ(markers[1],
                      (std::vector<std::string>{"Unsicher erkannt: Hallo", "Transkript fehlt: Ben kaputt",
                                                "Transkript fehlt: Cem kaputt"}));
        }
    }
}

TEST(TranscriptionStage, StoppingTheJobStopsEveryTrackSideBySide) {
    if (PodcastDSP::usableCores() < 2)
        GTEST_SKIP() << "ein Kern: nichts läuft nebeneinander";
    TranscribeRun r;
    for (std::uint8_t n = 1; n <= 5; ++n)
        r.addVoice(n, "Spur " + std::to_string(n), loud);
    auto engine = std::make_shared<SideBySideEngine>();
    engine->width = 2;
    engine->blockUntilCancelled = true;
    std::stop_source job;
    std::thread stopper([&] {
        while (true) {
            {
                const std::lock_guard held(engine->lock);
                if (engine->running == 2)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        job.request_stop();
    });
    // Stopped through the job's task, not the token: the stage passes it on to every call.
    {
        const Base::TaskScope scope(job.get_token());
        EXPECT_THROW(r.run(engine), Base::CancellationError);
    }
    stopper.join();
    EXPECT_EQ(engine->calls, 2);
    EXPECT_EQ(engine->running, 0);
    EXPECT_TRUE(r.cancel->isCancelled());
}

// Each microphone hears the other speaker at -20 dB and the engine writes those words down too: only the
// speaker's own microphone keeps them, and the bleed makes no marker.
TEST(TranscriptionStage, EachWordStaysOnlyOnItsSpeakersMicrophone) {
    std::vector<float> anna = AutopilotFixture::sine(96000, 1, 0.3, 300);
    std::vector<float> ben = AutopilotFixture::sine(96000, 1, 0.3, 500);
    for (size_t i = 0; i < 96000; ++i) {
        const bool first = i < 48000;
        const float a = first ? anna[i] : 0.0f, b = first ? 0.0f : ben[i];
        anna[i] = a + 0.1f * b;
        ben[i] = b + 0.1f * a;
    }
    TranscribeRun r;
    r.addVoice(1, "Anna", anna);
    r.addVoice(2, "Ben", ben);
    auto engine = std::make_shared<ScriptedEngine>();
    const TranscriptionResult heard{{word(1, "eins", 4800, 43200, 0.3), word(2, "zwei", 52800, 91200, 0.3)},
                                    {}};
    engine->results = {{"Anna", heard}, {"Ben", heard}};
    const auto result = r.run(engine);
    std::map<std::string, std::vector<std::string>> kept;
    for (const auto& t : result.project.transcripts)
        for (const auto& w : t.words)
            kept[t.speaker].push_back(w.text);
    EXPECT_EQ(kept["Anna"], std::vector<std::string>{"eins"});
    EXPECT_EQ(kept["Ben"], std::vector<std::string>{"zwei"});
    EXPECT_EQ(result.project.transcripts.size(), 2U);
    EXPECT_EQ(messages(result),
              (std::vector<std::string>{"Unsicher erkannt: eins", "Unsicher erkannt: zwei"}));
    EXPECT_EQ(result.project.autopilot->report.wordCount, 2);
    EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::transcription));
}

// Both recognitions hold a word at times that miss it (a window's edge): over those times neither
// microphone is heard, so the levels cannot tell the speaker, but the word is written down once, on the
// microphone louder over it. Different words at the same time both stay.
TEST(TranscriptionStage, AWordBothMicrophonesHoldStaysOnTheLouderOnly) {
    std::vector<float> anna(96000, 0.0f), ben(96000, 0.0f);
    const auto tone = AutopilotFixture::sine(9600, 1, 0.3, 300);
    for (size_t i = 0; i < tone.size(); ++i) {
        anna[i] = tone[i]; // each speaker's own voice, apart
        ben[76800 + i] = tone[i];
        anna[48000 + i] = tone[i] * 0.01f; // a faint sound under the missed times, louder on Anna's
        ben[48000 + i] = tone[i] * 0.005f;
    }
    TranscribeRun r;
    r.addVoice(1, "Anna", anna);
    r.addVoice(2, "Ben", ben);
    auto engine = std::make_shared<ScriptedEngine>();
    engine->results["Anna"] = {{word(1, "Meer,", 48000, 57600), word(2, "eins", 60000, 62000)}, {}};
    engine->results["Ben"] = {{word(3, "meer", 48500, 57000), word(4, "zwei", 60000, 62000)}, {}};
    const auto result = r.run(engine);
    std::map<std::string, std::vector<std::string>> kept;
    for (const auto& t : result.project.transcripts)
        for (const auto& w : t.words)
            kept[t.speaker].push_back(w.text);
    EXPECT_EQ(kept["Anna"], (std::vector<std::string>{"Meer,", "eins"}));
    EXPECT_EQ(kept["Ben"], std::vector<std::string>{"zwei"});
}

// A run's voices are not mapped: the stage reads their files a window at a time, to the mappings' words. Two
// speakers take turns of 2 s over 20 s (several windows), each heard on the other's microphone at -20 dB, and
// both recognitions hold every word: each stays on its speaker's microphone alone.
TEST(TranscriptionStage, VoicesReadFromTheirFilesKeepTheMappingsWords) {
    constexpr std::int64_t turn = 96000;
    std::vector<float> anna = AutopilotFixture::sine(10 * turn, 1, 0.3, 300);
    std::vector<float> ben = AutopilotFixture::sine(10 * turn, 1, 0.3, 500);
    std::vector<TranscriptWord> heard;
    std::vector<std::string> annas, bens;
    for (std::int64_t i = 0; i < 10 * turn; ++i) {
        const bool hers = (i / turn) % 2 == 0;
        const float a = hers ? anna[i] : 0.0f, b = hers ? 0.0f : ben[i];
        anna[i] = a + 0.1f * b;
        ben[i] = b + 0.1f * a;
    }
    for (std::uint8_t k = 0; k < 10; ++k) {
        const std::string text = "Wort" + std::to_string(k);
        heard.push_back(word(k + 1, text, k * turn + 4800, (k + 1) * turn - 4800));
        (k % 2 == 0 ? annas : bens).push_back(text);
    }
    TranscribeRun r;
    r.addVoice(1, "Anna", anna);
    r.addVoice(2, "Ben", ben);
    std::map<std::string, std::vector<std::string>> kept[2];
    for (const bool mapped : {true, false}) {
        auto engine = std::make_shared<ScriptedEngine>();
        engine->results = {{"Anna", {heard, {}}}, {"Ben", {heard, {}}}};
        const auto result = r.run(engine, mapped);
        for (const auto& t : result.project.transcripts)
            for (const auto& w : t.words)
                kept[mapped][t.speaker].push_back(w.text);
    }
    EXPECT_EQ(kept[1]["Anna"], annas);
    EXPECT_EQ(kept[1]["Ben"], bens);
    EXPECT_EQ(kept[0], kept[1]);
}

// The autopilot's words are words of the clips they are heard in: the text cut takes them at once, and the
// cut lands where the word was heard (the clip plays source second 1 on at session second 2, the
// synchronisation moved the track's recording 0.5 s later).
TEST(TranscriptionStage, FreshWordsCarryTheirClipAndCanBeCut) {
    TranscribeRun r;
    r.addVoice(1, "Anna", AutopilotFixture::sine(8 * 48000, 1, 0.3, 300));
    const Base::UUID asset = r.s.addAsset(1, AutopilotFixture::sine(10 * 48000, 1, 0.3, 300), 1);
    auto& track = r.s.session.tracks.mutableItems().back();
    track.clips = std::vector<Clip>{SessionFolder::clip(1, asset, 2 * 48000, 48000, 6 * 48000)};
    r.inputs[0].track = track;
    r.s.session.autopilot->enabled.insert(AutopilotStageKind::sync);
    r.s.session.autopilot->syncEdits = {SyncEdit{track.id, {}, -24000, 1, 1, true, true}};
    auto engine = std::make_shared<ScriptedEngine>();
    // In the recording's time: "weg" at 3.5–4 s is heard at session 4–4.5 s, source 3–3.5 s.
    engine->results["Anna"] = {{word(1, "Hallo", 2 * 48000, 2 * 48000 + 20000), word(2, "weg", 168000, 192000),
                                word(3, "bleibt", 5 * 48000, 5 * 48000 + 20000)},
                               {}};
    const auto result = r.run(engine);
    const auto tokens = TranscriptEdits::tokens(result.project, track.id);
    ASSERT_EQ(tokens.size(), 3u);
    for (const auto& t : tokens) {
        EXPECT_FALSE(t.isLegacy()) << t.text;
        EXPECT_EQ(t.clipID, track.clips[0].id);
        EXPECT_EQ(t.assetID, asset);
    }
    EXPECT_EQ(tokens[1].start, 4 * 48000);
    EXPECT_EQ(tokens[1].end, 4 * 48000 + 24000);
    const Session cut = TranscriptEdits::deleting({tokens[1]}, result.project);
    const auto& clips = std::as_const(cut.tracks).back().clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].start + clips[0].length, 4 * 48000);
    EXPECT_EQ(clips[1].start, 4 * 48000 + 24000);
    EXPECT_EQ(clips[1].offset, 3 * 48000 + 24000);
    // The other words stay where they were heard, now through the two clips.
    const auto after = TranscriptEdits::tokens(cut, track.id);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].text, "Hallo");
    EXPECT_EQ(after[1].text, "bleibt");
    EXPECT_EQ(after[1].start, 5 * 48000 + 24000);
}

namespace {

// Known words of a two-microphone conversation, each a tone on its speaker's microphone. Two lie across
// the windows' seams (25 s and 50 s), where two windows hear them and place them a little apart; two lie
// across a window's read edge (24 s and 26 s), heard cut there.
struct SeamWord {
    int microphone;
    std::string text;
    std::int64_t start, end;
};
constexpr std::int64_t sec = 48'000;
const std::vector<SeamWord> seamWords = {
    {1, "guten", 20 * sec, 20 * sec + 19'200},
    {2, "morgen", 22 * sec, 22 * sec + 24'000},
    {2, "weit", 24 * sec - 4'800, 24 * sec + 9'600},
    {1, "lieblingsgegend", 25 * sec - 14'400, 25 * sec + 14'400},
    {2, "heute", 25 * sec + 36'000, 25 * sec + 60'000},
    {1, "wichtiger", 27 * sec, 27 * sec + 19'200},
    {2, "früher", 50 * sec - 12'000, 50 * sec + 12'000},
    {1, "viel", 52 * sec, 52 * sec + 14'400},
};

// The samples of one microphone (0: the mix of both).
std::vector<float> seamAudio(int microphone) {
    std::vector<float> s(static_cast<size_t>(60 * sec), 0.0f);
    for (const auto& w : seamWords)
        if (microphone == 0 || w.microphone == microphone)
            for (std::int64_t i = w.start; i < w.end; ++i)
                s[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * M_PI * 400.0 * double(i) / 48000.0));
    return s;
}

// Hears the words of `microphone` (0: all) as a recogniser does: whole inside the window, a cut fragment at
// its edge, and the word at a seam placed 10 ms off its place, later in the earlier window at the first seam
// and earlier at the second (the two ways a fixed seam keeps a word twice or never).
std::vector<TranscriptWord> hearSeamWords(int microphone, const SpeechAudioWindow& window) {
    std::vector<TranscriptWord> out;
    std::uint8_t n = 0;
    for (const auto& w : seamWords) {
        ++n;
        if (microphone != 0 && w.microphone != microphone)
            continue;
        const std::int64_t start = std::max(w.start, window.first), end = std::min(w.end, window.last);
        if (start >= end)
            continue;
        std::int64_t shift = 0;
        const bool earlier = window.first < w.start - 2 * sec;
        if (w.text == "lieblingsgegend")
            shift = earlier ? -480 : 480;
        if (w.text == "früher")
            shift = earlier ? 480 : -480;
        const bool whole = start == w.start && end == w.end;
        out.push_back(TranscriptWord{TestSupport::fixedID(n, 0x73), whole ? w.text : w.text.substr(0, 3),
                                     start + shift, std::min(end + shift, window.last), 0.9});
    }
    return out;
}

// The app's engine as far as the windows go: the chunked transcriber over the request's file.
struct WindowedEngine : TranscriptionEngine {
    unsigned width = 1;
    std::string name() const override { return "Fenster"; }
    bool usesCloud() const override { return false; }
    std::vector<TranscriptWord> transcribe(const TranscriptionRequest& request, const PipelineCancellation& cancel,
                                           const FractionCallback& progress) override {
        return transcribeWithReport(request, cancel, progress).words;
    }
    TranscriptionResult transcribeWithReport(const TranscriptionRequest& request, const PipelineCancellation& cancel,
                                             const FractionCallback& progress) override {
        const int microphone = request.speaker == "Mix" ? 0 : request.speaker == "Anna" ? 1 : 2;
        const FloatAudio audio(request.floatFile, 1);
        return ChunkedSpeechTranscriber().run(
            audio, cancel, [&](const SpeechAudioWindow& w) { return hearSeamWords(microphone, w); }, progress, width);
    }
    unsigned parallelCalls(const std::string&) const override { return 2; }
};

} // namespace

// A word at a seam of two windows is written once, in time order, on its speaker's microphone, whether the
// mixed track is heard or each microphone on its own, window after window or side by side; a word cut at a
// window's edge is never written.
TEST(TranscriptionStage, WordsAtTheWindowsSeamsAreKeptOnceOnEveryRoad) {
    const auto expected = [](int microphone) {
        std::vector<std::string> out;
        for (const auto& w : seamWords)
            if (microphone == 0 || w.microphone == microphone)
                out.push_back(w.text);
        return out;
    };
    // Each word near its known place: never further off than the recogniser placed it.
    const auto placed = [](const TranscriptWord& w) {
        for (const auto& known : seamWords)
            if (known.text == w.text)
                return std::abs(w.start - known.start) <= 480;
        return false;
    };
    for (const unsigned width : {1u, 3u}) {
        TranscribeRun r;
        r.addVoice(1, "Anna", seamAudio(1));
        r.addVoice(2, "Ben", seamAudio(2));
        auto engine = std::make_shared<WindowedEngine>();
        engine->width = width;
        // The mixed track.
        const auto mixFile = r.s.root / "mix.f32";
        AutopilotFixture::writeFloats(mixFile, seamAudio(0));
        PipelineCancellation cancel;
        const auto mix = engine->transcribeWithReport({{}, "Mix", mixFile, "de-DE", 60 * sec}, cancel, {});
        std::vector<std::string> heard;
        for (const auto& w : mix.words) {
            heard.push_back(w.text);
            EXPECT_TRUE(placed(w)) << w.text << " at " << w.start << ", width " << width;
        }
        EXPECT_EQ(heard, expected(0)) << "width " << width;
        // Each microphone through the autopilot's stage.
        const auto result = r.run(engine);
        ASSERT_EQ(result.project.transcripts.size(), 2U);
        for (const auto& t : result.project.transcripts) {
            const int microphone = t.speaker == "Anna" ? 1 : 2;
            std::vector<std::string> own;
            for (const auto& w : t.words) {
                own.push_back(w.text);
                EXPECT_TRUE(placed(w)) << w.text << " at " << w.start << ", width " << width;
            }
            EXPECT_EQ(own, expected(microphone)) << t.speaker << ", width " << width;
        }
    }
}
