/*
 * Lays out, paints and edits one lane's crossfade cards. sync derives the links from the track,
 * and painting, hit tests and tooltips read their layout through geometry, so a drag's preview
 * shows in all three at once. Positions pass through three spaces: document x, card x from the
 * card's left edge, and lane widget x, which is document x minus offset_(). The event filter turns
 * a press on a handle into drag_, moves into a preview in states_, and the release into one store
 * command. Until the first sync there are no links, so nothing is drawn or hit.
 */
#include "KorvelPodcast/Timeline/CrossfadeCard.hpp"

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Timeline/ClipFades.hpp"

#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>

namespace KorvelPodcast {

namespace {

namespace TimelineZoom = PodcastCore::TimelineZoom;
namespace TrackHeight = PodcastCore::TrackHeight;
using PodcastCore::CrossfadeEdit;

// Points to frames, halves away from zero; a non-finite result counts as no movement.
std::int64_t dragFrames(double points, double zoom) {
    // Zoom is points per second at 48,000 frames per second: 5 points at zoom 100 are 2,400
    // frames.
    const double f = points / zoom * 48'000;
    if (!std::isfinite(f))
        return 0;
    // llround has no defined result outside its range, so the value is limited first; the bound
    // also lets dragChanged double it without overflowing 64 bits.
    return static_cast<std::int64_t>(std::llround(std::clamp(f, -9.0e15, 9.0e15)));
}

// The pointer aims into the track's own clip list, so it must not be kept across a sync, which
// replaces track_.
const PodcastCore::Clip* findClip(const PodcastCore::Track& track, const Base::UUID& id) {
    for (const auto& clip : track.clips)
        if (clip.id == id)
            return &clip;
    return nullptr;
}

} // namespace

// A preview changes the card's width but not its centre, which comes from the stored link. A short
// crossfade gets a card of 22 points with the ramps centred in it: 4,800 frames at zoom 100 are 10
// points, so fullWidth is 22 and pad is 6.
CrossfadeCardGeometry::CrossfadeCardGeometry(const CrossfadeEdit& link, std::optional<std::int64_t> preview,
                                             double zoom, const PodcastCore::TimelineDrawWindow& window) {
    const double z = TimelineZoom::clamped(zoom);
    duration = preview ? *preview : link.end - link.start;
    actualWidth = static_cast<double>(duration) * z / 48'000;
    fullWidth = std::max(actualWidth, 22.0);
    pad = (fullWidth - actualWidth) / 2;
    const std::int64_t middle = link.start + (link.end - link.start) / 2;
    left = static_cast<double>(middle) * z / 48'000 - fullWidth / 2;
    slice = PodcastCore::ClipDrawSlice(left, fullWidth, window);
}

// The limits matter most at duration 0, where both ends would fall on 11, the middle of a 22-point
// card; the handles go to 5 and 17 instead and their squares stay apart. On a 50-point card pad is
// 0 and they sit at 0 and 50.
double CrossfadeCardGeometry::handleX(bool leftHandle) const {
    return leftHandle ? std::min(pad, fullWidth / 2 - 6) : std::max(fullWidth / 2 + 6, pad + actualWidth);
}

std::optional<double> CrossfadeCardGeometry::labelX() const {
    const double c = fullWidth / 2 - slice.localOrigin;
    if (c < 0 || c > slice.width)
        return std::nullopt;
    return c;
}

CrossfadeLayer::CrossfadeLayer(StudioStore& store, QWidget& lane, std::function<double()> zoom,
                               std::function<double()> offset)
    : QObject(&lane), store_(&store), lane_(lane), zoom_(std::move(zoom)), offset_(std::move(offset)) {
    // Without this attribute Qt sends the lane no hover events and the filter's hover branch would
    // not run.
    lane.setAttribute(Qt::WA_Hover, true);
    lane.installEventFilter(this);
}

// Replaces the snapshot the layer works from and requests no repaint itself. A running drag_ is
// left alone: it holds its own copy of the link, and dragChanged looks its clips up again in the
// new track.
void CrossfadeLayer::sync(const PodcastCore::Track& track, const PodcastCore::TimelineDrawWindow& window,
                          double rowHeight) {
    track_ = track;
    window_ = window;
    rowHeight_ = rowHeight;
    links_ = PodcastCore::Edits::crossfades(track);
    // A card's states belong to its crossfade; new crossfades start at rest.
    std::map<std::string, State> kept;
    for (const auto& link : links_)
        if (auto it = states_.find(link.id()); it != states_.end())
            kept.insert(*it);
    states_ = std::move(kept);
}

double CrossfadeLayer::inset() const {
    return TrackHeight::clipInset(rowHeight_);
}

double CrossfadeLayer::cardHeight() const {
    return TrackHeight::clipHeight(rowHeight_);
}

// zoom_ is called only while the store exists; without it a fixed 0.5 is used.
double CrossfadeLayer::zoom() const {
    return TimelineZoom::clamped(store_ ? zoom_() : 0.5);
}

// Returns a copy and never inserts: an entry in states_ tells the event filter that a drag has
// begun, so a lookup must not create one.
CrossfadeLayer::State CrossfadeLayer::state(const std::string& id) const {
    auto it = states_.find(id);
    return it == states_.end() ? State{} : it->second;
}

std::optional<std::int64_t> CrossfadeLayer::previewDuration(const std::string& id) const {
    return state(id).previewDuration;
}

CrossfadeCardGeometry CrossfadeLayer::geometry(const CrossfadeEdit& link) const {
    return CrossfadeCardGeometry(link, state(link.id()).previewDuration, zoom(), window_);
}

std::optional<QRectF> CrossfadeLayer::handleArea(const CrossfadeEdit& link, bool left) const {
    const CrossfadeCardGeometry g = geometry(link);
    const double local = g.handleX(left) - g.slice.localOrigin;
    const State s = state(link.id());
    const bool dragged = s.draggingLeft && *s.draggingLeft == left;
    // A dragged handle keeps its area when it leaves the visible slice; any other handle there is
    // neither drawn nor hit.
    if (!dragged && !(g.slice.width > 0 && local >= 0 && local <= g.slice.width))
        return std::nullopt;
    const double x = g.slice.origin + local - offset_();
    const double y = inset() + TrackHeight::fadeTop(cardHeight());
    return QRectF(x - 9, y - 9, 18, 18);
}

QString CrossfadeLayer::helpText(const CrossfadeEdit& link) const {
    // geometry includes the preview, so the figure follows a running drag: 4,800 frames give 100
    // ms.
    const double ms = static_cast<double>(geometry(link).duration) / 48'000 * 1'000;
    return QStringLiteral("Crossfade ") + NumberText::shown(ms, 3) +
           QStringLiteral(" ms · Ziehen ändert beide Seiten");
}

QMenu* CrossfadeLayer::menu(const CrossfadeEdit& link, QWidget* parent) const {
    auto* menu = new QMenu(parent);
    QAction* remove = menu->addAction(QStringLiteral("Crossfade entfernen"));
    remove->setEnabled(store_ && store_->canEdit());
    // The menu may outlive the store, so the action holds a guarded pointer and its own copy of
    // the link.
    QPointer<StudioStore> store = store_;
    QObject::connect(remove, &QAction::triggered, menu, [store, link] {
        if (store)
            Editing::resizeCrossfade(*store, link, 0);
    });
    return menu;
}

void CrossfadeLayer::paint(QPainter& p) const {
    const double h = cardHeight();
    const double top = FadeDrawing::top(h);
    const double extent = FadeDrawing::bottom(h) - top;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& link : links_) {
        const CrossfadeCardGeometry g = geometry(link);
        const State s = state(link.id());
        if (!(g.slice.width > 0) && !s.draggingLeft)
            continue;
        const QPointF origin(g.slice.origin - offset_(), inset());
        p.save();
        // The clip cuts the handle squares too: centred on the edges of a 50-point card, they show
        // just their inner halves, while the pointer area reaches 9 points beyond. The minimum of
        // 1 keeps the rectangle from being empty for a dragged card with no visible slice.
        p.setClipRect(QRectF(origin.x(), origin.y(), std::max(g.slice.width, 1.0), h));
        if (g.slice.width > 0) {
            using PodcastCore::VisibleFadeRamp;
            const auto falling = VisibleFadeRamp::make(g.pad, g.pad + g.actualWidth, g.slice.localOrigin,
                                                       g.slice.width, false);
            const auto rising =
                VisibleFadeRamp::make(g.pad, g.pad + g.actualWidth, g.slice.localOrigin, g.slice.width, true);
            // Both ramps span the same stretch, so one shade serves both; a second translucent
            // fill over it would come out darker.
            if (falling)
                p.fillRect(QRectF(origin.x() + falling->first, origin.y() + top,
                                  falling->last - falling->first, extent),
                           QColor::fromRgbF(0, 0, 0, 0.24f));
            for (const auto& ramp : {falling, rising})
                if (ramp)
                    FadeDrawing::strokeRamp(p, *ramp, h, origin);
            if (auto c = g.labelX()) {
                const QRectF box(origin.x() + *c - 8, origin.y() + 12 - 7, 16, 14);
                QPainterPath round;
                round.addRoundedRect(box, 2, 2);
                p.fillPath(round, QColor::fromRgbF(0, 0, 0, 0.6f));
                QFont font = p.font();
                font.setPixelSize(9);
                font.setBold(true);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(box, Qt::AlignCenter, QStringLiteral("X"));
            }
        }
        for (bool left : {true, false}) {
            auto area = handleArea(link, left);
            if (!area)
                continue;
            QPainterPath square;
            square.addRoundedRect(QRectF(area->center() - QPointF(4, 4), QSizeF(8, 8)), 1, 1);
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(Qt::white);
            p.drawPath(square);
        }
        p.restore();
    }
    p.restore();
}

