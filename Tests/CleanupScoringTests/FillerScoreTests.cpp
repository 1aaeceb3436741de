#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "CorpusSession.hpp"
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"

#include <gtest/gtest.h>

#include <iostream>

using namespace CleanupScores;
using AutopilotCore::PipelineCancellation;
using AutopilotCore::FillerAnalyzer::measure;
using PodcastCore::FillerSettings;
using PodcastCore::FillerDetection::plan;

namespace {

struct Case {
    const char* name;
    CleanupCorpus::Options corpus;
    const char* locale;
    bool recognizer;
    double removedAtLeast;
};

class FillerScores : public ::testing::TestWithParam<Case> {};

} // namespace

// The whole road on speech whose word boundaries are known: measure, plan, score the plan's cuts.
TEST_P(FillerScores, NoWordIsCutAndTheFillersGoOnce) {
    const Case& c = GetParam();
    CorpusSession studio(c.corpus);
    PipelineCancellation cancel;
    Platform::LocalFillerWordRecognizer recognizer;
    const auto m = measure(studio.session, FillerSettings{}, studio.root, c.locale,
                           c.recognizer ? &recognizer : nullptr, cancel, {});
    ASSERT_EQ(m.words.kind, c.recognizer ? PodcastCore::FillerMeasurement::Words::Kind::recognized
                                         : PodcastCore::FillerMeasurement::Words::Kind::none);
    for (const bool closeGaps : {true, false}) {
        FillerSettings settings;
        settings.closeGaps = closeGaps;
        const auto p = plan(m, settings);
        const Score s = score(studio, p);
        std::cout << c.name << (closeGaps ? " closing gaps: " : " in place: ") << s << "\n";
        EXPECT_TRUE(s.wordsCut.empty()) << s;
        EXPECT_GE(s.removedShare(), c.removedAtLeast) << s;
        EXPECT_EQ(s.countedTwice, 0) << s;
        // The plan applies to the session it was measured on.
        EXPECT_NO_THROW(PodcastCore::FillerRemoval::apply(p, {}, studio.session));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, FillerScores,
    ::testing::Values(Case{"German by sound", {"de", 60, 2, 1}, "de-DE", false, 0.7},
                      Case{"German by sound, other seed", {"de", 60, 2, 7}, "de-DE", false, 0.7},
                      // A held vowel after "kam": across the pause between them the two were taken for one sound.
                      Case{"German by sound, third seed", {"de", 60, 2, 2}, "de-DE", false, 0.65},
                      // pocketsphinx hears words over most of these fillers: "math", "our", "day" with
                      // confidences of 0.01 to 0.32, and "i'm" in the pronunciation of "um".
                      Case{"English with pocketsphinx", {"en", 60, 2, 3}, "en-US", true, 0.9},
                      Case{"English with pocketsphinx, three voices", {"en", 60, 3, 11}, "en-US", true, 0.9}),
    [](const auto& info) { return std::to_string(info.index); });
