#include "AutopilotCore/Stages/TranscriptionStage.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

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

    std::string name() const override { return "Skript"; }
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
        if (failures.count(request.speaker))
            throw PodcastError(failures[request.speaker]);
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

    TranscribeRun() { s.session.autopilot = AutopilotRun::make(ShowPreset(), {}, {}); }

    void addVoice(std::uint8_t n, const std::string& name, const std::vector<float>& samples) {
        auto& track = s.addTrack(n, 1);
        track.name = name;
        const auto file = s.root / ("voice" + std::to_string(n) + ".f32");
        AutopilotFixture::writeFloats(file, samples);
        inputs.push_back(VoiceInput{track, file, std::make_shared<const FloatAudio>(file, 1)});
    }

    StageResult run(std::shared_ptr<TranscriptionEngine> engine) {
        PipelineContext context(s.root, s.root / "work", s.root / "Export", ShowPreset(), inputs,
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
                  "Unsicher erkannt: leise",
                  "Gemeinsame Zeitmarke für mehrere Wörter; Einzelwortgrenzen prüfen: zwei Wörter"}));
    EXPECT_EQ(result.markers[0].reason, ReviewReason::lowWordConfidence);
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
