/*
 * Shows and controls one video track at the left of its row, together with the audio track that
 * carries its camera sound when there is one. The constructor builds the fixed parts, and the
 * sound controls are built later, once a state with sound arrives. State flows one way: refresh()
 * takes a snapshot from the store, stops if it equals the last one, and otherwise apply() writes
 * it into the widgets. User actions go to the store or the editing commands and never change the
 * snapshot themselves, so a refresh() has to follow before the name, icons and enabled state show
 * the result.
 */
#include "KorvelPodcast/Timeline/VideoTrackHeader.hpp"

#include "KorvelPodcast/Console/ChannelInserts.hpp"
#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Console/ConsoleControls.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Timeline/TrackHeader.hpp"
#include "KorvelPodcast/Timeline/TrackHeaderControls.hpp"
#include "KorvelPodcast/Timeline/TrackOrder.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/SymbolIcons.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Window/VideoImageInspector.hpp"
#include "KorvelPodcast/Window/WhiteBalanceControl.hpp"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KorvelPodcast {

namespace {

using PodcastCore::InsertChannel;
using PodcastCore::Track;

// Makes a flat 18-point button with a 12-point icon. It takes no keyboard focus, so a click leaves
// the focus where it was. An empty help text sets no tooltip.
QToolButton* iconButton(const char* icon, const QString& help, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(WindowParts::icon(icon));
    b->setIconSize(QSize(12, 12));
    b->setAutoRaise(true);
    b->setFixedSize(18, 18);
    b->setFocusPolicy(Qt::NoFocus);
    if (!help.isEmpty())
        b->setToolTip(help);
    return b;
}

} // namespace

// Finds the audio track that refers back to this video track. The first match wins and is returned
// as a copy, which the caller may trim freely; without a match the result is empty.
std::optional<Track> cameraSoundTrack(const PodcastCore::Session& session, std::int64_t track) {
    for (const auto& t : session.tracks)
        if (t.videoTrackID && *t.videoTrackID == track)
            return t;
    return std::nullopt;
}

// Collects what the header shows into one comparable value. Anything left out here cannot trigger
// an update, and anything shown by apply() has to be in here. An id that is not in the timeline
// leaves the track at its defaults.
VideoTrackHeaderState videoTrackHeaderState(const StudioStore& store, std::int64_t track) {
    const auto& session = store.session();
    const auto& video = session.video;
    VideoTrackHeaderState s;
    for (const auto& t : video.tracks)
        if (t.id == track) {
            s.track = t;
            break;
        }
    if (auto sound = cameraSoundTrack(session, track)) {
        // Emptying the clips also keeps clip edits from making two snapshots differ.
        sound->clips.clear(); // the controls show the track, not its clips
        s.sound = std::move(*sound);
    }
    // The subgroups feed the route list. Their inserts are blanked so that a change to an insert
    // does not count as a change of this header.
    s.subgroups = session.subgroups;
    for (auto& g : s.subgroups)
        g.inserts = {};
    const StudioSelection& selection = store.selection();
    // Lit when the track belongs to the multiple selection, or when it is the single selected
    // track while video editing has the focus.
    s.highlighted = selection.selectedVideoTracks().count(track) > 0 ||
                    (selection.videoEditingFocused() && selection.selectedVideoTrack() == track);
    s.canEdit = store.canEdit();
    s.canAdd = static_cast<std::int64_t>(video.tracks.size()) < PodcastCore::VideoTimeline::maximumTracks;
    // The last video track always stays, and a track with clips cannot be removed: with two
    // tracks, only one without clips qualifies.
    s.canRemove = video.tracks.size() > 1 && video.clipsOn(track).empty();
    return s;
}

