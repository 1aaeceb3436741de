/*
 * Draws one track's row of clip cards and turns mouse input on it into selections and edits. The
 * canvas hands it snapshots and draw windows; each of them raises `rebuilds_`, which the caches
 * here use to tell whether they are out of date. Painting has two steps: `prepareCardLayer` gives
 * the waveform views their inputs, then `drawCardLayer` only reads, mostly into cached tiles,
 * while crossfades, recording and overlays are drawn fresh on top. A press records a `Drag`, the
 * first movement fixes its action, later ones change a preview or an offset, and the release sends
 * the edit to the store.
 */
#include "KorvelPodcast/Timeline/AudioLane.hpp"

#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Displays/MarkerDisplays.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/ClipCardHover.hpp"
#include "KorvelPodcast/Timeline/ClipFades.hpp"
#include "KorvelPodcast/Timeline/ClipSegmentShape.hpp"
#include "KorvelPodcast/Timeline/CrossfadeCard.hpp"
#include "KorvelPodcast/Timeline/LaneOverlays.hpp"
#include "KorvelPodcast/Timeline/LiveRecordingLane.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "PodcastCore/Editing/TimelineSelection.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

namespace KorvelPodcast {

namespace {

using PodcastCore::ClipGestureAction;
using PodcastCore::EditTool;
namespace TrackHeight = PodcastCore::TrackHeight;
namespace TimelineZoom = PodcastCore::TimelineZoom;

// Distance in points to frames, halves away from zero.
std::int64_t framesOf(double points, double scale) {
    // The scale is in points per second and a second has 48,000 frames, so 25 points at a scale of
    // 100 are 25 / 100 * 48,000 = 12,000 frames.
    const double f = points / scale * 48'000;
    // A zero scale gives infinity or NaN, which `llround` cannot turn into a meaningful integer.
    // The clamp below stays under 2^53, where a double still holds whole numbers exactly, and well
    // inside 64 bits.
    if (!std::isfinite(f))
        return 0;
    return static_cast<std::int64_t>(std::llround(std::clamp(f, -9.0e15, 9.0e15)));
}

// Takes a position in document points, not a distance: `framesOf` is for distances. Where a frame
// before the start would matter, the callers limit the result to 0 themselves.
std::int64_t pointerFrame(double x, double scale) {
    return PodcastCore::frames(x / scale);
}

QPen gridPen() {
    return QPen(QColor(255, 255, 255, 11), 1);
}

// The grid line as laid over the lane's background, opaque: the raster engine fills opaque spans inline
// where a translucent line of a hundred rows goes to its thread pool and waits for it.
QPen laneGridPen() {
    // Blended once, on first use, and then kept. The initialisation of a function's static is
    // thread-safe, which matters because tiles may be painted away from the main thread.
    static const QColor blended = StudioColors::over(StudioColors::background(), gridPen().color());
    return QPen(blended, 1);
}

// The actions that change a clip. `dragChanged` makes sure the clip is selected before one of them
// starts; `zoom` and `select` work on a range and leave the clip selection alone at that point.
bool editsClip(ClipGestureAction a) {
    return a == ClipGestureAction::move || a == ClipGestureAction::trimStart ||
           a == ClipGestureAction::trimEnd || a == ClipGestureAction::fadeIn ||
           a == ClipGestureAction::fadeOut;
}

} // namespace

AudioLane::AudioLane(StudioStore& store, TimelineCanvas& canvas, const Base::UUID& track, QWidget* parent)
    : QWidget(parent), store_(&store), state_(&timelineState(store)), canvas_(canvas), trackID_(track) {
    setObjectName(QStringLiteral("lane") + QString::fromStdString(track.text()));
    // Hover chooses the cursor and the help text.
    setMouseTracking(true);
    // Every paint covers its rectangle (background first): nothing below needs painting, and a scroll
    // can move the pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The callbacks go through the lane each time, so the grip starts from the height of the
    // current snapshot. A height under way goes to the canvas's preview, a final one to
    // `commitHeight`; the lane's own row changes only with the next snapshot.
    grip_ = new TrackHeightGrip([this] { return snapshot_.row.height; },
                                [this](double h) { canvas_.heightPreview().update(trackID_, h); },
                                [this](double h) { canvas_.commitHeight(trackID_, h); }, this);
    crossfades_ = new CrossfadeLayer(
        store, *this, [this] { return state_ ? state_->zoom() : 0.5; },
        [this] { return canvas_.offset(); });
}

// Takes one of three ways: an equal snapshot does nothing, one that differs only in its cards or
// window keeps the tiles it can, and anything else drops them all. The first snapshot is applied
// even if it equals the default one, because the crossfades and the grip get their state here.
void AudioLane::setSnapshot(LaneSnapshot snapshot) {
    if (snapshot == snapshot_ && rebuilds_ > 0)
        return;
    // Cards changed in place or a new draw window keep the tiles under everything else (`keepTiles`).
    bool sameRest = false;
    // Cards are compared pairwise by index from here on, and `keepTiles` reads both lists at the
    // same index, so the two lists must have the same length. An added or removed clip takes the
    // full way at the end.
    if (rebuilds_ > 0 && snapshot.cards.size() == snapshot_.cards.size()) {
        // The tracks without their clips, which the cards stand for. The clips are moved aside as they are,
        // not as vectors: a vector would copy them, and the lane's track would no longer share the
        // session's storage, so every later comparison with the session would compare each clip.
        Base::CowArray<PodcastCore::Clip> next = std::move(snapshot.track.clips);
        Base::CowArray<PodcastCore::Clip> shown = std::move(snapshot_.track.clips);
        // Compared while both clip arrays are moved out, so only the rest of the track counts.
        // Both must be put back before anything else reads the tracks, on either result.
        const bool sameTrack = snapshot.track == snapshot_.track;
        snapshot.track.clips = std::move(next);
        snapshot_.track.clips = std::move(shown);
        sameRest =
            sameTrack && snapshot.row == snapshot_.row && snapshot.rangeActive == snapshot_.rangeActive;
    }
    // Tiles of another zoom all go at the next paint: working out what of them to keep is wasted.
    if (sameRest && !(tiles_.tileCount() > 0 && tiles_.key().zoom != scale())) {
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < snapshot.cards.size(); ++i)
            if (!(snapshot_.cards[i] == snapshot.cards[i]))
                changed.push_back(i);
        // Must come before the snapshot is replaced: `keepTiles` compares the new cards and window
        // with the ones still in `snapshot_`.
        const QRegion stale = keepTiles(snapshot.window, changed, snapshot.cards);
        snapshot_ = std::move(snapshot);
        // Makes the card index, the carried cards and the last waveform pass out of date; each
        // compares its own stored number with this one.
        ++rebuilds_;
        crossfades_->sync(snapshot_.track, snapshot_.window, snapshot_.row.height);
        grip_->setEnabled(store_ && store_->canEdit());
        update(stale);
        return;
    }
    // Reached by the first snapshot and by a change of the card count, the track, the row, the
    // range state or the zoom.
    tiles_.invalidate();
    snapshot_ = std::move(snapshot);
    ++rebuilds_;
    crossfades_->sync(snapshot_.track, snapshot_.window, snapshot_.row.height);
    grip_->setEnabled(store_ && store_->canEdit());
    update();
}

