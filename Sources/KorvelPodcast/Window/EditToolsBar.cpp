/*
 * Builds a horizontal strip of editing controls that shows the store's state and sends clicks back
 * to it. Store signals lead to refresh, which takes a fresh StudioEditToolsDisplay, compares it
 * with the one on show and calls apply only if they differ. Control handlers never repaint the bar
 * themselves: they change the store or call an editing command, and the resulting signals bring
 * the new state back. Zoom stays outside that snapshot and has its own slider widget with its own
 * connection. The section builders must run before the first apply, because apply writes to the
 * controls they create. On resize, fitTools decides whether the last group of tools stays in the
 * row or is offered through a menu that drives the same hidden controls.
 */
#include "KorvelPodcast/Window/EditToolsBar.hpp"

#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/TextFocus.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>

namespace KorvelPodcast {

using PodcastCore::ShortcutCommand;
using PodcastCore::TimelineScrollMode;

namespace TimelineZoomControl {

double clamped(double zoom) {
    // The finite test comes first because std::clamp hands a NaN straight back: every comparison
    // with it is false. Infinity becomes the minimum too, not the maximum.
    return std::isfinite(zoom) ? std::clamp(zoom, minimum, maximum) : minimum;
}

// Maps a zoom to its base-2 logarithm, so each doubling is the same distance: 0.5 gives -1, 1
// gives 0 and 8 gives 3. Clamping first keeps the logarithm away from zero and negative input.
double position(double zoom) {
    return std::log2(clamped(zoom));
}

double zoom(double position) {
    // Written as a negated comparison so that NaN also lands here and yields the minimum.
    if (!(position > minimumPosition))
        return minimum;
    // Returns the exact limit instead of exp2 of the rounded constant, which could miss 768000 by
    // a small fraction.
    if (position >= maximumPosition)
        return maximum;
    return clamped(std::exp2(position));
}

// The bar's way to write a zoom: slider and buttons both pass through here, so their callers may
// hand in values beyond the limits.
void set(StudioStore& store, double value) {
    Editing::setZoom(store, clamped(value), std::nullopt);
}

} // namespace TimelineZoomControl

// ---- zoom slider ----

ZoomSlider::ZoomSlider(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("zoomSlider"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("zoomSliderControl"));
    // The slider counts whole steps from 0 to 20551. The handler below and follow convert between
    // steps and the logarithmic position, and the two conversions must stay inverse to each other.
    slider_->setRange(0, steps);
    slider_->setFixedWidth(90);
    slider_->setToolTip(QStringLiteral("Logarithmischer Zoom bis 16 Punkte pro Sample · R/T"));
    row->addWidget(slider_);
    // valueChanged also covers keyboard and wheel input, not just dragging. follow blocks this
    // signal when it moves the handle, so what arrives here is not an echo of the store.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (!store_)
            return;
        double span = TimelineZoomControl::maximumPosition - TimelineZoomControl::minimumPosition;
        // Spreads the steps evenly over the logarithmic range of about 20.55. Step 0 gives
        // position -1 and zoom 0.5; step 1000 gives a position of almost exactly 0 and so a zoom
        // of about 1. The product is already a double, so dividing by steps loses nothing.
        double position = TimelineZoomControl::minimumPosition + span * value / steps;
        TimelineZoomControl::set(*store_, TimelineZoomControl::zoom(position));
    });
    connect(&timelineState(store), &TimelineState::zoomChanged, this, &ZoomSlider::follow);
    // Places the handle for the current zoom, since no signal reports the value that was there
    // before the connection.
    follow();
}

// Moves the handle to the store's zoom, whoever changed it. shown_ holds the exact zoom last
// shown, so a repeated signal for the same value costs nothing. It starts at -1, which lies
// outside the zoom limits, so the call from the constructor gets through.
void ZoomSlider::follow() {
    if (!store_ || timelineState(*store_).zoom() == shown_)
        return;
    shown_ = timelineState(*store_).zoom();
    ++applies_;
    double span = TimelineZoomControl::maximumPosition - TimelineZoomControl::minimumPosition;
    // The inverse of the slider handler: zoom 16 has position 4, which is 5 above the minimum, and
    // 5 / 20.55 of 20551 steps rounds to step 5000.
    double fraction = (TimelineZoomControl::position(shown_) - TimelineZoomControl::minimumPosition) / span;
    // Without the blocker, setValue would emit valueChanged and write the zoom back rounded to a
    // whole step. A zoom of 3 would return as about 3.00001.
    QSignalBlocker quiet(slider_);
    slider_->setValue(static_cast<int>(std::lround(fraction * steps)));
}

