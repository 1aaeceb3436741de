// Fade ramps and crossfade cards on a real canvas, offscreen: the card geometry of a 0.1-s crossfade at
// zoom 100, painted pixels of ramps, handles and label, handle drags with the pointer that stop at the
// audio reserves, remove the crossfade or resize it as one undo step, and drags that find no clip pair.

#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/ClipFades.hpp"
#include "KorvelPodcast/Timeline/CrossfadeCard.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <memory>

using namespace AppTest;
using KorvelPodcast::AudioLane;
using KorvelPodcast::CrossfadeCardGeometry;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TimelineCanvas;
using PodcastCore::AudioAsset;
using PodcastCore::Clip;
using PodcastCore::CrossfadeEdit;
using PodcastCore::Session;

namespace {

AudioAsset source(std::uint8_t n, std::int64_t frames) {
    AudioAsset a = monoAsset();
    a.id = TestSupport::fixedID(n, 0xA0);
    a.filename = a.id.text() + ".f32";
    a.frames = frames;
    return a;
}

// A cut at half a second on the first track, crossfaded over 4,800 frames. The outgoing source has only
// 3,000 frames after the cut; the incoming one has plenty before it.
Session crossfaded() {
    Session s = Session::podcast();
    const AudioAsset out = source(1, 27000);
    const AudioAsset in = source(2, 400000);
    s.assets.push_back(out);
    s.assets.push_back(in);
    const Clip left = Clip::make(clipID(1), out.id, "Aus", 0, 0, 24000, 0, 0, 0);
    const Clip right = Clip::make(clipID(2), in.id, "Ein", 24000, 50000, 48000, 0, 0, 0);
    auto [l, r] = PodcastCore::Edits::crossfade(left, right, 4800, out.frames);
    s.tracks[0].clips.push_back(l);
    s.tracks[0].clips.push_back(r);
    return s;
}

class Crossfades : public StoreTest {
  protected:
    StudioStore& open(Session session, double zoom) {
        StudioStore& s = makeStore();
        s.setSession(std::move(session));
        timelineState(s).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 800);
        canvas->show();
        QApplication::processEvents();
        return s;
    }
    AudioLane& lane() { return *canvas->lanes().at(0); }
    KorvelPodcast::CrossfadeLayer& layer() { return lane().crossfades(); }
    CrossfadeEdit link() {
        EXPECT_EQ(layer().links().size(), 1u);
        return layer().links().at(0);
    }
    QPoint handle(bool left) {
        auto area = layer().handleArea(link(), left);
        EXPECT_TRUE(area.has_value());
        return area ? area->center().toPoint() : QPoint();
    }
    // Press on the handle, move in steps, release; the moves carry the held button.
    void dragHandle(bool left, int dx) {
        const QPoint from = handle(left);
        QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(&lane(), from + QPoint(dx * i / 5, 0));
        QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
    }
    QImage render() {
        QImage image(lane().size(), QImage::Format_ARGB32);
        lane().render(&image);
        return image;
    }
    std::unique_ptr<TimelineCanvas> canvas;
};

} // namespace

TEST_F(Crossfades, ACardOfATenthOfASecondAtZoom100) {
    open(crossfaded(), 100);
    const CrossfadeEdit l = link();
    EXPECT_EQ(l.duration(), 4800);
    const CrossfadeCardGeometry g = layer().geometry(l);
    EXPECT_DOUBLE_EQ(g.actualWidth, 10);
    EXPECT_DOUBLE_EQ(g.fullWidth, 22);
    EXPECT_DOUBLE_EQ(g.pad, 6); // ramps from 6 to 16
    EXPECT_DOUBLE_EQ(g.handleX(true), 5);
    EXPECT_DOUBLE_EQ(g.handleX(false), 17);
    ASSERT_TRUE(g.labelX().has_value());
    EXPECT_DOUBLE_EQ(*g.labelX(), 11);
    EXPECT_DOUBLE_EQ(g.left, 50 - 11); // centred on the cut at half a second
    EXPECT_EQ(layer().helpText(l), QStringLiteral("Crossfade 100,000 ms · Ziehen ändert beide Seiten"));

    // Painted: the handles' white squares on the fade top, the label's dark box at y 12 of the card, and
    // the ramps' lines crossing in the middle.
    const QImage image = render();
    const double inset = PodcastCore::TrackHeight::clipInset(222);
    const double fadeTop =
        inset + PodcastCore::TrackHeight::fadeTop(PodcastCore::TrackHeight::clipHeight(222));
    const double x0 = lane().widgetX(g.left);
    auto at = [&](double x, double y) { return image.pixelColor(int(std::floor(x)), int(std::floor(y))); };
    EXPECT_EQ(at(x0 + 5, fadeTop), QColor(Qt::white));
    EXPECT_EQ(at(x0 + 17, fadeTop), QColor(Qt::white));
    EXPECT_LT(at(x0 + 4, inset + 10).lightness(), 110); // the "X" box's dark ground beside the letter

    // The clip cards leave the joined edges to the crossfade: no fade handle of their own there.
    EXPECT_TRUE(lane().snapshot().cards[0].linkedOut);
    EXPECT_TRUE(lane().snapshot().cards[1].linkedIn);
}