// The cheap counterpart of `setSnapshot` for scrolling: the cards stay and only the window
// changes. Before the first snapshot there is nothing to draw, so the window is left to come with
// that snapshot.
void AudioLane::setWindow(const PodcastCore::TimelineDrawWindow& window) {
    if (rebuilds_ == 0 || window == snapshot_.window)
        return;
    // Tiles of another zoom all go at the next paint, as in `setSnapshot`; with no tiles (as after a zoom
    // step's snapshot, or drawing directly) there is nothing to keep and the lane paints whole.
    const bool keepNone = tiles_.tileCount() == 0 || tiles_.key().zoom != scale();
    if (keepNone)
        tiles_.invalidate();
    // No card changed, so the list of changed cards is empty and the current cards stand for both
    // before and after. The window is stored only afterwards, since `keepTiles` needs the old one.
    const QRegion stale = keepNone ? QRegion(rect()) : keepTiles(window, {}, snapshot_.cards);
    snapshot_.window = window;
    ++rebuilds_;
    crossfades_->sync(snapshot_.track, snapshot_.window, snapshot_.row.height);
    update(stale);
}

// Drops the tiles that the change makes wrong and returns the part of the widget to repaint. Spans
// are in document points, the returned region in widget pixels. Call it while `snapshot_` still
// holds the old state; `next` needs an entry for each index in `changed`.
QRegion AudioLane::keepTiles(const PodcastCore::TimelineDrawWindow& after,
                             const std::vector<std::size_t>& changed, const std::vector<ClipCardItem>& next) {
    // Only tiles under a changed card (before and after, in either window), under a card the two windows
    // cut differently, or outside both windows go; on screen, only those parts can change.
    const auto& before = snapshot_.window;
    std::vector<LaneTileCache::Span> spans;
    // Two points wider on each side than the slice, because `paintCard` lets a card draw one point
    // beyond its edges and smoothing can touch the pixel next to that.
    const auto add = [&](const ClipCardItem& item, const PodcastCore::TimelineDrawWindow& window) {
        const QRectF r = cardRect(item);
        const PodcastCore::ClipDrawSlice slice(r.x(), r.width(), window);
        if (slice.isVisible())
            spans.emplace_back(slice.origin - 2, slice.origin + slice.width + 2);
    };
    // Up to four spans a card: its old and new place, each cut by the old and the new window. A
    // card that moved must vanish from its old columns as well as appear in the new ones.
    for (const std::size_t i : changed)
        for (const auto* window : {&before, &after}) {
            add(snapshot_.cards[i], *window);
            add(next[i], *window);
        }
    // A card the two windows cut differently looks the same inside both but near its slice's ends: its
    // left end carries the name, the channel labels and the waveform's status text.
    QFont nameFont = font();
    // Has to match the label font in `paintCard`, else the measured name is shorter than the drawn
    // one and part of the old text stays in a kept tile.
    nameFont.setPixelSize(10);
    nameFont.setWeight(QFont::Medium);
    const QFontMetricsF names(nameFont);
    const double status = AssetWaveformView::statusReach(font());
    const auto ends = [&](const ClipCardItem& item, const PodcastCore::ClipDrawSlice& slice) {
        if (!slice.isVisible())
            return;
        const double end = slice.origin + slice.width;
        // Starts from the reach of the status text and measures the name only if the slice is
        // wider than that; a narrower slice is covered whole anyway. With a status reach of 60, a
        // name 120 points long and a slice from 1,000 to 1,500, the reach is 8 + 120 + 6 = 134,
        // and the spans are 998 to 1,134 and 1,496 to 1,502.
        double reach = status;
        // Glyphs may overhang their advance by a little.
        if (slice.width > reach)
            reach = std::max(reach, 8 + names.horizontalAdvance(QString::fromStdString(item.clip.name)) + 6);
        spans.emplace_back(slice.origin - 2, std::min(slice.origin + reach, end + 2));
        spans.emplace_back(end - 4, end + 2);
    };
    if (before != after)
        for (const auto& item : snapshot_.cards) {
            const QRectF r = cardRect(item);
            const PodcastCore::ClipDrawSlice was(r.x(), r.width(), before);
            const PodcastCore::ClipDrawSlice is(r.x(), r.width(), after);
            // A card that lies inside both windows has the same slice in both and keeps its tiles.
            // For the others both cuts count, since the name sits at the left end of each slice.
            if ((was.isVisible() || is.isVisible()) && !(was == is)) {
                ends(item, was);
                ends(item, is);
            }
        }
    constexpr double everywhere = std::numeric_limits<double>::infinity();
    // The stretch that was drawn fully in both windows, less two points at each end; with an
    // unchanged window it has no bounds. Windows without overlap give a reversed pair: 0 to 1,000
    // and 1,500 to 2,500 give 1,502 and 998, and the two `columns` calls below then cover the
    // whole width.
    const LaneTileCache::Span both = before == after
                                         ? LaneTileCache::Span{-everywhere, everywhere}
                                         : LaneTileCache::Span{std::max(before.origin, after.origin) + 2,
                                                               std::min(before.end(), after.end()) - 2};
    tiles_.keepOnly(both, spans);
    QRegion stale;
    const auto columns = [&](double from, double to) {
        // The clamp also turns the infinite ends into finite numbers, without which the casts to
        // `int` would be undefined. Rounding goes outwards: at an offset of 200 the span 250.5 to
        // 300.2 becomes 50.5 to 100.2 and then the pixels 50 to 101, since a `QRect` made from two
        // points includes both.
        const double left = std::clamp(widgetX(from), -1.0, width() + 1.0);
        const double right = std::clamp(widgetX(to), -1.0, width() + 1.0);
        if (right > left)
            stale += QRect(QPoint(static_cast<int>(std::floor(left)), 0),
                           QPoint(static_cast<int>(std::ceil(right)), height()));
    };
    if (before != after) {
        columns(-everywhere, both.first);
        columns(both.second, everywhere);
    }
    for (const auto& span : spans)
        columns(span.first, span.second);
    return stale & rect();
}

