/*
 * Checks how a session is recomputed from its stored autopilot record: a track's clips and gain
 * automation come from its baseline or from an edit in force, and the master comes from
 * masterBefore or masterResult. The fixture starts track A with automation that belongs to neither
 * source, so a rebuild that did nothing would be noticed. Tests change the record inside the
 * session, call rebuildAutopilot or setAutopilotStage, and compare exact points and clips.
 */
#include "MediaFixture.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using AutopilotFixture::SessionFolder;
using Kind = AutopilotStageKind;

namespace {

struct RunFixture {
    Session session;
    Base::UUID a = TestSupport::fixedID(1, 0xB0);
    Base::UUID b = TestSupport::fixedID(2, 0xB0);
    std::vector<Clip> baseClips{SessionFolder::clip(1, TestSupport::fixedID(1, 0xA0), 0, 0, 100)};
    std::vector<Clip> aligned{SessionFolder::clip(2, TestSupport::fixedID(2, 0xA0), 0, 0, 200)};
    std::vector<GainPoint> baseAutomation{{0, -1}, {48000, -2}, {96000, -3}};

    RunFixture() {
        session.tracks = std::vector<Track>{Track::make(a, "A", 0, 1, 0, 0, 0, false, false, false, 0),
                                            Track::make(b, "B", 0, 1, 0, 0, 0, false, false, false, 0)};
        // Edited since the run: the rebuild replaces this.
        session.tracks.mutableItems()[0].clips = aligned;
        session.tracks.mutableItems()[0].gainAutomation = {{5, 5}};
        AutopilotRun run = AutopilotRun::make(ShowPreset(), {}, {{0, -4}});
        // The first entry names a track the session does not have, so a baseline has to be found
        // by track ID and not by position. Track A's entry therefore sits at index 1, which the
        // tests below rely on.
        run.baseline = {TrackBaseline{TestSupport::fixedID(99, 0xB0), {}, {}},
                        TrackBaseline{a, baseClips, baseAutomation}};
        // The stage is on but this edit's own enabled flag is off, so the aligned clips stay out
        // until a test sets it.
        run.syncEdits = {SyncEdit{a, aligned, 24000, 1.0, 0.9, true, false}};
        run.masterResult = {{0, -7}};
        session.autopilot = run;
    }
    const Track& trackA() const { return session.tracks[0]; }
};

} // namespace

TEST(AutopilotRebuild, WithoutARecordNothingChanges) {
    RunFixture f;
    f.session.autopilot.reset();
    const Session before = f.session;
    f.session.rebuildAutopilot();
    f.session.setAutopilotStage(Kind::sync, true);
    // Comparing whole sessions also shows that switching a stage does not create a record.
    EXPECT_EQ(f.session, before);
}

TEST(AutopilotRebuild, StagesOffRestoreTheBaselineAndTheMasterBefore) {
    RunFixture f;
    f.session.autopilot->enabled = {Kind::transcription, Kind::export_};
    f.session.autopilot->baseline[1].automation = {{10, 1}, {10, 2}, {5, 3}}; // not filtered when restored
    f.session.rebuildAutopilot();
    EXPECT_EQ(f.trackA().clips.items(), f.baseClips);
    EXPECT_EQ(f.trackA().gainAutomation, (std::vector<GainPoint>{{10, 1}, {10, 2}, {5, 3}}));
    EXPECT_EQ(f.session.masterAutomation.items(), (std::vector<GainPoint>{{0, -4}}));
    EXPECT_TRUE(f.session.tracks[1].clips.empty()); // no baseline: untouched
}

TEST(AutopilotRebuild, SyncEditInForceAlignsClipsAndMovesTheAutomation) {
    RunFixture f;
    f.session.rebuildAutopilot(); // accepted but switched off by the user
    EXPECT_EQ(f.trackA().clips.items(), f.baseClips);
    EXPECT_EQ(f.trackA().gainAutomation, f.baseAutomation);
    EXPECT_EQ(f.session.masterAutomation.items(), (std::vector<GainPoint>{{0, -7}}));

    f.session.autopilot->syncEdits[0].enabled = true;
    f.session.rebuildAutopilot();
    EXPECT_EQ(f.trackA().clips.items(), f.aligned);
    // A frame becomes (frame - offsetSamples) / rateRatio, held at 0 from below: with 24000 and
    // 1.0, 48000 gives 24000 and 96000 gives 72000, while 0 would give -24000 and stays at 0.
    EXPECT_EQ(f.trackA().gainAutomation, (std::vector<GainPoint>{{0, -1}, {24000, -2}, {72000, -3}}));

    // Several points below frame 0 collapse into one carrying the last gain; halves round away from zero.
    f.session.autopilot->syncEdits[0].offsetSamples = 100;
    f.session.autopilot->syncEdits[0].rateRatio = 2;
    f.session.autopilot->baseline[1].automation = {{0, -1}, {50, -2}, {100, -3}, {101, -4}, {105, -5}};
    f.session.rebuildAutopilot();
    // Frames 0, 50 and 100 give -50, -25 and 0, so they share frame 0 and -3 is the last of them.
    // 101 gives 0.5, rounded to 1, and 105 gives 2.5, rounded to 3.
    EXPECT_EQ(f.trackA().gainAutomation, (std::vector<GainPoint>{{0, -3}, {1, -4}, {3, -5}}));

    // A ratio of 0 must not end the program.
    f.session.autopilot->syncEdits[0].rateRatio = 0;
    f.session.rebuildAutopilot();
}

TEST(AutopilotRebuild, VoiceEditPointsAreOrderedLaterSameFrameWins) {
    RunFixture f;
    f.session.autopilot->enabled = {Kind::leveling};
    // Frame 5 follows frame 10 and is dropped. The second edit for the same track has no effect,
    // or its point at frame 0 would appear in the result.
    f.session.autopilot->voiceEdits = {VoiceGainEdit{f.a, {{10, -1}, {10, -2}, {5, -3}, {20, -4}}},
                                       VoiceGainEdit{f.a, {{0, -9}}}};
    f.session.rebuildAutopilot();
    EXPECT_EQ(f.trackA().clips.items(), f.baseClips);
    // Leveling points replace the baseline automation instead of joining it: nothing is left at 0,
    // 48000 or 96000.
    EXPECT_EQ(f.trackA().gainAutomation, (std::vector<GainPoint>{{10, -2}, {20, -4}}));
}

TEST(AutopilotRebuild, StageSwitchTurnsNormalizationOffOnlyForSyncAndLeveling) {
    struct Case {
        Kind stage;
        bool on;
        bool normalizationAfter;
    };
    for (const Case& c : {Case{Kind::transcription, false, true}, Case{Kind::sync, true, false},
                          Case{Kind::leveling, false, false}, Case{Kind::normalization, true, true}}) {
        RunFixture f;
        f.session.autopilot->report.verified = true;
        f.session.setAutopilotStage(c.stage, c.on);
        const auto& run = *f.session.autopilot;
        EXPECT_EQ(run.enabled.count(c.stage) != 0, c.on || c.stage == Kind::normalization);
        EXPECT_EQ(run.enabled.count(Kind::normalization) != 0, c.normalizationAfter);
        // The report loses its verified mark even for transcription, where the master stays as it
        // was.
        EXPECT_FALSE(run.report.verified);
        EXPECT_TRUE(run.report.stale);
        // Rebuilt: the master follows the switch.
        EXPECT_EQ(f.session.masterAutomation.items(),
                  c.normalizationAfter ? run.masterResult : run.masterBefore);
    }
}
