// The timeline canvas on the real store, offscreen, found by object name: document widths, the published
// drawing window, the virtual document far beyond a widget's width, edge scrolling with a scripted pointer,
// the height grip, lane geometry and painted cards, and the card gestures and menu, each commit checked
// as one undo step in the resulting session.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

using namespace AppTest;
using KorvelPodcast::AudioLane;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TimelineCanvas;
using PodcastCore::Clip;
using PodcastCore::EditTool;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

Track track(std::uint8_t n, std::int64_t channels, double height = 222) {
    Track t = Track::make(TestSupport::fixedID(n, 0x70), "Spur " + std::to_string(n), 0, channels, 0, 0, 0,
                          false, false, false, 0);
    t.displayHeight = height;
    return t;
}

// Mono tracks 1 and 2 and a stereo track 3; one half-second clip at `start` on track 1.
Session lanes(std::int64_t start = 48000) {
    Session s = Session::podcast();
    s.tracks = {track(1, 1), track(2, 1), track(3, 2)};
    s.assets.push_back(monoAsset());
    s.tracks[0].clips.push_back(Clip::make(clipID(1), monoAsset().id, "Interview", start, 0, 24000, 0, 0, 0));
    return s;
}

class Timeline : public StoreTest {
  protected:
    StudioStore& open(Session session, double zoom = 100, int width = 1218) {
        StudioStore& s = makeStore();
        s.setSession(std::move(session));
        timelineState(s).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(width, 800);
        canvas->show();
        QApplication::processEvents();
        return s;
    }
    AudioLane& lane(int index = 0) { return *canvas->lanes().at(static_cast<std::size_t>(index)); }
    const Clip& clip(std::size_t track = 0, std::size_t index = 0) {
        return store->session().tracks[track].clips[index];
    }
    // A card point from card-local coordinates to lane widget coordinates.
    QPoint cardPoint(double x, double y, int laneIndex = 0) {
        auto rect = lane(laneIndex).cardRect(clip().id);
        EXPECT_TRUE(rect.has_value());
        return QPoint(static_cast<int>(std::lround(lane(laneIndex).widgetX(rect->x()) + x)),
                      static_cast<int>(std::lround(rect->y() + y)));
    }
    void send(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(w.mapToGlobal(at)), button, buttons, mods);
        QApplication::sendEvent(&w, &event);
    }
    // Press, `steps` moves and release, as a pointer drag does.
    void drag(QWidget& w, QPoint from, QPoint to, int steps = 10,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(w, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
        for (int i = 1; i <= steps; ++i)
            send(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton, mods);
        send(w, QEvent::MouseButtonRelease, to, Qt::NoButton, mods);
    }
    std::unique_ptr<TimelineCanvas> canvas;
};

double distance(QColor a, QColor b) {
    return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) +
           std::abs(a.blueF() - b.blueF());
}

} // namespace

TEST_F(Timeline, DocumentWidthFollowsZoomAndEmptySessionsShowTheDropArea) {
    Session empty = Session::podcast();
    empty.tracks.clear();
    StudioStore& s = open(empty, 10);
    EXPECT_DOUBLE_EQ(canvas->documentPoints(), 1000);
    timelineState(s).setZoom(100);
    EXPECT_DOUBLE_EQ(canvas->documentPoints(), 3500);
    auto* drop = canvas->findChild<QLabel*>(QStringLiteral("timelineDropArea"));
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->isVisible());
    EXPECT_EQ(drop->text(), QStringLiteral("Audio oder Video aus dem Dateimanager hier ablegen"));
    EXPECT_EQ(drop->height(), TimelineCanvas::dropHeight);
    EXPECT_TRUE(canvas->lanes().empty());

    s.setSession(lanes());
    EXPECT_FALSE(drop->isVisible());
    ASSERT_EQ(canvas->lanes().size(), 3u);
    EXPECT_EQ(canvas->findChild<QLabel*>(QStringLiteral("timelineTrackCounts"))->text(),
              QStringLiteral("MONO 2/8   ·   STEREO 1/4"));
    timelineState(s).setEditTool(EditTool::selector);
    EXPECT_EQ(canvas->findChild<QLabel*>(QStringLiteral("timelineToolMode"))->text(),
              QStringLiteral("SLIP / AUSWAHL"));
}

