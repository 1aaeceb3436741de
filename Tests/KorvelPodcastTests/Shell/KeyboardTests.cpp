// The keyboard bridge: chords of real key events, and keys sent to the window so that Qt's shortcut map
// runs as it does for a user: the shortcut set first, text fields keeping their keys, menu keys once.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditorDispatch.hpp"
#include "KorvelPodcast/Shell/KeyboardBridge.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Widgets/SheetPresentation.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace AppTest;
using KorvelPodcast::KeyboardBridge;
using PodcastCore::EditorAction;
using PodcastCore::EditTool;
using Kind = EditorAction::Kind;

// The chord's name comes from the key code where the text is empty or a control character: Ctrl+Z
// carries "\x1a" but must still read as "z". Backspace and Delete share one name, and Backtab
// becomes "tab" with Shift.
TEST(StudioKeyEvents, ChordsFollowTheKeyTableAndIgnoreControlText) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::string chordKey;
        std::int64_t chordModifiers;
        bool pad;
    };
    // The modifier bits are 1 for Ctrl, 2 for Shift, 4 for Alt and 8 for Meta, so Ctrl+Shift gives
    // 3. The pad flag is set for a digit from the keypad, but not for Enter, whose name already
    // tells it from "return". An unknown key without text gives an empty name.
    const std::vector<Case> cases = {
        {Qt::Key_Backspace, {}, "\b", "delete", 0, false},
        {Qt::Key_Delete, {}, "", "delete", 0, false},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "tab", 2, false},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "enter", 0, false}, // "enter" is a pad key by name
        {Qt::Key_Return, {}, "\r", "return", 0, false},
        {Qt::Key_Z, Qt::ControlModifier, "\x1a", "z", 1, false},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a", "z", 3, false},
        {Qt::Key_C, Qt::AltModifier, "c", "c", 4, false},
        {Qt::Key_A, Qt::MetaModifier, "a", "a", 8, false},
        {Qt::Key_F13, {}, "", "f13", 0, false},
        {Qt::Key_3, Qt::KeypadModifier, "3", "3", 0, true},
        {Qt::Key_Space, {}, " ", " ", 0, false},
        {Qt::Key_Adiaeresis, {}, "ä", "ä", 0, false},
        {Qt::Key_unknown, {}, "", "", 0, false},
    };
    for (const auto& c : cases) {
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        auto chord = KorvelPodcast::StudioKeyEvents::chord(event);
        SCOPED_TRACE(c.chordKey);
        EXPECT_EQ(chord.key, c.chordKey);
        EXPECT_EQ(chord.modifiers.rawValue, c.chordModifiers);
        EXPECT_EQ(chord.numericPad, c.pad);
    }
}

// A real window with three focus targets: the holder of the editor's keys, a text field and a
// button. Tests send keys to the window's handle and then read what the bridge dispatched from
// `performed`, so an empty list means that the key went elsewhere or nowhere.
class KeyboardTest : public ShellTest {
  protected:
    QWidget window;
    QWidget* view = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    KeyboardBridge* bridge = nullptr;
    std::vector<EditorAction> performed;
    // Stays empty until a test installs a menu edit handler that fills it.
    std::vector<EditorAction> menuEdits;

    void SetUp() override {
        auto& s = makeStore();
        auto* layout = new QVBoxLayout(&window);
        view = new QWidget(&window);
        view->setFocusPolicy(Qt::StrongFocus);
        field = new QLineEdit(&window);
        button = new QPushButton("Knopf", &window);
        layout->addWidget(view);
        layout->addWidget(field);
        layout->addWidget(button);
        // The view stands for the timeline's lanes, the holder of the editor's keys.
        KorvelPodcast::holdsEditorKeys(view);
        // The dispatch closure replaces the real editor actions, so a key press is recorded
        // without changing the session.
        bridge = new KeyboardBridge(s, view);
        bridge->setDispatch([this](const EditorAction& a) { performed.push_back(a); });
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus and window shortcuts depend on the active window. Without this wait the first keys
        // of a test could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        view->setFocus();
    }
    // Null until the window has been shown, so it is of use only after SetUp has run.
    QWindow* handle() { return window.windowHandle(); }
    // Sends the press alone, which leaves the key held until release() is called. Tests of key
    // combinations need this, as keyClick() would let go at once.
    void press(int key, Qt::KeyboardModifiers modifiers = {}, bool repeat = false) {
        QTest::sendKeyEvent(QTest::Press, handle(), Qt::Key(key), QString(), modifiers);
        if (repeat)
            QTest::sendKeyEvent(QTest::Press, handle(), Qt::Key(key), QString(), modifiers);
    }
    void release(int key) { QTest::sendKeyEvent(QTest::Release, handle(), Qt::Key(key), QString(), {}); }
};

