// What the lanes show beyond the cards themselves, offscreen on the real store: the playhead line, the
// disabled card while editing is refused, the hover's cursor, fade handle and help text, and the range,
// silence and filler overlays sampled in rendered images.

#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/LaneOverlays.hpp"
#include "KorvelPodcast/Timeline/LivePlayhead.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <memory>

using namespace AppTest;
using KorvelPodcast::AudioLane;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TimelineCanvas;
using PodcastCore::Clip;
using PodcastCore::ClipGestureAction;
using PodcastCore::EditRange;
using PodcastCore::EditTool;
using PodcastCore::Session;
using PodcastCore::Track;
namespace Overlays = KorvelPodcast::LaneOverlays;

namespace {

Track track(std::uint8_t n) {
    return Track::make(TestSupport::fixedID(n, 0x71), "Spur " + std::to_string(n), 0, 1, 0, 0, 0, false,
                       false, false, 0);
}

// Two mono tracks; on the first a 0.5-s clip at 1 s with a 100-ms fade-in.
Session twoLanes() {
    Session s = Session::podcast();
    s.tracks = {track(1), track(2)};
    s.assets.push_back(monoAsset());
    s.tracks[0].clips.push_back(
        Clip::make(clipID(1), monoAsset().id, "Interview", 48000, 0, 24000, 4800, 0, 0));
    return s;
}

double distance(QColor a, QColor b) {
    return std::abs(a.redF() - b.redF()) + std::abs(a.greenF() - b.greenF()) +
           std::abs(a.blueF() - b.blueF());
}

class CardLook : public StoreTest {
  protected:
    StudioStore& open(Session session, double zoom = 100) {
        StudioStore& s = makeStore();
        s.setSession(std::move(session));
        timelineState(s).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 800);
        canvas->show();
        QApplication::processEvents();
        return s;
    }
    AudioLane& lane(int index = 0) { return *canvas->lanes().at(static_cast<std::size_t>(index)); }
    QImage render(QWidget& w) {
        QImage image(w.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        w.render(&image);
        return image;
    }
    void hover(AudioLane& l, QPointF at) {
        QMouseEvent event(QEvent::MouseMove, at, l.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&l, &event);
    }
    // A point of the first card from card-local coordinates, in lane widget coordinates.
    QPointF onCard(double x, double y) {
        auto rect = lane().cardRect(clipID(1));
        EXPECT_TRUE(rect.has_value());
        return QPointF(lane().widgetX(rect->x()) + x, rect->y() + y);
    }
    std::unique_ptr<TimelineCanvas> canvas;
};

} // namespace

TEST_F(CardLook, PlayheadLineFollowsTransportZoomAndScrollWithoutRebuildingLanes) {
    StudioStore& s = open(twoLanes(), 100);
    auto* line = canvas->playhead();
    ASSERT_NE(line, nullptr);
    const int rebuilds = lane().rebuilds();
    s.transport().setPosition(96000); // 2 s at 100 points per second
    QApplication::processEvents();
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->geometry(), QRect(200, 0, 1, 444)) << "as high as both rows";
    EXPECT_EQ(lane().rebuilds(), rebuilds) << "the transport moves only the line";

    // Drawn over the lanes in white at 80 %.
    auto* stack = canvas->findChild<QWidget*>(QStringLiteral("timelineLanes"));
    ASSERT_NE(stack, nullptr);
    const QImage image = render(*stack);
    const QColor bg = KorvelPodcast::StudioColors::background();
    const QColor expected =
        QColor::fromRgbF(0.8f + 0.2f * bg.redF(), 0.8f + 0.2f * bg.greenF(), 0.8f + 0.2f * bg.blueF());
    EXPECT_LT(distance(image.pixelColor(200, 300), expected), 0.03);
    EXPECT_GT(distance(image.pixelColor(201, 300), expected), 0.5);

    timelineState(s).setZoom(50);
    EXPECT_EQ(line->x(), 100);
    timelineState(s).setZoom(1000);
    canvas->scrollTo(1500, 0);
    EXPECT_EQ(line->x(), 500);
    canvas->scrollTo(2500, 0); // the position left of the view
    EXPECT_FALSE(line->isVisible());

    // No rows, no line.
    Session empty = Session::podcast();
    empty.tracks.clear();
    s.setSession(empty);
    canvas->scrollTo(0, 0);
    EXPECT_FALSE(line->isVisible());
}

