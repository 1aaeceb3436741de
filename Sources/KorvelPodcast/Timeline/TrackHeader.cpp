/*
 * Builds one track's header in the timeline and keeps it in step with the store. build() makes the
 * controls once; refresh() finds the track by id and takes a snapshot of everything the header
 * shows, and setState() passes it to apply() only when it differs from the last one. Values and
 * row height reach the controls in apply(), which also decides what fits. Edits go the other way,
 * from the controls to the store or to the height callbacks. Device and selection signals refresh
 * the header by themselves; other session changes need a call of refresh() or setState().
 */
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Timeline/TrackHeader.hpp"
#include "KorvelPodcast/Store/TrackUpdate.hpp"

#include "KorvelPodcast/Console/ChannelInserts.hpp"
#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Engine/ChannelLevel.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/InputMonitorButton.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/TrackHardwareOutputMenu.hpp"
#include "KorvelPodcast/Timeline/TrackHeaderControls.hpp"
#include "KorvelPodcast/Timeline/TrackOrder.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

namespace {

using PodcastCore::InsertChannel;
using PodcastCore::Track;

// setBold also resets the weight, so a caller that wants DemiBold has to set it on the result.
QFont sized(QFont font, int pixels, bool bold = false) {
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The name and format badge; the whole rectangle is the button.
class SelectButton final : public QAbstractButton {
  public:
    explicit SelectButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("trackSelect"));
        setToolTip(QStringLiteral("Spur auswählen · Umschalt-Klick für weitere Spuren"));
        setFocusPolicy(Qt::NoFocus);
        // The name takes whatever width the row has left, while the height stays at the 19 pixels
        // of sizeHint().
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The tooltip is worked out again here because both the name and the badge's width decide
    // whether the name fits.
    void setValues(const QString& name, bool mono) {
        setText(name);
        badge_ = mono ? QStringLiteral("MONO") : QStringLiteral("ST");
        updateTip();
        update();
    }
    const QString& badge() const { return badge_; }
    QSize sizeHint() const override { return {80, 19}; }

  protected:
    // A new width can cut the name or make it fit again, so the tooltip follows each resize.
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        updateTip();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont badgeFont = sized(font(), 9);
        // The badge is measured first and keeps its full width at the right edge; the name is
        // elided into the rest.
        const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge_);
        p.setFont(badgeFont);
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(QRect(width() - badgeWidth, 0, badgeWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                   badge_);
        const QFont nameFont = [this] {
            QFont f = sized(font(), 12);
            f.setWeight(QFont::DemiBold);
            return f;
        }();
        p.setFont(nameFont);
        p.setPen(StudioColors::text());
        // At a width of 100 and a badge of 14 the name gets 80 pixels, with 6 as the gap. The
        // lower bound of 0 keeps a very narrow button from asking for a negative width.
        const QRect nameRect(0, 0, std::max(0, width() - badgeWidth - 6), height());
        p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(nameFont).elidedText(text(), Qt::ElideRight, nameRect.width()));
    }

  private:
    // Has to match the font paintEvent() builds for the name, or the tooltip would misjudge when
    // the name is cut.
    QFont nameFont() const {
        QFont f = sized(font(), 12);
        f.setWeight(QFont::DemiBold);
        return f;
    }
    // A name cut short shows whole in the tooltip.
    void updateTip() {
        // The same sum as the name rectangle in paintEvent(); the two must change together.
        const int room = std::max(0, width() - QFontMetrics(sized(font(), 9)).horizontalAdvance(badge_) - 6);
        const QString help = QStringLiteral("Spur auswählen · Umschalt-Klick für weitere Spuren");
        const bool cut = QFontMetrics(nameFont()).horizontalAdvance(text()) > room;
        setToolTip(cut ? text() + QLatin1Char('\n') + help : help);
    }

    QString badge_;
};

} // namespace

// ---- state ----