// Moves the pixels already on screen by `dx` instead of painting them again. `keepClear` is the
// widget rectangle that another widget covers; an empty one lets the whole lane move in one call.
void AudioLane::scrollContent(double dx, const QRect& keepClear) {
    const bool moving = drag_ || (store_ && !store_->timelineMove().ids().empty());
    // Falls back to a full repaint where moved pixels would be wrong or useless: a dragged or
    // carried card shifts against the document, a fraction of a pixel cannot be scrolled, and a
    // step as wide as the lane leaves nothing to reuse.
    if (moving || dx != std::round(dx) || std::abs(dx) >= width() || !isVisible()) {
        update();
        return;
    }
    // Everything a lane paints moves with the document, or is the same all along a row (the bottom line
    // and the grip), so the moved pixels are those a new paint would give.
    const int step = static_cast<int>(dx);
    const QRect clear = keepClear & rect();
    if (clear.isEmpty()) {
        scroll(step, 0, rect());
        return;
    }
    // Qt repaints an overlapped rectangle whole: the parts beside the overlapping widget move alone.
    scroll(step, 0, QRect(0, 0, clear.left(), height()));
    // `QRect::right()` is the last column inside, hence the 1. In a lane 1,000 wide with columns
    // 300 to 399 covered, the left part is columns 0 to 299 and this one starts at 400 and is 600
    // wide.
    scroll(step, 0, QRect(clear.right() + 1, 0, width() - clear.right() - 1, height()));
    update(clear);
}

// Drops the pixels only. `rebuilds_` stays, so `prepareCardLayer` can still find that the views
// have their inputs and skip the pass.
void AudioLane::waveformsChanged() {
    tiles_.invalidate();
    update();
}

void AudioLane::waveformChanged(const Base::UUID& clip) {
    // Only the tiles under the card, less the part the result draws as the waveform before it did: its
    // bars are all the result changes.
    if (const std::optional<QRectF> rect = cardRect(clip)) {
        const PodcastCore::ClipDrawSlice slice(rect->x(), rect->width(), snapshot_.window);
        const LaneTileCache::Span card{slice.origin - 2, slice.origin + slice.width + 2};
        const auto* store = clipWaveformView(*this, clip);
        const auto same = store ? store->unchangedByLastResult() : std::nullopt;
        // The reported range counts from the clip's start. For a card at 1,000 that is 1,000 wide,
        // with 200 to 600 unchanged, the card's span is 998 to 2,002 and the tiles dropped are
        // those under 998 to 1,200 and 1,600 to 2,002.
        if (same) {
            const double from = rect->x() + same->first;
            const double to = rect->x() + same->second;
            if (card.first < from)
                tiles_.drop({card.first, from});
            if (to < card.second)
                tiles_.drop({to, card.second});
        } else {
            tiles_.drop(card);
        }
    } else {
        // The clip has no card in the snapshot, so no column can be named and all tiles go.
        tiles_.invalidate();
    }
    // The whole lane is asked to repaint, but tiles that were kept are only copied from the cache.
    update();
}

// Every place and width in this lane goes through this clamped value, so drawing, hit tests and
// tile keys agree. Without a timeline state 0.5 stands in for the zoom.
double AudioLane::scale() const {
    return TimelineZoom::clamped(state_ ? state_->zoom() : 0.5);
}

double AudioLane::inset() const {
    return TrackHeight::clipInset(snapshot_.row.height);
}

double AudioLane::cardHeight() const {
    return TrackHeight::clipHeight(snapshot_.row.height);
}

// Document points count from the timeline's start at the current zoom, widget points from the
// lane's left edge. At an offset of 300, document 450 is widget 150; `documentX` is the inverse.
double AudioLane::widgetX(double documentX) const {
    return documentX - canvas_.offset();
}

double AudioLane::documentX(double x) const {
    return x + canvas_.offset();
}

std::optional<QRectF> AudioLane::cardRect(const Base::UUID& clipID) const {
    // The index is built on the first look-up after a change, so snapshots that nobody asks about
    // by id cost nothing. This writes to the lane from a const method; drawing the card layer uses
    // the overload by item, which does not touch the index.
    if (cardIndexOf_ != rebuilds_) {
        cardIndex_.clear();
        cardIndex_.reserve(snapshot_.cards.size());
        for (std::size_t i = 0; i < snapshot_.cards.size(); ++i)
            cardIndex_.try_emplace(snapshot_.cards[i].clip.id, i); // the first card of a clip, as before
        cardIndexOf_ = rebuilds_;
    }
    const auto it = cardIndex_.find(clipID);
    if (it == cardIndex_.end())
        return std::nullopt;
    return cardRect(snapshot_.cards[it->second]);
}

// Where a card is shown now, with x in document points and y in the lane. A trim or fade preview
// replaces the clip's own start and length, a move drag adds its offsets, and otherwise a card
// carried by another card's move is shifted by the shared distance.
QRectF AudioLane::cardRect(const ClipCardItem& item) const {
    const double z = scale();
    const Base::UUID& clipID = item.clip.id;
    const bool dragged = drag_ && drag_->card && drag_->clipID == clipID;
    const PodcastCore::Clip& shown = dragged && drag_->preview ? *drag_->preview : item.clip;
    double x = TimelineZoom::x(shown.start, z);
    double y = inset();
    if (dragged && !drag_->preview) {
        x += drag_->delta;
        y += drag_->deltaY;
    } else if (store_) {
        // Carried along by another card's move drag.
        auto& move = store_->timelineMove();
        // The anchor is the card under the pointer. Its shift comes from `delta` in the lane that
        // holds the drag, so it is left out here.
        if (move.ids().count(clipID) && !(move.anchor() && *move.anchor() == clipID))
            x += move.pixels();
    }
    // At least 3 points, so a very short clip can still be seen and hit. `prepareCardLayer` and
    // `dragChanged` work out the same width themselves and must keep the same minimum.
    const double width = std::max(3.0, TimelineZoom::x(shown.length, z));
    return QRectF(x, y, width, cardHeight());
}

std::optional<std::size_t> AudioLane::cardAt(double x, double y) const {
    const auto& window = snapshot_.window;
    // Goes backwards because `drawCardLayer` paints in list order: where cards overlap, the one
    // painted last is on top and gets the pointer. The right and bottom edges are outside, so a
    // point where two cards meet belongs to one of them only.
    for (std::size_t i = snapshot_.cards.size(); i-- > 0;) {
        const std::optional<QRectF> rect = cardRect(snapshot_.cards[i]);
        PodcastCore::ClipDrawSlice slice(rect->x(), rect->width(), window);
        if (!slice.isVisible())
            continue;
        if (x >= slice.origin && x < slice.origin + slice.width && y >= rect->top() && y < rect->bottom())
            return i;
    }
    return std::nullopt;
}

void AudioLane::resizeEvent(QResizeEvent*) {
    grip_->setGeometry(0, height() - TrackHeightGrip::thickness, width(), TrackHeightGrip::thickness);
    // Keeps the grip above the lane's other child widgets, so it stays reachable along the bottom
    // edge.
    grip_->raise();
}

