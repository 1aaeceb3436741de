/*
 * Lays out one strip per subgroup and a master strip at the right end, each with meter, fader,
 * switches and inserts. Store signals call refresh, which compares a new MixerBusesDisplay with
 * the last one and either updates the existing strips or, when the list of subgroups itself
 * changed, builds them anew. User input goes straight to the store through callbacks that hold a
 * guarded store pointer and the subgroup's id. The subgroup controls read their values back from
 * display_, so it must be current before any of them is refreshed.
 */
#include "KorvelPodcast/Window/MixerBuses.hpp"
#include "KorvelPodcast/Console/LevelCommands.hpp"

#include "KorvelPodcast/Console/ChannelInserts.hpp"
#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Store/FollowEditable.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace KorvelPodcast {

using PodcastCore::InsertChannel;

// Holds copies of the subgroups, so the comparison in refresh sets the old state against the new
// one. The braces fill the fields by position, so their order must match the declaration.
MixerBusesDisplay MixerBusesDisplay::of(const StudioStore& store) {
    const auto& session = store.session();
    return {session.subgroups, session.masterDB, session.masterMuted, store.canEdit()};
}

namespace {

QLabel* label(QWidget* parent, const QString& text, int pixels, QFont::Weight weight, bool secondary) {
    auto* l = new QLabel(text, parent);
    // Plain text keeps Qt from guessing at markup in the string.
    l->setTextFormat(Qt::PlainText);
    l->setFont(WindowParts::font(l, pixels, weight));
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QToolButton* flag(QWidget* parent, const QString& letter) {
    auto* b = new QToolButton(parent);
    b->setText(letter);
    // The object name follows from the letter: \"S\" gives solo and any other letter gives mute.
    b->setObjectName(letter == QStringLiteral("S") ? QStringLiteral("solo") : QStringLiteral("mute"));
    b->setFont(WindowParts::font(b, 9, QFont::Bold));
    b->setFixedSize(19, 19);
    b->setCheckable(true);
    return b;
}

// Shows a switch as on or off by its checked state and its colours: faint with white text when
// off, black on yellow for an active S, black on white for any other active letter. The blocker
// keeps setChecked from emitting toggled.
void showFlag(QToolButton* b, bool active) {
    QSignalBlocker quiet(b);
    b->setChecked(active);
    QString fill = !active                            ? QStringLiteral("rgba(255,255,255,20)")
                   : b->text() == QStringLiteral("S") ? QStringLiteral("yellow")
                                                      : QStringLiteral("white");
    b->setStyleSheet(QStringLiteral("QToolButton{background:%1;color:%2;border-radius:2px;}")
                         .arg(fill, active ? QStringLiteral("black") : QStringLiteral("white")));
}

} // namespace

MixerBuses::MixerBuses(StudioStore& store, QWidget* parent) : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("mixerBuses"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, StudioColors::panel());
    setPalette(p);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 11, 0, 11);
    row->setSpacing(0);

    master_ = new QWidget(this);
    master_->setObjectName(QStringLiteral("masterStrip"));
    auto* column = new QVBoxLayout(master_);
    column->setContentsMargins(13, 0, 13, 0);
    column->setSpacing(7);
    auto* head = new QHBoxLayout;
    head->addWidget(label(master_, QStringLiteral("MASTER"), 12, QFont::DemiBold, false));
    head->addStretch(1);
    // The callbacks below go to other widgets, so they hold a guarded pointer and do nothing once
    // the store is gone.
    QPointer<StudioStore> guard = &store;
    auto clear = [guard] {
        if (guard)
            guard->clearMeterOverloads();
    };
    masterPeak_ = new ChannelLevelMeter(store.transport(), InsertChannel::master(), 2, false, clear, master_);
    masterPeak_->setObjectName(QStringLiteral("peak"));
    head->addWidget(masterPeak_);
    column->addLayout(head);
    column->addWidget(label(master_, QStringLiteral("STEREO → AUSGANG 1 / 2"), 8, QFont::Normal, true));
    auto* body = new QHBoxLayout;
    body->setSpacing(8);
    // The fader keeps no value of its own here: it gets one function to read the level, one to
    // write it and one to reset it. The master reads the session directly, while the subgroup
    // faders read the snapshot.
    masterLevel_ = new ChannelFader(
        {[guard] { return guard ? guard->session().masterDB : 0.0; },
         [guard](double db) {
             if (guard)
                 setMaster(*guard, db);
         }},
        [guard] {
            if (guard)
                resetLevel(*guard, InsertChannel::master(), false);
        },
        store.transport(), InsertChannel::master(), 2, faderHeight, clear, true, master_);
    masterLevel_->setObjectName(QStringLiteral("level"));
    masterLevel_->fader()->setAccessibleName(QStringLiteral("Lautstärke Stereo-Master"));
    body->addWidget(masterLevel_, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    masterMute_ = flag(master_, QStringLiteral("M"));
    masterMute_->setAccessibleName(QStringLiteral("Stumm Stereo-Master"));
    side->addWidget(masterMute_);
    side->addSpacing(34);
    // Beside the fader, so the row keeps its height.
    side->addWidget(new ChannelInserts(store, InsertChannel::master(), false, master_));
    side->addStretch(1);
    body->addLayout(side, 1);
    column->addLayout(body);
    row->addWidget(master_, 1);

    connect(masterMute_, &QToolButton::clicked, this, [this] {
        if (store_)
            toggleMasterMute(*store_);
        apply(); // a refused toggle shows the stored state again
    });
    connect(&store, &StudioStore::sessionChanged, this, &MixerBuses::refresh);
    followEditable(store, this, [this] { refresh(); });
    // The snapshot must be taken before rebuild, which creates one strip for each subgroup in it.
    // rebuild is called directly, because refresh would find nothing changed and create no strips.
    display_ = MixerBusesDisplay::of(store);
    rebuild();
    WindowParts::clicksKeepTheKeyboard(this);
}

