/*
 * Builds two panels over one StudioStore: one lists project snapshots and creates or restores
 * them, the other edits groups of audio and video tracks. Changes go out through StudioProduction
 * and StudioEditGroups, and the widgets are redrawn when the store or its ProductionDisplay
 * signals. The version list comes from the display, while the group buttons and track toggles come
 * from the session. The group form is a working copy held in id_, audio_, video_ and the form's
 * widgets, and it goes to the store when save() runs.
 */
#include "KorvelPodcast/Production/ProductionPanels.hpp"

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Production/StudioEditGroups.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NameText.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KorvelPodcast {

namespace {

// Data kept on each row of the version list: the id as text, and whether the snapshot carries an
// error. selection() reads both, so the visible text never has to be parsed.
constexpr int idRole = Qt::UserRole + 1;
constexpr int damagedRole = Qt::UserRole + 2;

QLabel* panelCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    // Two points below the widget's font, but not under 7: a 10 point font gives 8, an 8 point
    // font gives 7. A font sized in pixels reports -1 here and also ends at 7.
    f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2));
    label->setFont(f);
    // Drawn in the palette's placeholder colour, so the caption follows whatever palette the
    // surrounding sheet sets.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QString versionDate(const PodcastCore::ProjectVersionInfo& info) {
    // distantPast serves as a marker here, not as a time: such a snapshot gets the word for
    // damaged in place of a date.
    if (info.created.secondsSinceReference == PodcastCore::ProjectVersions::distantPast)
        return QStringLiteral("Beschädigt");
    // Qt counts in whole milliseconds, so seconds are scaled first: 1.5 s becomes 1500, and
    // anything finer than a millisecond is cut off by the cast.
    const auto when =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.created.unixSeconds() * 1000.0));
    // The app's German date, whatever the system's locale says ("30.12.2026, 14:05").
    return QLocale(QLocale::German, QLocale::Germany)
        .toString(when.toLocalTime(), QStringLiteral("dd.MM.yyyy, HH:mm"));
}

} // namespace

// ---- versions ----

VersionsPanel::VersionsPanel(StudioStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("versionsPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        panelCaption(QStringLiteral("Alle 5 Minuten bei Änderungen, zusätzlich beim Sichern. Bis zu 30 "
                               "Stände / 250 MB Projektbeschreibungen. Medien werden unverändert "
                               "aufbewahrt."),
                this));
    auto* row = new QHBoxLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("versionName"));
    name_->setPlaceholderText(QStringLiteral("Name des Sicherungsstands"));
    row->addWidget(name_, 1);
    create_ = new QPushButton(QStringLiteral("Stand anlegen"), this);
    create_->setObjectName(QStringLiteral("versionCreate"));
    row->addWidget(create_);
    reload_ = new QPushButton(QStringLiteral("Aktualisieren"), this);
    row->addWidget(reload_);
    column->addLayout(row);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("versionList"));
    // selection() looks at the first selected row only, which is enough because a second one
    // cannot be selected.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    column->addWidget(list_, 1);
    restore_ = new QPushButton(QStringLiteral("Ausgewählten Stand wiederherstellen"), this);
    restore_->setObjectName(QStringLiteral("versionRestore"));
    column->addWidget(restore_, 0, Qt::AlignLeft);
    column->addWidget(
        panelCaption(QStringLiteral("Vor Wiederherstellung wird der aktuelle Stand gesichert. Rückgängig "
                               "bleibt möglich. Danach das Projekt sichern."),
                this));

    // Typing a name and Return makes the snapshot.
    setFocusProxy(name_);
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this,
            [this] { StudioProduction::createVersion(store_, name_->text().toStdString()); });
    connect(reload_, &QPushButton::clicked, this, [this] { StudioProduction::reloadVersions(store_); });
    // The selection is read again at the click, so a missing or damaged choice does nothing even
    // if the button was still enabled.
    connect(restore_, &QPushButton::clicked, this, [this] {
        if (auto id = selection())
            StudioProduction::restoreVersion(store_, *id);
    });
    // A new selection or a change of the store's state affects only which buttons work. A display
    // change may also bring other versions, so that signal runs the full refresh().
    connect(list_, &QListWidget::itemSelectionChanged, this, &VersionsPanel::refreshButtons);
    connect(&production(store), &ProductionDisplay::changed, this, &VersionsPanel::refresh);
    connect(&store, &StudioStore::isBusyChanged, this, &VersionsPanel::refreshButtons);
    connect(&store, &StudioStore::heldByAssistantChanged, this, &VersionsPanel::refreshButtons);
    connect(&store, &StudioStore::isRecordingChanged, this, &VersionsPanel::refreshButtons);
    // Fills the list from what the display already holds, since the signals report later changes
    // only.
    refresh();
}