// Only the card layer lives in tiles. Crossfades, the recording, the overlays and the bottom line
// are drawn over it on each paint, so a change to them needs a repaint but no dropped tiles.
void AudioLane::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!drawsDirectly() && LaneTileCache::usable(p)) {
        // The other lanes' missing tiles under the same columns go to the painters together with this
        // lane's: they are painted next in the same frame.
        canvas_.paintMissingTiles(*this, p, event->rect());
        tiles_.draw(p, scale(), size(), canvas_.offset(), event->rect(), tilePreparer(), tilePainter());
    } else {
        paintCardLayer(p, QRectF(rect()));
    }
    const double z = scale();
    const auto& window = snapshot_.window;
    p.setPen(gridPen());
    p.setRenderHint(QPainter::Antialiasing, true);
    crossfades_->paint(p);
    if (store_)
        paintRecordingLayer(p, *this, store_->recordingPreview(), store_->transport(), state_->zoom());
    if (store_) {
        const double rowHeight = height();
        const double offset = canvas_.offset();
        LaneOverlays::paint(p,
                            LaneOverlays::range(store_->selectionRange().range(), snapshot_.rangeActive, z,
                                                window, rowHeight),
                            offset);
        // The markers are kept by track; a track without an entry draws none.
        if (auto it = silenceMarkers(*store_).removals().find(trackID_);
            it != silenceMarkers(*store_).removals().end())
            LaneOverlays::paint(p, LaneOverlays::silence(it->second, z, window, rowHeight), offset);
        if (auto it = fillerMarkers(*store_).spots().find(trackID_);
            it != fillerMarkers(*store_).spots().end())
            LaneOverlays::paint(p, LaneOverlays::fillers(it->second, z, window, rowHeight), offset);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    // The bottom line as one span: a cosmetic line hands the engine one span per pixel.
    p.fillRect(QRect(0, height() - 1, width(), 1), StudioColors::border());
}

bool AudioLane::drawsDirectly() const {
    // A trim or fade preview changes a card between snapshots; a move only shifts cards, whose columns
    // `moveChanged` marks stale.
    return drag_ && drag_->preview;
}

// Follows a move without a new snapshot: only the columns that carried cards leave or enter are
// dropped and repainted. With a trim or fade preview the lane draws without tiles, so a plain
// repaint is enough.
void AudioLane::moveChanged() {
    if (!store_ || drawsDirectly() || rebuilds_ == 0) {
        update();
        return;
    }
    const auto& move = store_->timelineMove();
    const auto& ids = move.ids();
    const bool dragging = drag_ && drag_->card;
    // Describes what the list of carried cards was worked out from. While it stays equal, which is
    // so for the steps of one move, the loop over all cards is skipped and only their places are
    // worked out again.
    CarriedOf of{rebuilds_, move.anchor(), ids.size(), {}, {}, dragging};
    if (!ids.empty()) {
        of.first = *ids.begin();
        of.last = *ids.rbegin();
    }
    if (!(of == carriedOf_)) {
        carriedOf_ = of;
        carried_.clear();
        if (!ids.empty() || dragging)
            for (std::size_t i = 0; i < snapshot_.cards.size(); ++i) {
                const Base::UUID& id = snapshot_.cards[i].clip.id;
                if (ids.count(id) || (dragging && drag_->clipID == id))
                    carried_.push_back(i);
            }
    }
    // `carriedShown_` still holds spans on the first call after a drop, so that call goes on and
    // clears the columns where the cards were last shown.
    if (carried_.empty() && carriedShown_.empty())
        return;
    std::vector<LaneTileCache::Span> spans;
    const auto shownAt = [&](const QRectF& r) -> std::optional<LaneTileCache::Span> {
        const PodcastCore::ClipDrawSlice slice(r.x(), r.width(), snapshot_.window);
        if (!slice.isVisible())
            return std::nullopt;
        return LaneTileCache::Span{slice.origin - 2, slice.origin + slice.width + 2};
    };
    // Where the tiles show the cards carried so far, and where those are now (home again after the drop).
    for (const auto& [clip, span] : carriedShown_) {
        spans.push_back(span);
        if (const auto r = cardRect(clip))
            if (const auto now = shownAt(*r))
                spans.push_back(*now);
    }
    // Filled again with the places of this step, which the next step then has to clear. A card
    // outside the draw window has no entry.
    carriedShown_.clear();
    for (const std::size_t i : carried_) {
        const ClipCardItem& item = snapshot_.cards[i];
        if (const auto now = shownAt(cardRect(item))) {
            spans.push_back(*now);
            carriedShown_.emplace_back(item.clip.id, *now);
        }
    }
    if (spans.empty())
        return;
    // Neighbouring cards' columns as one run each: fewer stale parts and rectangles.
    std::sort(spans.begin(), spans.end());
    // Works because the spans are sorted by their start. A card 100 wide that goes from 500 to 530
    // gives the spans 498 to 602 and 528 to 632, which touch and become one run from 498 to 632.
    std::vector<LaneTileCache::Span> runs{spans.front()};
    for (const auto& span : spans) {
        if (span.first <= runs.back().second)
            runs.back().second = std::max(runs.back().second, span.second);
        else
            runs.push_back(span);
    }
    constexpr double everywhere = std::numeric_limits<double>::infinity();
    // The window has not changed, so there is no outer limit and only the runs cost tiles.
    tiles_.keepOnly({-everywhere, everywhere}, runs);
    QRegion stale;
    for (const auto& [from, to] : runs) {
        const double left = std::clamp(widgetX(from), -1.0, width() + 1.0);
        const double right = std::clamp(widgetX(to), -1.0, width() + 1.0);
        if (right > left)
            stale += QRect(QPoint(static_cast<int>(std::floor(left)), 0),
                           QPoint(static_cast<int>(std::ceil(right)), height()));
    }
    // Runs beyond the visible part still lose their tiles above; they just need no repaint now.
    if (!stale.isEmpty())
        update(stale & rect());
}

LaneTileCache::Prepare AudioLane::tilePreparer() {
    return [this](const QRectF& area, double deviceRatio) { prepareCardLayer(area, deviceRatio); };
}

LaneTileCache::Paint AudioLane::tilePainter() {
    // May be called away from the main thread, so what it draws must only read the lane. Work that
    // changes the waveform views belongs in the preparer. Both functions hold a plain pointer to
    // the lane, which has to outlive their use.
    return [this](QPainter& tile, const QRectF& area) { drawCardLayer(tile, area); };
}

void AudioLane::addMissingTiles(LaneTileCache::Batch& batch, const LaneTileCache::Target& target,
                                const QRect& exposed) {
    // The zoom, size and offset must be the ones `paintEvent` draws with, otherwise the tiles made
    // here do not fit that paint. The exposed rectangle can come from another lane with another
    // height, so it is cut to this one.
    batch.add(tiles_, target, scale(), size(), canvas_.offset(), exposed & rect(), tilePreparer(),
              tilePainter());
}