// ---- snapshot ----

StudioEditToolsDisplay StudioEditToolsDisplay::of(const StudioStore& store) {
    // Gathers everything apply needs in one value, so that a plain comparison decides whether the
    // bar must change. A control that depends on further state needs a field here and a signal
    // connected in the bar's constructor; with either missing it would show stale state.
    StudioEditToolsDisplay d;
    const auto& session = store.session();
    d.canEdit = store.canEdit();
    d.monoCount = session.monoCount();
    d.stereoCount = session.stereoCount();
    // The argument is the channel count, 1 for mono and 2 for stereo, as in the addTrack calls of
    // the menu.
    d.canAddMono = session.canAddTrack(1);
    d.canAddStereo = session.canAddTrack(2);
    d.insertionFollowsPlayback = store.workflow().insertionFollowsPlayback;
    d.scrollMode = store.workflow().scrollMode;
    // Reduced to a yes or no on purpose of comparison: going from 3 to 4 undo steps leaves the
    // snapshot equal and the bar untouched.
    d.canUndo = undoCounts(store).undoCount() != 0;
    d.canRedo = undoCounts(store).redoCount() != 0;
    d.canEditSelection = Editing::canEditSelection(store);
    d.videoEditingFocused = store.selection().videoEditingFocused();
    d.videoEnabled = session.video.enabled;
    d.nudgeMilliseconds = store.nudgeMilliseconds();
    d.commandFocus = store.commandFocus();
    d.hints = store.shortcutHints();
    return d;
}

// ---- bar ----

namespace {

// Adds a vertical line with the same padding before and after it. The parent must be the widget
// that the row lays out.
QFrame* divider(QWidget* parent, int height, int padding, QHBoxLayout* row) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(height);
    row->addSpacing(padding);
    row->addWidget(line);
    row->addSpacing(padding);
    return line;
}

// The object name is more than a label: fillOverflow finds the help button by it. Both strings are
// read as Latin-1 or handed on as plain literals, so keep them ASCII.
QToolButton* iconButton(QWidget* parent, const char* name, const char* icon) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(WindowParts::icon(icon));
    b->setIconSize(QSize(14, 14));
    return b;
}

