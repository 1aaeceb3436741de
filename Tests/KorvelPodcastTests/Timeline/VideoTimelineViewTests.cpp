// The video rows of the timeline on a real store holding a 10-second testsrc2 movie (25 fps, stereo sine)
// imported by the real command: the trim edges, the card and background gestures with their commits,
// the enabled states of the footer and header, the clip inspector in a German locale, and bad input.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/VideoEditorFooter.hpp"
#include "KorvelPodcast/Timeline/VideoLane.hpp"
#include "KorvelPodcast/Timeline/VideoTrackHeader.hpp"
#include "KorvelPodcast/Timeline/VideoTrimHandle.hpp"
#include "KorvelPodcast/Widgets/NumericField.hpp"
#include "KorvelPodcast/Window/VideoClipInspector.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"
#include "Support/TempFolder.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TimelineCanvas;
using KorvelPodcast::VideoLane;
using KorvelPodcast::VideoTrimHandle;
using PodcastCore::EditTool;
using PodcastCore::Session;
using PodcastCore::VideoClip;
namespace Editing = KorvelPodcast::Editing;
namespace Geometry = KorvelPodcast::VideoLaneGeometry;

namespace {

// Session positions are whole counts at 48,000 per second, so at the fixture's zoom of 100 points
// per second one point is 480 counts and one frame at 25 fps is 1,920.
constexpr std::int64_t second = 48'000;

// The movie is encoded on the first call and its path reused by later calls in the same process.
// The folder has to be initialised before the path, because the lambda writes into it.
const std::string& movie() {
    static const std::unique_ptr<TestSupport::TempFolder> folder =
        TestSupport::TempFolder::outsideTestHome("video-rows");
    static const std::string path = [] {
        const std::string p = folder->path + "/cam.mov";
        // Standard input comes from /dev/null so that ffmpeg can't consume the test runner's
        // input, and -y keeps it from asking before it overwrites. The single quotes carry a path
        // with spaces through the shell.
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=25:duration=10 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000:duration=10 -ac 2 -c:a aac -c:v libx264 -preset ultrafast "
            "-pix_fmt yuv420p '" +
            p + "' </dev/null";
        // An ASSERT can't be used in a lambda that returns a value, so a failed encode is only
        // recorded here, in whichever test asks for the movie first, and the path is returned all
        // the same.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return p;
    }();
    return path;
}

// Tests call open() first: it creates the store and the canvas which lane(), clip() and the
// gesture helpers rely on. Gestures then go in as Qt mouse events, and the results are read back
// from the store's session.
class VideoRows : public StoreTest {
  protected:
    // The movie on video track 1 from 0, at 100 points per second: the card spans lane x 0 … 1000.
    StudioStore& open(EditTool tool = EditTool::smart) {
        StudioStore& s = makeStore();
        Editing::importVideos(s, {movie()}, std::nullopt, std::nullopt);
        QElapsedTimer timer;
        timer.start();
        // The import finishes through the event loop, so events are pumped until both the store
        // and the import are idle. After 60 seconds the loop gives up, and the clip count below
        // reports the failure instead of the test hanging.
        while ((s.isBusy() || mediaImport(s).running()) && timer.elapsed() < 60'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(s.session().video.clips.size(), 1u);
        // Zoom and tool are set before the canvas is built, so its first layout already uses them.
        timelineState(s).setZoom(100);
        timelineState(s).setEditTool(tool);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 900);
        canvas->show();
        // The pending show and layout events run here, before a test asks for lanes, headers or
        // trim handles.
        QApplication::processEvents();
        return s;
    }
    // Rows are counted from 0, whereas videoHeader() takes a track's id. A row that doesn't exist
    // throws through at().
    VideoLane& lane(std::size_t i = 0) { return *canvas->videoLanes().at(i); }
    // This refers into the store's current session by array position. Across an edit, keep the id
    // and look the clip up again rather than holding the reference.
    const VideoClip& clip(std::size_t i = 0) { return store->session().video.clips[i]; }
    // Finds the clip wherever it stands in the array after an edit, and returns null once no clip
    // has the id.
    const VideoClip* clipByID(const Base::UUID& id) {
        for (const auto& c : store->session().video.clips)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    // The event is delivered to the given widget directly, without a hit test, so a press sent to
    // the lane reaches the lane even where a trim handle lies above it. As in Qt's own events, a
    // move names no causing button but lists the left one as held, and a release no longer lists
    // it.
    static void send(QWidget& w, QEvent::Type type, QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, w.mapToGlobal(at), button, buttons, mods);
        QApplication::sendEvent(&w, &event);
    }
    // The moves are spread evenly and the last one lies exactly on the target, so the release adds
    // no travel. From x 200 to 300 in five steps the moves are at 220, 240, 260, 280 and 300.
    static void drag(QWidget& w, QPointF from, QPointF to, int steps = 5,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(w, QEvent::MouseButtonPress, from, mods);
        for (int i = 1; i <= steps; ++i)
            send(w, QEvent::MouseMove, from + (to - from) * i / steps, mods);
        send(w, QEvent::MouseButtonRelease, to, mods);
    }
    std::unique_ptr<TimelineCanvas> canvas;
};

// Compares the full text of the menu's own entries, not those of its submenus, and returns null if
// none matches.
QAction* action(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

TEST(VideoTrimHandle, EdgesFollowTheToolOnTheWholeClip) {
    // The point is local to the handle, which begins localOrigin points into the card; fullWidth
    // is the width of the whole card. The expected edge is true for the start, false for the end
    // and empty for none.
    struct Case {
        EditTool tool;
        double fullWidth;
        double localOrigin;
        double x;
        double y;
        std::optional<bool> edge;
    };
    // A 94-point card; the smart zones are 14 points wide in the top 14 points and 8 below.
    const Case cases[] = {
        {EditTool::trim, 400, 0, 10, 50, true},           {EditTool::trim, 400, 0, 199, 50, true},
        {EditTool::trim, 400, 0, 201, 50, false},         {EditTool::trim, 2000, 900, 50, 50, true},
        {EditTool::trim, 2000, 1000, 50, 50, false},      {EditTool::smart, 400, 0, 12, 5, true},
        {EditTool::smart, 400, 0, 12, 50, std::nullopt},  {EditTool::smart, 400, 0, 6, 50, true},
        {EditTool::smart, 400, 0, 395, 50, false},        {EditTool::smart, 4000, 1000, 2, 5, std::nullopt},
        {EditTool::selector, 400, 0, 2, 5, std::nullopt}, {EditTool::grabber, 400, 0, 2, 5, std::nullopt},
        {EditTool::zoom, 400, 0, 2, 5, std::nullopt},
    };
    // Trim splits the whole card in the middle, not the visible part: with a width of 2000 and
    // origin 900, x 50 is card point 950 and trims the start, while origin 1000 makes it 1050 and
    // trims the end. With the smart tool, x 12 hits at y 5, within 14 points, but misses at y 50,
    // where only 8 count.
    for (const Case& c : cases) {
        VideoTrimHandle handle;
        // The handle covers only the rest of the card from its origin, at most 1000 points: 2000 -
        // 900 leaves 1100 and is cut to 1000.
        handle.resize(static_cast<int>(std::min(c.fullWidth - c.localOrigin, 1000.0)), 94);
        handle.configure(c.tool, c.fullWidth, c.localOrigin);
        EXPECT_EQ(handle.edge(QPointF(c.x, c.y)), c.edge)
            << static_cast<int>(c.tool) << " at " << c.x << "," << c.y << " from " << c.localOrigin;
        // The mask takes exactly the presses that land on an edge; without edges the handle is gone.
        if (c.edge) {
            EXPECT_TRUE(handle.edges().contains(QPoint(static_cast<int>(c.x), static_cast<int>(c.y))));
        }
        if (c.tool != EditTool::trim && c.tool != EditTool::smart) {
            EXPECT_TRUE(handle.isHidden());
        }
    }
}

TEST(VideoTrimHandle, TravelCountsTheScrollingAndAReleaseWithoutPressReportsNothing) {
    VideoTrimHandle handle;
    handle.resize(300, 94);
    handle.configure(EditTool::trim, 300, 0);
    double scroll = 500;
    // The handle asks for the scroll position through this callback, so changing the local
    // variable stands for scrolling the timeline during the drag.
    handle.scrollOffset = [&] { return scroll; };
    std::vector<std::string> reports;
    // The begin callback gets the edge and the press position within the handle; drag and end get
    // the travel since the press.
    handle.begin = [&](bool start, double x) {
        reports.push_back((start ? "begin start " : "begin end ") + std::to_string(int(x)));
    };
    handle.drag = [&](double dx) { reports.push_back("drag " + std::to_string(int(dx))); };
    handle.end = [&](double dx) { reports.push_back("end " + std::to_string(int(dx))); };
    const auto at = [&](QEvent::Type type, double x) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(x, 40), QPointF(x, 40), QPointF(x, 40),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&handle, &event);
    };
    // No press came before, so there is no gesture to end and none of the callbacks may run.
    at(QEvent::MouseButtonRelease, 20);
    EXPECT_TRUE(reports.empty());
    at(QEvent::MouseButtonPress, 20);
    scroll = 540; // the timeline scrolls 40 points under the pointer
    at(QEvent::MouseMove, 120);
    at(QEvent::MouseButtonRelease, 120);
    // Travel is the pointer's way plus the scrolling: (120 - 20) + (540 - 500) = 140. The release
    // reports the full travel again, not the difference from the last move.
    EXPECT_EQ(reports, (std::vector<std::string>{"begin start 20", "drag 140", "end 140"}));
}