bool AudioLane::tilesComplete(const LaneTileCache::Target& target, const QRect& exposed) const {
    return tiles_.complete(target, scale(), size(), canvas_.offset(), exposed & rect());
}

// The way without tiles, used while a preview runs or when the painter cannot take them. The views
// need their inputs before drawing, so the order of the two calls matters.
void AudioLane::paintCardLayer(QPainter& p, const QRectF& area) {
    prepareCardLayer(area, p.device() ? p.device()->devicePixelRatioF() : 1);
    drawCardLayer(p, area);
}

void AudioLane::prepareCardLayer(const QRectF& area, double deviceRatio) {
    if (!store_)
        return;
    // Nothing dragged or carried: a card lies where its clip says, as `cardRect` puts it.
    const bool still = !drag_ && store_->timelineMove().ids().empty();
    const double z = scale();
    const double offset = canvas_.offset();
    // The same cards, place, ratio and sources as the last pass give every view the inputs it has (tiles
    // dropped for new waveform results or a style change).
    const auto same = [&](const Prepared& last) {
        // Compares the numbers exactly; a tiny difference only costs one more pass. The window and
        // the cards need no comparison of their own, as each change to them raises `rebuilds_`.
        return last.rebuild == rebuilds_ && last.zoom == z && last.offset == offset &&
               last.deviceRatio == deviceRatio && last.area.x() == area.x() && last.area.y() == area.y() &&
               last.area.width() == area.width() && last.area.height() == area.height();
    };
    if (still && prepared_ && same(*prepared_) &&
        ClipWaveformPass::unchanged(*this, store_->session(), store_->workRoot(), state_->zoom(),
                                    prepared_->sources))
        return;
    // The waveform views, which painting only reads: made and given their inputs here.
    ClipWaveformPass waveforms(*this, store_->session(), store_->workRoot(), state_->zoom(), deviceRatio);
    for (std::size_t i = 0; i < snapshot_.cards.size(); ++i) {
        const auto& item = snapshot_.cards[i];
        const bool dragged = drag_ && drag_->card && drag_->clipID == item.clip.id;
        const PodcastCore::Clip& shown = dragged && drag_->preview ? *drag_->preview : item.clip;
        // Only x and width are used below, so the vertical values stay 0. This spares each card
        // the look-ups in `cardRect`, and has to give the same x and width as that does.
        const QRectF rect = still ? QRectF(TimelineZoom::x(item.clip.start, z), 0,
                                           std::max(3.0, TimelineZoom::x(item.clip.length, z)), 0)
                                  : cardRect(item);
        PodcastCore::ClipDrawSlice slice(rect.x(), rect.width(), snapshot_.window);
        if (!slice.isVisible())
            continue;
        const double sliceLeft = slice.origin - offset;
        // The same test as in `paintCard`, including the one point beyond the edges. If it were
        // narrower here, a card could be painted whose view had not been given its inputs.
        if (sliceLeft - 1 > area.right() || sliceLeft + slice.width + 1 < area.left())
            continue;
        waveforms.update(i, item, shown, slice.width, slice.localOrigin);
    }
    // Remembered only for cards at rest. The record says nothing about a drag or a carried card,
    // so a pass made during one must not count as the same later.
    if (still)
        prepared_ = Prepared{rebuilds_, z, offset, deviceRatio, area, waveforms.found()};
    else
        prepared_.reset();
}

void AudioLane::drawCardLayer(QPainter& p, const QRectF& area) {
    p.fillRect(area, StudioColors::background());
    const double z = scale();
    const auto& window = snapshot_.window;
    p.setPen(laneGridPen());
    // The ticks cover the whole draw window, while `area` may be a single tile. The extra point on
    // each side keeps a line on the border of two tiles from missing in one of them.
    for (std::int64_t frame : TimelineZoom::visibleTicks(window.origin, window.width, z)) {
        const double x = widgetX(TimelineZoom::x(frame, z));
        if (x >= area.left() - 1 && x <= area.right() + 1)
            p.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& item : snapshot_.cards) {
        const bool dragged = drag_ && drag_->card && drag_->clipID == item.clip.id;
        const PodcastCore::Clip& shown = dragged && drag_->preview ? *drag_->preview : item.clip;
        paintCard(p, item, shown, area);
    }
}

void AudioLane::paintCard(QPainter& p, const ClipCardItem& item, const PodcastCore::Clip& shown,
                          const QRectF& paintArea) {
    const std::optional<QRectF> rect = cardRect(item);
    PodcastCore::ClipDrawSlice slice(rect->x(), rect->width(), snapshot_.window);
    if (!slice.isVisible())
        return;
    // The card clips one point beyond its edges.
    const double sliceLeft = widgetX(slice.origin);
    if (sliceLeft - 1 > paintArea.right() || sliceLeft + slice.width + 1 < paintArea.left())
        return;
    const QRectF area(widgetX(slice.origin), rect->y(), slice.width, rect->height());
    // Tell whether the slice holds the card's real ends or is cut by the window. With a full width
    // of 1,000, an origin of 300 and a width of 700, `left` is false and `right` is true, since
    // 300 + 700 reaches 1,000.
    const bool left = slice.localOrigin == 0;
    const bool right = slice.localOrigin + slice.width >= slice.fullWidth;
    p.save();
    // The disabled look while editing is refused.
    if (!item.display.canEdit)
        p.setOpacity(0.5);
    p.setClipRect(area.adjusted(-1, -1, 1, 1));
    // The clip's own colour wins; a clip without one takes the track's.
    fillClipSegment(p, area, left, right, clipPaletteColor(item.clip.color.value_or(snapshot_.track.color)));
    if (store_)
        drawClipWaveform(p, *this, store_->session(), item, shown, area, paintArea);

    // A linked side is passed as false, just as in `fadeAt`, so what is drawn and what reacts to
    // the pointer stay in step.
    paintClipFades(p,
                   {shown, slice.fullWidth, slice.localOrigin, slice.width, rect->height(), !item.linkedIn,
                    !item.linkedOut},
                   area.topLeft());

    // No room for the name inside the padding, or the name's box (which clips it) away from the painted
    // part (a tile of a long card): laying the text out would cost without showing it.
    const QRectF label(area.x() + 8, area.y() + 6, area.width() - 16, 14);
    if (area.width() > 16 && label.left() - 4 <= paintArea.right() && label.right() + 4 >= paintArea.left()) {
        QFont font = p.font();
        font.setPixelSize(10);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 217));
        p.drawText(label, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   QString::fromStdString(item.clip.name));
    }

    if (item.display.trimHandles) {
        const double top = rect->height() / 2 - 6;
        // The handles stand 4 points inside the card's ends and are 2 wide, hence the 6. The
        // positions are then moved into the slice: at a full width of 1,000, an origin of 300 and
        // a width of 700 they are -296, which is skipped, and 694, which is drawn.
        for (double hx : {4 - slice.localOrigin, slice.fullWidth - 6 - slice.localOrigin})
            if (hx >= 0 && hx <= slice.width)
                p.fillRect(QRectF(area.x() + hx, area.y() + top, 2, 12), QColor(255, 255, 255, 77));
    }

    // Comes last, so that the edge lies over the fill, the waveform and the fades.
    paintClipEdges(p, area, left, right,
                   item.display.highlighted ? StudioColors::text() : QColor(255, 255, 255, 38),
                   item.display.highlighted ? 1.5 : 0.5);
    p.restore();
}

