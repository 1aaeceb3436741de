/*
 * Draws the timeline's time ruler and turns pointer input on it into scrubs and marker edits.
 * `input()` gathers the store's state, `rulerScene` turns it into marks, labels and flag places in
 * ruler coordinates, and painting, tooltips and `refresh()` all work from such a scene. Chapter
 * flags are child widgets that `refresh()` creates, places and drops to match the scene, and each
 * handles its own drag. Document x is ruler x plus the viewport's origin, and zoom is points per
 * second at 48'000 frames a second. A scrub or a flag drag has to start before it can change or
 * end, which `scrubbing_` and `moving_` keep track of.
 */
#include "KorvelPodcast/Timeline/TimeRuler.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"

#include "KorvelPodcast/Displays/PreviewMarkers.hpp"
#include "KorvelPodcast/Editing/TimelineEdits.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/TimelineScroll.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QContextMenuEvent>
#include <QHash>
#include <QHelpEvent>
#include <QToolTip>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStaticText>
#include <QSvgRenderer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <set>

namespace KorvelPodcast {

namespace {

namespace TimelineZoom = PodcastCore::TimelineZoom;
using Kind = RulerScene::Kind;
using PodcastCore::SpeakerCutReason;

const QColor grey(142, 142, 147);
const QColor orange(255, 149, 0);
const QColor yellow(255, 204, 0);
const QColor cyan(50, 173, 230);
const QColor violet = QColor::fromRgbF(0.66f, 0.56f, 1.0f);

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// The reason's band colour (none for a speaker change) and its line colour.
std::pair<std::optional<QColor>, QColor> cutColors(SpeakerCutReason reason) {
    switch (reason) {
    case SpeakerCutReason::start:
        return {grey, grey};
    case SpeakerCutReason::speaker:
        return {std::nullopt, cyan};
    case SpeakerCutReason::silence:
        return {violet, violet};
    case SpeakerCutReason::overlap:
        return {yellow, yellow};
    case SpeakerCutReason::manual:
        return {Qt::white, Qt::white};
    }
    // Reached only by a value outside the enumerators; it gets the colours of a start.
    return {grey, grey};
}

// The first characters as a reader counts them (a flag emoji or an accent with its letter is one).
QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (n < count && finder.toNextBoundary() != -1)
        ++n;
    // A text that ends before `count` characters comes back whole: "abc" with 30 stops at n = 3.
    // Otherwise the finder stands just behind the last wanted character, and its position counts
    // UTF-16 units, which is what `left` takes.
    return n < count || finder.position() < 0 ? text : text.left(finder.position());
}

// Turns a place in the document into a frame: x 250 at zoom 100 is 2.5 s, or 120'000 frames.
// Places left of the start come out as frame 0, so a distance needs `distanceFrames` instead.
std::int64_t pointerFrames(double documentX, double zoom) {
    return PodcastCore::frames(documentX / TimelineZoom::clamped(zoom));
}

// A signed distance: `frames` stops at 0, which would keep a marker from moving left.
std::int64_t distanceFrames(double points, double zoom) {
    const double seconds = points / TimelineZoom::clamped(zoom);
    // The sign is taken off before the conversion and put back after it: -50 points at zoom 100
    // are -0.5 s, giving -24'000 frames.
    return seconds < 0 ? -PodcastCore::frames(-seconds) : PodcastCore::frames(seconds);
}

QFont sizedFont(const QFont& base, int pixels, bool monospaced) {
    QFont font = base;
    font.setPixelSize(pixels);
    if (monospaced) {
        font.setFamily(QStringLiteral("monospace"));
        // The hint lets Qt choose another fixed-width face where no family called "monospace"
        // exists.
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

} // namespace

// Computes the scene from the input alone, without touching a widget. The order in which marks are
// added matters, because `paintRulerScene` draws them in that order: the range lies lowest, then
// pauses, camera cuts and ticks. A width or origin that is not finite counts as 0.
RulerScene rulerScene(const RulerInput& in) {
    RulerScene scene;
    const double s = TimelineZoom::clamped(in.zoom);
    const double origin = std::isfinite(in.origin) ? in.origin : 0;
    const double width = std::isfinite(in.width) ? std::max(in.width, 0.0) : 0;
    // From a frame to ruler x: frame 48'000 at zoom 100 with origin 50 lies at 100 - 50 = 50.
    // `points` below leaves the origin out, as it measures lengths.
    auto x = [&](std::int64_t frame) { return static_cast<double>(frame) * s / 48'000 - origin; };
    auto points = [&](std::int64_t frames) { return static_cast<double>(frames) * s / 48'000; };

    if (in.range) {
        const PodcastCore::TimelineDrawWindow window(origin, width, origin + width, 0);
        const double a = points(in.range->lower);
        const double l = std::max(points(in.range->upper - in.range->lower), 0.0);
        // The band is cut to the view in document coordinates and moved to ruler coordinates when
        // it is added. Frames 0 to 96'000 at zoom 100 span 0 to 200; with a view from 50 to 150
        // the band starts at ruler x 0 and is 100 wide. A range outside the view gives 0 and no
        // mark.
        const double start = std::max(a, window.origin);
        const double end = std::min(window.end(), a + l);
        const double visible = std::max(end - start, 0.0);
        if (visible > 0)
            scene.marks.push_back({Kind::rangeBand, QRectF(start - origin, 0, visible, rulerHeight),
                                   withAlpha(Qt::white, 0.13)});
    }

    for (const auto& bar : in.pauses) {
        auto add = [&](const PodcastCore::EditRange& r, Kind kind, const QColor& color) {
            const double bx = x(r.lower);
            // At least one point wide, so that a short pause stays visible when zoomed far out.
            const double bw = std::max(points(r.upper - r.lower), 1.0);
            if (bx + bw >= 0 && bx <= width)
                scene.marks.push_back({kind, QRectF(bx, 0, bw, 5), color});
        };
        // The whole pause goes in first, faintly, so that the part to be cut lies on top of it in
        // full orange.
        add(bar.pause, Kind::pauseBar, bar.cut ? withAlpha(orange, 0.35) : withAlpha(grey, 0.45));
        if (bar.cut)
            add(*bar.cut, Kind::pauseCut, orange);
    }

    for (const auto& mark : in.cameraCuts) {
        const double mx = x(mark.frame);
        // Stopping here relies on the marks being in ascending frame order; a mark out of order
        // would hide those behind it.
        if (mx > width)
            break;
        const double length = points(mark.end - mark.frame);
        // Tests the end of the stretch, not its start: a cut that began left of the view still
        // shows its band while it reaches in.
        if (mx + length < 0)
            continue;
        const auto [band, line] = cutColors(mark.reason);
        if (band)
            scene.marks.push_back(
                {Kind::cutBand, QRectF(mx, 6, std::max(length, 1.0), 3), withAlpha(*band, 0.7)});
        // The line stands for the start of the cut, so it is left out when that start has scrolled
        // away, even if the band is still drawn.
        if (mx >= 0)
            scene.marks.push_back({Kind::cutLine, QRectF(mx, 0, 0, 10), line});
    }

    scene.interval = TimelineZoom::tickFrames(in.zoom);
    scene.ticks = TimelineZoom::visibleTicks(origin, width, in.zoom);
    // Without a chosen unit the ruler shows clock time. That label also gets the tick interval,
    // the other units get the video's frame rate.
    const bool clockLabels = !in.unit || *in.unit == PodcastCore::TimelineRulerUnit::minutesSeconds;
    const QColor tickColor = withAlpha(Qt::white, 0.25);
    scene.marks.reserve(scene.marks.size() + scene.ticks.size() + in.chapters.size());
    scene.labels.reserve(scene.ticks.size() + in.chapters.size());
    for (std::int64_t t : scene.ticks) {
        const double tx = x(t);
        scene.marks.push_back({Kind::tick, QRectF(tx, 23, 0, 13), tickColor});
        const std::string text = clockLabels ? TimelineZoom::tickLabel(t, scene.interval)
                                             : PodcastCore::label(*in.unit, t, in.rate);
        scene.labels.push_back({Kind::tick, QPointF(tx + 5, 13), QString::fromStdString(text)});
    }

    const QColor accent = StudioColors::accent();
    // A sorted copy of the positions for the search of the next chapter below; `in.chapters` may
    // be in any order and is walked in its own.
    std::vector<std::int64_t> positions;
    positions.reserve(in.chapters.size());
    for (const auto& chapter : in.chapters)
        positions.push_back(chapter.position);
    std::sort(positions.begin(), positions.end());
    for (const auto& chapter : in.chapters) {
        const double cx = x(chapter.position);
        // A flag reaches right from its chapter's line, so it is kept until its full width has
        // left the view. The line and the title need the position itself to be in view.
        if (cx >= -ChapterFlag::flagWidth && cx <= width)
            scene.flags.push_back({chapter.id, cx});
        if (cx < 0 || cx > width)
            continue;
        scene.marks.push_back({Kind::chapter, QRectF(cx, 0, 0, rulerHeight), accent});
        // The title ends a few points before the next chapter's line; a chapter at the same place leaves
        // none. The whole name stays for the tooltip.
        RulerScene::Label label{Kind::chapter, QPointF(cx + 4, 28), {}};
        label.whole = NameText::shown(chapter.name);
        label.text = firstCharacters(label.whole, 30);
        // `upper_bound` finds the first position strictly behind this one. Chapters at 48'000 and
        // 96'000 with zoom 100 and origin 0 lie at 100 and 200; the first title starts at 104 and
        // gets 200 - 104 - 4 = 92 points. The last chapter keeps the label's default room.
        const auto next = std::upper_bound(positions.begin(), positions.end(), chapter.position);
        const bool shared = std::count(positions.begin(), positions.end(), chapter.position) > 1;
        if (shared)
            label.room = 0;
        else if (next != positions.end())
            label.room = std::max(x(*next) - label.anchor.x() - 4, 0.0);
        scene.labels.push_back(std::move(label));
    }
    return scene;
}

// Shared by painting and by the tooltip test in `TimeRuler::event`; both have to measure with the
// same font, or the tooltip would disagree with the title on screen.
QFont chapterLabelFont(const QFont& base) {
    return sizedFont(base, 8, false);
}

// A room that is not finite means no limit. `label.text` is already cut to 30 characters, so a
// title returned unchanged here may still be shorter than `label.whole`.
QString paintedLabel(const RulerScene::Label& label, const QFontMetricsF& metrics) {
    if (!std::isfinite(label.room) || metrics.horizontalAdvance(label.text) <= label.room)
        return label.text;
    return metrics.elidedText(label.text, Qt::ElideRight, label.room);
}

void paintRulerScene(QPainter& painter, const RulerScene& scene) {
    auto paintMarks = [&](bool chapters) {
        for (const auto& mark : scene.marks) {
            if ((mark.kind == Kind::chapter) != chapters)
                continue;
            // These kinds have rectangles of zero width, for which `fillRect` would paint nothing;
            // the rectangle's top and bottom serve as the ends of a line.
            if (mark.kind == Kind::cutLine || mark.kind == Kind::tick || mark.kind == Kind::chapter) {
                painter.setPen(QPen(mark.color, 1));
                painter.drawLine(QPointF(mark.rect.x(), mark.rect.top()),
                                 QPointF(mark.rect.x(), mark.rect.bottom()));
            } else {
                painter.fillRect(mark.rect, mark.color);
            }
        }
    };
    auto paintLabels = [&](Kind kind, const QFont& font, const QColor& color) {
        painter.setFont(font);
        painter.setPen(color);
        const QFontMetricsF metrics(font);
        const double h = metrics.height();
        // Laid-out texts are kept between paints: the same labels come back on every frame while scrolling.
        // Never freed: Qt text and pixmaps may not be released after the application object is gone.
        static auto* laidOut = new QHash<QString, QStaticText>[2];
        // One cache for each font: a `QStaticText` keeps the layout for the font it was last drawn
        // with, so a text shared by both kinds would be laid out again at each change.
        QHash<QString, QStaticText>& cache = laidOut[kind == Kind::tick ? 0 : 1];
        // Checked once before the loop, so no entry is dropped while labels are being drawn. A
        // single pass can take the cache past the limit until the next one.
        if (cache.size() > 4'096)
            cache.clear();
        for (const auto& label : scene.labels) {
            if (label.kind != kind)
                continue;
            const QString shown = kind == Kind::chapter ? paintedLabel(label, metrics) : label.text;
            // Too little room can shorten a title to nothing.
            if (shown.isEmpty())
                continue;
            auto it = cache.find(shown);
            if (it == cache.end()) {
                QStaticText text(shown);
                // By default `QStaticText` guesses whether a text is markup, and a chapter called
                // "<b>" would then lose its name.
                text.setTextFormat(Qt::PlainText);
                text.setPerformanceHint(QStaticText::AggressiveCaching);
                it = cache.insert(shown, text);
            }
            // The anchor gives the vertical middle of the text, while `drawStaticText` wants its
            // top left corner.
            painter.drawStaticText(QPointF(label.anchor.x(), label.anchor.y() - h / 2), *it);
        }
    };
    // Read before the first `setFont`, so the chapter font derives from the caller's font and not
    // from the monospaced tick font. Chapters get a second pass so that their lines and titles lie
    // over ticks and tick labels.
    const QFont base = painter.font();
    paintMarks(false);
    paintLabels(Kind::tick, sizedFont(base, 9, true), grey);
    paintMarks(true);
    paintLabels(Kind::chapter, chapterLabelFont(base), Qt::white);
}

// ---- chapter flag ----

ChapterFlag::ChapterFlag(StudioStore& store, PodcastCore::Chapter chapter, QWidget* parent)
    : QWidget(parent), store_(&store), state_(&timelineState(store)), chapter_(std::move(chapter)) {
    setObjectName(QStringLiteral("chapterFlag"));
    setFixedSize(flagWidth, flagHeight);
    setCursor(Qt::OpenHandCursor);
    // Sets up texts and geometry at once; x 0 is provisional until `refresh()` gives the real
    // place.
    place(chapter_, 0);
}

// Called on each refresh, also in the middle of a drag. It replaces the chapter and its x but
// leaves `pixels_` alone, so the flag keeps its distance from the new place and the drag goes on.
void ChapterFlag::place(const PodcastCore::Chapter& chapter, double x) {
    chapter_ = chapter;
    x_ = x;
    // A name is text, never markup: Qt would render "<b>" or an image tag in a tooltip.
    // The keys that delete it are the ones the user's set gives "Löschen".
    const std::string keys =
        store_ ? store_->shortcutHints().keysInWords.at(PodcastCore::ShortcutCommand::deleteSelection)
              : ShortcutHints::unassigned;
    // Without an assigned key the tooltip leaves the hint about deleting out.
    const std::string deletes = keys == ShortcutHints::unassigned ? "" : "; " + keys + " löscht den ausgewählten Marker";
    const QString tip = NameText::isolated(NameText::shown(chapter.name)) +
                        QString::fromStdString(" · " + PodcastCore::clock(chapter.position) + " · Ziehen verschiebt" +
                                               deletes);
    setToolTip(QStringLiteral("<p style=\"white-space:pre\">") + tip.toHtmlEscaped() +
               QStringLiteral("</p>"));
    // Screen readers take the tooltip as it stands: they get the text, not its markup.
    setAccessibleDescription(tip);
    setAccessibleName(QStringLiteral("Marker ") + NameText::shown(chapter.name));
    reposition();
    update();
}

void ChapterFlag::reposition() {
    const double at = x_ + pixels_;
    // Far outside the ruler the flag is not shown anyway; keep the int geometry in range.
    move(static_cast<int>(std::lround(std::clamp(at, -1.0e6, 1.0e6))), 0);
}

namespace {

QPixmap flagPicture(bool selected, double ratio) {
    // Two pictures (plain, selected) per pixel ratio, drawn once: a ruler can show many flags.
    static auto& pictures = *new QHash<QString, QPixmap>; // never destroyed, like the texts
    // The key joins both properties, as in "1@2" for a selected flag at ratio 2, so moving to a
    // screen with another ratio draws a new picture.
    const QString key = QString::number(selected) + QLatin1Char('@') + QString::number(ratio);
    if (auto it = pictures.find(key); it != pictures.end())
        return *it;
    // A filled flag on its pole, 12 points high, in the top-left corner of the 18-point box.
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='12' height='12' "
                                      "viewBox='0 0 12 12'><path d='M1.6 0.6h1.1v10.8h-1.1z "
                                      "M2.7 0.9c1.6-0.7 2.9-0.5 4.2 0.1c1.2 0.6 2.4 0.8 4.1 0.1v6.2"
                                      "c-1.7 0.7-2.9 0.5-4.1-0.1c-1.3-0.6-2.6-0.8-4.2-0.1z' fill='") +
                           (selected ? "#00ffff" : "#ffffff") + "' fill-opacity='" +
                           (selected ? "1" : "0.8") + "'/></svg>";
    // Sized in device pixels: the 18-point box becomes 36 pixels wide at ratio 2. With the ratio
    // set on the pixmap, the painter below still works in points.
    QPixmap picture(QSize(ChapterFlag::flagWidth, ChapterFlag::flagHeight) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QSvgRenderer(svg).render(&painter, QRectF(0, 0, 12, 12));
    // Ended before the pixmap is copied into the cache, since Qt expects no active painter on a
    // pixmap being copied.
    painter.end();
    pictures.insert(key, picture);
    return picture;
}

} // namespace

void ChapterFlag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Read afresh at each paint. A changed selection gets here through `TimeRuler::refresh()`,
    // whose `place` call asks for the repaint.
    const bool selected = store_ && store_->selection().selectedChapterID() == chapter_.id;
    painter.drawPixmap(0, 0, flagPicture(selected, devicePixelRatioF()));
}

void ChapterFlag::mousePressEvent(QMouseEvent* event) {
    // The flag's drag takes priority over the ruler's scrub.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    // Global, because the flag moves along with the pointer: a position relative to the flag would
    // shrink back with each step.
    pressX_ = event->globalPosition().x();
    // A drag of zero starts at the press itself, so a plain click already selects the chapter.
    dragChanged(0);
}

void ChapterFlag::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (pressed_)
        dragChanged(event->globalPosition().x() - pressX_);
}

// Moves the widget on screen and leaves the session's chapter as it is until the release. The
// first accepted call of a drag selects the chapter and suspends following; if editing is locked
// at the press, a later move can still start the drag.
void ChapterFlag::dragChanged(double translation) {
    if (!store_ || !store_->canEdit())
        return;
    if (!moving_) {
        moving_ = true;
        selectChapter(*store_, chapter_.id);
        store_->suspendTimelineFollowing();
    }
    pixels_ = dragOffset(translation, chapter_.position, state_->zoom());
    reposition();
}

// For a chapter at frame 48'000 and zoom 100 the lowest offset is -100, so a drag of -150 points
// stops at -100, which is frame 0.
double ChapterFlag::dragOffset(double translation, std::int64_t position, double zoom) {
    // Never before frame 0; a NaN drag stays where it is.
    const double floor = -TimelineZoom::x(position, zoom);
    return std::isfinite(translation) ? std::max(translation, floor) : 0;
}

// Up to one point in either direction counts as a click and gives 0; 50 points at zoom 100 give
// 24'000 frames.
std::int64_t ChapterFlag::releaseFrames(double pixels, double zoom) {
    return std::abs(pixels) > 1 ? distanceFrames(pixels, zoom) : 0;
}

void ChapterFlag::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = false;
    // The offset is kept aside and the drag state cleared before the chapter moves, because the
    // move can refresh the ruler: an offset still set would then be added to the new place.
    const double moved = pixels_;
    const bool wasMoving = std::exchange(moving_, false);
    pixels_ = 0;
    reposition();
    // `canEdit` is asked again, as editing may have been locked since the drag began. The flag has
    // then already gone back to its old place.
    if (wasMoving && std::abs(moved) > 1 && store_ && store_->canEdit()) {
        const std::int64_t to = chapter_.position + releaseFrames(moved, state_->zoom());
        moveChapter(*store_, chapter_.id, to); // may remove this flag later, never now (deleteLater)
    }
}

void ChapterFlag::contextMenuEvent(QContextMenuEvent* event) {
    if (!store_)
        return;
    QMenu menu(this);
    const Base::UUID id = chapter_.id;
    QPointer<StudioStore> store = store_;
    QAction* rename = menu.addAction(QStringLiteral("Marker umbenennen …"));
    QAction* remove = menu.addAction(QStringLiteral("Marker löschen"));
    // Closing the menu without a choice gives null, which matches neither action below. While the
    // menu is open events keep running, so the store is checked again afterwards.
    QAction* chosen = menu.exec(event->globalPos());
    if (!store)
        return;
    if (chosen == rename)
        renameChapter(*store, id);
    else if (chosen == remove)
        Editing::removeChapter(*store, id);
}

// ---- ruler ----

TimeRuler::TimeRuler(StudioStore& store, TimelineViewportState& viewport, TimelineCanvas* canvas,
                     QWidget* parent)
    : QWidget(parent), store_(&store), state_(&timelineState(store)), viewport_(viewport),
      canvas_(canvas) {
    setObjectName(QStringLiteral("timeRuler"));
    setFixedHeight(static_cast<int>(rulerHeight));
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Painting leaves pixels between the marks untouched, so Qt has to prepare the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Whatever the scene is built from leads to the same `refresh()`. A new source of scene data
    // needs its own connection here, or the ruler shows old values until something else changes.
    // With `this` as context the connections end with the ruler.
    auto on = [this](auto* sender, auto signal) { connect(sender, signal, this, [this] { refresh(); }); };
    on(&store, &StudioStore::sessionChanged);
    on(state_.data(), &TimelineState::zoomChanged);
    on(&store, &StudioStore::workflowChanged);
    on(&store, &StudioStore::shortcutsChanged);
    on(&store.selection(), &StudioSelection::selectedChapterIDChanged);
    followEditable(store, this, [this] { refresh(); });
    on(&store.selectionRange(), &SelectionRangeState::rangeChanged);
    on(&pauseMarkers(store), &PauseMarkerDisplay::changed);
    on(&cameraCutMarkers(store), &CameraCutMarkerDisplay::changed);
    on(&viewport, &TimelineViewportState::visibleRectChanged);
    refresh();
}

// The document x at the ruler's left edge; add it to a pointer's x to get a document place.
double TimeRuler::origin() const {
    return viewport_.visibleRect().x();
}

RulerInput TimeRuler::input() const {
    RulerInput in;
    if (!store_)
        return in;
    StudioStore& store = *store_;
    in.zoom = state_->zoom();
    in.origin = origin();
    in.width = width();
    in.range = store.selectionRange().range();
    in.pauses = pauseMarkers(store).bars();
    in.cameraCuts = cameraCutMarkers(store).marks();
    in.chapters = store.session().chapters;
    in.unit = store.workflow().rulerUnit;
    in.rate = store.session().video.frameRate;
    return in;
}

std::vector<ChapterFlag*> TimeRuler::flags() const {
    std::vector<ChapterFlag*> out;
    for (const auto& [id, flag] : flags_)
        out.push_back(flag);
    // `flags_` is keyed by chapter id, so its order says nothing about the place on screen; the
    // list is sorted from left to right.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    return out;
}

void TimeRuler::refresh() {
    if (!store_)
        return;
    const RulerScene scene = this->scene();
    std::set<Base::UUID> shown;
    const auto& chapters = store_->session().chapters;
    for (const auto& flag : scene.flags) {
        shown.insert(flag.chapter);
        // The result is used unchecked: the flag ids come from the chapter list that `input()`
        // copies from this same session, so the scene must be built from the session as it stands
        // now.
        auto chapter = std::find_if(chapters.begin(), chapters.end(),
                                    [&](const auto& c) { return c.id == flag.chapter; });
        // An existing widget is reused instead of rebuilt, which keeps a drag on it alive across
        // refreshes. A new one needs `show()`, as Qt leaves a child hidden when it is added to a
        // parent already visible.
        auto [it, added] = flags_.try_emplace(flag.chapter, nullptr);
        if (added) {
            it->second = new ChapterFlag(*store_, *chapter, this);
            it->second->show();
        }
        it->second->place(*chapter, flag.x);
        it->second->setEnabled(store_->canEdit());
    }
    // Removes flags of deleted chapters and also those scrolled out of view; the latter get a new
    // widget when they come back.
    for (auto it = flags_.begin(); it != flags_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        // A flag may be in its own event handler (its move ended it): it goes later.
        it->second->hide();
        it->second->deleteLater();
        // Dropped from the map at once although the widget lives a little longer, so `flags()` no
        // longer lists it and a returning chapter starts afresh.
        it = flags_.erase(it);
    }
    update();
}

void TimeRuler::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width is part of the scene and none of the connected signals reports it: a wider ruler
    // may have more flags to show.
    refresh();
}

bool TimeRuler::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // A chapter's title that is cut shows its whole name where it is painted.
    const auto* help = static_cast<QHelpEvent*>(event);
    const RulerScene scene = this->scene();
    const QFontMetricsF metrics(chapterLabelFont(font()));
    for (const auto& label : scene.labels) {
        if (label.kind != RulerScene::Kind::chapter)
            continue;
        // Covers the title as painted: no wider than its room, and only as wide as the text when
        // the room has no limit.
        const QRectF box(label.anchor.x(), label.anchor.y() - metrics.height() / 2,
                         std::min(label.room, metrics.horizontalAdvance(label.text)), metrics.height());
        // Compared with the whole name, so a title shortened by the 30-character limit gets a
        // tooltip just as one elided for lack of room.
        if (box.contains(help->pos()) && paintedLabel(label, metrics) != label.whole) {
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style=\"white-space:pre\">") + label.whole.toHtmlEscaped() +
                                   QStringLiteral("</p>"),
                               this);
            return true;
        }
    }
    // Takes away a title's tooltip once the pointer rests elsewhere. Ignoring the event lets Qt
    // offer it to the parent widget.
    QToolTip::hideText();
    event->ignore();
    return true;
}

