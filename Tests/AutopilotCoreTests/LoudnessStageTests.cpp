#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Stages/LoudnessStage.hpp"
#include "MediaFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::SessionFolder;

namespace {

struct LoudnessRun {
    SessionFolder s;
    std::shared_ptr<PipelineCancellation> cancel = std::make_shared<PipelineCancellation>();
    std::vector<PipelineProgress> reports;
    std::filesystem::path work = s.root / "work";

    explicit LoudnessRun(const std::vector<float>& programme) {
        const auto asset = s.addAsset(1, programme, 1);
        s.addTrack(1, 1).clips = std::vector<Clip>{
            SessionFolder::clip(1, asset, 0, 0, static_cast<std::int64_t>(programme.size()))};
        s.session.masterAutomation = std::vector<GainPoint>{{0, -3}};
        s.session.autopilot = AutopilotRun::make(ShowPreset(), {}, {});
        std::filesystem::create_directory(work);
    }
    StageResult run() {
        PipelineContext context(s.root, work, s.root / "Export", ShowPreset(), {}, nullptr,
                                std::make_shared<PortableMixer>(), cancel, false,
                                [this](const PipelineProgress& p) { reports.push_back(p); });
        return LoudnessStage().run(s.session, context);
    }
};

// Ten seconds of noise bursts, loud enough to need lowering and peaky enough to need the limiter.
std::vector<float> bursts(float level) {
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, level);
    std::vector<float> out(480000);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (i / 24000) % 2 == 0 ? std::clamp(noise(random), -1.0F, 1.0F) : 0.0F;
    return out;
}

} // namespace

TEST(LoudnessStage, NormalisesTheMixUnderTheCeilingAndKeepsTheFirstAndTheLastMix) {
    LoudnessRun r(bursts(0.3F));
    const auto result = r.run();
    const auto& run = *result.project.autopilot;
    ASSERT_TRUE(run.report.before && run.report.after);
    EXPECT_TRUE(result.markers.empty()) << (result.markers.empty() ? "" : result.markers[0].message);
    EXPECT_NEAR(run.report.after->integratedLUFS, -16, 0.3);
    EXPECT_LE(run.report.after->truePeakDBTP, -1.0);
    EXPECT_TRUE(run.report.verified);
    EXPECT_TRUE(run.completed.count(AutopilotStageKind::normalization));
    EXPECT_FALSE(run.masterResult.empty());
    EXPECT_EQ(result.project.masterAutomation.items(), run.masterResult);
    EXPECT_GE(run.report.peakReductionDB, 0);
    // Of the "normalized" mixes only the last is left, for the export; it and the "pre-normalization" one
    // wait for the work folder's removal.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(r.work))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2U);
    EXPECT_EQ(left[0].rfind("normalized-", 0), 0U);
    EXPECT_EQ(left[1].rfind("pre-normalization-", 0), 0U);
    EXPECT_EQ(r.reports.front().message, "Lautheit und True Peak prüfen · Pass 1");
    EXPECT_EQ(r.reports.back(), (PipelineProgress{AutopilotStageKind::normalization, 1,
                                                  "Lautheit gemessen und Master-Automation gespeichert."}));
}

TEST(LoudnessStage, SilentMixIsNotNormalisedAndGetsAMarker) {
    LoudnessRun r(std::vector<float>(96000, 0.0F));
    const auto result = r.run();
    ASSERT_EQ(result.markers.size(), 1U);
    EXPECT_EQ(
        result.markers[0].message,
        "Keine belastbare Lautheit: Stille, zu kurze Aufnahme oder ungültige Samples. Keine Normalisierung.");
    EXPECT_EQ(result.markers[0].reason, ReviewReason::analysis);
    EXPECT_FALSE(result.markers[0].trackID);
    EXPECT_TRUE(result.project.masterAutomation.empty());
    EXPECT_FALSE(result.project.autopilot->completed.count(AutopilotStageKind::normalization));
    EXPECT_EQ(result.project.autopilot->report.after, result.project.autopilot->report.before);
    EXPECT_TRUE(r.reports.empty());
}
