#pragma once

// The timeline's programme lane, 34 points under the audio rows: one segment per camera cut up to the
// next (the last to the session's end), labelled with its camera. A click selects the segment's cut
// (Shift extends, Ctrl toggles) and moves the playhead to it; a horizontal drag selects the cuts it
// crosses; pressing near a cut line (never the start cut's) drags that cut, committed once at release.
// The lane is as wide as the visible part of the document and paints only the draw window, at document
// x − the canvas's offset. Main thread only.
//
// TimelineCanvas places it while video and the programme are on. The first visible cut is found by binary search; a
// drag past a few points range-selects through the canvas's edge scroll; an edge drag commits once through
// moveCameraCut.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Sync/Multicam.hpp"
#endif

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QMenu;

namespace KorvelPodcast {

class TimelineState;
class StudioStore;

class MulticamProgramLane final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int laneHeight = 34;
    static constexpr double overscan = 256;

    explicit MulticamProgramLane(StudioStore& store, QWidget* parent = nullptr);

    // The canvas's horizontal offset and document width; without a canvas both stay 0 and the widget's
    // own width.
    std::function<double()> offset;
    std::function<double()> documentWidth;
    // The canvas's edge auto-scroll for a drag: the step gets the pointer's document x while it scrolls.
    std::function<void(std::function<void(double)>)> beginInteraction;

    // The horizontal part of the document that is drawn.
    PodcastCore::TimelineDrawWindow window() const;
    // The first cut whose segment reaches into `window` (binary search over the sorted cuts).
    static std::size_t firstVisible(const std::vector<PodcastCore::CameraCut>& cuts, double zoom,
                                    const PodcastCore::TimelineDrawWindow& window);
    // Position to x with the zoom clamped to 0.5 … 768,000 (a non-finite zoom is 0.5).
    static double clampedZoom(double zoom);

    // The dragged cut and where it would go, while an edge drag lasts.
    const std::optional<PodcastCore::CameraCut>& moving() const { return moving_; }
    const std::optional<std::int64_t>& previewFrame() const { return previewFrame_; }

    // The context menu; the caller shows and owns it.
    QMenu* contextMenu(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    double currentOffset() const { return offset ? offset() : 0.0; }
    std::int64_t framesAt(double documentX) const;
    void changed(double documentX, Qt::KeyboardModifiers modifiers);
    void ended(double documentX);

    QPointer<StudioStore> store_;
    QPointer<TimelineState> state_;
    bool pressed_ = false;
    bool dragging_ = false;
    double startX_ = 0;
    std::optional<PodcastCore::CameraCut> moving_;
    std::optional<std::int64_t> previewFrame_;
};

} // namespace KorvelPodcast
