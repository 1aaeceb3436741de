#pragma once

// The block left of one video lane, 218 × 110: the reorder grip, the track's name (a double click renames
// it), the white-balance and picture controls, the picture switch, and the mixer controls of the track's
// camera sound (the first audio track linked to it: fader, mute, solo, colour, inserts, pan and output),
// or a hint and an import button without one; a click selects the track (Shift extends), the context menu
// renames, imports, adds and removes tracks, and dropping another video track's grip moves that track
// here. The whole header is disabled while the store refuses edits. Main thread only.
//
// The camera-sound strip is the console's ChannelFader, TrackFlags, ClipColorButton, ChannelInserts, PanKnob,
// ConsolePanReadout and the route picker, rebuilt only on a sound-track change; what it shares with an audio header
// is TrackHeaderControls.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace KorvelPodcast {

class ChannelFader;
class ClipColorButton;
class ConsolePanReadout;
class PanKnob;
class StudioStore;
class TrackFlag;

// What the header shows; equal states reconfigure nothing.
struct VideoTrackHeaderState {
    PodcastCore::VideoTrack track;
    std::optional<PodcastCore::Track> sound;
    std::vector<PodcastCore::Subgroup> subgroups;
    bool highlighted = false;
    bool canEdit = false;
    bool canAdd = false;
    bool canRemove = false;

    bool operator==(const VideoTrackHeaderState&) const = default;
};

// The camera sound track of a video track: the first audio track linked to it.
std::optional<PodcastCore::Track> cameraSoundTrack(const PodcastCore::Session& session, std::int64_t track);
VideoTrackHeaderState videoTrackHeaderState(const StudioStore& store, std::int64_t track);

class VideoTrackHeader final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int headerWidth = 218;
    static constexpr int headerHeight = 110;

    VideoTrackHeader(StudioStore& store, std::int64_t track, QWidget* parent);

    std::int64_t trackID() const { return trackID_; }
    const VideoTrackHeaderState& state() const { return state_; }
    void refresh();
    int rebuilds() const { return rebuilds_; }
    // The context menu from the current state; the caller shows and owns it.
    QMenu* contextMenu(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildSound();
    void apply();

    QPointer<StudioStore> store_;
    std::int64_t trackID_;
    VideoTrackHeaderState state_;
    bool hasState_ = false;
    int rebuilds_ = 0;
    std::optional<Base::UUID> builtSound_;
    bool builtOnce_ = false;

    QLabel* name_ = nullptr;
    QToolButton* visibility_ = nullptr;
    QWidget* noSound_ = nullptr;
    QWidget* sound_ = nullptr;
    ChannelFader* fader_ = nullptr;
    TrackFlag* mute_ = nullptr;
    TrackFlag* solo_ = nullptr;
    ClipColorButton* color_ = nullptr;
    QToolButton* inserts_ = nullptr;
    PanKnob* pan_ = nullptr;
    ConsolePanReadout* panReadout_ = nullptr;
    QComboBox* route_ = nullptr;
};

} // namespace KorvelPodcast
