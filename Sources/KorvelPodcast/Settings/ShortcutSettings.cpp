/*
 * Builds the page that shows and changes key bindings, and the application-wide event filter that
 * captures a new combination. A change of bindings goes through change, which edits a copy and
 * hands it to the store; the store's shortcutsChanged signal leads back to refresh, which redraws
 * the page from the stored set. recording_ names the command being assigned, and refresh copies
 * its state into the recorder's active flag. Code that changes recording_ must therefore call
 * refresh or set that flag itself, or the filter takes keys at the wrong time.
 */
#include "KorvelPodcast/Settings/ShortcutSettings.hpp"

#include "KorvelPodcast/Editing/KeyChords.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace KorvelPodcast {

using PodcastCore::ShortcutChord;
using PodcastCore::ShortcutCommand;
using PodcastCore::ShortcutPreset;
using PodcastCore::UserShortcuts;

namespace {

// The length is passed on because a string_view need not end in a zero byte.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Two points smaller than the default but not below 7: 10 becomes 8, while 8 stops at 7. Plain
// text keeps markup characters in the content from being interpreted.
QLabel* caption(const QString& content, QWidget* parent, const char* colour = "#8e8e93") {
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(std::max(font.pointSizeF() - 2, 7.0));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

// Two chords are joined as "A / B"; an empty list, which is what a disabled command has, gives the
// text for unassigned.
std::string chordsText(const std::vector<ShortcutChord>& chords) {
    std::string out;
    for (const auto& chord : chords)
        out += (out.empty() ? "" : " / ") + chord.title();
    return out.empty() ? std::string("Nicht belegt") : out;
}

// Keys that only start or modify a combination. The recorder lets them pass, so pressing Ctrl and
// then K records once, at the K.
bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R;
}

} // namespace

// ---- recorder ----

ShortcutRecorder::ShortcutRecorder(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
    // Installed on the application, so the filter sees a key before the focused widget does,
    // whichever widget that is. The price is that every event of the GUI thread passes through it,
    // so eventFilter leaves early.
    qApp->installEventFilter(this);
}

ShortcutRecorder::~ShortcutRecorder() {
    qApp->removeEventFilter(this);
}

// Takes keys only while active, in the active window and for a widget of that window; anything
// else goes on untouched. Qt sends a ShortcutOverride ahead of the KeyPress: the first is only
// claimed, the second is turned into a chord, so one stroke reports once.
bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (!active || (type != QEvent::KeyPress && type != QEvent::ShortcutOverride))
        return false;
    if (!window_ || !window_->window()->isActiveWindow() || QApplication::activeWindow() != window_->window())
        return false;
    // An application filter also sees events for objects that are not widgets, such as the native
    // window; those pass, and the widget's own event is handled instead.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_->window())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Auto-repeat is left out so that a key held down does not record again.
    if (key->isAutoRepeat() || isModifierKey(key->key()))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Taken here, so that no menu or window shortcut fires; the key press follows.
        event->accept();
        return true;
    }
    // Escape cannot be recorded, with or without modifiers, since only the key name is compared
    // here.
    const ShortcutChord chord = StudioKeyEvents::chord(*key);
    if (chord.key == "escape")
        onCancel();
    else
        onChord(chord);
    return true;
}

// ---- page ----

std::string ShortcutSettingsView::presetName(ShortcutPreset preset) {
    return std::string(PodcastCore::title(preset));
}

