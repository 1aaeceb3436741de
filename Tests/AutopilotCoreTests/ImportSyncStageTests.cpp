#include "AutopilotCore/Stages/ImportSyncStage.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "SpeechFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::readFloats;
using AutopilotFixture::SessionFolder;
using AutopilotFixture::speech;

namespace {

struct SyncRun {
    SessionFolder s;
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    std::vector<PipelineProgress> reports;
    std::vector<VoiceInput> inputs;

    // One track per voice file, each with one clip of its own medium.
    void addVoice(std::uint8_t n, const std::vector<float>& samples) {
        const auto asset = s.addAsset(n, samples, 1);
        auto& track = s.addTrack(n, 1);
        track.name = n == 1 ? "Anna" : "Ben";
        track.clips =
            std::vector<Clip>{SessionFolder::clip(n, asset, 0, 0, static_cast<std::int64_t>(samples.size()))};
        const auto file = s.root / ("voice" + std::to_string(n) + ".f32");
        AutopilotFixture::writeFloats(file, samples);
        inputs.push_back(VoiceInput{track, file, std::make_shared<const FloatAudio>(file, 1)});
    }

    void startRun() {
        std::vector<TrackBaseline> baselines;
        for (const auto& t : s.session.tracks)
            baselines.push_back(TrackBaseline{t.id, t.clips.items(), t.gainAutomation});
        s.session.autopilot = AutopilotRun::make(ShowPreset(), baselines, {});
    }

    StageResult run() {
        PipelineContext context(s.root, s.root / "work", s.root / "Export", ShowPreset(), inputs, nullptr,
                                nullptr, cancel, false,
                                [this](const PipelineProgress& p) { reports.push_back(p); });
        StageResult result = ImportSyncStage().run(s.session, context);
        newMedia = context.newMedia;
        return result;
    }
    std::vector<std::filesystem::path> newMedia;
};

} // namespace

TEST(ImportSyncStage, RealSecondMicrophoneIsFoundAndRetimed) {
    SyncRun r;
    r.addVoice(1, readFloats(speech().near));
    r.addVoice(2, readFloats(speech().far));
    r.startRun();
    const auto result = r.run();
    EXPECT_TRUE(result.markers.empty());
    EXPECT_TRUE(result.notes.empty());
    const auto& run = *result.project.autopilot;
    EXPECT_EQ(run.completed, std::set<AutopilotStageKind>{AutopilotStageKind::sync});
    ASSERT_EQ(run.syncEdits.size(), 2U);
    const SyncEdit& ref = run.syncEdits[0];
    const SyncEdit& far = run.syncEdits[1];
    EXPECT_TRUE(far.accepted && far.enabled && ref.accepted && ref.enabled);
    EXPECT_NEAR(far.rateRatio, 1 / 1.0001, 3e-5);
    // The reference is moved back by the lead; the far one lands nearly in place but is stretched.
    EXPECT_NEAR(ref.offsetSamples, -4803, 4);
    EXPECT_NEAR(far.offsetSamples, 0, 3);
    ASSERT_EQ(r.newMedia.size(), 2U);
    ASSERT_EQ(result.project.assets.size(), 4U);

    // Both re-timed files now carry the same speech at the same frames.
    std::vector<std::vector<float>> timed;
    for (size_t i = 0; i < 2; ++i) {
        const auto& asset = result.project.assets[2 + i];
        EXPECT_EQ(asset.name, std::string(i == 0 ? "Anna" : "Ben") + " · Sync");
        EXPECT_EQ(r.s.root / "Media" / asset.filename, r.newMedia[i]);
        EXPECT_EQ(asset.filename, asset.id.text() + ".f32");
        timed.push_back(readFloats(r.newMedia[i]));
        EXPECT_EQ(static_cast<std::int64_t>(timed.back().size()), asset.frames);
        // The rebuilt track plays the new medium.
        const auto& track = result.project.tracks[i];
        ASSERT_EQ(track.clips.size(), 1U);
        EXPECT_EQ(track.clips[0].assetID, asset.id);
        EXPECT_EQ(track.clips[0].length, asset.frames);
        // Written side by side, each file is the one a resampling of its own writes.
        const auto alone = r.s.root / ("alone" + std::to_string(i) + ".f32");
        r.inputs[i].audio->resample(alone, asset.frames, run.syncEdits[i].offsetSamples,
                                    run.syncEdits[i].rateRatio, *r.cancel);
        EXPECT_TRUE(TestSupport::readFile(alone) == TestSupport::readFile(r.newMedia[i]));
        EXPECT_EQ(asset.waveform, FloatAudio(alone, 1).waveform());
    }
    double signal = 0, difference = 0;
    const size_t common = std::min(timed[0].size(), timed[1].size());
    for (size_t k = 0; k < common; ++k) {
        signal += double(timed[0][k]) * timed[0][k];
        difference += std::pow(double(timed[0][k]) - timed[1][k], 2);
    }
    EXPECT_LT(10 * std::log10(difference / signal), -15);
    EXPECT_EQ(r.reports.back(), (PipelineProgress{AutopilotStageKind::sync, 1,
                                                  "Sync analysiert · Unsicherheit bleibt zur Prüfung."}));
    EXPECT_EQ(r.reports.front().message, "Versatz / Drift · Ben");
    EXPECT_DOUBLE_EQ(r.reports.front().fraction, 0.5);
}