// Builds the parts that exist with or without sound. The closing refresh() must come last, because
// apply() writes to the name, the visibility button and the no-sound hint.
VideoTrackHeader::VideoTrackHeader(StudioStore& store, std::int64_t track, QWidget* parent)
    : QWidget(parent), store_(&store), trackID_(track) {
    setObjectName(QStringLiteral("videoTrackHeader%1").arg(track));
    setFixedSize(headerWidth, headerHeight);
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(5);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* title = new QHBoxLayout;
    title->setSpacing(5);
    title->addWidget(new TrackOrderGrip(TrackOrder::Reference(track), this));
    auto* film = new QLabel(this);
    film->setPixmap(symbolIcon(Symbol::film).pixmap(12, 12));
    title->addWidget(film);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("videoTrackName"));
    name_->setFont(WindowParts::font(this, 10, QFont::DemiBold));
    name_->setTextFormat(Qt::PlainText);
    // A label has no double-click signal, so eventFilter() watches it for the rename.
    name_->installEventFilter(this);
    title->addWidget(name_, 1);
    title->addWidget(new WhiteBalanceControl(store, track, this));
    title->addWidget(new VideoImageControls(store, track, this));
    visibility_ = iconButton("eye", QStringLiteral("Bildausgabe ein/aus"), this);
    visibility_->setObjectName(QStringLiteral("videoTrackVisibility"));
    // The guard turns null when the store is destroyed, so a late click does nothing.
    QPointer<StudioStore> guard = store_;
    // Flips the value found in the timeline being edited, not the one in the snapshot, so an
    // outdated snapshot cannot turn the click into a no-op.
    connect(visibility_, &QToolButton::clicked, this, [guard, track] {
        if (guard)
            Editing::editVideo(*guard, "Bildausgabe der Videospur geändert.", false,
                               [track](PodcastCore::VideoTimeline& video) {
                                   for (auto& t : video.tracks)
                                       if (t.id == track)
                                           t.isVisible = !t.isVisible;
                               });
    });
    title->addWidget(visibility_);
    column->addLayout(title);

    noSound_ = new QWidget(this);
    noSound_->setObjectName(QStringLiteral("videoNoSound"));
    auto* hint = new QVBoxLayout(noSound_);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(4);
    auto* text = new QLabel(QStringLiteral("Bildclip mit getrenntem oder ohne Originalton"), noSound_);
    text->setFont(WindowParts::font(this, 8));
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setWordWrap(true);
    hint->addWidget(text);
    auto* import = new QPushButton(QStringLiteral("Video importieren …"), noSound_);
    import->setObjectName(QStringLiteral("videoTrackImport"));
    import->setFont(WindowParts::font(this, 10));
    import->setFocusPolicy(Qt::NoFocus);
    connect(import, &QPushButton::clicked, this, [guard, track] {
        if (guard)
            Editing::importVideoDialog(*guard, track);
    });
    hint->addWidget(import, 0, Qt::AlignLeft);
    // The hint takes position 1, below the title. buildSound() inserts its controls at that same
    // position and moves the hint down, where apply() hides it.
    column->addWidget(noSound_);
    column->addStretch(1);
    refresh();
}