TrackHeaderState trackHeaderState(const StudioStore& store, const Track& track, double height) {
    // A snapshot by value: setState() compares it with the previous one, so whatever the header is
    // to react to has to be part of it.
    TrackHeaderState state;
    state.track = track;
    const auto& tracks = store.session().tracks;
    // The number is the track's position counted from 1, so the first track in the session is 1.
    // It keeps its default when the id isn't found.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == track.id)
            state.number = static_cast<std::int64_t>(i) + 1;
    state.height = height;
    state.canEdit = store.canEdit();
    state.inputChannels = store.inputDeviceChannels();
    state.subgroups = store.session().subgroups;
    state.inEditSelection = store.editTrackIDs().count(track.id) > 0;
    state.outputPairs = PodcastCore::TrackOutputs::pairs(store.playbackOutputChannels());
    state.outputNames = store.audioDevices().outputChannelNames();
    return state;
}

// ---- height menu ----

TrackHeightMenu::TrackHeightMenu(std::function<void(double)> choose, QWidget* parent)
    : QToolButton(parent), choose_(std::move(choose)) {
    setObjectName(QStringLiteral("trackHeightMenu"));
    setToolTip(QStringLiteral("Spurhöhe · Klein, Mittel, Groß · Unterkante für freie Höhe ziehen"));
    setAccessibleName(QStringLiteral("Spurhöhe"));
    setFocusPolicy(Qt::NoFocus);
    setPopupMode(QToolButton::InstantPopup);
    setFixedSize(24, 19);
    menu_ = new QMenu(this);
    // The actions are added in the order of the presets and nothing else goes into this menu;
    // setHeight() finds them by that index.
    for (const auto preset : PodcastCore::allTrackHeightPresets) {
        const auto title = PodcastCore::title(preset);
        QAction* action =
            menu_->addAction(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
        action->setCheckable(true);
        const double value = PodcastCore::height(preset);
        connect(action, &QAction::triggered, this, [this, value] {
            if (choose_)
                choose_(value);
        });
    }
    setMenu(menu_);
}

// Ticks the preset within half a pixel of the height: one of 100 is ticked from 99.5 to 100.5. A
// height dragged to anything else leaves all of them unticked. This also corrects the tick Qt
// toggles on a click, and setChecked doesn't emit triggered, so choose_ isn't called from here.
void TrackHeightMenu::setHeight(double height) {
    for (std::size_t i = 0; i < PodcastCore::allTrackHeightPresets.size(); ++i) {
        const double value = PodcastCore::height(PodcastCore::allTrackHeightPresets[i]);
        menu_->actions().at(static_cast<qsizetype>(i))->setChecked(std::abs(value - height) <= 0.5);
    }
}

// Replaces the tool button's own painting entirely, so no menu indicator appears and the disabled
// look has to be drawn here as well.
void TrackHeightMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(frame, QColor::fromRgbF(0.16F, 0.16F, 0.16F));
    QColor ink = StudioColors::text();
    if (!isEnabled())
        ink.setAlphaF(0.35F);
    p.setPen(QPen(ink, 1.2));
    // An up-and-down arrow.
    const double cx = width() / 2.0;
    // At the fixed size of 24 by 19 the shaft stands at x 12 from y 4 to 15, and the heads reach
    // back to y 7 and 12.
    p.drawLine(QPointF(cx, 4), QPointF(cx, height() - 4));
    p.drawLine(QPointF(cx - 3, 7), QPointF(cx, 4));
    p.drawLine(QPointF(cx + 3, 7), QPointF(cx, 4));
    p.drawLine(QPointF(cx - 3, height() - 7), QPointF(cx, height() - 4));
    p.drawLine(QPointF(cx + 3, height() - 7), QPointF(cx, height() - 4));
}

// ---- letter switch ----

TrackFlag::TrackFlag(QString letter, QColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
    // The letter is more than the caption: it completes the object name, picks the tooltip and,
    // for R, changes the ink in paintEvent().
    setText(letter);
    setObjectName(QStringLiteral("trackFlag") + letter);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(19, 19);
    if (letter == QStringLiteral("R"))
        setToolTip(QStringLiteral("Spur für Aufnahme scharf schalten"));
    else if (letter == QStringLiteral("M"))
        setToolTip(QStringLiteral("Stummschalten"));
    else
        setToolTip(QStringLiteral("Solo"));
}

