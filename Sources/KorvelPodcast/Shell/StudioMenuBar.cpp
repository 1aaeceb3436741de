/*
 * Builds the studio's menus and keeps each item's enabled state, tick and shortcut in line with
 * the store. Every item is recorded with the conditions it depends on; signals from the store,
 * start-up, focus, spectrum and assistant book one deferred refresh, which asks all those
 * conditions again. The callbacks hold the store weakly, so an item chosen after the store has
 * gone does nothing to it. Shortcuts come in two kinds: fixed keys given when the item is added,
 * and user-defined ones read from the store's shortcut set at each refresh. Menus are built once
 * in the constructor, and the first refresh must follow, since mapped shortcuts and ticks are set
 * nowhere else.
 */
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"

#include "KorvelPodcast/Export/DeliveryReviewSheet.hpp"
#include "KorvelPodcast/Export/StudioVideoExport.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Production/StudioProduction.hpp"
#include "KorvelPodcast/Shell/HelpWindows.hpp"

#include "KorvelPodcast/Console/WindowPlacement.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Editing/CameraSoundRebuild.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Editing/VideoCanvasControls.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"
#include "KorvelPodcast/Exchange/SessionXMLCommands.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"
#include "KorvelPodcast/Lifecycle/SessionTemplates.hpp"
#include "KorvelPodcast/Previews/FillerPreview.hpp"
#include "KorvelPodcast/Previews/SilencePreview.hpp"
#include "KorvelPodcast/Production/SpeakerFollowCommands.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcast/Transcript/CustomerRevisionCommands.hpp"
#include "KorvelPodcast/Transcript/TranscriptDocumentExport.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QTimer>
#include <QUrl>

#include <map>

