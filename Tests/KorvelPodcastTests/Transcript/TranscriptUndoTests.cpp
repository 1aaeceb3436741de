// Undo and redo while the transcript text has the keyboard in the studio window: the keys go through the
// window's keyboard bridge and the menu item through the menu bar, as for a user, and both reach the
// session's history that the text's edits were committed to.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/TranscriptTextView.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace KorvelPodcast;

namespace {

// A studio window is shown over a store with a spoken session, the transcript text gets the focus,
// and edits arrive as synthetic key events or menu triggers. After a step the main queue is
// drained, and then both sides are compared: the session in the store and the plain text in the
// view. The steps depend on each other, since an undo needs the edit before it and a redo needs
// the undo before it. Focus is checked along the way, because the subject is what happens while
// the text owns the keyboard.
class TranscriptUndoTest : public AppTest::StoreTest {};

// "Hallo Welt heute Schluss" over one clip of track 1.
PodcastCore::Session spokenSession() {
    PodcastCore::Session s = PodcastCore::Session::podcast();
    s.assets.push_back(AppTest::monoAsset());
    const Base::UUID asset = AppTest::monoAsset().id;
    // The clip covers source frames 0 to 40,000, and the last word ends at 38,000, so all four
    // words lie inside it and appear in the text.
    s.tracks[0].clips.push_back(
        PodcastCore::Clip::make(AppTest::clipID(1), asset, "Clip", 0, 0, 40000, 0, 0, 0));
    std::vector<PodcastCore::TranscriptWord> words = {{Base::UUID::random(), "Hallo", 0, 4000, 0.9},
                                                      {Base::UUID::random(), "Welt", 15000, 19000, 0.9},
                                                      {Base::UUID::random(), "heute", 27000, 31000, 0.9},
                                                      {Base::UUID::random(), "Schluss", 33000, 38000, 0.9}};
    // The transcript is tied to both the asset and the track that plays it.
    s.sourceTranscripts.push_back(
        PodcastCore::AssetTranscript::make(asset, "Test", "de-DE", words, false, {}, s.tracks[0].id));
    return s;
}

TEST_F(TranscriptUndoTest, KeysAndMenuUndoTheTextsEditsWhileItHasTheKeyboard) {
    StudioStore& s = makeStore();
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    s.setSession(spokenSession());
    StudioApplication shell(s);
    QWidget& window = shell.mainWindow();
    window.show();
    QApplication::setActiveWindow(&window);
    // Key events go to the focused widget of the active window, so the test stops here if the
    // platform does not activate it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    autopilotDisplay(s).setShowTranscript(true);
    // The view is looked up only after the queue has run, once the change to the display has
    // reached the window.
    AppTest::drainMainQueue();
    auto* view = window.findChild<TranscriptTextView*>(QStringLiteral("transcriptText"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    view->setFocus();
    ASSERT_EQ(view->toPlainText(), QStringLiteral("Hallo Welt heute Schluss"));

    // Keys are sent to the native window and not to the view, so they pass through the window's
    // own key handling first, as typed keys do.
    QWindow* keys = window.windowHandle();
    StudioMenuBar* menus = shell.mainWindow().studioMenuBar();
    QAction* undo = menus->item(QStringLiteral("Bearbeiten"), QStringLiteral("Rückgängig"));
    QAction* redo = menus->item(QStringLiteral("Bearbeiten"), QStringLiteral("Wiederholen"));
    ASSERT_TRUE(undo && redo);
    // Sets the caret to an offset inside the first occurrence of a word. The word must be in the
    // text, because indexOf gives -1 otherwise.
    auto caret = [&](const char* word, int offset) {
        QTextCursor c(view->document());
        c.setPosition(static_cast<int>(view->toPlainText().indexOf(QString::fromUtf8(word))) + offset);
        view->setTextCursor(c);
    };
    const PodcastCore::Session original = s.session();
    // Reads "heute", the third word, from the session itself and not from the view.
    auto word = [&] { return s.session().sourceTranscripts[0].words[2].text; };

    // A correction typed into "heute", then taken back and made again by keys and by the menu.
    caret("heute", 2);
    QTest::keyClick(keys, Qt::Key_X, {}, 0);
    ASSERT_EQ(word(), "hexute");
    // The second reference state: redo must lead back to exactly this session, undo to the
    // original.
    const PodcastCore::Session corrected = s.session();
    // The session is held by pointer; both targets are locals of this test and outlive the table.
    struct Step {
        const char* name;
        std::function<void()> act;
        const PodcastCore::Session* session;
        const char* text;
    };
    // Undo and redo alternate, by key and by menu, and the list ends on an undo, so the deletion
    // below starts from the original session.
    const std::vector<Step> corrections{
        {"Ctrl+Z", [&] { QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier); }, &original,
         "Hallo Welt heute Schluss"},
        {"Ctrl+Shift+Z", [&] { QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
         &corrected, "Hallo Welt hexute Schluss"},
        {"menu Rückgängig", [&] { undo->trigger(); }, &original, "Hallo Welt heute Schluss"},
        {"menu Wiederholen", [&] { redo->trigger(); }, &corrected, "Hallo Welt hexute Schluss"},
        {"Ctrl+Z again", [&] { QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier); }, &original,
         "Hallo Welt heute Schluss"},
    };
    for (const Step& step : corrections) {
        SCOPED_TRACE(step.name);
        // If the focus had moved, the next key would reach another widget and the step would prove
        // nothing about the text.
        ASSERT_EQ(QApplication::focusWidget(), view);
        step.act();
        AppTest::drainMainQueue();
        EXPECT_TRUE(s.session() == *step.session);
        EXPECT_EQ(view->toPlainText().toStdString(), step.text) << "the text shows the session's words";
    }

    // A deletion cuts the word's audio out; Ctrl+Z puts clip and word back.
    caret("Welt", 4);
    QTest::keyClick(keys, Qt::Key_Backspace);
    AppTest::drainMainQueue();
    // The clip count is what proves a cut: the check on the text alone would also pass if just the
    // last letter had gone.
    ASSERT_EQ(s.session().tracks[0].clips.size(), 2u);
    ASSERT_FALSE(view->toPlainText().contains(QStringLiteral("Welt")));
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    AppTest::drainMainQueue();
    EXPECT_TRUE(s.session().tracks == original.tracks);
    EXPECT_EQ(view->toPlainText().toStdString(), "Hallo Welt heute Schluss");
    EXPECT_EQ(QApplication::focusWidget(), view);
}

} // namespace
