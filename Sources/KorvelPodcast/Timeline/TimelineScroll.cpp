/*
 * Turns the shown part of the timeline into change signals and moves the scroll surface to follow
 * the playhead or jump to a frame. The viewport state cleans a rectangle and passes it on to the
 * coarser drawing viewport. The bridge works on one attached surface at a time; its reports and
 * jumps run from queued calls, which compare a generation number so that a call queued before an
 * invalidate does nothing. Update attaches first, then either takes a follow step or, on a new
 * revision, queues a jump.
 */
#include "KorvelPodcast/Timeline/TimelineScroll.hpp"

#include "KorvelPodcast/Store/TimelineCompanions.hpp"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

TimelineDrawingViewport::TimelineDrawingViewport(QRectF rect) : rect_(rect) {}

void TimelineDrawingViewport::update(const QRectF& rect) {
    // The extra 256 makes up for rounding x down, so the right edge stays covered. With x 700 and
    // width 1000 this gives x 512 and width 1280, reaching 1792 where the view ends at 1700.
    double x = std::floor(rect.x() / 256) * 256;
    double width = std::ceil(rect.width() / 256) * 256 + 256;
    QRectF coarse(x, 0, width, 0);
    if (coarse == rect_)
        return;
    rect_ = coarse;
    emit changed();
}

TimelineViewportState::TimelineViewportState() : drawing_(QRectF(0, 0, 1024, 0)) {}

void TimelineViewportState::setVisibleRect(const QRectF& rect) {
    // The negated comparison rejects zero and negative widths; the last good rectangle then stays
    // in force.
    if (!std::isfinite(rect.x()) || !std::isfinite(rect.width()) || !(rect.width() > 0))
        return;
    double height = std::isfinite(rect.height()) ? std::max(rect.height(), 0.0) : 0.0;
    QRectF normal(std::max(rect.x(), 0.0), 0, rect.width(), height);
    if (normal == visibleRect_)
        return;
    visibleRect_ = normal;
    // Sent before the drawing rectangle is updated, so a directly connected slot still reads the
    // old one there.
    emit visibleRectChanged();
    drawing_.update(normal);
}

TimelineScrollBridge::TimelineScrollBridge() = default;

TimelineScrollBridge::~TimelineScrollBridge() {
    invalidate();
}

// Must come before attach, which creates the edge timer only if an interaction is already set.
void TimelineScrollBridge::setInteraction(TimelineInteraction* interaction) {
    interaction_ = interaction;
}

void TimelineScrollBridge::attach(TimelineScrollSurface* surface) {
    // Re-attaching the same surface keeps the timer, the generation and the follow state.
    if (surface == surface_) {
        if (surface_ != nullptr && !(lastRect_ && *lastRect_ == surface_->bounds()))
            reportOffset();
        return;
    }
    invalidate();
    surface_ = surface;
    if (surface_ == nullptr)
        return;
    if (interaction_) {
        edgeTimer_ = new QTimer(this);
        edgeTimer_->setTimerType(Qt::PreciseTimer);
        // Integer division gives 16 ms.
        edgeTimer_->setInterval(1000 / 60);
        QPointer<TimelineInteraction> interaction = interaction_;
        connect(edgeTimer_, &QTimer::timeout, this, [interaction] {
            // One edge-scroll step of a running drag; the interaction does nothing without one.
            if (interaction && interaction->update)
                interaction->update();
        });
        edgeTimer_->start();
    }
    reportOffset();
}

void TimelineScrollBridge::update(const Inputs& inputs, TimelineScrollSurface* surface) {
    attach(surface);
    if (inputs.revision == lastRevision_) {
        applyFollow(inputs.position, inputs.scale, inputs.mode, inputs.follow);
        return;
    }
    lastRevision_ = inputs.revision;
    followSuspended_ = false;
    std::int64_t revision = inputs.revision;
    std::int64_t focus = inputs.focus;
    double scale = inputs.scale;
    std::int64_t generation = generation_;
    // Bounds and document width are read when the call runs, not now. A later revision or a change
    // of surface in between cancels the jump.
    QMetaObject::invokeMethod(
        this,
        [this, revision, focus, scale, generation] {
            if (lastRevision_ != revision || generation != generation_ || surface_ == nullptr)
                return;
            auto document = surface_->documentWidth();
            if (!document)
                return;
            QRectF bounds = surface_->bounds();
            double x =
                PodcastCore::TimelineNavigation::centeredOffset(focus, scale, bounds.width(), *document);
            surface_->scrollTo(x, bounds.y());
        },
        Qt::QueuedConnection);
}

void TimelineScrollBridge::dismantle() {
    invalidate();
    onHorizontalOffset = nullptr;
    onVisibleRect = nullptr;
}

void TimelineScrollBridge::reportOffset() {
    if (scheduled_ || surface_ == nullptr)
        return;
    // Further calls before the queued one runs are merged into it.
    scheduled_ = true;
    std::int64_t generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != generation_ || surface_ == nullptr)
                return;
            // Cleared before the handlers run, so a scroll made by a handler can queue its own
            // report.
            scheduled_ = false;
            QRectF bounds = surface_->bounds();
            if (lastRect_ && *lastRect_ == bounds)
                return;
            std::optional<double> previous = lastRect_ ? std::optional<double>(lastRect_->x()) : std::nullopt;
            lastRect_ = bounds;
            if (onVisibleRect)
                onVisibleRect(bounds);
            if ((!previous || *previous != bounds.x()) && onHorizontalOffset)
                onHorizontalOffset(bounds.x());
        },
        Qt::QueuedConnection);
}

void TimelineScrollBridge::invalidate() {
    if (edgeTimer_ != nullptr) {
        edgeTimer_->stop();
        delete edgeTimer_;
        edgeTimer_ = nullptr;
    }
    surface_ = nullptr;
    lastRect_.reset();
    scheduled_ = false;
    // Makes calls still queued for the old surface return early, without touching the flag of a
    // newer report.
    ++generation_;
    lastActive_ = false;
    lastMode_.reset();
    followSuspended_ = false;
}

void TimelineScrollBridge::applyFollow(std::int64_t position, double scale,
                                       PodcastCore::TimelineScrollMode mode, bool active) {
    if (!active) {
        followSuspended_ = false;
        lastActive_ = false;
        lastMode_ = mode;
        return;
    }
    // Turning following on or changing the mode counts as a fresh start and lifts a suspension;
    // otherwise a manual scroll keeps it suspended.
    bool continuing = lastActive_ && lastMode_ == mode;
    lastActive_ = true;
    lastMode_ = mode;
    if (continuing) {
        if (followSuspended_)
            return;
    } else {
        followSuspended_ = false;
    }
    if (surface_ == nullptr)
        return;
    auto document = surface_->documentWidth();
    if (!document)
        return;
    double clamped = std::isfinite(scale) ? std::clamp(scale, 0.5, 768'000.0) : 0.5;
    // Frames to points at 48,000 frames per second: position 96,000 at scale 60 is 120 points.
    double playhead = clamped / 48'000.0 * static_cast<double>(position);
    QRectF bounds = surface_->bounds();
    double target =
        PodcastCore::TimelineNavigation::offset(playhead, bounds.x(), bounds.width(), *document, mode);
    // Differences up to a quarter point are ignored, which avoids needless tiny scrolls.
    if (std::abs(target - bounds.x()) > 0.25)
        surface_->scrollTo(target, bounds.y());
}

} // namespace KorvelPodcast