namespace KorvelPodcast {

using PodcastCore::EditorAction;
using PodcastCore::ShortcutCommand;
using PodcastCore::ShortcutModifiers;
using Kind = EditorAction::Kind;

namespace {

// Turns a key name of the shortcut set into Qt's key code in three steps: the table of names, then
// function keys, then a single character. "delete" gives Qt::Key_Backspace, not Qt::Key_Delete. A
// name that fits none of them, such as "insert", gives nothing, and the chord then has no menu
// form.
std::optional<int> qtKey(const std::string& key) {
    static const std::map<std::string, int> named = {
        {"return", Qt::Key_Return},     {"enter", Qt::Key_Enter},      {"tab", Qt::Key_Tab},
        {"escape", Qt::Key_Escape},     {"delete", Qt::Key_Backspace}, {"left", Qt::Key_Left},
        {"right", Qt::Key_Right},       {"down", Qt::Key_Down},        {"up", Qt::Key_Up},
        {"home", Qt::Key_Home},         {"end", Qt::Key_End},          {"pageup", Qt::Key_PageUp},
        {"pagedown", Qt::Key_PageDown}, {" ", Qt::Key_Space},
    };
    if (auto found = named.find(key); found != named.end())
        return found->second;
    // The length test keeps the plain letter "f" out of this branch; it goes on to the
    // single-character case below and becomes Key_F.
    if (key.size() >= 2 && key[0] == 'f') {
        try {
            int number = std::stoi(key.substr(1));
            // Qt numbers the function keys without gaps, so "f5" gives Key_F1 + 5 - 1 = Key_F5.
            // "f0" and "f21" are out of range, and a name like "foo" makes stoi throw; all three
            // end in the empty result below.
            if (number >= 1 && number <= 20)
                return Qt::Key_F1 + number - 1;
        } catch (...) {
        }
        return std::nullopt;
    }
    QString text = QString::fromStdString(key);
    // A character outside the basic plane takes two UTF-16 units, so a surrogate pair also counts
    // as one key. Qt's codes for letters are those of the capitals, hence toUpper: "a" becomes
    // 0x41, which is Key_A.
    if (text.size() == 1 || (text.size() == 2 && text[0].isHighSurrogate()))
        return static_cast<int>(text.toUpper().toUcs4().value(0));
    return std::nullopt;
}

// Gives an empty sequence when the key has no Qt code, even if the chord has modifiers. Example:
// key "k" with command and shift becomes Ctrl+Shift+K.
QKeySequence sequence(const PodcastCore::ShortcutChord& chord) {
    auto key = qtKey(chord.key);
    if (!key)
        return {};
    int modifiers = 0;
    // The model's "command" is Ctrl here, and its "control" further down becomes the Meta key.
    // Mixing the two up would move nearly every menu shortcut to another key, since menuShortcut
    // passes on only chords that contain "command".
    if (chord.modifiers.contains(ShortcutModifiers::command))
        modifiers |= Qt::ControlModifier;
    if (chord.modifiers.contains(ShortcutModifiers::shift))
        modifiers |= Qt::ShiftModifier;
    if (chord.modifiers.contains(ShortcutModifiers::option))
        modifiers |= Qt::AltModifier;
    if (chord.modifiers.contains(ShortcutModifiers::control))
        modifiers |= Qt::MetaModifier;
    return QKeySequence(*key | modifiers);
}

// Whether the store takes edits now; false once it is gone.
std::function<bool()> editable(QPointer<StudioStore> weak) {
    // The QPointer turns null when the store is destroyed, so a condition kept by a menu item
    // stays callable after that.
    return [weak] { return weak && weak->canEdit(); };
}

// An item that is never disabled.
bool never() {
    return true;
}

// Every action re-checks its condition when it runs; a disabled item is not relied on.
auto guarded(QPointer<StudioStore> weak) {
    // Works in two steps: guarded(weak) gives a function, and calling that with a condition and a
    // body gives the action to run. The condition is asked again at the click because the state
    // may have changed since the refresh that enabled the item. The store is tested first, so the
    // body can take it by reference.
    return [weak](std::function<bool()> condition, std::function<void(StudioStore&)> body) {
        return [weak, condition = std::move(condition), body = std::move(body)] {
            if (weak && condition())
                body(*weak);
        };
    };
}

// The tab numbers used by the menus are 0 for "Sicherungsstände", 1 for "Schnittgruppen", 2 for
// "Multicam-Schnittliste" and 3 for "Diagnose". Only the store's existence is tested here; what
// else an item requires is its enabled condition's matter.
std::function<void()> production(QPointer<StudioStore> weak, int tab) {
    return [weak, tab] {
        if (weak)
            StudioProduction::showProduction(*weak, tab);
    };
}

// Opens the settings at one page. The items that use it are never disabled, so it asks for no more
// than a living store.
std::function<void()> settingsPage(QPointer<StudioStore> weak, StudioSettingsTab tab) {
    return [weak, tab] {
        if (weak)
            StudioSettings::showSettings(*weak, tab);
    };
}

} // namespace

// Chooses the key that the menu shows and claims for a command. The answer depends on whether text
// is being edited and on the user's shortcut set, so it has to be fetched again at each refresh
// and not stored.
QKeySequence menuShortcut(const StudioStore& store, ShortcutCommand command) {
    // While text is edited, undo and redo keep the usual text keys, whatever the user has assigned
    // to them in the studio. Other commands go on to their own chords.
    if (EditorDispatch::isEditingText()) {
        if (command == ShortcutCommand::undo)
            return QKeySequence(Qt::CTRL | Qt::Key_Z);
        if (command == ShortcutCommand::redo)
            return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    }
    // Chords without Ctrl act only through the studio window's keyboard bridge; the first Ctrl chord off
    // the keypad is the menu's, and a key without a menu form ("insert") leaves the item without one.
    for (const auto& chord : store.shortcuts().effectiveChords(command))
        if (chord.modifiers.contains(ShortcutModifiers::command) && !chord.numericPad)
            return sequence(chord);
    // refresh() sets this empty sequence too, which takes away a shortcut the item had before the
    // user changed the set.
    return {};
}

// The callback given as quit is kept and looked up when "Beenden" is chosen; it may be empty, and
// the item then does nothing.
StudioMenuBar::StudioMenuBar(StudioStore& store, std::function<void()> quit, QWidget* parent)
    : QMenuBar(parent), store_(&store), quit_(std::move(quit)) {
    setObjectName(QStringLiteral("studioMenuBar"));
    // Keeps the bar inside the window; otherwise Qt may hand it to a desktop's global menu.
    setNativeMenuBar(false);
    build();
    connect(&store, &StudioStore::aboutToChange, this, &StudioMenuBar::schedule);
    connect(&startup(store), &ApplicationStartupDisplay::changed, this, &StudioMenuBar::schedule);
    // The undo, redo and insertion-follow items depend on EditorDispatch::isEditingText(), so
    // moving the focus has to bring about a refresh even when nothing in the store has changed.
    connect(qApp, &QApplication::focusChanged, this, &StudioMenuBar::schedule);
    connect(&spectrum(store), &SpectrumDisplay::settingsChanged, this, &StudioMenuBar::schedule);
    connect(&assistant(store), &AssistantDisplay::changed, this, &StudioMenuBar::schedule);
    // Called directly, not scheduled, so the bar has its right state before it is first shown.
    // Until here every item is enabled, unticked and without its mapped shortcut.
    refresh();
}

// Collapses a burst of signals into one pass: when five arrive in the same turn of the event loop,
// the first starts the timer and the other four return here. As the refresh runs from the event
// loop, it reads the state left after the emitting call has finished.
void StudioMenuBar::schedule() {
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a signal raised during it can book another pass and
        // is not lost.
        scheduled_ = false;
        refresh();
    });
}

// Asks every recorded condition anew. They run for all items on each pass, which a focus change
// alone can start, so conditions should be quick and change nothing.
void StudioMenuBar::refresh() {
    if (!store_)
        return;
    for (auto& item : items_) {
        // An empty condition counts as enabled.
        item.action->setEnabled(item.enabled ? item.enabled() : true);
        // setChecked() emits toggled, not triggered. The setters hang on triggered, so putting a
        // tick right here never writes back into the store and cannot start a loop.
        if (item.checked)
            item.action->setChecked(item.checked());
        // Items without a mapping are left alone, so the fixed key given in add() stays.
        if (item.mapping)
            item.action->setShortcut(menuShortcut(*store_, *item.mapping));
    }
}

// Looks only at the top level of the bar and compares the full title, ellipsis included. Null when
// there is no such menu.
QMenu* StudioMenuBar::menu(const QString& title) const {
    for (QAction* action : actions())
        if (action->menu() != nullptr && action->text() == title)
            return action->menu();
    return nullptr;
}

