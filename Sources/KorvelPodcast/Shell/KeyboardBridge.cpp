/*
 * Resolves the key events seen by an application-wide filter into editor actions, or lets them
 * through. Qt sends a ShortcutOverride ahead of a KeyPress, and both run through the same tests in
 * handle(); only the KeyPress commits, that is, changes the set of held keys or performs
 * something. Consuming the override without acting makes the key arrive as a KeyPress instead of
 * firing a menu item. The tests go from the window over text fields, controls and the holder of
 * the editor keys to the tool-key combination and the user's shortcuts, and the first that decides
 * ends the search.
 */
#include "KorvelPodcast/Shell/KeyboardBridge.hpp"

#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Editing/KeyChords.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "PodcastCore/Shortcuts/CustomShortcuts.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <map>

namespace KorvelPodcast {

using PodcastCore::EditorAction;
using PodcastCore::ShortcutChord;
using PodcastCore::ShortcutModifiers;
using Kind = EditorAction::Kind;

namespace {

bool isTextView(QWidget* widget) {
    return qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
           qobject_cast<QPlainTextEdit*>(widget);
}

// Controls that own their keys; buttons and plain views do not stop the shortcuts.
bool isControl(QWidget* widget) {
    return qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QAbstractItemView*>(widget);
}

// Toggles and one-shot actions are not repeated by a held key.
bool oneShot(const EditorAction& action) {
    // handle() still consumes the repeats of these actions, so a held key neither performs them
    // again nor reaches a menu.
    switch (action.kind()) {
    case Kind::playStop:
    case Kind::record:
    case Kind::chapter:
    case Kind::fadeDialog:
    case Kind::endSession:
        return true;
    default:
        return false;
    }
}

void textAction(QWidget* text, const std::string& key) {
    // The three text classes share these method names but no base class that declares them, hence
    // a generic lambda. The last branch stands for "a", as handle() passes only x, c, v and a.
    auto run = [&](auto* widget) {
        if (key == "x")
            widget->cut();
        else if (key == "c")
            widget->copy();
        else if (key == "v")
            widget->paste();
        else
            widget->selectAll();
    };
    if (auto* line = qobject_cast<QLineEdit*>(text))
        run(line);
    else if (auto* edit = qobject_cast<QTextEdit*>(text))
        run(edit);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(text))
        run(plain);
}

} // namespace

KeyboardBridge::KeyboardBridge(StudioStore& store, QWidget* view)
    : QObject(view), store_(&store), view_(view) {
    // The dispatchers hold a QPointer, so an action that arrives after the store is gone does
    // nothing.
    QPointer<StudioStore> weak(&store);
    dispatch_ = [weak](const EditorAction& action) {
        if (weak)
            EditorDispatch::perform(*weak, action);
    };
    menuEdit_ = [weak](const EditorAction& action) {
        if (weak)
            EditorDispatch::performMenuEdit(*weak, action);
    };
    // Installed on the application, the filter sees the events of every window; firstDelivery()
    // and the window test in handle() narrow them down to this view's.
    qApp->installEventFilter(this);
}

KeyboardBridge::~KeyboardBridge() {
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

// Qt offers an unaccepted key event to the parent widgets in turn, and an application filter sees
// each of these deliveries. Taking only the one to the focus widget, or to the window when nothing
// has focus, keeps one press from acting several times.
bool KeyboardBridge::firstDelivery(QObject* watched) const {
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr)
        return watched == focus;
    return view_ && watched == view_->window();
}

bool KeyboardBridge::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ApplicationDeactivate:
        pressed_.clear(); // keys released in another application must not stay held
        return false;
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key can produce release and press pairs marked as auto-repeat; these must not
        // take it out of the set. Releases are never consumed, so widgets still get them.
        if (!key->isAutoRepeat() && firstDelivery(watched))
            pressed_.erase(key->key());
        return false;
    }
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        if (!firstDelivery(watched))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        bool commit = event->type() == QEvent::KeyPress;
        if (handle(*key, commit) == Outcome::pass)
            return false;
        event->accept(); // an accepted override keeps the menu's key equivalent from firing too
        return true;
    }
    default:
        return false;
    }
}