// Changes only what is painted and emits nothing, so apply() can pass on the stored value without
// triggering another write.
void TrackFlag::setActive(bool active) {
    if (active_ == active)
        return;
    active_ = active;
    update();
}

void TrackFlag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(square, active_ ? color_ : QColor(255, 255, 255, 20));
    // A lit S or M has black ink on its colour; a lit R keeps the normal text colour.
    QColor ink = active_ && text() != QStringLiteral("R") ? QColor(Qt::black) : StudioColors::text();
    if (!isEnabled())
        ink.setAlphaF(0.35F);
    p.setPen(ink);
    p.setFont(sized(font(), 9, true));
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- header ----

TrackHeader::TrackHeader(StudioStore& store, const Base::UUID& track, std::function<double()> height,
                         std::function<void(double)> previewHeight, std::function<void(double)> commitHeight,
                         QWidget* parent)
    : QWidget(parent), store_(&store), trackID_(track), height_(std::move(height)),
      previewHeight_(std::move(previewHeight)), commitHeight_(std::move(commitHeight)) {
    setObjectName(QStringLiteral("trackHeader"));
    // The paint fills the whole row opaque: nothing below it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    // The controls must exist before the first refresh, because apply() uses them without
    // checking, except for the hardware output menu.
    build();
    // Inputs, output pairs and channel names are part of the snapshot, so each of these device
    // signals can change it. A signal that changes nothing ends in the comparison in setState().
    for (auto signal : {&StudioDevices::devicesChanged, &StudioDevices::inputDeviceChanged,
                        &StudioDevices::defaultInputDeviceChanged, &StudioDevices::outputDeviceChanged,
                        &StudioDevices::defaultOutputDeviceChanged,
                        &StudioDevices::outputChannelNamesChanged})
        connect(&store.audioDevices(), signal, this, [this] { refresh(); });
    for (auto signal : {&StudioSelection::selectedTrackChanged, &StudioSelection::selectedTracksChanged})
        connect(&store.selection(), signal, this, [this] { refresh(); });
    // If the session doesn't hold the track yet, this does nothing and the controls keep the
    // values from build().
    refresh();
}

// A row of 96 gives 54 and one of 139 gives 97. At 140 it drops to 76, since from there on the
// value readout is shown too, and from 244 on it stays at 180. Below 42 the result is negative;
// apply() asks only from 96 on and clamps at 0.
double TrackHeader::faderHeight(double h) {
    return h < 140 ? h - 42 : std::min(h - 64, 180.0);
}

