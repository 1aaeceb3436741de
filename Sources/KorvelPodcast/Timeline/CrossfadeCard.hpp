#pragma once

// The crossfade cards of one lane: a small card over each crossfade, centred on the cut, with the two
// crossing ramps, an "X" label and two edge handles. Dragging a handle lengthens or shortens the crossfade
// on both sides of the cut with a live preview of what the audio reserves allow; the release commits one
// store command. The layer paints into its lane and watches the lane's pointer events through an event
// filter, taking only those on its handles. Main thread only.
//
// One card per Edits::crossfades link; a handle drag previews Edits::resizeCrossfade per step and commits
// resizeCrossfade once.

#ifndef Q_MOC_RUN
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include <QObject>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QPainter;
class QWidget;

namespace KorvelPodcast {

class StudioStore;

// The numbers of one card in points: card coordinates from its left edge, `slice` in document x.
struct CrossfadeCardGeometry {
    double actualWidth = 0;
    double fullWidth = 0;
    double pad = 0;
    double left = 0; // document x of the card's left edge
    PodcastCore::ClipDrawSlice slice;

    CrossfadeCardGeometry(const PodcastCore::CrossfadeEdit& link, std::optional<std::int64_t> previewDuration,
                          double zoom, const PodcastCore::TimelineDrawWindow& window);
    std::int64_t duration = 0;
    // Card x of a handle, never nearer than 6 points to the centre.
    double handleX(bool left) const;
    // Slice x of the label's centre; none when the card's centre is not visible.
    std::optional<double> labelX() const;
};

class CrossfadeLayer final : public QObject {
    Q_OBJECT

  public:
    // `zoom` gives points per second; `offset` the lane widget x of document x 0 subtracted: widget x =
    // document x − offset().
    CrossfadeLayer(StudioStore& store, QWidget& lane, std::function<double()> zoom,
                   std::function<double()> offset);

    void sync(const PodcastCore::Track& track, const PodcastCore::TimelineDrawWindow& window,
              double rowHeight);
    void paint(QPainter& painter) const;

    const std::vector<PodcastCore::CrossfadeEdit>& links() const { return links_; }
    std::optional<std::int64_t> previewDuration(const std::string& id) const;
    CrossfadeCardGeometry geometry(const PodcastCore::CrossfadeEdit& link) const;
    // Lane widget rectangle of a shown handle's 18-point pointer area.
    std::optional<QRectF> handleArea(const PodcastCore::CrossfadeEdit& link, bool left) const;
    QString helpText(const PodcastCore::CrossfadeEdit& link) const;
    // The handle's menu; the caller shows and owns it.
    QMenu* menu(const PodcastCore::CrossfadeEdit& link, QWidget* parent) const;
    // Whether a lane widget point is on a shown handle (the lane keeps the resize cursor there).
    bool overHandle(QPointF widget) const { return handleAt(widget).has_value(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct State {
        std::optional<std::int64_t> previewDuration;
        std::optional<bool> draggingLeft;
    };
    struct Hit {
        PodcastCore::CrossfadeEdit link;
        bool left = false;
    };
    struct Drag {
        Hit hit;
        double startX = 0; // document x
    };
    std::optional<Hit> handleAt(QPointF widget) const;
    void dragChanged(const Drag& drag, double documentX);
    void dragEnded(const Drag& drag);
    double inset() const;
    double cardHeight() const;
    double zoom() const;
    State state(const std::string& id) const;

    QPointer<StudioStore> store_; // the store's
    QWidget& lane_;
    std::function<double()> zoom_;
    std::function<double()> offset_;
    PodcastCore::Track track_;
    PodcastCore::TimelineDrawWindow window_;
    double rowHeight_ = 222;
    std::vector<PodcastCore::CrossfadeEdit> links_;
    std::map<std::string, State> states_;
    std::optional<Drag> drag_;
    bool hovering_ = false;
};

} // namespace KorvelPodcast
