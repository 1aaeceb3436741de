/*
 * Draws one video track of the timeline as a row of clip cards and turns mouse input on it into
 * selections, moves, trims, zooms and menu commands. videoLaneSnapshot copies the session into
 * plain card items, and painting, hit tests and trim handles work from that copy, with sliceOf
 * giving them the same card positions. A gesture runs from press through changes to release and
 * shows a preview held in action_, movement_ and trimPreview_; clip moves and trims reach the
 * session on release. Positions are document points, with the canvas offset subtracted for
 * drawing. While a drag runs, the canvas also calls back with document positions.
 */
#include "KorvelPodcast/Timeline/VideoLane.hpp"

#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/ClipFades.hpp"
#include "KorvelPodcast/Timeline/FileDrops.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Timeline/VideoTrimHandle.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoFilmstrip.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/SymbolIcons.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/Editing/EditDisplayMath.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

namespace {

using PodcastCore::ClipGestureAction;
using PodcastCore::EditTool;
using PodcastCore::VideoClip;
namespace Zoom = PodcastCore::TimelineZoom;
namespace Geometry = VideoLaneGeometry;

// The title strip and the strip below it stack from the card's top. With sound that is 21 + 32 +
// 40 points, without sound 21 + 72, so both layouts end 93 points down. A change to one height
// needs the matching change in paintCard.
constexpr double titleHeight = 21;
constexpr double waveformHeight = 40;
// More trim edges than this per lane are left to the card's own gesture.
constexpr std::size_t handleLimit = 256;

QColor grey(double white, double alpha = 1) {
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white),
                            static_cast<float>(alpha));
}

QColor paletteColor(std::int64_t id) {
    const auto c = PodcastCore::AudioClipColor::value(id);
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue));
}

// Lifts each channel by 0.48 and caps it at 1, so the waveform stands out against a strip filled
// with the same palette colour: 0.3 becomes 0.78 and 0.6 becomes 1. Id 0 is taken out first and
// drawn in white.
QColor ink(std::int64_t id) {
    if (id == 0)
        return Qt::white;
    const auto c = PodcastCore::AudioClipColor::value(id);
    const auto up = [](double v) { return static_cast<float>(std::min(v + 0.48, 1.0)); };
    return QColor::fromRgbF(up(c.red), up(c.green), up(c.blue));
}

// Points per sample at the clamped zoom.
double perFrame(double zoom) {
    // Zoom is points per second and positions are samples at 48,000 a second. At a clamped zoom of
    // 96 one sample is 0.002 points wide, so a clip of 48,000 samples takes 96 points.
    return Zoom::clamped(zoom) / 48'000;
}

// The inverse of perFrame for a document x: dividing by the zoom gives seconds, which are then
// turned into samples. A drag past the left end gives a negative x, so the release handlers raise
// their range ends to 0 themselves.
std::int64_t pointerFrames(double x, double zoom) {
    return PodcastCore::frames(x / Zoom::clamped(zoom));
}

const QPixmap& filmGlyph() {
    // Built on the first call and kept, so that painting many cards does not render the symbol
    // again for each of them. The first call comes from painting, when the application object a
    // pixmap needs already exists.
    static const QPixmap glyph = symbolIcon(Symbol::film).pixmap(10, 10);
    return glyph;
}

} // namespace

// ---- geometry ----

double Geometry::rowTop(const PodcastCore::Session& session, std::int64_t trackID) {
    // Video rows start below the visible audio tracks and, with multicam on, below the programme
    // lane. The third video track (index 2) therefore sits two lane heights under that start. An
    // unknown track ID falls through to the top of the first video row instead of failing.
    const PodcastCore::TrackVerticalLayout audio(session.visibleAudioTracks(), {});
    double top = audio.height() + (session.video.multicam.enabled ? programLaneHeight : 0);
    const auto& tracks = session.video.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == trackID)
            return top + laneHeight * static_cast<double>(i);
    return top;
}

PodcastCore::ClipDrawSlice Geometry::slice(const VideoClip& shown, double zoom, double movement,
                                           const PodcastCore::TimelineDrawWindow& window) {
    // Movement is in points and added after scaling, so a dragged card shifts on screen without a
    // change to its sample position. The window then limits the slice to the stretch being drawn.
    const double p = perFrame(zoom);
    return PodcastCore::ClipDrawSlice(p * static_cast<double>(shown.start) + movement,
                                      p * static_cast<double>(shown.length), window);
}

std::optional<QRectF> Geometry::rangeBand(const std::optional<PodcastCore::EditRange>& range, bool active,
                                          double zoom, const PodcastCore::TimelineDrawWindow& window) {
    // Gives the band in document points, cut to the draw window. At 0.002 points per sample,
    // samples 0 to 96,000 span 0 to 192; a window starting at 100 leaves a band from 100 to 192.
    // An inactive lane, no range, or nothing left after the cut gives no band, and a reversed
    // range counts as zero width.
    if (!active || !range)
        return std::nullopt;
    const double p = perFrame(zoom);
    const double x0 = static_cast<double>(range->lower) * p;
    const double x1 = x0 + std::max(0.0, static_cast<double>(range->upper - range->lower) * p);
    const double left = std::max(window.origin, x0);
    const double right = std::min(window.origin + window.width, x1);
    if (right - left <= 0)
        return std::nullopt;
    return QRectF(left, 0, right - left, laneHeight);
}