QPushButton* textButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(WindowParts::buttonText(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setFont(WindowParts::font(label, 8));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The position in this array is also the item index in the nudge box. addTail fills the box from
// it, the handler reads it by index and apply searches it, so the order may change but all three
// must keep using this one array.
constexpr std::array<double, 3> nudgeSteps = {1.0, 10.0, 100.0};

} // namespace

StudioEditToolsBar::StudioEditToolsBar(StudioStore& store, std::function<bool()> mixerShown,
                                       std::function<void(bool)> setMixer, QWidget* parent)
    : QWidget(parent), store_(&store), mixerShown_(std::move(mixerShown)), setMixer_(std::move(setMixer)) {
    setObjectName(QStringLiteral("editToolsBar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll_area_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The content grows with the viewport but is not squeezed below its minimum width; below that
    // the horizontal scroll bar appears. This still helps when the bar is too narrow even without
    // its tail.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(9);
    scroll->setWidget(content);

    // The call order is the order on screen. addOverflow comes after addTail so that its button
    // stands where the tail ends, and the stretch after both keeps the controls to the left.
    addImportAndTracks(content, row);
    addFollowing(content, row);
    addEditing(content, row);
    addTail(content, row);
    addOverflow(content, row);
    row->addStretch(1);
    setFixedHeight(48);

    // From here on any of these signals may call refresh, which needs every control to exist.
    // Session changes cover the track counts and the video switch.
    connect(&store, &StudioStore::sessionChanged, this, &StudioEditToolsBar::refresh);
    followEditable(store, this, [this] { refresh(); });
    connect(&store, &StudioStore::workflowChanged, this, &StudioEditToolsBar::refresh);
    // The undo counts live in their own object with their own signals, so they are observed
    // separately from the session.
    WindowParts::observe(undoCounts(store), this, &StudioEditToolsBar::refresh,
                         {&UndoCounts::undoCountChanged, &UndoCounts::redoCountChanged});
    WindowParts::observe(store, this, &StudioEditToolsBar::refresh,
                         {&StudioStore::nudgeMillisecondsChanged, &StudioStore::commandFocusChanged,
                          &StudioStore::shortcutsChanged});
    // None of these values is shown directly, apart from the video focus. They are watched because
    // whether the selection can be edited is worked out afresh in the snapshot.
    WindowParts::observe(store.selection(), this, &StudioEditToolsBar::refresh,
                         {&StudioSelection::videoEditingFocusedChanged,
                          &StudioSelection::selectedChapterIDChanged,
                          &StudioSelection::selectedCameraCutsChanged,
                          &StudioSelection::selectedVideoTracksChanged,
                          &StudioSelection::selectedVideoClipChanged, &StudioSelection::selectedClipChanged,
                          &StudioSelection::selectedTimelineClipsChanged,
                          &StudioSelection::selectedTracksChanged, &StudioSelection::selectedTrackChanged});
    connect(&store.selectionRange(), &SelectionRangeState::rangeChanged, this, &StudioEditToolsBar::refresh);
    // The first fill calls apply directly. Going through refresh would skip it if the store
    // happened to match the default snapshot, and leave the controls without texts and states.
    display_ = StudioEditToolsDisplay::of(store);
    apply();
    // Runs last, when all sections have added their children.
    WindowParts::clicksKeepTheKeyboard(this);
}

// Audio import and the new-track menu.
void StudioEditToolsBar::addImportAndTracks(QWidget* content, QHBoxLayout* row) {
    import_ = textButton(content, "importAudio", QStringLiteral("Audio importieren"));
    import_->setToolTip(QStringLiteral("Strg+Umschalt+I"));
    row->addWidget(import_);

    addTrack_ = new QToolButton(content);
    addTrack_->setObjectName(QStringLiteral("addTrack"));
    addTrack_->setText(QStringLiteral("＋ Spur"));
    addTrack_->setIcon(WindowParts::icon("chevron-down"));
    addTrack_->setIconSize(QSize(8, 8));
    addTrack_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addTrack_->setLayoutDirection(Qt::RightToLeft); // the chevron after the text
    // The button has no command of its own; a press opens the menu at once.
    addTrack_->setPopupMode(QToolButton::InstantPopup);
    addTrack_->setFont(WindowParts::font(addTrack_, 11));
    addTrack_->setFixedSize(86, 26);
    // The built-in menu indicator is hidden because the chevron icon set above takes its place.
    addTrack_->setStyleSheet(QStringLiteral("QToolButton{background:rgb(41,41,41);border:1px solid %1;"
                                            "border-radius:4px;}QToolButton::menu-indicator{image:none;}")
                                 .arg(StudioColors::border().name()));
    // The button is the menu's parent because setMenu does not take ownership.
    auto* menu = new QMenu(addTrack_);
    menu->setObjectName(QStringLiteral("addTrackMenu"));
    // Both entries start without text; apply writes it together with the current track count.
    addMono_ = menu->addAction(QString());
    addMono_->setObjectName(QStringLiteral("addMono"));
    addStereo_ = menu->addAction(QString());
    addStereo_->setObjectName(QStringLiteral("addStereo"));
    addTrack_->setMenu(menu);
    row->addWidget(addTrack_);
    divider(content, 24, 2, row);

    connect(import_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            Editing::importDialog(*store_);
    });
    connect(addMono_, &QAction::triggered, this, [this] {
        if (store_)
            Editing::addTrack(*store_, 1);
    });
    connect(addStereo_, &QAction::triggered, this, [this] {
        if (store_)
            Editing::addTrack(*store_, 2);
    });
}

// How the timeline follows playback: insertion, scrolling, the playhead in view.
void StudioEditToolsBar::addFollowing(QWidget* content, QHBoxLayout* row) {
    insertion_ = new QToolButton(content);
    insertion_->setObjectName(QStringLiteral("insertionFollows"));
    insertion_->setText(QStringLiteral("Einfügemarke folgt"));
    insertion_->setCheckable(true);
    row->addWidget(insertion_);
    auto* scrollLabel = new QLabel(QStringLiteral("Scrollen"), content);
    row->addWidget(scrollLabel);
    scroll_ = new QComboBox(content);
    scroll_->setObjectName(QStringLiteral("scrollMode"));
    // Items are added in the order of allTimelineScrollModes, so an item's index is also the
    // mode's index. The handler below and apply both rely on that. The title is passed with its
    // length, so no terminating null is needed.
    for (auto mode : PodcastCore::allTimelineScrollModes)
        scroll_->addItem(QString::fromUtf8(PodcastCore::title(mode).data(),
                                           static_cast<int>(PodcastCore::title(mode).size())));
    // Label and box together take 164 pixels whatever the label's font: a label 50 wide leaves 114
    // for the box.
    scroll_->setFixedWidth(164 - scrollLabel->sizeHint().width());
    scroll_->setToolTip(QStringLiteral("Timeline während Wiedergabe und Aufnahme mitscrollen"));
    row->addWidget(scroll_);
    auto* scope = iconButton(content, "showPlayhead", "scope");
    scope->setToolTip(QStringLiteral("Abspielposition im Editor zeigen"));
    row->addWidget(scope);
    divider(content, 20, 0, row);

    // clicked fires for the user's action only. The setChecked call in apply does not emit it, so
    // showing a state never writes it back.
    connect(insertion_, &QToolButton::clicked, this, [this](bool on) {
        if (!store_)
            return;
        // Works on a copy: one field is changed and the whole set is stored, so the other workflow
        // settings keep their current values.
        auto workflow = store_->workflow();
        workflow.insertionFollowsPlayback = on;
        store_->setWorkflow(workflow);
    });
    // activated reports a choice by the user and stays quiet on setCurrentIndex, which apply uses.
    // The index is checked before it selects from the array, as -1 stands for no item.
    connect(scroll_, &QComboBox::activated, this, [this](int index) {
        if (!store_ || index < 0 || index >= static_cast<int>(PodcastCore::allTimelineScrollModes.size()))
            return;
        auto workflow = store_->workflow();
        workflow.scrollMode = PodcastCore::allTimelineScrollModes[static_cast<std::size_t>(index)];
        store_->setWorkflow(workflow);
    });
    connect(scope, &QToolButton::clicked, this, [this] {
        // The position is read at the click, not kept in the snapshot, so a moving playhead causes
        // no refresh of the bar.
        if (store_)
            store_->focusTimeline(store_->transport().display().position);
    });
}

// Undo and redo, the cut commands, the video and mixer switches, consolidation.
void StudioEditToolsBar::addEditing(QWidget* content, QHBoxLayout* row) {
    // These buttons carry no state of their own. apply enables them from the snapshot, while the
    // handlers act on the store as it is at the moment of the click.
    undo_ = iconButton(content, "undo", "undo");
    redo_ = iconButton(content, "redo", "redo");
    row->addWidget(undo_);
    row->addWidget(redo_);
    divider(content, 16, 3, row);
    split_ = textButton(content, "split", QStringLiteral("Schnitt"));
    fades_ = textButton(content, "fades", QStringLiteral("Fades"));
    delete_ = textButton(content, "delete", QStringLiteral("Löschen"));
    ripple_ = textButton(content, "rippleDelete", QStringLiteral("Lücke schließen"));
    for (auto* b : {split_, fades_, delete_, ripple_})
        row->addWidget(b);
    video_ = new QToolButton(content);
    video_->setObjectName(QStringLiteral("videoSwitch"));
    video_->setText(QStringLiteral("Video"));
    video_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    video_->setToolTip(QStringLiteral("Bildspur und Vorschau ein-/ausblenden"));
    row->addWidget(video_);
    auto* mixer = new QToolButton(content);
    mixer->setObjectName(QStringLiteral("mixerSwitch"));
    mixer->setText(QStringLiteral("Mixer"));
    mixer->setIcon(WindowParts::icon("mixer"));
    mixer->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mixer->setToolTip(QStringLiteral("Bus- und Mastermixer ein-/ausblenden"));
    row->addWidget(mixer);
    consolidate_ = iconButton(content, "consolidate", "link");
    consolidate_->setToolTip(
        QStringLiteral("Ausgewählte Clips zusammenkleben / konsolidieren · Strg+Umschalt+J"));
    row->addWidget(consolidate_);

    connect(undo_, &QToolButton::clicked, this, [this] {
        if (store_)
            store_->undo();
    });
    connect(redo_, &QToolButton::clicked, this, [this] {
        if (store_)
            store_->redo();
    });
    using Kind = PodcastCore::EditorAction::Kind;
    connect(split_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            EditorDispatch::perform(*store_, PodcastCore::EditorAction(Kind::split));
    });
    connect(fades_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            Editing::createFades(*store_);
    });
    connect(consolidate_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            StudioClipProcessing::consolidateSelectedClips(*store_);
    });
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (store_)
            EditorDispatch::perform(*store_, PodcastCore::EditorAction(Kind::deleteSelection));
    });
    connect(ripple_, &QAbstractButton::clicked, this, [this] {
        // Deleting video with its gap comes with video editing; the video focus is read at the click.
        if (store_ && !store_->selection().videoEditingFocused())
            Editing::deleteClip(*store_, true);
    });
    // The mixer's visibility belongs to the window. It is asked for at the click and its opposite
    // is passed on, so no copy here can get out of step. Either function may be empty, and then
    // the click does nothing.
    connect(mixer, &QToolButton::clicked, this, [this] {
        if (mixerShown_ && setMixer_)
            setMixer_(!mixerShown_());
    });
}

