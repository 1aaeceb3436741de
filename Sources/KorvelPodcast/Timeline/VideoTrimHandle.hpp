#pragma once

// The trim edges of a video clip card as a widget of their own over the card's visible slice: its mask is
// the union of the edge zones the tool has there (the whole clip with the trim tool, narrow zones at the two
// ends of the whole clip with the smart tool, none otherwise), so every other press falls through to the
// lane below. It reports the grabbed edge and the pointer's travel, corrected for the timeline scrolling
// under it; the card turns that into trims. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Editing/Edits.hpp"
#endif

#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>

namespace KorvelPodcast {

class VideoTrimHandle final : public QWidget {
  public:
    explicit VideoTrimHandle(QWidget* parent = nullptr);

    // The store's edit tool, the whole card's width and the distance from the card's left edge to this
    // widget's; sets the mask (hidden without edges).
    void configure(PodcastCore::EditTool tool, double fullWidth, double localOrigin);
    PodcastCore::EditTool tool() const { return tool_; }
    double fullWidth() const { return fullWidth_; }
    double localOrigin() const { return localOrigin_; }

    // True for the start edge, false for the end edge, none off the edges (widget coordinates).
    std::optional<bool> edge(QPointF at) const;
    // The edge zones in widget coordinates.
    QRegion edges() const;
    bool active() const { return active_; }

    // At the press on an edge: the edge and x from the whole card's left edge.
    std::function<void(bool, double)> begin;
    // Travel in points since the press, scrolling included: on every move and at the release.
    std::function<void(double)> drag;
    std::function<void(double)> end;
    // The timeline's horizontal scroll offset; 0 without one.
    std::function<double()> scrollOffset;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    double travel(const QMouseEvent* event) const;
    double scroll() const { return scrollOffset ? scrollOffset() : 0.0; }

    PodcastCore::EditTool tool_ = PodcastCore::EditTool::smart;
    double fullWidth_ = 0;
    double localOrigin_ = 0;
    bool active_ = false;
    double startX_ = 0;
    double startScroll_ = 0;
};

} // namespace KorvelPodcast
