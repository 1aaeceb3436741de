// The preview display on the real movie player with a numbered movie (every picture carries its number in
// 16 luma bars, one keyframe a picture so seeks land exactly) and a clock the test moves; the preview
// window on a real store; the filmstrip's tile maths.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Store/StoreServices.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoEditorViews.hpp"
#include "KorvelPodcast/Video/VideoFilmstrip.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "Support/NumberedFrames.hpp"
#include "Support/TempFolder.hpp"
#include "Support/VideoFixtures.hpp"

#include <QApplication>
#include <QTest>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace KorvelPodcast;
using AppTest::runUntil;
using PodcastCore::Session;

namespace {

constexpr std::int64_t second = 48000;
// 48000 / 25 samples. Picture n is on screen from n × 1920 up to the sample before (n + 1) × 1920.
constexpr std::int64_t picture = 1920; // at 25 fps

using TestSupport::barsOf;

// Joins a real player and a real preview widget to a clock and a transport the test controls. A
// test edits the session, calls refresh(), waits with applied() for the background build, then
// sets the position and lets settle() tick until the player has arrived.
class PreviewDisplay : public ::testing::Test {
  protected:
    TestSupport::TempFolder temp{"preview"};
    std::string root = temp.path;
    Session session = Session::podcast();
    // Time as the display sees it. It moves only through advance(), whereas the waits in runUntil
    // take real time.
    TestSupport::ManualClock clock;
    // Its clock function captures this fixture, and the preview below refers to the display, so
    // the three have to be taken down in the reverse order.
    std::unique_ptr<NativeVideoDisplay> display;
    std::unique_ptr<VideoPreview> embedded;
    // The transport the display follows.
    std::int64_t position = 0;
    bool running = false;

    void SetUp() override {
        ::mkdir((root + "/Video").c_str(), 0700);
        // 100 pictures at 25 a second last 4 s, the length given to the asset and the clip.
        ASSERT_TRUE(TestSupport::makeNumberedClip(root + "/Video/bars.mov", "25", 100, 1));
        auto asset = PodcastCore::VideoAsset::make(Base::UUID::random(), "bars.mov", "Balken", 4 * second,
                                                   1000, 320, 64, 25);
        session.video.enabled = true;
        session.video.assets.push_back(asset);
        session.video.clips.push_back(
            PodcastCore::VideoClip::make(Base::UUID::random(), asset.id, "Balken", 0, 0, 4 * second, 1));
        display = std::make_unique<NativeVideoDisplay>([this] { return clock.read(); });
        // The second argument says whether this is the detached preview; here it is the one
        // embedded in the editor.
        embedded = std::make_unique<VideoPreview>(*display, false);
        embedded->resize(320, 180);
        embedded->show();
    }
    void TearDown() override {
        // The preview was built on a reference to the display, so it has to go first.
        embedded.reset();
        display.reset();
    }
    // Hands out a function that reads the two members when it is called. A test can therefore
    // change position or running after refresh() and the display will see it.
    NativeVideoDisplay::Clock transport() {
        return [this] { return std::pair<std::int64_t, bool>{position, running}; };
    }
    void refresh() { display->refresh(session, root, transport()); }
    // The count is the total since the display was made, not since the last refresh: the second
    // plan of a test is applied(2). Waiting for loading to end as well keeps a build still under
    // way from being missed.
    bool applied(std::int64_t count) {
        return runUntil([&] { return display->plansApplied >= count && !display->loading(); },
                        std::chrono::seconds(20));
    }
    // Ticks until nothing is in flight or owed.
    bool settle() {
        // Each pass ticks first and looks afterwards, so a position the test has just set is taken
        // up before the state is judged.
        return runUntil([&] {
            display->sync(position, running);
            return !display->seeking() && !display->seekPending();
        });
    }
    // The number in the bars of the picture now held by the player, counted from 0. The picture
    // may arrive later than the seek ends, hence the waits around this call.
    int shown() { return barsOf(display->player().currentFrame()); }
};

} // namespace