// Three clicks must give exactly three actions, so neither the release nor the shortcut map adds a
// second one.
TEST_F(KeyboardTest, DeleteKeysAndEnterResolveLikeTheirNames) {
    QTest::keyClick(handle(), Qt::Key_Backspace);
    QTest::keyClick(handle(), Qt::Key_Delete);
    QTest::keyClick(handle(), Qt::Key_Space);
    ASSERT_EQ(performed.size(), 3u);
    EXPECT_EQ(performed[0], EditorAction(Kind::deleteSelection));
    EXPECT_EQ(performed[1], EditorAction(Kind::deleteSelection));
    EXPECT_EQ(performed[2], EditorAction(Kind::playStop));
}

// The first key acts at once with its own tool, and the second turns the pair into the smart tool:
// F7 gives selector, then F6 gives smart; F6 gives trim, then F7 gives smart. Releases dispatch
// nothing, hence four actions for eight events.
TEST_F(KeyboardTest, F7WithF6GivesTheSmartToolInEitherOrder) {
    press(Qt::Key_F7);
    press(Qt::Key_F6);
    release(Qt::Key_F6);
    release(Qt::Key_F7);
    press(Qt::Key_F6);
    press(Qt::Key_F7);
    release(Qt::Key_F7);
    release(Qt::Key_F6);
    ASSERT_EQ(performed.size(), 4u);
    EXPECT_EQ(performed[0], EditorAction::tool(EditTool::selector));
    EXPECT_EQ(performed[1], EditorAction::tool(EditTool::smart));
    EXPECT_EQ(performed[2], EditorAction::tool(EditTool::trim));
    EXPECT_EQ(performed[3], EditorAction::tool(EditTool::smart));

    // Another key while F7 is held keeps its own meaning.
    performed.clear();
    press(Qt::Key_F7);
    QTest::keyClick(handle(), Qt::Key_Space);
    release(Qt::Key_F7);
    ASSERT_EQ(performed.size(), 2u);
    // Entry 0 is the selector from pressing F7 itself.
    EXPECT_EQ(performed[1], EditorAction(Kind::playStop));
}

// A key let go while another application has the keyboard sends no release here. If it stayed in
// the held set, the next F6 would wrongly combine with it.
TEST_F(KeyboardTest, LeavingTheApplicationForgetsHeldKeys) {
    press(Qt::Key_F7);
    EXPECT_TRUE(bridge->pressed().contains(Qt::Key_F7));
    // Sent straight to the application object, so the test needs no second application to switch
    // to.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &deactivate);
    EXPECT_TRUE(bridge->pressed().empty());
    performed.clear();
    press(Qt::Key_F6); // F7 was released elsewhere: trim, not smart
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0], EditorAction::tool(EditTool::trim));
}

TEST_F(KeyboardTest, HeldKeysRepeatOnlyWhatMayRepeat) {
    // Sends the events to the view itself, because the test needs the auto-repeat flag set and the
    // accepted state of that same event afterwards. There is no release between the two, as with a
    // key held down.
    auto repeatOn = [&](int key, const QString& text) {
        QKeyEvent first(QEvent::KeyPress, key, {}, text, false);
        QApplication::sendEvent(view, &first);
        QKeyEvent repeat(QEvent::KeyPress, key, {}, text, true);
        QApplication::sendEvent(view, &repeat);
        return repeat.isAccepted();
    };
    EXPECT_TRUE(repeatOn(Qt::Key_Space, " ")); // consumed, but playback is not toggled again
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0], EditorAction(Kind::playStop));
    repeatOn(Qt::Key_Backspace, "\b");
    // One entry from Space and two from Backspace: deleting runs again on the repeat.
    ASSERT_EQ(performed.size(), 3u);
    EXPECT_EQ(performed[2], EditorAction(Kind::deleteSelection));
}