VideoLaneSnapshot videoLaneSnapshot(const StudioStore& store, const PodcastCore::VideoTrack& track,
                                    const PodcastCore::TimelineDrawWindow& window) {
    const auto& session = store.session();
    VideoLaneSnapshot s;
    s.track = track;
    s.rowTop = Geometry::rowTop(session, track.id);
    s.window = window;
    const TimelineState& state = timelineState(store);
    s.zoom = state.zoom();
    s.tool = state.editTool();
    s.canEdit = store.canEdit();
    const StudioSelection& selection = store.selection();
    // The range band shows on this lane when video editing has the focus and this is the selected
    // video track, or when timeline clips are selected, whichever track they are on.
    s.rangeActive = (selection.videoEditingFocused() && selection.selectedVideoTrack() == track.id) ||
                    !selection.selectedTimelineClips().empty();
    // The first audio track tied to this video track supplies colour and gain for the cards.
    // Without one, cards have hasSoundTrack false and the colour menu leaves them out.
    const PodcastCore::Track* sound = nullptr;
    for (const auto& t : session.tracks)
        if (t.videoTrackID && *t.videoTrackID == track.id) {
            sound = &t;
            break;
        }
    const auto& video = session.video;
    for (const auto& clip : video.clipsOn(track.id)) {
        VideoCardItem item;
        item.clip = clip;
        item.selected = clip.id == store.selection().selectedVideoClip() ||
                        store.selection().selectedVideoClips().count(clip.id) > 0;
        // A clip may refer to an asset that is not in the list. Its card is still made, with
        // hasAsset false and a duration of 0, so consumers must check hasAsset before they use the
        // duration.
        const auto asset = std::find_if(video.assets.begin(), video.assets.end(),
                                        [&](const auto& a) { return a.id == clip.assetID; });
        item.hasAsset = asset != video.assets.end();
        item.still = item.hasAsset && asset->isStillImage();
        item.assetDuration = item.hasAsset ? asset->duration : 0;
        if (auto attached = session.attachedAudio(clip)) {
            attached->waveform.clear(); // the view reads the peaks itself
            item.sound = std::move(*attached);
        }
        item.hasSoundTrack = sound != nullptr;
        if (sound) {
            const PodcastCore::Clip* linked = nullptr;
            for (const auto& c : sound->clips)
                if (c.linkedVideoClipID && *c.linkedVideoClipID == clip.id) {
                    linked = &c;
                    break;
                }
            // A colour set on the linked sound clip wins over the track's colour. Gain has no such
            // fallback to the track: a video clip with no linked sound clip is drawn at 0 dB.
            item.colorID = linked && linked->color ? *linked->color : sound->color;
            item.gainDB = linked ? linked->gainDB : 0;
        }
        s.cards.push_back(std::move(item));
    }
    return s;
}

// ---- lane ----

VideoLane::VideoLane(StudioStore& store, TimelineCanvas& canvas, std::int64_t track, QWidget* parent)
    : QWidget(parent), store_(&store), state_(&timelineState(store)), canvas_(canvas), trackID_(track) {
    setObjectName(QStringLiteral("videoLane%1").arg(track));
    // With this attribute Qt does not clear the background, so the lane has to cover the whole
    // update area itself. The first fill in paintLane does that; without it, old pixels would stay
    // behind.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    drop_ = new MediaDropTarget(store, std::nullopt, track, this);
    drop_->hide();
    // The drop target is a child in lane coordinates and asks for the offset through this callback
    // when it needs it, so scrolling does not have to be pushed to it. The canvas is used without
    // a null check throughout, so it must outlive the lane.
    drop_->scrollOffset = [this] { return canvas_.offset(); };
    connect(&video(store), &NativeVideoDisplay::postersChanged, this, [this] { update(); });
}

VideoLane::~VideoLane() = default;

void VideoLane::setSnapshot(VideoLaneSnapshot snapshot) {
    // An equal snapshot costs nothing further, which makes repeated refreshes cheap. The first one
    // is taken even if it equals the default snapshot, because rebuilds_ above 0 is also how
    // setWindow knows that there is something to redraw.
    if (rebuilds_ > 0 && snapshot == snapshot_)
        return;
    // The new snapshot must be in place before the waveform views are pruned and the handles laid
    // out: both look clips up through it, and with the old one they would keep views for clips
    // that are gone.
    snapshot_ = std::move(snapshot);
    ++rebuilds_;
    // Waveform views of clips that left the lane go.
    for (auto it = waveforms_.begin(); it != waveforms_.end();)
        it = item(it->first) ? std::next(it) : waveforms_.erase(it);
    layoutHandles();
    update();
}

void VideoLane::setWindow(const PodcastCore::TimelineDrawWindow& window) {
    // Swaps just the draw window and leaves the cards as they are, so the session need not be read
    // again. Before the first snapshot there are no cards to place, and the window arrives with
    // that snapshot.
    if (rebuilds_ == 0 || window == snapshot_.window)
        return;
    snapshot_.window = window;
    ++rebuilds_;
    layoutHandles();
    update();
}

void VideoLane::scrolled() {
    // Scrolling inside the draw window leaves the snapshot untouched, but the trim handles are
    // real child widgets in lane coordinates. They have to be placed again from the current canvas
    // offset, or they would drift away from their painted cards.
    layoutHandles();
    update();
}

double VideoLane::scale() const {
    return Zoom::clamped(state_ ? state_->zoom() : 0.5);
}

double VideoLane::widgetX(double documentX) const {
    // With the canvas scrolled to 300, document position 1,000 is drawn at 700, and documentX
    // turns 700 back into 1,000. Hit tests and gesture starts use document positions, so a scroll
    // in the middle of a drag does not shift them.
    return documentX - canvas_.offset();
}

double VideoLane::documentX(double x) const {
    return x + canvas_.offset();
}