// Nudge, zoom, command focus and help: at narrow widths they go into the overflow menu.
void StudioEditToolsBar::addTail(QWidget* content, QHBoxLayout* row) {
    // The group sits in a widget of its own so that fitTools can show or hide it in one call;
    // hidden, it takes no room in the row.
    tail_ = new QWidget(content);
    tail_->setObjectName(QStringLiteral("toolsTail"));
    auto* tail = new QHBoxLayout(tail_);
    tail->setContentsMargins(0, 0, 0, 0);
    tail->setSpacing(9);
    divider(tail_, 20, 0, tail);
    tail->addWidget(caption(tail_, QStringLiteral("SCHRITT")));
    nudge_ = new QComboBox(tail_);
    nudge_->setObjectName(QStringLiteral("nudge"));
    nudge_->setAccessibleName(QStringLiteral("Schrittweite"));
    // The number is printed without trailing zeros, giving \"1 ms\", \"10 ms\" and \"100 ms\".
    // fillOverflow reuses these texts for its submenu.
    for (double step : nudgeSteps)
        nudge_->addItem(QString::number(step) + QStringLiteral(" ms"), step);
    nudge_->setFixedWidth(77);
    tail->addWidget(nudge_);
    tail->addSpacing(7);
    tail->addWidget(caption(tail_, QStringLiteral("ZOOM")));
    zoomOut_ = iconButton(tail_, "zoomOut", "minus");
    tail->addWidget(zoomOut_);
    // No member keeps the slider, since it follows the store by itself and apply has nothing to
    // tell it.
    tail->addWidget(new ZoomSlider(*store_, tail_));
    zoomIn_ = iconButton(tail_, "zoomIn", "plus");
    tail->addWidget(zoomIn_);
    divider(tail_, 20, 0, tail);
    focus_ = new QToolButton(tail_);
    focus_->setObjectName(QStringLiteral("commandFocus"));
    focus_->setText(QStringLiteral("a–z"));
    focus_->setFont(WindowParts::font(focus_, 10, QFont::DemiBold));
    focus_->setFixedSize(31, 27);
    tail->addWidget(focus_);
    // Kept in a local variable only. fillOverflow looks the button up inside the tail by the name
    // given here, so the two names must match.
    auto* help = iconButton(tail_, "shortcutHelp", "help");
    help->setAutoRaise(true);
    help->setToolTip(QStringLiteral("Kurzbefehle anzeigen"));
    connect(help, &QToolButton::clicked, this, [this] {
        if (store_)
            StudioSettings::showSettings(*store_, StudioSettingsTab::shortcuts);
    });
    tail->addWidget(help);
    row->addWidget(tail_);

    // Also reached from the overflow menu, which emits this signal itself.
    connect(nudge_, &QComboBox::activated, this, [this](int index) {
        if (store_ && index >= 0 && index < static_cast<int>(nudgeSteps.size()))
            store_->setNudgeMilliseconds(nudgeSteps[static_cast<std::size_t>(index)]);
    });
    connect(zoomOut_, &QToolButton::clicked, this, [this] {
        // Halving moves the slider by one unit of its logarithm, about 1000 steps. At the lower
        // limit 0.5 becomes 0.25 and is clamped back to 0.5.
        if (store_)
            TimelineZoomControl::set(*store_, timelineState(*store_).zoom() * 0.5);
    });
    connect(zoomIn_, &QToolButton::clicked, this, [this] {
        // Doubling near the top stops at the maximum: 500000 would become 1000000 and is stored as
        // 768000.
        if (store_)
            TimelineZoomControl::set(*store_, timelineState(*store_).zoom() * 2);
    });
    connect(focus_, &QToolButton::clicked, this, [this] {
        if (!store_)
            return;
        store_->setCommandFocus(!store_->commandFocus());
        // The chip hands the keys to the editor: to the timeline where there is one.
        if (!giveEditorKeys(window()))
            Editing::resignTextFocus();
    });
}