TEST_F(VideoRows, SelectorClickSelectsAndSeeksTheFrameWhileADragSelectsTheRange) {
    StudioStore& s = open(EditTool::selector);
    const Base::UUID id = clip().id;
    // The selection is cleared so that the check below proves the click itself selected the clip.
    s.selection().setSelectedVideoClip(std::nullopt);
    // 4.003 s lies nearest to the frame at 4 s; the seek keeps the clip selected.
    send(lane(), QEvent::MouseButtonPress, QPointF(400.3, 40));
    send(lane(), QEvent::MouseButtonRelease, QPointF(400.3, 40));
    EXPECT_EQ(s.selection().selectedVideoClip(), id);
    EXPECT_EQ(s.cursor(), 4 * second);

    // At 100 points per second, x 200 to 300 is the range from 2 s to 3 s.
    drag(lane(), QPointF(200, 40), QPointF(300, 40));
    EXPECT_EQ(s.editRange(), PodcastCore::EditRange(2 * second, 3 * second));

    // 2.5 points: the range follows during the drag, and the release still counts as a click.
    s.seek(0, false);
    drag(lane(), QPointF(600, 40), QPointF(602.5, 40));
    // The click counts where it was released: x 602.5 is 6.025 s or 150.625 frames, which snaps to
    // frame 151 at 6.04 s. The press at x 600 would have given frame 150.
    EXPECT_EQ(s.cursor(), PodcastCore::snap(s.session().video.frameRate, PodcastCore::frames(6.025)));
    EXPECT_EQ(s.selection().selectedVideoClip(), id);
    // Selecting, seeking and marking a range leave no undo step.
    EXPECT_EQ(undoCounts(s).undoCount(), 1); // the import
}

