#pragma once

// The timeline's high-rate companions of the store: the edit range, the live state of a clip drag and
// the pointer interaction. Each has observers of its own, so that a change redraws only the views that
// show it. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#endif

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <set>

namespace KorvelPodcast {

class SelectionRangeState final : public QObject {
    Q_OBJECT

  public:
    const std::optional<PodcastCore::EditRange>& range() const { return range_; }
    void setRange(std::optional<PodcastCore::EditRange> range);

  signals:
    void rangeChanged();

  private:
    std::optional<PodcastCore::EditRange> range_;
};

class TimelineMovePreview final : public QObject {
    Q_OBJECT

  public:
    double pixels() const { return pixels_; }
    const std::optional<Base::UUID>& anchor() const { return anchor_; }
    const std::set<Base::UUID>& ids() const { return ids_; }
    void setPixels(double pixels);
    void setAnchor(std::optional<Base::UUID> anchor);
    void setIDs(std::set<Base::UUID> ids);
    // Back to no drag: offset 0, no anchor, no clips.
    void reset();

  signals:
    void changed();

  private:
    double pixels_ = 0;
    std::optional<Base::UUID> anchor_;
    std::set<Base::UUID> ids_;
};

class TimelineInteraction final : public QObject {
    Q_OBJECT

  public:
    double minimumDocumentWidth() const { return minimumDocumentWidth_; }
    void setMinimumDocumentWidth(double width);
    // The timeline's scroll view, held weakly.
    QPointer<QObject> scroll;
    // Called once per step of a running pointer interaction.
    std::function<void()> update;
    bool verticalSelection() const { return verticalSelection_; }
    void setVerticalSelection(bool on);

    // Ends a pointer interaction: no step callback, no vertical selection, minimum width 0.
    void end();

  signals:
    void changed();

  private:
    double minimumDocumentWidth_ = 0;
    bool verticalSelection_ = false;
};

} // namespace KorvelPodcast