// The menu that takes the tail's tools when the bar is too narrow for them.
void StudioEditToolsBar::addOverflow(QWidget* content, QHBoxLayout* row) {
    overflow_ = new QToolButton(content);
    overflow_->setObjectName(QStringLiteral("toolsOverflow"));
    overflow_->setText(QStringLiteral("»"));
    overflow_->setToolTip(QStringLiteral("Weitere Werkzeuge"));
    overflow_->setAccessibleName(QStringLiteral("Weitere Werkzeuge"));
    overflow_->setPopupMode(QToolButton::InstantPopup);
    auto* more = new QMenu(overflow_);
    more->setObjectName(QStringLiteral("toolsOverflowMenu"));
    more->setToolTipsVisible(true);
    overflow_->setMenu(more);
    // Filling the menu just before it shows means nothing has to keep it up to date while it is
    // closed.
    connect(more, &QMenu::aboutToShow, this, &StudioEditToolsBar::fillOverflow);
    // Hidden until fitTools finds that the tail does not fit.
    overflow_->hide();
    row->addWidget(overflow_);
}

// The common target of all store signals. One user action may raise several of them; after the
// first has brought the snapshot up to date, the others find it equal and stop here.
void StudioEditToolsBar::refresh() {
    if (!store_)
        return;
    auto next = StudioEditToolsDisplay::of(*store_);
    if (next == display_)
        return;
    display_ = std::move(next);
    apply();
}