TEST_F(VideoRows, GrabberReleaseCommitsOneFreeSlipMoveAndHalfALaneReachesTheNext) {
    StudioStore& s = open(EditTool::grabber);
    const Base::UUID id = clip().id;
    // Counted before the click, so the bounds further down cover both the click's move and the
    // drag.
    const auto undo = undoCounts(s).undoCount();
    // A release where it was pressed still commits one move.
    send(lane(), QEvent::MouseButtonPress, QPointF(300, 60));
    send(lane(), QEvent::MouseButtonRelease, QPointF(300, 60));
    EXPECT_EQ(clip().start, 0);
    EXPECT_TRUE(s.timelineMove().ids().empty());

    // 100 points to the right are one second. 55 points down are half of the 110-point row, which
    // is just enough to reach the next track.
    drag(lane(), QPointF(300, 60), QPointF(400, 60 + 55));
    const VideoClip* moved = clipByID(id);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->start, second);
    EXPECT_EQ(moved->trackID, s.session().video.tracks[1].id);
    // The drag has to add a step. The click before it moved nothing, and the test accepts it with
    // or without a step of its own.
    EXPECT_GE(undoCounts(s).undoCount(), undo + 1);
    EXPECT_LE(undoCounts(s).undoCount(), undo + 2);

    // Left of the timeline start and beyond the last track: at 0 on the last track.
    const auto before = undoCounts(s).undoCount();
    // The clip now lies on the second track, so the gesture starts in that row. 900 points to the
    // left would put its start at 1 s - 9 s = -8 s, and nine rows down would pass the last track;
    // both are limited.
    drag(lane(1), QPointF(400, 60), QPointF(-500, 60 + 110 * 9));
    moved = clipByID(id);
    EXPECT_EQ(moved->start, 0);
    EXPECT_EQ(moved->trackID, s.session().video.tracks.back().id);
    // The change of time and the change of track are undone together, as one step.
    EXPECT_EQ(undoCounts(s).undoCount(), before + 1);
}