// Creates the fixed parts once; changing content comes from refresh and rebuildRows. The closing
// refresh needs the widgets and the recorder, so it has to stay last.
ShortcutSettingsView::ShortcutSettingsView(StudioStore& store, QWidget* parent)
    : QWidget(parent), store_(&store) {
    setObjectName(QStringLiteral("shortcutSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Belegung"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    picker_ = new QComboBox(this);
    picker_->setObjectName(QStringLiteral("presetPicker"));
    picker_->setFixedWidth(220);
    for (ShortcutPreset preset : PodcastCore::allShortcutPresets())
        picker_->addItem(QString::fromStdString(presetName(preset)) +
                         (preset == ShortcutPreset::proTools ? QStringLiteral(" (Standard)") : QString()));
    // activated fires for a choice by the user only, so setCurrentIndex in refresh does not start
    // another choose. The index fits because the items were added in the order of
    // allShortcutPresets.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(PodcastCore::allShortcutPresets().size()))
            choose(PodcastCore::allShortcutPresets()[std::size_t(index)]);
    });
    header->addWidget(picker_);
    header->addStretch(1);
    restoreAll_ = new QPushButton(QStringLiteral("Standard des Sets wiederherstellen"), this);
    connect(restoreAll_, &QPushButton::clicked, this, &ShortcutSettingsView::restoreAll);
    header->addWidget(restoreAll_);
    column->addLayout(header);

    presetLine_ = caption({}, this);
    presetLine_->setObjectName(QStringLiteral("presetLine"));
    column->addWidget(presetLine_);
    column->addWidget(caption(
        QStringLiteral(
            "„Belegen“ wählen und die gewünschte Tastenkombination drücken. Eine eigene Belegung "
            "ersetzt alle Kürzel des Sets für diese Funktion. Esc bricht die Aufnahme ab. System- und "
            "Projektbefehle bleiben reserviert."),
        this));

    conflicts_ = new QFrame(this);
    conflicts_->setObjectName(QStringLiteral("conflictBox"));
    // The selector with the object name limits background and rounding to the frame; a bare rule
    // would also apply to the labels inside it.
    conflicts_->setStyleSheet(
        QStringLiteral("#conflictBox { background: rgba(255,149,0,20); border-radius: 6px; }"));
    auto* box = new QVBoxLayout(conflicts_);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(3);
    auto* boxTitle = caption(QStringLiteral("⚠ Doppelt vergebene Kürzel"), conflicts_, "#ff9500");
    QFont semibold = boxTitle->font();
    semibold.setWeight(QFont::DemiBold);
    boxTitle->setFont(semibold);
    box->addWidget(boxTitle);
    conflictLines_ = caption({}, conflicts_, "#ff9500");
    conflictLines_->setObjectName(QStringLiteral("conflictLines"));
    box->addWidget(conflictLines_);
    box->addWidget(caption(QStringLiteral("Eine der Funktionen neu belegen oder deaktivieren."), conflicts_));
    column->addWidget(conflicts_);

    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("shortcutSearch"));
    searchField_->setPlaceholderText(QStringLiteral("Funktion suchen"));
    connect(searchField_, &QLineEdit::textChanged, this, &ShortcutSettingsView::setSearch);
    // Ctrl+F anywhere in the window while this page shows.
    auto* find = new QShortcut(QKeySequence::Find, this, [this] {
        if (isVisible())
            searchField_->setFocus(Qt::ShortcutFocusReason);
    });
    find->setContext(Qt::WindowShortcut);
    column->addWidget(searchField_);
    prompt_ = caption({}, this, "#ffd60a");
    column->addWidget(prompt_);
    errorLine_ = caption({}, this, "#ff9500");
    errorLine_->setObjectName(QStringLiteral("shortcutError"));
    column->addWidget(errorLine_);

    list_ = new QWidget(this);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    column->addWidget(list_);
    column->addWidget(
        caption(QStringLiteral("Buchstaben und Zeichen ohne Zusatztaste gelten im a–z-Befehlsfokus. "
                               "Texteingaben behalten ihre normale Bedienung; Audio-/Videoschnitt "
                               "nutzt die gleiche Belegung. Alt+Leertaste bleibt dem "
                               "Sprachassistenten."),
                this));
    column->addStretch(1);

    recorder_ = new ShortcutRecorder(this, this);
    // Chords go through receive, which ignores one that arrives with no command being assigned.
    recorder_->onChord = [this](const ShortcutChord& chord) { receive(chord); };
    recorder_->onCancel = [this] {
        recording_.reset();
        refresh();
    };
    connect(&store, &StudioStore::shortcutsChanged, this, &ShortcutSettingsView::refresh);
    refresh();
}

