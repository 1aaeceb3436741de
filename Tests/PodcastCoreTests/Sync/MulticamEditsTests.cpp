/*
 * Checks the edits of a multicam program, a list of camera cuts that begins with a start cut at 0
 * and says which camera is on screen from each cut onward. Most tests put a program into the
 * studio session, run one edit on its video timeline and compare the resulting cuts. Refusals are
 * recognised by their exact text and must leave the timeline as it was. Positions are in samples
 * at 48 kHz, so one picture at 25 fps spans 1'920.
 */
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include "MulticamFixtures.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace MulticamFixtures;

namespace {

// The edits give one text for several causes, so a matching text does not tell which check
// refused.
const std::string chooseCameras = "Eine bis drei belegte, sichtbare Kameraspuren auswählen.";
const std::string noPicture = "Diese Kamera hat hier kein sichtbares Bild.";
const std::string startCutStays = "Die Anfangskamera bleibt bei 0.";
const std::string beyondNeighbour = "Schnittposition überschreitet Nachbarschnitt oder Kamerabild.";
const std::string startCutKept = "Die Anfangskamera kann nicht gelöscht werden.";
const std::string notAssigned = "Quellkamera gehört nicht zur Multicam-Zuordnung.";

// The mark comes first in CameraCut but last here, so that most cuts can leave it out. It has
// three values: absent, true and false, and absent is not the same as false.
CameraCut cut(std::uint8_t n, std::int64_t frame, std::int64_t track,
              std::optional<bool> automatic = std::nullopt) {
    return CameraCut{automatic, fixedID(n, 0xCC), frame, track};
}

// Frame, camera and mark of every cut; ids are compared where a test names them.
using Shape = std::vector<std::tuple<std::int64_t, std::int64_t, std::optional<bool>>>;
Shape shape(const std::vector<CameraCut>& cuts) {
    Shape out;
    for (const auto& c : cuts)
        out.emplace_back(c.frame, c.trackID, c.automatic);
    return out;
}

// Writes the program straight into the session without calling enable, so the cuts stay exactly as
// the test gives them.
Session programmed(std::vector<std::int64_t> cameras, std::vector<CameraCut> cuts,
                   VideoFrameRate rate = VideoFrameRate::fps25) {
    Session s = studio(rate);
    s.video.multicam = MulticamProgram{true, std::move(cameras), std::move(cuts)};
    return s;
}

// Runs a throwing edit; on success the session must stay sound, on failure the timeline unchanged.
template <class Edit> std::string edited(Session& s, Edit&& edit) {
    // The copy must be taken before the edit runs. It is compared after a refusal, which catches
    // an edit that changes something first and throws later.
    const VideoTimeline before = s.video;
    const std::string message = messageOf([&] { edit(s.video); });
    if (message.empty())
        expectSound(s);
    else
        EXPECT_EQ(s.video, before) << message;
    // An empty text means the edit went through, which is why callers expect "" for success.
    return message;
}

} // namespace

