// The time ruler: its drawing as a table of ticks, labels, rectangles and flags from the plain scene
// function; the offscreen ruler on the real canvas and store scrubbing a null-device playback, refusing
// while recording; the chapter flag's drag.

#include "KorvelPodcast/Displays/PreviewMarkers.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimeRuler.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace AppTest;
using KorvelPodcast::CameraCutMark;
using KorvelPodcast::ChapterFlag;
using KorvelPodcast::PauseMarkerBar;
using KorvelPodcast::RulerInput;
using KorvelPodcast::RulerScene;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TimelineCanvas;
using KorvelPodcast::TimeRuler;
using PodcastCore::Chapter;
using PodcastCore::EditRange;
using PodcastCore::Session;
using PodcastCore::SpeakerCutReason;
using PodcastCore::TimelineRulerUnit;
using PodcastCore::VideoFrameRate;
using Kind = RulerScene::Kind;

namespace {

// Filters the scene's marks by kind and keeps their list order, so front() and the indices in the
// tests below refer to the order in which the scene function emitted them. A kind with no marks
// gives an empty vector, which is why callers assert the size before indexing.
std::vector<RulerScene::Mark> marksOf(const RulerScene& scene, Kind kind) {
    std::vector<RulerScene::Mark> out;
    for (const auto& m : scene.marks)
        if (m.kind == kind)
            out.push_back(m);
    return out;
}

// The same filter for labels, reduced to their UTF-8 text. Anchor, room and the uncut name are
// lost here; tests that need those read scene.labels directly.
std::vector<std::string> labelsOf(const RulerScene& scene, Kind kind) {
    std::vector<std::string> out;
    for (const auto& l : scene.labels)
        if (l.kind == kind)
            out.push_back(l.text.toStdString());
    return out;
}

// Builds a chapter whose ID derives from n, so a test can match flags to chapters by ID. The
// position is in frames at 48,000 per second.
Chapter chapter(std::uint8_t n, std::string name, std::int64_t position) {
    return Chapter::make(TestSupport::fixedID(n, 0x5C), std::move(name), position);
}

} // namespace