// Searches in reverse paint order, later links first and right handle before left, so the one
// drawn on top wins. The areas overlap on short cards: with centres at 5 and 17 they cover -4 to
// 14 and 8 to 26, and a press at 10 takes the right handle.
std::optional<CrossfadeLayer::Hit> CrossfadeLayer::handleAt(QPointF widget) const {
    for (auto it = links_.rbegin(); it != links_.rend(); ++it)
        for (bool left : {false, true})
            if (auto area = handleArea(*it, left); area && area->contains(widget))
                return Hit{*it, left};
    return std::nullopt;
}

// Each step is computed from the link and position stored at the press, not from the last preview,
// so rounding does not add up over a long drag.
void CrossfadeLayer::dragChanged(const Drag& drag, double documentX) {
    if (!store_ || !store_->canEdit())
        return;
    const CrossfadeEdit& link = drag.hit.link;
    const PodcastCore::Clip* outgoing = findClip(track_, link.leftID);
    const PodcastCore::Clip* incoming = findClip(track_, link.rightID);
    if (outgoing == nullptr || incoming == nullptr)
        return;
    const PodcastCore::AudioAsset* asset = store_->session().findAsset(outgoing->assetID);
    if (asset == nullptr)
        return;
    State& s = states_[link.id()];
    s.draggingLeft = drag.hit.left;
    const std::int64_t delta = dragFrames(documentX - drag.startX, zoom());
    // Both ends move by delta, hence the factor 2; the sign turns for the left handle, where
    // moving left lengthens. Pulling the right handle of a 4,800-frame crossfade 5 points right at
    // zoom 100 gives a delta of 2,400 and a request for 9,600 frames.
    const std::int64_t requested =
        std::max<std::int64_t>(0, link.end - link.start + (drag.hit.left ? -2 : 2) * delta);
    try {
        auto [l, r] = PodcastCore::Edits::resizeCrossfade(*outgoing, *incoming, requested, asset->frames);
        // The preview is the overlap of the two resized clips, not the request, and this is the
        // length the release commits.
        s.previewDuration = std::max<std::int64_t>(0, l.start + l.length - r.start);
    } catch (const std::exception&) {
        // The last accepted preview stays.
    }
    lane_.update();
}