// Searches one menu and its submenus level by level and gives the first match, so an entry higher
// up wins over one of the same title deeper down. Example: "Seitenweise" under "Optionen" is found
// inside "Timeline-Scrollen". Titles are compared raw, so a doubled "&&" must be doubled in the
// argument too.
QAction* StudioMenuBar::item(const QString& menuTitle, const QString& title) const {
    QMenu* found = menu(menuTitle);
    if (found == nullptr)
        return nullptr;
    QList<QMenu*> menus{found};
    while (!menus.isEmpty()) {
        QMenu* current = menus.takeFirst();
        for (QAction* action : current->actions()) {
            if (action->text() == title)
                return action;
            if (action->menu() != nullptr)
                menus.push_back(action->menu());
        }
    }
    return nullptr;
}

// The condition given here only greys the item out; add() does not test it again at the click. A
// caller that needs that wraps its action with guarded() first. The menu owns the action, and
// items_ merely points to it.
QAction* StudioMenuBar::add(QMenu* menu, const QString& title, std::function<bool()> enabled,
                            std::function<void()> run, QKeySequence key) {
    QAction* action = menu->addAction(title);
    if (!key.isEmpty())
        action->setShortcut(key);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    // The empty tick and mapping tell refresh() to leave both alone for this item.
    items_.push_back(Item{action, std::move(enabled), {}, {}});
    return action;
}

// Qt has already flipped the tick when the setter runs, so it gets the new state and not the old
// one. The tick then stays as Qt left it until the next refresh puts it to what the checked
// function reports.
QAction* StudioMenuBar::toggle(QMenu* menu, const QString& title, std::function<bool()> enabled,
                               std::function<bool()> checked, std::function<void(bool)> set) {
    QAction* action = menu->addAction(title);
    action->setCheckable(true);
    connect(action, &QAction::triggered, this, [set = std::move(set)](bool on) { set(on); });
    items_.push_back(Item{action, std::move(enabled), std::move(checked), {}});
    return action;
}

// Has to come after add() or toggle(), which record the action; one that is not in items_ is
// passed over silently. Only the command is noted here, and the key itself appears with the next
// refresh.
void StudioMenuBar::mapped(QAction* action, ShortcutCommand command) {
    for (auto& item : items_)
        if (item.action == action)
            item.mapping = command;
}

// The order of the calls is the order of the menus in the bar. Meant to run once: a second run
// would append every menu and every recorded item again.
void StudioMenuBar::build() {
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildPodcastMenu();
    buildVideoMenu();
    buildPluginMenu();
    buildOptionsMenu();
    buildSetupMenu();
    buildCutMenu();
    buildWindowAndHelpMenus();
}