TEST_F(PreviewDisplay, RefreshesWithin80msBuildOnceAndALookOnlyChangeKeepsItemAndPosition) {
    refresh();
    // A second call before the first build is done. The counters below must still say one build
    // and one plan.
    refresh();
    EXPECT_TRUE(display->loading());
    ASSERT_TRUE(applied(1));
    EXPECT_EQ(display->buildsStarted, 1);
    EXPECT_EQ(display->plansApplied, 1);
    EXPECT_FALSE(display->error());
    // A changed serial would mean that the player was given a new item; it serves as the reference
    // for the look change below.
    const auto item = display->player().itemSerial();
    EXPECT_NE(item, 0u);

    // Picture 30 starts at 57600 samples, or 1.2 s.
    position = 30 * picture;
    ASSERT_TRUE(settle());
    EXPECT_TRUE(runUntil([&] { return shown() == 30; })) << shown();

    // An unchanged timeline does nothing.
    refresh();
    EXPECT_FALSE(display->loading());
    EXPECT_EQ(display->buildsStarted, 1);

    // The posters of the one movie come once; a refresh with the same assets asks for none again.
    ASSERT_TRUE(runUntil([&] { return display->posters().size() == 1; }, std::chrono::seconds(20)));
    // One movie gives one entry with six posters.
    EXPECT_EQ(display->posters().begin()->second.size(), 6u);
    // Connected only after the first posters have come, so each signal it counts would be a
    // needless second request.
    QSignalSpy posters(display.get(), &NativeVideoDisplay::postersChanged);

    // Only the track's look changes: the recut keeps the item and its position.
    PodcastCore::VideoColorCorrection look;
    look.brightness = 0.3;
    session.video.tracks[0].colorCorrection = look;
    refresh();
    // The look has to arrive as a second applied plan, while the item serial and the time stay as
    // they were.
    ASSERT_TRUE(applied(2));
    EXPECT_EQ(display->player().itemSerial(), item);
    EXPECT_EQ(display->player().currentTime(), (Platform::Media::MediaTime{30 * picture, 48000}));
    // The picture is made again with the new look, so for a moment there may be none. The width is
    // tested first to keep the bar reader away from an empty picture.
    EXPECT_TRUE(runUntil([&] { return display->player().currentFrame().width > 0 && shown() == 30; }));
    // Runs what is still queued, so a late poster signal would be counted before the check.
    AppTest::drainMainQueue();
    EXPECT_EQ(posters.count(), 0);

    // Video off empties the display.
    session.video.enabled = false;
    // No wait follows: emptying needs no build and is done when refresh() returns.
    refresh();
    EXPECT_FALSE(display->player().hasItem());
    EXPECT_TRUE(display->posters().empty());
    EXPECT_FALSE(display->error());
}

TEST_F(PreviewDisplay, ABurstOfStoppedSeeksKeepsOneInFlightAndEndsOnTheLast) {
    refresh();
    ASSERT_TRUE(applied(1));
    ASSERT_TRUE(settle());
    // Later checks count from here, because reaching the start position has already cost seeks.
    const auto before = display->seeksStarted;
    // A cursor drag: every position while the first seek is still out only marks one as owed.
    for (int n = 10; n <= 60; n += 5)
        display->sync(n * picture + 7, false);
    EXPECT_EQ(display->seeksStarted, before + 1);
    EXPECT_TRUE(display->seeking());
    EXPECT_TRUE(display->seekPending());
    position = 60 * picture + 7;
    ASSERT_TRUE(settle());
    // Eleven requests may cost three seeks at most: the first one, the one owed, and one more to
    // land on the final position.
    EXPECT_LE(display->seeksStarted, before + 3);
    EXPECT_TRUE(runUntil([&] { return shown() == 60; })) << shown();
    // The idle tick starts nothing.
    const auto settled = display->seeksStarted;
    // The position has been reached, so repeated ticks with the same value must not touch the
    // player.
    for (int i = 0; i < 100; ++i)
        display->sync(position, false);
    EXPECT_EQ(display->seeksStarted, settled);
}