// Neither the viewport nor the content fills what the rows paint; the content paints its bare parts itself,
// shown or hidden, with rows, without any (the drop area) and at both ratios.
TEST_F(Timeline, BodyBackgroundCoversEveryPixelNoRowPaints) {
    Session empty = Session::podcast();
    empty.tracks.clear();
    const QColor magenta(255, 0, 255);
    for (const bool withTracks : {true, false})
        for (const bool shown : {true, false})
            for (const double dpr : {1.0, 2.0}) {
                SCOPED_TRACE(testing::Message()
                             << "tracks " << withTracks << " shown " << shown << " dpr " << dpr);
                open(withTracks ? lanes() : empty);
                if (!shown)
                    canvas->hide();
                auto* body = canvas->findChild<QScrollArea*>(QStringLiteral("timelineBody"));
                ASSERT_NE(body, nullptr);
                const QRect area(body->viewport()->mapTo(canvas.get(), QPoint(0, 0)),
                                 body->viewport()->size());
                QImage image(canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(magenta);
                // Without the canvas's own background, which would hide a gap.
                canvas->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                int bare = 0;
                for (int y = static_cast<int>(area.top() * dpr);
                     y < static_cast<int>((area.bottom() + 1) * dpr); ++y)
                    for (int x = static_cast<int>(area.left() * dpr);
                         x < static_cast<int>((area.right() + 1) * dpr); ++x)
                        bare += image.pixelColor(x, y) == magenta;
                EXPECT_EQ(bare, 0);
                // Below the last row the content's own colour shows.
                const QPoint below(area.center().x(), area.bottom() - 2);
                EXPECT_EQ(image.pixelColor(below * dpr), body->widget()->palette().color(QPalette::Window));
            }
}

TEST_F(Timeline, DrawingViewportPublishesOnlyWhole256PointSteps) {
    open(lanes());
    auto& viewport = canvas->viewport();
    QSignalSpy drawn(&viewport.drawing(), &KorvelPodcast::TimelineDrawingViewport::changed);
    viewport.setVisibleRect(QRectF(300, 0, 900, 0));
    EXPECT_EQ(viewport.drawing().rect(), QRectF(256, 0, 1280, 0));
    EXPECT_EQ(drawn.count(), 1);
    viewport.setVisibleRect(QRectF(400, 0, 900, 0));
    EXPECT_EQ(drawn.count(), 1);
    EXPECT_DOUBLE_EQ(viewport.visibleRect().x(), 400);
    viewport.setVisibleRect(QRectF(-20, 0, 900, 0));
    EXPECT_DOUBLE_EQ(viewport.visibleRect().x(), 0);

    // Scrolling the canvas moves its viewport at once.
    canvas->scrollTo(1300, 0);
    EXPECT_DOUBLE_EQ(viewport.visibleRect().x(), 1300.0);
    EXPECT_DOUBLE_EQ(viewport.drawing().rect().x(), 1280);
}

TEST_F(Timeline, VirtualDocumentScrollsPastAnyWidgetWidthAndPaintsCardsAtTheirOffset) {
    // One clip at one hour: at the top zoom the document is billions of points wide.
    Session s = lanes(3600LL * 48000);
    StudioStore& st = open(s, 768'000);
    EXPECT_GT(canvas->documentPoints(), 1e9);
    auto* bar = canvas->findChild<QScrollBar*>(QStringLiteral("timelineScrollBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_LE(bar->maximum(), 1'000'001);
    EXPECT_GT(canvas->barScale(), 1);

    const double clipX = 3600.0 * 768'000;
    canvas->scrollTo(clipX - 100, 0);
    EXPECT_DOUBLE_EQ(canvas->offset(), clipX - 100);
    EXPECT_NEAR(bar->value() * canvas->barScale(), clipX - 100, canvas->barScale());
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->viewport().visibleRect().x() == clipX - 100; }, 10000));

    QImage image(lane().size(), QImage::Format_ARGB32);
    lane().render(&image);
    const QColor fill = KorvelPodcast::StudioColors::background();
    const auto palette = PodcastCore::AudioClipColor::value(0);
    const QColor card = QColor::fromRgbF(static_cast<float>(palette.red), static_cast<float>(palette.green),
                                         static_cast<float>(palette.blue));
    const int y = static_cast<int>(lane().height() * 0.75);
    EXPECT_LT(distance(image.pixelColor(150, y), card), 0.05) << "card 50 points into the view";
    EXPECT_LT(distance(image.pixelColor(50, y), fill), 0.05) << "empty lane before the clip";

    // The bar drives the offset in scaled steps.
    bar->setValue(0);
    EXPECT_DOUBLE_EQ(canvas->offset(), 0);
    (void)st;
}

TEST_F(Timeline, TheFrameAfterAJumpOrAZoomStepDrawsTheCardsInView) {
    // One clip at one minute and the view at the start; the lane rendered before the bridge's report.
    const std::int64_t start = 60 * 48000;
    StudioStore& st = open(lanes(start), 100);
    const auto palette = PodcastCore::AudioClipColor::value(0);
    const QColor card = QColor::fromRgbF(static_cast<float>(palette.red), static_cast<float>(palette.green),
                                         static_cast<float>(palette.blue));
    for (const bool zoomStep : {false, true}) {
        const char* what = zoomStep ? "zoom step" : "jump";
        if (zoomStep) {
            // The zoom about the clip: the store's focus scrolls the canvas in the next turn.
            KorvelPodcast::Editing::setZoom(st, 200, start);
            QApplication::processEvents();
        } else {
            canvas->scrollTo(60.0 * 100 - 100, 0);
        }
        ASSERT_GT(canvas->offset(), 1000) << what;
        const auto rect = lane().cardRect(clip().id);
        ASSERT_TRUE(rect.has_value());
        const double middle = lane().widgetX(rect->x() + rect->width() / 2);
        ASSERT_GT(middle, 0) << what;
        ASSERT_LT(middle, lane().width()) << what;
        QImage image(lane().size(), QImage::Format_ARGB32);
        lane().render(&image);
        const QPoint at(static_cast<int>(middle), static_cast<int>(lane().height() * 0.75));
        EXPECT_LT(distance(image.pixelColor(at), card), 0.05) << what;
        // Back to the start, the bridge's report and the redraws done.
        canvas->scrollTo(0, 0);
        QTest::qWait(50);
    }
}

// A new draw window or zoom gives the lane a new snapshot of an unchanged track: its clips stay the session's
// own storage, so the next refresh compares one pointer, not every clip.
TEST_F(Timeline, ALanesNewSnapshotKeepsSharingTheSessionsClips) {
    StudioStore& st = open(lanes(60 * 48000), 100);
    const auto sharing = [&] {
        const auto& shown = lane().snapshot().track;
        for (const auto& track : st.session().tracks)
            if (track.id == shown.id)
                return shown.clips.sharesStorageWith(track.clips);
        return false;
    };
    ASSERT_TRUE(sharing());
    const int before = lane().rebuilds();
    KorvelPodcast::Editing::setZoom(st, 200, 60 * 48000);
    QApplication::processEvents();
    canvas->scrollTo(0, 0);
    QTest::qWait(50);
    EXPECT_GT(lane().rebuilds(), before + 1);
    EXPECT_TRUE(sharing());
}

TEST_F(Timeline, EdgeScrollingStepsWithAScriptedPointer) {
    StudioStore& s = open(lanes(), 100);
    timelineState(s).setZoom(5'000); // a long document
    auto* stack = canvas->findChild<QWidget*>(QStringLiteral("timelineLanes"));
    ASSERT_NE(stack, nullptr);
    const double visible = canvas->visibleWidth();
    std::vector<QPointF> steps;
    QPoint pointer;
    bool pressed = true;
    canvas->pointerSource = [&] { return std::make_pair(pointer, pressed); };
    canvas->beginInteraction([&](QPointF at) { steps.push_back(at); }, false);

    struct Case {
        double x; // pointer in visible points from the left edge
        double step;
    };
    for (const Case& c :
         {Case{-10, -17.1}, Case{18, -4.5}, Case{28, 0}, Case{500, 0}, Case{visible + 200, 40}}) {
        canvas->scrollTo(1000, 0);
        steps.clear();
        pointer = stack->mapToGlobal(QPoint(static_cast<int>(c.x), 10));
        canvas->advanceInteraction(pointer, true);
        EXPECT_NEAR(canvas->offset() - 1000, c.step, 0.51) << c.x; // the pointer lands on whole points
        EXPECT_EQ(steps.size(), c.step == 0 ? 0u : 1u) << c.x;
    }
    // At the left edge nothing scrolls and the gesture gets no step.
    canvas->scrollTo(0, 0);
    steps.clear();
    canvas->advanceInteraction(stack->mapToGlobal(QPoint(-10, 10)), true);
    EXPECT_DOUBLE_EQ(canvas->offset(), 0);
    EXPECT_TRUE(steps.empty());

    // Near the document's end a rightward drag grows it by one visible width; the end returns it.
    canvas->scrollTo(canvas->documentPoints(), 0);
    const double before = canvas->documentPoints();
    canvas->advanceInteraction(stack->mapToGlobal(QPoint(static_cast<int>(visible + 50), 10)), true);
    EXPECT_DOUBLE_EQ(s.timelineInteraction().minimumDocumentWidth(), before + visible);
    EXPECT_DOUBLE_EQ(canvas->documentPoints(), before + visible);
    // A released button ends the interaction on the next tick.
    canvas->advanceInteraction(pointer, false);
    EXPECT_FALSE(s.timelineInteraction().update);
    EXPECT_DOUBLE_EQ(s.timelineInteraction().minimumDocumentWidth(), 0);
    EXPECT_DOUBLE_EQ(canvas->documentPoints(), before);

    // A visible width of 60: the band is a third of it, 20 points.
    canvas->resize(canvas->width() - static_cast<int>(visible) + 60, 800);
    QApplication::processEvents();
    ASSERT_DOUBLE_EQ(canvas->visibleWidth(), 60);
    canvas->beginInteraction([&](QPointF at) { steps.push_back(at); }, false);
    canvas->scrollTo(1000, 0);
    canvas->advanceInteraction(stack->mapToGlobal(QPoint(10, 10)), true);
    EXPECT_NEAR(canvas->offset() - 1000, 0.45 * (10 - 20), 0.01);
}

TEST_F(Timeline, HeightGripPreviewsLiveAndCommitsOneUndoStep) {
    StudioStore& s = open(lanes());
    auto* grip = lane().findChild<KorvelPodcast::TrackHeightGrip*>(QStringLiteral("heightGrip"));
    ASSERT_NE(grip, nullptr);
    const std::int64_t undo = undoCounts(s).undoCount();
    // The pointer in screen coordinates: the grip itself moves with the row it resizes.
    const QPoint mid = grip->mapToGlobal(QPoint(grip->width() / 2, 2));
    auto at = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        const QPoint local = grip->mapFromGlobal(global);
        QMouseEvent event(type, QPointF(local), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(grip, &event);
    };
    at(QEvent::MouseButtonPress, mid, Qt::LeftButton);
    at(QEvent::MouseMove, mid + QPoint(0, 250), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(canvas->heightPreview().heights().at(s.session().tracks[0].id), 472);
    EXPECT_EQ(lane().height(), 472);
    EXPECT_EQ(lane(1).y(), 472) << "the rows below follow the preview";
    at(QEvent::MouseMove, mid + QPoint(0, 500), Qt::LeftButton);
    at(QEvent::MouseButtonRelease, mid + QPoint(0, 500), Qt::NoButton);
    EXPECT_DOUBLE_EQ(s.session().tracks[0].displayHeight, 640);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(canvas->heightPreview().heights().empty());

    // A drag back to its start stores nothing.
    const QPoint again = grip->mapToGlobal(QPoint(grip->width() / 2, 2));
    at(QEvent::MouseButtonPress, again, Qt::LeftButton);
    at(QEvent::MouseMove, again + QPoint(0, -120), Qt::LeftButton);
    EXPECT_EQ(lane().height(), 520);
    at(QEvent::MouseMove, again, Qt::LeftButton);
    at(QEvent::MouseButtonRelease, again, Qt::NoButton);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(canvas->heightPreview().heights().empty());
    EXPECT_EQ(lane().height(), 640);
}

TEST_F(Timeline, LaneGeometryAndPaintedCards) {
    struct Case {
        double height;
        int row;
        double inset;
        double card;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{64, 64, 5.12, 53.76}, Case{100, 100, 8, 84}, Case{222, 222, 9, 204},
                          Case{640, 640, 9, 622}, Case{nan, 222, 9, 204}, Case{1e9, 640, 9, 622}}) {
        Session session = lanes(0);
        session.tracks[0].displayHeight = c.height;
        open(session);
        EXPECT_EQ(lane().height(), c.row) << c.height;
        auto rect = lane().cardRect(clipID(1));
        ASSERT_TRUE(rect.has_value());
        EXPECT_NEAR(rect->y(), c.inset, 1e-9) << c.height;
        EXPECT_NEAR(rect->height(), c.card, 1e-9) << c.height;
        canvas.reset();
    }

    // A coloured, selected card: palette fill and the text colour along its top edge. A clip of length 0
    // still gets a 3-point card.
    Session session = lanes(0);
    session.tracks[0].clips[0].color = 3;
    session.tracks[0].clips.push_back(Clip::make(clipID(2), monoAsset().id, "Leer", 96000, 0, 0, 0, 0, 0));
    StudioStore& s = open(session);
    EXPECT_DOUBLE_EQ(lane().cardRect(clipID(2))->width(), 3);
    auto rect = *lane().cardRect(clipID(1));
    const QPoint top(static_cast<int>(rect.center().x()), static_cast<int>(std::floor(rect.y())));
    QImage plain(lane().size(), QImage::Format_ARGB32);
    lane().render(&plain);
    s.selectTimelineClip(clipID(1), false);
    QImage image(lane().size(), QImage::Format_ARGB32);
    lane().render(&image);
    const auto palette = PodcastCore::AudioClipColor::value(3);
    const QColor expected = QColor::fromRgbF(
        static_cast<float>(palette.red), static_cast<float>(palette.green), static_cast<float>(palette.blue));
    EXPECT_LT(
        distance(image.pixelColor(static_cast<int>(rect.center().x()), static_cast<int>(rect.bottom() - 20)),
                 expected),
        0.05);
    // The selection border is drawn in the text colour: that edge pixel comes much closer to it.
    const QColor text = KorvelPodcast::StudioColors::text();
    EXPECT_LT(distance(image.pixelColor(top), text) + 0.3, distance(plain.pixelColor(top), text));
}

TEST_F(Timeline, EqualSnapshotsRebuildNoLane) {
    StudioStore& s = open(lanes());
    const int rebuilds = lane().rebuilds();
    timelineState(s).setEditMode(PodcastCore::EditMode::shuffle); // announces, changes no card
    studioStatus(s).setStatus("Hallo");
    canvas->scrollTo(100, 0); // within the same drawing window
    QApplication::processEvents();
    EXPECT_EQ(lane().rebuilds(), rebuilds);
    timelineState(s).setEditTool(EditTool::selector); // the trim handles go
    EXPECT_EQ(lane().rebuilds(), rebuilds + 1);
}

TEST_F(Timeline, ACardIsFoundByItsClipAfterTheLanesCardsChange) {
    StudioStore& s = open(lanes()); // the clip at one second, 100 points in
    const Clip first = clip();
    ASSERT_TRUE(lane().cardRect(first.id));
    const auto show = [&](std::vector<Clip> clips) {
        Session next = s.session();
        next.tracks[0].clips = std::move(clips);
        ASSERT_TRUE(s.commit(std::move(next), StudioStore::CommitOptions::edit("Test")));
        QApplication::processEvents();
    };
    // A clip put before it, then taken away again: the cards' places change under the same clip.
    show({Clip::make(clipID(2), monoAsset().id, "Vorspann", 0, 0, 24000, 0, 0, 0), first});
    ASSERT_TRUE(lane().cardRect(clipID(2)));
    EXPECT_DOUBLE_EQ(lane().cardRect(clipID(2))->x(), 0);
    ASSERT_TRUE(lane().cardRect(first.id));
    EXPECT_DOUBLE_EQ(lane().cardRect(first.id)->x(), 100);
    show({first});
    EXPECT_FALSE(lane().cardRect(clipID(2)));
    ASSERT_TRUE(lane().cardRect(first.id));
    EXPECT_DOUBLE_EQ(lane().cardRect(first.id)->x(), 100);
}

TEST_F(Timeline, SmartToolZonesDecideTheGesture) {
    // Drags of 10 points from card-local points on cards 40 and 20 points wide (clip of 0.5 s).
    enum class Effect { fadeIn, fadeOut, trimStart, trimEnd, move, none };
    struct Case {
        double zoom; // 80: 40 points, 40: 20 points
        double x;
        double y;
        Effect effect;
    };
    for (const Case& c :
         {Case{80, 5, 10, Effect::fadeIn}, Case{80, 36, 10, Effect::fadeOut},
          Case{80, 3, 100, Effect::trimStart}, Case{80, 38, 100, Effect::trimEnd},
          Case{80, 20, 150, Effect::move}, Case{80, 20, 60, Effect::none}, Case{40, 4, 10, Effect::fadeIn},
          Case{40, 4, 100, Effect::trimStart}, Case{40, 10, 150, Effect::move}}) {
        StudioStore& s = open(lanes(), c.zoom);
        const Clip before = clip();
        const std::int64_t undo = undoCounts(s).undoCount();
        const QPoint from = cardPoint(c.x, c.y);
        // Fades and trims drag inward, moves to the right.
        const int dx = c.effect == Effect::fadeOut || c.effect == Effect::trimEnd ? -10 : 10;
        drag(lane(), from, from + QPoint(dx, 0));
        const Clip& after = clip();
        const char* label = "case";
        switch (c.effect) {
        case Effect::fadeIn:
            EXPECT_GT(after.fadeIn, 0) << c.zoom << " " << c.x;
            break;
        case Effect::fadeOut:
            EXPECT_GT(after.fadeOut, 0) << c.zoom << " " << c.x;
            break;
        case Effect::trimStart:
            EXPECT_GT(after.start, before.start) << c.zoom << " " << c.x;
            EXPECT_LT(after.length, before.length);
            break;
        case Effect::trimEnd:
            EXPECT_EQ(after.start, before.start);
            EXPECT_LT(after.length, before.length) << c.zoom << " " << c.x;
            break;
        case Effect::move:
            EXPECT_EQ(after.start, before.start + std::llround(10 / c.zoom * 48000)) << c.zoom << " " << c.x;
            EXPECT_EQ(after.length, before.length);
            break;
        case Effect::none:
            EXPECT_EQ(after, before) << label;
            break;
        }
        EXPECT_EQ(undoCounts(s).undoCount(), undo + (c.effect == Effect::none ? 0 : 1)) << c.zoom << " " << c.x;
        canvas.reset();
    }
}

TEST_F(Timeline, ClicksDragsAndFadeHandles) {
    StudioStore& s = open(lanes(), 100);
    timelineState(s).setEditTool(EditTool::selector);
    // A click selects the clip and moves the playhead to the clicked frame.
    const QPoint at = cardPoint(25, 100);
    drag(lane(), at, at, 1);
    EXPECT_EQ(s.selection().selectedClip(), clipID(1));
    EXPECT_EQ(s.cursor(), 48000 + 12000);
    // A drag of exactly 2 points is neither a click nor a band.
    s.selection().setSelectedClip(std::nullopt);
    s.setCursor(0);
    drag(lane(), at, at + QPoint(2, 2), 2);
    EXPECT_FALSE(s.selection().selectedClip().has_value());
    EXPECT_EQ(s.cursor(), 0);

    // A fade handle (6 points in, 30 down) dragged 10 points at zoom 100: 4,800 frames, one undo step.
    timelineState(s).setEditTool(EditTool::smart);
    std::int64_t undo = undoCounts(s).undoCount();
    const QPoint handle = cardPoint(6, 30);
    drag(lane(), handle, handle + QPoint(10, 0));
    EXPECT_EQ(clip().fadeIn, 4800);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    // A move left of zero commits start 0.
    timelineState(s).setEditTool(EditTool::grabber);
    undo = undoCounts(s).undoCount();
    const QPoint body = cardPoint(25, 150);
    drag(lane(), body, body + QPoint(-400, 0));
    EXPECT_EQ(clip().start, 0);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    // Shuffle keeps the start while a start trim previews.
    timelineState(s).setEditTool(EditTool::trim);
    timelineState(s).setEditMode(PodcastCore::EditMode::shuffle);
    const QPoint edge = cardPoint(5, 100);
    send(lane(), QEvent::MouseButtonPress, edge, Qt::LeftButton);
    send(lane(), QEvent::MouseMove, edge + QPoint(10, 0), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(lane().cardRect(clipID(1))->x(), 0);
    EXPECT_LT(lane().cardRect(clipID(1))->width(), 50);
    send(lane(), QEvent::MouseButtonRelease, edge + QPoint(10, 0), Qt::NoButton);
    EXPECT_FALSE(s.timelineInteraction().update);
}

TEST_F(Timeline, MovesAcrossRowsCheckTheFormatAndLockedEditingDoesNothing) {
    StudioStore& s = open(lanes(), 100);
    timelineState(s).setEditTool(EditTool::grabber);
    const std::int64_t undo = undoCounts(s).undoCount();
    // One row down: the second mono track.
    const QPoint body = cardPoint(25, 150);
    drag(lane(), body, body + QPoint(0, 222));
    EXPECT_TRUE(s.session().tracks[0].clips.empty());
    ASSERT_EQ(s.session().tracks[1].clips.size(), 1u);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    // From mono to the stereo row: refused with the model's message, nothing changes.
    const Session before = s.session();
    // The clip now sits in lane 1.
    auto rect = lane(1).cardRect(clipID(1));
    ASSERT_TRUE(rect.has_value());
    const QPoint from(static_cast<int>(lane(1).widgetX(rect->x()) + 25), static_cast<int>(rect->y() + 150));
    drag(lane(1), from, from + QPoint(0, 222));
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(studioStatus(s).status(),
              "Clips lassen sich nur zwischen Spuren mit gleichem Mono-/Stereoformat verschieben.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    // While editing is not allowed a drag changes nothing.
    s.setIsBusy(true);
    drag(lane(1), from, from + QPoint(50, 0));
    EXPECT_EQ(s.session(), before);
    s.setIsBusy(false);
}

TEST_F(Timeline, ContextMenuEntriesFollowFadesAndLinks) {
    Session session = lanes(0);
    session.tracks[0].clips[0].fadeIn = 480;
    StudioStore& s = open(session, 100);
    auto titles = [&] {
        std::unique_ptr<QMenu> menu(lane().cardMenu(0, nullptr));
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"Clipfarbe", "-", "Am Cursor teilen", "Fades …", "Fade-in entfernen",
                                     "Kopieren", "Duplizieren", "Löschen"}));

    // "Am Cursor teilen" cuts at the playhead, one undo step.
    s.setCursor(6000);
    const std::int64_t undo = undoCounts(s).undoCount();
    {
        std::unique_ptr<QMenu> menu(lane().cardMenu(0, nullptr));
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Am Cursor teilen"))
                a->trigger();
    }
    ASSERT_EQ(s.session().tracks[0].clips.size(), 2u);
    EXPECT_EQ(s.session().tracks[0].clips[0].length, 6000);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);

    // A colour from the palette submenu, one undo step.
    {
        std::unique_ptr<QMenu> menu(lane().cardMenu(0, nullptr));
        QMenu* colors = menu->findChild<QMenu*>(QStringLiteral("clipColorMenu"));
        ASSERT_NE(colors, nullptr);
        colors->actions().at(2)->trigger();
    }
    EXPECT_EQ(s.session().tracks[0].clips[0].color, 2);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);
}