// Gives the id of the selected snapshot, or nothing when no row is selected or the row is marked
// damaged. Both the restore button's state and its click go through here, so a damaged snapshot
// cannot be restored from this panel.
std::optional<Base::UUID> VersionsPanel::selection() const {
    const auto items = list_->selectedItems();
    if (items.isEmpty() || items.front()->data(damagedRole).toBool())
        return std::nullopt;
    return Base::UUID::parse(items.front()->data(idRole).toString().toStdString());
}

// Compares what the list shows with what the display holds and rebuilds the rows only on a
// difference. The display's signal also comes for other changes, such as the busy state, and those
// then leave the rows and the selection alone.
void VersionsPanel::refresh() {
    const auto& versions = production(store_).versions();
    // Taken before the list is cleared, because the selection goes with the old items. The id is
    // kept and not the row number, since versions may have been added or removed in between.
    const std::optional<QString> kept =
        list_->selectedItems().isEmpty()
            ? std::nullopt
            : std::optional<QString>(list_->selectedItems().front()->data(idRole).toString());
    // One string per row, made of id and visible text. A changed reason, date, error or order
    // therefore counts as a difference, and so do two snapshots with equal text but different ids.
    // The text built for next has to match the item text below exactly, or the list would be
    // rebuilt every time.
    QStringList shown;
    for (int i = 0; i < list_->count(); ++i)
        shown << list_->item(i)->data(idRole).toString() + list_->item(i)->text();
    QStringList next;
    for (const auto& info : versions) {
        QString text = q(info.reason) + QLatin1Char('\n') + versionDate(info);
        if (info.error)
            text += QLatin1Char('\n') + q(*info.error);
        next << q(info.id.text()) + text;
    }
    if (shown != next) {
        list_->clear();
        for (const auto& info : versions) {
            QString text = q(info.reason) + QLatin1Char('\n') + versionDate(info);
            if (info.error)
                text += QLatin1Char('\n') + q(*info.error);
            // Passing list_ to the constructor appends the item and makes the list its owner.
            auto* item = new QListWidgetItem(text, list_);
            item->setData(idRole, q(info.id.text()));
            // Both roles have to be set before setSelected() below: selecting emits
            // itemSelectionChanged at once, and refreshButtons() then reads them through
            // selection().
            item->setData(damagedRole, info.error.has_value());
            if (info.error)
                item->setForeground(QColor(255, 149, 0));
            // A snapshot that has gone finds no match here, so nothing is selected afterwards.
            if (kept && *kept == q(info.id.text()))
                item->setSelected(true);
        }
    }
    // Needed even when the rows stayed the same, because the busy state may be what changed.
    refreshButtons();
}

// Creating and restoring need an editable store and no version work under way. Reloading changes
// nothing in the project, so it waits only for that work to end.
void VersionsPanel::refreshButtons() {
    const bool busy = production(store_).busy();
    create_->setEnabled(store_.canEdit() && !busy);
    reload_->setEnabled(!busy);
    restore_->setEnabled(store_.canEdit() && !busy && selection().has_value());
}

// ---- groups ----