// Only records where the press was; what it means is settled in `dragChanged` or `dragEnded`. The
// x is kept in document points, so scrolling during the drag does not move the start.
void AudioLane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !store_)
        return event->ignore();
    Drag drag;
    const QPointF at(documentX(event->position().x()), event->position().y());
    drag.start = at;
    drag.current = at;
    drag.shift = event->modifiers() & Qt::ShiftModifier;
    drag.alt = event->modifiers() & Qt::AltModifier;
    drag.card = cardAt(at.x(), at.y());
    if (drag.card)
        drag.clipID = snapshot_.cards[*drag.card].clip.id;
    drag_ = drag;
}

void AudioLane::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_ && event->buttons() == Qt::NoButton) {
        hover(QPointF(documentX(event->position().x()), event->position().y()));
        return;
    }
    if (!drag_ || !(event->buttons() & Qt::LeftButton))
        return;
    dragChanged(*drag_, QPointF(documentX(event->position().x()), event->position().y()));
}

void AudioLane::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_ || event->button() != Qt::LeftButton)
        return;
    // A copy, because `dragEnded` clears `drag_` first and goes on working with these values.
    Drag drag = *drag_;
    const QPointF at(documentX(event->position().x()), event->position().y());
    dragEnded(drag, at);
}

// The fade the pointer would take hold of, or none with the zoom tool or on a card that refuses
// editing. The geometry uses the previewed clip during a drag, so the handle is looked for where
// it is drawn.
std::optional<ClipGestureAction> AudioLane::fadeAt(std::size_t index, QPointF document) const {
    if (index >= snapshot_.cards.size() || !store_ || state_->editTool() == EditTool::zoom)
        return std::nullopt;
    const ClipCardItem& item = snapshot_.cards[index];
    const std::optional<QRectF> rect = cardRect(item);
    if (!item.display.canEdit)
        return std::nullopt;
    const bool dragged = drag_ && drag_->card && drag_->clipID == item.clip.id;
    const PodcastCore::Clip& shown = dragged && drag_->preview ? *drag_->preview : item.clip;
    return PodcastCore::ClipFadeGeometry(shown, rect->width(), rect->height())
        .action(document.x() - rect->x(), document.y() - rect->y(), !item.linkedIn, !item.linkedOut);
}

void AudioLane::hover(QPointF document) {
    std::optional<Base::UUID> clip;
    std::optional<ClipGestureAction> fade;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (auto index = cardAt(document.x(), document.y()); index && store_) {
        const ClipCardItem& item = snapshot_.cards[*index];
        clip = item.clip.id;
        fade = fadeAt(*index, document);
        // A disabled card keeps the arrow.
        if (item.display.canEdit)
            shape = ClipCardHover::cursor(state_->editTool(), fade);
    }
    hoveredClip_ = clip;
    hoveredFade_ = fade;
    // Checked after the card, so a crossfade handle lying over a card decides the cursor.
    if (crossfades_ && store_ && store_->canEdit() &&
        crossfades_->overHandle(QPointF(widgetX(document.x()), document.y())))
        shape = Qt::SizeHorCursor;
    setCursor(shape);
}

void AudioLane::leaveEvent(QEvent* event) {
    hoveredClip_.reset();
    hoveredFade_.reset();
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}

QString AudioLane::helpText(QPointF at) const {
    const QPointF document(documentX(at.x()), at.y());
    auto index = cardAt(document.x(), document.y());
    if (!index)
        return {};
    const ClipCardItem& item = snapshot_.cards[*index];
    const bool dragged = drag_ && drag_->card && drag_->clipID == item.clip.id;
    const PodcastCore::Clip& shown = dragged && drag_->preview ? *drag_->preview : item.clip;
    return ClipCardHover::helpText(item.clip, shown, fadeAt(*index, document));
}

bool AudioLane::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = helpText(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    // The clip names and the waveform's status text are painted into the tiles with the widget's
    // font, so they have to be painted anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange)
        tiles_.invalidate();
    return QWidget::event(event);
}

// Replaces Qt's default, which would treat the second press as a normal one. No `Drag` is made
// here, so the release that follows finds none and does nothing.
void AudioLane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !store_)
        return;
    const QPointF at(documentX(event->position().x()), event->position().y());
    if (auto index = cardAt(at.x(), at.y())) {
        const auto& clip = snapshot_.cards[*index].clip;
        Editing::selectRange(*store_, trackID_, clip.start, clip.start + clip.length);
    }
}

