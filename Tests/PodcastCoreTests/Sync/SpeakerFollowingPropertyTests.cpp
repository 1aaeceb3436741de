// Random level windows and settings: the plan's cuts stay on the frame grid, keep their distances and
// do not depend on the order of the windows; applying them gives a valid session.

#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include "MulticamFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using namespace PodcastCore;
using namespace MulticamFixtures;

namespace {

// Input of one round. The duplicates flag tells the test that some windows occur more than once,
// and the check against cut targets is then left out.
struct Scenario {
    SpeakerFollowSettings settings;
    VideoFrameRate rate;
    std::vector<SpeakerLevelWindow> windows;
    bool duplicates = false;
};

// The round number picks the frame rate and the rounds with repeated windows; everything else is
// drawn from the shared engine. One draw more or less therefore changes the rest of this scenario
// and all later rounds.
Scenario randomScenario(std::mt19937_64& random, int round) {
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
    Scenario s;
    s.rate = allVideoFrameRates[static_cast<std::size_t>(round) % allVideoFrameRates.size()];
    auto& settings = s.settings;
    const int links = std::uniform_int_distribution<int>(1, 3)(random);
    for (int k = 0; k < links; ++k)
        settings.links.push_back({fixedID(static_cast<std::uint8_t>(k), 0x5F), k + 1});
    // With three links camera 3 already belongs to a speaker, so a wide camera is drawn only for
    // one or two speakers.
    if (links < 3 && chance(0.7))
        settings.manualCamera = 3;
    settings.thresholdDB = uniform(-72, -12);
    settings.dominanceDB = uniform(0, 18);
    settings.holdSeconds = uniform(0.5, 10);
    settings.attackSeconds = uniform(0.1, 2);
    if (settings.manualCamera && chance(0.6))
        settings.silenceWideSeconds = uniform(1, 30);
    if (chance(0.5))
        settings.interjectionSeconds = uniform(0.3, 5);
    // Exactly two links, so settings.links[1] below is in range and the second speaker can get a
    // threshold of its own.
    if (settings.manualCamera && links == 2 && chance(0.7)) {
        SpeakerOverlapSettings overlap;
        overlap.enabled = true;
        overlap.attackSeconds = uniform(0.1, 2);
        overlap.minimumSeconds = uniform(0.5, 10);
        overlap.releaseSeconds = uniform(0.1, 3);
        if (chance(0.5))
            overlap.thresholds[settings.links[1].audioTrack] = uniform(-72, -12);
        settings.overlap = overlap;
    }

    // Each speaker switches between talking and silence now and then.
    const int n = std::uniform_int_distribution<int>(0, 2'500)(random);
    // Kept across windows: a flip chance of 6 % per window gives stretches of about 17 windows on
    // average, long enough for attack and hold times to matter.
    std::vector<bool> talking(settings.links.size(), false);
    for (int i = 0; i < n; ++i) {
        std::map<Base::UUID, double> levels;
        for (std::size_t k = 0; k < settings.links.size(); ++k) {
            if (chance(0.06))
                talking[k] = !talking[k];
            if (chance(0.03))
                continue; // missing: counts -160
            // The ranges straddle the possible thresholds on purpose: with a threshold of -60 dB,
            // a silent speaker at -50 dB still lies above it.
            double level = talking[k] ? uniform(-30, -10) : uniform(-85, -45);
            if (chance(0.02))
                level = std::numeric_limits<double>::quiet_NaN();
            else if (chance(0.01))
                level = chance(0.5) ? INFINITY : -INFINITY;
            levels[settings.links[k].audioTrack] = level;
        }
        // A window is added even when every level was skipped, so the plan also meets windows with
        // an empty map. With n = 0 it gets no windows at all.
        s.windows.emplace_back(std::int64_t{i} * SpeakerFollowing::windowFrames, levels);
    }
    // Rounds 4, 9, 14 and so on repeat five windows with unchanged levels, so the result still
    // cannot depend on which copy comes first. push_back may take an element of its own vector,
    // even when it has to reallocate.
    if (round % 5 == 4 && s.windows.size() > 2) {
        s.duplicates = true;
        for (int d = 0; d < 5; ++d)
            s.windows.push_back(
                s.windows[std::uniform_int_distribution<std::size_t>(0, s.windows.size() - 1)(random)]);
    }
    std::shuffle(s.windows.begin(), s.windows.end(), random);
    return s;
}

// Reduces a plan to what two runs must agree on; the other fields of a cut, its id among them, are
// not compared.
std::vector<std::pair<std::int64_t, std::int64_t>> framesAndCameras(const std::vector<CameraCut>& cuts) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& c : cuts)
        out.emplace_back(c.frame, c.trackID);
    return out;
}

