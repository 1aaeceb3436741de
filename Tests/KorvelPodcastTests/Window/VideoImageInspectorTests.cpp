// The image inspector of a video track on a real store with an ffmpeg movie imported by the real command:
// the drag rule of its geometry handles (a table of drags and the values they give), its value texts in a
// German locale, its rows writing only on user moves, the handles on the widget as one undo step, and the
// still's loading task dropping what a newer request, a closed view or another project left behind.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/VideoTrackHeader.hpp"
#include "KorvelPodcast/Video/NativeImageInspector.hpp"
#include "KorvelPodcast/Window/VideoGeometryHandles.hpp"
#include "KorvelPodcast/Window/VideoImageInspector.hpp"
#include "KorvelPodcast/Window/WhiteBalanceControl.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/TempFolder.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>

using AppTest::StoreTest;
using KorvelPodcast::StudioStore;
using KorvelPodcast::VideoImageInspector;
using KorvelPodcast::VideoImageMode;
using PodcastCore::VideoTransform;
namespace Editing = KorvelPodcast::Editing;
namespace VideoGeometry = KorvelPodcast::VideoGeometry;

namespace {

constexpr std::int64_t second = 48'000;

// A 4 s testsrc2 movie with stereo sound, made once per run: its pictures differ from second to second.
std::string movie() {
    static const std::unique_ptr<TestSupport::TempFolder> folder =
        TestSupport::TempFolder::outsideTestHome("image-inspector");
    const std::string p = folder->path + "/cam.mov";
    if (std::system(("test -s '" + p + "'").c_str()) != 0) {
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=25:duration=4 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 -ac 2 -c:a aac "
            "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -t 4 '" +
            p + "' </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    return p;
}

bool near(double a, double b) {
    return std::abs(a - b) < 1e-9;
}

QAbstractButton* button(QWidget& parent, const QString& text) {
    for (auto* b : parent.findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void mouse(QWidget* target, QEvent::Type type, QPointF at) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class ImageInspector : public StoreTest {
  protected:
    StudioStore& open() {
        StudioStore& s = makeStore();
        Editing::importVideos(s, {movie()}, std::nullopt, std::nullopt);
        waitFor([&] { return !s.isBusy() && !mediaImport(s).running(); });
        EXPECT_EQ(s.session().video.clips.size(), 1u);
        return s;
    }
    template <class Done> static bool waitFor(Done done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 60'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    // Until the decode pool is idle and its answers have come back to the main thread.
    static void settle() {
        QThreadPool::globalInstance()->waitForDone();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    static const PodcastCore::VideoTrack& first(const StudioStore& s) {
        return s.session().video.tracks.front();
    }
};

} // namespace

// ---- the drag rule ----

TEST(GeometryHandles, DragsGiveTheirValuesWithinTheLimits) {
    VideoTransform rotated;
    rotated.rotation = 90;
    VideoTransform scaled;
    scaled.scaleX = 1.5;
    scaled.scaleY = 0.5;
    struct Case {
        const char* what;
        VideoTransform initial;
        VideoImageMode mode;
        bool uniform;
        int handle;
        double dx, dy;
        VideoTransform expected;
    };
    auto with = [](VideoTransform t, auto change) {
        change(t);
        return t;
    };
    const VideoTransform none;
    const Case cases[] = {
        {"crop top left", none, VideoImageMode::crop, true, 0, 0.25, 0.1,
         with(none,
              [](auto& t) {
                  t.cropLeft = 0.25;
                  t.cropTop = 0.1;
              })},
        {"crop right far left stops", none, VideoImageMode::crop, true, 1, -3, 0,
         with(none, [](auto& t) { t.cropRight = 0.49; })},
        {"crop bottom right back out stops at 0", none, VideoImageMode::crop, true, 2, 0.2, 0.2, none},
        {"distort bottom right", none, VideoImageMode::distort, true, 2, 0.5, 0.5,
         with(none,
              [](auto& t) {
                  t.bottomRight = {1.5, 1.5};
              })},
        {"distort further stops at 2 and −1", none, VideoImageMode::distort, true, 0, -4, 5,
         with(none,
              [](auto& t) {
                  t.topLeft = {-1, 2};
              })},
        {"uncoupled bottom right", none, VideoImageMode::transform, false, 2, 0.1, 0,
         with(none, [](auto& t) { t.scaleX = 1.2; })},
        {"uncoupled top left", none, VideoImageMode::transform, false, 0, 0.1, 0,
         with(none, [](auto& t) { t.scaleX = 0.8; })},
        {"coupled grows by both", none, VideoImageMode::transform, true, 2, 0.1, 0.1,
         with(none, [](auto& t) { t.scaleX = t.scaleY = 1.2; })},
        {"coupled cancels out", none, VideoImageMode::transform, true, 2, 0.1, -0.1, none},
        {"coupled starts from scaleX", scaled, VideoImageMode::transform, true, 1, 0.2, 0,
         with(scaled, [](auto& t) { t.scaleX = t.scaleY = 1.7; })},
        {"coupled floor", none, VideoImageMode::transform, true, 0, 5, 5,
         with(none, [](auto& t) { t.scaleX = t.scaleY = 0.05; })},
        {"uncoupled ceiling", none, VideoImageMode::transform, false, 3, 0, 9,
         with(none, [](auto& t) { t.scaleY = 8; })},
        {"rotated frame scales along the screen", rotated, VideoImageMode::transform, false, 2, 0.1, 0,
         with(rotated, [](auto& t) { t.scaleX = 1.2; })},
        {"centre by half the width", none, VideoImageMode::transform, true, VideoGeometry::centre, 0.5, 0,
         with(none, [](auto& t) { t.positionX = 0.5; })},
        {"centre stops at ±2", none, VideoImageMode::transform, true, VideoGeometry::centre, 3, -3,
         with(none,
              [](auto& t) {
                  t.positionX = 2;
                  t.positionY = -2;
              })},
        {"centre moves nothing outside transform", none, VideoImageMode::crop, true, VideoGeometry::centre,
         0.3, 0.3, none},
    };
    for (const Case& c : cases) {
        const VideoTransform got = VideoGeometry::dragged(c.initial, c.mode, c.uniform, c.handle, c.dx, c.dy);
        const double fields[][2] = {{got.scaleX, c.expected.scaleX},
                                    {got.scaleY, c.expected.scaleY},
                                    {got.positionX, c.expected.positionX},
                                    {got.positionY, c.expected.positionY},
                                    {got.rotation, c.expected.rotation},
                                    {got.cropLeft, c.expected.cropLeft},
                                    {got.cropRight, c.expected.cropRight},
                                    {got.cropTop, c.expected.cropTop},
                                    {got.cropBottom, c.expected.cropBottom},
                                    {got.topLeft.x, c.expected.topLeft.x},
                                    {got.topLeft.y, c.expected.topLeft.y},
                                    {got.bottomRight.x, c.expected.bottomRight.x},
                                    {got.bottomRight.y, c.expected.bottomRight.y}};
        for (const auto& f : fields)
            EXPECT_TRUE(near(f[0], f[1])) << c.what << ": " << f[0] << " ≠ " << f[1];
        EXPECT_TRUE(got.topRight == c.expected.topRight && got.bottomLeft == c.expected.bottomLeft) << c.what;
    }
}

TEST(GeometryHandles, OutlinePointsByMode) {
    VideoTransform t;
    t.scaleX = 0.5;
    t.scaleY = 0.25;
    t.positionX = 0.1;
    t.rotation = 90;
    t.cropLeft = 0.1;
    t.cropBottom = 0.2;
    t.topRight = {0.9, 0.1};
    // Rotated 90° clockwise (y down): the top left corner lies at c + (b, −a).
    const auto frame = VideoGeometry::points(t, VideoImageMode::transform);
    EXPECT_TRUE(near(frame[0].x, 0.6 + 0.125) && near(frame[0].y, 0.5 - 0.25))
        << frame[0].x << "," << frame[0].y;
    EXPECT_TRUE(near(frame[2].x, 0.6 - 0.125) && near(frame[2].y, 0.5 + 0.25));
    const auto crop = VideoGeometry::points(t, VideoImageMode::crop);
    EXPECT_TRUE(near(crop[0].x, 0.1) && near(crop[0].y, 0) && near(crop[2].x, 1) && near(crop[2].y, 0.8));
    EXPECT_TRUE(VideoGeometry::points(t, VideoImageMode::distort)[1] == t.topRight);
    // The untouched geometry's frame is the whole unit square.
    const auto whole = VideoGeometry::points({}, VideoImageMode::transform);
    EXPECT_TRUE(near(whole[0].x, 0) && near(whole[0].y, 0) && near(whole[2].x, 1) && near(whole[2].y, 1));
    EXPECT_EQ(KorvelPodcast::VideoImageModes::fromRaw("distort"), VideoImageMode::distort);
    EXPECT_FALSE(KorvelPodcast::VideoImageModes::fromRaw("Distort"));
}

TEST(VideoImageText, TwoDecimalsInTheStudiosGermanUnderAnyLocale) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    namespace Text = KorvelPodcast::VideoImageText;
    EXPECT_EQ(Text::value(1, 100, " %"), "100,00 %");
    EXPECT_EQ(Text::value(-0.5, 1, " EV"), "−0,50 EV");
    EXPECT_EQ(Text::value(12.5, 1, "°"), "12,50°");
    EXPECT_EQ(Text::value(1, 1, ""), "1,00");
    EXPECT_EQ(Text::value(1.78, 100, " %"), "178,00 %");
    std::setlocale(LC_ALL, "C");
}

// ---- the popover on a real store ----

TEST_F(ImageInspector, HeaderButtonOpensTheStillAndRowsWriteOnlyOnUserMoves) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    StudioStore& s = open();
    const std::int64_t track = first(s).id;
    KorvelPodcast::VideoTrackHeader header(s, track, nullptr);
    auto* controls =
        header.findChild<KorvelPodcast::VideoImageControls*>(QStringLiteral("videoImageControls"));
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->isEnabled());
    controls->click();
    ASSERT_TRUE(controls->open());
    VideoImageInspector& view = *controls->popover();
    EXPECT_EQ(view.width(), 592);
    EXPECT_EQ(view.mode(), VideoImageMode::transform);
    EXPECT_TRUE(view.uniform());
    EXPECT_EQ(view.picture()->size(), QSize(560, 315));
    ASSERT_TRUE(waitFor([&] { return view.hasStill(); }));
    EXPECT_EQ(view.picture()->image().size(), QSize(640, 360));

    // A track without geometry reads as the defaults, the Y row hidden while coupled.
    EXPECT_EQ(view.valueText("Skalierung X"), QStringLiteral("100,00 %"));
    EXPECT_EQ(view.valueText("Position X"), QStringLiteral("0,00 %"));
    EXPECT_EQ(view.valueText("Rotation"), QStringLiteral("0,00°"));
    EXPECT_FALSE(view.rowVisible("Skalierung Y"));

    // Filling the rows from the store writes nothing; "Geometrie zurücksetzen" without geometry neither.
    const auto undo = undoCounts(s).undoCount();
    view.refresh();
    button(view, QStringLiteral("Geometrie zurücksetzen"))->click();
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_FALSE(first(s).transform);

    // "Position X" to 0.1 stores a whole transform with every other field at its default.
    view.slider("Position X")->setSliderPosition(52'500);
    ASSERT_TRUE(first(s).transform);
    VideoTransform expected;
    expected.positionX = 0.1;
    EXPECT_TRUE(near(first(s).transform->positionX, 0.1));
    expected.positionX = first(s).transform->positionX;
    EXPECT_TRUE(*first(s).transform == expected);
    EXPECT_EQ(view.valueText("Position X"), QStringLiteral("10,00 %"));

    // Coupled, the scale row writes both axes; uncoupled only X, and the Y row shows.
    clock.advance(5);
    auto* scale = view.slider("Skalierung X");
    scale->setSliderPosition(int(std::lround((1.5 - 0.05) / 7.95 * 100'000)));
    EXPECT_TRUE(std::abs(first(s).transform->scaleX - 1.5) < 1e-3);
    EXPECT_DOUBLE_EQ(first(s).transform->scaleY, first(s).transform->scaleX);
    view.couplingSwitch()->click();
    EXPECT_FALSE(view.uniform());
    EXPECT_TRUE(view.rowVisible("Skalierung Y"));
    scale->setSliderPosition(int(std::lround((2 - 0.05) / 7.95 * 100'000)));
    EXPECT_TRUE(std::abs(first(s).transform->scaleX - 2) < 1e-3);
    EXPECT_TRUE(std::abs(first(s).transform->scaleY - 1.5) < 1e-3);
    view.couplingSwitch()->click();
    EXPECT_FALSE(view.rowVisible("Skalierung Y"));
    EXPECT_TRUE(std::abs(first(s).transform->scaleY - 1.5) < 1e-3); // coupling alone equalises nothing

    // A value between slider steps is shown as stored and never written back.
    clock.advance(5);
    VideoTransform odd = *first(s).transform;
    odd.scaleX = 1.234567;
    Editing::setVideoTransform(s, track, odd);
    const auto steps = undoCounts(s).undoCount();
    view.refresh();
    EXPECT_EQ(view.valueText("Skalierung X"), QStringLiteral("123,46 %"));
    EXPECT_EQ(first(s).transform->scaleX, 1.234567);
    EXPECT_EQ(undoCounts(s).undoCount(), steps);

    // Colour: a row writes the correction; its reset keeps the white balance.
    view.setMode(VideoImageMode::color);
    EXPECT_FALSE(view.handles()->isVisibleTo(&view));
    EXPECT_NE(view.findChild<KorvelPodcast::WhiteBalanceControl*>(), nullptr);
    view.slider("Belichtung")->setSliderPosition(43'750); // −0.5 EV
    ASSERT_TRUE(first(s).colorCorrection);
    EXPECT_DOUBLE_EQ(first(s).colorCorrection->exposure, -0.5);
    EXPECT_EQ(view.valueText("Belichtung"), QStringLiteral("−0,50 EV"));
    PodcastCore::VideoWhiteBalance warm;
    warm.enabled = true;
    warm.temperature = 4800;
    Editing::setWhiteBalance(s, track, warm);
    button(view, QStringLiteral("Farbe zurücksetzen"))->click();
    EXPECT_FALSE(first(s).colorCorrection);
    EXPECT_TRUE(first(s).whiteBalance && *first(s).whiteBalance == warm);

    // Busy: the whole popover is disabled, the tool picker and "Bild am Cursor" included.
    s.setIsBusy(true);
    EXPECT_FALSE(view.content()->isEnabled());
    s.setIsBusy(false);
    EXPECT_TRUE(view.content()->isEnabled());

    // The button closes it; the next opening starts afresh.
    view.setMode(VideoImageMode::crop);
    controls->click();
    EXPECT_FALSE(controls->open());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    controls->click();
    ASSERT_TRUE(controls->open());
    EXPECT_EQ(controls->popover()->mode(), VideoImageMode::transform);
    EXPECT_FALSE(controls->popover()->hasStill());
    controls->popover()->close();
    settle();
    std::setlocale(LC_ALL, "C");
}

TEST_F(ImageInspector, HandleDragsOnTheStillAreOneUndoStepAndCrossedCornersAreRefused) {
    StudioStore& s = open();
    const std::int64_t track = first(s).id;
    VideoImageInspector view(s, track, nullptr);
    auto* handles = view.handles();
    const QRectF grips = handles->grips();
    EXPECT_EQ(grips, QRectF(6, 6, 548, 303)); // the 560 × 315 area inset by 6

    // Crop: the top left corner a quarter of the width right and a tenth down, in several steps.
    view.setMode(VideoImageMode::crop);
    const auto undo = undoCounts(s).undoCount();
    const QPointF from = handles->handlePosition(0);
    EXPECT_EQ(from, grips.topLeft());
    mouse(handles, QEvent::MouseButtonPress, from);
    for (double share : {0.1, 0.2, 0.25})
        mouse(handles, QEvent::MouseMove,
              from + QPointF(share * grips.width(), share * 0.4 * grips.height()));
    mouse(handles, QEvent::MouseButtonRelease, from + QPointF(0.25 * grips.width(), 0.1 * grips.height()));
    ASSERT_TRUE(first(s).transform);
    EXPECT_TRUE(near(first(s).transform->cropLeft, 0.25));
    EXPECT_TRUE(near(first(s).transform->cropTop, 0.1));
    EXPECT_EQ(first(s).transform->cropRight, 0);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    // The handle follows the stored crop, and the slider row shows it.
    EXPECT_TRUE(std::abs(handles->handlePosition(0).x() - (6 + 0.25 * 548)) < 1e-6);
    EXPECT_EQ(view.valueText("Links"), QStringLiteral("25,00 %"));

    // A new drag starts from the geometry stored meanwhile.
    clock.advance(5);
    const QPointF again = handles->handlePosition(3);
    mouse(handles, QEvent::MouseButtonPress, again);
    mouse(handles, QEvent::MouseMove, again + QPointF(0.05 * grips.width(), 0));
    mouse(handles, QEvent::MouseButtonRelease, again);
    EXPECT_TRUE(near(first(s).transform->cropLeft, 0.3));
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);
    s.undo();
    EXPECT_TRUE(near(first(s).transform->cropLeft, 0.25));

    // Distort: the top left corner dragged past the bottom right crosses the outline and stores nothing;
    // moving back to a valid place applies again within the same drag.
    clock.advance(5);
    view.setMode(VideoImageMode::distort);
    const VideoTransform before = *first(s).transform;
    const QPointF corner = handles->handlePosition(0);
    mouse(handles, QEvent::MouseButtonPress, corner);
    mouse(handles, QEvent::MouseMove, corner + QPointF(1.2 * grips.width(), 1.2 * grips.height()));
    EXPECT_EQ(studioStatus(s).status(), "Verzerrung benötigt vier geordnete, nicht gekreuzte Ecken.");
    EXPECT_TRUE(*first(s).transform == before);
    mouse(handles, QEvent::MouseMove, corner + QPointF(0.1 * grips.width(), 0.1 * grips.height()));
    mouse(handles, QEvent::MouseButtonRelease, corner);
    EXPECT_TRUE(near(first(s).transform->topLeft.x, 0.1) && near(first(s).transform->topLeft.y, 0.1));

    // Transform, coupled: the bottom right corner by (0.1, 0.1) of the area.
    clock.advance(5);
    view.setMode(VideoImageMode::transform);
    Editing::setVideoTransform(s, track, std::nullopt);
    const QPointF br = handles->handlePosition(2);
    mouse(handles, QEvent::MouseButtonPress, br);
    mouse(handles, QEvent::MouseMove, br + QPointF(0.1 * grips.width(), 0.1 * grips.height()));
    mouse(handles, QEvent::MouseButtonRelease, br);
    EXPECT_TRUE(std::abs(first(s).transform->scaleX - 1.2) < 1e-9);
    EXPECT_TRUE(std::abs(first(s).transform->scaleY - 1.2) < 1e-9);

    // The vertical canvas turns the picture area, and the handles are laid out in it.
    Editing::setVideoCanvasFormat(s, PodcastCore::VideoCanvasFormat::vertical);
    EXPECT_EQ(view.picture()->size(), QSize(315, 560));
    EXPECT_EQ(handles->grips(), QRectF(6, 6, 303, 548));
    // The square still sits in the middle of the wider area, and its handles with it.
    Editing::setVideoCanvasFormat(s, PodcastCore::VideoCanvasFormat::square);
    EXPECT_EQ(view.picture()->size(), QSize(560, 315));
    EXPECT_EQ(handles->grips(), QRectF(122.5 + 6, 6, 315 - 12, 303));

    // Colour has no handles: a press there starts nothing.
    view.setMode(VideoImageMode::color);
    const VideoTransform kept = *first(s).transform;
    mouse(handles, QEvent::MouseButtonPress, br);
    mouse(handles, QEvent::MouseMove, br + QPointF(50, 50));
    EXPECT_TRUE(*first(s).transform == kept);
    settle();
}

TEST_F(ImageInspector, StillLoadsAtThePlayheadAndDropsWhatIsNoLongerAsked) {
    StudioStore& s = open();
    const std::int64_t track = first(s).id;
    const std::string root = s.workRoot();
    const auto frameAt = [&](std::int64_t playhead) {
        s.setCursor(playhead);
        const auto frame = Editing::currentCameraFrame(s, track);
        return KorvelPodcast::NativeImageInspector::frame(frame->asset, frame->offset, root);
    };
    const std::string at3 = frameAt(3 * second);
    const std::string at1 = frameAt(1 * second);
    ASSERT_NE(at1, at3);

    // "Bild am Cursor" twice quickly: the first load's result is dropped, the second one shown.
    auto view = std::make_unique<VideoImageInspector>(s, track, nullptr); // loads at 1 s
    s.setCursor(3 * second);
    view->reload();
    EXPECT_TRUE(view->loading());
    settle();
    EXPECT_FALSE(view->loading());
    EXPECT_EQ(view->still(), at3);
    EXPECT_EQ(view->stillsShown(), 1);

    // A reload whose answer comes after another project was opened keeps the old still.
    s.setCursor(1 * second);
    view->reload();
    s.setWorkRoot(root + "-other");
    settle();
    EXPECT_EQ(view->still(), at3);
    EXPECT_EQ(view->stillsShown(), 1);
    s.setWorkRoot(root);

    // The view closed before its answer: nothing is delivered to it.
    view->reload();
    view.reset();
    settle();

    // A track without a clip, and an unsafe media name.
    VideoImageInspector empty(s, 2, nullptr);
    EXPECT_EQ(empty.picture()->failure(), QStringLiteral("Kein Videoclip auf dieser Spur."));
    EXPECT_FALSE(empty.loading());
    PodcastCore::Session next = s.session();
    next.video.assets.front().filename = "../cam.mov";
    s.setSession(next);
    VideoImageInspector unsafe(s, track, nullptr);
    settle();
    EXPECT_FALSE(unsafe.hasStill());
    EXPECT_FALSE(unsafe.picture()->failure().isEmpty());
    EXPECT_NE(unsafe.picture()->failure(), QStringLiteral("Kein Videoclip auf dieser Spur."));
}