TEST_F(KeyboardTest, TextFieldsKeepTheirKeysExceptTheRoutedEdits) {
    // Records the edits that are routed away from the field, here undo and redo.
    bridge->setMenuEdit([this](const EditorAction& a) { menuEdits.push_back(a); });
    field->setFocus();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_Space})
        QTest::keyClick(handle(), key, {}, 0);
    EXPECT_EQ(field->text(), "ab ");
    EXPECT_TRUE(performed.empty()); // the space typed, playback untouched
    QTest::keyClick(handle(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(handle(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Undo and redo reach the handler even with a text field focused, and `performed` stays empty,
    // so they take one route only.
    ASSERT_EQ(menuEdits.size(), 2u);
    EXPECT_EQ(menuEdits[0], EditorAction(Kind::undo));
    EXPECT_EQ(menuEdits[1], EditorAction(Kind::redo));
    // Select all, cut and paste stay with the field. Cutting empties it, and pasting brings back
    // "ab " from the clipboard, which shows that both really ran there.
    QTest::keyClick(handle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(handle(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "");
    QTest::keyClick(handle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "ab ");
    EXPECT_TRUE(performed.empty());

    // The real menu edit: Ctrl+Z goes to the field's own history, not to the session.
    bridge->setMenuEdit(
        [this](const EditorAction& a) { KorvelPodcast::EditorDispatch::performMenuEdit(*store, a); });
    field->clear();
    field->insert("eins");
    field->selectAll();
    // Replaces the selected "eins", so the field's history has a step that leads back to it.
    field->insert("zwei");
    // Gives the session an undo step of its own. If Ctrl+Z went to the session, the count checked
    // below would fall from 1 to 0.
    Editing::setTitle(*store, "Sitzung");
    QTest::keyClick(handle(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "eins");
    EXPECT_EQ(undoCounts(*store).undoCount(), 1);
}

// Space is bound twice, in the shortcut set and on a menu action. The set must win and the action
// must stay silent, or one press would run two commands.
TEST_F(KeyboardTest, AChordOfTheShortcutSetAndAMenuKeyFiresOnce) {
    auto* action = new QAction("Menü", &window);
    action->setShortcut(QKeySequence(Qt::Key_Space));
    // Adding the action to the window is what makes its shortcut live there.
    window.addAction(action);
    int menuFired = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++menuFired; });
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_EQ(performed.size(), 1u);
    EXPECT_EQ(menuFired, 0);

    // A chord the set does not bind reaches the menu.
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
    QTest::keyClick(handle(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(menuFired, 1);
    // Still the one action from Space: the unbound chord went to the menu and was not dispatched
    // as well.
    EXPECT_EQ(performed.size(), 1u);
}

// The editor's keys answer only while the holder, or a widget inside it, has the keyboard: a focused button
// takes Space itself, and with the keyboard nowhere the keys do nothing.
TEST_F(KeyboardTest, OnlyTheHolderOfTheEditorKeysAnswersThemAndModalDialogsStopThem) {
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    button->setFocus();
    QTest::keyClick(handle(), Qt::Key_Space);
    QTest::keyClick(handle(), Qt::Key_Backspace);
    EXPECT_TRUE(performed.empty());
    // Space clicked the button once. Backspace means nothing to a button, yet it did not fall
    // through to the editor either.
    EXPECT_EQ(pressed, 1);
    button->clearFocus();
    // Makes sure that the next key really is sent with no focused widget.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_TRUE(performed.empty());
    auto* inside = new QWidget(view);
    inside->setFocusPolicy(Qt::StrongFocus);
    // A child added to a parent that is already visible stays hidden until shown, and a hidden
    // widget cannot take the keyboard.
    inside->show();
    inside->setFocus();
    QTest::keyClick(handle(), Qt::Key_Space);
    EXPECT_EQ(performed.size(), 1u);
    view->setFocus();
    QTest::keyClick(handle(), Qt::Key_Space);
    ASSERT_EQ(performed.size(), 2u);
    // Leaves one entry, so the final count of 1 means that Space in the dialog added nothing.
    performed.erase(performed.begin());
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Space);
    EXPECT_EQ(performed.size(), 1u);
}