// Looks among the direct children of the list, where rebuildRows puts its rows. The result is null
// for a command that the search has filtered out.
QWidget* ShortcutSettingsView::row(ShortcutCommand command) const {
    return list_->findChild<QWidget*>(QStringLiteral("row-") + text(PodcastCore::rawValue(command)),
                                      Qt::FindDirectChildrenOnly);
}

void ShortcutSettingsView::setSearch(const QString& value) {
    if (value == search_)
        return;
    // Stored before setText, because setText emits textChanged and calls this method again; the
    // second call then finds the value unchanged and returns.
    search_ = value;
    if (searchField_->text() != value)
        searchField_->setText(value);
    rebuildRows();
}

// The edit works on a copy, so an exception leaves the store's set untouched. A failure also
// leaves recording_ set: after a refused chord the user sees the error and can press another one
// straight away.
bool ShortcutSettingsView::change(const std::function<void(UserShortcuts&)>& edit) {
    if (!store_)
        return false;
    UserShortcuts copy = store_->shortcuts();
    try {
        edit(copy);
    } catch (const std::exception& failure) {
        error_ = failure.what();
        refresh();
        return false;
    }
    // Cleared before setShortcuts, since the refresh set off by the store's signal reads both and
    // would otherwise show the old prompt or error.
    recording_.reset();
    error_.reset();
    store_->setShortcuts(std::move(copy)); // refreshes through the store's signal
    return true;
}

// A set without changes of the user's own is switched at once. With overrides the user is asked
// first, and the switch happens in apply once a button is pressed.
void ShortcutSettingsView::choose(ShortcutPreset preset) {
    if (!store_)
        return;
    const UserShortcuts& set = store_->shortcuts();
    if (preset == set.preset) {
        // Choosing the current preset changes no binding; the page is only brought back in line
        // with the store.
        refresh();
        return;
    }
    if (!set.isCustomized()) {
        apply(preset, false);
        return;
    }
    refresh(); // the picker keeps showing the current preset
    const QString name = QString::fromStdString(presetName(preset));
    auto* alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Eigene Änderungen verwerfen?"),
                        (set.overrides.size() == 1
                             ? QStringLiteral("Du hast %1 Funktion selbst belegt. Beim Wechsel zu „%2“ "
                                              "kannst du sie verwerfen oder behalten. Behaltene Kürzel können "
                                              "mit dem neuen Set doppelt vergeben sein; die App zeigt das dann "
                                              "an.")
                             : QStringLiteral("Du hast %1 Funktionen selbst belegt. Beim Wechsel zu „%2“ "
                                              "kannst du sie verwerfen oder behalten. Behaltene Kürzel können "
                                              "mit dem neuen Set doppelt vergeben sein; die App zeigt das dann "
                                              "an."))
                            .arg(set.overrides.size())
                            .arg(name),
                        QMessageBox::NoButton, this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* discard =
        alert->addButton(QStringLiteral("Verwerfen und wechseln"), QMessageBox::DestructiveRole);
    QPushButton* keep = alert->addButton(QStringLiteral("Eigene behalten"), QMessageBox::AcceptRole);
    // Discarding the user's own keys takes a deliberate press: Return with no button focused cancels.
    alert->setDefaultButton(alert->addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole));
    connect(discard, &QPushButton::clicked, this, [this, preset] { apply(preset, false); });
    connect(keep, &QPushButton::clicked, this, [this, preset] { apply(preset, true); });
    confirmation_ = alert;
    // open returns at once, so the answer arrives later through the button connections. The
    // lambdas hold only the preset and no reference to the set, which may have changed by then.
    alert->open();
}

// `keep` decides whether the user's own bindings survive the change of preset. Both the direct
// switch and the two answers of the question end here.
void ShortcutSettingsView::apply(ShortcutPreset preset, bool keep) {
    change([&](UserShortcuts& set) { set.select(preset, keep); });
}