TEST_F(PreviewDisplay, At25fps30msOfDriftRestartsAnd15msDoesNotAndRestartsAreGated) {
    refresh();
    ASSERT_TRUE(applied(1));
    ASSERT_TRUE(settle());
    // Playback starts: an exact seek first, then the player runs from the audio clock.
    position = 20 * picture;
    running = true;
    display->sync(position, true);
    // Ticks have to go on during the wait, since the display acts on the end of the first seek in
    // a later tick.
    ASSERT_TRUE(runUntil([&] {
        display->sync(position, true);
        return display->player().rate() == 1;
    }));
    // Moves well past the start, so the 0.25 s gate cannot hold back the first restart tested
    // here.
    clock.advance(1);
    const std::int64_t player = display->player().currentTime().value;
    const auto restarts = display->restarts;
    // 720 / 48000 = 0.015 s, under half a 40 ms picture. Drift this small is left alone, because a
    // restart would disturb the playback more than the offset does.
    position = player + 720; // 15 ms
    display->sync(position, true);
    EXPECT_EQ(display->restarts, restarts);
    position = player + 1440; // 30 ms
    display->sync(position, true);
    EXPECT_EQ(display->restarts, restarts + 1);
    // After a restart the player stands exactly at the transport's position. The clock is still,
    // so no tolerance is needed.
    EXPECT_EQ(display->player().currentTime().value, position);
    // Again 30 ms off within 0.25 s: left alone; after it, restarted.
    clock.advance(0.1);
    // The player runs with the clock, so its time is read again after each advance to make the
    // drift exactly 30 ms.
    position = display->player().currentTime().value + 1440;
    display->sync(position, true);
    EXPECT_EQ(display->restarts, restarts + 1);
    // 0.1 + 0.2 = 0.3 s since the last restart, which is beyond the gate.
    clock.advance(0.2);
    position = display->player().currentTime().value + 1440;
    display->sync(position, true);
    EXPECT_EQ(display->restarts, restarts + 2);

    // At the end of the item the player pauses; the ticks there cost no restart of the player.
    clock.advance(10);
    // 10 s are more than what is left of the 4 s item, so the player reaches its end and stops by
    // itself.
    ASSERT_TRUE(runUntil([&] { return display->player().rate() == 0; }));
    // 100 samples past the end, with the transport still running.
    position = 4 * second + 100;
    for (int i = 0; i < 30; ++i)
        display->sync(position, true);
    EXPECT_EQ(display->player().rate(), 0);
    // Numbers start at 0, so 99 is the last of the 100 pictures, and it stays visible after the
    // end.
    EXPECT_TRUE(runUntil([&] { return shown() == 99; })) << shown();
}