TEST_F(Crossfades, TheRightHandleStopsAtTheReserveAndCommitsOnce) {
    StudioStore& s = open(crossfaded(), 480);
    const std::int64_t undo = undoCounts(s).undoCount();
    // 10 points at zoom 480 ask for 1,000 frames more on each side; the outgoing source has 3,000 after
    // the cut, so the crossfade can grow to 6,000 frames only.
    const QPoint from = handle(false);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&lane(), from + QPoint(10, 0));
    EXPECT_EQ(layer().previewDuration(link().id()), 6000);
    EXPECT_DOUBLE_EQ(layer().geometry(link()).actualWidth, 60);
    EXPECT_EQ(undoCounts(s).undoCount(), undo); // the session changes only at the end
    QTest::mouseMove(&lane(), from + QPoint(20, 0));
    EXPECT_EQ(layer().previewDuration(link().id()), 6000);
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, from + QPoint(20, 0));
    EXPECT_EQ(studioStatus(s).status(), "Crossfade geändert · Schnittposition bleibt erhalten.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(link().duration(), 6000);
    EXPECT_EQ(link().boundary(), 24000); // the cut stays
    EXPECT_EQ(s.selection().selectedClip(), clipID(1));
    EXPECT_FALSE(layer().previewDuration(link().id()).has_value());
}

TEST_F(Crossfades, ADragWhoseReleaseWasLostEndsAtTheNextPressWithoutACommit) {
    StudioStore& s = open(crossfaded(), 480);
    const std::int64_t undo = undoCounts(s).undoCount();
    const QPoint from = handle(false);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&lane(), from + QPoint(10, 0));
    ASSERT_TRUE(layer().previewDuration(link().id()).has_value());
    // The release went to a menu; the next press lands on the lane's background.
    const QPoint away(lane().width() - 20, lane().height() / 2);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, away);
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, away);
    EXPECT_FALSE(layer().previewDuration(link().id()).has_value());
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_EQ(link().duration(), 4800);
}

TEST_F(Crossfades, AnInwardDragRemovesTheCrossfade) {
    StudioStore& s = open(crossfaded(), 480);
    const QPoint from = handle(true);
    QTest::mousePress(&lane(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&lane(), from + QPoint(40, 0)); // past the centre: a request of 0
    EXPECT_EQ(layer().previewDuration(link().id()), 0);
    EXPECT_DOUBLE_EQ(layer().geometry(link()).fullWidth, 22);
    QTest::mouseRelease(&lane(), Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    EXPECT_EQ(studioStatus(s).status(), "Crossfade entfernt.");
    EXPECT_TRUE(layer().links().empty());
    const auto& clips = s.session().tracks[0].clips;
    EXPECT_EQ(clips[0].start + clips[0].length, clips[1].start); // a plain cut, at the same place
    EXPECT_EQ(clips[1].start, 24000);
}

TEST_F(Crossfades, DragsWithoutTheirSourceOrWhileLockedDoNothingAndTheMenuRemoves) {
    StudioStore& s = open(crossfaded(), 480);
    const std::int64_t undo = undoCounts(s).undoCount();
    s.setIsBusy(true); // not editable: the handle takes no drag
    dragHandle(false, 10);
    EXPECT_FALSE(layer().previewDuration(link().id()).has_value());
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    s.setIsBusy(false);

    // A lane whose outgoing clip names a source the session does not hold.
    PodcastCore::Track stale = s.session().tracks[0];
    stale.clips[0].assetID = Base::UUID::random();
    layer().sync(stale, lane().snapshot().window, 222);
    dragHandle(false, 10);
    EXPECT_FALSE(layer().previewDuration(link().id()).has_value());
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    layer().sync(s.session().tracks[0], lane().snapshot().window, 222);

    std::unique_ptr<QMenu> menu(layer().menu(link(), nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Crossfade entfernen"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(studioStatus(s).status(), "Crossfade entfernt.");
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_TRUE(layer().links().empty());
}

TEST(ClipFades, RampsCoverOnlyTheVisiblePartAndHandlesNeedTwelvePoints) {
    // A card of height 100: the fade top at 25, the ramp bottom at 92.
    struct Case {
        const char* name;
        double width, localOrigin, visibleWidth;
        std::int64_t fadeIn;
        bool includeIn;
        double rampX; // an x where the ramp's line should be drawn, or < 0 for none
        double rampY; // its y there
        bool handle;  // a handle at m from the start
    };
    const Case cases[] = {
        // Fade-in over the card's first half: the line from (0, 92) to (100, 25); at x 50 its y is 58.5.
        {"visible fade", 200, 0, 200, 24000, true, 50, 58.5, false},
        // Scrolled by 50: the visible part starts at the gain 0.5; its x 0 holds y 58.5.
        {"scrolled", 200, 50, 150, 24000, true, 1, 57.8, false},
        {"no fade: dimmed handle at 6", 200, 0, 200, 0, true, -1, 0, true},
        {"joined by a crossfade: nothing", 200, 0, 200, 24000, false, -1, 0, false},
        {"narrower than 12: ramp, no handle", 10, 0, 10, 24000, true, 2, 58.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(240, 120, QImage::Format_ARGB32);
        image.fill(QColor(61, 61, 64));
        {
            QPainter p(&image);
            Clip clip = Clip::make(clipID(1), monoAsset().id, "", 0, 0, 48000, c.fadeIn, 0, 0);
            KorvelPodcast::paintClipFades(
                p, {clip, c.width, c.localOrigin, c.visibleWidth, 100, c.includeIn, true}, QPointF(0, 0));
        }
        auto lightness = [&](double x, double y) { return image.pixelColor(int(x), int(y)).lightness(); };
        if (c.rampX >= 0)
            EXPECT_GT(lightness(c.rampX, c.rampY), 200) << "ramp line";
        else
            EXPECT_LT(lightness(20, 80), 80) << "no ramp";
        if (c.handle) {
            EXPECT_NEAR(lightness(6, 25), 0.55 * 255 + 0.45 * 62, 12) << "dimmed handle";
        } else if (c.width < 12 || !c.includeIn) {
            EXPECT_LT(lightness(6, 25), 120) << "no fade-in handle";
        }
    }
}