// A press that never became a drag left no preview, so its release commits nothing.
void CrossfadeLayer::dragEnded(const Drag& drag) {
    const std::string id = drag.hit.link.id();
    const State s = state(id);
    states_.erase(id);
    lane_.update();
    if (s.previewDuration && store_)
        Editing::resizeCrossfade(*store_, drag.hit.link, *s.previewDuration);
}

// Returning true keeps an event from the lane; false passes it on.
bool CrossfadeLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &lane_)
        return false;
    switch (event->type()) {
    // Qt reports the second press of a quick pair as a double click, so a fast second grab would
    // be lost without this case.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A drag whose release went elsewhere (a menu, another window) ends here without a commit.
        if (drag_) {
            states_.erase(drag_->hit.link.id());
            drag_.reset();
            lane_.update();
        }
        if (!store_ || !store_->canEdit())
            return false;
        auto hit = handleAt(mouse->position());
        if (!hit)
            return false;
        // Kept in document x, so scrolling during the drag counts as movement too.
        drag_ = Drag{*hit, mouse->position().x() + offset_()};
        return true;
    }
    case QEvent::MouseMove: {
        if (!drag_)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) {
            states_.erase(drag_->hit.link.id());
            drag_.reset();
            lane_.update();
            return false;
        }
        const double x = mouse->position().x() + offset_();
        // The gesture starts after one point of movement.
        if (!states_.count(drag_->hit.link.id()) && std::abs(x - drag_->startX) < 1)
            return true;
        // Once an entry exists the one-point threshold no longer applies, so the pointer can
        // return to its exact start.
        dragChanged(*drag_, x);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!drag_)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Another button's release is swallowed and the drag goes on.
        if (mouse->button() != Qt::LeftButton)
            return true;
        Drag drag = *drag_;
        // Cleared before the commit, so whatever the store command sets off finds no drag in
        // progress.
        drag_.reset();
        dragEnded(drag);
        return true;
    }
    case QEvent::ContextMenu: {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        auto hit = handleAt(menuEvent->pos());
        if (!hit)
            return false;
        // The window owns the menu: an action from it may take the lane away.
        QMenu* shown = menu(hit->link, lane_.QWidget::window());
        // popup returns at once, so the menu has to free itself when it closes.
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(menuEvent->globalPos());
        return true;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        auto hit = handleAt(help->pos());
        if (!hit || !store_ || !store_->canEdit())
            return false;
        QToolTip::showText(help->globalPos(), helpText(hit->link), &lane_);
        return true;
    }
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        const bool over = event->type() == QEvent::HoverMove && store_ && store_->canEdit() &&
                          handleAt(static_cast<QHoverEvent*>(event)->position()).has_value();
        if (over != hovering_) {
            hovering_ = over;
            // Leaving a handle: the lane's own hover sets the tool's cursor again.
            if (over)
                lane_.setCursor(Qt::SizeHorCursor);
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace KorvelPodcast
