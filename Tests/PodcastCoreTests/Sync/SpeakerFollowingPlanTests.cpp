/*
 * Checks the decisions that turn level windows into camera cuts: who wins a single window, when a
 * turn earns the camera, which turns are ignored, and when silence or double talk brings the wide
 * camera. The inputs are scripts of stretches, mostly run through planned, while the last test
 * hands overlapCuts its base cuts directly. Windows start every 4,800 frames, a tenth of a second,
 * but cuts land on picture boundaries, 1,920 frames apart at 25 fps. Many expected cuts therefore
 * lie a little behind the window that causes them.
 */
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include "SpeakerFollowingFixtures.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using namespace PodcastCore;
using namespace SpeakerFollowingFixtures;

namespace {

// The two speakers of all scripts: A is linked to camera 1 and B to camera 2. A comes first in the
// links, which decides ties and the opening camera when nobody qualifies.
const Base::UUID A = TestSupport::fixedID(1, 0x5F);
const Base::UUID B = TestSupport::fixedID(2, 0x5F);
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Hold, attack and thresholds stay at their defaults, so the expected frames below depend on
// these; a changed default moves them.
SpeakerFollowSettings twoSpeakers() {
    SpeakerFollowSettings s;
    s.links = {{A, 1}, {B, 2}};
    return s;
}

// Silence and double talk need this camera for their wide shots; without it there is nothing to
// cut to.
SpeakerFollowSettings withWide() {
    SpeakerFollowSettings s = twoSpeakers();
    s.manualCamera = 3;
    return s;
}

// The optional has to be filled before its switch can be set.
SpeakerFollowSettings withOverlap() {
    SpeakerFollowSettings s = withWide();
    s.overlap = SpeakerOverlapSettings();
    s.overlap->enabled = true;
    return s;
}

SpeakerFollowPlan planned(const std::vector<Stretch>& stretches, const SpeakerFollowSettings& settings,
                          VideoFrameRate rate = VideoFrameRate::fps25) {
    return SpeakerFollowing::plan(script(stretches, A, B), settings, rate);
}

// Gives one entry per window in the same order, empty where nobody leads, as overlapCuts takes
// this list alongside the windows.
std::vector<std::optional<Base::UUID>> winners(const std::vector<SpeakerLevelWindow>& windows,
                                               const SpeakerFollowSettings& settings) {
    std::vector<std::optional<Base::UUID>> out;
    for (const auto& w : windows)
        out.push_back(SpeakerFollowing::winner(w, settings));
    return out;
}

} // namespace