TEST_F(CardLook, CardsLookDisabledAndTakeNoHoverWhileEditingIsRefused) {
    Session session = twoLanes();
    session.tracks[0].clips[0].color = 3;
    StudioStore& s = open(session);
    const auto palette = PodcastCore::AudioClipColor::value(3);
    const QColor fill = QColor::fromRgbF(static_cast<float>(palette.red), static_cast<float>(palette.green),
                                         static_cast<float>(palette.blue));
    const QPoint inside = onCard(25, 150).toPoint();
    EXPECT_LT(distance(render(lane()).pixelColor(inside), fill), 0.05);

    s.setHeldByAssistant(true);
    ASSERT_FALSE(s.canEdit());
    const QColor dimmed = render(lane()).pixelColor(inside);
    const QColor bg = KorvelPodcast::StudioColors::background();
    const QColor half = QColor::fromRgbF((fill.redF() + bg.redF()) / 2, (fill.greenF() + bg.greenF()) / 2,
                                         (fill.blueF() + bg.blueF()) / 2);
    EXPECT_LT(distance(dimmed, half), 0.05);

    // Over the fade-in handle: no handle, the arrow, but the name as help text.
    hover(lane(), onCard(10, 30));
    EXPECT_EQ(lane().hoveredClip(), clipID(1));
    EXPECT_FALSE(lane().hoveredFade().has_value());
    EXPECT_EQ(lane().cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(lane().helpText(onCard(10, 30)), QStringLiteral("Interview"));

    s.setHeldByAssistant(false);
    EXPECT_LT(distance(render(lane()).pixelColor(inside), fill), 0.05);
}

TEST_F(CardLook, HoverPicksFadeHandleCursorAndHelpText) {
    // The 0.5-s card is 50 points wide at zoom 100; its fade-in handle sits at (10, 30), the fade-out
    // handle at the right end (clamped 6 points in).
    struct Case {
        EditTool tool;
        double x;
        double y;
        std::optional<ClipGestureAction> fade;
        Qt::CursorShape cursor;
        const char* help;
    };
    const char* name = "Interview";
    const char* fadeIn = "Fade-in 100,000 ms · Griff ziehen";
    const char* fadeOut = "Fade-out 0,000 ms · Griff ziehen";
    StudioStore& s = open(twoLanes());
    for (const Case& c : {
             Case{EditTool::smart, 10, 30, ClipGestureAction::fadeIn, Qt::SizeHorCursor, fadeIn},
             Case{EditTool::smart, 44, 30, ClipGestureAction::fadeOut, Qt::SizeHorCursor, fadeOut},
             Case{EditTool::smart, 25, 120, std::nullopt, Qt::ArrowCursor, name},
             Case{EditTool::smart, 10, 40, std::nullopt, Qt::ArrowCursor, name}, // 10 below the handle
             Case{EditTool::selector, 10, 30, ClipGestureAction::fadeIn, Qt::SizeHorCursor, fadeIn},
             Case{EditTool::selector, 25, 120, std::nullopt, Qt::IBeamCursor, name},
             Case{EditTool::grabber, 25, 120, std::nullopt, Qt::OpenHandCursor, name},
             Case{EditTool::trim, 25, 120, std::nullopt, Qt::SizeHorCursor, name},
             Case{EditTool::zoom, 10, 30, std::nullopt, Qt::CrossCursor, name}, // zoom ignores handles
         }) {
        timelineState(s).setEditTool(c.tool);
        hover(lane(), onCard(c.x, c.y));
        EXPECT_EQ(lane().hoveredClip(), clipID(1)) << c.x << "," << c.y;
        EXPECT_EQ(lane().hoveredFade(), c.fade) << static_cast<int>(c.tool) << " " << c.x << "," << c.y;
        EXPECT_EQ(lane().cursor().shape(), c.cursor) << static_cast<int>(c.tool) << " " << c.x;
        EXPECT_EQ(lane().helpText(onCard(c.x, c.y)), QString::fromUtf8(c.help)) << c.x << "," << c.y;
    }

    // Off the card and on leaving the lane: nothing hovered, the arrow, no help text.
    timelineState(s).setEditTool(EditTool::grabber);
    hover(lane(), QPointF(500, 100));
    EXPECT_FALSE(lane().hoveredClip().has_value());
    EXPECT_EQ(lane().cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(lane().helpText(QPointF(500, 100)).isEmpty());
    hover(lane(), onCard(10, 30));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&lane(), &leave);
    EXPECT_FALSE(lane().hoveredFade().has_value());
    EXPECT_EQ(lane().cursor().shape(), Qt::ArrowCursor);

    // A card under 12 points has no handles: the tool cursor only. A crossfaded edge has no handle either.
    Session narrow = twoLanes();
    narrow.tracks[0].clips[0].length = 4800; // 10 points
    s.setSession(narrow);
    timelineState(s).setEditTool(EditTool::selector);
    hover(lane(), onCard(5, 30));
    EXPECT_FALSE(lane().hoveredFade().has_value());
    EXPECT_EQ(lane().cursor().shape(), Qt::IBeamCursor);
}

TEST_F(CardLook, OverlayBandsFollowTheirTables) {
    PodcastCore::TimelineDrawWindow window;
    window.origin = 1000;
    window.width = 1000;
    // Zoom 100: 480 frames per point.
    auto at = [](double points) { return static_cast<std::int64_t>(points * 480); };

    // Range: clipped at the window with edge lines only where its own ends are visible.
    struct RangeCase {
        double lower, upper;
        bool active;
        std::vector<QRectF> rects; // band first, then edges
    };
    for (const RangeCase& c : {
             RangeCase{1100, 1300, true, {{1100, 0, 200, 80}, {1100, 0, 1, 80}, {1299, 0, 1, 80}}},
             RangeCase{500, 1300, true, {{1000, 0, 300, 80}, {1299, 0, 1, 80}}},  // starts left
             RangeCase{1900, 2500, true, {{1900, 0, 100, 80}, {1900, 0, 1, 80}}}, // ends right
             RangeCase{500, 2500, true, {{1000, 0, 1000, 80}}},
             RangeCase{1100, 1300, false, {}}, // not a track edit commands act on
             RangeCase{1100, 1100, true, {}},  // length 0
             RangeCase{2100, 2300, true, {}},  // outside the window
         }) {
        const auto bands = Overlays::range(EditRange(at(c.lower), at(c.upper)), c.active, 100, window, 80);
        ASSERT_EQ(bands.size(), c.rects.size()) << c.lower << "…" << c.upper;
        for (std::size_t i = 0; i < bands.size(); ++i)
            EXPECT_EQ(bands[i].rect, c.rects[i]) << c.lower << " band " << i;
    }
    EXPECT_TRUE(Overlays::range(std::nullopt, true, 100, window, 80).empty());

    // Silence: at least 1 point wide, a 3-point top bar, the walk stops at the first range right of the
    // window even when later ones would be inside (out of order).
    const auto silence = Overlays::silence({EditRange(at(900), at(950)), EditRange(at(1200), at(1200) + 10),
                                            EditRange(at(2100), at(2200)), EditRange(at(1500), at(1600))},
                                           100, window, 80);
    ASSERT_EQ(silence.size(), 2u);
    EXPECT_EQ(silence[0].rect, QRectF(1200, 0, 1, 80)) << "10 frames at zoom 100 are drawn 1 point wide";
    EXPECT_EQ(silence[1].rect, QRectF(1200, 0, 1, 3));
    EXPECT_EQ(silence[0].color, QColor::fromRgbF(1, 0.3f, 0.3f, 0.28f));
    EXPECT_EQ(silence[1].color, QColor::fromRgbF(1, 0.35f, 0.35f));

    // Filler at zoom 768,000: 16 points a frame, a 3-frame sound is 48 points; cut band, sound band, bar.
    PodcastCore::TimelineDrawWindow deep;
    deep.width = 2048;
    const auto fillers = Overlays::fillers({{EditRange(12, 15), EditRange(10, 20)}}, 768'000, deep, 80);
    ASSERT_EQ(fillers.size(), 3u);
    EXPECT_EQ(fillers[0].rect, QRectF(160, 0, 160, 80));
    EXPECT_EQ(fillers[1].rect, QRectF(192, 0, 48, 80));
    EXPECT_EQ(fillers[2].rect, QRectF(192, 0, 48, 3));
    EXPECT_NEAR(fillers[0].color.alphaF(), 0.18, 0.005);
    EXPECT_NEAR(fillers[1].color.alphaF(), 0.32, 0.005);
    EXPECT_EQ(fillers[2].color, QColor::fromRgbF(1, 0.55f, 0.2f));
}

TEST_F(CardLook, LanesDrawOverlaysFromTheStoreAndRedrawWithoutRebuilding) {
    StudioStore& s = open(twoLanes(), 100);
    const Base::UUID first = s.session().tracks[0].id;
    const Base::UUID second = s.session().tracks[1].id;
    const int rebuilds = lane().rebuilds();
    const QColor bg = KorvelPodcast::StudioColors::background();
    const int y = 150;

    // A 10-frame silence at x 410 (off the grid's lines) is one pixel column, reddened; its neighbours
    // are not.
    silenceMarkers(s).setRemovals({{first, {EditRange(196800, 196810)}}});
    QApplication::processEvents();
    EXPECT_EQ(lane().rebuilds(), rebuilds) << "markers redraw the overlay, not the cards";
    QImage image = render(lane());
    EXPECT_GT(image.pixelColor(410, y).redF() - bg.redF(), 0.15);
    EXPECT_LT(distance(image.pixelColor(409, y), bg), 0.02);
    EXPECT_LT(distance(image.pixelColor(411, y), bg), 0.02);
    EXPECT_LT(distance(render(lane(1)).pixelColor(410, y), bg), 0.02) << "only on its own track";
    silenceMarkers(s).setRemovals({});
    EXPECT_LT(distance(render(lane()).pixelColor(410, y), bg), 0.02) << "a hidden panel draws nothing";

    // Fillers: the sound band stronger than the rest of the cut.
    fillerMarkers(s).setSpots({{second, {{EditRange(240000, 244800), EditRange(235200, 249600)}}}});
    image = render(lane(1));
    const double cut = distance(image.pixelColor(495, y), bg);
    const double sound = distance(image.pixelColor(505, y), bg);
    EXPECT_GT(cut, 0.1);
    EXPECT_GT(sound, cut + 0.1);

    // The range band on the edited track only, with the start's edge line.
    KorvelPodcast::Editing::selectTrack(s, first, false);
    s.setEditRange(EditRange(292800, 340800)); // x 610 … 710
    QApplication::processEvents();
    image = render(lane());
    const double band = distance(image.pixelColor(650, y), bg);
    const double edge = distance(image.pixelColor(610, y), bg);
    EXPECT_GT(band, 0.1);
    EXPECT_GT(edge, band + 0.3);
    EXPECT_LT(distance(render(lane(1)).pixelColor(650, y), bg), 0.02) << "not an edited track";

    // A range starting left of the draw window: painted from the window's left edge, no edge line there.
    PodcastCore::TimelineDrawWindow window;
    window.origin = 640;
    window.width = 1000;
    QImage strip(200, 20, QImage::Format_ARGB32);
    strip.fill(Qt::black);
    {
        QPainter painter(&strip);
        Overlays::paint(painter, Overlays::range(s.selectionRange().range(), true, 100, window, 20), 640);
    }
    EXPECT_EQ(strip.pixelColor(0, 10), strip.pixelColor(30, 10));
    EXPECT_GT(strip.pixelColor(69, 10).redF(), strip.pixelColor(30, 10).redF() + 0.3) << "the end's line";
    EXPECT_EQ(strip.pixelColor(70, 10), QColor(Qt::black));
}