void TimeRuler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRulerScene(painter, scene());
}

void TimeRuler::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = true;
    // The scrub starts with the press, so a click without any movement already sets the position.
    scrubChanged(event->position().x());
}

void TimeRuler::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_)
        scrubChanged(event->position().x());
}

void TimeRuler::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of another button during a scrub does not end it.
    if (event->button() != Qt::LeftButton || !pressed_)
        return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    scrubEnded();
}

void TimeRuler::scrubChanged(double x) {
    if (!store_)
        return;
    StudioStore& store = *store_;
    if (!scrubbing_) {
        // Refused while recording or busy; the next change asks again.
        if (!store.beginTimelineScrub())
            return;
        scrubbing_ = true;
    }
    // Adds the scroll origin first: x 50 with origin 250 at zoom 100 is document x 300, or 3 s and
    // frame 144'000.
    store.scrubTimeline(pointerFrames(x + origin(), state_->zoom()));
    if (canvas_) {
        // The callback gets document coordinates, so it adds no origin. It captures just a guarded
        // store pointer and reads the zoom when called, so it depends neither on this ruler nor on
        // the zoom at the press.
        QPointer<StudioStore> guard = store_;
        canvas_->beginInteraction(
            [guard](QPointF document) {
                if (guard)
                    guard->scrubTimeline(pointerFrames(document.x(), timelineState(*guard).zoom()));
            },
            false);
    }
}

void TimeRuler::scrubEnded() {
    if (store_)
        store_->endTimelineScrub();
    // Cleared so that the next press asks `beginTimelineScrub` again.
    scrubbing_ = false;
}

} // namespace KorvelPodcast