const VideoCardItem* VideoLane::item(const Base::UUID& clip) const {
    // The result points into snapshot_.cards and is valid until the next setSnapshot. Code that
    // goes on to run store commands should copy the clip first, as cardChanged and cardEnded do. A
    // null result means that the clip has left the lane.
    for (const auto& card : snapshot_.cards)
        if (card.clip.id == clip)
            return &card;
    return nullptr;
}

std::optional<ClipGestureAction> VideoLane::action() const {
    return action_;
}

PodcastCore::ClipDrawSlice VideoLane::sliceOf(const VideoCardItem& card) const {
    const Base::UUID& clip = card.clip.id;
    // The card under the gesture takes its trim preview and its own movement. Cards moved along
    // with another one read their shift from the store, which is how a group drag shows on other
    // lanes too. The anchor is left out there because its own lane already shifts it through
    // movement_.
    const bool own = action_ && gestureClip_ == clip;
    const VideoClip& shown = own && trimPreview_ ? *trimPreview_ : card.clip;
    double movement = own ? movement_ : 0;
    if (!own && store_) {
        // Carried along by another card's move.
        const auto& move = store_->timelineMove();
        if (!move.ids().empty() && move.ids().count(clip) && !(move.anchor() && *move.anchor() == clip))
            movement = move.pixels();
    }
    return Geometry::slice(shown, snapshot_.zoom, movement, snapshot_.window);
}

std::optional<std::size_t> VideoLane::cardAt(QPointF document) const {
    if (document.y() < Geometry::cardTop || document.y() >= Geometry::cardTop + Geometry::cardHeight)
        return std::nullopt;
    // Searches from the back because cards are painted front to back in list order, so where two
    // overlap the one drawn on top is hit. The test includes the left edge and excludes the right,
    // which gives a shared border to the card on the right. Very short clips count as one point
    // wide, as in painting, and so stay clickable.
    for (std::size_t i = snapshot_.cards.size(); i-- > 0;) {
        const auto slice = sliceOf(snapshot_.cards[i]);
        if (!slice.isVisible())
            continue;
        const double width = std::max(slice.width, 1.0);
        if (document.x() >= slice.origin && document.x() < slice.origin + width)
            return i;
    }
    return std::nullopt;
}

VideoTrimHandle* VideoLane::trimHandle(const Base::UUID& clip) const {
    auto it = handles_.find(clip);
    return it == handles_.end() ? nullptr : it->second;
}

void VideoLane::layoutHandles() {
    // Handles exist for visible cards under the trim or smart tool while editing is allowed. In
    // other states kept starts empty, and the last loop removes what is there apart from a handle
    // in mid-drag.
    const bool edges = store_ && snapshot_.canEdit &&
                       (snapshot_.tool == EditTool::trim || snapshot_.tool == EditTool::smart);
    std::map<Base::UUID, VideoTrimHandle*> kept;
    if (edges)
        for (const auto& card : snapshot_.cards) {
            if (kept.size() >= handleLimit)
                break;
            const std::optional<PodcastCore::ClipDrawSlice> slice = sliceOf(card);
            if (!slice->isVisible())
                continue;
            VideoTrimHandle* handle = trimHandle(card.clip.id);
            if (!handle) {
                handle = new VideoTrimHandle(this);
                // The callbacks hold the clip's ID and not the card, since a handle is reused
                // across snapshots while the card items are replaced.
                const Base::UUID id = card.clip.id;
                handle->scrollOffset = [this] { return canvas_.offset(); };
                handle->begin = [this, id](bool start, double x) { handleBegan(id, start, x); };
                handle->drag = [this](double dx) { handleDragged(dx); };
                handle->end = [this](double dx) { handleEnded(dx); };
            }
            const double left = widgetX(slice->origin);
            // Widgets sit on whole points and cards do not, so the box is widened outwards. A card
            // from 10.6 to 30.6 gets a handle from 10 to 31, 21 points wide.
            handle->setGeometry(static_cast<int>(std::floor(left)), static_cast<int>(Geometry::cardTop),
                                std::max(1, static_cast<int>(std::ceil(left + std::max(slice->width, 1.0)) -
                                                             std::floor(left))),
                                static_cast<int>(Geometry::cardHeight));
            // The handle needs the clip's full width and how much of it lies to the left of the
            // handle to find the true edges. The fraction lost to rounding down, 0.6 for a card at
            // 10.6, is added back so that the edges match the painted card.
            handle->configure(snapshot_.tool, slice->fullWidth,
                              slice->localOrigin + (left - std::floor(left)));
            kept[card.clip.id] = handle;
        }
    // What was not kept goes: cards that left the view, a changed tool, or cards past the limit.
    // deleteLater waits for the event loop, so a handle whose own event handler is still running
    // is not destroyed underneath it.
    for (auto& [id, handle] : handles_)
        if (!kept.count(id)) {
            // A handle in its own drag stays until the release.
            if (handle->active())
                kept[id] = handle;
            else
                handle->deleteLater();
        }
    handles_ = std::move(kept);
}

// ---- painting ----

void VideoLane::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    paintLane(p, QRectF(event->rect()));
}