// Rebuilds the sound controls from nothing. Deleting the container deletes the child controls too,
// so their pointers may be used only while the state has a sound track, which is how apply() uses
// them.
void VideoTrackHeader::buildSound() {
    delete sound_;
    sound_ = nullptr;
    fader_ = nullptr;
    if (!state_.sound)
        return;
    // Copied by value, because refresh() replaces the state while the callbacks below live on.
    const Base::UUID id = state_.sound->id;
    QPointer<StudioStore> guard = store_;
    sound_ = new QWidget(this);
    sound_->setObjectName(QStringLiteral("videoSound"));
    auto* row = new QHBoxLayout(sound_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto current = [this]() -> const Track& { return *state_.sound; };
    // The bound values are read from the store, so a control shows its own write at once.
    auto live = [this, id](double Track::*field) {
        // One helper serves volume and pan through the member pointer. It looks the track up by id
        // on each call and gives 0 once the store or the track is gone.
        return [this, id, field] {
            if (store_)
                for (const Track& t : store_->session().tracks)
                    if (t.id == id)
                        return t.*field;
            return 0.0;
        };
    };
    fader_ = TrackHeaderControls::fader(guard, id, live(&Track::volumeDB), 2, 57, true, sound_);
    fader_->setObjectName(QStringLiteral("videoSoundFader"));
    row->addWidget(fader_, 0, Qt::AlignTop);
    auto* controls = new QVBoxLayout;
    controls->setSpacing(3);
    controls->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* row1 = new QHBoxLayout;
    row1->setSpacing(4);
    mute_ = new TrackFlag(QStringLiteral("M"), Qt::white, sound_);
    mute_->setObjectName(QStringLiteral("videoSoundMute"));
    TrackHeaderControls::toggles(*mute_, guard, id, "mute", &Track::mute);
    row1->addWidget(mute_);
    solo_ = new TrackFlag(QStringLiteral("S"), Qt::yellow, sound_);
    solo_->setObjectName(QStringLiteral("videoSoundSolo"));
    TrackHeaderControls::toggles(*solo_, guard, id, "solo", &Track::solo);
    row1->addWidget(solo_);
    color_ = new ClipColorButton(*store_, current(), std::nullopt, sound_);
    color_->setObjectName(QStringLiteral("videoSoundColor"));
    row1->addWidget(color_);
    inserts_ = iconButton("line-3-horizontal-decrease", QStringLiteral("O-Ton-Inserts"), sound_);
    inserts_->setObjectName(QStringLiteral("videoSoundInserts"));
    connect(inserts_, &QToolButton::clicked, this, [this, id] {
        if (!store_)
            return;
        // Each click makes a new popup, which closes on a click outside and then deletes itself.
        auto* popover = new QFrame(this, Qt::Popup);
        popover->setObjectName(QStringLiteral("videoSoundInsertsPopover"));
        popover->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(popover);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(
            new ChannelInserts(*store_, InsertChannel::track(id), false, popover));
        // The 24 are the left and right margins of 12 each, which leaves 220 for the inserts.
        popover->setFixedWidth(220 + 24);
        // A popup is a top-level window and needs screen coordinates; this point is the button's
        // lower left corner.
        popover->move(inserts_->mapToGlobal(QPoint(0, inserts_->height())));
        popover->show();
    });
    row1->addWidget(inserts_);
    row1->addStretch(1);
    controls->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    row2->setSpacing(4);
    pan_ = TrackHeaderControls::pan(guard, id, live(&Track::pan), {}, sound_);
    pan_->setObjectName(QStringLiteral("videoSoundPan"));
    row2->addWidget(pan_);
    panReadout_ = new ConsolePanReadout(sound_);
    row2->addWidget(panReadout_);
    row2->addStretch(1);
    controls->addLayout(row2);
    route_ = new QComboBox(sound_);
    route_->setObjectName(QStringLiteral("videoSoundRoute"));
    route_->setAccessibleName(QStringLiteral("Out"));
    route_->setFont(WindowParts::font(this, 9));
    route_->setFocusPolicy(Qt::NoFocus);
    TrackHeaderControls::routes(*route_, guard, id);
    controls->addWidget(route_);
    row->addLayout(controls, 1);
    // The cast relies on the constructor having installed a vertical box layout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, sound_);
    // A child created after its parent became visible stays hidden until it is shown.
    sound_->show();
}

// Cheap to call often, since an equal snapshot ends it. The flag forces the first pass through
// even if the snapshot happens to equal the default state.
void VideoTrackHeader::refresh() {
    if (!store_)
        return;
    VideoTrackHeaderState next = videoTrackHeaderState(*store_, trackID_);
    if (hasState_ && next == state_)
        return;
    // Must be stored before apply(), which reads the state, as does buildSound().
    state_ = std::move(next);
    hasState_ = true;
    apply();
}

void VideoTrackHeader::apply() {
    ++rebuilds_;
    const QString name = NameText::videoTrack(state_.track.name, state_.track.id);
    name_->setText(name);
    visibility_->setIcon(WindowParts::icon(state_.track.isVisible ? "eye" : "eye-slash"));
    const std::optional<Base::UUID> sound =
        state_.sound ? std::optional<Base::UUID>(state_.sound->id) : std::nullopt;
    // The controls are bound to one track id, so only a change of id rebuilds them. If the volume
    // of the same track goes from 0 to -3, the widgets stay and just take new values, which keeps
    // a running fader drag alive. If the sound is detached, the id becomes empty and buildSound()
    // only deletes.
    if (!builtOnce_ || sound != builtSound_) {
        builtOnce_ = true;
        builtSound_ = sound;
        buildSound();
    }
    noSound_->setVisible(!state_.sound);
    // Past the rebuild above, a present sound track means the controls exist, so they can be
    // dereferenced.
    if (state_.sound) {
        const Track& t = *state_.sound;
        const QString which = QStringLiteral(" Videospur „%1“").arg(name);
        TrackHeaderControls::nameLevels(*fader_, *pan_, *mute_, which);
        fader_->refresh();
        mute_->setActive(t.mute);
        solo_->setActive(t.solo);
        color_->setTrack(t, std::nullopt);
        panReadout_->setValue(t.pan);
        pan_->update();
        TrackHeaderControls::showRoutes(*route_, state_.subgroups, t.route);
    }
    // Disabling the header disables its child controls with it.
    setEnabled(state_.canEdit);
    update();
}

void VideoTrackHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const float white = state_.highlighted ? 0.1f : 0.065f;
    p.fillRect(rect(), QColor::fromRgbF(white, white, white));
    // A one-pixel line along the bottom edge, white at 25 of 255, about a tenth opaque, separates
    // the rows.
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(255, 255, 255, 25));
}

