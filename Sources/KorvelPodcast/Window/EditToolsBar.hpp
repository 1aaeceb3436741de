#pragma once

// The edit tools strip under the header: import, adding tracks, the insertion and scroll switches, undo,
// the clip commands, the video and mixer switches, the nudge step, zoom (buttons and a base-2 slider that
// redraws alone), the command keyboard focus chip and the shortcut help. Rebuilt from its snapshot only
// when that changes. Main thread only.
//
// When narrow it moves its tail into a "»" menu.

#include "KorvelPodcast/Store/ShortcutHints.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QAction;
class QComboBox;
class QHBoxLayout;
class QSlider;
class QScrollArea;
class QToolButton;

namespace KorvelPodcast {

class StudioStore;
class StudioStore;

namespace TimelineZoomControl {
inline constexpr double minimum = 0.5;
inline constexpr double maximum = 768'000;
inline constexpr double minimumPosition = -1;
inline constexpr double maximumPosition = 19.550746785383243; // log2(768000)
// Within the limits; a value that is not finite becomes the minimum.
double clamped(double zoom);
double position(double zoom);
double zoom(double position);
// Stores the clamped zoom and keeps the playhead in view.
void set(StudioStore& store, double zoom);
} // namespace TimelineZoomControl

struct StudioEditToolsDisplay {
    bool canEdit = false;
    std::int64_t monoCount = 0;
    std::int64_t stereoCount = 0;
    bool canAddMono = false;
    bool canAddStereo = false;
    bool insertionFollowsPlayback = false;
    PodcastCore::TimelineScrollMode scrollMode = PodcastCore::TimelineScrollMode::page;
    bool canUndo = false;
    bool canRedo = false;
    bool canEditSelection = false;
    bool videoEditingFocused = false;
    bool videoEnabled = false;
    double nudgeMilliseconds = 0;
    bool commandFocus = false;
    ShortcutHints hints;

    static StudioEditToolsDisplay of(const StudioStore& store);
    bool operator==(const StudioEditToolsDisplay&) const = default;
};

// The zoom slider: follows the store's zoom alone, so a drag never redraws the bar.
class ZoomSlider final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int steps = 20'551; // about a thousandth of a factor of two per step

    explicit ZoomSlider(StudioStore& store, QWidget* parent = nullptr);
    QSlider* slider() const { return slider_; }
    int applyCount() const { return applies_; }

  private:
    void follow();

    QPointer<StudioStore> store_;
    QSlider* slider_ = nullptr;
    double shown_ = -1;
    int applies_ = 0;
};

class StudioEditToolsBar final : public QWidget {
    Q_OBJECT

  public:
    // mixerShown and toggleMixer are the window's mixer switch.
    StudioEditToolsBar(StudioStore& store, std::function<bool()> mixerShown,
                       std::function<void(bool)> setMixer, QWidget* parent = nullptr);

    const StudioEditToolsDisplay& display() const { return display_; }
    int applyCount() const { return applies_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The bar's sections, left to right, each with its controls' commands.
    void addImportAndTracks(QWidget* content, QHBoxLayout* row);
    void addFollowing(QWidget* content, QHBoxLayout* row);
    void addEditing(QWidget* content, QHBoxLayout* row);
    void addTail(QWidget* content, QHBoxLayout* row);
    void addOverflow(QWidget* content, QHBoxLayout* row);
    void refresh();
    void apply();
    // The tail (nudge, zoom, command focus, help) stays in the row while it fits, else the overflow
    // button offers it as a menu.
    void fitTools();
    void fillOverflow();

    QPointer<StudioStore> store_;
    std::function<bool()> mixerShown_;
    std::function<void(bool)> setMixer_;
    StudioEditToolsDisplay display_;
    int applies_ = 0;
    QAbstractButton* import_ = nullptr;
    QToolButton* addTrack_ = nullptr;
    QAction* addMono_ = nullptr;
    QAction* addStereo_ = nullptr;
    QToolButton* insertion_ = nullptr;
    QComboBox* scroll_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    QAbstractButton* split_ = nullptr;
    QAbstractButton* fades_ = nullptr;
    QAbstractButton* delete_ = nullptr;
    QAbstractButton* ripple_ = nullptr;
    QToolButton* video_ = nullptr;
    QToolButton* consolidate_ = nullptr;
    QComboBox* nudge_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QToolButton* focus_ = nullptr;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* tail_ = nullptr;
    QToolButton* overflow_ = nullptr;
};

} // namespace KorvelPodcast