// Creates the widgets and handlers of one strip but no values; the apply at the end of rebuild
// fills those in. The handlers keep the id rather than a pointer to the group, since refresh
// replaces the whole list.
MixerBuses::Strip MixerBuses::makeStrip(const PodcastCore::Subgroup& group) {
    Strip s;
    s.number = group.id;
    s.box = new QWidget(this);
    s.box->setObjectName(QStringLiteral("subgroupStrip%1").arg(group.id));
    auto* column = new QVBoxLayout(s.box);
    column->setContentsMargins(13, 0, 13, 0);
    column->setSpacing(7);
    auto* head = new QHBoxLayout;
    s.name = new QLineEdit(s.box);
    s.name->setObjectName(QStringLiteral("name"));
    s.name->setPlaceholderText(QStringLiteral("Subgruppe"));
    s.name->setFrame(false);
    s.name->setFont(WindowParts::font(s.name, 12, QFont::DemiBold));
    head->addWidget(s.name, 1);
    std::int64_t n = group.id;
    QPointer<StudioStore> guard = store_;
    auto clear = [guard] {
        if (guard)
            guard->clearMeterOverloads();
    };
    s.peak = new ChannelLevelMeter(store_->transport(), InsertChannel::subgroup(n), 2, false, clear, s.box);
    s.peak->setObjectName(QStringLiteral("peak"));
    head->addWidget(s.peak);
    column->addLayout(head);
    column->addWidget(
        label(s.box, QStringLiteral("SG%1 · STEREO → MASTER").arg(group.id), 8, QFont::Normal, true));
    auto* body = new QHBoxLayout;
    body->setSpacing(8);
    // Reading looks the group up by id each time and falls back to 0.0 if it is no longer in the
    // snapshot. Writing goes to the store, and the new level reaches the snapshot through refresh.
    s.level = new ChannelFader(
        {[this, n] {
             const PodcastCore::Subgroup* g = shownGroup(n);
             return g != nullptr ? g->volumeDB : 0.0;
         },
         [guard, n](double db) {
             if (guard)
                 updateSubgroup(*guard, n, "level", [db](auto& g) { g.volumeDB = db; });
         }},
        [guard, n] {
            if (guard)
                resetLevel(*guard, InsertChannel::subgroup(n), false);
        },
        store_->transport(), InsertChannel::subgroup(n), 2, faderHeight, clear, true, s.box);
    s.level->setObjectName(QStringLiteral("level"));
    body->addWidget(s.level, 0, Qt::AlignTop);
    auto* side = new QVBoxLayout;
    side->setSpacing(6);
    auto* flags = new QHBoxLayout;
    flags->setSpacing(5);
    s.mute = flag(s.box, QStringLiteral("M"));
    s.solo = flag(s.box, QStringLiteral("S"));
    flags->addWidget(s.mute);
    flags->addWidget(s.solo);
    flags->addStretch(1);
    side->addLayout(flags);
    auto* panRow = new QHBoxLayout;
    panRow->setSpacing(5);
    // Built like the fader: read from the snapshot, write to the store. The flag true in the reset
    // call picks the pan where the fader passes false for the level.
    s.pan = new PanKnob(
        {[this, n] {
             const PodcastCore::Subgroup* g = shownGroup(n);
             return g != nullptr ? g->pan : 0.0;
         },
         [guard, n](double pan) {
             if (guard)
                 updateSubgroup(*guard, n, "pan", [pan](auto& g) { g.pan = pan; });
         }},
        [guard, n] {
            if (guard)
                resetLevel(*guard, InsertChannel::subgroup(n), true);
        },
        s.box);
    s.pan->setObjectName(QStringLiteral("pan"));
    s.panText = new ConsolePanReadout(s.box);
    panRow->addWidget(s.pan);
    panRow->addWidget(s.panText);
    panRow->addStretch(1);
    side->addLayout(panRow);
    side->addWidget(new ChannelInserts(*store_, InsertChannel::subgroup(n), false, s.box));
    side->addStretch(1);
    body->addLayout(side, 1);
    column->addLayout(body);

    // textEdited fires for typing but not for setText, so apply can show a name without storing it
    // again. Each keystroke is sent on.
    connect(s.name, &QLineEdit::textEdited, this, [this, n](const QString& text) {
        if (store_)
            updateSubgroup(*store_, n, "name",
                           [name = text.toStdString()](auto& g) { g.name = name; });
    });
    // Flips the value held in the store, not the button's. The click has already changed the
    // button's checked state, and the apply that follows sets it to what the snapshot says.
    connect(s.mute, &QToolButton::clicked, this, [this, n] {
        if (store_)
            updateSubgroup(*store_, n, "mute", [](auto& g) { g.mute = !g.mute; });
        apply();
    });
    connect(s.solo, &QToolButton::clicked, this, [this, n] {
        if (store_)
            updateSubgroup(*store_, n, "solo", [](auto& g) { g.solo = !g.solo; });
        apply();
    });
    return s;
}