TEST_F(Timeline, RubberBandSelectsCrossedRowsAndStrictOverlaps) {
    Session session = lanes(48000);
    session.video.enabled = true;
    PodcastCore::VideoTrack picture;
    picture.id = 1;
    session.video.tracks = {picture};
    session.video.clips = {PodcastCore::VideoClip::make(clipID(9), monoAsset().id, "Bild", 0, 0, 48000, 1)};
    StudioStore& s = makeStore();
    s.setSession(session);
    const PodcastCore::TrackVerticalLayout layout(s.session().visibleAudioTracks(), {});
    const Base::UUID first = s.session().tracks[0].id;
    const Base::UUID second = s.session().tracks[1].id;

    struct Case {
        double startY;
        double endY;
        std::set<Base::UUID> tracks;
        bool video;
    };
    // Rows are 222 high; y 222 is the boundary of the first two and belongs to the lower one; the video
    // row starts at 666.
    for (const Case& c :
         {Case{100, 100, {first}, false}, Case{222, 222, {second}, false},
          Case{100, 300, {first, second}, false}, Case{600, 700, {s.session().tracks[2].id}, true}}) {
        selectAcrossTimeline(s, layout, first, c.startY, c.endY, 0, 48000);
        EXPECT_EQ(s.selection().selectedTracks(), c.tracks) << c.startY << " " << c.endY;
        EXPECT_EQ(s.selection().selectedVideoTracks().count(1) == 1, c.video) << c.startY;
        EXPECT_EQ(s.editRange(), PodcastCore::EditRange(0, 48000));
        EXPECT_EQ(s.selection().selectedTrack(), first);
    }
    // Across audio and video: clips overlapping the span strictly. The audio clip starts at 48000, so a
    // span ending there leaves it out.
    selectAcrossTimeline(s, layout, first, 10, 700, 0, 48000);
    EXPECT_EQ(s.selection().selectedTimelineClips(), (std::set<Base::UUID>{clipID(9)}));
    selectAcrossTimeline(s, layout, first, 10, 700, 0, 48001);
    EXPECT_EQ(s.selection().selectedTimelineClips(), (std::set<Base::UUID>{clipID(1), clipID(9)}));
    // A click: no range, the playhead at the frame; negative frames count as 0.
    selectAcrossTimeline(s, layout, first, 10, 10, -500, -500);
    EXPECT_FALSE(s.editRange().has_value());
    EXPECT_EQ(s.cursor(), 0);
    // Locked editing changes nothing.
    s.setIsBusy(true);
    selectAcrossTimeline(s, layout, second, 300, 300, 100, 200);
    EXPECT_EQ(s.selection().selectedTrack(), first);
}

