#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "CorpusSession.hpp"
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A position of the session before the gap-closing cuts, after them.
std::int64_t closedUp(std::int64_t p, const std::vector<PodcastCore::EditRange>& ripple) {
    std::int64_t removed = 0;
    for (const auto& r : ripple)
        removed += std::clamp<std::int64_t>(p - r.lower, 0, r.length());
    return p - removed;
}

} // namespace

// Two microphones with −20 dB of each other's voice: after the removal, exact digital silence of 5 ms
// or more lies only inside a track's own in-place cut; the other microphone keeps its room tone.
TEST(FillerRemovalAudio, NoCutLeavesDigitalSilenceOnAnotherTrack) {
    CorpusSession studio({"de", 60, 2, 1});
    PipelineCancellation cancel;
    const auto m = measure(studio.session, FillerSettings{}, studio.root, "de-DE", nullptr, cancel, {});
    for (const bool closeGaps : {true, false}) {
        FillerSettings settings;
        settings.closeGaps = closeGaps;
        const auto p = plan(m, settings);
        const auto ripple = p.ripple({});
        const auto own = p.inPlace({});
        const std::int64_t fade = PodcastCore::frames(settings.fadeSeconds);
        ASSERT_FALSE(p.candidates.empty());
        const auto cut = PodcastCore::FillerRemoval::apply(p, {}, studio.session);
        for (int t = 0; t < 2; ++t) {
            const auto& track = cut.tracks.items()[static_cast<std::size_t>(t)];
            const auto file = studio.root / ("removed-" + std::to_string(t) + std::to_string(closeGaps) + ".f32");
            AutopilotCore::PortableMixer::renderVoice(track, cut, studio.root, file, cancel);
            const AutopilotCore::FloatAudio audio(file, 1);
            std::vector<EditRange> holes;
            if (auto it = own.find(track.id); it != own.end())
                for (const auto& r : it->second)
                    holes.emplace_back(closedUp(r.lower, ripple), closedUp(r.upper, ripple));
            const float* x = audio.samples();
            for (std::int64_t i = 0; i < audio.frames();) {
                std::int64_t j = i;
                while (j < audio.frames() && x[j] == 0.0F)
                    ++j;
                if (j - i >= 240) {
                    // A fade that ends on zero belongs to its cut.
                    const bool inHole = std::any_of(holes.begin(), holes.end(), [&](const EditRange& h) {
                        return h.lower - fade <= i && j <= h.upper + fade;
                    });
                    EXPECT_TRUE(inHole) << "track " << t << (closeGaps ? " closing gaps" : " in place")
                                        << ": " << static_cast<double>(j - i) / 48 << " ms of zeros at "
                                        << static_cast<double>(i) / 48000 << " s";
                }
                i = std::max(j, i + 1);
            }
        }
    }
}