GroupsPanel::GroupsPanel(StudioStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("groupsPanel"));
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(16);

    auto* left = new QVBoxLayout;
    auto* listBox = new QWidget(this);
    listBox->setFixedWidth(225);
    groups_ = new QVBoxLayout(listBox);
    groups_->setContentsMargins(0, 0, 0, 0);
    // Stays at index 0 of groups_ for the life of the panel. refresh() clears everything from
    // index 1 on and relies on this place.
    new_ = new QPushButton(QStringLiteral("Neue Gruppe"), listBox);
    new_->setObjectName(QStringLiteral("groupNew"));
    groups_->addWidget(new_);
    auto* listScroll = new QScrollArea(this);
    listScroll->setWidget(listBox);
    listScroll->setWidgetResizable(true);
    listScroll->setFixedWidth(240);
    left->addWidget(listScroll, 1);
    remove_ = new QPushButton(QStringLiteral("Gruppe entfernen"), this);
    remove_->setObjectName(QStringLiteral("groupRemove"));
    left->addWidget(remove_);
    columns->addLayout(left);

    auto* right = new QVBoxLayout;
    right->setSpacing(9);
    // The form starts as a new group with no tracks chosen. Only newGroup() preselects the store's
    // edit tracks.
    name_ = new QLineEdit(QStringLiteral("Schnittgruppe"), this);
    name_->setObjectName(QStringLiteral("groupName"));
    name_->setPlaceholderText(QStringLiteral("Name"));
    right->addWidget(name_);
    enabled_ = new QCheckBox(QStringLiteral("Aktiv"), this);
    enabled_->setChecked(true);
    right->addWidget(enabled_);
    locked_ = new QCheckBox(QStringLiteral("Gegen Schnitt und Verschieben sperren"), this);
    right->addWidget(locked_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* trackBox = new QWidget(scroll);
    tracks_ = new QVBoxLayout(trackBox);
    tracks_->setSpacing(8);
    tracks_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(trackBox);
    right->addWidget(scroll, 1);
    save_ = new QPushButton(QStringLiteral("Gruppe speichern"), this);
    save_->setObjectName(QStringLiteral("groupSave"));
    right->addWidget(save_, 0, Qt::AlignLeft);
    right->addWidget(
        panelCaption(QStringLiteral("Schnitt, Trim, Verschieben, Löschen, Kopieren und Duplizieren folgen "
                               "der Gruppe. Aktive Gruppen dürfen sich nicht überschneiden."),
                this));
    columns->addLayout(right, 1);

    // Keeps the scroll areas themselves from being stops on the keyboard's way; the widgets inside
    // them still take focus.
    listScroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFocusPolicy(Qt::NoFocus);
    // "Neue Gruppe" first; Return on a toggle or the name saves.
    setFocusProxy(new_);
    save_->setDefault(true);
    connect(new_, &QPushButton::clicked, this, &GroupsPanel::newGroup);
    connect(save_, &QPushButton::clicked, this, &GroupsPanel::save);
    connect(remove_, &QPushButton::clicked, this, &GroupsPanel::remove);
    // These run the full refresh() in the middle of editing too. It does not touch the name or the
    // two checkboxes, and the track toggles are redrawn from audio_ and video_, so unsaved input
    // stays.
    connect(&store, &StudioStore::sessionChanged, this, &GroupsPanel::refresh);
    connect(&store, &StudioStore::isBusyChanged, this, &GroupsPanel::refresh);
    connect(&store, &StudioStore::heldByAssistantChanged, this, &GroupsPanel::refresh);
    connect(&store, &StudioStore::isRecordingChanged, this, &GroupsPanel::refresh);
    refresh();
}

// Rebuilds the group buttons from the session, drops id_ if its group has gone, sets the buttons'
// state and finally redraws the tracks. The group buttons must be in place before rebuildTracks(),
// which puts them into the tab order.
void GroupsPanel::refresh() {
    // Index 1 is taken again and again as the rest moves up: with two groups the layout holds
    // "Neue Gruppe", two buttons and the stretch, so three items go and one stays.
    while (groups_->count() > 1) {
        QLayoutItem* item = groups_->takeAt(1);
        // The deletion is deferred because this may run inside the click of one of these very
        // buttons, by way of load(). The stretch at the end has no widget.
        if (item->widget())
            item->widget()->deleteLater();
        // takeAt() hands the layout item over to the caller, and deleteLater() above covers only
        // the widget.
        delete item;
    }
    for (const auto& group : store_.session().editGroups) {
        QString label = q(group.name);
        if (group.locked)
            label += QStringLiteral(" [gesperrt]");
        if (!group.enabled)
            label += QStringLiteral(" (aus)");
        auto* button = new WindowParts::ElidingButton<QPushButton>(label, groups_->parentWidget());
        button->setObjectName(QStringLiteral("group-") + q(group.id.text()));
        // Copied for the lambda, since the reference into the session may not outlive the next
        // change of it.
        const Base::UUID id = group.id;
        connect(button, &QPushButton::clicked, this, [this, id] { load(id); });
        groups_->addWidget(button);
    }
    // The loop above removed the old stretch as well, so it is added anew to keep the buttons at
    // the top.
    groups_->addStretch(1);
    // A removal that the store did not take leaves the loaded group in place.
    if (id_ && std::none_of(store_.session().editGroups.begin(), store_.session().editGroups.end(),
                            [&](const PodcastCore::EditGroup& g) { return g.id == *id_; }))
        id_.reset();
    // When id_ was dropped above, the name and the chosen tracks remain in the form; a save after
    // that passes no id.
    remove_->setVisible(id_.has_value());
    remove_->setEnabled(store_.canEdit());
    save_->setEnabled(store_.canEdit());
    rebuildTracks();
}

