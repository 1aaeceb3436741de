// The multicam commands on a real store with three imported movies: the camera choice (refusals, live cuts
// during playback on the null device, the cut that waits for the preview's recut), the cut moves and their
// texts, and the switch with its choice of cameras.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcastTests/Production/MulticamFixtures.hpp"

#include <QThread>

#include <functional>

namespace {

using namespace KorvelPodcast;
using namespace MulticamTest;
using PodcastCore::Session;

// Adds a store with the programme already on, and a way to change the session directly without
// going through the multicam commands.
class MulticamCommands : public MulticamStoreTest {
  protected:
    // Settling lets the recut of the preview end. Without it the first camera choice of a test
    // could be held back instead of being made at once.
    StudioStore& switchedOn(const std::vector<std::string>& files = movies()) {
        StudioStore& s = importedStore(files);
        StudioMulticam::toggleMulticam(s);
        settle(s);
        return s;
    }
    // Changes a copy and hands it over whole, then waits for the preview again, so the following
    // command meets a store at rest.
    static void edit(StudioStore& s, const std::function<void(Session&)>& change) {
        Session next = s.session();
        change(next);
        s.setSession(next);
        settle(s);
    }
};

// Each row prepares a store, chooses a camera and states whether a cut and a status text are
// expected. Refusals must leave session, undo count and events alone.
TEST_F(MulticamCommands, ChooseCameraRefusesQuietlyOrSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(StudioStore&)> prepare;
        std::int64_t camera;
        std::string status; // empty: left alone
        bool cut;
    };
    const std::string noPicture = "Diese Kamera hat hier kein sichtbares Bild.";
    const std::vector<Case> cases = {
        {"on screen already", [](StudioStore&) {}, 1, "", false},
        {"camera 3 of 2",
         [](StudioStore& s) { edit(s, [](Session& x) { x.video.multicam.cameraTracks.pop_back(); }); }, 3, "",
         false},
        {"camera 0", [](StudioStore&) {}, 0, "", false},
        {"programme off",
         [](StudioStore& s) { edit(s, [](Session& x) { x.video.multicam.enabled = false; }); }, 2, "", false},
        {"no clip under the playhead",
         [](StudioStore& s) {
             // Shortens the clips of track 2 to one second. The playhead then goes to 3 s, where
             // camera 2 has nothing to show.
             edit(s, [](Session& x) {
                 for (auto& clip : x.video.clips)
                     if (clip.trackID == 2)
                         clip.length = second;
             });
             s.setCursor(3 * second);
         },
         2, noPicture, false},
        {"editing not allowed", [](StudioStore& s) { startup(s).setIsRunning(true); }, 2, "", false},
        {"a real cut", [](StudioStore& s) { s.setCursor(2 * second + 7); }, 2, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up anew for each row, so what one row does to tracks, clips or startup does not
        // reach the next.
        StudioStore& s = switchedOn();
        c.prepare(s);
        // A marker text, so that a status left alone can be told from one that was emptied.
        studioStatus(s).setStatus("vorher");
        // Taken after prepare, so the comparison covers the camera choice alone.
        const Session before = s.session();
        const auto undo = undoCounts(s).undoCount();
        StudioMulticam::chooseCamera(s, c.camera);
        EXPECT_EQ(studioStatus(s).status(), c.status.empty() ? "vorher" : c.status);
        EXPECT_EQ(undoCounts(s).undoCount(), undo + (c.cut ? 1 : 0));
        EXPECT_EQ(events(s).size(), c.cut ? 1u : 0u);
        if (!c.cut) {
            EXPECT_EQ(s.session(), before);
            continue;
        }
        // Snapped to the 25 fps grid, and one undo step takes it back.
        const auto& cuts = s.session().video.multicam.cuts;
        // The cut at 0 that came with switching on, and the new one.
        ASSERT_EQ(cuts.size(), 2u);
        // The playhead stood 7 frames past 2 s. At 25 pictures a second, picture 50 starts exactly
        // at 2 s, so the 7 frames are dropped.
        EXPECT_EQ(cuts[1].frame, 2 * second);
        EXPECT_EQ(cuts[1].trackID, 2);
        EXPECT_EQ(events(s), std::vector<std::string>{"multicam.camera.2"});
        s.undo();
        EXPECT_EQ(s.session(), before);
    }
}

TEST_F(MulticamCommands, LiveCutsDuringPlaybackKeepTheSoundGoing) {
    StudioStore& s = switchedOn();
    s.playPause();
    ASSERT_TRUE(s.isPlaying());
    const auto undo = undoCounts(s).undoCount();
    // Ten presses at four a second, through the editor's keys.
    for (int press = 0; press < 10; ++press) {
        // The condition is never true, so this waits the full 250 ms while events go on being
        // handled, which playback and the recuts depend on.
        AppTest::runUntil([] { return false; }, std::chrono::milliseconds(250));
        ASSERT_TRUE(s.isPlaying()) << press;
        // Cameras 2 and 3 take turns, because choosing the one already on screen would make no
        // cut.
        EditorDispatch::perform(s, PodcastCore::EditorAction::camera(press % 2 == 0 ? 2 : 3));
    }
    ASSERT_TRUE(AppTest::runUntil([&] { return !video(s).loading(); }));
    EXPECT_TRUE(s.isPlaying());
    const auto& cuts = s.session().video.multicam.cuts;
    // Ten presses and the cut at 0.
    EXPECT_EQ(cuts.size(), 11u);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 10);
    EXPECT_EQ(events(s).size(), 10u);
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        EXPECT_EQ(cuts[i].frame % videoFrame, 0) << i;
        // A picture lasts 40 ms at 25 fps and the presses are 250 ms apart, so no two of them can
        // snap to the same picture.
        EXPECT_GT(cuts[i].frame, cuts[i - 1].frame) << i;
        // Press 0 chose camera 2 and made cut 1, so odd cuts belong to camera 2 and even ones to
        // camera 3.
        EXPECT_EQ(cuts[i].trackID, i % 2 == 1 ? 2 : 3) << i;
    }
    // Live cuts follow the engine's playhead, not a stopped cursor at 0.
    EXPECT_GE(cuts[1].frame, second / 5);
    s.playPause();
}