TEST_F(VideoRows, ARefusedTrimKeepsTheLastPreviewWhichTheReleaseCommits) {
    StudioStore& s = open(EditTool::trim);
    const Base::UUID id = clip().id;
    // The right half trims the end: 100 points in is 9 s; past the movie's end it stops there.
    send(lane(), QEvent::MouseButtonPress, QPointF(990, 50));
    // Travel counts from the press at x 990: +200 points would put the end at 12 s, beyond the 10
    // seconds of material.
    send(lane(), QEvent::MouseMove, QPointF(1190, 50));
    ASSERT_TRUE(lane().trimPreview().has_value());
    EXPECT_EQ(lane().trimPreview()->end(), 10 * second);
    send(lane(), QEvent::MouseMove, QPointF(890, 50));
    EXPECT_EQ(lane().trimPreview()->end(), 9 * second);
    EXPECT_EQ(clip().length, 10 * second); // only a preview
    // Without its movie every trim is refused: the preview stays, and the release commits it.
    const Session whole = s.session();
    Session missing = whole;
    missing.video.assets.clear();
    // The session is swapped while the button is still held, so the running gesture has to cope
    // with an asset that has vanished.
    s.setSession(missing);
    send(lane(), QEvent::MouseMove, QPointF(790, 50));
    // The pointer now stands for 8 s, but the refused trim leaves the preview at 9 s.
    EXPECT_EQ(lane().trimPreview()->end(), 9 * second);
    // The asset is back before the release, so the commit itself can succeed.
    s.setSession(whole);
    send(lane(), QEvent::MouseButtonRelease, QPointF(790, 50));
    // The release at x 790 takes the preview as it stands and doesn't compute a new trim, which
    // would have given 8 s.
    EXPECT_EQ(clipByID(id)->length, 9 * second);
    EXPECT_FALSE(lane().trimPreview().has_value());
}

TEST_F(VideoRows, TheTrimEdgeCommitsOnlyAPreview) {
    StudioStore& s = open(EditTool::smart);
    VideoTrimHandle* handle = lane().trimHandle(clip().id);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->isVisible());
    const auto undo = undoCounts(s).undoCount();
    // Three points from the right border lies within the smart tool's 8-point zone at this height.
    const QPointF end(handle->width() - 3, 50);
    send(*handle, QEvent::MouseButtonPress, end);
    send(*handle, QEvent::MouseButtonRelease, end);
    // Without a move there is no preview, so the release leaves no undo step and the clip stays
    // whole.
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(clip().length, 10 * second);

    // The handle is looked up again rather than reusing the pointer from before the finished
    // gesture.
    handle = lane().trimHandle(clip().id);
    send(*handle, QEvent::MouseButtonPress, end);
    send(*handle, QEvent::MouseMove, end - QPointF(200, 0));
    send(*handle, QEvent::MouseButtonRelease, end - QPointF(200, 0));
    // 200 points to the left are two seconds, so 10 s become 8 s in a single step.
    EXPECT_EQ(clip().length, 8 * second);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
}