void ShortcutSettingsView::restoreAll() {
    change([](UserShortcuts& set) { set.resetAll(); });
}

void ShortcutSettingsView::toggleRecording(ShortcutCommand command) {
    error_.reset();
    // Pressing the button of the command being assigned cancels; pressing that of another command
    // moves the assignment there.
    recording_ = recording_ == command ? std::nullopt : std::optional<ShortcutCommand>(command);
    // The search field gives up the keys.
    if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && isAncestorOf(focus))
        focus->clearFocus();
    refresh();
}

// The one recorded chord replaces the command's whole list. If the set refuses it, change shows
// the reason and the assignment goes on.
void ShortcutSettingsView::receive(const ShortcutChord& chord) {
    if (!recording_)
        return;
    const ShortcutCommand command = *recording_;
    change([&](UserShortcuts& set) { set.set(command, {chord}); });
}

// Stores an empty list as the command's own binding, which is not the same as restore: that drops
// the override and brings back the keys of the preset.
void ShortcutSettingsView::disable(ShortcutCommand command) {
    change([&](UserShortcuts& set) { set.set(command, {}); });
}

void ShortcutSettingsView::restore(ShortcutCommand command) {
    change([&](UserShortcuts& set) { set.reset(command); });
}

void ShortcutSettingsView::hideEvent(QHideEvent* event) {
    recording_.reset();
    // Set here directly, because no refresh follows; otherwise the filter would go on taking the
    // window's keys after the page is hidden.
    recorder_->active = false;
    QWidget::hideEvent(event);
}

// Brings the fixed widgets in line with the stored set and the page's own state, then builds the
// rows anew. It can be called at any time and changes no binding.
void ShortcutSettingsView::refresh() {
    if (!store_)
        return;
    const UserShortcuts& set = store_->shortcuts();
    recorder_->active = recording_.has_value();
    const auto& presets = PodcastCore::allShortcutPresets();
    picker_->setCurrentIndex(int(std::find(presets.begin(), presets.end(), set.preset) - presets.begin()));
    // Preset and search are locked during an assignment, so the list and the command being
    // assigned cannot change under it.
    picker_->setEnabled(!recording_);
    searchField_->setEnabled(!recording_);
    restoreAll_->setEnabled(set.isCustomized());
    QString line = text(PodcastCore::hint(set.preset));
    if (set.isCustomized())
        line += QStringLiteral(" Eigene Änderungen: %1.").arg(set.overrides.size());
    presetLine_->setText(line);
    const auto conflicts = set.conflicts();
    conflicts_->setVisible(!conflicts.empty());
    QStringList lines;
    for (const auto& conflict : conflicts)
        lines << QString::fromStdString(conflict.message());
    conflictLines_->setText(lines.join(QLatin1Char('\n')));
    prompt_->setVisible(recording_.has_value());
    if (recording_)
        prompt_->setText(QStringLiteral("Jetzt Kombination für „") + text(PodcastCore::title(*recording_)) +
                         QStringLiteral("“ drücken …"));
    errorLine_->setVisible(error_.has_value());
    errorLine_->setText(error_ ? QString::fromStdString(*error_) : QString());
    rebuildRows();
}