// A single request is kept while the preview is being recut, and a newer one takes its place. It
// remembers the playhead of its own press, not the place where the playhead is when the recut
// ends.
TEST_F(MulticamCommands, ACutDuringTheRecutWaitsAndTheNewestIsMade) {
    StudioStore& s = switchedOn();
    s.setCursor(second);
    StudioMulticam::chooseCamera(s, 2);
    ASSERT_TRUE(video(s).loading()) << "the programme change recuts the preview";
    s.setCursor(2 * second);
    StudioMulticam::chooseCamera(s, 1);
    s.setCursor(3 * second);
    StudioMulticam::chooseCamera(s, 3);
    EXPECT_EQ(s.session().video.multicam.cuts.size(), 2u) << "the later presses wait for the recut";
    settle(s);
    // The waiting cut is made once the recut is over, which may be a little after settle returns,
    // so the test waits for the third cut.
    ASSERT_TRUE(AppTest::runUntil([&] { return s.session().video.multicam.cuts.size() == 3; }));
    const auto& cuts = s.session().video.multicam.cuts;
    EXPECT_EQ(cuts[1].frame, second);
    // The camera 1 request was replaced by the newer one, made where it was asked for.
    EXPECT_EQ(cuts[2].frame, 3 * second);
    EXPECT_EQ(cuts[2].trackID, 3);
    EXPECT_EQ(events(s), (std::vector<std::string>{"multicam.camera.2", "multicam.camera.3"}));
}