TEST_F(VideoRows, RowTopsZoomClicksAndTheRubberBandOverAudioAndVideoRows) {
    StudioStore& s = open(EditTool::zoom);
    Session withAudio = s.session();
    // An audio row above the video rows holding the camera sound's asset.
    PodcastCore::Track talk =
        PodcastCore::Track::make(Base::UUID::random(), "Talk", 0, 2, 0, 0, 0, false, false, false, 0);
    // The talk clip needs an asset the session already knows, and the imported movie's sound
    // provides one.
    const auto sound = *s.session().attachedAudio(clip());
    talk.clips.push_back(
        PodcastCore::Clip::make(Base::UUID::random(), sound.id, "Talk", 0, 0, second, 0, 0, 0));
    // The new track goes in first, so the test can find its clip again through tracks.front().
    withAudio.tracks.insert(withAudio.tracks.begin(), talk);
    s.setSession(withAudio);
    // The canvas takes over the changed session in the event loop; the lane's position is compared
    // only after that.
    QApplication::processEvents();
    const double top = Geometry::rowTop(s.session(), 1);
    Session multicam = s.session();
    // Multicam is switched on in a copy only, since rowTop() works from the session it is given.
    // The store and the lane on screen keep their layout.
    multicam.video.multicam.enabled = true;
    EXPECT_DOUBLE_EQ(Geometry::rowTop(multicam, 1), top + 34);
    EXPECT_DOUBLE_EQ(Geometry::rowTop(s.session(), 2), top + 110);
    // A track id that isn't in the session gets the top of the first video row.
    EXPECT_DOUBLE_EQ(Geometry::rowTop(s.session(), 99), top);
    EXPECT_DOUBLE_EQ(lane().snapshot().rowTop, top);
    EXPECT_EQ(lane().y(), static_cast<int>(top));

    // Zoom clicks on the lane's empty bottom strip.
    send(lane(), QEvent::MouseButtonPress, QPointF(300, 105));
    send(lane(), QEvent::MouseButtonRelease, QPointF(300, 105));
    EXPECT_DOUBLE_EQ(timelineState(s).zoom(), 200);
    send(lane(), QEvent::MouseButtonPress, QPointF(300, 105), Qt::AltModifier);
    send(lane(), QEvent::MouseButtonRelease, QPointF(300, 105), Qt::AltModifier);
    EXPECT_DOUBLE_EQ(timelineState(s).zoom(), 100);

    // From the video lane's strip up into the audio row: both rows' clips.
    timelineState(s).setEditTool(EditTool::selector);
    // Coordinates are relative to the lane, whose upper edge is at canvas y = top, so 10 - top
    // means canvas y 10. The band covers x 20 to 50, which both clips cross: the talk clip spans 0
    // to 100 and the card starts at 0.
    drag(lane(), QPointF(20, 105), QPointF(50, 10 - top));
    EXPECT_TRUE(s.selection().selectedTimelineClips().count(clip().id));
    EXPECT_TRUE(s.selection().selectedTimelineClips().count(s.session().tracks.front().clips.front().id));
}

TEST_F(VideoRows, EnabledStatesOfTheFooterAndTheHeaderMenu) {
    StudioStore& s = open();
    auto* footer = canvas->footer();
    ASSERT_NE(footer, nullptr);
    const auto button = [&](const char* name) { return footer->findChild<QAbstractButton*>(name); };
    s.selection().setSelectedVideoClip(std::nullopt);
    EXPECT_TRUE(button("videoFooterAddTrack")->isEnabled());
    // The movie is the only sync source, and with a single one the sync button stays disabled.
    EXPECT_EQ(PodcastCore::MediaSyncSource::sources(s.session()).size(), 1u);
    EXPECT_FALSE(button("videoFooterSync")->isEnabled());
    EXPECT_FALSE(action(*footer->importMenu(), QStringLiteral("O-Ton nachimportieren"))->isEnabled());
    EXPECT_FALSE(button("videoFooterSplit")->isEnabled());
    EXPECT_TRUE(button("videoFooterMagnet")->isChecked());
    // The magnet shows as on although the session holds no value for the linking: unset counts as
    // on.
    EXPECT_FALSE(s.session().detachedAudioLinking.has_value());
    const auto removable = [&](std::int64_t track) {
        // The menu is built anew for each question, so it reflects the current session, and
        // without a parent it belongs to the unique_ptr.
        std::unique_ptr<QMenu> menu(canvas->videoHeader(track)->contextMenu(nullptr));
        return action(*menu, QStringLiteral("Leere Videospur entfernen"))->isEnabled();
    };
    EXPECT_FALSE(removable(1)); // holds the clip
    EXPECT_TRUE(removable(2));

    s.selection().setSelectedVideoClip(clip().id);
    EXPECT_TRUE(button("videoFooterSplit")->isEnabled());
    Session next = s.session();
    // With its link to the sound removed, the asset can have its sound imported again, which
    // enables the menu entry.
    next.video.assets[0].audioAssetID.reset();
    // Sixteen video tracks are the limit at which the add button turns off.
    while (next.video.tracks.size() < 16)
        next.video.addTrack();
    s.setSession(next);
    QApplication::processEvents();
    EXPECT_FALSE(button("videoFooterAddTrack")->isEnabled());
    EXPECT_TRUE(action(*footer->importMenu(), QStringLiteral("O-Ton nachimportieren"))->isEnabled());
    next.video.assets[0].stillImage = true;
    // The clips go before the tracks are cut to one, so no clip is left pointing at a removed
    // track. Track 1 is then empty and still can't be removed.
    next.video.clips.clear();
    next.video.tracks.resize(1);
    s.setSession(next);
    QApplication::processEvents();
    EXPECT_FALSE(action(*footer->importMenu(), QStringLiteral("O-Ton nachimportieren"))->isEnabled());
    EXPECT_FALSE(removable(1)); // the only track
}