// A window is won by the loudest linked speaker who reaches the threshold and leads the next one
// by the dominance. At -20 against -24 the lead is 4, less than the 6 asked for, so nobody wins.
// Levels that are not finite drop out completely, so they neither win nor hold back the other
// speaker.
TEST(SpeakerWinner, LevelThresholdAndDominance) {
    struct Case {
        const char* name;
        std::map<Base::UUID, double> levels;
        double dominance;
        std::optional<Base::UUID> expected;
    } cases[] = {
        {"clear lead", {{A, -20}, {B, -30}}, 6, A},
        {"lead too small", {{A, -20}, {B, -24}}, 6, std::nullopt},
        {"below the threshold", {{A, -40}, {B, -70}}, 6, std::nullopt},
        {"second link leads", {{A, -30}, {B, -20}}, 6, B},
        {"equal levels, no dominance: link order", {{A, -20}, {B, -20}}, 0, A},
        {"missing speaker counts -160", {{B, -37}}, 18, B},
        {"NaN leaves the decision", {{A, notANumber}, {B, -20}}, 18, B},
        {"infinity leaves the decision", {{A, inf}, {B, -20}}, 18, B},
        {"nobody finite", {{A, notANumber}, {B, -inf}}, 6, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakerFollowSettings s = twoSpeakers();
        s.dominanceDB = c.dominance;
        EXPECT_EQ(SpeakerFollowing::winner(SpeakerLevelWindow(0, c.levels), s), c.expected);
    }

    SpeakerFollowSettings one;
    one.links = {{A, 1}};
    // With a single speaker there is no rival to lead, so even a dominance of 18 has no effect and
    // only the threshold decides. It accepts -38 and rejects -38.5.
    one.dominanceDB = 18;
    EXPECT_EQ(SpeakerFollowing::winner(SpeakerLevelWindow(0, {{A, -38}}), one), A);
    EXPECT_EQ(SpeakerFollowing::winner(SpeakerLevelWindow(0, {{A, -38.5}}), one), std::nullopt);
}

// The plan begins with a cut at frame 0, whatever the windows hold. The first turn that lasts the
// attack picks its camera, otherwise the first link does. Two turns of 0.3 s with a gap of 0.1 s
// do not add up to one attack.
TEST(SpeakerPlan, OpeningCutAndHold) {
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        Cuts expected;
    } cases[] = {
        {"no windows", {}, {{0, 1}}},
        // B is cut in one hold after the opening cut, 38 frames of 1,920 at 25 fps.
        {"hold after the opening cut", {{0.5, talk}, {4.5, quiet, talk}}, {{0, 1}, {72'960, 2}}},
        {"first lasting turn opens", {{1, quiet, talk}, {4, talk}}, {{0, 2}, {72'960, 1}}},
        {"turns shorter than the attack never open",
         {{0.3, quiet, talk}, {0.1, quiet}, {0.3, quiet, talk}, {1, quiet}},
         {{0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planned(c.stretches, twoSpeakers());
        EXPECT_EQ(framesAndCameras(plan.cuts), c.expected);
        EXPECT_TRUE(plan.silenceShots.empty());
        EXPECT_TRUE(plan.interjections.empty());
        // The planner leaves the mark empty; it becomes true only when apply writes the cuts into
        // a session.
        for (const auto& cut : plan.cuts)
            EXPECT_EQ(cut.automatic, std::nullopt);
    }

    // The same input twice gives the same frames and cameras but new ids, which is why the tables
    // compare without ids.
    const auto first = planned({{0.5, talk}, {4.5, quiet, talk}}, twoSpeakers());
    const auto second = planned({{0.5, talk}, {4.5, quiet, talk}}, twoSpeakers());
    EXPECT_NE(first.cuts[1].id, second.cuts[1].id) << "every run draws fresh ids";
}

// Turns shorter than interjectionSeconds get no cut and are reported as ranges instead. In the
// pause cases, B's two halves joined over 0.5 s make a turn of 1.5 s, above the limit of 1 s; kept
// apart they are 0.5 s each and both are ignored. Without suppression B takes the camera at
// 144,000, and A, back at 168,000, must wait for the hold until 216,960.
TEST(SpeakerPlan, Interjections) {
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
        Cuts cuts;
        std::vector<EditRange> interjections;
    } cases[] = {
        {"short turn of another speaker",
         {{3, talk}, {0.5, quiet, talk}, {4.5, talk}},
         {{0, 1}},
         {{144'000, 168'000}}},
        {"repeated short turns stay ignored",
         {{3, talk}, {0.5, quiet, talk}, {2, talk}, {0.5, quiet, talk}, {3, talk}},
         {{0, 1}},
         {{144'000, 168'000}, {264'000, 288'000}}},
        // Five empty windows (0.5 s) keep one turn; six split it into two short ones.
        {"pause of five windows",
         {{0.5, quiet, talk}, {0.5, quiet}, {0.5, quiet, talk}, {6, talk}},
         {{0, 2}, {72'960, 1}},
         {}},
        {"pause of six windows",
         {{0.5, quiet, talk}, {0.6, quiet}, {0.5, quiet, talk}, {6, talk}},
         {{0, 1}},
         {{0, 24'000}, {52'800, 76'800}}},
        {"one window", {{0.1, quiet, talk}}, {{0, 1}}, {{0, 4'800}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakerFollowSettings s = twoSpeakers();
        // Suppression has to be switched on here; the last check of this test leaves it off.
        s.interjectionSeconds = 1;
        const auto plan = planned(c.stretches, s);
        EXPECT_EQ(framesAndCameras(plan.cuts), c.cuts);
        EXPECT_EQ(plan.interjections, c.interjections);
    }

    // Without suppression the short turn gets the camera.
    EXPECT_EQ(framesAndCameras(planned({{3, talk}, {0.5, quiet, talk}, {4.5, talk}}, twoSpeakers()).cuts),
              (Cuts{{0, 1}, {144'000, 2}, {216'960, 1}}));
}

// A silence becomes a wide shot only if it is long enough and has speech on both sides. In the
// hold cases B's cut at 96,000 blocks any other until 168,960. A silence ending at 211,200 leaves
// 42,240 frames, less than a hold, so there is no shot; one ending at 259,200 leaves 90,240, which
// is enough. The window with NaN splits its silence into two parts of 2 s, both under the 3 s
// needed.
TEST(SpeakerPlan, SilenceWideShots) {
    struct Case {
        const char* name;
        double silenceWide;
        std::vector<Stretch> stretches;
        Cuts cuts;
        std::vector<EditRange> shots;
    } cases[] = {
        {"silence between speech",
         3,
         {{5, talk}, {4, quiet}, {6, talk}},
         {{0, 1}, {240'000, 3}, {432'000, 1}},
         {{240'000, 432'000}}},
        {"silence at the start", 3, {{4, quiet}, {6, talk}}, {{0, 1}}, {}},
        {"silence to the end", 3, {{5, talk}, {4, quiet}}, {{0, 1}}, {}},
        {"silence too short", 3, {{5, talk}, {2.9, quiet}, {5, talk}}, {{0, 1}}, {}},
        // Starting inside the hold of B's cut, the shot needs a full hold after its snapped start.
        {"too little left after the hold",
         1,
         {{2, talk}, {0.4, quiet, talk}, {2, quiet}, {5, quiet, talk}},
         {{0, 1}, {96'000, 2}},
         {}},
        {"enough left after the hold",
         1,
         {{2, talk}, {0.4, quiet, talk}, {3, quiet}, {5, quiet, talk}},
         {{0, 1}, {96'000, 2}, {168'960, 3}, {259'200, 2}},
         {{168'960, 259'200}}},
        {"NaN is not quiet",
         3,
         {{5, talk}, {2, quiet}, {0.1, notANumber, quiet}, {2, quiet}, {5, talk}},
         {{0, 1}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeakerFollowSettings s = withWide();
        s.silenceWideSeconds = c.silenceWide;
        const auto plan = planned(c.stretches, s);
        EXPECT_EQ(framesAndCameras(plan.cuts), c.cuts);
        // A shot that is turned down must vanish from this list too, not only from the cuts.
        EXPECT_EQ(plan.silenceShots, c.shots);
    }
}

// Each window carries its own start frame, so the planner can restore the order itself. The script
// brings in an interjection, a silence and double talk, because each of these depends on
// neighbouring windows.
TEST(SpeakerPlan, OrderOfWindowsDoesNotMatter) {
    SpeakerFollowSettings s = withOverlap();
    s.silenceWideSeconds = 1;
    s.interjectionSeconds = 0.5;
    auto windows = script({{2, talk},
                           {0.4, quiet, talk},
                           {3, quiet},
                           {5, quiet, talk},
                           {0.2, talk},
                           {3, talk, talk},
                           {2, quiet, talk}},
                          A, B);
    // At 29.97 fps a picture does not last a whole number of audio frames, so the rounding to
    // pictures is tested along with the order.
    const auto sorted = SpeakerFollowing::plan(windows, s, VideoFrameRate::fps2997);
    // Guards against a plan so short that the comparisons below would hold for almost any order.
    ASSERT_GT(sorted.cuts.size(), 3u);
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        std::shuffle(windows.begin(), windows.end(), random);
        const auto shuffled = SpeakerFollowing::plan(windows, s, VideoFrameRate::fps2997);
        EXPECT_EQ(framesAndCameras(shuffled.cuts), framesAndCameras(sorted.cuts));
        EXPECT_EQ(shuffled.silenceShots, sorted.silenceShots);
        EXPECT_EQ(shuffled.interjections, sorted.interjections);
    }
}

// Double talk from 240,000 needs a fourth window, starting at 254,400, before it counts; the cut
// lands on the next picture, 255,360. Three windows are too few. After its end at 384,000 the
// release of 24,000 frames leads to 408,000, hence 408,960. Renewed double talk up to 403,200
// starts the release again and gives 428,160, while an empty window up to there restarts only the
// speaker's attack and gives 418,560.
TEST(SpeakerPlan, DoubleTalkWideShots) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*change)(SpeakerFollowSettings&);
        std::vector<Stretch> stretches;
        Cuts expected;
    } cases[] = {
        // The wide shot starts once the double talk has lasted the attack; the return needs the release,
        // the speaker's attack and the wide shot's minimum.
        {"double talk",
         [](SpeakerFollowSettings&) {},
         {{5, talk}, {3, talk, talk}, {7, talk}},
         {{0, 1}, {255'360, 3}, {408'960, 1}}},
        {"no wide camera",
         [](SpeakerFollowSettings& s) { s.manualCamera.reset(); },
         {{5, talk}, {3, talk, talk}, {7, talk}},
         {{0, 1}}},
        {"shorter than the attack",
         [](SpeakerFollowSettings&) {},
         {{5, talk}, {0.3, talk, talk}, {7, talk}},
         {{0, 1}}},
        {"own threshold not reached",
         [](SpeakerFollowSettings& s) { s.overlap->thresholds[B] = -30; },
         {{5, talk}, {3, talk, -35}, {7, talk}},
         {{0, 1}}},
        {"own threshold reached",
         [](SpeakerFollowSettings& s) { s.overlap->thresholds[B] = -30; },
         {{5, talk}, {3, talk, -25}, {7, talk}},
         {{0, 1}, {255'360, 3}, {408'960, 1}}},
        {"empty window restarts the speaker's attack",
         [](SpeakerFollowSettings&) {},
         {{5, talk}, {3, talk, talk}, {0.3, talk}, {0.1, quiet}, {6.6, talk}},
         {{0, 1}, {255'360, 3}, {418'560, 1}}},
        {"double talk restarts the release",
         [](SpeakerFollowSettings&) {},
         {{5, talk}, {3, talk, talk}, {0.3, talk}, {0.1, talk, talk}, {6.6, talk}},
         {{0, 1}, {255'360, 3}, {428'160, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings for every case, so a threshold or missing camera from one row cannot
        // reach the next.
        SpeakerFollowSettings s = withOverlap();
        c.change(s);
        EXPECT_EQ(framesAndCameras(planned(c.stretches, s).cuts), c.expected);
    }
}

// Double talk is laid over cuts that already exist and must respect them. After the base cut at
// 96,000 the wide shot waits for the hold until 168,960, although the double talk starts at
// 105,600. Where the base already shows camera 3, no second cut to it is made, but the return
// moves from 336,000 to 360,960, because double talk lasts until 336,000 and the release follows.
TEST(SpeakerOverlapCuts, FollowsTheBaseAndTheHold) {
    const SpeakerFollowSettings s = withOverlap();
    const auto cutsFor = [&](const std::vector<Stretch>& stretches, const Cuts& base) {
        const auto windows = script(stretches, A, B);
        std::vector<CameraCut> baseCuts;
        for (auto [frame, camera] : base)
            baseCuts.push_back(CameraCut{std::nullopt, Base::UUID::random(), frame, camera});
        // The winners come from the same windows and settings, so both lists match entry by entry.
        auto out = SpeakerFollowing::overlapCuts(windows, winners(windows, s), baseCuts, s, *s.overlap,
                                                 VideoFrameRate::fps25);
        // The opening cut is passed through as a whole, id included, even when later cuts change.
        EXPECT_EQ(out.front(), baseCuts.front());
        return framesAndCameras(out);
    };
    EXPECT_EQ(cutsFor({{10, talk}}, {{0, 1}}), (Cuts{{0, 1}}));
    // Double talk 0.2 s after the cut to B waits for the hold after that cut.
    EXPECT_EQ(
        cutsFor({{2, talk}, {0.2, quiet, talk}, {3, talk, talk}, {5, quiet, talk}}, {{0, 1}, {96'000, 2}}),
        (Cuts{{0, 1}, {96'000, 2}, {168'960, 3}, {274'560, 2}}));
    // A wide silence shot of the base already shows the wide camera: no second wide cut.
    EXPECT_EQ(cutsFor({{5, talk}, {0.5, quiet}, {1.5, talk, talk}, {5, talk}},
                      {{0, 1}, {240'000, 3}, {336'000, 1}}),
              (Cuts{{0, 1}, {240'000, 3}, {360'960, 1}}));
}