void VideoLane::paintLane(QPainter& p, const QRectF& area) {
    // Painted from back to front: background, ticks, cards, the empty-lane hint, the range band
    // over the cards, and last the dividing line at the bottom. The window decides which ticks
    // exist, the update area which of them are drawn.
    p.fillRect(area, grey(0.045));
    const auto& window = snapshot_.window;
    const double z = snapshot_.zoom;
    const double offset = canvas_.offset();
    // Opaque lines over the background: translucent ones of a hundred rows go to the raster engine's pool.
    static const QColor tickColour = StudioColors::over(grey(0.045), grey(1, 0.09));
    p.setPen(QPen(tickColour, 0.5));
    for (std::int64_t tick : Zoom::visibleTicks(window.origin, window.width, z)) {
        const double x = perFrame(z) * static_cast<double>(tick) - offset;
        if (x >= area.left() - 1 && x <= area.right() + 1)
            p.drawLine(QPointF(x, 0), QPointF(x, Geometry::laneHeight));
    }
    for (const auto& card : snapshot_.cards)
        paintCard(p, card, area);
    if (snapshot_.cards.empty()) {
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(palette().color(QPalette::PlaceholderText));
        // drawText takes the baseline, so adding the ascent puts the top of the text at 45. The x
        // is measured from the draw window's left edge, 20 points in, less the scroll offset.
        p.drawText(QPointF(window.origin + 20 - offset, 45 + QFontMetricsF(font).ascent()),
                   QStringLiteral("MOV / MP4 / M4V hier ablegen oder Video importieren"));
    }
    if (store_)
        if (const auto band =
                Geometry::rangeBand(store_->selectionRange().range(), snapshot_.rangeActive, z, window))
            paintTranslucent(p, band->translated(-offset, 0), grey(1, 0.16),
                             [&](QPainter& painter, const QColor& colour) {
                                 painter.fillRect(band->translated(-offset, 0), colour);
                             });
    p.fillRect(QRectF(area.left(), Geometry::laneHeight - 1, area.width(), 1), grey(1, 0.1));
}