// Writes the whole snapshot to the controls, without looking at what changed. It reads display_
// alone, so display_ must be set first. The counter records how often this happened.
void StudioEditToolsBar::apply() {
    ++applies_;
    const auto& d = display_;
    auto help = [&](const char* text, ShortcutCommand command) {
        return QString::fromStdString(d.hints.help(text, command));
    };
    // Gives the bare shortcut text for a command, or the text for an unassigned one when the
    // command has no entry.
    auto label = [&](ShortcutCommand command) {
        auto it = d.hints.labels.find(command);
        return QString::fromStdString(it != d.hints.labels.end() ? it->second : ShortcutHints::unassigned);
    };
    import_->setEnabled(d.canEdit);
    addTrack_->setEnabled(d.canEdit);
    // Three mono tracks read \"Mono (3/8)\". Whether another can be added comes from the session's
    // own check, not from comparing these numbers.
    addMono_->setText(QStringLiteral("Mono (%1/8)").arg(d.monoCount));
    addMono_->setEnabled(d.canAddMono);
    addStereo_->setText(QStringLiteral("Stereo (%1/4)").arg(d.stereoCount));
    addStereo_->setEnabled(d.canAddStereo);
    insertion_->setChecked(d.insertionFollowsPlayback);
    insertion_->setToolTip(
        help("Einfügemarke folgt Wiedergabe", ShortcutCommand::toggleInsertionFollowsPlayback));
    const auto& modes = PodcastCore::allTimelineScrollModes;
    scroll_->setCurrentIndex(
        static_cast<int>(std::find(modes.begin(), modes.end(), d.scrollMode) - modes.begin()));
    undo_->setToolTip(help("Rückgängig", ShortcutCommand::undo));
    undo_->setEnabled(d.canEdit && d.canUndo);
    redo_->setToolTip(help("Wiederholen", ShortcutCommand::redo));
    redo_->setEnabled(d.canEdit && d.canRedo);
    split_->setToolTip(label(ShortcutCommand::split));
    split_->setEnabled(d.canEditSelection);
    fades_->setToolTip(label(ShortcutCommand::fadeDialog));
    // Fades need more than an editable selection: while the video has the editing focus the button
    // stays off.
    fades_->setEnabled(!d.videoEditingFocused && d.canEditSelection);
    delete_->setEnabled(d.canEditSelection);
    ripple_->setEnabled(d.canEditSelection);
    video_->setIcon(WindowParts::icon(d.videoEnabled ? "film-fill" : "film"));
    // Switching the picture track comes with video editing.
    video_->setEnabled(false);
    consolidate_->setEnabled(d.canEditSelection);
    auto step = std::find(nudgeSteps.begin(), nudgeSteps.end(), d.nudgeMilliseconds);
    // Comparing doubles exactly is fine for steps set from this bar, as they come from the same
    // array: 10 gives index 1. Any other value, such as 25, gives -1 and leaves the box without a
    // selection.
    nudge_->setCurrentIndex(step == nudgeSteps.end() ? -1 : static_cast<int>(step - nudgeSteps.begin()));
    zoomOut_->setToolTip(help("Auszoomen", ShortcutCommand::zoomOut));
    zoomIn_->setToolTip(help("Einzoomen", ShortcutCommand::zoomIn));
    focus_->setToolTip(QString::fromStdString(d.hints.focusHelp()));
    focus_->setChecked(d.commandFocus);
    focus_->setStyleSheet(d.commandFocus
                              ? QStringLiteral("QToolButton{color:black;background:white;border-radius:3px;}")
                              : QStringLiteral("QToolButton{color:gray;background:rgba(255,255,255,15);"
                                               "border-radius:3px;}"));
}

void StudioEditToolsBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTools();
}

// Each run starts from the full layout, with the tail shown and the menu button hidden, and
// measures that. Measuring the current state instead would let a hidden tail count as fitting and
// hide how much room it needs.
void StudioEditToolsBar::fitTools() {
    QWidget* content = scroll_area_->widget();
    tail_->show();
    overflow_->hide();
    // Showing and hiding only marks the layout as outdated. Activating it now makes the minimum
    // width below reflect the tail.
    content->layout()->activate();
    // The scroll area fills the bar; its viewport may not have followed a resize yet.
    if (content->minimumSizeHint().width() <= width())
        return;
    // With a needed width of 1100, a bar 1200 wide returns above, while one 1000 wide gets here
    // and swaps the tail for the menu button.
    tail_->hide();
    overflow_->show();
}

// The tail's buttons and the nudge steps, built each time the menu opens so that they follow the bar.
void StudioEditToolsBar::fillOverflow() {
    QMenu* menu = overflow_->menu();
    // Removes the entries of the last opening; otherwise they would pile up.
    menu->clear();
    QMenu* steps = menu->addMenu(QStringLiteral("Schrittweite"));
    for (int i = 0; i < nudge_->count(); ++i) {
        QAction* step = steps->addAction(nudge_->itemText(i));
        step->setCheckable(true);
        step->setChecked(i == nudge_->currentIndex());
        step->setEnabled(nudge_->isEnabled());
        connect(step, &QAction::triggered, this, [this, i] {
            nudge_->setCurrentIndex(i);
            // setCurrentIndex does not emit activated, so it is emitted by hand. That runs the
            // handler from addTail, which stores the step.
            emit nudge_->activated(i);
        });
    }
    // The chip's help is a paragraph: the entry names the chip and keeps the help as its wrapped tooltip.
    const std::pair<QAbstractButton*, QString> entries[] = {
        {zoomOut_, QStringLiteral("Verkleinern")},
        {zoomIn_, QStringLiteral("Vergrößern")},
        {focus_, QStringLiteral("Befehls-Tastaturfokus (a–z)")},
        {tail_->findChild<QToolButton*>(QStringLiteral("shortcutHelp")),
         QStringLiteral("Kurzbefehle anzeigen")},
    };
    for (const auto& [button, text] : entries) {
        // The help button comes from a lookup by name, which gives null if nothing matches.
        if (button == nullptr)
            continue;
        QAction* entry = menu->addAction(text);
        if (button == focus_) {
            entry->setObjectName(QStringLiteral("commandFocusEntry"));
            // The paragraph tag makes the tooltip rich text, which Qt wraps. Escaping keeps
            // characters such as < in the help from being read as markup.
            entry->setToolTip(QStringLiteral("<p>%1</p>").arg(focus_->toolTip().toHtmlEscaped()));
        }
        // The entry takes over the button's state at this moment, so what is disabled in the bar
        // is disabled in the menu.
        entry->setEnabled(button->isEnabled());
        entry->setCheckable(button->isCheckable());
        entry->setChecked(button->isChecked());
        // The entry clicks the real button, hidden or not, so both ways share one handler. The
        // guarded pointer turns null if the button is destroyed before the entry is used.
        QPointer<QAbstractButton> target(button);
        connect(entry, &QAction::triggered, this, [target] {
            if (target)
                target->click();
        });
    }
}

} // namespace KorvelPodcast