// Checks spacing, text and geometry per zoom and unit. The second tick's x ties the columns
// together: interval / 48,000 * zoom. For the first case that is 96,000 / 48,000 * 60 = 120
// points, and for the samples case 10 / 48,000 * 768,000 = 160.
TEST(RulerScene, TickSpacingAndLabelsFollowTheUnitAndTheZoom) {
    struct Case {
        const char* name;
        double zoom;
        std::optional<TimelineRulerUnit> unit;
        VideoFrameRate rate;
        // Frames between two neighbouring ticks.
        std::int64_t interval;
        std::vector<std::string> firstLabels; // of the first three ticks
        double secondX;                       // x of the second tick
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The timecode rows show that a label names the last video frame begun at the tick, not the
    // nearest one. Two seconds at 29.97 are 59.94 frames, so frame 59 is shown, which is 1 second
    // and 29 frames; at 23.976 they are 47.95 frames, so 47, or 1 second and 23. The NaN row has
    // ticks 180 s apart, and at 0.5 points per second that gives 90 points.
    const std::vector<Case> cases = {
        {"unset unit reads Min:Sek",
         60,
         std::nullopt,
         VideoFrameRate::fps25,
         96'000,
         {"0:00", "0:02", "0:04"},
         120},
        {"Min:Sek below a second",
         9'000,
         TimelineRulerUnit::minutesSeconds,
         VideoFrameRate::fps25,
         480,
         {"00:00.000", "00:00.010", "00:00.020"},
         90},
        {"samples below 48 frames per tick",
         768'000,
         std::nullopt,
         VideoFrameRate::fps25,
         10,
         {"0 smp", "10 smp", "20 smp"},
         160},
        {"48 frames per tick are milliseconds again",
         90'000,
         std::nullopt,
         VideoFrameRate::fps25,
         48,
         {"00:00.000", "00:00.001", "00:00.002"},
         90},
        {"timecode at 29.97",
         60,
         TimelineRulerUnit::timecode,
         VideoFrameRate::fps2997,
         96'000,
         {"00:00:00:00", "00:00:01:29", "00:00:03:29"},
         120},
        {"timecode at 23.976",
         60,
         TimelineRulerUnit::timecode,
         VideoFrameRate::fps23976,
         96'000,
         {"00:00:00:00", "00:00:01:23", "00:00:03:23"},
         120},
        {"sample unit",
         60,
         TimelineRulerUnit::samples,
         VideoFrameRate::fps25,
         96'000,
         {"0", "96000", "192000"},
         120},
        {"NaN zoom draws at 0.5",
         nan,
         std::nullopt,
         VideoFrameRate::fps25,
         8'640'000,
         {"0:00", "3:00", "6:00"},
         90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulerInput in;
        in.zoom = c.zoom;
        in.width = 1'000;
        in.unit = c.unit;
        in.rate = c.rate;
        // No chapters, range, pauses or cuts are set, so the labels in this scene belong to ticks
        // and labels[1] further down can be read without filtering by kind.
        const RulerScene scene = KorvelPodcast::rulerScene(in);
        EXPECT_EQ(scene.interval, c.interval);
        auto labels = labelsOf(scene, Kind::tick);
        // Has to come before the resize, which would pad a shorter list with empty strings and
        // hide how many labels there really were.
        ASSERT_GE(labels.size(), 3u);
        labels.resize(3);
        EXPECT_EQ(labels, c.firstLabels);
        const auto ticks = marksOf(scene, Kind::tick);
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_DOUBLE_EQ(ticks[1].rect.x(), c.secondX);
        // Lines from 23 to the bottom edge; labels 5 points right of their line, centred at 13.
        EXPECT_EQ(ticks[1].rect, QRectF(c.secondX, 23, 0, 13));
        // Label and line are compared as a pair: the second label must hang on the second tick, 5
        // points to its right.
        EXPECT_EQ(scene.labels[1].anchor, QPointF(c.secondX + 5, 13));
        EXPECT_LE(scene.ticks.size(), 4'096u);
    }
}

// The view starts at 250 / 60 * 48,000 = 200,000 frames, between two ticks of the 96,000-frame
// grid. The first tick is the grid point before it, 2 * 96,000 = 192,000, at x = 240 - 250 = -10.
// Starting at the first tick inside the view instead would lose the part of its label that reaches
// in from the left.
TEST(RulerScene, TicksStartAtOrBeforeTheLeftEdgeOfAScrolledView) {
    RulerInput in;
    in.zoom = 60;
    in.origin = 250; // 200 000 frames
    in.width = 500;
    const RulerScene scene = KorvelPodcast::rulerScene(in);
    ASSERT_FALSE(scene.ticks.empty());
    EXPECT_EQ(scene.ticks.front(), 192'000);
    EXPECT_DOUBLE_EQ(marksOf(scene, Kind::tick).front().rect.x(), -10);
    EXPECT_EQ(labelsOf(scene, Kind::tick).front(), "0:04");
}

// With origin 1,000 and width 500, the chapters lie at x -20, -10, 0, 250 and 501. The flag limit
// of 16 points drops the first and keeps the second, the line needs an x inside the view and so
// drops the second as well, and the last is one point past the right edge and gets neither.
TEST(RulerScene, ChaptersShowLinesInsideTheViewAndFlagsUpToSixteenPointsLeftOfIt) {
    // At 48,000 points per second a frame is a point.
    const std::vector<Chapter> chapters = {
        chapter(1, "Zwanzig links", 980),
        chapter(2, "Zehn links", 990),
        chapter(3, "Am Rand", 1'000),
        chapter(4, "Ein sehr langer Kapitelname über dreißig Zeichen", 1'250),
        chapter(5, "Rechts außen", 1'501),
    };
    RulerInput in;
    in.zoom = 48'000;
    in.origin = 1'000;
    in.width = 500;
    in.chapters = chapters;
    const RulerScene scene = KorvelPodcast::rulerScene(in);
    std::vector<std::pair<Base::UUID, double>> flags;
    for (const auto& f : scene.flags)
        flags.emplace_back(f.chapter, f.x);
    // Flags carry the chapter's ID and its unclipped x, so a flag partly left of the view has a
    // negative x.
    EXPECT_EQ(flags, (std::vector<std::pair<Base::UUID, double>>{
                         {chapters[1].id, -10}, {chapters[2].id, 0}, {chapters[3].id, 250}}));
    const auto lines = marksOf(scene, Kind::chapter);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rect, QRectF(0, 0, 0, 36));
    EXPECT_EQ(lines[1].rect, QRectF(250, 0, 0, 36));
    // Titles go with the lines, not with the flags: the chapter at -10 has a flag but no title.
    // The long name is cut after 30 characters, in the middle of a word and without an ellipsis.
    EXPECT_EQ(labelsOf(scene, Kind::chapter),
              (std::vector<std::string>{"Am Rand", "Ein sehr langer Kapitelname üb"}));
    // The title starts 4 points right of its line at 250. Reading it with back() relies on chapter
    // labels coming after the tick labels in the list.
    EXPECT_EQ(scene.labels.back().anchor, QPointF(254, 28));
}

// Five chapters a second apart at 100 points a second: each title ends before the next chapter's line,
// elided there with the whole name kept for the tooltip; the last runs to the edge; two chapters at one
// place show no title; BEL and ESC are spaces.
TEST(RulerScene, ChapterTitlesStopBeforeTheNextChapter) {
    const std::string longName = "Begrüßung und Vorstellung der Gäste";
    std::vector<Chapter> chapters;
    // Positions 48,000 to 240,000 frames, so at 100 points per second the lines stand at x 100,
    // 200, 300, 400 and 500. The third name is short enough to fit its gap uncut.
    for (std::uint8_t i = 0; i < 5; ++i)
        chapters.push_back(chapter(i + 1, i == 2 ? "Kurz" : longName, 48'000 * (i + 1)));
    // The literal is split after the escape because a hex escape takes as many hex digits as
    // follow, and the "a" of "auf" is one.
    chapters.push_back(chapter(7, "Gleich\a\x1b" "auf", 48'000 * 8));
    chapters.push_back(chapter(8, "Gleichauf", 48'000 * 8));
    RulerInput in;
    in.zoom = 100;
    in.width = 1'000;
    in.chapters = chapters;
    const RulerScene scene = KorvelPodcast::rulerScene(in);
    std::vector<RulerScene::Label> titles;
    for (const auto& label : scene.labels)
        if (label.kind == Kind::chapter)
            titles.push_back(label);
    // A title without room is still in the list, so all seven chapters count here; room decides
    // what gets painted later.
    ASSERT_EQ(titles.size(), 7u);
    QFont font;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    // Elision depends on real glyph widths, so the test measures with the chapter label font built
    // from a named family, and passes the same metrics to paintedLabel.
    const QFontMetricsF metrics(KorvelPodcast::chapterLabelFont(font));
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(titles[i].room, 92); // from 4 points right of its line to 4 points before the next
        const QString painted = KorvelPodcast::paintedLabel(titles[i], metrics);
        EXPECT_LE(metrics.horizontalAdvance(painted), 92);
        if (i == 2) {
            EXPECT_EQ(painted, QStringLiteral("Kurz"));
        } else {
            EXPECT_TRUE(painted.endsWith(QChar(0x2026))) << painted.toStdString();
            // Without its trailing ellipsis the painted text must be a plain prefix of the name,
            // so nothing is dropped from the middle or the start.
            EXPECT_TRUE(QString::fromStdString(longName).startsWith(painted.chopped(1)));
        }
        // The uncut name stays in the label even when the painted text is shortened; the hover
        // text depends on it.
        EXPECT_EQ(titles[i].whole.toStdString(), i == 2 ? "Kurz" : longName);
    }
    // The fifth has room up to the shared place at 8 s; the two there have none.
    EXPECT_DOUBLE_EQ(titles[4].room, 292);
    // 800 - 500 - 4 - 4 gives the 292 points. They are enough for the 30 characters a title may
    // have, so the 35-character name is cut by the character limit and gets no ellipsis, unlike
    // the titles cut for width.
    EXPECT_EQ(KorvelPodcast::paintedLabel(titles[4], metrics), QString::fromStdString(longName).left(30));
    EXPECT_EQ(titles[5].room, 0);
    // BEL and ESC each become one space, hence two in a row.
    EXPECT_EQ(titles[5].whole, QStringLiteral("Gleich  auf"));
    EXPECT_TRUE(KorvelPodcast::paintedLabel(titles[5], metrics).size() <= 1);
}

// At 48,000 points per second one point is one frame, so every expected x is simply the frame
// minus the origin of 1,000.
TEST(RulerScene, RangeBandPauseBarsAndCameraCutMarksAreClippedToTheView) {
    RulerInput in;
    in.zoom = 48'000; // a frame is a point
    in.origin = 1'000;
    in.width = 500;
    struct RangeCase {
        std::optional<EditRange> range;
        std::optional<QRectF> band;
    };
    // The first band begins at 768, which is 3 * 256, the last multiple of 256 at or before the
    // origin: x = 768 - 1,000 = -232, and the width is 1,200 - 768 = 432. The range's own start at
    // 500 does not show up in the rectangle.
    const std::vector<RangeCase> ranges = {
        // Starts left of the view: from the draw window's 256-point edge (768) to the range end.
        {EditRange(500, 1'200), QRectF(-232, 0, 432, 36)},
        {EditRange(1'100, 1'300), QRectF(100, 0, 200, 36)},
        {EditRange(3'000, 4'000), std::nullopt}, // outside the draw window
        {EditRange(1'100, 1'100), std::nullopt}, // empty
    };
    for (const auto& c : ranges) {
        in.range = c.range;
        const auto band = marksOf(KorvelPodcast::rulerScene(in), Kind::rangeBand);
        // An absent band means no mark at all, not a mark of zero width.
        ASSERT_EQ(band.size(), c.band ? 1u : 0u);
        if (c.band) {
            EXPECT_EQ(band[0].rect, *c.band);
            EXPECT_NEAR(band[0].color.alphaF(), 0.13, 0.01);
        }
    }
    in.range.reset();

    // A pause without length still gets a bar one point wide so that it can be seen. The bar is
    // fainter when the pause has a cut (0.35 instead of 0.45), because the opaque cut bar lies on
    // top of it.
    const std::vector<PauseMarkerBar> pauses = {
        {EditRange(1'100, 1'100), std::nullopt},            // zero length: 1 point
        {EditRange(1'200, 1'300), EditRange(1'220, 1'280)}, // with a cut: orange over orange
        {EditRange(2'000, 2'100), std::nullopt},            // right of the view
    };
    // The marks must come sorted by start, since the walk ends at the first one that starts right
    // of the view. The last entry would stand at x 300, inside the view; its absence below proves
    // the stop.
    const std::vector<CameraCutMark> cuts = {
        {900, 1'050, SpeakerCutReason::silence},   // starts left, ends inside: band, no line
        {1'100, 1'200, SpeakerCutReason::speaker}, // line only
        {1'200, 1'400, SpeakerCutReason::manual},
        {1'600, 1'700, SpeakerCutReason::overlap}, // right of the view: the walk stops
        {1'300, 1'350, SpeakerCutReason::overlap}, // after the stop, never drawn
    };
    in.pauses = pauses;
    in.cameraCuts = cuts;
    const RulerScene scene = KorvelPodcast::rulerScene(in);
    const auto bars = marksOf(scene, Kind::pauseBar);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].rect, QRectF(100, 0, 1, 5));
    EXPECT_EQ(bars[1].rect, QRectF(200, 0, 100, 5));
    EXPECT_NEAR(bars[1].color.alphaF(), 0.35, 0.01);
    EXPECT_NEAR(bars[0].color.alphaF(), 0.45, 0.01);
    const auto cutBars = marksOf(scene, Kind::pauseCut);
    ASSERT_EQ(cutBars.size(), 1u);
    // The cut is a mark of its own within the pause: from 1,220 to 1,280, so x 220 and 60 points
    // wide.
    EXPECT_EQ(cutBars[0].rect, QRectF(220, 0, 60, 5));
    EXPECT_EQ(cutBars[0].color.alphaF(), 1.0);

    const auto bands = marksOf(scene, Kind::cutBand);
    // Two bands from the silence and the manual mark; the speaker mark at 1,100 has none. The
    // first keeps its start left of the view, x = 900 - 1,000 = -100, because that lies inside the
    // wider draw window.
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].rect, QRectF(-100, 6, 150, 3));
    EXPECT_EQ(bands[1].rect, QRectF(200, 6, 200, 3));
    const auto lines = marksOf(scene, Kind::cutLine);
    // Two lines from the speaker and the manual mark, so the manual one has both a band and a
    // line. The silence mark has no line because its start is out of view.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rect, QRectF(100, 0, 0, 10));
    EXPECT_EQ(lines[1].rect, QRectF(200, 0, 0, 10));
    // Paint order: pauses below camera cuts below ticks below chapters.
    auto firstIndex = [&](Kind kind) {
        // The position in the list stands for the paint order: what comes later is painted over
        // what came before. A kind that does not occur gives the size of the list.
        return std::find_if(scene.marks.begin(), scene.marks.end(), [&](auto& m) { return m.kind == kind; }) -
               scene.marks.begin();
    };
    EXPECT_LT(firstIndex(Kind::pauseBar), firstIndex(Kind::cutBand));
    EXPECT_LT(firstIndex(Kind::cutLine), firstIndex(Kind::tick));
}

// Crosses every bad zoom with ordinary, NaN and huge origins. The width of 1e9 points makes the
// tick limit matter: at the lowest scale, with a tick every 90 points, it would otherwise take
// about 11 million ticks.
TEST(RulerScene, ExtremeInputStaysFiniteAndBounded) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A chapter at the largest allowed position sends the frame-to-point conversion through its
    // biggest values as well.
    const std::vector<Chapter> chapters = {chapter(1, "Ende", PodcastCore::maximumSpanFrames)};
    for (double zoom : {nan, inf, -inf, 0.0, -5.0, 1e300}) {
        for (double origin : {0.0, nan, 1e18}) {
            RulerInput in;
            in.zoom = zoom;
            in.origin = origin;
            in.width = 1e9;
            in.chapters = chapters;
            const RulerScene scene = KorvelPodcast::rulerScene(in);
            EXPECT_LE(scene.ticks.size(), 4'096u);
            // One NaN or infinite coordinate would spoil the painting of that mark, so each mark
            // is checked, whatever its kind.
            for (const auto& m : scene.marks)
                EXPECT_TRUE(std::isfinite(m.rect.x()) && std::isfinite(m.rect.width()));
        }
    }
}

namespace {

// The canvas over a store whose playback runs on pump-driven null devices, with the session's media on
// disk so that playback really starts.
class Ruler : public StoreTest {
  protected:
    // Builds everything in the order it depends on: engine factory before the store takes the
    // environment, media file before the session that names it, session and zoom before the
    // canvas. The canvas is shown and events are processed before the ruler is looked up, so its
    // geometry is settled when a test reads it.
    StudioStore& open(double zoom = 100) {
        KorvelPodcast::StoreEnvironment env = environment();
        // A factory rather than a device: each call hands the store a new null device that it
        // owns.
        env.playbackEngines = []() -> std::unique_ptr<Platform::Audio::AudioEngine> {
            return std::make_unique<Platform::Audio::NullAudioDevice>(Platform::Audio::NullDeviceSettings{});
        };
        StudioStore& s = makeStore(std::move(env));
        Session session = AppTest::sessionWithClips();
        std::filesystem::create_directories(s.workRoot() + "/Media");
        // Silence at four bytes per frame, as long as the asset claims to be. The stream is a
        // temporary and closes at the end of the statement, so the file is complete before the
        // session is set.
        std::ofstream(s.workRoot() + "/Media/" + AppTest::monoAsset().filename, std::ios::binary)
            .write(std::string(AppTest::sourceFrames * 4, '\0').data(), AppTest::sourceFrames * 4);
        s.setSession(session);
        timelineState(s).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        // Leaves the ruler exactly 1,000 points wide beside the header, which the tests rely on
        // for their x values.
        canvas->resize(1'218, 700);
        canvas->show();
        QApplication::processEvents();
        ruler = canvas->findChild<TimeRuler*>(QStringLiteral("timeRuler"));
        return s;
    }
    // Delivers one left-button mouse event synchronously, so its effect can be checked on the next
    // line. Qt expects no causing button on a move, and buttons is the state after the event,
    // which is why releases pass NoButton. The point is local to the widget where it stands now;
    // for a flag that has moved, the same local point is another global one.
    void send(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), QPointF(w.mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&w, &event);
    }
    std::unique_ptr<TimelineCanvas> canvas;
    // Owned by the canvas as its child, so it must not be deleted here; null if the canvas has no
    // such widget.
    TimeRuler* ruler = nullptr;
};

} // namespace

TEST_F(Ruler, SitsRightOfTheHeaderBoxAndPaintsItsTicks) {
    open();
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler->mapTo(canvas.get(), QPoint(0, 0)).x(), TimelineCanvas::headerWidth);
    EXPECT_EQ(ruler->height(), 36);
    EXPECT_EQ(ruler->width(), 1'000);
    // The tick at 1 s (x 100) is painted light on the dark ruler; between ticks it stays dark.
    QImage image(ruler->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so the black fill shows wherever the
    // ruler paints nothing. That makes the dark pixel at x 150 meaningful.
    ruler->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Row 30 is below the labels' centre at 13 and inside the tick line, which runs from 23 to 36.
    EXPECT_GT(qGray(image.pixel(100, 30)), 40);
    EXPECT_LT(qGray(image.pixel(150, 30)), 10);
}

// The press pauses and places the cursor, moves drag it along, and the release resumes only if the
// press had interrupted playback. The first click, made while stopped, shows the other branch: 300
// * 48 = 14,400 frames and still no playback.
TEST_F(Ruler, APressWithoutMovementMovesTheCursorAndPlaybackPausesAndResumes) {
    StudioStore& s = open(1'000); // 48 frames a point; the session is one second long
    ASSERT_NE(ruler, nullptr);
    send(*ruler, QEvent::MouseButtonPress, QPoint(300, 20), Qt::LeftButton);
    send(*ruler, QEvent::MouseButtonRelease, QPoint(300, 20), Qt::NoButton);
    EXPECT_EQ(s.cursor(), 14'400);
    EXPECT_FALSE(s.isPlaying());

    s.playPause();
    ASSERT_TRUE(s.isPlaying());
    send(*ruler, QEvent::MouseButtonPress, QPoint(100, 20), Qt::LeftButton);
    EXPECT_FALSE(s.isPlaying());
    EXPECT_TRUE(ruler->scrubbing());
    EXPECT_EQ(s.cursor(), 4'800);
    send(*ruler, QEvent::MouseMove, QPoint(200, 20), Qt::LeftButton);
    EXPECT_EQ(s.cursor(), 9'600);
    EXPECT_FALSE(s.isPlaying());
    send(*ruler, QEvent::MouseButtonRelease, QPoint(200, 20), Qt::NoButton);
    EXPECT_TRUE(s.isPlaying());
    // Playback restarts at the place of the last move, 200 * 48 = 9,600, not where it was paused
    // or where the press landed.
    EXPECT_EQ(s.playbackStart, 9'600);
    EXPECT_FALSE(ruler->scrubbing());
    EXPECT_FALSE(s.timelineInteraction().update); // the edge-scroll step went with the release
    // Stops the playback the release has resumed, so the test does not end with it running.
    s.playPause();
}

// Hovering a cut chapter title shows its whole name; a title shown whole has no tooltip of its own.
TEST_F(Ruler, ACutChapterTitleShowsItsWholeNameOnHover) {
    StudioStore& s = open(100);
    Session session = s.session();
    const std::string longName = "Begrüßung und Vorstellung der Gäste";
    // At zoom 100 the lines are at x 100 and 200. The first title has 92 points, too few for the
    // long name; "Kurz" fits.
    session.chapters = {chapter(1, longName, 48'000), chapter(2, "Kurz", 96'000)};
    s.setSession(session);
    // Lets the ruler take in the new session before the first hover asks for a title.
    QApplication::processEvents();
    // Qt hides a tooltip on a timer: the places without one come first.
    auto hover = [&](QPoint at) {
        // Sends the tooltip request directly instead of waiting for Qt's hover delay, then reports
        // the text showing, or an empty string if no tooltip is visible.
        QHelpEvent help(QEvent::ToolTip, at, ruler->mapToGlobal(at));
        QApplication::sendEvent(ruler, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(QPoint(206, 28)), QString()); // "Kurz", whole
    EXPECT_EQ(hover(QPoint(130, 5)), QString());  // above the titles
    EXPECT_TRUE(hover(QPoint(130, 28)).contains(QString::fromStdString(longName)));
}

// Recording is simulated by the store's flag alone. The refusal has to hold for the whole gesture:
// the press starts no scrub, the move leaves the cursor alone, and the release neither moves it
// nor starts playback.
TEST_F(Ruler, NothingHappensWhileRecording) {
    StudioStore& s = open(100);
    s.setCursor(4'800);
    s.setIsRecording(true);
    send(*ruler, QEvent::MouseButtonPress, QPoint(300, 20), Qt::LeftButton);
    send(*ruler, QEvent::MouseMove, QPoint(400, 20), Qt::LeftButton);
    EXPECT_FALSE(ruler->scrubbing());
    send(*ruler, QEvent::MouseButtonRelease, QPoint(400, 20), Qt::NoButton);
    EXPECT_EQ(s.cursor(), 4'800);
    EXPECT_FALSE(s.isPlaying());
    s.setIsRecording(false);
}

TEST_F(Ruler, TheUnitPickerWritesTheWorkflowAndTheLabelsFollow) {
    StudioStore& s = open(60);
    auto* picker = canvas->findChild<QComboBox*>(QStringLiteral("rulerUnit"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Min:Sek"));
    picker->setCurrentIndex(1);
    // Changing the index from code does not emit activated, which Qt reserves for a choice by the
    // user, so the test emits it itself.
    emit picker->activated(1);
    EXPECT_EQ(s.workflow().rulerUnit, TimelineRulerUnit::timecode);
    // At zoom 60 the second tick is at 96,000 frames, or 2 s. Reading the ruler's own scene shows
    // that the new unit has reached it, not just the workflow.
    EXPECT_EQ(labelsOf(ruler->scene(), Kind::tick).at(1), "00:00:02:00");
}

// Follows one flag through a drag, a drag past zero, a plain click and a refused drag. The flag
// widget moves during the gesture while the session changes once, on release, which is what makes
// a drag a single undo step.
TEST_F(Ruler, AChapterFlagDragSelectsAndMovesTheMarkerAsOneUndoStepNeverBeforeZero) {
    StudioStore& s = open(100);
    Editing::addChapter(s, "Intro", 48'000); // x 100
    QApplication::processEvents();
    ASSERT_EQ(ruler->flags().size(), 1u);
    ChapterFlag* flag = ruler->flags()[0];
    EXPECT_EQ(flag->x(), 100);
    // The keys are the ones the key table gives "Löschen", and follow a changed set.
    EXPECT_EQ(flag->toolTip(),
              QStringLiteral("<p style=\"white-space:pre\">Intro · 00:01.000 · Ziehen verschiebt; "
                             "Strg+B oder Rücktaste löscht den ausgewählten Marker</p>"));
    EXPECT_EQ(flag->accessibleName(), QStringLiteral("Marker Intro"));
    {
        // Three states of the delete command: a changed key is named in the text, a command
        // without a key drops the whole hint, and the default set is restored afterwards. The flag
        // is not fetched again in between, so its texts must update in place.
        PodcastCore::UserShortcuts set = s.shortcuts();
        set.set(PodcastCore::ShortcutCommand::deleteSelection, {PodcastCore::ShortcutChord("ö", {}, false)});
        s.setShortcuts(set);
        EXPECT_EQ(flag->accessibleDescription(),
                  QStringLiteral("Intro · 00:01.000 · Ziehen verschiebt; Ö im a–z-Fokus löscht den ausgewählten Marker"));
        set.set(PodcastCore::ShortcutCommand::deleteSelection, {});
        s.setShortcuts(set);
        EXPECT_EQ(flag->accessibleDescription(), QStringLiteral("Intro · 00:01.000 · Ziehen verschiebt"));
        s.setShortcuts(PodcastCore::UserShortcuts());
    }
    // A clip is selected first so that the press can be seen to clear it: selecting a marker
    // replaces the clip selection. The undo count is taken after the chapter was added and so
    // excludes that step.
    s.selection().setSelectedClip(clipID(1));
    const auto undo = undoCounts(s).undoCount();

    send(*flag, QEvent::MouseButtonPress, QPoint(2, 5), Qt::LeftButton);
    EXPECT_EQ(s.selection().selectedChapterID(), s.session().chapters[0].id);
    EXPECT_FALSE(s.selection().selectedClip());
    EXPECT_EQ(s.cursor(), 48'000);
    send(*flag, QEvent::MouseMove, QPoint(52, 5), Qt::LeftButton);
    EXPECT_EQ(flag->x(), 150); // follows the pointer; the session is unchanged until the release
    EXPECT_EQ(s.session().chapters[0].position, 48'000);
    // The flag moved under the pointer: the next event's local point is relative to its new place.
    send(*flag, QEvent::MouseButtonRelease, QPoint(2, 5), Qt::NoButton);
    // The drag covered 52 - 2 = 50 points, half a second at zoom 100, so 48,000 + 24,000 = 72,000
    // frames.
    EXPECT_EQ(s.session().chapters[0].position, 72'000);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(studioStatus(s).status(), "Marker verschoben.");
    QApplication::processEvents();

    // Dragged far left, it stops at 0.
    flag = ruler->flags()[0];
    send(*flag, QEvent::MouseButtonPress, QPoint(2, 5), Qt::LeftButton);
    send(*flag, QEvent::MouseMove, QPoint(-500, 5), Qt::LeftButton);
    EXPECT_EQ(flag->x(), 0);
    // The flag now stands at 0, so this local point lies even further left than the move did; the
    // release must be limited too, not just the preview.
    send(*flag, QEvent::MouseButtonRelease, QPoint(-500, 5), Qt::NoButton);
    EXPECT_EQ(s.session().chapters[0].position, 0);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);

    // A press without a move selects but makes no undo step; while recording nothing happens.
    QApplication::processEvents();
    flag = ruler->flags()[0];
    send(*flag, QEvent::MouseButtonPress, QPoint(2, 5), Qt::LeftButton);
    send(*flag, QEvent::MouseButtonRelease, QPoint(2, 5), Qt::NoButton);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 2);
    s.setIsRecording(true);
    send(*flag, QEvent::MouseButtonPress, QPoint(2, 5), Qt::LeftButton);
    send(*flag, QEvent::MouseMove, QPoint(80, 5), Qt::LeftButton);
    send(*flag, QEvent::MouseButtonRelease, QPoint(80, 5), Qt::NoButton);
    EXPECT_EQ(s.session().chapters[0].position, 0);
    s.setIsRecording(false);
}

// Checks the two halves of a drag without a widget: dragOffset limits the pointer's travel to the
// start of the timeline, and releaseFrames turns the offset into frames. At zoom 100 the chapter
// is at x 1,000, so -5,000 becomes -1,000 points, or -480,000 frames.
TEST(ChapterFlagDrag, OffsetsAndReleasesFollowTheLimitedZoom) {
    struct Case {
        double translation;
        double zoom;
        double offset;
        std::int64_t frames;
    };
    // A chapter at 10 s.
    const std::vector<Case> cases = {
        {-5'000, 100, -1'000, -480'000}, // stops at the start of the timeline
        {50, 100, 50, 24'000},
        {-50, 100, -50, -24'000},
        {1, 100, 1, 0},
        {-1, 100, -1, 0},
        {1.5, 100, 1.5, 720},
        {-1.5, 100, -1.5, -720},
        {-50, std::nan(""), -5, -480'000},    // a NaN zoom counts as the lowest scale, both ways
        {3, 0, 3, 288'000},                   // a zero zoom too (0.5 points per second)
        {1e300, 100, 1e300, 124'416'000'000}, // saturated, not undefined
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.translation << " pt at " << c.zoom);
        // The limited offset, not the raw translation, goes into the release, and both must use
        // the same limited zoom or the marker would land away from where the flag was shown.
        const double offset = ChapterFlag::dragOffset(c.translation, 480'000, c.zoom);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        EXPECT_EQ(ChapterFlag::releaseFrames(offset, c.zoom), c.frames);
    }
}

TEST_F(Ruler, TheSelectedFlagIsCyanAndANameIsNeverMarkup) {
    StudioStore& s = open(100);
    Editing::addChapter(s, "<b>Intro</b>", 48'000);
    Editing::addChapter(s, "Outro", 96'000);
    QApplication::processEvents();
    ASSERT_EQ(ruler->flags().size(), 2u);
    ChapterFlag* first = ruler->flags()[0];
    ChapterFlag* second = ruler->flags()[1];
    // The tooltip is rich text, so the name has to be escaped or it would be rendered as bold. The
    // accessible name is plain text and keeps the characters as typed.
    EXPECT_TRUE(first->toolTip().contains(QStringLiteral("&lt;b&gt;Intro&lt;/b&gt;")))
        << first->toolTip().toStdString();
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Marker <b>Intro</b>"));
    EXPECT_EQ(first->size(), QSize(18, 18));
    // Samples the flag at point (5, 3) of its 18 by 18 area. The point is scaled by the grabbed
    // image's size, so it hits the same spot on screens with more than one pixel per point.
    auto ink = [](ChapterFlag* flag) {
        const QImage image = flag->grab().toImage();
        return image.pixelColor(static_cast<int>(image.width() * 5 / 18),
                                static_cast<int>(image.height() * 3 / 18));
    };
    selectChapter(s, s.session().chapters[0].id);
    QApplication::processEvents();
    EXPECT_EQ(ink(first).rgb(), QColor(0, 255, 255).rgb());
    EXPECT_GT(ink(second).red(), 150); // white at 80 % over the ruler
    // Red and blue nearly equal means a neutral tone; cyan would have no red at all.
    EXPECT_NEAR(ink(second).red(), ink(second).blue(), 3);
    // Selecting the other chapter must recolour both flags: the new one turns cyan and the old one
    // loses it.
    selectChapter(s, s.session().chapters[1].id);
    QApplication::processEvents();
    EXPECT_EQ(ink(second).rgb(), QColor(0, 255, 255).rgb());
    EXPECT_NE(ink(first).rgb(), QColor(0, 255, 255).rgb());
}
