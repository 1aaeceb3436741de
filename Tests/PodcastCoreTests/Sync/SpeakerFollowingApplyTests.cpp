/*
 * Checks how a list of planned camera cuts is written into a session and how a whole run, from
 * level windows to shots with reasons, reports its result. The rule for hand-placed wide shots is
 * tested on bare lists first, then through apply, which takes the existing cuts from the session
 * unless the caller passes a list, and last through outcome, which plans and applies in one call.
 * Positions count 48,000 frames to the second, so a picture at 25 fps lasts 1,920. Cut lists are
 * compared through shape, which leaves out ids; where an id matters it is checked separately.
 */
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include "MulticamFixtures.hpp"
#include "SpeakerFollowingFixtures.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace PodcastCore;
using namespace MulticamFixtures;
using namespace SpeakerFollowingFixtures;

namespace {

const std::string chooseCameras = "Eine bis drei belegte, sichtbare Kameraspuren auswählen.";

// Equal n gives equal ids, so a test can tell a cut that was carried over from one that was newly
// made. Where both lists occur, existing cuts use 1 to 5 and planned ones 11 to 14, so no id is in
// both.
CameraCut cut(std::uint8_t n, std::int64_t frame, std::int64_t track,
              std::optional<bool> automatic = std::nullopt) {
    return CameraCut{automatic, fixedID(n, 0xCC), frame, track};
}

using Shape = std::vector<std::tuple<std::int64_t, std::int64_t, std::optional<bool>>>;
// Ids are left out because cuts made during a run get fresh ones. The automatic mark stays an
// optional, so absent and false remain different results.
Shape shape(const std::vector<CameraCut>& cuts) {
    Shape out;
    for (const auto& c : cuts)
        out.emplace_back(c.frame, c.trackID, c.automatic);
    return out;
}

// Cameras 1 and 2 follow the first two audio tracks, and camera 3 is the wide one. The track ids
// are read from the session because a link names its speaker by that id.
SpeakerFollowSettings studioSettings(const Session& s) {
    SpeakerFollowSettings settings;
    settings.links = {{s.tracks[0].id, 1}, {s.tracks[1].id, 2}};
    settings.manualCamera = 3;
    return settings;
}

} // namespace

