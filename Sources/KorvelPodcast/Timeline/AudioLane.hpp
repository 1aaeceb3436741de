#pragma once

// One audio track's row of the timeline: the snapshot it paints from, its clip cards and their gestures.
//
// A lane takes a LaneSnapshot (track, row, draw window, a ClipCardItem per clip) and repaints only when it differs
// (rebuilds() counts); the snapshot's track shares the session's clip storage (moved, never copied), so comparing
// the two compares a pointer. Cards are painted items with their own hit test in z-order. A drag decides its gesture
// once (ClipFadeGeometry, ToolHitTest), previews in the lane or the store's timelineMove, installs its step in
// TimelineInteraction (the bridge's tick calls advanceInteraction) and commits through one verb. A card refusing
// edits is half-opaque, without gestures (ClipCardHover).
//
// Painting: the frame's first painted lane takes all shown lanes' missing tiles (LaneTileCache::Batch,
// paintMissingTiles) while the main thread prepares the next (prepareCardLayer, one ClipWaveformPass, each asset
// checked once; none when the cards, place, ratio and sources equal the last pass's); painting only reads. Changed
// cards, re-cut slice ends and waveform results (less what was shown, unchangedByLastResult) mark their device
// columns stale, as does a move drag where the carried cards were and are (moveChanged).
//
// A stereo drop (insertPoolStereo) splits with Engine/StereoDrops on a worker; a result whose workRoot or session
// changed is discarded with its files.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"
#include "KorvelPodcast/Timeline/LaneTileCache.hpp"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QMenu;

namespace KorvelPodcast {

class TimelineState;
class StudioStore;
class TimelineCanvas;
class TrackHeightGrip;
class CrossfadeLayer;


// What of the store changes a card's picture; equal snapshots paint nothing new.
struct ClipCardDisplay {
    double zoom = 0;
    bool hasAsset = false;
    bool trimHandles = false;
    bool highlighted = false;
    bool canEdit = false;
    bool detachedAudioIsLinked = true;
    // The waveform's source: a relinked or re-read asset redraws the card.
    std::int64_t assetFrames = 0;
    std::int64_t assetChannels = 0;

    bool operator==(const ClipCardDisplay&) const = default;
};

struct ClipCardItem {
    PodcastCore::Clip clip;
    bool linkedIn = false;
    bool linkedOut = false;
    ClipCardDisplay display;

    bool operator==(const ClipCardItem&) const = default;
};

struct LaneSnapshot {
    PodcastCore::Track track;
    PodcastCore::TrackVerticalFrame row;
    PodcastCore::TimelineDrawWindow window;
    std::vector<ClipCardItem> cards;
    bool rangeActive = false; // edit commands act on this track: the edit range shows here

    bool operator==(const LaneSnapshot&) const = default;
};

// One audio track's row: grid, clip cards and the height grip. x of the document is painted at
// x − the canvas's offset.
class AudioLane final : public QWidget {
    Q_OBJECT

  public:
    AudioLane(StudioStore& store, TimelineCanvas& canvas, const Base::UUID& track, QWidget* parent);

    const Base::UUID& trackID() const { return trackID_; }
    const LaneSnapshot& snapshot() const { return snapshot_; }
    // Takes a new snapshot; repaints only when it differs. Counts the real rebuilds.
    void setSnapshot(LaneSnapshot snapshot);
    // Only the draw window moved.
    void setWindow(const PodcastCore::TimelineDrawWindow& window);
    int rebuilds() const { return rebuilds_; }

    // Card geometry in lane coordinates (document x, y from the lane's top); none when not shown.
    std::optional<QRectF> cardRect(const Base::UUID& clip) const;
    QRectF cardRect(const ClipCardItem& item) const;
    // The top-most card under a document point.
    std::optional<std::size_t> cardAt(double x, double y) const;
    // Lane widget x of a document x.
    double widgetX(double documentX) const;
    double documentX(double widgetX) const;

    // The context menu of a card, built from its values; the caller shows and owns it.
    QMenu* cardMenu(std::size_t index, QWidget* parent);
    CrossfadeLayer& crossfades() const { return *crossfades_; }

    // The card under the hovering pointer and its fade handle under it, if any.
    const std::optional<Base::UUID>& hoveredClip() const { return hoveredClip_; }
    const std::optional<PodcastCore::ClipGestureAction>& hoveredFade() const { return hoveredFade_; }
    // The help text at a lane widget point: a card's fade length or name; empty off the cards.
    QString helpText(QPointF at) const;

    // The offset moved by `dx` points (content moves right for dx > 0): a whole-point step moves the
    // pixels already shown and paints only the strip it uncovers; `keepClear` (lane coordinates) is a
    // widget over the lane, left out of the move.
    void scrollContent(double dx, const QRect& keepClear);