void StudioMenuBar::buildFileMenu() {
    // The conditions and actions below copy this weak pointer instead of reaching through the bar.
    const QPointer<StudioStore> weak = store_;
    const auto canEdit = editable(weak);
    const auto when = guarded(weak);
    QMenu* file = addMenu(QStringLiteral("Datei"));
    file->setObjectName(QStringLiteral("menuDatei"));
    add(file, QStringLiteral("Neues Podcastprojekt"), canEdit,
        when(canEdit,
             [](StudioStore& store) {
                 // Two refusals are possible, and the order matters: first whether the open
                 // session may be replaced, then whether playback stops. If either says no, the
                 // creation dialog does not appear.
                 if (!store.mayReplaceSession() || !store.pause())
                     return;
                 // Removes the error of an earlier attempt before the dialog opens, so it does not
                 // come up with an old message.
                 sessionCreation(store).setError(std::nullopt);
                 sessionCreation(store).setIsPresented(true);
             }),
        QKeySequence(Qt::CTRL | Qt::Key_N));
    add(file, QStringLiteral("Projekt öffnen …"), canEdit,
        when(canEdit, [](StudioStore& store) { store.openDialog(); }), QKeySequence(Qt::CTRL | Qt::Key_O));
    add(file, QStringLiteral("Projekt schließen"), canEdit,
        when(canEdit, [](StudioStore& store) { store.closeProject(); }),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
    file->addSeparator();
    add(file, QStringLiteral("Projekt sichern"), canEdit,
        when(canEdit, [](StudioStore& store) { store.saveProject(false); }),
        QKeySequence(Qt::CTRL | Qt::Key_S));
    add(file, QStringLiteral("Sicherungsstände …"), canEdit, production(weak, 0));
    // Shares saveProject() with "Projekt sichern"; the argument is all that differs, true here and
    // false there.
    add(file, QStringLiteral("Projekt sichern unter …"), canEdit,
        when(canEdit, [](StudioStore& store) { store.saveProject(true); }),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    add(file, QStringLiteral("Session umbenennen …"), canEdit,
        when(canEdit, [](StudioStore& store) { renameSession(store); }));
    add(file, QStringLiteral("Sessionordner / Laufwerk ändern …"), canEdit,
        when(canEdit, [](StudioStore& store) { store.relocateSession(); }));
    add(file, QStringLiteral("Als Sessionvorlage sichern …"), canEdit,
        when(canEdit, [](StudioStore& store) { saveSessionTemplate(store); }));
    file->addSeparator();
    // Stricter than canEdit: a session without audio leaves nothing to export.
    auto canExport = [weak] { return weak && weak->canEdit() && weak->hasAudio(); };
    add(file, QStringLiteral("Audio exportieren …"), canExport,
        when(canExport, [](StudioStore& store) { store.showAudioExport(); }),
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B));
    auto canExportVideo = [weak] { return weak && StudioVideoExport::canExportVideo(*weak); };
    add(file, QStringLiteral("Video exportieren …"), canExportVideo,
        when(canExportVideo,
             [](StudioStore& store) { StudioVideoExport::showVideoExport(store, std::nullopt); }),
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_B));
    // Shared by the three transcript exports, so the text export has the same requirement as the
    // Word ones.
    auto canTranscript = [weak] {
        return weak && weak->canEdit() && TranscriptDocumentExport::hasTranscriptForWord(*weak);
    };
    add(file, QStringLiteral("Transkript als Word exportieren …"), canTranscript,
        when(canTranscript, [](StudioStore& store) {
            TranscriptDocumentExport::exportTranscriptWord(store, std::nullopt, false);
        }));
    add(file, QStringLiteral("Transkript als Text (.txt) exportieren …"), canTranscript,
        when(canTranscript, [](StudioStore& store) {
            TranscriptDocumentExport::exportTranscriptText(store, std::nullopt);
        }));
    // Uses the same function as the plain Word export; the last argument, true here, selects the
    // cutting file.
    add(file, QStringLiteral("Word-Schnittdatei exportieren …"), canTranscript,
        when(canTranscript, [](StudioStore& store) {
            TranscriptDocumentExport::exportTranscriptWord(store, std::nullopt, true);
        }));
    // Needs only an editable store and no existing transcript, unlike the exports above.
    add(file, QStringLiteral("Word-Änderungen einlesen …"), canEdit,
        when(canEdit, [](StudioStore& store) { CustomerRevisions::importWordEdits(store); }));
    file->addSeparator();
    add(file, QStringLiteral("Session-XML für KI-Schnittplanung exportieren …"), canEdit,
        when(canEdit, [](StudioStore& store) { SessionXMLUI::exportSessionXML(store); }));
    add(file, QStringLiteral("XML-Schnittliste einlesen …"), canEdit,
        when(canEdit, [](StudioStore& store) { SessionXMLUI::importSessionXML(store); }));
    add(file, QStringLiteral("Kundenfreigaben und Aufgaben …"), canEdit,
        when(canEdit, [](StudioStore& store) { CustomerRevisions::presentHistory(store); }));
    auto canReview = [weak] { return weak && weak->canEdit(); };
    add(file, QStringLiteral("Exportkontrolle …"), canReview,
        when(canReview, [](StudioStore& store) { showDeliveryReview(store); }));
    file->addSeparator();
    // Does not look at the store, so the item still works when that is gone. Whether the program
    // may really end is decided behind the callback.
    add(
        file, QStringLiteral("Beenden"), never,
        [this] {
            if (quit_)
                quit_();
        },
        QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void StudioMenuBar::buildEditMenu() {
    const QPointer<StudioStore> weak = store_;
    QMenu* edit = addMenu(QStringLiteral("Bearbeiten"));
    edit->setObjectName(QStringLiteral("menuBearbeiten"));
    // While text is edited the item stays enabled even with an undo count of 0, because Qt does
    // not fire the shortcut of a disabled action and Ctrl+Z would then not reach
    // performMenuEdit(). Redo follows the same rule.
    auto undoEnabled = [weak] {
        return weak && weak->canEdit() && (undoCounts(*weak).undoCount() > 0 || EditorDispatch::isEditingText());
    };
    auto redoEnabled = [weak] {
        return weak && weak->canEdit() && (undoCounts(*weak).redoCount() > 0 || EditorDispatch::isEditingText());
    };
    // The key comes through mapped() and not as a fixed argument, since the user can reassign it
    // and text editing replaces it for a time.
    mapped(add(edit, QStringLiteral("Rückgängig"), undoEnabled,
               [weak] {
                   if (weak)
                       EditorDispatch::performMenuEdit(*weak, EditorAction(Kind::undo));
               }),
           ShortcutCommand::undo);
    mapped(add(edit, QStringLiteral("Wiederholen"), redoEnabled,
               [weak] {
                   if (weak)
                       EditorDispatch::performMenuEdit(*weak, EditorAction(Kind::redo));
               }),
           ShortcutCommand::redo);
    edit->addSeparator();
    add(edit, QStringLiteral("Einstellungen …"), never, settingsPage(weak, StudioSettingsTab::audio),
        QKeySequence(Qt::CTRL | Qt::Key_Comma));
}

void StudioMenuBar::buildViewMenu() {
    QMenu* view = addMenu(QStringLiteral("Ansicht"));
    view->setObjectName(QStringLiteral("menuAnsicht"));
    add(
        view, QStringLiteral("Vollbild"), never,
        [this] {
            // Inside the lambda this is the bar, and window() gives the top-level window it sits
            // in. It is asked at the click, as is the full-screen state, so a change made by the
            // window manager is respected.
            QWidget* window = this->window();
            if (window != nullptr)
                window->isFullScreen() ? window->showNormal() : window->showFullScreen();
        },
        QKeySequence(Qt::Key_F11));
}

void StudioMenuBar::buildPodcastMenu() {
    const QPointer<StudioStore> weak = store_;
    const auto canEdit = editable(weak);
    const auto when = guarded(weak);
    QMenu* podcast = addMenu(QStringLiteral("Podcast"));
    podcast->setObjectName(QStringLiteral("menuPodcast"));
    // Makes a condition for one channel count: canAdd(1) is the mono test and canAdd(2) the stereo
    // test, and neither asks the session before it is called.
    auto canAdd = [weak](std::int64_t channels) {
        return [weak, channels] { return weak && weak->canEdit() && weak->session().canAddTrack(channels); };
    };
    // The first pair of brackets makes the condition, the second runs it. If mono is refused but
    // stereo allowed, the general entry stays enabled while "Monospur hinzufügen" is greyed out.
    auto canAddAny = [canAdd] { return canAdd(1)() || canAdd(2)(); };
    add(podcast, QStringLiteral("Neue Audiospur …"), canAddAny,
        when(canAddAny, [](StudioStore& store) { Editing::newTrackDialog(store); }),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    add(podcast, QStringLiteral("Monospur hinzufügen"), canAdd(1),
        when(canAdd(1), [](StudioStore& store) { Editing::addTrack(store, 1); }));
    add(podcast, QStringLiteral("Stereospur hinzufügen"), canAdd(2),
        when(canAdd(2), [](StudioStore& store) { Editing::addTrack(store, 2); }));
    podcast->addSeparator();
    add(podcast, QStringLiteral("Audio importieren …"), canEdit,
        when(canEdit, [](StudioStore& store) { Editing::importDialog(store); }),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    add(podcast, QStringLiteral("Kapitel am Cursor"), canEdit,
        when(canEdit, [](StudioStore& store) { Editing::addChapter(store); }));
    // Shared by silence and filler removal. Both need the assistant switched on and not busy with
    // a run, on top of an editable store.
    auto mayShowFillers = [weak] {
        return weak && assistant(*weak).enabled() && weak->canEdit() && !assistant(*weak).running();
    };
    add(podcast, QStringLiteral("Stille entfernen …"), mayShowFillers,
        when(mayShowFillers, [](StudioStore& store) { showStripSilence(store); }));
    add(podcast, QStringLiteral("Füllwörter entfernen …"), mayShowFillers,
        when(mayShowFillers, [](StudioStore& store) { showFillerWords(store); }));
    // Has a test of its own instead of canEdit, because the same item both starts and ends a
    // recording.
    auto mayRecord = [weak] { return weak && EditorDispatch::mayToggleRecording(*weak); };
    add(podcast, QStringLiteral("Aufnahme starten / beenden"), mayRecord,
        when(mayRecord,
             [](StudioStore& store) { EditorDispatch::perform(store, EditorAction(Kind::record)); }));
    podcast->addSeparator();
    add(podcast, QStringLiteral("KI-Gespräch …"), never, [this, weak] {
        if (!weak)
            return;
        // A new chat places itself over the studio below its menu bar.
        weak->inAppAI().window().present();
        if (QWidget* chat = weak->inAppAI().window().window())
            // Escape there first stops a running answer; Ctrl+W always closes.
            WindowParts::closesByKeyboard(chat, false);
    });
    add(podcast, QStringLiteral("Arbeitsordner öffnen"), never, [weak] {
        // fromLocalFile() encodes the path, so a space or "#" in a folder name is not read as part
        // of a URL.
        if (weak)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(weak->workRoot())));
    });
}

void StudioMenuBar::buildVideoMenu() {
    const QPointer<StudioStore> weak = store_;
    const auto canEdit = editable(weak);
    const auto when = guarded(weak);
    QMenu* video = addMenu(QStringLiteral("Video"));
    video->setObjectName(QStringLiteral("menuVideo"));
    // A session that has never set this option counts as linked: the missing value reads as true,
    // so the item starts out ticked.
    toggle(
        video, QStringLiteral("Getrennten Originalton magnetisch verbinden"), canEdit,
        [weak] { return weak && weak->session().detachedAudioLinking.value_or(true); },
        [weak](bool on) {
            if (weak)
                setDetachedAudioLinking(*weak, on);
        });
    // Switching multicam needs a video in the session; opening the cut list below needs only an
    // editable store.
    auto mayCut = [weak] { return weak && weak->canEdit() && weak->hasVideo(); };
    add(video, QStringLiteral("Multicam ein/aus"), mayCut,
        when(mayCut, [](StudioStore& store) { StudioMulticam::toggleMulticam(store); }));
    add(video, QString::fromUtf8("Multicam-Schnittliste …"), canEdit, production(weak, 2));
    auto mayFollow = [weak] { return weak && StudioSpeakerFollow::canShowSpeakerFollow(*weak); };
    add(video, QString::fromUtf8("Video folgt Audio …"), mayFollow,
        when(mayFollow, [](StudioStore& store) { StudioSpeakerFollow::showSpeakerFollow(store); }));
    // Also while recording: only the picture moves.
    auto videoOn = [weak] { return weak && weak->session().video.enabled; };
    add(video, QStringLiteral("Videovorschau als Fenster …"), videoOn, [weak] {
        if (weak && weak->session().video.enabled)
            weak->videoPreviewWindow().present();
    });
    toggle(
        video, QStringLiteral("Videoeditor anzeigen"), canEdit,
        [weak] { return weak && weak->session().video.enabled; },
        [weak](bool on) {
            // toggleVideo() flips the state and takes no target, so it is called only when the
            // wanted state differs from the present one. If the editor is already on and the item
            // asks for on, calling it would switch it off.
            if (weak && weak->canEdit() && on != weak->session().video.enabled)
                Editing::toggleVideo(*weak);
        });
    add(video, QStringLiteral("Video importieren …"), canEdit,
        when(canEdit, [](StudioStore& store) { Editing::importVideoDialog(store, std::nullopt); }));
    auto missingSound = [weak] {
        return weak && weak->canEdit() && Editing::canImportMissingVideoSound(*weak);
    };
    add(video, QStringLiteral("Originalton vorhandener Videos importieren …"), missingSound,
        when(missingSound, [](StudioStore& store) { Editing::importMissingVideoSound(store); }));
    auto canRebuild = [weak] { return weak && weak->canEdit() && Editing::canRebuildVideoSound(*weak); };
    add(video, QStringLiteral("Kamera-Originalton neu dekodieren …"), canRebuild,
        when(canRebuild, [](StudioStore& store) { Editing::rebuildVideoSound(store); }));
    // The selected video clip's; without one the entry does nothing.
    add(video, QStringLiteral("Audio trennen"), canEdit, when(canEdit, [](StudioStore& store) {
            // The selection is read at the click. The enabled condition asks only for an editable
            // store, so having no clip here is a normal case.
            if (const auto& clip = store.selection().selectedVideoClip())
                Editing::detachVideoAudio(store, *clip);
        }));
    // Enabled below the limit and greyed out once the number of tracks equals it, so the last
    // permitted track can still be added. The cast turns the unsigned size into a signed number
    // for the comparison.
    auto canAddVideoTrack = [weak] {
        return weak && weak->canEdit() &&
               std::int64_t(weak->session().video.tracks.size()) < PodcastCore::VideoTimeline::maximumTracks;
    };
    add(video, QStringLiteral("Videospur hinzufügen"), canAddVideoTrack,
        when(canAddVideoTrack, [](StudioStore& store) { Editing::addVideoTrack(store); }));
    add(video, QStringLiteral("Grafik-Overlay importieren …"), canEdit,
        when(canEdit, [](StudioStore& store) { Editing::importGraphicDialog(store); }));
    add(video, QString::fromUtf8("Reel-Vorlage · 1080×1920"), canEdit,
        when(canEdit, [](StudioStore& store) { Editing::applyReelTemplate(store); }));
    auto maySync = [weak] { return weak && StudioMediaSync::canShowMediaSync(*weak); };
    add(video, QStringLiteral("Audio Sync …"), maySync,
        when(maySync, [](StudioStore& store) { StudioMediaSync::showMediaSync(store); }));
    video->addSeparator();
    // The same condition as "Video exportieren …" in the file menu. The two entries here name
    // their codec up front, while that one passes none.
    auto canExportMP4 = [weak] { return weak && StudioVideoExport::canExportVideo(*weak); };
    add(video, QStringLiteral("MP4 · H.264 exportieren …"), canExportMP4,
        when(canExportMP4, [](StudioStore& store) {
            StudioVideoExport::showMP4Export(store, PodcastCore::VideoExportCodec::h264);
        }));
    add(video, QStringLiteral("MP4 · HEVC exportieren …"), canExportMP4,
        when(canExportMP4, [](StudioStore& store) {
            StudioVideoExport::showMP4Export(store, PodcastCore::VideoExportCodec::hevc);
        }));
}

void StudioMenuBar::buildPluginMenu() {
    const QPointer<StudioStore> weak = store_;
    const auto when = guarded(weak);
    QMenu* plugins = addMenu(QStringLiteral("Plug-ins"));
    plugins->setObjectName(QStringLiteral("menuPlugins"));
    // Asks for an editable store but not for a selection, although both actions work on the
    // selected clips.
    auto canEditClips = [weak] { return weak && weak->canEdit(); };
    add(plugins, QStringLiteral("Audio normalisieren …"), canEditClips,
        when(canEditClips, [](StudioStore& store) { StudioClipProcessing::normalizeSelectedAudio(store); }));
    add(plugins, QStringLiteral("Phase invertieren"), canEditClips,
        when(canEditClips, [](StudioStore& store) { StudioClipProcessing::invertSelectedPhase(store); }));
    plugins->addSeparator();
    // Greyed out during a scan, so that a second one is not started on top of it. Editing need not
    // be possible.
    auto notScanning = [weak] { return weak && !weak->isScanningPlugins(); };
    add(plugins, QStringLiteral("VST3- und AU-Effekte aktualisieren"), notScanning,
        when(notScanning, [](StudioStore& store) { store.scanPlugins(); }));
    add(
        plugins, QStringLiteral("Übersteuerungsanzeigen zurücksetzen"), never,
        [weak] {
            if (weak)
                weak->clearMeterOverloads();
        },
        QKeySequence(Qt::ALT | Qt::Key_C));
}

void StudioMenuBar::buildOptionsMenu() {
    const QPointer<StudioStore> weak = store_;
    QMenu* options = addMenu(QStringLiteral("Optionen"));
    options->setObjectName(QStringLiteral("menuOptionen"));
    // Switched off while text is edited: a disabled action does not claim its shortcut, so the key
    // goes to the text field.
    QAction* follows = toggle(
        options, QStringLiteral("Einfügemarke folgt Wiedergabe"),
        [] { return !EditorDispatch::isEditingText(); },
        [weak] { return weak && weak->workflow().insertionFollowsPlayback; },
        [weak](bool on) {
            if (!weak)
                return;
            // Takes a copy, changes one field and sets the whole, so the other workflow settings
            // keep their values. The scroll modes below do the same.
            auto next = weak->workflow();
            next.insertionFollowsPlayback = on;
            weak->setWorkflow(next);
        });
    mapped(follows, ShortcutCommand::toggleInsertionFollowsPlayback);
    QMenu* scrolling = options->addMenu(QStringLiteral("Timeline-Scrollen"));
    // A QActionGroup is exclusive by default, so exactly one mode carries the tick as soon as one
    // is chosen. It belongs to the submenu and goes with it.
    auto* modes = new QActionGroup(scrolling);
    using Mode = PodcastCore::TimelineScrollMode;
    for (auto [title, mode] : {std::pair{"Aus", Mode::off}, std::pair{"Seitenweise", Mode::page},
                               std::pair{"Fortlaufend", Mode::continuous}}) {
        // The mode is copied into each lambda, as the loop variable is gone when they run. The
        // bool is ignored because choosing the ticked entry again leaves it ticked in an exclusive
        // group; it just sets the same mode once more.
        QAction* option = toggle(
            scrolling, QString::fromUtf8(title), never,
            [weak, mode = mode] { return weak && weak->workflow().scrollMode == mode; },
            [weak, mode = mode](bool) {
                if (!weak)
                    return;
                auto next = weak->workflow();
                next.scrollMode = mode;
                weak->setWorkflow(next);
            });
        modes->addAction(option);
    }
    add(options, QStringLiteral("Abspielposition zeigen"), never, [weak] {
        // The position is read at the click, so during playback the timeline goes to where the
        // transport is then.
        if (weak)
            weak->focusTimeline(weak->transport().display().position);
    });
    // A plain item without a tick, so it flips the visibility it finds at the click. A
    // switched-off assistant is not shown this way.
    add(
        options, QStringLiteral("Assistent ein-/ausblenden"),
        [weak] { return weak && assistant(*weak).enabled(); },
        [weak] {
            if (weak && assistant(*weak).enabled())
                assistant(*weak).setVisible(!assistant(*weak).isVisible());
        });
    // The constructor listens to settingsChanged, so the tick also follows a change that was not
    // made through this menu.
    toggle(
        options, QStringLiteral("Spektrumanalyzer"), never,
        [weak] { return weak && spectrum(*weak).settings().enabled; },
        [weak](bool on) {
            if (!weak)
                return;
            PodcastCore::SpectrumSettings next = spectrum(*weak).settings();
            next.enabled = on;
            spectrum(*weak).setSettings(next);
        });
}

void StudioMenuBar::buildSetupMenu() {
    const QPointer<StudioStore> weak = store_;
    const auto canEdit = editable(weak);
    QMenu* setup = addMenu(QStringLiteral("Setup"));
    setup->setObjectName(QStringLiteral("menuSetup"));
    // The window refuses to open while recording, so "Diagnose …" may stay enabled.
    add(setup, QString::fromUtf8("Diagnose …"), never, production(weak, 3));
    add(setup, QString::fromUtf8("Schnittgruppen …"), canEdit, production(weak, 1));
    add(setup, QStringLiteral("Audio-Engine …"), never, settingsPage(weak, StudioSettingsTab::audio));
    add(setup, QStringLiteral("Workflow …"), never, settingsPage(weak, StudioSettingsTab::workflow));
    add(setup, QStringLiteral("System …"), never, settingsPage(weak, StudioSettingsTab::system));
    // The doubled "&" shows as one; a single one would be taken as the mark of a keyboard mnemonic
    // and vanish from the title.
    add(setup, QStringLiteral("KI && Integrationen …"), never, settingsPage(weak, StudioSettingsTab::ai));
    add(setup, QStringLiteral("Shortcuts …"), never, settingsPage(weak, StudioSettingsTab::shortcuts));
}

void StudioMenuBar::buildCutMenu() {
    const QPointer<StudioStore> weak = store_;
    const auto when = guarded(weak);
    QMenu* cut = addMenu(QStringLiteral("Schnitt"));
    cut->setObjectName(QStringLiteral("menuSchnitt"));
    auto selection = [weak] { return weak && Editing::canEditSelection(*weak); };
    // Makes the action for one kind of edit. The kind is copied into the inner lambda, so each
    // entry keeps its own.
    auto menuEdit = [weak](Kind kind) {
        return [weak, kind] {
            if (weak)
                EditorDispatch::performMenuEdit(*weak, EditorAction(kind));
        };
    };
    mapped(add(cut, QStringLiteral("An Cursor / Auswahl trennen"), selection, menuEdit(Kind::split)),
           ShortcutCommand::split);
    mapped(add(cut, QStringLiteral("Auswahl duplizieren"), selection, menuEdit(Kind::duplicate)),
           ShortcutCommand::duplicate);
    add(cut, QStringLiteral("Clips zusammenkleben / konsolidieren …"), selection,
        when(selection, [](StudioStore& store) { StudioClipProcessing::consolidateSelectedClips(store); }),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
    // Trimming needs a marked range, which is a different thing from selected clips, so it does
    // not use the selection test.
    auto rangeSelected = [weak] { return weak && weak->canEdit() && weak->editRange().has_value(); };
    mapped(add(cut, QStringLiteral("Clip auf Auswahl trimmen"), rangeSelected, menuEdit(Kind::trimSelection)),
           ShortcutCommand::trimSelection);
    // Fades apply to audio only: with the focus on video editing the entry is greyed out, even if
    // the selection could be edited otherwise.
    auto fadeable = [weak] {
        return weak && Editing::canEditSelection(*weak) && !weak->selection().videoEditingFocused();
    };
    mapped(add(cut, QStringLiteral("Fades …"), fadeable, menuEdit(Kind::fadeDialog)),
           ShortcutCommand::fadeDialog);
    cut->addSeparator();
    // Cutting, copying, pasting and both kinds of deleting get neither a fixed key nor a mapping,
    // so the menu claims no key for them.
    add(cut, QStringLiteral("Ausschneiden"), selection, menuEdit(Kind::cut));
    add(cut, QStringLiteral("Kopieren"), selection, menuEdit(Kind::copy));
    auto pasteable = [weak] {
        if (!weak || !weak->canEdit())
            return false;
        // A group on the clipboard can be pasted wherever the focus is, so it is tested before the
        // choice between video and audio.
        if (weak->groupClipboard)
            return true;
        // The focus decides which clipboard counts. With video focused and only an audio clip
        // copied the entry is greyed out, and the same holds the other way round.
        return weak->selection().videoEditingFocused() ? !weak->videoClipboard.empty()
                                                       : weak->clipboard.has_value();
    };
    add(cut, QStringLiteral("Einfügen"), pasteable, menuEdit(Kind::paste));
    add(cut, QStringLiteral("Löschen"), selection, menuEdit(Kind::deleteSelection));
    // Passes true to close the gap. The focus chooses between the video and the audio deletion,
    // just as it chooses the clipboard for pasting.
    add(cut, QStringLiteral("Löschen mit Lückenschluss"), selection, when(selection, [](StudioStore& store) {
            if (store.selection().videoEditingFocused())
                Editing::deleteVideo(store, true);
            else
                Editing::deleteClip(store, true);
        }));
    cut->addSeparator();
    // Opens the same settings page as "Shortcuts …" in the setup menu.
    add(cut, QStringLiteral("Kurzbefehle anzeigen"), never, settingsPage(weak, StudioSettingsTab::shortcuts));
}

void StudioMenuBar::buildWindowAndHelpMenus() {
    QMenu* windows = addMenu(QStringLiteral("Fenster"));
    windows->setObjectName(QStringLiteral("menuFenster"));
    add(
        windows, QStringLiteral("Minimieren"), never,
        [this] {
            if (window() != nullptr)
                window()->showMinimized();
        },
        QKeySequence(Qt::CTRL | Qt::Key_M));
    QMenu* help = addMenu(QStringLiteral("Hilfe"));
    help->setObjectName(QStringLiteral("menuHilfe"));
    // One window of each kind: a second click brings the open one to the front; a new one opens over the
    // studio below the menu bar.
    auto raise = [this](QWidget* shown) {
        // Only a hidden window is placed; one that is already open stays where the user has moved
        // it.
        if (!shown->isVisible())
            placeBelowMenuBar(shown, window());
        shown->show();
        shown->raise();
        // raise() changes only the stacking order; the keyboard focus needs this call as well.
        shown->activateWindow();
    };
    add(help, QStringLiteral("Benutzerhandbuch"), never, [this, raise] {
        if (!guide_) {
            guide_ = new UserGuideWindow(userGuidePath(), window());
            // Closing deletes the window, so the next click finds none and builds a new one.
            guide_->setAttribute(Qt::WA_DeleteOnClose);
        }
        raise(guide_);
    });
    add(help, QStringLiteral("Tastaturkürzel"), never, [this, raise] {
        // The table is built from the store, so this entry needs it; the guide and the about
        // dialog do not.
        if (!store_)
            return;
        if (!keys_) { // the table is the key set of its opening; closing and opening again reads it anew
            keys_ = new ShortcutTableWindow(*store_, this, window());
            keys_->setAttribute(Qt::WA_DeleteOnClose);
        }
        raise(keys_);
    });
    help->addSeparator();
    add(help, QStringLiteral("Über Brisolette Pro"), never, [this] {
        auto* about = new AboutDialog(window());
        about->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so the dialog must live on the heap and delete itself when
        // closed. It blocks its parent window while shown, which is why no pointer is kept to find
        // an open one again.
        about->open();
    });
}

} // namespace KorvelPodcast