// Runs once, from the constructor. Values set here are starting values that the first apply()
// replaces; the handlers connected here stay for the header's lifetime.
void TrackHeader::build() {
    StudioStore& store = *store_;
    const Base::UUID id = trackID_;
    // The handlers hold copies of this guarded pointer, which turns null when the store is
    // destroyed, and test it before each use.
    QPointer<StudioStore> guard = store_;

    column_ = new QVBoxLayout(this);
    column_->setSpacing(6);
    column_->setSizeConstraint(QLayout::SetNoConstraint); // the row height decides, not the controls
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(5);
    orderGrip_ = new TrackOrderGrip(TrackOrder::Reference(id), this);
    row1->addWidget(orderGrip_);
    auto* select = new SelectButton(this);
    select_ = select;
    // Shift is read at the moment of the click, as clicked() itself carries no modifiers.
    connect(select, &QAbstractButton::clicked, this, [guard, id] {
        if (guard)
            Editing::selectTrack(*guard, id,
                                 QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    row1->addWidget(select, 1);
    color_ = new ClipColorButton(
        store,
        [&] {
            Track shown; // the real copy comes with apply()
            shown.id = id;
            return shown;
        }(),
        std::nullopt, this);
    color_->setObjectName(QStringLiteral("trackColor"));
    row1->addWidget(color_);
    // The callback looks at commitHeight_ when it runs; an empty one makes the presets do nothing.
    heightMenu_ = new TrackHeightMenu(
        [this](double h) {
            if (commitHeight_)
                commitHeight_(h);
        },
        this);
    row1->addWidget(heightMenu_);
    column_->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(6);
    row2->setAlignment(Qt::AlignTop);

    // The bound values are read from the store, so a control shows its own write at once.
    auto current = [this]() -> const Track& {
        // Looks the track up by id on each call instead of keeping a reference, which would dangle
        // once the session's track list changes. For the same reason callers use the result at
        // once. Without the store or the track it falls back to the last snapshot.
        if (store_)
            for (const Track& t : store_->session().tracks)
                if (t.id == trackID_)
                    return t;
        return state_.track;
    };
    // The height here, 54 for a row of 96, only lasts until apply() sets the one for the real row.
    fader_ = TrackHeaderControls::fader(
        guard, id, [current] { return current().volumeDB; }, 1, faderHeight(96), false, this);
    fader_->setObjectName(QStringLiteral("trackFader"));
    fader_->readout()->setObjectName(QStringLiteral("trackFaderValue"));
    row2->addWidget(fader_, 0, Qt::AlignTop);

    controls_ = new QVBoxLayout;
    controls_->setObjectName(QStringLiteral("trackControls"));
    controls_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* switches = new QHBoxLayout;
    switches->setSpacing(4);
    armed_ = new TrackFlag(QStringLiteral("R"), StudioColors::recording(), this);
    // The member pointer names the flag to switch, so R, S and M share one helper.
    TrackHeaderControls::toggles(*armed_, guard, id, "armed", &Track::armed);
    switches->addWidget(armed_);
    {
        const auto& tracks = store.session().tracks;
        // The monitor button wants a track at construction; an empty one stands in when the id
        // isn't found, and apply() hands over the current track later.
        const auto it =
            std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
        monitor_ = new InputMonitorButton(store, it != tracks.end() ? *it : Track{}, this);
    }
    switches->addWidget(monitor_);
    solo_ = new TrackFlag(QStringLiteral("S"), QColor(Qt::yellow), this);
    TrackHeaderControls::toggles(*solo_, guard, id, "solo", &Track::solo);
    switches->addWidget(solo_);
    mute_ = new TrackFlag(QStringLiteral("M"), StudioColors::accent(), this);
    TrackHeaderControls::toggles(*mute_, guard, id, "mute", &Track::mute);
    switches->addWidget(mute_);
    meter_ = new ChannelLevelMeter(
        store.transport(), InsertChannel::track(id), 1, false,
        [guard] {
            if (guard)
                guard->clearMeterOverloads();
        },
        this);
    meter_->setObjectName(QStringLiteral("trackMeter"));
    switches->addWidget(meter_);
    switches->addStretch(1);
    controls_->addLayout(switches);

    panRow_ = new QWidget(this);
    panRow_->setObjectName(QStringLiteral("trackPanRow"));
    auto* panLayout = new QHBoxLayout(panRow_);
    panLayout->setContentsMargins(0, 0, 0, 0);
    panLayout->setSpacing(5);
    // The change handler uses panReadout_, which is created only after this call. That works
    // because it reads the member when it runs, so the pan control must not report a change before
    // build() is done.
    pan_ = TrackHeaderControls::pan(
        guard, id, [current] { return current().pan; },
        [this, current] { panReadout_->setValue(current().pan); }, panRow_);
    pan_->setObjectName(QStringLiteral("trackPan"));
    panLayout->addWidget(pan_);
    panReadout_ = new ConsolePanReadout(panRow_);
    panReadout_->setObjectName(QStringLiteral("trackPanReadout"));
    panLayout->addWidget(panReadout_);
    panLayout->addStretch(1);
    controls_->addWidget(panRow_);

    routingRow_ = new QWidget(this);
    routingRow_->setObjectName(QStringLiteral("trackRoutingRow"));
    routing_ = new QHBoxLayout(routingRow_);
    routing_->setContentsMargins(0, 0, 0, 0);
    routing_->setSpacing(3);
    // The combo boxes take the row's small font when they are made: a font set on a combo box afterwards
    // builds its popup list at once.
    routingRow_->setFont(sized(font(), 9));
    input_ = new QComboBox(routingRow_);
    input_->setObjectName(QStringLiteral("trackInput"));
    input_->setAccessibleName(QStringLiteral("In"));
    input_->setToolTip(QStringLiteral("In"));
    input_->setFocusPolicy(Qt::NoFocus);
    input_->setFixedWidth(57);
    // activated() comes only from the user's choice, unlike currentIndexChanged(). That matters
    // because apply() clears and refills this box, which would otherwise write an input back to
    // the store.
    connect(input_, &QComboBox::activated, this, [this, guard, id](int index) {
        // The channel comes from the entry's data, since the index only counts the choices on
        // offer.
        const std::int64_t channel = input_->itemData(index).toLongLong();
        if (guard)
            updateTrack(*guard, id, "input", [channel](Track& t) { t.inputChannel = channel; });
    });
    routing_->addWidget(input_);
    // A bus name too long for the narrow header is elided, whole in the tooltip.
    route_ = new WindowParts::ElidingComboBox(routingRow_, QStringLiteral("Out"));
    route_->setObjectName(QStringLiteral("trackRoute"));
    route_->setAccessibleName(QStringLiteral("Out"));
    route_->setFocusPolicy(Qt::NoFocus);
    // Only connects the box to the store; its entries come from showRoutes() in apply().
    TrackHeaderControls::routes(*route_, guard, id);
    routing_->addWidget(route_, 1);
    controls_->addWidget(routingRow_);

    inserts_ = new ChannelInserts(*store_, InsertChannel::track(id), true, this);
    inserts_->setObjectName(QStringLiteral("trackInserts"));
    controls_->addWidget(inserts_);
    row2->addLayout(controls_, 1);
    column_->addLayout(row2);
    // Takes up the spare height of a tall row, so the controls stay together at the top.
    column_->addStretch(1);

    // The grip is in no layout: resizeEvent() places it along the bottom edge. It reads the height
    // from the last applied snapshot.
    heightGrip_ = new TrackHeightGrip([this] { return state_.height; },
                                      [this](double h) {
                                          if (previewHeight_)
                                              previewHeight_(h);
                                      },
                                      [this](double h) {
                                          if (commitHeight_)
                                              commitHeight_(h);
                                      },
                                      this);
}

void TrackHeader::refresh() {
    // With the store or the track gone the header keeps showing its last state instead of emptying
    // itself.
    if (!store_)
        return;
    const auto& tracks = store_->session().tracks;
    const auto it =
        std::find_if(tracks.begin(), tracks.end(), [this](const Track& t) { return t.id == trackID_; });
    if (it == tracks.end())
        return;
    // The height callback comes first, so a row height not yet stored in the session can be shown.
    // Without a callback the track's own display height counts.
    setState(trackHeaderState(*store_, *it, height_ ? height_() : it->displayHeight));
}

void TrackHeader::setState(TrackHeaderState state) {
    // hasState_ lets the very first state through even when it equals a default one; otherwise the
    // controls would keep the values from build().
    if (hasState_ && state == state_)
        return;
    // Stored before apply(), which reads state_, as do the grip and the fallback for bound values.
    state_ = std::move(state);
    hasState_ = true;
    // Counts the states that were applied, not the calls.
    ++rebuilds_;
    apply();
}

// Row height decides what is shown: the fader from 96, its value, pan and routing from 140, the
// inserts from 200, wider spacing and full-size inserts from 220. At 150, for example, the margin
// is 10, the fader is 86 high with its value, pan and routing are visible and the inserts are
// hidden.
void TrackHeader::apply() {
    const TrackHeaderState& s = state_;
    const Track& t = s.track;
    const double h = s.height;
    const bool edit = s.canEdit;
    const int pad = h < 140 ? 7 : 10;
    column_->setContentsMargins(11, pad, 11, pad);

    orderGrip_->setEnabled(edit);
    // select_ is declared as a more general type; the cast holds because build() puts a
    // SelectButton there.
    static_cast<SelectButton*>(select_)->setValues(NameText::track(t.name, s.number), t.channels == 1);
    color_->setEnabled(edit);
    color_->setTrack(t, std::nullopt);
    heightMenu_->setHeight(h);
    heightMenu_->setEnabled(edit);

    WindowParts::setShown(fader_, h >= 96);
    // A hidden fader isn't kept up to date. It catches up when the row grows, because the height
    // is part of the state and a new one leads back here.
    if (h >= 96) {
        fader_->setHeight(std::max(0.0, TrackHeader::faderHeight(h)));
        fader_->setShowsValue(h >= 140);
        fader_->setChannels(static_cast<int>(t.channels));
        fader_->refresh();
        fader_->setEnabled(edit);
    }

    // Each control says whose it is, so that a screen reader tells 25 faders apart.
    const QString own = NameText::shown(t.name);
    // Starts with a space so that it can be appended to each control's word, as in "Solo Spur 3
    // „Gast“". A name with nothing visible in it leaves just the number. The name goes in last, so
    // a "%1" typed into it stays as it is.
    const QString which = NameText::visible(own) ? QStringLiteral(" Spur %1 „%2“").arg(s.number).arg(own)
                                                 : QStringLiteral(" Spur %1").arg(s.number);
    const QString on = QStringLiteral("an"), off = QStringLiteral("aus");
    // Names the fader, pan and mute together, which is why mute gets only its description below.
    TrackHeaderControls::nameLevels(*fader_, *pan_, *mute_, which);
    armed_->setAccessibleName(QStringLiteral("Aufnahmebereit") + which);
    armed_->setAccessibleDescription(t.armed ? on : off);
    solo_->setAccessibleName(QStringLiteral("Solo") + which);
    solo_->setAccessibleDescription(t.solo ? on : off);
    mute_->setAccessibleDescription(t.mute ? on : off);
    input_->setAccessibleName(QStringLiteral("Eingang") + which);
    route_->setAccessibleName(QStringLiteral("Ausgang") + which);

    controls_->setSpacing(h < 220 ? 3 : 5);
    armed_->setActive(t.armed);
    // A track tied to a video track can't be armed here, and its input picker is hidden further
    // down.
    armed_->setEnabled(edit && !t.videoTrackID);
    solo_->setActive(t.solo);
    solo_->setEnabled(edit);
    mute_->setActive(t.mute);
    mute_->setEnabled(edit);
    meter_->setChannels(static_cast<int>(t.channels));
    monitor_->setTrack(t);

    WindowParts::setShown(panRow_, h >= 140);
    // The pan control has its own getter for the value, so it is only asked to repaint; the
    // readout needs the number handed over.
    pan_->update();
    pan_->setEnabled(edit);
    panReadout_->setValue(t.pan);

    WindowParts::setShown(routingRow_, h >= 140);
    WindowParts::setShown(input_, !t.videoTrackID);
    // Refilled each time, since the channel count, the device and the chosen input all change the
    // list. The track's input is among the choices even when the device lacks it, so the loop
    // finds an entry to select.
    input_->clear();
    for (const auto& choice : trackInputChoices(t, s.inputChannels)) {
        input_->addItem(QString::fromStdString(choice.label), QVariant::fromValue<qlonglong>(choice.start));
        if (choice.start == t.inputChannel)
            input_->setCurrentIndex(input_->count() - 1);
    }
    input_->setEnabled(edit);
    TrackHeaderControls::showRoutes(*route_, s.subgroups, t.route);
    route_->setEnabled(edit);
    const bool outputs = TrackHardwareOutputMenu::shown(t, s.outputPairs);
    // Made only when first needed. Afterwards it is hidden, never deleted: choosing its clearing
    // row can lead here from its own action, and deleting it would destroy the sender. While
    // hidden it keeps its old contents, which are replaced before it is shown again.
    if (outputs && hardwareOutput_ == nullptr) {
        hardwareOutput_ =
            new TrackHardwareOutputMenu(*store_, t, s.outputPairs, s.outputNames, routingRow_);
        hardwareOutput_->setFont(font()); // the header's, not the combo boxes' small one
        routing_->addWidget(hardwareOutput_);
    } else if (hardwareOutput_ != nullptr && outputs) {
        hardwareOutput_->setContents(t, s.outputPairs, s.outputNames);
    }
    if (hardwareOutput_ != nullptr)
        WindowParts::setShown(hardwareOutput_, outputs);

    WindowParts::setShown(inserts_, h >= 200);
    // Rows from 200 up to 220 show the inserts in compact form, taller ones in full.
    static_cast<ChannelInserts*>(inserts_)->setCompact(h < 220);

    heightGrip_->setEnabled(edit);
    // The background and the left bar depend on the edit selection and are painted by the header
    // itself.
    update();
}

// The menu belongs to the given parent and may outlive this header. The actions connected here
// have the header as receiver, so they fall silent once it is destroyed; rename and remove carry
// their own copies of the id and the guarded store.
QMenu* TrackHeader::contextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const auto preset : PodcastCore::allTrackHeightPresets) {
        const auto word = PodcastCore::title(preset);
        QAction* action =
            menu->addAction(QStringLiteral("Spurhöhe · ") +
                            QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())));
        const double value = PodcastCore::height(preset);
        connect(action, &QAction::triggered, this, [this, value] {
            if (commitHeight_)
                commitHeight_(value);
        });
    }
    menu->addSeparator();
    if (store_)
        menu->addMenu(clipColorMenu(*store_, trackID_, std::nullopt, menu));
    QPointer<StudioStore> guard = store_;
    const Base::UUID id = trackID_;
    QAction* rename = menu->addAction(QStringLiteral("Spur umbenennen …"));
    // Taken from the last applied state when the menu is made; an open menu doesn't follow later
    // changes.
    rename->setEnabled(state_.canEdit);
    connect(rename, &QAction::triggered, this, [guard, id] {
        if (guard)
            Editing::renameTrack(*guard, id);
    });
    QAction* remove = menu->addAction(QStringLiteral("Spur entfernen"));
    remove->setEnabled(state_.canEdit);
    connect(remove, &QAction::triggered, this, [guard, id] {
        if (guard)
            Editing::removeTrack(*guard, id);
    });
    return menu;
}