// Replaces all subgroup strips and dividers and leaves the master strip alone. A name field being
// edited is destroyed with its strip, which is why refresh comes here only when the ids differ.
void MixerBuses::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Deleting the box also deletes its child widgets and takes it out of the layout. The other
    // pointers in the strip are invalid from then on, so the list is cleared before anything reads
    // it.
    for (auto& s : strips_)
        delete s.box;
    for (auto* d : dividers_)
        delete d;
    strips_.clear();
    dividers_.clear();
    int at = 0;
    for (const auto& group : display_.subgroups) {
        Strip s = makeStrip(group);
        row->insertWidget(at++, s.box, 1);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFixedHeight(200);
        row->insertWidget(at++, line);
        dividers_.push_back(line);
        strips_.push_back(s);
    }
    apply();
}

void MixerBuses::refresh() {
    if (!store_)
        return;
    auto next = MixerBusesDisplay::of(*store_);
    if (next == display_)
        return;
    // Strips can be kept only if the same ids stand in the same order. Going from 1, 2 to 1, 3 or
    // to 2, 1 needs a rebuild; a new name or level does not. The size test also keeps the loop
    // within both lists.
    bool sameStrips = next.subgroups.size() == display_.subgroups.size();
    for (std::size_t i = 0; sameStrips && i < next.subgroups.size(); ++i)
        sameStrips = next.subgroups[i].id == display_.subgroups[i].id;
    // Must come before apply or rebuild, as both read the new state from display_.
    display_ = std::move(next);
    if (sameStrips)
        apply();
    else
        rebuild();
}

void MixerBuses::apply() {
    ++applies_;
    // Disables the whole widget at once, master strip included, when editing is not possible.
    setEnabled(display_.canEdit);
    // Strips and subgroups are matched by position, which holds because rebuild creates the strips
    // in list order.
    for (std::size_t i = 0; i < strips_.size() && i < display_.subgroups.size(); ++i) {
        const auto& g = display_.subgroups[i];
        auto& s = strips_[i];
        QString name = QString::fromStdString(g.name);
        // Setting the text moves the cursor to the end, so it is left alone when it already
        // matches. Otherwise typing in the middle of a name would be disturbed by its own update.
        if (s.name->text() != name) {
            QSignalBlocker quiet(s.name);
            s.name->setText(name);
        }
        const QString own = NameText::shown(g.name);
        // Adds the name only if it has something visible. Group 2 named Musik gives \"Lautstärke
        // Subgruppe 2 „Musik“\" for the fader, and without a name just \"Lautstärke Subgruppe 2\".
        const QString which = NameText::visible(own)
                                  ? QStringLiteral(" Subgruppe %1 „%2“").arg(g.id).arg(own)
                                  : QStringLiteral(" Subgruppe %1").arg(g.id);
        s.level->fader()->setAccessibleName(QStringLiteral("Lautstärke") + which);
        s.pan->setAccessibleName(QStringLiteral("Panorama") + which);
        s.mute->setAccessibleName(QStringLiteral("Stumm") + which);
        s.solo->setAccessibleName(QStringLiteral("Solo") + which);
        // The fader is told to read its value again through its callback, and the knob to repaint;
        // the readout beside it is handed the number.
        s.level->refresh();
        s.pan->update();
        s.panText->setValue(g.pan);
        showFlag(s.mute, g.mute);
        showFlag(s.solo, g.solo);
    }
    masterLevel_->refresh();
    showFlag(masterMute_, display_.masterMuted);
}

// Finds a subgroup in the snapshot by id, or returns null. The pointer leads into display_ and is
// valid only until refresh replaces it, so callers use it at once and do not keep it.
const PodcastCore::Subgroup* MixerBuses::shownGroup(std::int64_t number) const {
    for (const auto& g : display_.subgroups)
        if (g.id == number)
            return &g;
    return nullptr;
}

} // namespace KorvelPodcast