TEST_F(VideoRows, InspectorTakesGermanNumbersAndShowsTheSourceRange) {
    StudioStore& s = open();
    // A default-constructed QLocale holds the current default, which is kept here so that it can
    // be restored. The German one is set before the inspector is created.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The clip starts at 10 s, so a length typed later has to be added to a start other than zero.
    ASSERT_TRUE(Editing::moveVideo(s, clip().id, 10 * second, std::nullopt, false));
    KorvelPodcast::VideoClipInspector inspector(s);
    inspector.setClip(clip());
    auto* length = inspector.findChild<KorvelPodcast::NumericField*>("videoClipLength");
    // Return commits the text. The inspector is then handed the clip as the store now has it, so
    // the fields show the result and not what was typed.
    const auto type = [&](const QString& text) {
        length->edit()->setText(text);
        QTest::keyClick(length->edit(), Qt::Key_Return);
        inspector.setClip(clip());
    };
    const auto undo = undoCounts(s).undoCount();
    // Empty text, text that is no number and a number beyond the range of a double must each leave
    // the clip and the undo history alone.
    for (const QString& bad : {QString(), QStringLiteral("abc"), QStringLiteral("1e999")})
        type(bad);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    // The end goes to the frame nearest 12.5 s (312.5 frames at 25 fps: 313).
    type(QStringLiteral("2,5"));
    EXPECT_EQ(clip().start, 10 * second);
    // The end is what snaps, not the length: 12.5 s is 600,000 counts or 312.5 frames, and frame
    // 313 is at 600,960.
    EXPECT_EQ(clip().end(), PodcastCore::snap(s.session().video.frameRate, 12 * second + second / 2));
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // Both fields always show three decimals with the locale's separator.
    EXPECT_EQ(inspector.findChild<KorvelPodcast::NumericField*>("videoClipPosition")->edit()->text(),
              QStringLiteral("10,000"));
    // The field shows the length after snapping: 600,960 - 480,000 = 120,960 counts, which is 2.52
    // s and not the 2.5 s typed.
    EXPECT_EQ(length->edit()->text(), QStringLiteral("2,520"));
    // A negative length is refused: the clip keeps the length it had.
    const auto end = clip().end();
    type(QStringLiteral("-3"));
    EXPECT_EQ(clip().end(), end);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // The default locale applies to the whole process, so later tests would otherwise run with
    // German number formats.
    QLocale::setDefault(previous);

    // The line is built from a copy that never enters the store. The reserve is what remains after
    // the clip: 10 s - 0.5 s - 4 s = 5.5 s.
    VideoClip shown = clip();
    shown.offset = second / 2;
    shown.length = 4 * second;
    PodcastCore::VideoAsset asset;
    asset.duration = 10 * second;
    EXPECT_EQ(KorvelPodcast::VideoClipText::sourceLine(shown, asset),
              QStringLiteral("Quelle ab 00:00.500 · Reserve bis 00:05.500"));
}