// A take on the reference's clock that has to move all the same (the far microphone sets the lead) is moved
// by a plain shift: the drift measured on it, far below 0.01 ppm, is the measurement's noise.
TEST(ImportSyncStage, TrackWithoutDriftIsMovedByAPlainShift) {
    SyncRun r;
    const auto near = readFloats(speech().near);
    auto heardAgain = near; // with a little hiss of its own
    std::mt19937 random(3);
    std::normal_distribution<float> hiss(0, 0.002F);
    for (auto& x : heardAgain)
        x += hiss(random);
    r.addVoice(1, near);
    r.addVoice(2, heardAgain);
    r.addVoice(3, readFloats(speech().far));
    r.startRun();
    const auto measured =
        Alignment::estimate(*r.inputs[0].audio, *r.inputs[1].audio, ShowPreset(), *r.cancel);
    ASSERT_TRUE(measured.accepted);
    ASSERT_NE(measured.ratio, 1.0); // else the stage has nothing to round
    ASSERT_LT(std::fabs(measured.ratio - 1), 0.00000001);
    const auto result = r.run();
    ASSERT_EQ(result.project.autopilot->syncEdits.size(), 3U);
    const SyncEdit& edit = result.project.autopilot->syncEdits[1];
    EXPECT_TRUE(edit.accepted);
    EXPECT_EQ(edit.rateRatio, 1.0);
    EXPECT_NEAR(edit.offsetSamples, -4803, 4);
    ASSERT_EQ(r.newMedia.size(), 3U);
    const auto& asset = result.project.assets[4];
    const auto shifted = r.s.root / "shifted.f32";
    r.inputs[1].audio->resample(shifted, asset.frames, edit.offsetSamples, 1, *r.cancel);
    EXPECT_TRUE(TestSupport::readFile(shifted) == TestSupport::readFile(r.newMedia[1]));
}

TEST(ImportSyncStage, UnrelatedRecordingGetsAMarkerAndKeepsItsClips) {
    SyncRun r;
    r.addVoice(1, readFloats(speech().near));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.05F);
    std::vector<float> hiss(r.inputs[0].audio->frames());
    for (auto& x : hiss)
        x = noise(random);
    r.addVoice(2, hiss);
    r.startRun();
    const auto result = r.run();
    ASSERT_EQ(result.markers.size(), 1U);
    const auto& marker = result.markers[0];
    const auto& edit = result.project.autopilot->syncEdits[1];
    EXPECT_FALSE(edit.accepted);
    char confidence[16];
    std::snprintf(confidence, sizeof confidence, "%.2f", edit.confidence);
    EXPECT_EQ(marker.message, std::string("Kein verlässlicher gemeinsamer Sync mit Ben (Konfidenz ") +
                                  confidence + "). Spur unverändert.");
    EXPECT_EQ(marker.reason, ReviewReason::uncertainSync);
    EXPECT_EQ(marker.trackID, r.inputs[1].track.id);
    EXPECT_EQ(result.project.tracks[1].clips, r.s.session.tracks[1].clips);
    // It takes no part in the lead: the reference stays in place and nothing is written.
    EXPECT_TRUE(r.newMedia.empty());
    EXPECT_TRUE(result.project.autopilot->syncEdits[0].accepted);
    EXPECT_EQ(result.project.tracks[0].clips, r.s.session.tracks[0].clips);
}

TEST(ImportSyncStage, NothingToDoAndSingleInput) {
    {
        SyncRun r;
        r.addVoice(1, std::vector<float>(4800, 0.1F));
        const auto result = r.run(); // no run record
        EXPECT_EQ(result.project, r.s.session);
        EXPECT_TRUE(r.reports.empty());
    }
    {
        SyncRun r;
        r.addVoice(1, std::vector<float>(4800, 0.1F));
        r.startRun();
        r.inputs.clear();
        EXPECT_EQ(r.run().project, r.s.session);
        EXPECT_TRUE(r.reports.empty());
    }
    SyncRun r;
    r.addVoice(1, std::vector<float>(4800, 0.1F));
    r.startRun();
    const auto result = r.run();
    const auto& edits = result.project.autopilot->syncEdits;
    ASSERT_EQ(edits.size(), 1U);
    EXPECT_EQ(edits[0],
              (SyncEdit{r.inputs[0].track.id, r.inputs[0].track.clips.items(), 0, 1, 1, true, true}));
    EXPECT_TRUE(result.project.autopilot->completed.count(AutopilotStageKind::sync));
    ASSERT_EQ(r.reports.size(), 1U);
    EXPECT_EQ(r.reports[0].fraction, 1);
}

TEST(ImportSyncStage, CancelledBeforeMeasuring) {
    SyncRun r;
    r.addVoice(1, readFloats(speech().near));
    r.addVoice(2, readFloats(speech().far));
    r.startRun();
    r.cancel->cancel();
    EXPECT_THROW(r.run(), Base::CancellationError);
    EXPECT_TRUE(r.reports.empty());
}
