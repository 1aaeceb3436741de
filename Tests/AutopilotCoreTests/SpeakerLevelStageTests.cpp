#include "AutopilotCore/Stages/SpeakerLevelStage.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::SessionFolder;

namespace {

struct LevelRun {
    SessionFolder s;
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    std::vector<VoiceInput> inputs;
    std::vector<PipelineProgress> reports;
    ShowPreset preset;

    void addVoice(std::uint8_t n, const std::vector<float>& samples, int channels, double faderDB) {
        auto& track = s.addTrack(n, 1);
        track.name = "Spur" + std::to_string(n);
        track.volumeDB = faderDB;
        track.gainAutomation = {{0, -40}};
        const auto file = s.root / ("voice" + std::to_string(n) + ".f32");
        AutopilotFixture::writeFloats(file, samples);
        inputs.push_back(VoiceInput{track, file, std::make_shared<const FloatAudio>(file, channels)});
    }
    void startRun() {
        std::vector<TrackBaseline> baselines;
        for (const auto& t : s.session.tracks)
            baselines.push_back(TrackBaseline{t.id, t.clips.items(), t.gainAutomation});
        s.session.autopilot = AutopilotRun::make(preset, baselines, {});
    }
    StageResult run() {
        PipelineContext context(s.root, s.root / "work", s.root / "Export", preset, inputs, nullptr, nullptr,
                                cancel, false, [this](const PipelineProgress& p) { reports.push_back(p); });
        return SpeakerLevelStage().run(s.session, context);
    }
};

} // namespace

TEST(SpeakerLevelStage, LevelsBeforeTheFaderAndWritesTheAutomation) {
    LevelRun r;
    r.preset.voiceLUFS = -19;
    r.addVoice(1, AutopilotFixture::sine(504000, 1, 0.05, 500), 1, -6);
    r.addVoice(2, AutopilotFixture::sine(96000, 1, 0.2, 500), 1, 0);
    r.startRun();
    const auto result = r.run();
    ShowPreset before = r.preset;
    before.voiceLUFS = -13;
    PipelineCancellation cancel;
    const auto expected = r.inputs[0].audio->voiceGain(before, cancel);
    const auto& edits = result.project.autopilot->voiceEdits;
    ASSERT_EQ(edits.size(), 2U);
    EXPECT_EQ(edits[0].trackID, r.inputs[0].track.id);
    EXPECT_EQ(edits[0].points, expected);
    // 10.5 s: a point every second and a closing one on the last frame with the gain before it.
    ASSERT_EQ(expected.size(), 12U);
    EXPECT_EQ(expected[10].frame, 480000);
    EXPECT_EQ(expected[11].frame, 503999);
    EXPECT_EQ(expected[11].gainDB, expected[10].gainDB);
    EXPECT_GT(expected[5].gainDB, 0); // a quiet voice is raised
    EXPECT_EQ(result.project.tracks[0].gainAutomation, expected);
    EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::leveling));
    EXPECT_TRUE(result.markers.empty());
    EXPECT_EQ(r.reports.front(),
              (PipelineProgress{AutopilotStageKind::leveling, 0, "Gain-Automation · Spur1"}));
    EXPECT_EQ(r.reports.back(),
              (PipelineProgress{AutopilotStageKind::leveling, 1, "Sprecherpegel angeglichen."}));
}

// Tracks analysed side by side, the longest first: the edits come in track order, each the track's own; the
// first failing track in track order is the one reported.
TEST(SpeakerLevelStage, SeveralTracksKeepTheirOrderAndTheirFirstFailure) {
    LevelRun r;
    r.addVoice(1, AutopilotFixture::sine(960000, 1, 0.05, 500), 1, -3);
    r.addVoice(2, AutopilotFixture::sine(96000, 1, 0.2, 300), 1, 0);
    r.addVoice(3, AutopilotFixture::sine(240000, 1, 0.1, 700), 1, 2);
    r.startRun();
    const auto result = r.run();
    const auto& edits = result.project.autopilot->voiceEdits;
    ASSERT_EQ(edits.size(), 3U);
    PipelineCancellation cancel;
    for (size_t i = 0; i < 3; ++i) {
        ShowPreset preset = r.preset;
        preset.voiceLUFS -= r.inputs[i].track.volumeDB;
        EXPECT_EQ(edits[i].trackID, r.inputs[i].track.id);
        EXPECT_EQ(edits[i].points, r.inputs[i].audio->voiceGain(preset, cancel));
    }
    ASSERT_EQ(r.reports.size(), 4U);
    EXPECT_EQ(r.reports[2].message, "Gain-Automation · Spur3");

    LevelRun failing;
    failing.addVoice(1, AutopilotFixture::sine(960000, 1, 0.05, 500), 1, 0);
    failing.addVoice(2, AutopilotFixture::sine(96000, 2, 0.2, 500), 2, 0);
    failing.addVoice(3, std::vector<float>(1000, 0.0f), 1, 0);
    failing.startRun();
    try {
        failing.run();
        FAIL();
    } catch (const PodcastError& e) {
        EXPECT_EQ(e.message(), "Sprecheranalyse erwartet Mono.");
    }
}

TEST(SpeakerLevelStage, WithoutRunRecordOrInputsAndOnFailure) {
    {
        LevelRun r;
        r.addVoice(1, AutopilotFixture::sine(96000, 1, 0.2, 500), 1, 0);
        const auto result = r.run();
        EXPECT_EQ(result.project, r.s.session); // computed and dropped
        EXPECT_EQ(r.reports.size(), 2U);
    }
    {
        LevelRun r;
        r.startRun();
        const auto result = r.run();
        EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::leveling));
        ASSERT_EQ(r.reports.size(), 1U);
        EXPECT_EQ(r.reports[0].message, "Sprecherpegel angeglichen.");
    }
    {
        LevelRun r;
        r.addVoice(1, AutopilotFixture::sine(96000, 2, 0.2, 500), 2, 0);
        r.startRun();
        try {
            r.run();
            FAIL();
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), "Sprecheranalyse erwartet Mono.");
        }
    }
    LevelRun r;
    r.addVoice(1, AutopilotFixture::sine(96000, 1, 0.2, 500), 1, 0);
    r.startRun();
    r.cancel->cancel();
    EXPECT_THROW(r.run(), Base::CancellationError);
}