KeyboardBridge::Outcome KeyboardBridge::handle(QKeyEvent& event, bool commit) {
    // Wherever the editor does not get the key, the held set is emptied, so that an F7 pressed
    // before a change to a text field cannot combine with an F8 pressed after it. An override
    // leaves the set alone.
    auto clear = [&] {
        if (commit)
            pressed_.clear();
    };
    // An open dialog or popup, an inactive window or a hidden view keeps its keys to itself, and
    // no shortcut is looked up.
    if (!store_ || !view_ || view_->window() == nullptr || !view_->isVisible() ||
        QApplication::activeWindow() != view_->window() || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
        clear();
        return Outcome::pass;
    }
    QWidget* focus = QApplication::focusWidget();
    ShortcutChord chord = StudioKeyEvents::chord(event);
    if (focus != nullptr && isTextView(focus)) {
        clear();
        const auto command = ShortcutModifiers::command;
        // Modifiers are compared exactly, so the same key with one more modifier passes on to the
        // field. Undo and redo go to the menu's edit dispatcher, not to the text widget's own
        // history.
        if (chord.key == "z" && chord.modifiers == (command | ShortcutModifiers::shift)) {
            if (commit)
                menuEdit_(EditorAction(Kind::redo));
            return Outcome::consume;
        }
        if (chord.key == "z" && chord.modifiers == command) {
            if (commit)
                menuEdit_(EditorAction(Kind::undo));
            return Outcome::consume;
        }
        if (chord.modifiers == command &&
            (chord.key == "x" || chord.key == "c" || chord.key == "v" || chord.key == "a")) {
            if (commit)
                textAction(focus, chord.key);
            return Outcome::consume;
        }
        return Outcome::pass;
    }
    if (focus != nullptr && isControl(focus) && !qobject_cast<QAbstractButton*>(focus)) {
        clear();
        return Outcome::pass;
    }
    // The editor's keys are the timeline's: with the keyboard anywhere else (a button, a panel, nowhere)
    // they pass, so a click that took the keys from a field never hands them to the clips.
    if (!answersEditorKeys(focus != nullptr ? focus : view_->window())) {
        clear();
        return Outcome::pass;
    }

    // The tests work on a copy that includes the current key, so the override decides like the
    // KeyPress after it without changing pressed_.
    std::set<int> held = pressed_;
    held.insert(event.key());
    if (commit)
        pressed_ = held;
    const auto& shortcuts = store_->shortcuts();
    int current = event.key();
    bool toolKey = current == Qt::Key_F6 || current == Qt::Key_F7 || current == Qt::Key_F8;
    // Two tool keys held together choose the smart tool: with F7 down, pressing F8 gives held =
    // {F7, F8} and dispatches smart. The order of pressing does not matter, but F7 must be one of
    // the two, so F6 with F8 goes on to the normal lookup. A user override for "smartTool"
    // switches the combination off.
    if (chord.modifiers.isEmpty() && toolKey && !shortcuts.overrides.contains("smartTool") &&
        held.contains(Qt::Key_F7)) {
        // Asks the active key set what each key does alone, so the combination holds only while
        // the keys still choose these tools.
        auto plain = [&](const char* key) { return shortcuts.action(key, ShortcutModifiers{}, true, false); };
        bool selector = plain("f7") == EditorAction::tool(PodcastCore::EditTool::selector);
        bool trim =
            held.contains(Qt::Key_F6) && plain("f6") == EditorAction::tool(PodcastCore::EditTool::trim);
        bool grabber =
            held.contains(Qt::Key_F8) && plain("f8") == EditorAction::tool(PodcastCore::EditTool::grabber);
        if (selector && (trim || grabber)) {
            // Repeats are consumed but not dispatched; otherwise they would fall through to the
            // single key's tool and replace smart.
            if (commit && !event.isAutoRepeat())
                dispatch_(EditorAction::tool(PodcastCore::EditTool::smart));
            return Outcome::consume;
        }
    }
    auto action = shortcuts.action(chord.key, chord.modifiers, store_->commandFocus(), chord.numericPad);
    if (!action)
        return Outcome::pass;
    // A held key repeats actions such as steps, while one-shot actions run on the first press
    // alone.
    if (commit && !(event.isAutoRepeat() && oneShot(*action)))
        dispatch_(*action);
    return Outcome::consume;
}

} // namespace KorvelPodcast