TEST_F(VideoRows, BadZoomsDropsAndABlockedStoreChangeNothing) {
    StudioStore& s = open(EditTool::grabber);
    const PodcastCore::TimelineDrawWindow window(0, 1000, 100'000, 256);
    for (double zoom : {0.0, std::numeric_limits<double>::quiet_NaN(), 1e9}) {
        const auto slice = Geometry::slice(clip(), zoom, 0, window);
        const auto band = Geometry::rangeBand(PodcastCore::EditRange(0, second), true, zoom, window);
        EXPECT_TRUE(std::isfinite(slice.fullWidth));
        ASSERT_TRUE(band.has_value());
        const double clamped = PodcastCore::TimelineZoom::clamped(zoom);
        // The range lasts one second, so its band is as wide as the clamped zoom, but never wider
        // than the draw window.
        EXPECT_DOUBLE_EQ(band->width(), std::min(clamped, window.width));
    }
    // An empty range gives no band, and neither does a range passed with the flag off.
    EXPECT_FALSE(Geometry::rangeBand(PodcastCore::EditRange(second, second), true, 100, window));
    EXPECT_FALSE(Geometry::rangeBand(PodcastCore::EditRange(0, second), false, 100, window));

    // Only a video track's reference of this session moves a track.
    auto* header = canvas->videoHeader(2);
    const auto order = [&] {
        std::vector<std::int64_t> ids;
        for (const auto& t : s.session().video.tracks)
            ids.push_back(t.id);
        return ids;
    };
    const auto before = order();
    // A drag enter comes before the drop, as in a real drag. The mime data lives only for this
    // call, which is enough because sendEvent() returns after the event has been handled.
    const auto dropText = [&](const QString& text, double y = 80) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(10, static_cast<int>(y)), Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(header, &enter);
        QDropEvent event(QPointF(10, y), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header, &event);
    };
    // In turn: an audio track's reference, an id followed by a stray letter, a reference without
    // its prefix and an id no track has.
    for (const QString& text : {QStringLiteral("studio-track:a:1"), QStringLiteral("studio-track:v:3x"),
                                QStringLiteral("v:3"), QStringLiteral("studio-track:v:99")})
        dropText(text);
    EXPECT_EQ(order(), before);

    // While editing is blocked nothing of the rows acts.
    s.setIsBusy(true);
    const auto undo = undoCounts(s).undoCount();
    dropText(QStringLiteral("studio-track:v:3"));
    // The same kind of drag would otherwise move the clip by one second and one row.
    drag(lane(), QPointF(300, 60), QPointF(400, 60 + 110));
    send(lane(), QEvent::MouseButtonPress, QPointF(500, 104));
    send(lane(), QEvent::MouseButtonRelease, QPointF(500, 104));
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(clip().start, 0);
    EXPECT_DOUBLE_EQ(timelineState(s).zoom(), 100);
    EXPECT_FALSE(header->isEnabled());
    EXPECT_EQ(lane().trimHandle(clip().id), nullptr);
    s.setIsBusy(false);
    // Dropped at y 10 on track 2's header, track 3 lands in front of track 2, so 1, 2, 3 becomes
    // 1, 3, 2.
    dropText(QStringLiteral("studio-track:v:3"), 10);
    EXPECT_EQ(order(), (std::vector<std::int64_t>{1, 3, 2}));

    // A clip of a missing asset still paints, without posters.
    Session missing = s.session();
    missing.video.assets.clear();
    s.setSession(missing);
    QApplication::processEvents();
    QImage image(lane().size(), QImage::Format_ARGB32_Premultiplied);
    // The painter is declared after the image and therefore destroyed first, as Qt requires of a
    // painter and its device.
    QPainter painter(&image);
    lane().paintLane(painter, QRectF(image.rect()));
}