TEST(MulticamEnable, AssignsCamerasAndKeepsTheirCuts) {
    const std::optional<bool> absent;
    Session s = studio();
    ASSERT_EQ(edited(s, [](VideoTimeline& v) { MulticamEdits::enable({2, 1}, v); }), "");
    EXPECT_TRUE(s.video.multicam.enabled);
    // The cameras keep the order given, and the first one listed, not the lowest number, gets the
    // start cut.
    EXPECT_EQ(s.video.multicam.cameraTracks, (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(shape(s.video.multicam.cuts), (Shape{{0, 2, absent}}));

    const std::vector<CameraCut> three = {cut(1, 0, 1), cut(2, 48'000, 3), cut(3, 96'000, 2)};
    Session again = programmed({1, 2, 3}, three);
    ASSERT_EQ(edited(again, [](VideoTimeline& v) { MulticamEdits::enable({1, 2}, v); }), "");
    // Enabling again with fewer cameras drops the cuts to the removed camera 3 and leaves the
    // others untouched, ids included.
    EXPECT_EQ(again.video.multicam.cuts, (std::vector<CameraCut>{three[0], three[2]}));

    // The inserted start cut is not coalesced with the kept cut on the same camera.
    Session single = programmed({1, 2, 3}, three);
    // Cuts stored in a program that is switched off are not lost: enabling it picks up the one at
    // 96'000 again.
    single.video.multicam.enabled = false;
    ASSERT_EQ(edited(single, [](VideoTimeline& v) { MulticamEdits::enable({2}, v); }), "");
    EXPECT_EQ(shape(single.video.multicam.cuts), (Shape{{0, 2, absent}, {96'000, 2, absent}}));
    EXPECT_EQ(single.video.multicam.cuts[1].id, three[2].id);
}

TEST(MulticamEnable, RefusesCameraSetsWithoutVisibleMovies) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> cameras;
    } cases[] = {
        {"none", {}},
        {"four", {1, 2, 3, graphicsTrack}},
        {"twice", {1, 2, 1}},
        {"hidden", {1, hiddenTrack}},
        {"stills only", {graphicsTrack}},
        {"no clips", {1, 6}},
        {"no such track", {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = studio();
        // Track 6 exists but holds no clips, so its case differs from the one with track 9, which
        // does not exist at all.
        s.video.tracks.push_back(VideoTrack::make(6));
        EXPECT_EQ(edited(s, [&](VideoTimeline& v) { MulticamEdits::enable(c.cameras, v); }), chooseCameras);
    }
}

// A cut goes to the nearest picture boundary. At 25 fps 50'000 lies 26.04 pictures in and becomes
// 26 * 1'920 = 49'920; at 29.97 fps a picture spans 1'601.6 samples and 31 of them round to
// 49'650. Near the gap 199'000 becomes 199'680, which still has picture.
TEST(MulticamCut, SnapsReplacesAndCoalesces) {
    const std::optional<bool> absent;
    struct Case {
        const char* name;
        VideoFrameRate rate;
        std::int64_t camera;
        std::int64_t at;
        Shape expected;
    } cases[] = {
        {"between boundaries at 25 fps",
         VideoFrameRate::fps25,
         2,
         50'000,
         {{0, 1, absent}, {49'920, 2, absent}, {96'000, 3, true}}},
        {"between boundaries at 29.97 fps",
         VideoFrameRate::fps2997,
         2,
         50'000,
         {{0, 1, absent}, {49'650, 2, absent}, {96'000, 3, true}}},
        {"camera already on screen", VideoFrameRate::fps25, 1, 50'000, {{0, 1, absent}, {96'000, 3, true}}},
        {"onto an automatic cut", VideoFrameRate::fps25, 2, 96'000, {{0, 1, absent}, {96'000, 2, absent}}},
        {"onto the start cut", VideoFrameRate::fps25, 2, 10, {{0, 2, absent}, {96'000, 3, true}}},
        {"just before the gap snaps onto picture",
         VideoFrameRate::fps25,
         3,
         199'000,
         {{0, 1, absent}, {96'000, 3, true}, {199'680, 3, absent}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second cut is marked automatic. Cutting onto it by hand clears the mark, and a cut
        // to camera 3 at 199'680 stays beside it because the marks differ. The cut to camera 1 at
        // 50'000 vanishes, as the start cut agrees with it in camera and mark.
        Session s = programmed({1, 2, 3}, {cut(1, 0, 1), cut(2, 96'000, 3, true)}, c.rate);
        ASSERT_EQ(edited(s, [&](VideoTimeline& v) { MulticamEdits::cut(c.camera, c.at, v); }), "");
        EXPECT_EQ(shape(s.video.multicam.cuts), c.expected);
    }

    Session s = programmed({1, 2, 3}, {cut(1, 0, 1), cut(2, 96'000, 3, true)});
    MulticamEdits::cut(2, 96'000, s.video);
    EXPECT_EQ(s.video.multicam.cuts[1].id, fixedID(2, 0xCC)) << "the replaced cut keeps its id";
}

// Whether there is picture is judged after snapping: 201'000 becomes 105 * 1'920 = 201'600, which
// falls into camera 3's gap.
TEST(MulticamCut, RefusesWherePictureIsMissing) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*change)(Session&);
        std::int64_t camera;
        std::int64_t at;
    } cases[] = {
        {"program off", [](Session& s) { s.video.multicam.enabled = false; }, 2, 48'000},
        {"camera not assigned",
         [](Session& s) {
             s.video.multicam.cameraTracks = {1, 3};
         },
         2, 48'000},
        {"camera hidden", [](Session& s) { s.video.tracks[1].isVisible = false; }, 2, 48'000},
        {"snapped into the gap", [](Session&) {}, 3, 201'000},
        {"after the last clip", [](Session&) {}, 2, tenMinutes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = programmed({1, 2, 3}, {cut(1, 0, 1)});
        // The change has to come before the copy, or the comparison below would report the test's
        // own change as one made by the edit.
        c.change(s);
        const VideoTimeline before = s.video;
        EXPECT_EQ(messageOf([&] { MulticamEdits::cut(c.camera, c.at, s.video); }), noPicture);
        EXPECT_EQ(s.video, before);
    }
}

TEST(MulticamMove, StaysBetweenNeighboursAndOnPicture) {
    const std::optional<bool> absent;
    Session s = programmed({1, 2, 3}, {cut(1, 0, 1), cut(2, 96'000, 3, true), cut(3, 480'000, 2)});
    ASSERT_EQ(edited(s, [](VideoTimeline& v) { MulticamEdits::move(fixedID(2, 0xCC), 150'000, v); }), "");
    // 150'000 snaps to 78 * 1'920 = 149'760. A cut moved by hand loses its automatic mark but
    // keeps its camera and id.
    EXPECT_EQ(shape(s.video.multicam.cuts),
              (Shape{{0, 1, absent}, {149'760, 3, absent}, {480'000, 2, absent}}));
    EXPECT_EQ(s.video.multicam.cuts[1].id, fixedID(2, 0xCC));

    // The cases share one session, in which the cuts now stand at 0, 149'760 and 480'000. As each
    // is refused without a change, their order does not matter. A neighbour's own position is
    // already out of bounds.
    struct Case {
        const char* name;
        std::uint8_t cut;
        std::int64_t to;
        std::string expected;
    } cases[] = {
        {"start cut", 1, 48'000, startCutStays},
        {"unknown id", 9, 48'000, startCutStays},
        {"onto the previous cut", 2, 0, beyondNeighbour},
        {"onto the next cut", 2, 480'000, beyondNeighbour},
        {"past the next cut", 2, 600'000, beyondNeighbour},
        {"last cut to the time limit", 3, VideoTimeline::maximumTime, beyondNeighbour},
        {"into its camera's gap", 2, 300'000, beyondNeighbour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edited(s, [&](VideoTimeline& v) { MulticamEdits::move(fixedID(c.cut, 0xCC), c.to, v); }),
                  c.expected);
    }
}

TEST(MulticamRemove, CoalescesAndKeepsTheStartCut) {
    Session s = programmed({1, 2}, {cut(1, 0, 1), cut(2, 48'000, 2), cut(3, 96'000, 1)});
    MulticamEdits::remove(fixedID(2, 0xCC), s.video);
    // Without the middle cut, two cuts to camera 1 follow each other. The earlier one stays, so
    // the start cut survives with its id.
    EXPECT_EQ(s.video.multicam.cuts, (std::vector<CameraCut>{cut(1, 0, 1)}));
    expectSound(s);
    // Id 1 is the start cut, id 9 does not exist; both get the same text.
    for (std::uint8_t id : {1, 9}) {
        const VideoTimeline before = s.video;
        EXPECT_EQ(messageOf([&] { MulticamEdits::remove(fixedID(id, 0xCC), s.video); }), startCutKept);
        EXPECT_EQ(s.video, before);
    }
}

// The camera on screen at the end of the range must carry on after the deletion. In the first case
// that is camera 2, so a cut to it is set at 48'000, and with ripple the later cut moves from
// 120'000 to 72'000. Without ripple the cut goes to the range's end at 96'000 and later cuts stay
// put.
TEST(MulticamDeleting, FollowsTheDeletedRange) {
    const std::optional<bool> absent;
    struct Case {
        const char* name;
        std::vector<CameraCut> cuts;
        EditRange range;
        bool ripple;
        Shape expected;
    } cases[] = {
        {"ripple",
         {cut(1, 0, 1), cut(2, 60'000, 2), cut(3, 120'000, 1)},
         {48'000, 96'000},
         true,
         {{0, 1, absent}, {48'000, 2, absent}, {72'000, 1, absent}}},
        {"slip",
         {cut(1, 0, 1), cut(2, 60'000, 2), cut(3, 120'000, 1)},
         {48'000, 96'000},
         false,
         {{0, 1, absent}, {96'000, 2, absent}, {120'000, 1, absent}}},
        // The material after the cut keeps camera 2: the start cut takes it over.
        {"ripple from the start",
         {cut(1, 0, 1), cut(2, 24'000, 2), cut(3, 96'000, 3)},
         {0, 48'000},
         true,
         {{0, 2, absent}, {48'000, 3, absent}}},
        {"ripple onto the start cut",
         {cut(1, 0, 1, true), cut(2, 48'000, 3, true)},
         {0, 48'000},
         true,
         {{0, 3, absent}}},
        {"ripple from the start, camera unchanged",
         {cut(1, 0, 1, true), cut(2, 96'000, 2, true)},
         {0, 48'000},
         true,
         {{0, 1, true}, {48'000, 2, true}}},
        {"resume cut coalesced with its camera",
         {cut(1, 0, 1), cut(2, 24'000, 2), cut(3, 60'000, 2)},
         {48'000, 96'000},
         true,
         {{0, 1, absent}, {24'000, 2, absent}}},
        {"empty range",
         {cut(1, 0, 1), cut(2, 48'000, 2)},
         {48'000, 48'000},
         true,
         {{0, 1, absent}, {48'000, 2, absent}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MulticamProgram program{true, {1, 2, 3}, c.cuts};
        MulticamEdits::deleting(c.range, c.ripple, program);
        EXPECT_EQ(shape(program.cuts), c.expected);
        // The start cut may change its camera but is not replaced by another cut. When it takes
        // over a new camera it loses its automatic mark; with the camera unchanged the mark stays.
        EXPECT_EQ(program.cuts[0].id, c.cuts[0].id);
        // deleting works on the program alone, so its result is put into a fresh studio session to
        // check that it is valid there.
        Session s = studio();
        s.video.multicam = program;
        expectSound(s);
    }

    // A program that is switched off is left alone, even where the range covers one of its cuts
    // and the start.
    MulticamProgram off{false, {1, 2}, {cut(1, 0, 1), cut(2, 60'000, 2)}};
    const MulticamProgram before = off;
    MulticamEdits::deleting({0, 96'000}, true, off);
    EXPECT_EQ(off, before);
}

TEST(MulticamCoalesce, ComparesCameraAndThreeValuedMark) {
    // Each cut is compared with the one before it. Cut 2 repeats cut 1 and cut 6 repeats cut 5, so
    // both go. Cuts 3 and 4 show the same camera as cut 1, but their marks true and false differ
    // from absent and from each other, so they stay.
    std::vector<CameraCut> cuts = {cut(1, 0, 1),         cut(2, 10, 1), cut(3, 20, 1, true),
                                   cut(4, 25, 1, false), cut(5, 30, 2), cut(6, 40, 2)};
    MulticamEdits::coalesce(cuts);
    EXPECT_EQ(cuts, (std::vector<CameraCut>{cut(1, 0, 1), cut(3, 20, 1, true), cut(4, 25, 1, false),
                                            cut(5, 30, 2)}));
    std::vector<CameraCut> none;
    MulticamEdits::coalesce(none);
    EXPECT_TRUE(none.empty());
}

TEST(MulticamPreview, ShowsOneAssignedCamera) {
    Session s = programmed({1, 2}, {cut(1, 0, 1), cut(2, 48'000, 2)});
    // The group refers to picture tracks 1 and 2 and gives the preview something to drop.
    // Validating first makes sure the preview starts from a sound session.
    s.editGroups.push_back(EditGroup{fixedID(1, 0xE6), "Gruppe", {s.tracks[0].id}, {1, 2}, true, false});
    ASSERT_NO_THROW(s.validate());
    const Session preview = MulticamPreview::session(s, 2);
    for (const auto& track : preview.video.tracks)
        EXPECT_EQ(track.isVisible, track.id == 2) << track.id;
    // The preview shows its camera through track visibility alone, so the program is reset to an
    // empty one. Clips and audio tracks stay the same.
    EXPECT_EQ(preview.video.multicam, MulticamProgram());
    EXPECT_TRUE(preview.editGroups.empty());
    EXPECT_EQ(preview.video.resolution, VideoResolution::hd720);
    EXPECT_EQ(preview.video.clips, s.video.clips);
    EXPECT_EQ(preview.tracks.items(), s.tracks.items());

    // Camera 3 has a track in the studio but is not assigned here, and 9 has none. Assignment
    // decides, so both are refused alike.
    for (std::int64_t camera : {3, 9})
        EXPECT_EQ(messageOf([&] { MulticamPreview::session(s, camera); }), notAssigned) << camera;
}