// Redraws one toggle per audio track, a line, and one per video track, then sets the tab order for
// the whole panel. The toggles only mirror audio_ and video_, so those sets must be up to date
// before the call.
void GroupsPanel::rebuildTracks() {
    while (QLayoutItem* item = tracks_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    QWidget* box = tracks_->parentWidget();
    const auto& audioTracks = store_.session().tracks;
    for (std::size_t index = 0; index < audioTracks.size(); ++index) {
        const auto& track = audioTracks[index];
        // Track numbers count from 1, and the video tracks below start at 1 again.
        const QString name = NameText::track(track.name, static_cast<int>(index) + 1);
        auto* toggle = new WindowParts::ElidingButton<QCheckBox>(name, box);
        // Set before the connection is made, so that drawing the state does not run the handler.
        toggle->setChecked(audio_.count(track.id) != 0);
        const Base::UUID id = track.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                audio_.insert(id);
            else
                audio_.erase(id);
        });
        tracks_->addWidget(toggle);
    }
    // Sits in the same layout as the toggles; the cast to QCheckBox in the tab order loop below
    // skips it.
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::HLine);
    tracks_->addWidget(line);
    const auto& videoTracks = store_.session().video.tracks;
    for (std::size_t index = 0; index < videoTracks.size(); ++index) {
        const auto& track = videoTracks[index];
        const QString name = NameText::track(track.name, static_cast<int>(index) + 1);
        auto* toggle = new WindowParts::ElidingButton<QCheckBox>(name, box);
        toggle->setChecked(video_.count(track.id) != 0);
        const std::int64_t id = track.id;
        connect(toggle, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                video_.insert(id);
            else
                video_.erase(id);
        });
        tracks_->addWidget(toggle);
    }
    // The keyboard walks the list, the form, the tracks and then "Gruppe speichern".
    QWidget* previous = new_;
    // Each widget is placed after the one before it, so the calls must come in the wanted order.
    // The chain is made anew on every rebuild because the buttons and toggles in it are new
    // objects.
    auto chain = [&](QWidget* next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    // Starts at 1 because new_ already heads the chain, and passes over the stretch, which has no
    // widget.
    for (int i = 1; i < groups_->count(); ++i)
        if (QWidget* w = groups_->itemAt(i)->widget())
            chain(w);
    for (QWidget* w : {static_cast<QWidget*>(remove_), static_cast<QWidget*>(name_),
                       static_cast<QWidget*>(enabled_), static_cast<QWidget*>(locked_)})
        chain(w);
    for (int i = 0; i < tracks_->count(); ++i)
        if (auto* toggle = qobject_cast<QCheckBox*>(tracks_->itemAt(i)->widget()))
            chain(toggle);
    chain(save_);
}

// Resets the form for a group that does not exist yet: without id_, save() passes no id. The sets
// are filled before refresh(), which draws the toggles from them.
void GroupsPanel::newGroup() {
    id_.reset();
    name_->setText(QStringLiteral("Schnittgruppe"));
    audio_ = store_.editTrackIDs();
    video_.clear();
    enabled_->setChecked(true);
    locked_->setChecked(false);
    refresh();
}

// Copies a group of the session into the form, replacing unsaved input. An id that is no longer in
// the session leaves the form as it was and only redraws. The reference points into the clicked
// button's lambda, which stays alive because refresh() defers the button's deletion.
void GroupsPanel::load(const Base::UUID& id) {
    for (const auto& group : store_.session().editGroups) {
        if (group.id != id)
            continue;
        id_ = group.id;
        name_->setText(q(group.name));
        audio_ = std::set<Base::UUID>(group.audioTracks.begin(), group.audioTracks.end());
        video_ = std::set<std::int64_t>(group.videoTracks.begin(), group.videoTracks.end());
        enabled_->setChecked(group.enabled);
        locked_->setChecked(group.locked);
    }
    refresh();
}

void GroupsPanel::save() {
    auto saved = StudioEditGroups::saveEditGroup(store_, id_, name_->text().toStdString(), audio_, video_,
                                                 enabled_->isChecked(), locked_->isChecked());
    // An empty result leaves the form as typed. Otherwise the returned id becomes the loaded one,
    // so the next save goes to the same group, and refresh() then shows the remove button.
    if (saved) {
        id_ = saved;
        refresh();
    }
}

void GroupsPanel::remove() {
    if (!id_ || !store_.canEdit())
        return;
    // id_ is not cleared here; refresh() does that once the group is really missing from the
    // session.
    StudioEditGroups::removeEditGroup(store_, *id_);
    refresh();
}

} // namespace KorvelPodcast
