#pragma once

// The timeline's viewport state and the bridge to its scroll area: which part of the document is visible
// (coarsened for drawing), reports of every change of the visible rectangle and offset (one per turn of
// the event loop), following the playhead in the three scroll modes until the user scrolls by hand,
// centring on a frame when a jump is asked for, and the edge auto-scroll step while a drag runs. Offsets
// are doubles: the document is wider than Qt's int scroll range. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#endif

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>

class QTimer;

namespace KorvelPodcast {

class TimelineInteraction;

// The drawing rectangle: x down to a multiple of 256, width up to a multiple of 256 plus 256, y and
// height 0; changed only when that changes.
class TimelineDrawingViewport final : public QObject {
    Q_OBJECT

  public:
    explicit TimelineDrawingViewport(QRectF rect = QRectF(0, 0, 1024, 0));
    const QRectF& rect() const { return rect_; }
    void update(const QRectF& rect);

  signals:
    void changed();

  private:
    QRectF rect_;
};

class TimelineViewportState final : public QObject {
    Q_OBJECT

  public:
    TimelineViewportState();
    TimelineDrawingViewport& drawing() { return drawing_; }
    const QRectF& visibleRect() const { return visibleRect_; }
    // Ignores non-finite or empty rectangles; stores x ≥ 0, y 0, height ≥ 0; publishes real changes only.
    void setVisibleRect(const QRectF& rect);

  signals:
    void visibleRectChanged();

  private:
    TimelineDrawingViewport drawing_;
    QRectF visibleRect_{0, 0, 1024, 0};
};

// What the bridge scrolls: the clip bounds in document coordinates and the document's width.
class TimelineScrollSurface {
  public:
    virtual ~TimelineScrollSurface() = default;
    virtual QRectF bounds() const = 0;
    // None while the scroll area has no document.
    virtual std::optional<double> documentWidth() const = 0;
    virtual void scrollTo(double x, double y) = 0;
};

class TimelineScrollBridge final : public QObject {
    Q_OBJECT

  public:
    struct Inputs {
        std::int64_t position = 0; // playhead, frames
        double scale = 60;         // points per second
        std::int64_t focus = 0;
        std::int64_t revision = 0;
        bool follow = false;
        PodcastCore::TimelineScrollMode mode = PodcastCore::TimelineScrollMode::page;
    };

    TimelineScrollBridge();
    ~TimelineScrollBridge() override;

    std::function<void(double)> onHorizontalOffset;
    std::function<void(const QRectF&)> onVisibleRect;

    void setInteraction(TimelineInteraction* interaction);
    // The scroll area, or none; the same one again only re-reports a changed rectangle.
    void attach(TimelineScrollSurface* surface);
    // The framework's update: handlers, attach, then a follow step or a queued jump.
    void update(const Inputs& inputs, TimelineScrollSurface* surface);
    void dismantle();

    // The surface's bounds changed (scrolled, resized).
    void reportOffset();
    // The user started scrolling by hand.
    void userScrollStarted() { followSuspended_ = true; }
    void invalidate();
    void applyFollow(std::int64_t position, double scale, PodcastCore::TimelineScrollMode mode, bool active);

  private:
    QPointer<TimelineInteraction> interaction_;
    QTimer* edgeTimer_ = nullptr;
    std::int64_t lastRevision_ = -1;
    TimelineScrollSurface* surface_ = nullptr;
    std::int64_t generation_ = 0;
    bool scheduled_ = false;
    std::optional<QRectF> lastRect_;
    bool lastActive_ = false;
    std::optional<PodcastCore::TimelineScrollMode> lastMode_;
    bool followSuspended_ = false;
};

} // namespace KorvelPodcast
