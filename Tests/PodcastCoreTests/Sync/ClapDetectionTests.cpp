/*
 * Checks clap detection on synthetic 8 kHz signals with known delays, and the decision rules on
 * hand-written match lists. Signal tests build a reference with noise bursts, delay it by a known
 * number of samples and expect that delay back, times six, as an offset in 48 kHz frames. Table
 * tests feed scores just around each threshold to the verdict, combine and candidate steps, so a
 * shifted limit or a changed comparison shows up. The last test covers refused samples and
 * cancellation, which works by an exception thrown from the polled callback.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/ClapSync.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using namespace PodcastCore;

namespace {

// Cancellation is signalled by throwing, so a callback that does nothing lets the work run to its
// end.
const CancellationCheck never = [] {};

// 8 kHz: a quiet noise floor with short noise bursts (claps) at the given sample positions.
std::vector<float> withClaps(std::size_t samples, std::vector<std::size_t> claps, unsigned seed = 7,
                             float clapLevel = 0.8f) {
    // The fixed seed gives the same samples on repeated runs, which the exact offset checks rely
    // on. Different seeds give bursts that do not resemble one another.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> x(samples);
    for (auto& v : x)
        v = 0.001f * noise(random);
    // A burst replaces the noise floor for 32 samples, 4 ms. Its values are clamped to ±clapLevel
    // and decay by exp(-i/10), to about 5 % at the last sample. A clap close to the end is cut off
    // instead of writing past the buffer.
    for (const auto at : claps)
        for (std::size_t i = 0; i < 32 && at + i < samples; ++i)
            x[at + i] =
                clapLevel * std::clamp(noise(random) * 0.5f, -1.0f, 1.0f) * std::exp(-float(i) / 10.0f);
    return x;
}

// Shifts x later by `by` samples: a clap at 16,003 delayed by 1,234 appears at 17,237. The length
// stays the same, so the last `by` samples of x drop out. Fresh noise on top keeps the result from
// being a bit-exact copy.
std::vector<float> delayed(const std::vector<float>& x, std::size_t by, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = (i >= by ? x[i - by] : 0.0f) + 0.0005f * noise(random);
    return y;
}

TEST(TransientClapSync, FindsTheDelayOfACopyAndRefinesItOnTheWaveform) {
    const auto reference = withClaps(80'000, {16'003});
    const auto target = delayed(reference, 1'234, 3);
    const auto matches = TransientClapSync::rankedMatches(reference, target, std::nullopt, 12, never);
    ASSERT_FALSE(matches.empty());
    // Ranked matches count in 8 kHz samples, and a positive offset means the target is later.
    EXPECT_EQ(matches.front().offset, 1'234);
    EXPECT_GT(matches.front().score, 0.95);
    EXPECT_TRUE(matches.front().reliable);
    const auto verdict = TransientClapSync::verdict(matches);
    ASSERT_TRUE(verdict);
    // The verdict counts in 48 kHz frames: 1,234 * 6 = 7,404.
    EXPECT_EQ(verdict->offset, 7'404);
    EXPECT_TRUE(verdict->accepted);
}

TEST(TransientClapSync, SignalsOutsideTheLengthLimitsOrSilentGiveNothing) {
    // 3,999 samples are one short of half a second. The short signal is tried as both inputs and
    // then as the target alone, since one side below the limit is enough to give nothing.
    const auto clap = withClaps(3'999, {2'000});
    const auto longer = withClaps(40'000, {2'000});
    const std::vector<float> silent(40'000, 0.0f);
    EXPECT_TRUE(TransientClapSync::rankedMatches(clap, clap, std::nullopt, 12, never).empty());
    EXPECT_TRUE(TransientClapSync::rankedMatches(longer, clap, std::nullopt, 12, never).empty());
    EXPECT_TRUE(TransientClapSync::rankedMatches(silent, longer, std::nullopt, 12, never).empty());
    EXPECT_TRUE(ClapSyncDetector::waveformMatches(clap, clap, std::nullopt, 12, never).empty());
    EXPECT_FALSE(ClapSyncDetector::match(silent, longer, std::nullopt, never));
    // Lower bound not below the upper one after clamping.
    EXPECT_FALSE(ClapSyncDetector::match(longer, longer, HalfOpenRange<std::int64_t>{100, 50}, never));
}

// TransientMatch holds offset, score, reliability and reference position, in that order. A verdict
// can be present without being accepted: 0.70 is reported but not accepted, 0.72 is. A lead of
// 0.07 over the runner-up (0.9 against 0.83) blocks acceptance, while 0.08 suffices.
TEST(TransientClapSync, VerdictNeedsScoreReliabilityAndALeadOverTheRunnerUp) {
    struct Case {
        const char* name;
        std::vector<TransientMatch> matches;
        bool present;
        bool accepted;
    };
    const Case cases[] = {
        {"none", {}, false, false},
        {"below 0.55", {{10, 0.549, true, 0}}, false, false},
        {"0.70 with a clear gap", {{10, 0.70, true, 0}, {400, 0.3, true, 0}}, true, false},
        {"0.72 alone", {{10, 0.72, true, 0}}, true, true},
        {"not reliable", {{10, 0.9, false, 0}}, true, false},
        {"runner-up too close", {{10, 0.9, true, 0}, {400, 0.83, true, 0}}, true, false},
        {"runner-up at 0.08", {{10, 0.9, true, 0}, {400, 0.82, true, 0}}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = TransientClapSync::verdict(c.matches);
        ASSERT_EQ(verdict.has_value(), c.present);
        if (verdict) {
            // Offset 10 in samples comes out as 10 * 6 = 60 frames, whatever the acceptance.
            EXPECT_EQ(verdict->offset, 60);
            EXPECT_EQ(verdict->accepted, c.accepted);
        }
    }
    // A score above 1 is capped, so confidence stays usable as a percentage.
    const auto capped = TransientClapSync::verdict({{1, 1.3, true, 0}});
    EXPECT_EQ(capped->confidence, 1.0);
}

// WaveformMatch puts the score before the offset, the reverse of TransientMatch. The lower limit
// is inclusive, as 0.35 yields a verdict and 0.349 none. The offset 5 becomes 5 * 6 = 30 frames.
TEST(ClapSyncDetector, WaveformVerdictThresholds) {
    struct Case {
        const char* name;
        std::vector<WaveformMatch> matches;
        bool present;
        bool accepted;
    };
    const Case cases[] = {
        {"below 0.35", {{0.349, 5, 0}}, false, false},
        {"exactly 0.35", {{0.35, 5, 0}}, true, false},
        {"single 0.65", {{0.65, 5, 0}}, true, true},
        {"runner-up within 0.08", {{0.9, 5, 0}, {0.83, 900, 0}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = ClapSyncDetector::waveformVerdict(c.matches);
        ASSERT_EQ(verdict.has_value(), c.present);
        if (verdict) {
            EXPECT_EQ(verdict->offset, 30);
            EXPECT_EQ(verdict->accepted, c.accepted);
        }
    }
}

// The limit between the two methods is 480 frames, 10 ms at 48 kHz, inclusive. At 1,480 against
// 1,000 the onset keeps its acceptance; at 519 the distance is 481, so the onset's offset is still
// used but no longer accepted. Without an accepted onset the higher confidence wins, and a tie
// goes to the waveform.
TEST(ClapSyncDetector, CombineTrustsAnAcceptedOnsetOnlyNearTheWaveform) {
    using M = std::optional<ClapSyncMatch>;
    const ClapSyncMatch waveform{1'000, 0.6, false};
    struct Case {
        const char* name;
        M waveform, onset, expected;
    };
    const Case cases[] = {
        {"onset only", std::nullopt, ClapSyncMatch{5, 0.5, false}, ClapSyncMatch{5, 0.5, false}},
        {"waveform only", waveform, std::nullopt, waveform},
        {"accepted onset 480 away", waveform, ClapSyncMatch{1'480, 0.9, true},
         ClapSyncMatch{1'480, 0.9, true}},
        {"accepted onset 481 away", waveform, ClapSyncMatch{519, 0.9, true}, ClapSyncMatch{519, 0.9, false}},
        {"stronger unaccepted onset", waveform, ClapSyncMatch{9'000, 0.61, false},
         ClapSyncMatch{9'000, 0.61, false}},
        {"equal unaccepted onset", waveform, ClapSyncMatch{9'000, 0.6, false}, waveform},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClapSyncDetector::combine(c.waveform, c.onset), c.expected);
    }
}

TEST(ClapSyncDetector, CandidateListMergesOnsetsWithin20Milliseconds) {
    const std::vector<WaveformMatch> waveforms{{0.5, 1'000, 100}, {0.34, 5'000, 200}};
    // Offsets in samples: x6 gives frames. 1000 samples = 6000 frames.
    const std::vector<TransientMatch> onsets{
        {1'000 + 159, 0.8, true, 300}, // 954 frames away: raises the waveform candidate
        {1'000 - 160, 0.7, true, 400}, // 960 frames away: a new candidate
        {20'000, 0.44, true, 500},     // below the onset floor
        {30'000, 0.46, true, 600},
    };
    const auto list = ClapSyncDetector::candidateList(waveforms, onsets, 24);
    // A candidate holds offset, reference frame and score. The first onset lifts the score from
    // 0.5 to 0.8 but leaves the waveform's offset 6,000 and reference 100 * 6 = 600 alone. The
    // second lies exactly 960 frames away, which no longer counts as near. The waveform at 0.34
    // falls out.
    const std::vector<ClapSyncCandidate> expected{
        {6'000, 600, 0.8}, {5'040, 2'400, 0.7}, {180'000, 3'600, 0.46}};
    EXPECT_EQ(list, expected);
    // A negative limit acts like zero and must not turn into a huge unsigned count.
    EXPECT_TRUE(ClapSyncDetector::candidateList(waveforms, onsets, -3).empty());
    EXPECT_EQ(ClapSyncDetector::candidateList(waveforms, onsets, 1).size(), 1u);
}

TEST(ClapSyncDetector, MatchesADelayedCopyAndListsItsCandidate) {
    const auto reference = withClaps(160'000, {24'000, 96'000});
    const auto target = delayed(reference, 4'321, 11);
    const auto match = ClapSyncDetector::match(reference, target, std::nullopt, never);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->offset, 4'321 * 6);
    EXPECT_TRUE(match->accepted);
    const auto evaluation = ClapSyncDetector::evaluate(reference, target, std::nullopt, 24, never);
    // evaluate returns the match and the candidates together; both must equal what the separate
    // calls give, or a list shown to the user could disagree with the chosen offset.
    EXPECT_EQ(evaluation.match, match);
    ASSERT_FALSE(evaluation.candidates.empty());
    EXPECT_EQ(evaluation.candidates.front().offset, 4'321 * 6);
    EXPECT_EQ(ClapSyncDetector::candidates(reference, target, std::nullopt, 24, never),
              evaluation.candidates);
    // The target's visible start is subtracted and the reference's added: 5,000 + 1,000 - 400 =
    // 5,600.
    EXPECT_EQ(ClapSyncMatch({5'000, 1, true}).offsetForVisibleClips(1'000, 400), 5'600);
}

TEST(ClapSyncDetector, ReferenceRangeRestrictsTheReferenceClaps) {
    // Two different claps: the range picks the second one, 60,000 samples later.
    auto reference = withClaps(160'000, {20'000}, 5);
    const auto second = withClaps(160'000, {80'000}, 9);
    // Copies the second burst into the reference, floor included, so the two claps have unrelated
    // waveforms and cannot be mistaken for one another.
    for (std::size_t i = 80'000; i < 80'032; ++i)
        reference[i] = second[i];
    const auto target = delayed(reference, 500, 13);
    // The whole reference is delayed by 500 samples, so both claps give 500 * 6 = 3,000 frames.
    // The offsets alone cannot show which clap was used; the candidate's reference position
    // further down does.
    const auto first =
        ClapSyncDetector::match(reference, target, HalfOpenRange<std::int64_t>{0, 40'000}, never);
    const auto later =
        ClapSyncDetector::match(reference, target, HalfOpenRange<std::int64_t>{60'000, 100'000}, never);
    ASSERT_TRUE(first && later);
    EXPECT_EQ(first->offset, 3'000);
    EXPECT_EQ(later->offset, 3'000);
    const auto candidates = ClapSyncDetector::candidates(
        reference, target, HalfOpenRange<std::int64_t>{60'000, 100'000}, 24, never);
    ASSERT_FALSE(candidates.empty());
    // Sample 80,000 is frame 480,000, and 480,000 / 6 / 8000 = 10 seconds. Integer division
    // accepts anything within that second.
    EXPECT_EQ(candidates.front().referenceFrame / 6 / 8000, 10);
}

TEST(ClapSyncDetector, InvalidSamplesAndCancellation) {
    auto reference = withClaps(40'000, {8'000});
    const auto target = delayed(reference, 100, 1);
    auto broken = target;
    // The bad value sits in the very last sample of the target, and in the other pair near the
    // start of the reference, so a scan that stops early or looks at one input only would miss it.
    broken[39'999] = std::numeric_limits<float>::quiet_NaN();
    auto infinite = reference;
    infinite[3] = std::numeric_limits<float>::infinity();
    for (const auto& [r, t] :
         {std::pair<const std::vector<float>*, const std::vector<float>*>{&reference, &broken},
          std::pair<const std::vector<float>*, const std::vector<float>*>{&infinite, &target}}) {
        try {
            ClapSyncDetector::match(*r, *t, std::nullopt, never);
            ADD_FAILURE();
        } catch (const PodcastError& e) {
            EXPECT_EQ(e.message(), "Clap-Sync enthält ungültige Audiosamples.");
        }
        EXPECT_THROW(TransientClapSync::rankedMatches(*r, *t, std::nullopt, 12, never), PodcastError);
    }
    // The cancellation's own object arrives, at any poll.
    struct Stop {
        int at;
    };
    int total = 0;
    // A full run first counts the polls. The input is the same each time, so the loop below can
    // then throw at every index from 0 to total - 1.
    ClapSyncDetector::evaluate(reference, target, std::nullopt, 24, [&] { ++total; });
    EXPECT_GE(total, 4);
    for (int at = 0; at < total; ++at) {
        int polls = 0;
        const CancellationCheck check = [&] {
            if (polls++ == at)
                throw Stop{at};
        };
        try {
            ClapSyncDetector::evaluate(reference, target, std::nullopt, 24, check);
            ADD_FAILURE() << "not cancelled at " << at;
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.at, at);
        }
    }
}

} // namespace