void TrackHeader::paintEvent(QPaintEvent*) {
    // Opaque blends of the same colours: a translucent fill of a whole row goes to the raster engine's
    // thread pool and waits for it.
    static const QColor plain = StudioColors::panel();
    static const QColor selected = StudioColors::over(plain, QColor(255, 255, 255, 18));
    static const QColor plainBar = StudioColors::over(plain, StudioColors::border());
    static const QColor selectedBar = StudioColors::over(selected, QColor(255, 255, 255, 204));
    // The body has to cover the whole rectangle, because the widget is marked opaque and Qt no
    // longer clears it beforehand. The bar and the bottom line go on top of it.
    QPainter p(this);
    const QColor& body = state_.inEditSelection ? selected : plain;
    // At ratio 2 a header's fill is tens of thousands of pixels: the painters fill its rows.
    if (!LaneTileCache::fillSideBySide(p, rect(), body))
        p.fillRect(rect(), body);
    p.fillRect(QRect(0, 0, 2, height()), state_.inEditSelection ? selectedBar : plainBar);
    // The bottom line as one span (a cosmetic line is one span per pixel).
    p.fillRect(QRect(0, height() - 1, width(), 1), StudioColors::border());
}

void TrackHeader::resizeEvent(QResizeEvent*) {
    // Follows each new size by hand, as no layout does it. Raising the grip keeps it above
    // controls that reach into the bottom edge, so it gets the mouse there.
    heightGrip_->setGeometry(0, height() - TrackHeightGrip::thickness, width(), TrackHeightGrip::thickness);
    heightGrip_->raise();
}

void TrackHeader::contextMenuEvent(QContextMenuEvent* event) {
    // The window owns the menu: its action may remove this header's track.
    QMenu* menu = contextMenu(QWidget::window());
    // popup() returns at once, so the menu can't be deleted here; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TrackHeader::dragEnterEvent(QDragEnterEvent* event) {
    // Entering and moving ask the same helper with the same arguments, so a drag is judged by one
    // rule for as long as it is over the header.
    TrackHeaderControls::takeDrag(*event, store_, true);
}

void TrackHeader::dragMoveEvent(QDragMoveEvent* event) {
    TrackHeaderControls::takeDrag(*event, store_, true);
}

void TrackHeader::dropEvent(QDropEvent* event) {
    // Hands over this row's track and the height from the last applied state, not the widget's
    // current height.
    TrackHeaderControls::takeDrop(*event, store_, trackID_, std::nullopt, state_.height);
}

} // namespace KorvelPodcast