TEST_F(Timeline, SelectionMovesGoTogetherAsOneStep) {
    Session session = lanes(48000);
    session.tracks[1].clips.push_back(Clip::make(clipID(2), monoAsset().id, "Zweiter", 0, 0, 24000, 0, 0, 0));
    StudioStore& s = open(session, 100);
    timelineState(s).setEditTool(EditTool::grabber);
    s.selection().setSelectedTimelineClips({clipID(1), clipID(2)});
    std::int64_t undo = undoCounts(s).undoCount();
    const QPoint body = cardPoint(25, 150);
    // While dragging, the other selected card follows through the move preview.
    send(lane(), QEvent::MouseButtonPress, body, Qt::LeftButton);
    send(lane(), QEvent::MouseMove, body + QPoint(10, 0), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(lane(1).cardRect(clipID(2))->x(), 10);
    // Dropped one row down: a selection moves in time only.
    send(lane(), QEvent::MouseMove, body + QPoint(10, 222), Qt::LeftButton);
    send(lane(), QEvent::MouseButtonRelease, body + QPoint(10, 222), Qt::NoButton);
    EXPECT_EQ(s.session().tracks[0].clips[0].start, 48000 + 4800);
    EXPECT_EQ(s.session().tracks[1].clips[0].start, 4800);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(studioStatus(s).status(), "Audio und Video gemeinsam verschoben.");
    EXPECT_EQ(s.editRange(), PodcastCore::EditRange(4800, 48000 + 4800 + 24000));
    EXPECT_DOUBLE_EQ(s.timelineMove().pixels(), 0) << "the preview ends with the drop";
    EXPECT_TRUE(s.timelineMove().ids().empty());
}
