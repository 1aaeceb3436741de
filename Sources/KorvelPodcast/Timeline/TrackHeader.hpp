#pragma once

// The block left of each audio lane: name and selection, the track's switches, level meter and, the taller
// the row, fader, pan, input, route and output choices and the insert slots; the height menu and grip, the
// reorder grip and drop target, and a context menu. The header condenses what it shows into an equatable
// snapshot and reconfigures its controls only when that snapshot changes. The fader, meter and pan knob are
// the console's; the insert slots are plain controls making the console's store calls. Main thread only.
//
// TrackHeaderState holds the track, row height, canEdit, inputs, subgroups, edit selection and outputs; parts are
// shown through WindowParts::setShown and rebuilds() counts the changes. The row height decides what shows (fader,
// then pan and routing, then inserts; compact below a height). Fader, meter and pan knob make the console's store
// calls (updateTrack, resetLevel, clearMeterOverloads); beside them sit Console/ChannelInserts, InputMonitorButton
// and TrackHardwareOutputMenu (items from hardwareOutputItems, the "In" picker's from trackInputChoices). The In/Out
// pickers get their small font when made, since a new font rebuilds a combo box's popup.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#endif

#include <QAbstractButton>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace KorvelPodcast {

class ChannelFader;
class ClipColorButton;
class ChannelLevelMeter;
class ConsolePanReadout;
class PanKnob;
class StudioStore;
class InputMonitorButton;
class TrackHardwareOutputMenu;
class TrackHeightGrip;
class TrackOrderGrip;

struct TrackHeaderState {
    PodcastCore::Track track;
    std::int64_t number = 0; // "Spur 2": the track's place in the session, from 1
    double height = 0; // a height that is not a number is never equal
    bool canEdit = false;
    std::int64_t inputChannels = 1;
    std::vector<PodcastCore::Subgroup> subgroups;
    bool inEditSelection = false;
    std::vector<std::int64_t> outputPairs;
    std::vector<std::string> outputNames;

    bool operator==(const TrackHeaderState&) const = default;
};

TrackHeaderState trackHeaderState(const StudioStore& store, const PodcastCore::Track& track, double height);

// The compact preset menu of a header's first row: "Klein", "Mittel", "Groß"; the preset within 0.5 points
// of the row's height is checked.
class TrackHeightMenu final : public QToolButton {
    Q_OBJECT

  public:
    TrackHeightMenu(std::function<void(double)> choose, QWidget* parent);
    void setHeight(double height);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QMenu* menu_ = nullptr;
    std::function<void(double)> choose_;
};

// A letter switch: a 19-point square, filled with its colour when active.
class TrackFlag final : public QAbstractButton {
    Q_OBJECT

  public:
    TrackFlag(QString letter, QColor color, QWidget* parent);
    void setActive(bool active);
    bool active() const { return active_; }
    QSize sizeHint() const override { return {19, 19}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
    bool active_ = false;
};

class TrackHeader final : public QWidget {
    Q_OBJECT

  public:
    // `height` gives the row's laid-out height (a running preview included).
    TrackHeader(StudioStore& store, const Base::UUID& track, std::function<double()> height,
                std::function<void(double)> previewHeight, std::function<void(double)> commitHeight,
                QWidget* parent);

    const Base::UUID& trackID() const { return trackID_; }
    const TrackHeaderState& state() const { return state_; }
    // Takes the store's current values; reconfigures only when the snapshot differs.
    void refresh();
    void setState(TrackHeaderState state);
    int rebuilds() const { return rebuilds_; }
    // The context menu from the current state; the caller shows and owns it.
    QMenu* contextMenu(QWidget* parent);
    static double faderHeight(double height);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void build();
    void apply();

    QPointer<StudioStore> store_;
    Base::UUID trackID_;
    std::function<double()> height_;
    std::function<void(double)> previewHeight_;
    std::function<void(double)> commitHeight_;
    TrackHeaderState state_;
    bool hasState_ = false;
    int rebuilds_ = 0;

    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* controls_ = nullptr;
    TrackOrderGrip* orderGrip_ = nullptr;
    QAbstractButton* select_ = nullptr;
    ClipColorButton* color_ = nullptr;
    TrackHeightMenu* heightMenu_ = nullptr;
    ChannelFader* fader_ = nullptr;
    TrackFlag* armed_ = nullptr;
    InputMonitorButton* monitor_ = nullptr;
    TrackFlag* solo_ = nullptr;
    TrackFlag* mute_ = nullptr;
    ChannelLevelMeter* meter_ = nullptr;
    QWidget* panRow_ = nullptr;
    PanKnob* pan_ = nullptr;
    ConsolePanReadout* panReadout_ = nullptr;
    QWidget* routingRow_ = nullptr;
    QHBoxLayout* routing_ = nullptr;
    QComboBox* input_ = nullptr;
    QComboBox* route_ = nullptr;
    TrackHardwareOutputMenu* hardwareOutput_ = nullptr;
    QWidget* inserts_ = nullptr;
    TrackHeightGrip* heightGrip_ = nullptr;
};

} // namespace KorvelPodcast
