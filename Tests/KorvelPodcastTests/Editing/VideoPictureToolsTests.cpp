// The picture tools' store commands on a real store with ffmpeg movies imported by the real command: the
// camera sound detach (undo, selection, a plug-in that fails to load, a session replaced meanwhile) and the
// white balance (undo merging, the order of checks, the automatic estimate of a warm grey chart).

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/VideoLane.hpp"
#include "KorvelPodcast/Timeline/VideoTrackHeader.hpp"
#include "KorvelPodcast/Window/VideoWhitePointPicker.hpp"
#include "KorvelPodcast/Window/WhiteBalanceControl.hpp"
#include "KorvelPodcastTests/Engine/PluginFixtures.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
using PodcastCore::Session;
using PodcastCore::VideoWhiteBalance;
using PodcastCore::VideoWhitePoint;
namespace Editing = KorvelPodcast::Editing;

namespace {

// The same unit as the session's times: 48,000 steps make one second, so a clip at 6 * second
// starts at 288,000.
constexpr std::int64_t second = 48'000;

// An ffmpeg movie with a stereo sine, made once per run.
std::string movie(const std::string& name, const std::string& picture) {
    // A static in the function: the folder is made by the first call, shared by all tests of the
    // run and removed when the program ends. Tests may therefore read these movies but must not
    // change them.
    static const std::unique_ptr<TestSupport::TempFolder> folder =
        TestSupport::TempFolder::outsideTestHome("picture-tools");
    const std::string p = folder->path + "/" + name;
    // The shell's test -s succeeds only for a file that exists and is not empty, so the movie is
    // encoded on the first request and reused afterwards. The name alone is the key: two different
    // pictures under one name would give the first one back.
    if (std::system(("test -s '" + p + "'").c_str()) != 0) {
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i " + picture +
            " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 -c:a aac "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -t 4 '" +
            p + "' </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    return p;
}
std::string testsrc() {
    return movie("cam.mov", "testsrc2=size=160x90:rate=25:duration=4");
}
// A flat warm colour with red 216, green 192 and blue 160. The colour tests need it, because an
// automatic correction has a cast to find and the expected numbers can be worked out by hand.
std::string warmChart() {
    return movie("warm.mov", "color=c=0xd8c0a0:size=160x90:rate=25:duration=4");
}

// Looks for the exact text among the menu's own actions and does not enter submenus. It returns
// null when nothing matches, so each caller asserts before it triggers the result.
QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

class PictureTools : public StoreTest {
  protected:
    // Loads the movie with the real import, so the session has its clip, its linked camera sound
    // and already an undo step. That is why the tests note the undo count first and compare
    // against it instead of against fixed numbers.
    StudioStore& open(const std::string& file) {
        StudioStore& s = makeStore();
        Editing::importVideos(s, {file}, std::nullopt, std::nullopt);
        wait(s);
        EXPECT_EQ(s.session().video.clips.size(), 1u);
        return s;
    }
    // Turns the event loop until both the store and the import are idle, for at most 60 s. It
    // reports no timeout itself; the expectations after it fail then.
    static void wait(StudioStore& s) {
        QElapsedTimer timer;
        timer.start();
        while ((s.isBusy() || mediaImport(s).running()) && timer.elapsed() < 60'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Searches all tracks, since a detached sound may have landed on any of them. The pointer goes
    // into the session passed in, so it is good only while that session lives and its tracks are
    // not changed.
    static const PodcastCore::Track* trackHolding(const Session& session, const Base::UUID& clip) {
        for (const auto& track : session.tracks)
            for (const auto& c : track.clips)
                if (c.id == clip)
                    return &track;
        return nullptr;
    }
    // A second copy of the movie on the same video track, so that detaching one needs a new audio track.
    static void addSecondClip(StudioStore& s) {
        Session next = s.session();
        // The copy needs an id of its own, because camera sound clips are matched to their
        // pictures by id. At 6 s it lies clear of a four-second clip that starts at 0.
        PodcastCore::VideoClip copy = next.video.clips.front();
        copy.id = Base::UUID::random();
        copy.start = 6 * second;
        next.video.clips.push_back(copy);
        // Runs before the session is stored, so that the copied picture clip gets its linked sound
        // on the camera track too.
        next.synchronizeVideoAudio();
        s.setSession(next);
    }
    // Returns a changeable reference so that a test can fill the track's inserts. A reference
    // cannot say "none", so a missing track throws, which googletest reports as a failure of the
    // test.
    static PodcastCore::Track& cameraTrack(Session& session) {
        for (auto& track : session.tracks)
            if (track.videoTrackID == session.video.clips.front().trackID)
                return track;
        throw std::runtime_error("no camera sound track");
    }
};

} // namespace

// ---- camera sound detach ----

TEST_F(PictureTools, DetachIsOneUndoStepSelectsTheNewClipAndRefusesASecondTime) {
    StudioStore& s = open(testsrc());
    const Base::UUID id = s.session().video.clips.front().id;
    KorvelPodcast::TimelineCanvas canvas(s, nullptr);
    canvas.resize(1218, 900);
    canvas.show();
    QApplication::processEvents();
    // The menu is made without a parent, so nobody else would delete it; the pointer owns it for
    // the length of the test. Card 0 is the only clip of the first video lane.
    std::unique_ptr<QMenu> menu(canvas.videoLanes().at(0)->cardMenu(0, nullptr));
    QAction* item = action(*menu, QStringLiteral("Audio trennen"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());

    // Taken before the trigger: the count gives the base for "one step", the session the state
    // that undo must bring back.
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    item->trigger();
    EXPECT_TRUE(s.isBusy()); // the plug-ins of the new session load first
    wait(s);
    EXPECT_EQ(studioStatus(s).status(),
              "Audio getrennt · Magnetverbindung im Video-Menü ein- oder ausschalten.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(s.session().video.clips.front().audioDetached);
    // The new clip is the sole selection.
    EXPECT_TRUE(s.selection().selectedTimelineClips().empty());
    ASSERT_TRUE(s.selection().selectedClip());
    const Base::UUID sound = *s.selection().selectedClip();
    // The detached sound must sit on a track that is tied to no picture track, or it would still
    // be camera sound.
    const PodcastCore::Track* holder = trackHolding(s.session(), sound);
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->videoTrackID.has_value());
    EXPECT_FALSE(Editing::canDetachVideoAudio(s, id));

    // The clip has no attached sound any more: the model's sentence, no busy phase, no undo step.
    Editing::detachVideoAudio(s, id);
    // The refusal comes within the call itself, so no wait is needed before the status is read.
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Dieser Videoclip hat keinen verknüpften Originalton.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    s.undo();
    EXPECT_TRUE(s.session() == before);
}

TEST_F(PictureTools, DetachWithAFailingPluginKeepsSessionAndOnlyTheOldInstances) {
    PluginTest::HostedPluginScope scope(false);
    StudioStore& s = open(testsrc());
    // With only one clip the detach could reuse the camera track; the second clip forces a new
    // audio track, which must be gone again after the failure.
    addSecondClip(s);
    Session session = s.session();
    // A plug-in that loads goes on the camera track and one that fails to initialize on the
    // master. The detach has to load the plug-ins of its new session, so it runs into the broken
    // one there.
    cameraTrack(session).inserts[0] = PluginTest::vstInsert(TestEffects::gain, 1, "Testgain");
    session.masterInserts[0] = PluginTest::vstInsert(TestEffects::initializeFails, 2, "Kaputt");
    s.setSession(session);
    // The broken master plug-in may make the preload throw. That is expected and swallowed; the
    // assert that follows checks the state this test needs, namely exactly one loaded instance.
    try {
        s.pluginBank().preload(s.session());
    } catch (const std::exception&) {
    }
    ASSERT_EQ(s.pluginBank().instances.size(), 1u);
    const Base::UUID kept = s.pluginBank().instances.begin()->first;
    ASSERT_TRUE(s.pause()); // the states the detach takes first

    // Read after the pause, so that whatever the pause stores in the session already belongs to
    // the state that must survive.
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    const auto tracks = before.tracks.size();
    Editing::detachVideoAudio(s, before.video.clips.front().id);
    wait(s);
    EXPECT_EQ(studioStatus(s).status().rfind("Audio konnte nicht getrennt werden: ", 0), 0u)
        << studioStatus(s).status();
    // The message has to name the plug-in that failed, so that a user knows which one to remove.
    EXPECT_NE(studioStatus(s).status().find("Kaputt"), std::string::npos) << studioStatus(s).status();
    EXPECT_TRUE(s.session() == before);
    EXPECT_EQ(s.session().tracks.size(), tracks);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    // Instances loaded for the abandoned session must be dropped, and the old one must be the same
    // as before and not a reload under another id.
    ASSERT_EQ(s.pluginBank().instances.size(), 1u);
    EXPECT_EQ(s.pluginBank().instances.begin()->first, kept);
    // With unique keys count(kept) is 0 or 1, so the equality allows an empty table or one with
    // this single entry. An entry left over from a plug-in of the failed attempt would break it.
    EXPECT_EQ(s.pluginBank().versions.count(kept), s.pluginBank().versions.size());
}

TEST_F(PictureTools, DetachDropsItsResultWhenTheSessionWasReplacedMeanwhile) {
    StudioStore& s = open(testsrc());
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    // No event is processed between this call and setSession below, so the session is replaced
    // while the detach is still under way.
    Editing::detachVideoAudio(s, before.video.clips.front().id);
    ASSERT_TRUE(s.isBusy());
    Session other = before;
    other.title = "Anderes Projekt";
    s.setSession(other); // an open while the plug-ins load
    wait(s);
    EXPECT_EQ(studioStatus(s).status(), "Audio konnte nicht getrennt werden: Projekt wurde gewechselt.");
    EXPECT_EQ(s.session().title, "Anderes Projekt");
    // The other session has the same clips with the same ids, so a result applied by id alone
    // would fit it. Title, flag and undo count together show that nothing was written.
    EXPECT_FALSE(s.session().video.clips.front().audioDetached);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
}

// ---- white balance ----

TEST_F(PictureTools, WhiteBalanceComparesBeforeValidatingAndStoresOnlyValidValues) {
    StudioStore& s = open(testsrc());
    const std::int64_t track = s.session().video.tracks.front().id;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Builds an enabled balance, with a picked white point only if one is given, so that each case
    // below differs in the one value it tests.
    auto balance = [](double temperature, double tint, std::optional<VideoWhitePoint> white = std::nullopt) {
        VideoWhiteBalance b;
        b.enabled = true;
        b.temperature = temperature;
        b.tint = tint;
        b.sampledWhite = white;
        return b;
    };
    struct Case {
        VideoWhiteBalance value;
        const char* status;
    };
    // Each entry breaks one rule: temperature just too low and just too high, tint above 100, NaN,
    // infinity, and a white point with a channel of 0.005. NaN needs its own case because every
    // ordered comparison with it is false, so a plain "below or above the limit" test would let it
    // pass.
    const Case bad[] = {
        {balance(1999, 0), "Ungültiger Video-Weißabgleich."},
        {balance(12001, 0), "Ungültiger Video-Weißabgleich."},
        {balance(6500, 100.5), "Ungültiger Video-Weißabgleich."},
        {balance(nan, 0), "Ungültiger Video-Weißabgleich."},
        {balance(6500, std::numeric_limits<double>::infinity()), "Ungültiger Video-Weißabgleich."},
        {balance(6500, 0, VideoWhitePoint{1, 0.005, 1}), "Ungültiger Pipetten-Weißpunkt."},
    };
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    for (const Case& c : bad) {
        // Five cases expect the same text. Without clearing it, the message of one case would
        // satisfy the next even if that one said nothing.
        studioStatus(s).setStatus("");
        EXPECT_FALSE(Editing::setWhiteBalance(s, track, c.value));
        EXPECT_EQ(studioStatus(s).status(), c.status) << c.value.temperature << " " << c.value.tint;
    }
    EXPECT_TRUE(s.session() == before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);

    // Removing an absent value and an unknown track are no edits, and say nothing.
    studioStatus(s).setStatus("unverändert");
    // The track has no balance yet, so there is nothing to remove, and no track has the id 99.
    // Both calls must leave the marker text and the undo count as they are.
    Editing::setWhiteBalance(s, track, std::nullopt);
    Editing::setWhiteBalance(s, 99, balance(5000, 0));
    EXPECT_EQ(studioStatus(s).status(), "unverändert");
    EXPECT_EQ(undoCounts(s).undoCount(), undo);

    EXPECT_TRUE(Editing::setWhiteBalance(s, track, balance(5000, 10)));
    EXPECT_EQ(studioStatus(s).status(), "Weißabgleich der Videospur geändert · Vorschau und Export.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    ASSERT_TRUE(s.session().video.tracks.front().whiteBalance);
    EXPECT_DOUBLE_EQ(s.session().video.tracks.front().whiteBalance->temperature, 5000);
    // An equal value is compared first: no step, no status.
    studioStatus(s).setStatus("unverändert");
    // Five seconds is past the one-second window in which steps merge. Within it, a needless write
    // would disappear in the previous step and the count could not show it.
    clock.advance(5);
    // True although nothing is stored: an equal value counts as accepted.
    EXPECT_TRUE(Editing::setWhiteBalance(s, track, balance(5000, 10)));
    EXPECT_EQ(studioStatus(s).status(), "unverändert");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    // Blocked editing stores nothing.
    s.setIsBusy(true);
    EXPECT_FALSE(Editing::setWhiteBalance(s, track, balance(6000, 0)));
    s.setIsBusy(false);
    EXPECT_DOUBLE_EQ(s.session().video.tracks.front().whiteBalance->temperature, 5000);
}

TEST_F(PictureTools, WhiteBalanceStepsOfOneTrackMergeWithinASecond) {
    StudioStore& s = open(testsrc());
    Editing::addVideoTrack(s);
    const std::int64_t one = s.session().video.tracks[0].id;
    const std::int64_t two = s.session().video.tracks[1].id;
    auto at = [](double temperature) {
        VideoWhiteBalance b;
        b.enabled = true;
        b.temperature = temperature;
        return b;
    };
    const auto undo = undoCounts(s).undoCount();
    // A drag: many steps, each within a second of the one before, however long the run.
    for (int i = 0; i < 6; ++i) {
        Editing::setWhiteBalance(s, one, at(5000 + 100 * i));
        clock.advance(0.6);
    }
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // Together with the last 0.6 s of the loop this makes 2.1 s since the previous edit, so the
    // next one can no longer merge.
    clock.advance(1.5); // a pause starts a new step
    Editing::setWhiteBalance(s, one, at(4000));
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);
    clock.advance(0.2);
    Editing::setWhiteBalance(s, two, at(7000)); // another key in between
    clock.advance(0.2);
    // Only 0.4 s after the 4000 on the same track, but the edit of the other track lies between.
    // Only the newest step can take in another edit, so this becomes a fourth step.
    Editing::setWhiteBalance(s, one, at(4100));
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 4);

    // These two undos take back 4100 on the first track and 7000 on the second. The next one
    // removes 4000 and reaches 5500, the last value of the merged run (5000 + 100 * 5), and the
    // last one removes that whole run.
    s.undo();
    s.undo();
    EXPECT_DOUBLE_EQ(s.session().video.tracks[0].whiteBalance->temperature, 4000);
    EXPECT_FALSE(s.session().video.tracks[1].whiteBalance.has_value());
    s.undo();
    EXPECT_DOUBLE_EQ(s.session().video.tracks[0].whiteBalance->temperature, 5500);
    s.undo();
    EXPECT_FALSE(s.session().video.tracks[0].whiteBalance.has_value());
}

TEST_F(PictureTools, CurrentCameraFrameFollowsThePlayheadIntoTheClip) {
    StudioStore& s = open(testsrc());
    Session next = s.session();
    auto& first = next.video.clips.front();
    // The clip now covers 20 to 22 s on the timeline and shows its movie from 1 s up to 3 s.
    first.start = 20 * second;
    first.offset = 1 * second;
    first.length = 2 * second;
    PodcastCore::VideoClip later = first;
    later.id = Base::UUID::random();
    later.start = 30 * second;
    // Adding to the vector may move its elements, after which the reference `first` is no longer
    // valid. The copy is therefore made before, and later code goes through the session again.
    next.video.clips.push_back(later);
    next.synchronizeVideoAudio();
    s.setSession(next);
    const std::int64_t track = next.video.clips.front().trackID;
    struct Case {
        // The expected offset is a place in the movie: clip offset plus the distance from the
        // clip's start. At 21 s this is 1 s + (21 s - 20 s) = 2 s. The last usable place is offset
        // + length - 1, which is 3 s - 1, because the end itself is no longer part of the clip.
        std::int64_t playhead;
        std::int64_t offset;
    };
    const Case cases[] = {
        {21 * second, 2 * second},     // 1 s into the first clip
        {31 * second, 2 * second},     // 1 s into the later one
        {5 * second, 1 * second},      // before every clip: the first clip's first frame
        {25 * second, 3 * second - 1}, // between the clips: the first clip's last frame
        {40 * second, 3 * second - 1}, // after them: the same
    };
    for (const Case& c : cases) {
        // At 25 and 40 s no clip lies under the playhead. Both fall back to the first clip, even
        // at 40 s, where the later clip would be nearer.
        s.setCursor(c.playhead);
        const auto frame = Editing::currentCameraFrame(s, track);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->offset, c.offset) << c.playhead;
    }
    // An unknown track gives no frame.
    EXPECT_FALSE(Editing::currentCameraFrame(s, 99));
}

TEST_F(PictureTools, AutomaticWhiteBalanceWarmsAwayFromNeutralFromTheHeaderMenu) {
    StudioStore& s = open(warmChart());
    const std::int64_t track = s.session().video.tracks.front().id;
    // Goes through the header's menu instead of calling the command, so that the menu entry's
    // enabled state and its connection are tested too.
    KorvelPodcast::VideoTrackHeader header(s, track, nullptr);
    std::unique_ptr<QMenu> menu(header.contextMenu(nullptr));
    QAction* item = action(*menu, QStringLiteral("Weißabgleich automatisch"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    const auto undo = undoCounts(s).undoCount();
    item->trigger();
    // The estimate needs a decoded frame, so the trigger only starts it. The interim status can be
    // read here because no event has run yet.
    EXPECT_TRUE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Weißabgleich aus aktuellem Kamerabild ermitteln …");
    wait(s);
    EXPECT_EQ(studioStatus(s).status(), "Automatischer Weißabgleich auf die Videospur angewendet.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    const auto& balance = s.session().video.tracks.front().whiteBalance;
    ASSERT_TRUE(balance);
    EXPECT_TRUE(balance->enabled);
    // 6500 K is the neutral value. The exact estimate is left open; the check asks only for a
    // shift of more than 100 K, which separates a real correction from rounding.
    EXPECT_GT(std::abs(balance->temperature - 6500), 100);

    // A track without clips hints at the import; blocked editing stays silent.
    Editing::addVideoTrack(s);
    const std::int64_t empty = s.session().video.tracks.back().id;
    // Refused at once, before any work begins, so the text can be read without waiting.
    Editing::autoWhiteBalance(s, empty);
    EXPECT_FALSE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Für den Weißabgleich zuerst ein Video importieren.");
    studioStatus(s).setStatus("");
    s.setIsBusy(true);
    Editing::autoWhiteBalance(s, track);
    EXPECT_EQ(studioStatus(s).status(), "");
    s.setIsBusy(false);
}

TEST_F(PictureTools, AutomaticWhiteBalanceOfAnUnsafeMediaNameFails) {
    StudioStore& s = open(warmChart());
    const std::int64_t track = s.session().video.tracks.front().id;
    // A name leaving the work folder is refused by the estimate's checked join.
    Session broken = s.session();
    // Starts without a balance, so that a value present at the end could only come from the failed
    // estimate.
    broken.video.tracks.front().whiteBalance.reset();
    broken.video.assets.front().filename = "../x.mov";
    s.setSession(broken);
    Editing::autoWhiteBalance(s, track);
    // Covers a failure in the background as well as one within the call.
    wait(s);
    EXPECT_EQ(studioStatus(s).status().rfind("Weißabgleich fehlgeschlagen: ", 0), 0u)
        << studioStatus(s).status();
    EXPECT_FALSE(s.session().video.tracks.front().whiteBalance.has_value());
}

// ---- white point picker ----

TEST(WhitePointPick, PatchAveragesAndTheFrameEdges) {
    using KorvelPodcast::WhitePointPick::pick;
    // A 160 × 90 frame in a 720 × 310 area: scale 310 / 90, the frame 551.1 wide from x 84.4.
    const QSizeF area(720, 310);
    // The frame is scaled evenly to fit and centred. Here the height decides, because 310 / 90 is
    // smaller than 720 / 160, so the bars are at the left and right and the top is 0.
    const QRectF r = KorvelPodcast::WhitePointPick::frameRect(area, QSize(160, 90));
    EXPECT_NEAR(r.left(), (720 - 160 * 310.0 / 90) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(r.top(), 0);
    // Everything outside the two patches is black, so an average that took in one pixel too many
    // would come out darker than expected.
    auto image = [](QColor patch) {
        QImage frame(160, 90, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::black);
        // The window reaches two pixels to each side. Round pixel (0, 0) only columns and rows 0
        // to 2 lie inside the frame, which leaves 3 × 3 pixels.
        for (int y = 0; y < 3; ++y) // the top-left corner's 3 × 3 patch
            for (int x = 0; x < 3; ++x)
                frame.setPixelColor(x, y, patch);
        // The centre of the area falls on pixel (80, 45), so the window covers columns 78 to 82
        // and rows 43 to 47.
        for (int y = 43; y <= 47; ++y) // the centre's 5 × 5 patch
            for (int x = 78; x <= 82; ++x)
                frame.setPixelColor(x, y, patch);
        return frame;
    };
    struct Case {
        QColor patch;
        double red, green, blue; // the white point; red < 0: refused
    };
    // The white point is the patch divided by its strongest channel: 204, 153, 102 gives 1, 0.75,
    // 0.5. In the third case 1 / 230 is about 0.004 and is raised to the floor of 0.01. The grey
    // of 8 is too dark to be a reference and is refused, though the click is inside.
    const Case cases[] = {
        {QColor(128, 128, 128), 1, 1, 1},
        {QColor(204, 153, 102), 1, 0.75, 0.5},
        {QColor(230, 1, 230), 1, 0.01, 1},
        {QColor(8, 8, 8), -1, 0, 0},
    };
    for (const Case& c : cases) {
        const QImage frame = image(c.patch);
        // The top-left corner belongs to the frame, whereas the right and bottom edges tested
        // further down do not.
        for (QPointF at : {r.center(), r.topLeft()}) {
            const auto result = pick(frame, area, at);
            EXPECT_TRUE(result.inside);
            if (c.red < 0) {
                EXPECT_FALSE(result.white);
                EXPECT_EQ(result.message, "Für die Pipette eine helle neutrale Fläche wählen.");
                continue;
            }
            ASSERT_TRUE(result.white) << result.message;
            EXPECT_NEAR(result.white->red, c.red, 0.005);
            EXPECT_NEAR(result.white->green, c.green, 0.005);
            EXPECT_NEAR(result.white->blue, c.blue, 0.005);
        }
    }
    // The black border, the exact right and bottom edges: outside. A transparent patch is unreadable.
    const QImage frame = image(QColor(128, 128, 128));
    // The frame begins at about x = 84.4, so x = 10 is in the left bar. The last point misses the
    // left edge by only a hundredth, and the two edge points are exactly on the far borders.
    for (QPointF at : {QPointF(10, 100), QPointF(r.right(), 100), QPointF(r.center().x(), r.bottom()),
                       QPointF(r.left() - 0.01, 0)})
        EXPECT_FALSE(pick(frame, area, at).inside) << at.x() << " " << at.y();
    QImage clear(160, 90, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_EQ(pick(clear, area, r.center()).message, "Bildpunkt konnte nicht gelesen werden.");
}

TEST_F(PictureTools, PickerAveragesTheDecodedFrameAsPythonDoesAndStoresTheWhitePoint) {
    StudioStore& s = open(warmChart());
    const std::int64_t track = s.session().video.tracks.front().id;
    // A balance far from neutral is stored first, so that the 6500 and 0 checked at the end show
    // the pick resetting both and not just leaving defaults.
    VideoWhiteBalance earlier;
    earlier.enabled = true;
    earlier.temperature = 4000;
    earlier.tint = 30;
    Editing::setWhiteBalance(s, track, earlier);

    // The same first frame decoded by ffmpeg with the matrix the file says (this small untagged movie: BT.601,
    // as the engine reads it too), its 5 × 5 patch around (80, 45) averaged by python3.
    const auto averaged = TestSupport::runPython(R"PY(
import subprocess,sys
raw=subprocess.run(['ffmpeg','-v','error','-i',sys.argv[1],'-frames:v','1','-f','rawvideo',
                    '-pix_fmt','rgb24','-'],capture_output=True,check=True).stdout
s=[0,0,0]
for y in range(43,48):
 for x in range(78,83):
  for c in range(3): s[c]+=raw[(y*160+x)*3+c]/255/25
m=max(s)
print(*[max(v/m,0.01) for v in s])
)PY",
                                                 {warmChart()});
    double expected[3] = {0, 0, 0};
    // Three values must be read; fewer would mean that python or ffmpeg printed something else,
    // and zeros would then be compared.
    ASSERT_EQ(std::sscanf(averaged.output.c_str(), "%lf %lf %lf", &expected[0], &expected[1], &expected[2]),
              3);

    KorvelPodcast::VideoWhitePointPicker picker(s, track, nullptr);
    picker.show();
    QElapsedTimer timer;
    timer.start();
    // The picker decodes its frame in the background. If that fails, the frame stays null, the
    // loop ends after 30 s, and the size check prints the picker's own message.
    while (picker.frame().isNull() && timer.elapsed() < 30'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(picker.frame().size(), QSize(160, 90)) << picker.message().toStdString();
    EXPECT_EQ(picker.message(), QStringLiteral("Weiße oder graue Fläche im Bild anklicken."));
    const QSizeF area(picker.frameArea()->size());
    const QRectF r = KorvelPodcast::WhitePointPick::frameRect(area, picker.frame().size());
    // Pixel 80 covers the stretch from 80 to 81, so 80.5 / 160 hits its middle, and 45.5 / 90 does
    // so for row 45. Aiming at a pixel border could let rounding choose the neighbour and shift
    // the 5 × 5 patch.
    const QPointF centre(r.left() + r.width() * 80.5 / 160, r.top() + r.height() * 45.5 / 90);

    // Blocked editing keeps the sheet open.
    s.setIsBusy(true);
    // The pick cannot be stored now, so the dialog must stay open and let the user try again.
    picker.pickAt(centre);
    EXPECT_TRUE(picker.isVisible());
    s.setIsBusy(false);

    const auto undo = undoCounts(s).undoCount();
    // Past the merge window: the earlier balance was stored for the same track, and a pick within
    // a second of it would join its step and leave the count unchanged.
    clock.advance(2);
    picker.pickAt(centre);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    const auto& balance = s.session().video.tracks.front().whiteBalance;
    ASSERT_TRUE(balance && balance->sampledWhite);
    EXPECT_TRUE(balance->enabled);
    EXPECT_DOUBLE_EQ(balance->temperature, 6500);
    EXPECT_DOUBLE_EQ(balance->tint, 0);
    EXPECT_NEAR(balance->sampledWhite->red, expected[0], 0.01);
    EXPECT_NEAR(balance->sampledWhite->green, expected[1], 0.01);
    EXPECT_NEAR(balance->sampledWhite->blue, expected[2], 0.01);
    // For the chart, blue over red is about 160 / 216 = 0.74. This guards against both decoders
    // agreeing on a picture without any cast.
    EXPECT_LT(balance->sampledWhite->blue, 0.9); // the warm chart is no neutral grey

    // A track without clips has no frame.
    Editing::addVideoTrack(s);
    // Without a clip there is nothing to decode, so the message is there right after showing, with
    // no events processed.
    KorvelPodcast::VideoWhitePointPicker empty(s, s.session().video.tracks.back().id, nullptr);
    empty.show();
    EXPECT_EQ(empty.message(), QStringLiteral("Kein Kamerabild verfügbar."));
}

// ---- white balance control ----

TEST(WhiteBalanceText, GermanWithoutDecimals) {
    using namespace KorvelPodcast::WhiteBalanceText;
    // Values are rounded to whole numbers and carry a sign, zero included. -0.3 and -0.5 both
    // become "+0", so no negative zero shows, while -0.6 becomes −1. The minus is the typographic
    // sign and not a hyphen, so the strings must match in that character too.
    const std::pair<double, const char*> tints[] = {
        {12.4, "+12"}, {-3, "−3"}, {0, "+0"}, {-0.3, "+0"}, {-0.5, "+0"}, {-0.6, "−1"}, {99.6, "+100"}};
    for (const auto& [value, text] : tints)
        EXPECT_EQ(tint(value), text) << value;
    // Rounded, not cut off, and without a thousands separator.
    EXPECT_EQ(temperature(6543.6), "6544 K");
    EXPECT_EQ(temperature(12000), "12000 K");
}

TEST_F(PictureTools, PopoverShowsTheStoredValueAndWritesOnlyOnUserMoves) {
    // A German C locale writes a decimal comma. Texts and stored values below must come out the
    // same under it.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    StudioStore& s = open(testsrc());
    const std::int64_t track = s.session().video.tracks.front().id;
    KorvelPodcast::VideoTrackHeader header(s, track, nullptr);
    auto* control =
        header.findChild<KorvelPodcast::WhiteBalanceControl*>(QStringLiteral("videoWhiteBalance"));
    ASSERT_NE(control, nullptr);
    // The click creates or opens the popover, so it can be asked for only afterwards.
    control->click();
    KorvelPodcast::WhiteBalancePopover* popover = control->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_GE(popover->width(), 290); // wider where Debian's fonts need it for the three buttons
    // The track has no stored balance yet: the popover shows the neutral values with the switch
    // off, and the button is not highlighted.
    EXPECT_FALSE(popover->enabledSwitch()->isChecked());
    EXPECT_EQ(popover->temperatureText(), QStringLiteral("6500 K"));
    EXPECT_EQ(popover->tintText(), QStringLiteral("+0"));
    EXPECT_FALSE(control->highlighted());

    // A drag: each move a command, one undo step, and the correction switched on.
    const auto undo = undoCounts(s).undoCount();
    // The clock stands still during the three moves, so they merge into one step. The last
    // position, 40,000, stands for 6000 K. The first move also turns the correction on, since
    // moving a slider that has no effect would confuse the user.
    for (int position : {30'000, 35'000, 40'000})
        popover->temperatureSlider()->setSliderPosition(position);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // Reads the session anew on each call and returns a copy, so it shows the current value after
    // every command. It may be used only while a balance is stored.
    const auto stored = [&] { return *s.session().video.tracks.front().whiteBalance; };
    EXPECT_TRUE(stored().enabled);
    EXPECT_DOUBLE_EQ(stored().temperature, 6000);
    EXPECT_EQ(popover->temperatureText(), QStringLiteral("6000 K"));
    EXPECT_TRUE(control->highlighted());

    // A stored value between slider steps is shown as stored and never written back.
    clock.advance(5);
    VideoWhiteBalance odd = stored();
    odd.temperature = 6543.6;
    odd.tint = 12.4;
    Editing::setWhiteBalance(s, track, odd);
    const auto after = undoCounts(s).undoCount();
    // Refreshing moves the sliders from code. If that counted as a user's move, the stored 6543.6
    // would be replaced by a slider value; the exact comparison and the unchanged undo count rule
    // it out.
    popover->refresh();
    EXPECT_EQ(popover->temperatureText(), QStringLiteral("6544 K"));
    EXPECT_EQ(popover->tintText(), QStringLiteral("+12"));
    EXPECT_DOUBLE_EQ(stored().temperature, 6543.6);
    EXPECT_EQ(undoCounts(s).undoCount(), after);

    // Off keeps the values; on again restores them.
    clock.advance(5);
    popover->enabledSwitch()->click();
    EXPECT_FALSE(stored().enabled);
    EXPECT_DOUBLE_EQ(stored().tint, 12.4);
    EXPECT_FALSE(control->highlighted());
    popover->enabledSwitch()->click();
    // The whole value is compared, so the odd 6543.6 and 12.4 must survive being switched off and
    // on without passing through the sliders.
    EXPECT_TRUE(stored() == odd);

    // A picked white point at neutral values still changes the picture: orange.
    VideoWhiteBalance picked;
    picked.enabled = true;
    picked.sampledWhite = VideoWhitePoint{1, 0.9, 0.8};
    // Temperature and tint stay at their defaults here, so a highlight that looked only at those
    // two would miss the correction.
    Editing::setWhiteBalance(s, track, picked);
    EXPECT_TRUE(control->highlighted());
    EXPECT_EQ(popover->tintText(), QStringLiteral("+0"));

    // Busy: the popover's controls are disabled.
    s.setIsBusy(true);
    EXPECT_FALSE(popover->content()->isEnabled());
    s.setIsBusy(false);
    EXPECT_TRUE(popover->content()->isEnabled());

    // "Zurücksetzen" removes the value, picked white point included.
    for (auto* button : popover->findChildren<QAbstractButton*>())
        if (button->text() == QStringLiteral("Zurücksetzen"))
            button->click();
    EXPECT_FALSE(s.session().video.tracks.front().whiteBalance.has_value());
    EXPECT_FALSE(control->highlighted());
    // The locale belongs to the whole process. It goes back to "C" because other tests read
    // numbers with sscanf, which would expect a decimal comma otherwise.
    std::setlocale(LC_ALL, "C");
}

// ---- picture commands ----

TEST_F(PictureTools, PlacementAndColourValidateFirstAndMergeByTheirOwnKeys) {
    StudioStore& s = open(testsrc());
    const std::int64_t track = s.session().video.tracks.front().id;
    PodcastCore::VideoTransform crossed;
    // Swapping two neighbouring corners makes two sides of the picture cross each other. This has
    // its own message, apart from the one for a scale out of range.
    std::swap(crossed.topRight, crossed.bottomRight); // a bow tie
    PodcastCore::VideoTransform huge;
    huge.scaleX = 9;
    PodcastCore::VideoColorCorrection flat;
    flat.contrast = 0.2;
    PodcastCore::VideoColorCorrection nan;
    nan.exposure = std::nan("");
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();
    Editing::setVideoTransform(s, track, crossed);
    EXPECT_EQ(studioStatus(s).status(), "Verzerrung benötigt vier geordnete, nicht gekreuzte Ecken.");
    Editing::setVideoTransform(s, track, huge);
    EXPECT_EQ(studioStatus(s).status(), "Ungültige Videotransformation.");
    // Cleared between the two colour cases because both expect the same text. The two transform
    // cases above have different texts and need no clearing.
    studioStatus(s).setStatus("");
    Editing::setVideoColor(s, track, flat);
    EXPECT_EQ(studioStatus(s).status(), "Ungültige Video-Farbkorrektur.");
    studioStatus(s).setStatus("");
    Editing::setVideoColor(s, track, nan);
    EXPECT_EQ(studioStatus(s).status(), "Ungültige Video-Farbkorrektur.");
    // Removing what is absent is no edit.
    studioStatus(s).setStatus("unverändert");
    Editing::setVideoTransform(s, track, std::nullopt);
    Editing::setVideoColor(s, track, std::nullopt);
    EXPECT_EQ(studioStatus(s).status(), "unverändert");
    EXPECT_TRUE(s.session() == before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);

    // Ten moves within half a second each: one step; alternating kinds: a step each.
    PodcastCore::VideoTransform moved;
    // The moves span 4.5 s from first to last, longer than the merge window, yet stay one step
    // because each follows the one before by 0.5 s.
    for (int i = 1; i <= 10; ++i) {
        moved.positionX = 0.05 * i;
        Editing::setVideoTransform(s, track, moved);
        clock.advance(0.5);
    }
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(studioStatus(s).status(), "unverändert"); // no status on success
    PodcastCore::VideoColorCorrection bright;
    bright.brightness = 0.1;
    // From here on the clock stands still, so time can separate nothing. Colour, placement, colour
    // still make three steps, because each kind has its own key and interrupts the other: 1 + 3 =
    // 4.
    Editing::setVideoColor(s, track, bright);
    moved.positionX = 0.9;
    Editing::setVideoTransform(s, track, moved);
    bright.brightness = 0.2;
    Editing::setVideoColor(s, track, bright);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 4);
    // Four undos for four steps lead back to a session without placement and colour, the one saved
    // before the invalid attempts.
    for (int i = 0; i < 4; ++i)
        s.undo();
    EXPECT_TRUE(s.session() == before);
}

TEST_F(PictureTools, ImprovementReplacesBothColourSettingsAsOneStep) {
    StudioStore& s = open(warmChart());
    const std::int64_t track = s.session().video.tracks.front().id;
    // Contrast 1.4 and a picked white point are set beforehand, so that the checks can tell
    // replacing both settings from merely adding to them.
    PodcastCore::VideoColorCorrection contrast;
    contrast.contrast = 1.4;
    Editing::setVideoColor(s, track, contrast);
    VideoWhiteBalance picked;
    picked.enabled = true;
    picked.sampledWhite = VideoWhitePoint{1, 0.9, 0.8};
    Editing::setWhiteBalance(s, track, picked);
    const Session before = s.session();
    const auto undo = undoCounts(s).undoCount();

    Editing::improveVideoImage(s, track);
    EXPECT_TRUE(s.isBusy());
    EXPECT_EQ(studioStatus(s).status(), "Licht und Farbbalance aus dem Kamerabild ermitteln …");
    wait(s);
    EXPECT_EQ(studioStatus(s).status(), "Licht und Weißabgleich angepasst · manuell korrigierbar.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    const auto& t = s.session().video.tracks.front();
    ASSERT_TRUE(t.colorCorrection && t.whiteBalance);
    EXPECT_DOUBLE_EQ(t.colorCorrection->contrast, 1);
    // The chart's luminance 0.7152 · 0xc0 + …, about 0.77: a darkening of about 1.1 EV.
    const double l = 0.2126 * 0xd8 / 255.0 + 0.7152 * 0xc0 / 255.0 + 0.0722 * 0xa0 / 255.0;
    EXPECT_NEAR(t.colorCorrection->exposure, std::log2(0.35 / l), 0.05);
    EXPECT_FALSE(t.whiteBalance->sampledWhite);
    EXPECT_NE(t.whiteBalance->temperature, 6500);
    // One undo brings back the contrast and the picked white point together. The reference `t` is
    // not used after this, since undo replaces the session's content.
    s.undo();
    EXPECT_TRUE(s.session() == before);

    // A track without clips, or blocked editing: nothing, silently.
    Editing::addVideoTrack(s);
    studioStatus(s).setStatus("");
    // Neither call starts a job. The status is read only after both, so one empty text covers the
    // track without clips and the blocked store.
    Editing::improveVideoImage(s, s.session().video.tracks.back().id);
    s.setIsBusy(true);
    Editing::improveVideoImage(s, track);
    s.setIsBusy(false);
    EXPECT_EQ(studioStatus(s).status(), "");
}
