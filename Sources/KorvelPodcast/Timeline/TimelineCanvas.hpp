#pragma once

// The timeline area of the studio window: status strip, ruler row, a fixed header column beside one lane
// per visible audio track, and a horizontal scroll bar. The horizontal document is virtual: it is wider
// than a widget may be, so lanes are as wide as the visible part and paint at x − offset over a double
// offset, and the scroll bar's int range is scaled. Clips are painted cards of their lane with their own
// hit test, never widgets. Every gesture ends in one store command. Main thread only.
//
// The canvas is the shell bridge's TimelineScrollSurface, feeding TimelineViewportState and its
// TimelineDrawingViewport; on scroll, zoom or resize it hands the lanes their bounds at once (showBounds), so the
// next frame draws there. A whole-point scroll moves the shown pixels (QWidget::scroll) and paints only the
// uncovered strip. Each background pixel is filled once: paintBareContent fills only what no opaque row covers.
//
// Rebuilding rows after a store signal never deletes a row, lane or header at once (the signal may come from its own
// menu or button, still on the stack): retire hides it, calls deleteLater() and drops it from the maps. Row context
// menus are parented to the window.
//
// The lanes hold the editor's keys (timelineLanes, StrongFocus, marked by holdsEditorKeys; the ruler is their focus
// proxy) and the studio opens with the keys in them. No verb moves the keyboard; only the command focus chip hands
// it to the timeline.
//
// LivePlayhead moves on TransportState::displayChanged without repainting a lane. Widgets read the store and
// its session; only the verbs (TimelineStore.hpp) and FileDrops change it.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/AudioLane.hpp"
#include "KorvelPodcast/Timeline/LaneTileCache.hpp"
#include "KorvelPodcast/Timeline/TimelineScroll.hpp"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QLabel;
class QMenu;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace KorvelPodcast {

class TimelineState;
class StudioStore;
class MediaDropTarget;
class CrossfadeLayer;

// Live heights of the rows whose grip is being dragged.
class TrackHeightPreview final : public QObject {
    Q_OBJECT

  public:
    const std::map<Base::UUID, double>& heights() const { return heights_; }
    // Stores the clamped height.
    void update(const Base::UUID& id, double height);
    void remove(const Base::UUID& id);

  signals:
    void changed();

  private:
    std::map<Base::UUID, double> heights_;
};

// The 5-point strip along a row's bottom edge; a vertical drag previews and then commits one height.
class TrackHeightGrip final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int thickness = 5;
    TrackHeightGrip(std::function<double()> height, std::function<void(double)> preview,
                    std::function<void(double)> commit, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<double()> height_;
    std::function<void(double)> preview_;
    std::function<void(double)> commit_;
    std::optional<double> initialHeight_;
    double pressY_ = 0;
};

class LivePlayhead;
class MulticamProgramLane;
class VideoLane;
class VideoTrackHeader;
class VideoEditorFooter;

class TimelineCanvas final : public QWidget, public TimelineScrollSurface {
    Q_OBJECT

  public:
    static constexpr int headerWidth = 218;
    static constexpr int statusHeight = 32;
    static constexpr int rulerHeight = 36;
    static constexpr int dropHeight = 180;

    // The drop target the lanes wrap: drops land at x + the scroll offset.
    TimelineCanvas(StudioStore& store, MediaDropTarget* drop, QWidget* parent = nullptr);
    ~TimelineCanvas() override;

    TimelineViewportState& viewport() { return viewport_; }
    TrackHeightPreview& heightPreview() { return heightPreview_; }
    TimelineScrollBridge& bridge() { return bridge_; }
    double documentPoints() const { return documentWidth_; }
    double offset() const { return offset_; }
    double visibleWidth() const;
    const PodcastCore::TrackVerticalLayout& layout() const { return layout_; }
    std::vector<AudioLane*> lanes() const;
    // From a lane's paint as part of the whole canvas or window: the missing tiles of every shown lane
    // under the columns of `exposed` (that lane's coordinates), painted side by side.
    void paintMissingTiles(const AudioLane& from, const QPainter& painter, const QRect& exposed);
    QScrollArea* body() const { return body_; }
    LivePlayhead* playhead() const { return playhead_; }
    // The video rows under the audio rows and the programme lane, in the session's track order, and the
    // video editor's footer at the bottom, while the session's video is on.
    std::vector<VideoLane*> videoLanes() const;
    VideoTrackHeader* videoHeader(std::int64_t track) const;
    VideoEditorFooter* footer() const;
    // A point of the lane stack in screen coordinates to document x and y from the first lane's top.
    QPointF documentPoint(const QPoint& global) const;

    // Scroll-surface of the bridge: the visible rectangle in document points.
    QRectF bounds() const override;
    std::optional<double> documentWidth() const override;
    void scrollTo(double x, double y) override;

    // Scales the int scroll bar: points per bar step.
    double barScale() const { return barScale_; }

    void commitHeight(const Base::UUID& id, double height);

    // One edge-scroll step at a pointer in screen coordinates with the button state; the tick of the
    // bridge calls it with the real pointer.
    void advanceInteraction(QPoint global, bool pressed);
    // A drag's start: its step gets the moved pointer while edge scrolling runs.
    void beginInteraction(std::function<void(QPointF)> step, bool vertical);
    // The tick's pointer; tests put their own.
    std::function<std::pair<QPoint, bool>()> pointerSource;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The content's background where no opaque row covers it.
    void paintBareContent(const QPaintEvent& event);
    void rebuild();
    void relayout();
    void refreshLanes();
    void refreshStatus();
    // Whether the width changed, and with it the lanes' snapshots were refreshed.
    bool updateDocumentWidth();
    void syncBar();
    // The canvas's own viewport takes the bounds at once; the bridge reports them one turn later.
    void showBounds();
    void feedBridge();
    // The video rows' widgets follow the session's video tracks; their snapshots follow the store.
    void rebuildVideoRows();
    void refreshVideoLanes(const PodcastCore::TimelineDrawWindow& window);

    QPointer<StudioStore> store_;
    QPointer<TimelineState> state_;
    TimelineViewportState viewport_;
    TrackHeightPreview heightPreview_;
    TimelineScrollBridge bridge_;
    double documentWidth_ = 1024;
    double offset_ = 0;
    double barScale_ = 1;
    bool syncingBar_ = false;
    PodcastCore::TrackVerticalLayout layout_;
    std::vector<Base::UUID> laneOrder_;
    QLabel* modeCounts_ = nullptr;
    QLabel* toolMode_ = nullptr;
    QScrollArea* body_ = nullptr;
    QWidget* headers_ = nullptr;
    QWidget* stack_ = nullptr;
    QLabel* dropArea_ = nullptr;
    LivePlayhead* playhead_ = nullptr;
    QPointer<MulticamProgramLane> programLane_;
    QScrollBar* bar_ = nullptr;
    std::map<Base::UUID, AudioLane*> laneWidgets_;
    std::map<Base::UUID, QWidget*> headerWidgets_;
    std::function<void(QPointF)> step_;
    QVBoxLayout* column_ = nullptr;
    std::vector<std::int64_t> videoOrder_;
    std::map<std::int64_t, VideoLane*> videoLanes_;
    std::map<std::int64_t, VideoTrackHeader*> videoHeaders_;
    QPointer<VideoEditorFooter> footer_;
};

} // namespace KorvelPodcast