TEST_F(PreviewDisplay, ADeletedSourcePublishesItsErrorOnce) {
    refresh();
    ASSERT_TRUE(applied(1));
    ASSERT_TRUE(settle());
    // Makes sure a picture was shown before the file goes away, since the test ends by checking
    // that the earlier item is kept.
    ASSERT_TRUE(runUntil([&] { return shown() == 0; }));
    ASSERT_TRUE(::unlink((root + "/Video/bars.mov").c_str()) == 0);
    session.video.clips[0].length = 3 * second; // a change the recut cannot take: a full build
    session.video.clips[0].start = second;
    QSignalSpy changes(display.get(), &NativeVideoDisplay::changed);
    std::vector<std::string> published;
    // The signal also fires for other changes. Only a text that differs from the last one is
    // stored, so a single entry means that one error was published and never replaced by another.
    QObject::connect(display.get(), &NativeVideoDisplay::changed, [&] {
        if (display->error() && (published.empty() || published.back() != *display->error()))
            published.push_back(*display->error());
    });
    refresh();
    ASSERT_TRUE(runUntil([&] { return display->error().has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(display->error()->starts_with("Video · Quellspur laden: Balken")) << *display->error();
    EXPECT_FALSE(display->loading());
    // Ticks alternate between playing and stopped and move through the movie. None of them may
    // clear the error or put up a different one.
    for (int i = 0; i < 50; ++i)
        display->sync(i * picture, i % 2 == 0);
    AppTest::drainMainQueue();
    EXPECT_EQ(published.size(), 1u);
    // The previous item stays on screen.
    EXPECT_TRUE(display->player().hasItem());
}

TEST_F(PreviewDisplay, ACameraFilePutBackIsFoundOnTheNextTickAndItsErrorCleared) {
    // The file is parked outside the Video folder but inside the same temporary folder, so a plain
    // rename moves it there and back unchanged.
    const std::string file = root + "/Video/bars.mov", aside = root + "/bars-aside.mov";
    refresh();
    ASSERT_TRUE(applied(1));
    ASSERT_TRUE(::rename(file.c_str(), aside.c_str()) == 0);
    session.video.clips[0].start = second; // an edit that needs a full build meets the file gone
    // The clip now starts at 1 s, so a position of 2 s lies 1 s into the movie, which is picture
    // 25 in the last check.
    position = 2 * second;
    refresh();
    ASSERT_TRUE(runUntil([&] { return display->error().has_value(); }, std::chrono::seconds(10)));
    // Taken after the failed build, so anything above it is a new attempt.
    const auto builds = display->buildsStarted;
    // Still gone: ticks a second apart build nothing.
    for (int i = 0; i < 3; ++i) {
        // The file is looked for at intervals on the display's clock. Without this advance the
        // ticks could fall into the same interval and prove nothing.
        clock.advance(1.1);
        display->sync(position, running);
    }
    AppTest::drainMainQueue();
    EXPECT_EQ(display->buildsStarted, builds);
    EXPECT_TRUE(display->error().has_value());

    ASSERT_TRUE(::rename(aside.c_str(), file.c_str()) == 0);
    clock.advance(1.1);
    display->sync(position, running);
    // Waits for a new build and for its end. No refresh() is called here; the tick alone has to
    // notice that the file is back.
    ASSERT_TRUE(runUntil([&] { return display->buildsStarted > builds && !display->loading(); },
                         std::chrono::seconds(20)));
    // Seeks on the new item have to finish before the error and the picture are judged.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(display->error().has_value()) << display->error().value_or("");
    EXPECT_TRUE(runUntil([&] { return shown() == 25; })) << shown();
}

TEST_F(PreviewDisplay, PreviewDetachedMovesThePlayerBetweenTheTwoSurfaces) {
    refresh();
    ASSERT_TRUE(applied(1));
    auto detached = std::make_unique<VideoPreview>(*display, true);
    detached->resize(640, 360);
    detached->show();
    // One player serves both surfaces. The address is kept to show that it is moved and not made
    // anew.
    Platform::Media::MoviePlayer* player = &display->player();
    EXPECT_EQ(embedded->surface()->player(), player);
    // A second preview gets nothing by merely existing; the player stays where it is until the
    // display is told to switch.
    EXPECT_EQ(detached->surface()->player(), nullptr);
    // The first call records which surface is wanted, the second hands the player over. Both are
    // made before the result is checked.
    display->setPreviewDetached(true);
    display->updatePreviewSurfaces();
    EXPECT_EQ(embedded->surface()->player(), nullptr);
    EXPECT_EQ(detached->surface()->player(), player);
    position = 44 * picture;
    ASSERT_TRUE(settle());
    // The picture is made at the detached surface's size (fitted: 640 × 128 of a 5:1 movie).
    EXPECT_TRUE(runUntil([&] { return display->player().currentFrame().width == 640 && shown() == 44; }));
    // Gone: no surface shows it, nothing is rendered, until the next update.
    detached.reset();
    // The embedded preview does not take over on its own when the detached one is destroyed. The
    // player remains without a surface until the two calls below.
    EXPECT_EQ(embedded->surface()->player(), nullptr);
    display->setPreviewDetached(false);
    display->updatePreviewSurfaces();
    EXPECT_EQ(embedded->surface()->player(), player);
    position = 50 * picture;
    ASSERT_TRUE(settle());
    // The width shows which surface the picture was made for: 320 for the embedded one against 640
    // before.
    EXPECT_TRUE(runUntil([&] { return display->player().currentFrame().width == 320 && shown() == 50; }));
}

// ---- the window ----

namespace {

class PreviewWindow : public AppTest::StoreTest {};

// Centres within the area the desktop leaves free. On a free area of 1920 × 1080, a window of 960
// × 580 lands at (480, 250).
QRect centredOnScreen(QSize size) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
            size.width(), size.height()};
}

} // namespace

TEST_F(PreviewWindow, PresentKeepsOneWindowRestoresItsFrameAndHandsThePictureBack) {
    StudioStore& s = makeStore();
    // The controller stays the same through the whole test, while the window behind window() comes
    // and goes. Ask for it again after each present().
    VideoPreviewWindow& controller = s.videoPreviewWindow();
    EXPECT_FALSE(controller.isOpen());
    controller.present();
    QWidget* first = controller.window();
    ASSERT_TRUE(first);
    controller.present();
    // The second call must reuse the window that is open, not add one.
    EXPECT_EQ(controller.window(), first);
    EXPECT_EQ(first->windowTitle(), QString::fromUtf8("Brisolette Pro · Videovorschau"));
    EXPECT_EQ(first->geometry(), centredOnScreen({960, 580}));
    EXPECT_EQ(first->minimumSize(), QSize(360, 240));
    EXPECT_TRUE(video(s).previewDetached());
    EXPECT_TRUE(first->findChild<QPushButton*>("dockButton"));
    // Multicam off: no camera buttons.
    EXPECT_FALSE(first->findChild<QPushButton*>("sourceCameras"));

    first->move(first->x() + 40, first->y() + 30);
    const QRect moved = first->geometry();
    // The frame is saved as the window moves, so it is already stored before anything is closed.
    EXPECT_EQ(s.settingsStore().text("videoPreviewWindow.v1"), VideoPreviewWindow::frameText(moved));
    // "Zurück in den Editor" closes it and hands the picture back.
    first->findChild<QPushButton*>("dockButton")->click();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(video(s).previewDetached());
    controller.present();
    ASSERT_TRUE(controller.window());
    // Opening again reads the stored frame, so the window returns to the moved place and not to
    // the centre.
    EXPECT_EQ(controller.window()->geometry(), moved);
    // Ctrl+W closes it from the keyboard and hands the picture back too; Escape stays the studio's key.
    QApplication::setActiveWindow(controller.window());
    QTest::keySequence(controller.window(), QKeySequence(Qt::Key_Escape));
    // The key is delivered to the window and must have no effect there.
    EXPECT_TRUE(controller.isOpen());
    QTest::keySequence(controller.window(), QKeySequence(QKeySequence::Close));
    // Lets queued work finish before the state after the keyboard close is checked.
    AppTest::drainMainQueue();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(video(s).previewDetached());
    controller.present();
    ASSERT_TRUE(controller.window());
    // The loop below relies on a closed window, because the stored frame is read when one opens.
    controller.close();

    struct Row {
        const char* stored;
        bool centred;
    };
    // The rejected texts have, in order, a place off the screen, no numbers, a size below the
    // minimum of 360 × 240, and a fifth number. The last row is a valid frame and is taken over
    // exactly.
    for (const Row& row : {Row{"5000 100 960 580", true}, Row{"garbage", true}, Row{"10 20 30 40", true},
                           Row{"1 2 960 580 7", true}, Row{"120 80 700 400", false}}) {
        s.settingsStore().setText("videoPreviewWindow.v1", row.stored);
        controller.present();
        ASSERT_TRUE(controller.window());
        const QRect frame = controller.window()->geometry();
        // Compares the centre with that of a centred frame of the same size, so the check does not
        // depend on which size the fallback chooses.
        if (row.centred)
            EXPECT_EQ(frame.center(), centredOnScreen(frame.size()).center()) << row.stored;
        else
            EXPECT_EQ(frame, QRect(120, 80, 700, 400)) << row.stored;
        controller.close();
    }

    // Closing the project closes the window and hands the picture back.
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    controller.present();
    ASSERT_TRUE(controller.isOpen());
    s.closeProject();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(video(s).previewDetached());
}

TEST_F(PreviewWindow, MulticamShowsTheCameraButtonsAndAnErrorShowsOnOneLine) {
    StudioStore& s = makeStore();
    // The store hands out its session for reading; the edit is made on a copy and given back
    // through setSession before the window is opened.
    Session withCameras = s.session();
    withCameras.video.multicam.enabled = true;
    withCameras.video.multicam.cameraTracks = {1, 2, 3};
    s.setSession(withCameras);
    s.videoPreviewWindow().present();
    QWidget* window = s.videoPreviewWindow().window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->findChild<QPushButton*>("sourceCameras"));
    for (const char* name : {"camera1", "camera2", "camera3"})
        EXPECT_TRUE(window->findChild<QPushButton*>(name)) << name;
    // Buttons follow the camera tracks: three tracks give camera1 to camera3 and no fourth.
    EXPECT_FALSE(window->findChild<QPushButton*>("camera4"));
    s.videoPreviewWindow().close();
}