void VideoLane::paintCard(QPainter& p, const VideoCardItem& card, const QRectF& reach) {
    const std::optional<PodcastCore::ClipDrawSlice> slice = sliceOf(card);
    const bool own = action_ && gestureClip_ == card.clip.id;
    // The card being dragged passes this test even when its slice lies outside the window; the
    // next test still drops it when it does not touch the area to be painted.
    if (!slice->isVisible() && !own)
        return;
    const double width = std::max(slice->width, 1.0);
    const double left = widgetX(slice->origin);
    if (left > reach.right() + 1 || left + width < reach.left() - 1)
        return;
    const VideoClip& shown = own && trimPreview_ ? *trimPreview_ : card.clip;
    // The vertical shift is a picture effect of the drag. The clip stays on its track until
    // cardEnded turns the distance into a target lane.
    const QRectF area(left, Geometry::cardTop + (own ? movementY_ : 0), width, Geometry::cardHeight);
    p.save();
    if (!snapshot_.canEdit)
        p.setOpacity(0.5);
    const QColor fill = card.selected ? QColor::fromRgbF(0.17f, 0.35f, 0.55f) : grey(0.15);
    // Narrow cards need no rounded outline: the corners would not show.
    const bool round = width >= 8;
    QPainterPath outline;
    if (round) {
        outline.addRoundedRect(area, 4, 4);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(outline, fill);
        // A rectangle clip: a rounded clip path costs the raster engine a mask per card. The strips reach
        // only into the bottom corners, which are given back to the lane below.
        p.setClipRect(area, Qt::IntersectClip);
    } else {
        p.fillRect(area, fill);
        p.setClipRect(area, Qt::IntersectClip);
    }
    if (width > 16) {
        QFont font = p.font();
        font.setPixelSize(9);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        p.setPen(grey(1, 0.9));
        const QRectF title(area.x() + 7, area.y(), area.width() - 14, titleHeight);
        p.drawPixmap(QPointF(title.x(), title.y() + 5.5), filmGlyph());
        p.drawText(title.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QString::fromStdString(card.clip.name));
    }
    const bool sound = card.sound.has_value();
    // The waveform takes 40 of the 72 points below the title, leaving 32 for the pictures.
    const double posterHeight = sound ? 32 : 72;
    if (store_) {
        const auto& posters = video(*store_).posters();
        const auto found = posters.find(card.clip.assetID);
        if (found != posters.end() && !found->second.empty()) {
            // The strip needs a duration to map pictures to time. A still has no running time of
            // its own, so the shown length is used and follows a trim preview. A missing asset
            // gives 1 instead of the 0 stored on the card.
            const std::int64_t duration = !card.hasAsset ? 1 : card.still ? shown.length : card.assetDuration;
            const VideoFilmstrip strip(found->second, duration, shown.offset, slice->localOrigin,
                                       snapshot_.zoom);
            p.save();
            // Multiplied into the present opacity, so a locked lane stays dimmed: 0.5 times 0.82
            // gives 0.41. Setting 0.82 outright would make the pictures brighter than the rest of
            // their card.
            p.setOpacity(p.opacity() * 0.82);
            p.translate(area.x(), area.y() + titleHeight);
            strip.draw(p, area.width(), posterHeight);
            p.restore();
        }
    }
    if (sound && store_) {
        const QRectF wave(area.x(), area.y() + titleHeight + posterHeight, area.width(), waveformHeight);
        QColor back = paletteColor(card.colorID);
        back.setAlphaF(0.8f);
        p.fillRect(wave, StudioColors::over(fill, back));
        AssetWaveformInput input;
        input.asset = *card.sound;
        input.root = store_->workRoot();
        input.offset = shown.offset;
        input.length = shown.length;
        input.scale = Zoom::clamped(snapshot_.zoom);
        input.localOffset = slice->localOrigin;
        input.compact = true;
        input.placement = shown.start;
        input.ink = ink(card.colorID);
        input.gainDB = card.gainDB;
        // Inside this block store is the waveform view, not the studio store. It is made when the
        // clip is first painted with sound and then kept by clip ID, so later paints only update
        // its input. setSnapshot drops it once the clip is gone.
        auto& store = waveforms_[card.clip.id];
        if (!store) {
            QPointer<VideoLane> self = this;
            store = std::make_unique<AssetWaveformView>([self] {
                if (self)
                    self->update();
            });
        }
        // update must come before paint so that the view draws for the present trim, zoom and
        // width. The pixel ratio of the paint device lets it work at the screen's real resolution,
        // with 1 as the fallback if there is no device.
        store->update(input, wave.width(), p.device() ? p.device()->devicePixelRatioF() : 1);
        store->paint(p, wave, reach);
    }
    // The outline is centred on the card's edge, so half of a 1.5 point stroke lies outside the
    // area. With the clip still on, that half would be cut away. The restore at the end brings
    // back the earlier clip state.
    p.setClipping(false);
    if (round && (sound || card.hasAsset)) {
        const double r = 4;
        QPainterPath corners;
        // Each corner piece is the part between the arc and the square corner: from 4 points above
        // the bottom, along the quarter circle to 4 points in from the side, then out to the
        // corner. Filled with the lane's background grey, it makes the square strips look rounded.
        corners.moveTo(area.left(), area.bottom() - r);
        corners.arcTo(QRectF(area.left(), area.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
        corners.lineTo(area.left(), area.bottom());
        corners.closeSubpath();
        corners.moveTo(area.right() - r, area.bottom());
        corners.arcTo(QRectF(area.right() - 2 * r, area.bottom() - 2 * r, 2 * r, 2 * r), 270, 90);
        corners.lineTo(area.right(), area.bottom());
        corners.closeSubpath();
        p.fillPath(corners, grey(0.045));
    }
    if (round && card.selected) {
        p.setPen(QPen(Qt::white, 1.5));
        p.drawPath(outline);
    } else if (round) {
        // The half-clear outline needs a bounding area one point larger than the card, since the
        // stroke reaches past its edge. Cards under 8 points wide get no outline, selected or not;
        // their fill alone shows the selection.
        paintTranslucent(p, area.adjusted(-1, -1, 1, 1), grey(1, 0.3),
                         [&](QPainter& painter, const QColor& c) {
                             painter.setRenderHint(QPainter::Antialiasing, true);
                             painter.setBrush(Qt::NoBrush);
                             painter.setPen(QPen(c, 0.5));
                             painter.drawPath(outline);
                         });
    }
    p.restore();
}

// ---- card gestures ----

void VideoLane::mousePressEvent(QMouseEvent* event) {
    // Ignoring the event hands it on to the parent widget. No press is stored in that case, so the
    // move and release handlers return at once for the same drag.
    if (event->button() != Qt::LeftButton || !store_ || !store_->canEdit())
        return event->ignore();
    Press press;
    press.start = QPointF(documentX(event->position().x()), event->position().y());
    press.shift = event->modifiers() & Qt::ShiftModifier;
    press.alt = event->modifiers() & Qt::AltModifier;
    // Whether the press hit a card is decided here and holds until the release. The index then
    // serves as a yes or no; later steps find the clip by clipID, because a new snapshot may
    // change the order of the cards.
    press.card = cardAt(press.start);
    if (press.card)
        press.clipID = snapshot_.cards[*press.card].clip.id;
    // Must be stored before the first change runs, as both cardChanged and backgroundChanged read
    // the start position from press_.
    press_ = press;
    // A press is the gesture's first change: a click ends it too.
    if (press.card)
        cardChanged(press.start);
    else
        backgroundChanged(press.start);
}

void VideoLane::mouseMoveEvent(QMouseEvent* event) {
    if (!press_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF at(documentX(event->position().x()), event->position().y());
    if (press_->card)
        cardChanged(at);
    else
        backgroundChanged(at);
}

void VideoLane::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != Qt::LeftButton)
        return;
    const QPointF at(documentX(event->position().x()), event->position().y());
    if (press_->card)
        cardEnded(at);
    else
        backgroundEnded(at);
    // Cleared last because the end handlers still read the start position and the modifier keys
    // from it.
    press_.reset();
}

void VideoLane::cardChanged(QPointF position) {
    StudioStore& store = *store_;
    if (!store.canEdit())
        return;
    const VideoCardItem* card = item(press_->clipID);
    if (!card)
        return;
    // A copy, because the selection commands below run while the card pointer refers to snapshot_,
    // which a refresh replaces.
    const VideoClip clip = card->clip;
    const double p = perFrame(state_->zoom());
    const QPointF start = press_->start;
    // The action is chosen once, from where in the card the press fell and which tool is active,
    // and then stays fixed, so a trim does not become a move when the pointer leaves the edge.
    // With a press at 300 and the clip starting at 250, the hit test gets x = 50.
    if (!action_) {
        gestureClip_ = clip.id;
        const double x = start.x() - p * static_cast<double>(clip.start);
        const double y = start.y() - Geometry::cardTop;
        action_ = PodcastCore::ToolHitTest::videoAction(
            state_->editTool(), x, y, p * static_cast<double>(clip.length), Geometry::cardHeight);
        // A clip already in the selection is not selected again, so that dragging one of several
        // selected clips keeps the group together. Select and zoom leave the selection alone here;
        // a click with the select action picks the clip in cardEnded.
        if (*action_ != ClipGestureAction::select && *action_ != ClipGestureAction::zoom) {
            if (!store.selection().selectedTimelineClips().count(clip.id))
                store.selectTimelineClip(clip.id, press_->shift);
            if (*action_ == ClipGestureAction::move)
                beginTimelineMove(store, clip.id);
        }
    }
    const double dx = position.x() - start.x();
    // Movement of up to 2 points counts as a click, so a slightly unsteady hand does not replace
    // the range.
    if ((*action_ == ClipGestureAction::select || *action_ == ClipGestureAction::zoom) && std::abs(dx) > 2)
        Editing::selectVideoRange(store, clip.trackID, pointerFrames(start.x(), state_->zoom()),
                                  pointerFrames(position.x(), state_->zoom()));
    QPointer<VideoLane> self = this;
    canvas_.beginInteraction(
        [self](QPointF document) {
            if (self)
                self->cardStep(document);
        },
        false);
    if (*action_ == ClipGestureAction::move) {
        // Stops the card at the start of the timeline. A clip at sample 48,000 with 0.002 points
        // per sample has 96 points of room, so a pull of -150 becomes -96. The same value goes to
        // the store so that the other selected clips follow by the same distance.
        movement_ = std::max(dx, -p * static_cast<double>(clip.start));
        movementY_ = position.y() - start.y();
        store.timelineMove().setPixels(movement_);
    }
    updateTrim(dx);
    update();
}

void VideoLane::cardStep(QPointF document) {
    if (!store_ || !press_ || !action_)
        return;
    StudioStore& store = *store_;
    const VideoCardItem* card = item(press_->clipID);
    if (!card)
        return;
    // Does for a canvas callback what cardChanged does for a mouse move, measured from the same
    // start. It chooses no action and leaves movementY_ alone. The checks at the top let a call
    // without a running press or action pass without effect.
    const double dx = document.x() - press_->start.x();
    updateTrim(dx);
    if (*action_ == ClipGestureAction::move) {
        movement_ = std::max(dx, -perFrame(state_->zoom()) * static_cast<double>(card->clip.start));
        store.timelineMove().setPixels(movement_);
    }
    if (*action_ == ClipGestureAction::select || *action_ == ClipGestureAction::zoom)
        Editing::selectVideoRange(store, card->clip.trackID,
                                  pointerFrames(press_->start.x(), state_->zoom()),
                                  pointerFrames(document.x(), state_->zoom()));
    update();
}

void VideoLane::updateTrim(double dx) {
    if (!store_ || !action_ ||
        (*action_ != ClipGestureAction::trimStart && *action_ != ClipGestureAction::trimEnd))
        return;
    const VideoCardItem* card = item(gestureClip_);
    if (!card)
        return;
    const StudioStore& store = *store_;
    const bool startEdge = *action_ == ClipGestureAction::trimStart;
    const VideoClip& clip = card->clip;
    const std::int64_t edge = startEdge ? clip.start : clip.end();
    const auto rate = store.session().video.frameRate;
    // The edge moves by the drag distance and is then snapped to the video's frame rate. At 25
    // pictures a second the possible targets lie 1,920 samples apart, so pointer moves that stay
    // on one target return before the timeline is copied.
    const std::int64_t target =
        PodcastCore::snap(rate, edge + PodcastCore::EditDisplayMath::frameDelta(dx, state_->zoom()));
    if (trimTarget_ == target)
        return;
    trimTarget_ = target;
    // The trim is tried on a copy of the video timeline under the current edit mode, and just this
    // clip is taken from the result. The session stays unchanged until the release. The target was
    // noted beforehand, so a refused one is not tried again while the pointer rests there.
    PodcastCore::VideoTimeline copy = store.session().video;
    try {
        PodcastCore::VideoEdits::trim(clip.id, target, startEdge, state_->editMode(), copy);
    } catch (...) {
        // A refused trim keeps the last preview.
        return;
    }
    trimPreview_.reset();
    for (const auto& c : copy.clips)
        if (c.id == clip.id) {
            trimPreview_ = c;
            break;
        }
    update();
}

void VideoLane::resetGesture() {
    // Clears the preview on this lane and the shift shared with other lanes, and ends the canvas
    // interaction. press_ and gestureClip_ are left alone: cardEnded still needs the press after
    // this call.
    action_.reset();
    movement_ = 0;
    movementY_ = 0;
    trimPreview_.reset();
    trimTarget_.reset();
    if (store_) {
        store_->timelineInteraction().end();
        store_->timelineMove().reset();
    }
    update();
}

void VideoLane::cardEnded(QPointF position) {
    if (!store_)
        return;
    StudioStore& store = *store_;
    // The results are copied before resetGesture wipes them, and the reset comes before any
    // command, so the lane no longer shows a preview when the session changes. It also runs when
    // the clip has vanished or editing was locked during the drag.
    const std::optional<ClipGestureAction> action = action_;
    const double movement = movement_;
    const std::optional<VideoClip> preview = trimPreview_;
    const Base::UUID id = gestureClip_;
    resetGesture();
    layoutHandles();
    const VideoCardItem* card = item(id);
    if (!action || !card || !store.canEdit())
        return;
    const VideoClip clip = card->clip;
    const QPointF start = press_->start;
    const double dx = position.x() - start.x();
    const double dy = position.y() - start.y();
    const double zoom = state_->zoom();
    // A move uses the limited movement last shown, so the clip lands where its picture was. The
    // delta also serves the trims below when no preview exists.
    const std::int64_t delta =
        PodcastCore::EditDisplayMath::frameDelta(*action == ClipGestureAction::move ? movement : dx, zoom);
    switch (*action) {
    // A drag of 3 points or more zooms to the range it covers. Anything shorter is a click that
    // doubles the zoom at that position, or halves it with Alt held: 100 becomes 200 or 50, before
    // clamping.
    case ClipGestureAction::zoom: {
        const std::int64_t a = pointerFrames(start.x(), zoom);
        const std::int64_t b = pointerFrames(position.x(), zoom);
        const std::int64_t lo = std::max<std::int64_t>(std::min(a, b), 0);
        if (std::abs(dx) >= 3)
            Editing::zoomToRange(store,
                                 PodcastCore::EditRange(lo, std::max<std::int64_t>(std::max(a, b), 0)));
        else
            Editing::setZoom(store, Zoom::clamped(zoom * (press_->alt ? 0.5 : 2.0)), lo);
        break;
    }
    case ClipGestureAction::select:
        // A click selects the clip and seeks to a position snapped to the frame rate. After a
        // longer drag there is nothing left to do, since the range was already set while dragging.
        if (std::abs(dx) < 3) {
            store.selectTimelineClip(clip.id, press_->shift);
            store.seek(PodcastCore::snap(store.session().video.frameRate, pointerFrames(position.x(), zoom)),
                       false);
        }
        break;
    case ClipGestureAction::move: {
        const auto& tracks = store.session().video.tracks;
        std::int64_t index = 0;
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].id == clip.trackID) {
                index = static_cast<std::int64_t>(i);
                break;
            }
        // The vertical distance is rounded to whole lanes, so a card changes track once it has
        // passed half a lane. From index 1 of three tracks, a drag of -0.6 lanes gives index 0 and
        // one of +5 lanes stops at 2. Limiting to 64 first keeps the conversion to an integer in
        // range.
        const double lanes = std::round(dy / Geometry::laneHeight);
        const std::int64_t count = static_cast<std::int64_t>(tracks.size());
        const std::int64_t target =
            std::clamp<std::int64_t>(index + static_cast<std::int64_t>(std::clamp(lanes, -64.0, 64.0)), 0,
                                     std::max<std::int64_t>(count - 1, 0));
        // With no tracks the clamped target would still be 0, so this must come before the list is
        // indexed.
        if (count == 0)
            break;
        Editing::moveVideo(store, clip.id, std::max<std::int64_t>(clip.start + delta, 0),
                           tracks[static_cast<std::size_t>(target)].id, true);
        break;
    }
    case ClipGestureAction::trimStart:
        // Commits the edge shown in the preview, which already includes snapping and the limits of
        // the edit mode. The raw drag distance is the fallback if no preview came about.
        Editing::trimVideo(store, clip.id, preview ? preview->start : clip.start + delta, true);
        break;
    case ClipGestureAction::trimEnd:
        Editing::trimVideo(store, clip.id, preview ? preview->end() : clip.end() + delta, false);
        break;
    // Fades have no command on video cards, so such a gesture ends with the reset above and
    // changes nothing.
    case ClipGestureAction::fadeIn:
    case ClipGestureAction::fadeOut:
        break;
    }
}