    // Waveform results arrived: the cached card pictures go (of one clip's card, or all).
    void waveformsChanged();
    void waveformChanged(const Base::UUID& clip);
    const LaneTileCache& tiles() const { return tiles_; }
    // Drawn without tiles: a trim or fade drag's preview changes a card between snapshots.
    bool drawsDirectly() const;
    // The move preview changed: the columns of the carried cards where the tiles show them and where they
    // are now go stale, and only those repaint.
    void moveChanged();
    bool tilesComplete(const LaneTileCache::Target& target, const QRect& exposed) const;
    // The lane's missing tiles under `exposed` (lane coordinates) for the batch.
    void addMissingTiles(LaneTileCache::Batch& batch, const LaneTileCache::Target& target,
                         const QRect& exposed);

  protected:
    bool event(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Drag {
        std::optional<std::size_t> card; // none: the lane's background
        Base::UUID clipID;
        QPointF start;   // document x, lane y
        QPointF current; // document x, lane y
        bool decided = false;
        std::optional<PodcastCore::ClipGestureAction> action;
        bool fadeHandle = false;
        double delta = 0;
        double deltaY = 0;
        std::optional<PodcastCore::Clip> preview;
        bool shift = false;
        bool alt = false;
    };

    double scale() const;
    double cardHeight() const;
    double inset() const;
    // Background, grid and the cards inside `area` (lane widget coordinates): what the tiles hold.
    void paintCardLayer(QPainter& painter, const QRectF& area);
    // The waveform views of the cards inside `area`, for a device of `deviceRatio`: on the main thread.
    void prepareCardLayer(const QRectF& area, double deviceRatio);
    // The card layer once prepared: only reads the lane, so tiles paint it on several threads at once.
    void drawCardLayer(QPainter& painter, const QRectF& area);
    LaneTileCache::Prepare tilePreparer();
    LaneTileCache::Paint tilePainter();
    // Drops the tiles that the cards at `changed` (now `next`) and a move to `window` make stale, and
    // returns the part of the lane to repaint.
    QRegion keepTiles(const PodcastCore::TimelineDrawWindow& window, const std::vector<std::size_t>& changed,
                      const std::vector<ClipCardItem>& next);
    void paintCard(QPainter& painter, const ClipCardItem& item, const PodcastCore::Clip& shown,
                   const QRectF& area);
    void dragChanged(Drag& drag, QPointF position);
    void dragEnded(Drag drag, QPointF position);
    void stepFromInteraction(QPointF document);
    // Hover at a document point: the hovered card, its fade handle and the cursor.
    void hover(QPointF document);
    // The card's fade handle near a document point; none for the zoom tool or a disabled card.
    std::optional<PodcastCore::ClipGestureAction> fadeAt(std::size_t index, QPointF document) const;

    QPointer<StudioStore> store_;
    QPointer<TimelineState> state_;
    TimelineCanvas& canvas_;
    Base::UUID trackID_;
    LaneSnapshot snapshot_;
    int rebuilds_ = 0;
    // The cards' places by clip, made at the first look-up after a new snapshot (GUI thread only): a lane's
    // waveform results, one a card, each find their card without a walk over every card.
    mutable std::unordered_map<Base::UUID, std::size_t> cardIndex_;
    mutable int cardIndexOf_ = -1; // the rebuild it was made for
    std::optional<Drag> drag_;
    TrackHeightGrip* grip_ = nullptr;
    CrossfadeLayer* crossfades_ = nullptr; // a child object
    std::optional<Base::UUID> hoveredClip_;
    std::optional<PodcastCore::ClipGestureAction> hoveredFade_;
    LaneTileCache tiles_;
    // What the last preparing pass of the cards was given, while nothing was dragged or carried.
    struct Prepared {
        int rebuild = -1;
        double zoom = 0;
        double offset = 0;
        double deviceRatio = 0;
        QRectF area;
        ClipWaveformPass::Found sources;
    };
    std::optional<Prepared> prepared_;
    // The cards a move carries, found again only when the snapshot or the move's clips change.
    struct CarriedOf {
        int rebuild = -1;
        std::optional<Base::UUID> anchor;
        std::size_t count = 0;
        Base::UUID first, last;
        bool dragging = false;

        bool operator==(const CarriedOf&) const = default;
    };
    CarriedOf carriedOf_;
    std::vector<std::size_t> carried_;
    // The carried cards' columns as the tiles show them, by clip.
    std::vector<std::pair<Base::UUID, LaneTileCache::Span>> carriedShown_;
};

} // namespace KorvelPodcast