// Only the left button selects; other presses are ignored and pass on to the parent. Shift is
// handed to the selection command.
void VideoTrackHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !store_)
        return event->ignore();
    Editing::selectVideoTrack(*store_, trackID_, event->modifiers().testFlag(Qt::ShiftModifier));
}

// Consumes a double-click on the name and starts the rename, asking the store for the edit right
// at that moment. All other events take the normal path.
bool VideoTrackHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && event->type() == QEvent::MouseButtonDblClick && store_ && store_->canEdit()) {
        Editing::renameVideoTrack(*store_, trackID_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The menu belongs to the given parent. Its actions use the menu as context and capture only the
// guarded store and the id, so they still work after this header is gone. Whether adding and
// removing are enabled comes from the last snapshot.
QMenu* VideoTrackHeader::contextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("videoTrackMenu"));
    QPointer<StudioStore> store = store_;
    const std::int64_t id = trackID_;
    connect(menu->addAction(QStringLiteral("Videospur umbenennen …")), &QAction::triggered, menu,
            [store, id] {
                if (store)
                    Editing::renameVideoTrack(*store, id);
            });
    connect(menu->addAction(QStringLiteral("Video importieren …")), &QAction::triggered, menu, [store, id] {
        if (store)
            Editing::importVideoDialog(*store, id);
    });
    connect(menu->addAction(QStringLiteral("Weißabgleich automatisch")), &QAction::triggered, menu,
            [store, id] {
                if (store)
                    Editing::autoWhiteBalance(*store, id);
            });
    QAction* add = menu->addAction(QStringLiteral("Videospur hinzufügen"));
    add->setEnabled(state_.canAdd);
    connect(add, &QAction::triggered, menu, [store] {
        if (store)
            Editing::addVideoTrack(*store);
    });
    QAction* remove = menu->addAction(QStringLiteral("Leere Videospur entfernen"));
    remove->setEnabled(state_.canRemove);
    connect(remove, &QAction::triggered, menu, [store, id] {
        if (store)
            Editing::removeVideoTrack(*store, id);
    });
    return menu;
}

void VideoTrackHeader::contextMenuEvent(QContextMenuEvent* event) {
    if (!store_ || !store_->canEdit())
        return event->ignore();
    // The window owns the menu: its action may remove this header's track.
    QMenu* menu = contextMenu(QWidget::window());
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Entering and moving make the same call with the same arguments, so the reply does not depend on
// which event arrives.
void VideoTrackHeader::dragEnterEvent(QDragEnterEvent* event) {
    TrackHeaderControls::takeDrag(*event, store_, false);
}

void VideoTrackHeader::dragMoveEvent(QDragMoveEvent* event) {
    TrackHeaderControls::takeDrag(*event, store_, false);
}

// Passes this track's id along with the drop, so the video target is the row under the pointer.
void VideoTrackHeader::dropEvent(QDropEvent* event) {
    TrackHeaderControls::takeDrop(*event, store_, std::nullopt, trackID_, headerHeight);
}

} // namespace KorvelPodcast