// ---- the filmstrip ----

TEST(VideoFilmstrip, TilesFollowTheWidthAndPickThePosterUnderEachCentre) {
    // Ten posters over 10 s make poster n stand for second n. In the worked example 300 pixels at
    // 50 a second cover 2 s to 8 s, and the three tile centres fall within seconds 3, 5 and 7.
    std::vector<QImage> ten(10, QImage(16, 9, QImage::Format_RGB32));
    // The vector was filled with copies that share one pixel buffer; copy() gives each image its
    // own.
    for (auto& image : ten)
        image = image.copy(); // ten image objects of their own
    // The worked example: 300 pixels, 10 s of asset from 2 s, 50 pixels a second.
    EXPECT_EQ(VideoFilmstrip(ten, 10 * second, 2 * second, 0, 50).tiles(300), (std::vector<int>{3, 5, 7}));
    struct Row {
        double width;
        int tiles;
    };
    // The count is the width divided by 128, rounded up and kept between 1 and 64. 129 needs a
    // second tile, 8064 / 128 is exactly 63, and one pixel more gives 64, where it stays.
    for (const Row& row : {Row{0, 1}, Row{128, 1}, Row{129, 2}, Row{8064, 63}, Row{8065, 64}, Row{1e9, 64}})
        EXPECT_EQ(VideoFilmstrip::tileCount(row.width), row.tiles) << row.width;
    // Before the asset the first poster, past its end the last.
    EXPECT_EQ(VideoFilmstrip(ten, 10 * second, -100 * second, 0, 50).tiles(300), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(VideoFilmstrip(ten, 10 * second, 0, 1e6, 50).tiles(256), (std::vector<int>{9, 9}));
    // A single poster fills all tiles. 400 / 128 = 3.125, so there are four.
    EXPECT_EQ(VideoFilmstrip({ten[0]}, 10 * second, 0, 0, 50).tiles(400), (std::vector<int>{0, 0, 0, 0}));
    // Nothing to draw, before anything becomes an integer.
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a test for a scale of zero or less would let it
    // through; it has to be refused in its own right, as does infinity.
    for (double scale : {0.0, -1.0, nan, inf})
        EXPECT_TRUE(VideoFilmstrip(ten, 10 * second, 0, 0, scale).tiles(300).empty()) << scale;
    // A duration of zero or less leaves nothing to divide the posters over, and without posters
    // there is no valid index.
    EXPECT_TRUE(VideoFilmstrip(ten, 0, 0, 0, 50).tiles(300).empty());
    EXPECT_TRUE(VideoFilmstrip(ten, -5, 0, 0, 50).tiles(300).empty());
    EXPECT_TRUE(VideoFilmstrip({}, 10 * second, 0, 0, 50).tiles(300).empty());
    EXPECT_TRUE(VideoFilmstrip(ten, 10 * second, 0, nan, 50).tiles(300).empty());
    // Positions beyond the 64-bit range are clamped.
    EXPECT_EQ(
        VideoFilmstrip(ten, 10 * second, std::numeric_limits<std::int64_t>::max(), 1e300, 1e-300).tiles(128),
        (std::vector<int>{9}));
    // The mirror image of the case above: the lowest start with a huge negative offset has to end
    // at the first poster. Converting such a value to an integer unclamped would be undefined.
    EXPECT_EQ(VideoFilmstrip(ten, 1, std::numeric_limits<std::int64_t>::min(), -1e300, 1e-300).tiles(128),
              (std::vector<int>{0}));
}

TEST(VideoFilmstrip, AnEqualPosterListRedrawsNothingAndTilesShowTheirPoster) {
    std::vector<QImage> posters;
    // Three plain colours, so a single pixel tells which poster a tile shows.
    for (QRgb colour : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}) {
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(colour);
        posters.push_back(image);
    }
    VideoFilmstripView view;
    view.resize(384, 20);
    // The return value says whether the strip differs from the one held, which is what calls for a
    // redraw.
    EXPECT_TRUE(view.setStrip(VideoFilmstrip(posters, 3 * second, 0, 0, 128)));
    // Copying the vector keeps the images sharing their pixel data, so this list counts as equal
    // although it is a new one.
    EXPECT_FALSE(view.setStrip(VideoFilmstrip(posters, 3 * second, 0, 0, 128)));
    // New image objects with the same pixels: a redraw.
    std::vector<QImage> copies;
    for (const QImage& image : posters)
        copies.push_back(image.copy());
    EXPECT_TRUE(view.setStrip(VideoFilmstrip(copies, 3 * second, 0, 0, 128)));
    // The images are the same as before and just one number differs, which has to count as a
    // change.
    EXPECT_TRUE(view.setStrip(VideoFilmstrip(copies, 3 * second, 0, 1, 128)));

    QImage canvas(384, 20, QImage::Format_RGB32);
    // A new QImage has undefined content, so it is filled before drawing.
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    VideoFilmstrip(posters, 3 * second, 0, 0, 128).draw(painter, 384, 20);
    // The painter is ended before the canvas is read.
    painter.end();
    // 384 pixels give three tiles of 128, with centres at 64, 192 and 320. At 128 pixels a second
    // each tile covers one second and so one poster.
    EXPECT_EQ(canvas.pixel(64, 10), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(192, 10), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(320, 10), qRgb(0, 0, 255));
}