TEST_F(VideoRows, CardMenuMovesToOtherTracksOnlyAndHeadersShowTheCameraSound) {
    StudioStore& s = open();
    // A track whose name shows nothing is offered by its default name, a control character as a space.
    Session named = s.session();
    // A space with a combining accent is not an empty string, yet it has no letter to show, so a
    // plain check for emptiness would let it through.
    named.video.tracks[1].name = " \u0301";
    named.video.tracks[2].name = "Totale\aB";
    s.setSession(named);
    QApplication::processEvents();
    const Base::UUID id = clip().id;
    std::unique_ptr<QMenu> menu(lane().cardMenu(0, nullptr));
    EXPECT_TRUE(action(*menu, QStringLiteral("Audio trennen"))->isEnabled());
    auto* move = menu->findChild<QMenu*>(QStringLiteral("videoClipMoveMenu"));
    ASSERT_NE(move, nullptr);
    // The menu lists the tracks in session order, including the clip's own, so an entry's index is
    // also the track's index.
    ASSERT_EQ(move->actions().size(), s.session().video.tracks.size());
    EXPECT_EQ(move->actions()[1]->text(), QStringLiteral("Video %1").arg(named.video.tracks[1].id));
    EXPECT_EQ(move->actions()[2]->text(), QStringLiteral("Totale B"));
    // Its header says the same.
    auto* title = canvas->videoHeader(named.video.tracks[1].id)->findChild<QLabel*>("videoTrackName");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Video %1").arg(named.video.tracks[1].id));
    EXPECT_FALSE(move->actions()[0]->isEnabled()); // its own track
    const auto undo = undoCounts(s).undoCount();
    // trigger() runs the command at once, so the store can be checked on the next line without
    // pumping events.
    move->actions()[1]->trigger();
    EXPECT_EQ(clipByID(id)->trackID, s.session().video.tracks[1].id);
    // The move changes only the track and keeps the clip's time.
    EXPECT_EQ(clipByID(id)->start, 0);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // The headers follow the changed session only after the event loop has run.
    QApplication::processEvents();

    // Track 2 now has a camera sound track; track 1 keeps its own, and track 3 never had one.
    const auto shows = [&](std::int64_t track, const char* name) {
        auto* part = canvas->videoHeader(track)->findChild<QWidget*>(name);
        return part != nullptr && !part->isHidden();
    };
    EXPECT_TRUE(shows(2, "videoSound"));
    EXPECT_FALSE(shows(2, "videoNoSound"));
    EXPECT_TRUE(shows(1, "videoSound"));
    EXPECT_TRUE(shows(3, "videoNoSound"));
    EXPECT_FALSE(shows(3, "videoSound"));
}

// The camera sound's switches and Out picker write the linked audio track, one undo step each, and the
// header names them after the video track.
TEST_F(VideoRows, CameraSoundControlsWriteTheLinkedTrack) {
    StudioStore& s = open();
    auto& header = *canvas->videoHeader(1);
    // The track is looked up in the store on each call, so every check sees the state after the
    // latest command.
    const auto sound = [&] { return *KorvelPodcast::cameraSoundTrack(s.session(), 1); };
    ASSERT_FALSE(s.session().subgroups.empty());
    // Both switches have to be off at the start, because a click toggles: one click each must then
    // turn them on.
    ASSERT_FALSE(sound().mute || sound().solo);
    const auto undo = undoCounts(s).undoCount();
    header.findChild<QAbstractButton*>("videoSoundMute")->click();
    header.findChild<QAbstractButton*>("videoSoundSolo")->click();
    auto* route = header.findChild<QComboBox*>("videoSoundRoute");
    // Entry 0 is the master and the subgroups follow, so entry n stands for subgroup n - 1.
    ASSERT_EQ(route->count(), static_cast<int>(s.session().subgroups.size()) + 1);
    EXPECT_EQ(route->itemText(0), QStringLiteral("Master"));
    // Emitting activated() stands for the user's choice but doesn't change the box's current
    // index. The index checked below can therefore only come from the refresh after the store has
    // changed.
    emit route->activated(1);
    EXPECT_TRUE(sound().mute && sound().solo);
    EXPECT_EQ(sound().route, s.session().subgroups[0].id);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 3);
    QApplication::processEvents();
    EXPECT_EQ(route->currentIndex(), 1) << "the picker follows the store";
    const QString name = QString::fromStdString(s.session().video.tracks[0].name);
    EXPECT_EQ(header.findChild<QWidget*>("videoSoundMute")->accessibleName(),
              QStringLiteral("Stumm Videospur „%1“").arg(name));
}