// Every placed cut comes from a target: a window start, a cut of the speaker plan, or the previous cut
// plus the hold or the double-talk minimum. Snapping moves it by at most half a frame, stepping past the
// earliest start by one more frame.
bool nearATarget(std::int64_t frame, std::int64_t previous, const Scenario& s,
                 const std::vector<CameraCut>& base) {
    // One audio frame beyond half a video frame absorbs the rounding of odd lengths: 1,601 / 2
    // gives 800, plus 1 covers the true half of 800.5.
    const std::int64_t early = minimumLength(s.rate) / 2 + 1;
    const std::int64_t late = minimumLength(s.rate);
    const auto near = [&](std::int64_t target) { return frame - target >= -early && frame - target <= late; };
    // Adding the early margin before rounding down finds the window of a cut that snapped to
    // before it. At 25 fps with windows of 4,800 frames, a target of 4,800 may snap to 3,840;
    // 3,840 + 961 rounds down to 4,800, while 3,840 alone would give window 0.
    const std::int64_t window =
        (frame + early) / SpeakerFollowing::windowFrames * SpeakerFollowing::windowFrames;
    if (near(window) || near(previous + frames(s.settings.holdSeconds)))
        return true;
    if (s.settings.overlap && near(previous + frames(s.settings.overlap->minimumSeconds)))
        return true;
    return std::any_of(base.begin(), base.end(), [&](const CameraCut& c) { return near(c.frame); });
}

} // namespace

// The seed is fixed, so a failure comes back on the same standard library; another library may
// draw other scenarios, as the distributions are not specified exactly. Repeating one round needs
// the rounds before it, because they share the engine.
TEST(SpeakerPlanProperties, RandomWindowsAndSettings) {
    std::mt19937_64 random(20'261'217);
    int applied = 0;
    for (int round = 0; round < 320; ++round) {
        Scenario s = randomScenario(random, round);
        SCOPED_TRACE("round " + std::to_string(round) + " at " + std::string(wireName(s.rate)));
        ASSERT_NO_THROW(s.settings.validate());
        const auto plan = SpeakerFollowing::plan(s.windows, s.settings, s.rate);
        const auto& cuts = plan.cuts;
        // Fatal, because front() needs an element. It also demands an opening cut from a round
        // without windows.
        ASSERT_FALSE(cuts.empty());
        EXPECT_EQ(cuts.front().frame, 0);

        std::vector<std::int64_t> cameras;
        for (const auto& link : s.settings.links)
            cameras.push_back(link.cameraTrack);
        if (s.settings.manualCamera)
            cameras.push_back(*s.settings.manualCamera);
        auto base = s.settings;
        base.overlap.reset();
        const auto baseCuts = SpeakerFollowing::cuts(s.windows, base, s.rate);

        const std::int64_t halfFrame = (minimumLength(s.rate) + 1) / 2;
        const std::int64_t hold = frames(s.settings.holdSeconds);
        for (std::size_t i = 0; i < cuts.size(); ++i) {
            const auto& c = cuts[i];
            EXPECT_EQ(snap(s.rate, c.frame), c.frame) << "cut " << i << " off the grid";
            EXPECT_NE(std::find(cameras.begin(), cameras.end(), c.trackID), cameras.end());
            if (i == 0)
                continue;
            const auto& previous = cuts[i - 1];
            EXPECT_GT(c.frame, previous.frame);
            // After a wide shot the shorter of the two times applies: with a hold of 8 s and a
            // double-talk minimum of 2 s, the next cut may follow after 2 s.
            std::int64_t gap = hold;
            if (s.settings.overlap && previous.trackID == s.settings.manualCamera)
                gap = std::min(gap, frames(s.settings.overlap->minimumSeconds));
            // The double-talk rework steps a cut that snapped too early one frame on; the speaker plan
            // alone may snap half a frame early.
            EXPECT_GE(c.frame - previous.frame, s.settings.overlap ? gap : gap - halfFrame) << "cut " << i;
            if (!s.duplicates) {
                EXPECT_TRUE(nearATarget(c.frame, previous.frame, s, baseCuts))
                    << "cut " << i << " at " << c.frame;
            }
        }

        // A second order of the same windows, compared with the plan made from the first one.
        std::shuffle(s.windows.begin(), s.windows.end(), random);
        const auto again = SpeakerFollowing::plan(s.windows, s.settings, s.rate);
        EXPECT_EQ(framesAndCameras(again.cuts), framesAndCameras(cuts));
        EXPECT_EQ(again.silenceShots, plan.silenceShots);
        EXPECT_EQ(again.interjections, plan.interjections);

        // Every fourth plan with a wide camera goes into a session holding a hand-placed wide shot.
        if (!s.settings.manualCamera || round % 4 != 0)
            continue;
        ++applied;
        Session session = studio(s.rate);
        const std::int64_t wideAt =
            snap(s.rate, std::uniform_int_distribution<std::int64_t>(gapEnd, 12'000'000)(random));
        const CameraCut manual{std::nullopt, Base::UUID::random(), wideAt, 3};
        session.video.multicam = {
            true, {1, 3}, {CameraCut{std::nullopt, Base::UUID::random(), 0, 1}, manual}};
        Session result;
        ASSERT_NO_THROW(result = SpeakerFollowing::apply(cuts, s.settings, session));
        const auto& kept = result.video.multicam.cuts;
        // The search compares whole cuts, so another wide cut at the same place does not pass for
        // the hand-placed one.
        EXPECT_NE(std::find(kept.begin(), kept.end(), manual), kept.end()) << "hand-placed wide cut lost";
        expectSound(result);
    }
    // Guards against the session part being skipped unnoticed: of the 80 rounds divisible by four,
    // about 37 should have a wide camera.
    EXPECT_GT(applied, 20);
}