void AudioLane::dragChanged(Drag& drag, QPointF position) {
    StudioStore& store = *store_;
    if (!store.canEdit())
        return;
    drag.current = position;
    const double z = scale();
    const double dx = position.x() - drag.start.x();
    if (!drag.card) {
        // These two tools act on clips only; on empty ground a drag with them selects nothing.
        if (state_->editTool() == EditTool::grabber || state_->editTool() == EditTool::trim)
            return;
        const double top = snapshot_.row.top;
        const QPointF start = drag.start;
        const Base::UUID track = trackID_;
        // The function given to the canvas may be called after this event, so it watches the store
        // and holds copies of the start and the zoom. Its points count y from the timeline's top,
        // which is why `top` is added to the lane's start but not to `document.y()`.
        QPointer<StudioStore> guard = store_;
        TimelineCanvas* canvas = &canvas_;
        canvas_.beginInteraction(
            [guard, canvas, start, top, track, z](QPointF document) {
                if (guard)
                    selectAcrossTimeline(*guard, canvas->layout(), track, top + start.y(), document.y(),
                                         pointerFrame(start.x(), z), pointerFrame(document.x(), z));
            },
            true);
        selectAcrossTimeline(store, canvas_.layout(), trackID_, top + drag.start.y(), top + position.y(),
                             pointerFrame(drag.start.x(), z), pointerFrame(position.x(), z));
        return;
    }
    const ClipCardItem* item = nullptr;
    // Looked up by id, not by the index from the press: a new snapshot during the drag may have
    // put the card elsewhere or removed it, in which case the movement is ignored.
    for (const auto& card : snapshot_.cards)
        if (card.clip.id == drag.clipID)
            item = &card;
    if (item == nullptr)
        return;
    const PodcastCore::Clip clip = item->clip;
    // The action is chosen once, from where the press was and not from where the pointer is now,
    // so a drag keeps its meaning when the pointer leaves the spot it started on.
    if (!drag.decided) {
        drag.decided = true;
        const double width = std::max(3.0, TimelineZoom::x(clip.length, z));
        const double height = cardHeight();
        const double x0 = drag.start.x() - TimelineZoom::x(clip.start, z);
        const double y0 = drag.start.y() - inset();
        std::optional<ClipGestureAction> a;
        // Fade handles come before the tool's own zones, except with the zoom tool. `fadeHandle`
        // remembers which of the two gave the action, as the fade cases below reckon differently
        // for each.
        if (state_->editTool() != EditTool::zoom) {
            a = PodcastCore::ClipFadeGeometry(clip, width, height)
                    .action(x0, y0, !item->linkedIn, !item->linkedOut);
            drag.fadeHandle = a.has_value();
        }
        if (!a)
            a = PodcastCore::ToolHitTest::action(state_->editTool(), x0, y0, width, height);
        // The tool's hit test is not told about linked sides, so a fade it finds on one becomes a
        // plain selection.
        if ((*a == ClipGestureAction::fadeIn && item->linkedIn) ||
            (*a == ClipGestureAction::fadeOut && item->linkedOut))
            a = ClipGestureAction::select;
        drag.action = a;
        if (editsClip(*a)) {
            // A clip that is already selected keeps the whole selection as it is, so several
            // selected clips can be moved by any one of them.
            if (!store.selection().selectedTimelineClips().count(clip.id))
                store.selectTimelineClip(clip.id, drag.shift);
            if (*a == ClipGestureAction::move)
                beginTimelineMove(store, clip.id);
        }
    }
    canvas_.beginInteraction([this](QPointF document) { stepFromInteraction(document); }, true);
    const std::int64_t p = pointerFrame(position.x(), z);
    switch (*drag.action) {
    case ClipGestureAction::zoom:
    case ClipGestureAction::select:
        // Up to 2 points of movement select nothing, so a slightly shaky click does not turn into
        // a range.
        if (std::abs(dx) > 2 || std::abs(position.y() - drag.start.y()) > 2)
            selectAcrossTimeline(store, canvas_.layout(), trackID_, snapshot_.row.top + drag.start.y(),
                                 snapshot_.row.top + position.y(), pointerFrame(drag.start.x(), z), p);
        break;
    case ClipGestureAction::move:
        // Limited so the clip cannot pass the timeline's start: a card at 120 points dragged by
        // -200 moves by -120. The cards carried along follow the same limited distance.
        drag.delta = std::max(-TimelineZoom::x(clip.start, z), dx);
        drag.deltaY = position.y() - drag.start.y();
        store.timelineMove().setPixels(drag.delta);
        break;
    case ClipGestureAction::trimStart:
    case ClipGestureAction::trimEnd: {
        auto asset = store.session().asset(clip.assetID);
        if (!asset)
            break;
        // Worked out from the unchanged clip at each step, not from the last preview, so steps do
        // not add up. Without the asset its length in frames is unknown, and the case ends above
        // with no preview.
        drag.preview = *drag.action == ClipGestureAction::trimStart
                           ? PodcastCore::Edits::trimStart(clip, p, asset->frames)
                           : PodcastCore::Edits::trimEnd(clip, p, asset->frames);
        // In shuffle mode the previewed clip stays at its start and only its length changes on
        // screen.
        if (state_->editMode() == PodcastCore::EditMode::shuffle)
            drag.preview->start = clip.start;
        break;
    }
    case ClipGestureAction::fadeIn: {
        // On the handle the fade grows by the distance dragged, so it does not jump to the
        // pointer: a fade of 4,800 frames dragged 10 points at a scale of 100 becomes 9,600.
        // Elsewhere the pointer marks the fade's end directly. The clamp keeps the two fades from
        // overlapping: at a length of 48,000 with a fade-out of 12,000, the limit is 36,000.
        std::int64_t v = drag.fadeHandle ? clip.fadeIn + framesOf(dx, z) : p - clip.start;
        PodcastCore::Clip next = clip;
        next.fadeIn = std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(0, clip.length - clip.fadeOut));
        drag.preview = next;
        break;
    }
    case ClipGestureAction::fadeOut: {
        // The mirror of the fade-in: dragging to the left makes it longer, hence the minus, and
        // off the handle the distance from the pointer to the clip's end counts.
        std::int64_t v = drag.fadeHandle ? clip.fadeOut - framesOf(dx, z) : clip.start + clip.length - p;
        PodcastCore::Clip next = clip;
        next.fadeOut = std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(0, clip.length - clip.fadeIn));
        drag.preview = next;
        break;
    }
    }
    update();
}

// The step the canvas calls with a document point instead of a mouse event. It follows range
// selections and moves; a trim or a fade changes only with the next mouse movement. The y counts
// from the timeline's top, so the row's top is taken off to get back to the lane.
void AudioLane::stepFromInteraction(QPointF document) {
    if (!drag_ || !drag_->card || !drag_->action || !store_)
        return;
    const double z = scale();
    if (*drag_->action == ClipGestureAction::zoom || *drag_->action == ClipGestureAction::select) {
        selectAcrossTimeline(*store_, canvas_.layout(), trackID_, snapshot_.row.top + drag_->start.y(),
                             document.y(), pointerFrame(drag_->start.x(), z), pointerFrame(document.x(), z));
        return;
    }
    if (*drag_->action != ClipGestureAction::move)
        return;
    for (const auto& card : snapshot_.cards)
        if (card.clip.id == drag_->clipID) {
            drag_->delta = std::max(-TimelineZoom::x(card.clip.start, z), document.x() - drag_->start.x());
            drag_->deltaY = (document.y() - snapshot_.row.top) - drag_->start.y();
            drag_->current = QPointF(document.x(), document.y() - snapshot_.row.top);
            store_->timelineMove().setPixels(drag_->delta);
            update();
        }
}