// A cut may move strictly between its neighbours, and the one at 0 may not move at all. Refusals
// go to the production display's error.
TEST_F(MulticamCommands, MovingCutsSnapsOrShowsTheReasonInTheProductionWindow) {
    StudioStore& s = switchedOn();
    s.setCursor(2 * second);
    StudioMulticam::chooseCamera(s, 2);
    settle(s);
    s.setCursor(4 * second);
    StudioMulticam::chooseCamera(s, 3);
    settle(s);
    // A copy, since the session's own list changes further down and is compared with this one.
    const auto cuts = s.session().video.multicam.cuts;
    ASSERT_EQ(cuts.size(), 3u);
    const auto undo = undoCounts(s).undoCount();
    struct Case {
        const char* name;
        Base::UUID id;
        std::int64_t to;
        std::string error;
    };
    const std::string stays = "Die Anfangskamera bleibt bei 0.";
    const std::string beyond = "Schnittposition überschreitet Nachbarschnitt oder Kamerabild.";
    // The last two rows mark the border: one frame past the next cut is refused, and so is landing
    // exactly on the previous one.
    for (const Case& c : std::vector<Case>{{"start cut", cuts[0].id, second, stays},
                                           {"unknown cut", Base::UUID::random(), second, stays},
                                           {"past the neighbour", cuts[1].id, 4 * second + 1, beyond},
                                           {"onto the neighbour", cuts[2].id, 2 * second, beyond}}) {
        SCOPED_TRACE(c.name);
        // Cleared before each row, so an error left by the row before cannot satisfy the check.
        production(s).setError(std::nullopt);
        StudioMulticam::moveCameraCut(s, c.id, c.to);
        EXPECT_EQ(production(s).error(), c.error);
        EXPECT_EQ(undoCounts(s).undoCount(), undo);
        EXPECT_EQ(s.session().video.multicam.cuts, cuts);
    }
    // A picture is 1920 frames long at 48 kHz and 25 fps. 1000 frames are past its middle, so the
    // cut lands on the next picture and not on the one at 3 s.
    StudioMulticam::moveCameraCut(s, cuts[1].id, 3 * second + 1000);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(s.session().video.multicam.cuts[1].frame, 3 * second + videoFrame);
    s.undo();
    EXPECT_EQ(s.session().video.multicam.cuts, cuts);
}

TEST_F(MulticamCommands, SwitchChoosesTheFirstThreeVisibleCameraTracks) {
    std::vector<std::string> files = movies(4);
    // The still goes in second place and gets track 2, which must not be counted as a camera.
    files.insert(files.begin() + 1, stillImage());
    // Tracks 1 to 5: camera, still, camera, camera, camera.
    StudioStore& s = importedStore(files);
    ASSERT_EQ(s.session().video.tracks.size(), 5u);
    // Index 2 is track 3, a camera. With it hidden and the still passed over, tracks 1, 4 and 5
    // remain.
    edit(s, [](Session& x) { x.video.tracks[2].isVisible = false; });
    const auto undo = undoCounts(s).undoCount();
    StudioMulticam::toggleMulticam(s);
    EXPECT_EQ(studioStatus(s).status(), "Multicam aktiv · Kamera 1/2/3.");
    const auto& program = s.session().video.multicam;
    EXPECT_TRUE(program.enabled);
    EXPECT_EQ(program.cameraTracks, (std::vector<std::int64_t>{1, 4, 5}));
    ASSERT_EQ(program.cuts.size(), 1u);
    EXPECT_EQ(program.cuts[0].frame, 0);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(s.videoPreviewWindow().isOpen());
    settle(s);

    s.setCursor(2 * second);
    StudioMulticam::chooseCamera(s, 3);
    settle(s);
    // A copy again: switching off and on must bring back these same cuts and not start over with
    // the one at 0.
    const auto cuts = s.session().video.multicam.cuts;
    StudioMulticam::toggleMulticam(s);
    EXPECT_EQ(studioStatus(s).status(), "Multicam deaktiviert.");
    EXPECT_FALSE(s.session().video.multicam.enabled);
    EXPECT_EQ(s.session().video.multicam.cuts, cuts);
    StudioMulticam::toggleMulticam(s);
    EXPECT_EQ(s.session().video.multicam.cuts, cuts);
    // Takes back just the last switching on, so the programme is off again.
    s.undo();
    EXPECT_FALSE(s.session().video.multicam.enabled);
    s.videoPreviewWindow().close();
}

// The one track has a still on it, so no camera can be chosen. The refusal leaves the session as
// it was and does not open the preview window.
TEST_F(MulticamCommands, SwitchWithoutACameraTrackSaysSoAndStaysOff) {
    StudioStore& s = importedStore({stillImage()});
    const Session before = s.session();
    StudioMulticam::toggleMulticam(s);
    EXPECT_EQ(studioStatus(s).status(), "Eine bis drei belegte, sichtbare Kameraspuren auswählen.");
    EXPECT_EQ(s.session(), before);
    EXPECT_FALSE(s.videoPreviewWindow().isOpen());
}

} // namespace