// ---- trim edges ----

void VideoLane::handleBegan(const Base::UUID& clip, bool startEdge, double x) {
    if (!store_ || !store_->canEdit())
        return;
    const VideoCardItem* card = item(clip);
    if (!card)
        return;
    // A trim through a handle has no press_, so it runs on gestureClip_ and action_ alone; sliceOf
    // and updateTrim need no more than these. The old target is cleared so that an equal target
    // from an earlier drag does not suppress the first preview.
    gestureClip_ = clip;
    action_ = startEdge ? ClipGestureAction::trimStart : ClipGestureAction::trimEnd;
    trimTarget_.reset();
    trimPreview_.reset();
    // Adds the clip's start in points to the handle's x, giving the document position from which
    // the canvas callback in handleDragged measures its distance.
    trimDragDocumentX_ = x + perFrame(state_->zoom()) * static_cast<double>(card->clip.start);
    store_->selectTimelineClip(clip, false);
}

void VideoLane::handleDragged(double dx) {
    if (!store_ || !action_)
        return;
    updateTrim(dx);
    QPointer<VideoLane> self = this;
    canvas_.beginInteraction(
        [self](QPointF document) {
            if (self)
                self->updateTrim(document.x() - self->trimDragDocumentX_);
        },
        false);
}

void VideoLane::handleEnded(double dx) {
    if (!store_ || !action_)
        return;
    // Takes the release position into account before the preview is copied and reset. Without a
    // preview nothing is committed, so a trim that was refused from the start leaves the session
    // as it was.
    updateTrim(dx);
    const std::optional<ClipGestureAction> action = action_;
    const std::optional<VideoClip> preview = trimPreview_;
    const Base::UUID id = gestureClip_;
    resetGesture();
    if (!preview || !store_->canEdit())
        return;
    const bool startEdge = *action == ClipGestureAction::trimStart;
    Editing::trimVideo(*store_, id, startEdge ? preview->start : preview->end(), startEdge);
}