// A cut counts as a hand-placed wide shot if it shows the wide camera and is not marked automatic.
// Such a shot lasts until the next existing cut and wins over the plan for that time; all other
// existing cuts give way. At its end the picture returns to the camera the plan shows at that
// moment, not to the one the old list had.
TEST(SpeakerManualWideShots, SurviveThePlan) {
    const std::optional<bool> absent;
    // With a wide shot from 200,000 to 400,000, the planned cut at 300,000 falls inside it and
    // goes. Camera 1 then comes back at 400,000, since that is where the plan stands by then.
    const std::vector<CameraCut> planned = {cut(11, 0, 1, true), cut(12, 100'000, 2, true),
                                            cut(13, 300'000, 1, true), cut(14, 500'000, 2, true)};
    const Shape plannedShape = shape(planned);
    // A case without a value for wide has no wide camera, so nothing in its existing list can be
    // kept.
    struct Case {
        const char* name;
        std::vector<CameraCut> planned;
        std::vector<CameraCut> existing;
        std::optional<std::int64_t> wide;
        Shape expected;
    } cases[] = {
        {"hand-placed wide shot",
         planned,
         {cut(1, 0, 1), cut(2, 200'000, 3), cut(3, 400'000, 1)},
         3,
         {{0, 1, true}, {100'000, 2, true}, {200'000, 3, absent}, {400'000, 1, true}, {500'000, 2, true}}},
        {"marked false counts as by hand",
         planned,
         {cut(1, 0, 1), cut(2, 200'000, 3, false), cut(3, 400'000, 1)},
         3,
         {{0, 1, true}, {100'000, 2, true}, {200'000, 3, false}, {400'000, 1, true}, {500'000, 2, true}}},
        {"automatic wide shot is replaced",
         planned,
         {cut(1, 0, 1), cut(2, 200'000, 3, true)},
         3,
         plannedShape},
        {"hand cut on a speaker camera is replaced",
         planned,
         {cut(1, 0, 1), cut(2, 200'000, 2)},
         3,
         plannedShape},
        {"no wide camera", planned, {cut(1, 0, 1), cut(2, 200'000, 3)}, std::nullopt, plannedShape},
        {"wide shot to the end: nothing restored",
         planned,
         {cut(1, 0, 1), cut(2, 600'000, 3)},
         3,
         {{0, 1, true}, {100'000, 2, true}, {300'000, 1, true}, {500'000, 2, true}, {600'000, 3, absent}}},
        {"a planned cut already at its end",
         planned,
         {cut(1, 0, 1), cut(2, 200'000, 3), cut(3, 300'000, 2)},
         3,
         {{0, 1, true}, {100'000, 2, true}, {200'000, 3, absent}, {300'000, 1, true}, {500'000, 2, true}}},
        {"wide shot from the start",
         planned,
         {cut(1, 0, 3), cut(2, 150'000, 1)},
         3,
         {{0, 3, absent}, {150'000, 2, true}, {300'000, 1, true}, {500'000, 2, true}}},
        {"repeats of one camera are dropped",
         {cut(11, 0, 1, true), cut(12, 100'000, 1, true), cut(13, 300'000, 2, true)},
         {cut(1, 0, 1), cut(2, 200'000, 3), cut(3, 250'000, 1)},
         3,
         {{0, 1, true}, {200'000, 3, absent}, {250'000, 1, true}, {300'000, 2, true}}},
        {"nothing planned", {}, {cut(1, 0, 1), cut(2, 200'000, 3)}, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The end of 1,000,000 lies behind every cut in the table. A wide shot with no existing
        // cut after it lasts until there, so no returning cut is added.
        const auto result =
            SpeakerFollowing::preservingManualWideShots(c.planned, c.existing, c.wide, 1'000'000);
        EXPECT_EQ(shape(result), c.expected);
        for (const auto& r : result) {
            // An empty optional also differs from true, so this catches both the absent mark and
            // an explicit false.
            if (r.trackID == 3 && r.automatic != true) {
                // The search compares whole cuts, id included, which the shapes above cannot show.
                EXPECT_TRUE(std::find(c.existing.begin(), c.existing.end(), r) != c.existing.end())
                    << "the hand-placed cut stays as it was";
            }
        }
    }

    const auto restored = SpeakerFollowing::preservingManualWideShots(
        planned, {cut(1, 0, 1), cut(2, 200'000, 3), cut(3, 400'000, 1)}, 3, 1'000'000);
    // Stops the test before restored[3] is read from a list that is too short.
    ASSERT_EQ(restored.size(), 5u);
    EXPECT_NE(restored[3].id, planned[2].id) << "the camera that returns gets a new id";
}

// Covers the cuts that apply removes: one to a camera without a picture at that frame, and one
// that would then only repeat the camera already shown.
TEST(SpeakerApply, SwitchesMulticamOnAndDropsCutsWithoutPicture) {
    const Session input = studio();
    const auto settings = studioSettings(input);
    const std::vector<CameraCut> planned = {cut(11, 0, 1), cut(12, 48'000, 2), cut(13, 300'000, 3),
                                            cut(14, 480'000, 1)};
    const Session original = input;
    const Session applied = SpeakerFollowing::apply(planned, settings, input);
    EXPECT_EQ(input, original) << "the input stays as it was";
    EXPECT_TRUE(applied.video.multicam.enabled);
    // The list holds the linked cameras and the wide one, even though no cut to camera 3 is left
    // in this result.
    EXPECT_EQ(applied.video.multicam.cameraTracks, (std::vector<std::int64_t>{1, 2, 3}));
    // Camera 3 shows nothing at 300,000; the cut goes and the shot before it runs on.
    EXPECT_EQ(shape(applied.video.multicam.cuts),
              (Shape{{0, 1, true}, {48'000, 2, true}, {480'000, 1, true}}));
    // A planned cut that survives keeps its id, although its automatic mark changes from absent to
    // true.
    EXPECT_EQ(applied.video.multicam.cuts[1].id, fixedID(12, 0xCC));
    EXPECT_EQ(applied.speakerFollow, settings);
    expectSound(applied);

    // A dropped cut between two to one camera leaves one automatic cut, and the turn is named.
    std::vector<std::int64_t> uncovered;
    // The last argument collects the frames of cuts dropped for want of a picture. The two empty
    // optionals before it leave the existing cuts and the end to the session.
    const Session merged =
        SpeakerFollowing::apply({cut(11, 0, 1), cut(12, 48'000, 2), cut(13, 300'000, 3), cut(14, 400'000, 2)},
                                settings, input, std::nullopt, std::nullopt, &uncovered);
    // Once the cut at 300,000 is gone, the one at 400,000 would go from camera 2 to camera 2, so
    // it is dropped as well. Only 300,000 is reported, because the repeat loses no picture.
    EXPECT_EQ(shape(merged.video.multicam.cuts), (Shape{{0, 1, true}, {48'000, 2, true}}));
    EXPECT_EQ(uncovered, (std::vector<std::int64_t>{300'000}));
    // 303,360 frames are 6.32 s and 1,180,800 are 24.6 s; the text gives minutes, seconds and one
    // decimal after a comma.
    EXPECT_EQ(SpeakerFollowing::uncoveredText({303'360, 1'180'800}),
              "2 Sprecherwechsel ohne Kamerabild: 0:06,3 · 0:24,6");
    EXPECT_EQ(SpeakerFollowing::uncoveredText({}), "");

    // The start cut stays even where its camera has no picture.
    Session late = studio();
    // The clip now covers 50,000 to 200,000 only, so camera 3 has no picture at frame 0 or at
    // 30,000.
    late.video.clips[2].start = late.video.clips[2].offset = 50'000;
    late.video.clips[2].length = 150'000;
    const Session started =
        SpeakerFollowing::apply({cut(11, 0, 3), cut(12, 24'000, 1), cut(13, 30'000, 3)}, settings, late);
    // Both cuts to camera 3 lack a picture, but only the one at 30,000 goes. The list must still
    // begin at frame 0.
    EXPECT_EQ(shape(started.video.multicam.cuts), (Shape{{0, 3, true}, {24'000, 1, true}}));
    expectSound(started);
}

TEST(SpeakerApply, KeepsHandPlacedWideShots) {
    Session input = studio();
    // Of these three cuts only the middle one is a hand-placed wide shot: the first shows a
    // speaker camera without a mark, the last is marked automatic.
    input.video.multicam = {
        true, {1, 2, 3}, {cut(1, 0, 1), cut(2, 480'000, 3, false), cut(3, 960'000, 2, true)}};
    const auto settings = studioSettings(input);
    const std::vector<CameraCut> planned = {cut(11, 0, 1), cut(12, 240'000, 2), cut(13, 600'000, 1),
                                            cut(14, 1'200'000, 2)};
    const Session applied = SpeakerFollowing::apply(planned, settings, input);
    const auto& cuts = applied.video.multicam.cuts;
    // The wide shot lasts from 480,000 to 960,000 and swallows the planned cut at 600,000. The
    // plan stands on camera 1 when it ends, so camera 1 returns there instead of the old camera 2.
    EXPECT_EQ(shape(cuts), (Shape{{0, 1, true},
                                  {240'000, 2, true},
                                  {480'000, 3, false},
                                  {960'000, 1, true},
                                  {1'200'000, 2, true}}));
    // The comparison covers the id and the explicit false, so the mark is not rewritten to true or
    // absent.
    EXPECT_EQ(cuts[2], input.video.multicam.cuts[1]);
    EXPECT_NE(cuts[3].id, fixedID(13, 0xCC)) << "the restoring cut is new";
    expectSound(applied);

    // The caller's own cut list and end take the place of the session's.
    const Session explicitExisting =
        SpeakerFollowing::apply(planned, settings, input, std::vector<CameraCut>{cut(5, 0, 1)}, 100);
    // The passed list has no wide shot, so the one in the session is ignored. The end of 100 does
    // not shorten the plan: cuts far behind it stay.
    EXPECT_EQ(shape(explicitExisting.video.multicam.cuts),
              (Shape{{0, 1, true}, {240'000, 2, true}, {600'000, 1, true}, {1'200'000, 2, true}}));
}

TEST(SpeakerApply, Refusals) {
    const Session input = studio();
    const Session original = input;
    auto settings = studioSettings(input);
    // One link to a hidden camera is enough to refuse the whole call, even though no planned cut
    // uses that camera.
    settings.links[1].cameraTrack = hiddenTrack;
    EXPECT_EQ(messageOf([&] { SpeakerFollowing::apply({cut(1, 0, 1)}, settings, input); }), chooseCameras);

    std::vector<CameraCut> many;
    // The loop includes 10,000 and so makes 10,001 cuts. The cameras alternate because repeats of
    // one camera would be merged and the list would shrink below the limit.
    for (std::int64_t i = 0; i <= 10'000; ++i)
        many.push_back(CameraCut{std::nullopt, Base::UUID::random(), i * 1'920, 1 + i % 2});
    EXPECT_EQ(messageOf([&] { SpeakerFollowing::apply(many, studioSettings(input), input); }),
              "Ungültige Multicam-Zuordnung.");
    EXPECT_EQ(input, original);
}

// Runs one recording through every reason a shot can have and checks that shots, cuts and counts
// agree with each other.
TEST(SpeakerOutcome, ShotsReasonsAndShares) {
    Session input = studio();
    // The shot on camera 3 lasts from 1,440,000 to 1,680,000, that is from 30 s to 35 s, and
    // carries no mark, so it counts as placed by hand.
    input.video.multicam = {true, {1, 2, 3}, {cut(1, 0, 1), cut(2, 1'440'000, 3), cut(3, 1'680'000, 1)}};
    auto settings = studioSettings(input);
    // The optional must hold a value before the next line reaches into it.
    settings.overlap = SpeakerOverlapSettings();
    settings.overlap->enabled = true;
    settings.silenceWideSeconds = 3;
    settings.interjectionSeconds = 1;
    const Base::UUID a = input.tracks[0].id;
    const Base::UUID b = input.tracks[1].id;
    // A, a short B, silence, B, double talk, A, B; the hand-placed wide shot covers 30–35 s.
    const auto windows = script({{9, talk},
                                 {0.5, quiet, talk},
                                 {2, talk},
                                 {4, quiet},
                                 {5, quiet, talk},
                                 {3, talk, talk},
                                 {6.5, talk},
                                 {10, quiet, talk}},
                                a, b);
    const auto outcome = SpeakerFollowing::outcome(windows, settings, input);
    // A separate run of the planner, used for the ranges that the outcome gives only as a count or
    // as shots. Its cut ids are fresh, so they cannot be compared with those of the outcome.
    const auto plan = SpeakerFollowing::plan(windows, settings, input.video.frameRate);
    expectSound(outcome.session);
    EXPECT_EQ(outcome.settings, settings);
    EXPECT_EQ(outcome.session.speakerFollow, settings);
    EXPECT_EQ(outcome.replaced, 2);
    EXPECT_EQ(outcome.interjections, 1);
    ASSERT_EQ(plan.interjections.size(), 1u);

    std::vector<SpeakerCutReason> reasons;
    for (const auto& shot : outcome.shots)
        reasons.push_back(shot.reason);
    using R = SpeakerCutReason;
    // B's half second at 9 s is an interjection and gets no shot. The shot after the manual one
    // counts as speaker, because it shows whom the plan follows at that point.
    EXPECT_EQ(reasons, (std::vector<R>{R::start, R::silence, R::speaker, R::overlap, R::speaker, R::manual,
                                       R::speaker}));
    // Silence begins at 11.5 s, frame 552,000, which is 287.5 pictures; the cut lands on picture
    // 288, at 552,960. B's planned turn at 30 s is hidden by the manual shot, so camera 2 appears
    // at its end, 1,680,000.
    EXPECT_EQ(shape(outcome.session.video.multicam.cuts), (Shape{{0, 1, true},
                                                                 {552'960, 3, true},
                                                                 {744'960, 2, true},
                                                                 {998'400, 3, true},
                                                                 {1'152'000, 1, true},
                                                                 {1'440'000, 3, std::nullopt},
                                                                 {1'680'000, 2, true}}));
    // The start is already moved to a picture boundary, but the end is the plain end of the
    // silence at 15.5 s. The cut back therefore comes slightly later, at 744,960.
    EXPECT_EQ(plan.silenceShots, (std::vector<EditRange>{{552'960, 744'000}}));
    const auto& cuts = outcome.session.video.multicam.cuts;
    ASSERT_EQ(outcome.shots.size(), cuts.size());
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        EXPECT_EQ(outcome.shots[k].id, cuts[k].id);
        EXPECT_EQ(outcome.shots[k].camera, cuts[k].trackID);
        // Shots leave no gap: each ends where the next cut begins, and the last runs to the end of
        // the session.
        EXPECT_EQ(outcome.shots[k].end, k + 1 < cuts.size() ? cuts[k + 1].frame : input.duration());
    }
    // The opening cut starts the first shot and is not counted as a change of camera.
    EXPECT_EQ(outcome.cuts(), static_cast<std::int64_t>(cuts.size()) - 1);
    EXPECT_EQ(outcome.count(R::speaker), 3);
    EXPECT_EQ(outcome.count(R::manual), 1);
    EXPECT_DOUBLE_EQ(outcome.share(1) + outcome.share(2) + outcome.share(3), 1.0);
    EXPECT_EQ(outcome.share(hiddenTrack), 0.0);
}

TEST(SpeakerOutcome, EmptyAndFailingInputs) {
    const Session input = studio();
    const auto settings = studioSettings(input);
    // Without windows the result is still valid: one shot from the start to the end on the first
    // linked camera.
    const auto none = SpeakerFollowing::outcome({}, settings, input);
    EXPECT_EQ(none.cuts(), 0);
    EXPECT_EQ(none.replaced, 0);
    EXPECT_EQ(none.share(1), 1.0);
    ASSERT_EQ(none.shots.size(), 1u);
    EXPECT_EQ(none.shots[0].reason, SpeakerCutReason::start);
    EXPECT_EQ(none.shots[0].end, input.duration());

    auto noLinks = settings;
    // No windows are passed here or below, so the settings are checked even when there is nothing
    // to plan.
    noLinks.links.clear();
    EXPECT_EQ(messageOf([&] { SpeakerFollowing::outcome({}, noLinks, input); }),
              "Ungültige Sprecher-Kamera-Zuordnung oder Schwellwerte.");
    auto silentTrack = settings;
    silentTrack.links[1].audioTrack = input.tracks[2].id;
    EXPECT_EQ(messageOf([&] { SpeakerFollowing::outcome({}, silentTrack, input); }),
              "Sprecher mit Audio und sichtbare Kameras zuordnen.");

    // Hold and attack at their minimum with a turn every 0.6 s: more than 10,000 cuts in 100 minutes.
    const Session longSession = studio(VideoFrameRate::fps25, 6'010LL * 48'000);
    auto quick = studioSettings(longSession);
    // A turn of 0.6 s is 28,800 frames or exactly 15 pictures, longer than the hold of 0.5 s, so
    // the hold swallows no turn.
    quick.holdSeconds = 0.5;
    quick.attackSeconds = 0.1;
    std::vector<Stretch> turns;
    // 10,010 turns of 0.6 s last 6,006 s and fit into the session of 6,010 s.
    for (int i = 0; i < 10'010; ++i)
        turns.push_back(i % 2 == 0 ? Stretch{0.6, talk} : Stretch{0.6, quiet, talk});
    const auto windows = script(turns, longSession.tracks[0].id, longSession.tracks[1].id);
    // Planning itself has no such limit; the refusal comes only when outcome puts the cuts into
    // the session.
    EXPECT_GT(SpeakerFollowing::cuts(windows, quick, longSession.video.frameRate).size(), 10'000u);
    EXPECT_EQ(messageOf([&] { SpeakerFollowing::outcome(windows, quick, longSession); }),
              "Ungültige Multicam-Zuordnung.");
}

TEST(SpeakerCutReason, NamesAndTitles) {
    using R = SpeakerCutReason;
    // The rows are written by hand, so a new reason is not tested until it gets one.
    const std::pair<R, const char*> titles[] = {{R::start, "Anfang"},
                                                {R::speaker, "Sprecher"},
                                                {R::silence, "Totale bei Stille"},
                                                {R::overlap, "Totale bei Doppelsprechen"},
                                                {R::manual, "Manuelle Totale"}};
    for (auto [reason, text] : titles) {
        EXPECT_EQ(title(reason), text);
        // Reading back the written name must give the same reason, or stored values would change
        // their meaning.
        EXPECT_EQ(speakerCutReasonFromWireName(wireName(reason)), reason);
    }
    EXPECT_EQ(wireName(R::overlap), "overlap");
    // Names are matched with their case, and an unknown one gives an empty optional, not a default
    // reason.
    EXPECT_EQ(speakerCutReasonFromWireName("Overlap"), std::nullopt);
}