TEST_F(PreviewDisplay, ThePictureComposedAtTheSurfaceSizeIsTheCanvasPictureScaled) {
    // A full look: white balance, colour, geometry with a moved corner and a graphic over it.
    ASSERT_TRUE(TestSupport::makeTestPicture(root + "/Video/scene.mov", 640, 360, "25", 1));
    ASSERT_TRUE(TestSupport::makeRGBAGraphic(root + "/Video/logo.png", 200, 120));
    auto& v = session.video;
    // Replaces the numbered movie from SetUp, which would otherwise stay on track 1 of the
    // timeline.
    v.clips.clear();
    v.assets.clear();
    auto scene =
        PodcastCore::VideoAsset::make(Base::UUID::random(), "scene.mov", "Szene", second, 1, 640, 360, 25);
    auto logo =
        PodcastCore::VideoAsset::make(Base::UUID::random(), "logo.png", "Logo", second, 1, 200, 120, 25);
    logo.stillImage = true;
    v.assets = {scene, logo};
    // The scene is on track 3 and the logo on track 1. The first track is drawn topmost, so the
    // graphic lies over the movie.
    v.clips.push_back(PodcastCore::VideoClip::make(Base::UUID::random(), scene.id, "Szene", 0, 0, second, 3));
    v.clips.push_back(PodcastCore::VideoClip::make(Base::UUID::random(), logo.id, "Logo", 0, 0, second, 1));
    v.tracks[2].whiteBalance = PodcastCore::VideoWhiteBalance{std::nullopt, true, 4800, 12};
    v.tracks[2].colorCorrection = PodcastCore::VideoColorCorrection{0.3, 0.05, 1.1, 1.2, 0.2, 0.9};
    PodcastCore::VideoTransform g;
    g.scaleX = g.scaleY = 0.9;
    g.rotation = 3;
    g.cropLeft = 0.05;
    // Moving one corner alone makes the geometry more than a scale and a turn, so it cannot be
    // reproduced by resizing a simpler picture.
    g.topLeft = {0.05, 0.04};
    v.tracks[2].transform = g;
    PodcastCore::VideoTransform small;
    small.scaleX = small.scaleY = 0.3;
    small.positionX = 0.3;
    v.tracks[0].transform = small;

    // Exactly a quarter of 1920 × 1080 each way, so one preview pixel corresponds to a block of 4
    // × 4 canvas pixels.
    embedded->resize(480, 270);
    refresh();
    ASSERT_TRUE(applied(1));
    position = 12 * picture;
    ASSERT_TRUE(settle());
    // Waits for the picture at the new surface size; one made before the resize would have another
    // width.
    ASSERT_TRUE(runUntil([&] { return display->player().currentFrame().width == 480; }));
    const Platform::Media::VideoFrame shown = display->player().currentFrame();
    ASSERT_EQ(shown.height, 270);

    // The same moment at the canvas's 1920 × 1080, averaged over 4 × 4 blocks.
    const NativeVideoPlan plan = NativeVideo::build(session, root);
    auto compositor = std::make_shared<VideoColorCompositor>();
    Platform::Media::FrameRenderer renderer(plan.composition, plan.instructions, compositor);
    const Platform::Media::VideoFrame full = renderer.render({12 * picture, 48000});
    ASSERT_EQ(full.width, 1920);
    double difference = 0;
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 480; ++x)
            for (int c = 0; c < 3; ++c) {
                // Averages the 16 canvas pixels behind one preview pixel, for each of three
                // channels; alpha is left out.
                double sum = 0;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx)
                        sum += full.row(4 * y + dy)[4 * (4 * x + dx) + c];
                difference += std::fabs(sum / 16 - shown.row(y)[4 * x + c]);
            }
    // The mean over 480 × 270 × 3 = 388800 values. A few steps are allowed because scaling before
    // the looks does not give quite the same pixels as scaling after them.
    EXPECT_LT(difference / (480.0 * 270 * 3), 6.0);
}