// Throws the rows away and builds them from the store's set, filtered by the search text. Pointers
// to a row or its buttons must not be kept across a call.
void ShortcutSettingsView::rebuildRows() {
    if (!store_)
        return;
    // Later, since a row's own button or menu may be what asked for the rebuild.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            // The old row lives on until the event loop runs again. Without its name, row finds
            // the new widget of the same command and not the dying one.
            old->setObjectName({});
            old->hide();
            old->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are
        // released separately.
        delete item;
    }
    const UserShortcuts& set = store_->shortcuts();
    std::vector<ShortcutChord> conflicting;
    for (const auto& conflict : set.conflicts())
        conflicting.push_back(conflict.chord);
    QWidget* previous = searchField_;
    for (ShortcutCommand command : PodcastCore::allShortcutCommands()) {
        const QString title = text(PodcastCore::title(command));
        // Only the title is searched, without regard to case; chords are not. An empty search
        // shows all commands.
        if (!search_.isEmpty() && !title.contains(search_, Qt::CaseInsensitive))
            continue;
        auto* row = new QWidget(list_);
        row->setObjectName(QStringLiteral("row-") + text(PodcastCore::rawValue(command)));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 7, 0, 7);
        h->setSpacing(8);
        auto* name = new QLabel(title, row);
        name->setFixedWidth(190);
        QFont small = name->font();
        small.setPointSizeF(11 * 0.75 + 1);
        name->setFont(small);
        h->addWidget(name);
        const auto& chords = set.chords(command);
        // One chord found in the conflict list is enough to mark the whole row, even if the
        // command's other chords are free.
        bool inConflict = false;
        for (const auto& chord : chords)
            inConflict =
                inConflict || std::find(conflicting.begin(), conflicting.end(), chord) != conflicting.end();
        auto* chordLabel = new QLabel(QString::fromStdString(chordsText(chords)), row);
        chordLabel->setObjectName(QStringLiteral("chords"));
        chordLabel->setWordWrap(true);
        chordLabel->setStyleSheet(
            QStringLiteral("font-family: monospace; color: %1;")
                .arg(inConflict ? QStringLiteral("#ff9500") : QStringLiteral("#8e8e93")));
        h->addWidget(chordLabel, 1);
        if (inConflict) {
            auto* warning = new QLabel(QStringLiteral("⚠"), row);
            warning->setObjectName(QStringLiteral("conflict"));
            warning->setToolTip(QStringLiteral("Doppelt vergeben"));
            warning->setStyleSheet(QStringLiteral("color: #ff9500;"));
            h->addWidget(warning);
        }
        if (set.isCustomized(command)) {
            auto* badge = new QLabel(QStringLiteral("eigen"), row);
            badge->setObjectName(QStringLiteral("badge"));
            badge->setStyleSheet(QStringLiteral("background: rgba(255,255,255,31); border-radius: 6px; "
                                                "padding: 1px 4px; font-size: 7pt; font-weight: 600;"));
            h->addWidget(badge);
        }
        auto* record = new QPushButton(
            recording_ == command ? QStringLiteral("Abbrechen") : QStringLiteral("Belegen"), row);
        // The buttons and labels carry the same object names in every row, so a lookup has to
        // start from the row.
        record->setObjectName(QStringLiteral("record"));
        connect(record, &QPushButton::clicked, this, [this, command] { toggleRecording(command); });
        h->addWidget(record);
        auto* more = new QToolButton(row);
        more->setObjectName(QStringLiteral("menu"));
        more->setText(QStringLiteral("…"));
        more->setFixedWidth(22);
        more->setPopupMode(QToolButton::InstantPopup);
        // The menu's arrow would be drawn over the dots in so narrow a button; the dots say it.
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        more->setAccessibleName(QStringLiteral("Weitere Aktionen"));
        auto* menu = new QMenu(more);
        connect(menu->addAction(QStringLiteral("Belegung deaktivieren")), &QAction::triggered, this,
                [this, command] { disable(command); });
        connect(menu->addAction(QStringLiteral("Standard des Sets für diese Funktion")), &QAction::triggered,
                this, [this, command] { restore(command); });
        more->setMenu(menu);
        h->addWidget(more);
        listLayout_->addWidget(row);
        // The rows follow the search field in the tab order, as they stand below it.
        QWidget::setTabOrder(previous, record);
        QWidget::setTabOrder(record, more);
        previous = more;
        auto* divider = new QFrame(list_);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: rgba(255,255,255,25);"));
        // The dividers sit in the same layout as the rows, so the clearing loop at the top removes
        // them as well.
        listLayout_->addWidget(divider);
    }
}

} // namespace KorvelPodcast
