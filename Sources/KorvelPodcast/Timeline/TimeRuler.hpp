#pragma once

// The 36-point time ruler pinned above the audio lanes: the edit range as a light band, the assistants'
// pause bars and camera-cut marks, tick lines with labels in the user's ruler unit, the chapters as lines
// and titles, and one draggable flag per chapter near the view. Pressing or dragging scrubs the cursor.
// What it draws comes from one plain function (`rulerScene`) so that it can be checked without pixels.
// The ruler never edits the session itself: scrubbing goes through the store's scrub commands, the flags
// through the chapter commands. Main thread only.
//
// Its origin is TimelineViewportState::visibleRect().x(). Presses scrub through
// beginTimelineScrub/scrubTimeline/endTimelineScrub; a ChapterFlag drag selects the chapter and makes one
// moveChapter at release, its menu renames and removes.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "KorvelPodcast/Displays/PreviewMarkers.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Editing/TimelineRulerUnit.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

class QFont;
class QFontMetricsF;
class QPainter;

namespace KorvelPodcast {

class TimelineCanvas;
class TimelineState;
class StudioStore;
class TimelineViewportState;

struct RulerInput {
    double zoom = 60;  // the store's zoom, unclamped
    double origin = 0; // document x at the ruler's left edge
    double width = 0;  // points
    std::optional<PodcastCore::EditRange> range;
    std::span<const PauseMarkerBar> pauses;
    std::span<const CameraCutMark> cameraCuts;
    std::span<const PodcastCore::Chapter> chapters;
    std::optional<PodcastCore::TimelineRulerUnit> unit;
    PodcastCore::VideoFrameRate rate = PodcastCore::VideoFrameRate::fps25;
};

// Everything the ruler paints, in ruler coordinates (x from its left edge, y 0 at the top … 36).
struct RulerScene {
    enum class Kind { rangeBand, pauseBar, pauseCut, cutBand, cutLine, tick, chapter };
    // A filled rectangle, or for the line kinds (cutLine, tick, chapter) a vertical line of 1 point
    // from the rectangle's top to its bottom at its x (width 0).
    struct Mark {
        Kind kind;
        QRectF rect;
        QColor color;
    };
    // A text with its leading edge and vertical centre at `anchor`. A chapter's title stops before the
    // next chapter's line (`room` points wide, elided there) and keeps its whole name for the tooltip.
    struct Label {
        Kind kind; // tick or chapter
        QPointF anchor;
        QString text;
        double room = std::numeric_limits<double>::infinity();
        QString whole;
    };
    struct Flag {
        Base::UUID chapter;
        double x = 0;
    };

    std::vector<Mark> marks;   // in paint order
    std::vector<Label> labels; // the tick labels, then the chapter titles
    std::vector<std::int64_t> ticks;
    std::int64_t interval = 1; // frames between ticks
    std::vector<Flag> flags;   // chapters from 16 points left of the view to its right edge
};

inline constexpr double rulerHeight = 36;

RulerScene rulerScene(const RulerInput& input);
// Paints the scene: the marks below the chapters, the tick labels, the chapter lines, the titles.
void paintRulerScene(QPainter& painter, const RulerScene& scene);
// The text a label paints in that font: a chapter's title elided to its room.
QString paintedLabel(const RulerScene::Label& label, const QFontMetricsF& metrics);
// The chapter titles' font on a painter whose font is `base`.
QFont chapterLabelFont(const QFont& base);

// One chapter marker on the ruler: a small flag at the chapter's x. A drag selects the marker and moves
// it (never before frame 0) as one undo step when released more than a point away; its context menu
// renames or deletes it.
class ChapterFlag final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int flagWidth = 18;
    static constexpr int flagHeight = 18;

    ChapterFlag(StudioStore& store, PodcastCore::Chapter chapter, QWidget* parent);
    const PodcastCore::Chapter& chapter() const { return chapter_; }
    void place(const PodcastCore::Chapter& chapter, double x);
    double pixels() const { return pixels_; }
    // The drag's offset in points as the flag takes it: never before frame 0, by the limited zoom.
    static double dragOffset(double translation, std::int64_t position, double zoom);
    // The offset of a release as frames, rounded half away from zero (0 for at most one point).
    static std::int64_t releaseFrames(double pixels, double zoom);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void dragChanged(double translation);
    void reposition();

    QPointer<StudioStore> store_;
    QPointer<TimelineState> state_;
    PodcastCore::Chapter chapter_;
    double x_ = 0;
    bool pressed_ = false;
    bool moving_ = false;
    double pressX_ = 0;
    double pixels_ = 0;
};

class TimeRuler final : public QWidget {
    Q_OBJECT

  public:
    // The canvas (may be none) runs edge scrolling while a scrub is held near its edges.
    TimeRuler(StudioStore& store, TimelineViewportState& viewport, TimelineCanvas* canvas, QWidget* parent);

    double origin() const;
    RulerInput input() const;
    RulerScene scene() const { return rulerScene(input()); }
    std::vector<ChapterFlag*> flags() const;
    bool scrubbing() const { return scrubbing_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void refresh();
    void scrubChanged(double x);
    void scrubEnded();

    QPointer<StudioStore> store_;
    QPointer<TimelineState> state_;
    TimelineViewportState& viewport_;
    QPointer<TimelineCanvas> canvas_;
    bool pressed_ = false;
    bool scrubbing_ = false;
    std::map<Base::UUID, ChapterFlag*> flags_;
};

} // namespace KorvelPodcast