// ---- background ----

void VideoLane::backgroundChanged(QPointF position) {
    StudioStore& store = *store_;
    if (!store.canEdit())
        return;
    const QPointF start = press_->start;
    // Lane y values start at 0 on every track, so the row's top is added to get positions in the
    // whole timeline. That lets a selection frame begun here reach over other tracks.
    const double top = snapshot_.rowTop;
    QPointer<StudioStore> guard = store_;
    TimelineCanvas* canvas = &canvas_;
    // The callback captures the start and the row top by value and watches the store, so it does
    // not depend on this lane or its press_ still being there.
    canvas_.beginInteraction(
        [guard, canvas, start, top](QPointF document) {
            if (guard)
                selectAcrossTimeline(*guard, canvas->layout(), std::nullopt, top + start.y(), document.y(),
                                     pointerFrames(start.x(), timelineState(*guard).zoom()),
                                     pointerFrames(document.x(), timelineState(*guard).zoom()));
        },
        true);
    if (state_->editTool() == EditTool::selector || state_->editTool() == EditTool::smart)
        selectAcrossTimeline(store, canvas_.layout(), std::nullopt, top + start.y(), top + position.y(),
                             pointerFrames(start.x(), state_->zoom()),
                             pointerFrames(position.x(), state_->zoom()));
}