void AudioLane::dragEnded(Drag drag, QPointF position) {
    // Cleared before any edit, together with the interaction and the shared move, so the cards are
    // back at their clips' own places and the edit below is what moves them.
    drag_.reset();
    StudioStore& store = *store_;
    store.timelineInteraction().end();
    store.timelineMove().reset();
    update();
    const double z = scale();
    const double dx = position.x() - drag.start.x();
    const double dy = position.y() - drag.start.y();
    if (!drag.card) {
        const std::int64_t a = pointerFrame(drag.start.x(), z);
        const std::int64_t b = pointerFrame(position.x(), z);
        // A drag can end left of the timeline's start, and either end may be the smaller one.
        const std::int64_t low = std::max<std::int64_t>(0, std::min(a, b));
        const std::int64_t high = std::max<std::int64_t>(0, std::max(a, b));
        if (!store.canEdit())
            return;
        if (state_->editTool() == EditTool::zoom) {
            // A dragged range is zoomed to; a click zooms in by two at that frame, or out by two
            // if Alt was held at the press.
            if (low < high)
                Editing::zoomToRange(store, PodcastCore::EditRange(low, high));
            else
                Editing::setZoom(store, TimelineZoom::clamped(state_->zoom() * (drag.alt ? 0.5 : 2.0)),
                                 low);
        } else if (low == high && std::abs(dx) < 2 && std::abs(dy) < 2) {
            Editing::selectTrack(store, trackID_, false);
            store.seek(low, true);
        }
        return;
    }
    if (!store.canEdit() || !drag.action) {
        // A press and release without movement still selects through the tool's click.
        if (!store.canEdit())
            return;
        // Lets `dragChanged` choose the action for the place of the click. That can also start an
        // interaction and a move, so both are ended again right after. No action afterwards means
        // the card is gone.
        drag.decided = false;
        dragChanged(drag, position);
        drag_.reset();
        store.timelineInteraction().end();
        store.timelineMove().reset();
        if (!drag.action)
            return;
    }
    std::optional<PodcastCore::Clip> found;
    for (const auto& card : snapshot_.cards)
        if (card.clip.id == drag.clipID)
            found = card.clip;
    if (!found)
        return;
    const PodcastCore::Clip clip = *found;
    const std::int64_t p = pointerFrame(position.x(), z);
    switch (*drag.action) {
    case ClipGestureAction::zoom: {
        const std::int64_t a = pointerFrame(drag.start.x(), z);
        const std::int64_t lo = std::max<std::int64_t>(0, std::min(a, p));
        const std::int64_t hi = std::max(a, p);
        if (hi > lo)
            Editing::zoomToRange(store, PodcastCore::EditRange(lo, hi));
        else
            Editing::setZoom(store, TimelineZoom::clamped(state_->zoom() * (drag.alt ? 0.5 : 2.0)), p);
        break;
    }
    case ClipGestureAction::select:
        // Only a click selects the clip and moves the playhead; a longer drag has already made its
        // range selection on the way.
        if (std::abs(dx) < 2 && std::abs(dy) < 2) {
            store.selectTimelineClip(clip.id, drag.shift);
            store.seek(p, false);
        }
        break;
    case ClipGestureAction::move: {
        // The row under the dropped card, or its own track where the layout finds none. The new
        // start comes from the limited `delta`, and the 0 catches what rounding might still put
        // before the start.
        auto target = canvas_.layout().destination(trackID_, drag.deltaY);
        const std::int64_t start = std::max<std::int64_t>(0, clip.start + framesOf(drag.delta, z));
        Editing::moveClip(store, clip.id, start, target ? *target : trackID_, true);
        break;
    }
    case ClipGestureAction::trimStart:
    case ClipGestureAction::trimEnd:
        // Passes the pointer's frame, not the preview, and leaves the final limits to the edit
        // itself.
        Editing::trimClip(store, clip.id, p, *drag.action == ClipGestureAction::trimStart);
        break;
    case ClipGestureAction::fadeIn:
        // The previewed value is already limited; without a preview the fade keeps its length.
        Editing::setClipFade(store, clip.id, drag.preview ? drag.preview->fadeIn : clip.fadeIn, true, true);
        break;
    case ClipGestureAction::fadeOut:
        Editing::setClipFade(store, clip.id, drag.preview ? drag.preview->fadeOut : clip.fadeOut, false,
                             true);
        break;
    }
}

void AudioLane::contextMenuEvent(QContextMenuEvent* event) {
    const QPointF at(documentX(event->pos().x()), event->pos().y());
    auto index = cardAt(at.x(), at.y());
    if (!index)
        return event->ignore();
    // The window owns the menu: an undo or removal from it may take this lane away.
    QMenu* menu = cardMenu(*index, QWidget::window());
    // `popup` returns at once and the menu outlives this call, so it has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// The actions hold the ids by value and a guarded pointer to the store, never the lane, so they
// still work if the lane goes while the menu is open. An index beyond the cards gives an empty
// menu.
QMenu* AudioLane::cardMenu(std::size_t index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("clipMenu"));
    if (index >= snapshot_.cards.size() || !store_)
        return menu;
    const ClipCardItem item = snapshot_.cards[index];
    const Base::UUID clipID = item.clip.id;
    const Base::UUID trackID = trackID_;
    QPointer<StudioStore> store = store_;
    // Run first by the actions that take no clip id, since those work on the current selection.
    // The ones that remove a fade name the clip and leave the selection as it is.
    auto select = [store, clipID] {
        if (store)
            store->selectTimelineClip(clipID, false);
    };
    menu->addMenu(clipColorMenu(*store_, trackID, clipID, menu));
    if (item.clip.linkedVideoClipID) {
        QAction* link = menu->addAction(QStringLiteral("Magnetisch mit Bild verbinden"));
        link->setCheckable(true);
        // A session that has no choice stored counts as linked.
        link->setChecked(store_->session().detachedAudioLinking.value_or(true));
        QObject::connect(link, &QAction::triggered, menu, [store](bool on) {
            if (store)
                setDetachedAudioLinking(*store, on);
        });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Am Cursor teilen")), &QAction::triggered, menu,
                     [store, select] {
                         select();
                         if (store)
                             Editing::split(*store);
                     });
    QObject::connect(menu->addAction(QStringLiteral("Fades …")), &QAction::triggered, menu, [store, select] {
        select();
        if (store)
            Editing::createFades(*store);
    });
    // Offered only for a fade of at least one frame on a side that is not linked; the fade-out
    // below follows the same rule.
    if (item.clip.fadeIn >= 1 && !item.linkedIn)
        QObject::connect(menu->addAction(QStringLiteral("Fade-in entfernen")), &QAction::triggered, menu,
                         [store, clipID] {
                             if (store)
                                 Editing::setClipFade(*store, clipID, 0, true, true);
                         });
    if (item.clip.fadeOut >= 1 && !item.linkedOut)
        QObject::connect(menu->addAction(QStringLiteral("Fade-out entfernen")), &QAction::triggered, menu,
                         [store, clipID] {
                             if (store)
                                 Editing::setClipFade(*store, clipID, 0, false, true);
                         });
    QObject::connect(menu->addAction(QStringLiteral("Kopieren")), &QAction::triggered, menu, [store, select] {
        select();
        if (store)
            Editing::copySelection(*store);
    });
    QObject::connect(menu->addAction(QStringLiteral("Duplizieren")), &QAction::triggered, menu,
                     [store, select] {
                         select();
                         if (store)
                             Editing::duplicate(*store);
                     });
    QObject::connect(menu->addAction(QStringLiteral("Löschen")), &QAction::triggered, menu, [store, select] {
        select();
        if (store)
            Editing::deleteClip(*store, false);
    });
    return menu;
}

} // namespace KorvelPodcast
