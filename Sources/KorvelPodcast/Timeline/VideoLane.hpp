#pragma once

// The row of one video track under the audio rows (and the multicam programme lane): a 110-point painted
// lane as wide as the visible part of the document, drawing at document x − the canvas's offset only the
// draw window: the background with the ruler's ticks, one clip card per clip (title, poster strip and, for
// a clip that still carries its camera sound, that sound's waveform), the drop hint of an empty track and
// the range band. Cards are painted items with their own hit test; only the trim edges of the visible cards
// are widgets (`VideoTrimHandle`). A press on a card selects, range-selects, zooms, moves it across video
// tracks or trims it by the edit tool and where it lands; a press on the background draws the rubber band
// over audio and video rows, seeks or zooms. Nothing changes the session before the gesture ends, which
// commits through one video command. Files and pool media dropped on the lane go to this track. Main
// thread only.
//
// A lane takes a VideoLaneSnapshot; cards clip to their rectangle and give the bottom corners back, all opaque or
// paintTranslucent. A press decides its gesture once (ToolHitTest::videoAction), previews in the lane (the trim
// through VideoEdits::trim on a copy) and commits once (moveVideo with rows by the lane height, trimVideo,
// selectVideoRange, zoomToRange/setZoom, seek; deltas through EditDisplayMath::frameDelta); trim handles commit only
// a preview.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"
#endif

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace KorvelPodcast {

class AssetWaveformView;
class MediaDropTarget;
class TimelineState;
class StudioStore;
class TimelineCanvas;
class VideoTrimHandle;

// What of the store changes one card's picture.
struct VideoCardItem {
    PodcastCore::VideoClip clip;
    bool selected = false;
    bool hasAsset = false;
    bool still = false;
    std::int64_t assetDuration = 0;
    // The attached camera sound (without its overview), none when detached or without sound.
    std::optional<PodcastCore::AudioAsset> sound;
    bool hasSoundTrack = false;
    std::int64_t colorID = 0;
    double gainDB = 0;

    bool operator==(const VideoCardItem&) const = default;
};

struct VideoLaneSnapshot {
    PodcastCore::VideoTrack track;
    double rowTop = 0;
    PodcastCore::TimelineDrawWindow window;
    double zoom = 0;
    PodcastCore::EditTool tool = PodcastCore::EditTool::smart;
    bool canEdit = false;
    bool rangeActive = false;
    std::vector<VideoCardItem> cards;

    bool operator==(const VideoLaneSnapshot&) const = default;
};

namespace VideoLaneGeometry {
inline constexpr int laneHeight = 110;
inline constexpr double cardTop = 7;
inline constexpr double cardHeight = 94;
inline constexpr double programLaneHeight = 34;

// The lane's top in the rows of the whole timeline: the visible audio rows, the programme lane while
// multicam is on, then 110 points per video track before it (a track not in the list counts as the first).
double rowTop(const PodcastCore::Session& session, std::int64_t trackID);
// The card's visible slice: its start and width at the clamped zoom, shifted by `movement`.
PodcastCore::ClipDrawSlice slice(const PodcastCore::VideoClip& shown, double zoom, double movement,
                                 const PodcastCore::TimelineDrawWindow& window);
// The range band in document x, cut to the window; none when inactive, without a range or outside.
std::optional<QRectF> rangeBand(const std::optional<PodcastCore::EditRange>& range, bool active, double zoom,
                                const PodcastCore::TimelineDrawWindow& window);
} // namespace VideoLaneGeometry

// The snapshot of one lane from the store, the canvas's draw window and the row top.
VideoLaneSnapshot videoLaneSnapshot(const StudioStore& store, const PodcastCore::VideoTrack& track,
                                    const PodcastCore::TimelineDrawWindow& window);

class VideoLane final : public QWidget {
    Q_OBJECT

  public:
    VideoLane(StudioStore& store, TimelineCanvas& canvas, std::int64_t track, QWidget* parent);
    ~VideoLane() override;

    std::int64_t trackID() const { return trackID_; }
    const VideoLaneSnapshot& snapshot() const { return snapshot_; }
    // Takes a new snapshot; repaints only when it differs.
    void setSnapshot(VideoLaneSnapshot snapshot);
    void setWindow(const PodcastCore::TimelineDrawWindow& window);
    int rebuilds() const { return rebuilds_; }
    // The canvas scrolled: the cards and their trim edges follow.
    void scrolled();

    double widgetX(double documentX) const;
    double documentX(double widgetX) const;
    // The top-most card under a document point (lane y).
    std::optional<std::size_t> cardAt(QPointF document) const;
    // The context menu of a card; the caller shows and owns it.
    QMenu* cardMenu(std::size_t index, QWidget* parent);

    // The running press's gesture, the trim preview and the move offset.
    std::optional<PodcastCore::ClipGestureAction> action() const;
    const std::optional<PodcastCore::VideoClip>& trimPreview() const { return trimPreview_; }
    double movement() const { return movement_; }
    // The trim edges of the visible cards, by clip.
    VideoTrimHandle* trimHandle(const Base::UUID& clip) const;

    // Paints the lane (background, cards, hint, band) into `area` of lane widget coordinates.
    void paintLane(QPainter& painter, const QRectF& area);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct Press {
        std::optional<std::size_t> card; // none: the lane's background
        Base::UUID clipID;
        QPointF start; // document x, lane y
        bool shift = false;
        bool alt = false;
    };

    double scale() const;
    const VideoCardItem* item(const Base::UUID& clip) const;
    PodcastCore::ClipDrawSlice sliceOf(const VideoCardItem& card) const;
    void paintCard(QPainter& painter, const VideoCardItem& item, const QRectF& area);
    void layoutHandles();

    void cardChanged(QPointF position);
    void cardStep(QPointF document);
    void cardEnded(QPointF position);
    void backgroundChanged(QPointF position);
    void backgroundEnded(QPointF position);
    void updateTrim(double dx);
    void handleBegan(const Base::UUID& clip, bool startEdge, double x);
    void handleDragged(double dx);
    void handleEnded(double dx);
    void resetGesture();

    QPointer<StudioStore> store_;
    QPointer<TimelineState> state_;
    TimelineCanvas& canvas_;
    std::int64_t trackID_;
    VideoLaneSnapshot snapshot_;
    int rebuilds_ = 0;
    MediaDropTarget* drop_ = nullptr;

    // The card gesture's state.
    std::optional<Press> press_;
    std::optional<PodcastCore::ClipGestureAction> action_;
    Base::UUID gestureClip_;
    double movement_ = 0;
    double movementY_ = 0;
    std::optional<PodcastCore::VideoClip> trimPreview_;
    std::optional<std::int64_t> trimTarget_;
    double trimDragDocumentX_ = 0;

    std::map<Base::UUID, VideoTrimHandle*> handles_;
    std::map<Base::UUID, std::unique_ptr<AssetWaveformView>> waveforms_;
};

} // namespace KorvelPodcast