void VideoLane::backgroundEnded(QPointF position) {
    StudioStore& store = *store_;
    // Ends the canvas interaction before the edit check, so the callback is released even if
    // editing was locked during the drag.
    store.timelineInteraction().end();
    if (!store.canEdit())
        return;
    const QPointF start = press_->start;
    const double zoom = state_->zoom();
    const std::int64_t a = pointerFrames(start.x(), zoom);
    const std::int64_t b = pointerFrames(position.x(), zoom);
    const std::int64_t lo = std::max<std::int64_t>(std::min(a, b), 0);
    const std::int64_t hi = std::max<std::int64_t>(std::max(a, b), 0);
    // The zoom tool makes no selection. A dragged range is zoomed to; equal ends mean a click,
    // which doubles or halves the zoom. Both ends are raised to 0 first, so a drag wholly left of
    // the start also counts as a click at 0.
    if (state_->editTool() == EditTool::zoom) {
        if (hi > lo)
            Editing::zoomToRange(store, PodcastCore::EditRange(lo, hi));
        else
            Editing::setZoom(store, Zoom::clamped(zoom * (press_->alt ? 0.5 : 2.0)), lo);
        return;
    }
    const double top = snapshot_.rowTop;
    selectAcrossTimeline(store, canvas_.layout(), std::nullopt, top + start.y(), top + position.y(), a, b);
    // A click on empty space moves the playhead as well as setting the selection. The position is
    // passed on unsnapped, unlike a click on a card.
    if (lo == hi)
        store.seek(lo, false);
}

// ---- menu and drops ----

void VideoLane::contextMenuEvent(QContextMenuEvent* event) {
    if (!store_ || !store_->canEdit())
        return event->ignore();
    const auto index = cardAt(QPointF(documentX(event->pos().x()), event->pos().y()));
    if (!index)
        return event->ignore();
    // The window owns the menu: an action from it may take this lane away.
    QMenu* menu = cardMenu(*index, QWidget::window());
    // The window as parent would otherwise keep each opened menu until it closes itself. popup
    // returns at once, so the actions run later and cannot rely on local state.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* VideoLane::cardMenu(std::size_t index, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("videoClipMenu"));
    // A stale index or a lost store gives an empty menu, not a null pointer, so callers can use
    // the result without a check.
    if (index >= snapshot_.cards.size() || !store_)
        return menu;
    const VideoCardItem card = snapshot_.cards[index];
    const Base::UUID id = card.clip.id;
    QPointer<StudioStore> store = store_;
    // Split, duplicate and delete take no clip ID and work on the selection, so this has to run
    // before them. The store is watched because the menu can outlive it.
    const auto select = [store, id] {
        if (store)
            store->selectTimelineClip(id, false);
    };
    // The colour belongs to the sound, so the submenu needs an attached sound track. It is given
    // the linked sound clip if there is one, else just the track. Once the audio is detached, the
    // entry is left out.
    if (card.hasSoundTrack && !card.clip.audioDetached) {
        const auto& session = store_->session();
        for (const auto& track : session.tracks)
            if (track.videoTrackID && *track.videoTrackID == card.clip.trackID) {
                std::optional<Base::UUID> linked;
                for (const auto& c : track.clips)
                    if (c.linkedVideoClipID && *c.linkedVideoClipID == id) {
                        linked = c.id;
                        break;
                    }
                menu->addMenu(clipColorMenu(*store_, track.id, linked, menu));
                break;
            }
    }
    QAction* detach = menu->addAction(QStringLiteral("Audio trennen"));
    detach->setEnabled(Editing::canDetachVideoAudio(*store_, id));
    connect(detach, &QAction::triggered, menu, [store, id] {
        if (store)
            Editing::detachVideoAudio(*store, id);
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Am Cursor schneiden")), &QAction::triggered, menu,
            [store, select] {
                select();
                if (store)
                    Editing::splitVideo(*store);
            });
    connect(menu->addAction(QStringLiteral("Duplizieren")), &QAction::triggered, menu, [store, select] {
        select();
        if (store)
            Editing::duplicateVideo(*store);
    });
    connect(menu->addAction(QStringLiteral("Löschen")), &QAction::triggered, menu, [store, select] {
        select();
        if (store)
            Editing::deleteVideo(*store, false);
    });
    QMenu* move = menu->addMenu(QStringLiteral("Auf Videospur verschieben"));
    move->setObjectName(QStringLiteral("videoClipMoveMenu"));
    for (const auto& track : store_->session().video.tracks) {
        QAction* action = move->addAction(NameText::videoTrack(track.name, track.id));
        // The clip's own track stays in the list but cannot be chosen. The other entries keep the
        // start time the clip had when the menu was built, so it changes track without moving in
        // time.
        action->setEnabled(track.id != card.clip.trackID);
        const std::int64_t target = track.id;
        const std::int64_t start = card.clip.start;
        connect(action, &QAction::triggered, menu, [store, select, id, start, target] {
            select();
            if (store)
                Editing::moveVideo(*store, id, start, target, false);
        });
    }
    connect(menu->addAction(QStringLiteral("Zum Clipanfang")), &QAction::triggered, menu,
            [store, start = card.clip.start] {
                if (!store)
                    return;
                store->seek(start, true);
                store->focusTimeline(start);
            });
    return menu;
}

void VideoLane::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && drop_->accepts(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VideoLane::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && drop_->accepts(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VideoLane::dropEvent(QDropEvent* event) {
    // A drop position left of the lane is raised to 0. The x passed on is the lane's own, with the
    // scroll offset available to the drop target through its callback. If the target takes
    // nothing, the event is ignored.
    if (event->mimeData() && drop_->receive(*event->mimeData(), std::max(event->position().x(), 0.0)))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace KorvelPodcast
