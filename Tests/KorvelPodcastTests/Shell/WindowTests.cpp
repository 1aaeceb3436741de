// The studio window: its slots and splitter limits, the mixer row against the video switch, the close and
// terminate checks with real dialogs, and the menu bar's enabling, keys and order against store states.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Shell/StudioView.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTest>
#include <QWindow>

#include <map>
#include <string>

using namespace AppTest;
using KorvelPodcast::StudioMenuBar;
using KorvelPodcast::StudioView;

namespace {

PodcastCore::Session withTracks(int mono, int stereo) {
    auto session = PodcastCore::Session::podcast();
    std::vector<PodcastCore::Track> tracks;
    for (int i = 0; i < mono + stereo; ++i)
        tracks.push_back(PodcastCore::Track::make(Base::UUID::random(), "Spur " + std::to_string(i), 0,
                                                  i < mono ? 1 : 2, 0, 0, 0, false, false, false, 0));
    session.tracks = tracks;
    return session;
}

} // namespace

TEST_F(ShellTest, StudioViewKeepsItsSlotsAndSplitterLimits) {
    auto& s = makeStore();
    StudioView view(s);
    view.resize(1390, 960);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.minimumSize(), QSize(1100, 720));
    EXPECT_EQ(view.findChild<QWidget*>("headerSlot")->height(), 72);
    EXPECT_EQ(view.findChild<QWidget*>("editToolsSlot")->height(), 48);
    EXPECT_EQ(view.findChild<QWidget*>("statusSlot")->height(), 36);
    QSplitter* splitter = view.splitter();
    QWidget* timeline = view.findChild<QWidget*>("timelineSlot");
    QWidget* inspector = view.findChild<QWidget*>("inspectorSlot");
    EXPECT_EQ(inspector->width(), 290);
    QWidget* handle = splitter->handle(1);
    auto drag = [&](int dx) {
        QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(dx, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dx, 0));
    };
    drag(-1000); // towards the timeline: the inspector stops at 370
    EXPECT_EQ(inspector->width(), 370);
    EXPECT_GE(timeline->width(), 670);
    drag(2000); // towards the inspector: it stops where its content would be cut, 245 at the least
    QWidget* sidebar = view.findChild<QWidget*>("autopilotSidebar");
    EXPECT_EQ(inspector->width(), sidebar->minimumWidth());
    EXPECT_GE(inspector->width(), 245);
    EXPECT_GE(sidebar->minimumWidth(), sidebar->layout()->minimumSize().width()) << "its buttons fit";
    const int dragged = inspector->width();
    view.resize(1100, 720);
    EXPECT_GE(timeline->width(), 670);
    EXPECT_GE(inspector->width(), 245);

    // The next window starts with the width the user dragged last.
    drag(-30);
    const int chosen = inspector->width();
    EXPECT_EQ(chosen, dragged + 30);
    StudioView next(s);
    next.resize(1390, 960);
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_EQ(next.findChild<QWidget*>("inspectorSlot")->width(), chosen);
}

TEST_F(ShellTest, MixerRowFollowsTheVideoSwitch) {
    auto& s = makeStore();
    auto video = s.session();
    video.video.enabled = true;
    s.setSession(video);
    StudioView view(s);
    view.show();
    EXPECT_FALSE(view.showMixer()); // a session that opens with video hides the row
    view.setShowMixer(true);
    auto off = s.session();
    off.video.enabled = false;
    s.setSession(off);
    EXPECT_TRUE(view.showMixer());
    view.setShowMixer(false);
    s.setSession(off); // no change of the switch: the user's choice stays
    EXPECT_FALSE(view.showMixer());
    s.setSession(video);
    EXPECT_FALSE(view.showMixer());
    EXPECT_FALSE(view.findChild<QWidget*>("mixerSlot")->isVisible());
}

TEST_F(ShellTest, ApprovedCloseIsNotAskedAgainAtTerminate) {
    auto env = environment();
    env.prompts = KorvelPodcast::makeWidgetPrompts();
    auto& s = makeStore(std::move(env));
    KorvelPodcast::StudioApplication shell(s);
    shell.mainWindow().show();
    s.setDirty(true);

    bool asked = false;
    answerModal(QStringLiteral("Zurück zum Projekt"), &asked);
    EXPECT_FALSE(shell.windowShouldClose());
    EXPECT_TRUE(asked);
    // The refusal left no approval: terminating asks again.
    asked = false;
    answerModal(QStringLiteral("Schließen"), &asked);
    EXPECT_TRUE(shell.shouldTerminate());
    EXPECT_TRUE(asked);

    asked = false;
    answerModal(QStringLiteral("Schließen"), &asked);
    EXPECT_TRUE(shell.windowShouldClose());
    EXPECT_TRUE(asked);
    // Same session: terminate only writes the recovery state, no second question.
    bool second = false;
    auto poll = answerModal(QStringLiteral("Schließen"), &second);
    EXPECT_TRUE(shell.shouldTerminate());
    *poll = false;
    EXPECT_FALSE(second);
    // An edit after the approval makes terminate ask again; a running job refuses at once.
    Editing::setTitle(s, "Nach dem Schließen");
    s.setIsBusy(true);
    answerModal(QStringLiteral("OK"), &asked);
    EXPECT_FALSE(shell.shouldTerminate());
    s.setIsBusy(false);
}

// A signal asks nobody: the unsaved state is in the recovery file, and closing the windows on the way out
// must not stop the quit with the unsaved-session question.
TEST_F(ShellTest, SignalTerminateClosesWithoutAsking) {
    auto env = environment();
    env.prompts = KorvelPodcast::makeWidgetPrompts();
    auto& s = makeStore(std::move(env));
    s.setSession(PodcastCore::Session::podcast());
    startup(s).setSessionReady(true);
    startup(s).setFinished(true);
    KorvelPodcast::StudioApplication shell(s);
    shell.mainWindow().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.mainWindow()));
    s.setDirty(true);

    bool asked = false;
    auto poll = answerModal(QStringLiteral("Zurück zum Projekt"), &asked);
    // The signal arrives while the event loop runs; ending it asks nobody.
    QTimer::singleShot(0, &shell, [&shell] { shell.terminateNow(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(shell.mainWindow().close());
    drainMainQueue();
    *poll = false;
    EXPECT_FALSE(asked);
    EXPECT_FALSE(shell.mainWindow().isVisible());
}

TEST_F(ShellTest, MenuBarHasTheStudioMenusBetweenViewAndWindow) {
    auto& s = makeStore();
    StudioMenuBar menus(s, {});
    QStringList titles;
    for (QAction* action : menus.actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Datei", "Bearbeiten", "Ansicht", "Podcast", "Video", "Plug-ins",
                                   "Optionen", "Setup", "Schnitt", "Fenster", "Hilfe"}));
    EXPECT_NE(menus.item("Setup", "KI && Integrationen …"), nullptr);
    // Without a selected video clip the detach does nothing.
    QAction* detach = menus.item("Video", "Audio trennen");
    ASSERT_NE(detach, nullptr);
    const auto undo = undoCounts(s).undoCount();
    detach->trigger();
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
    EXPECT_FALSE(s.isBusy());
    // The camera sound rebuild waits for a movie that carries camera sound.
    QAction* rebuild = menus.item("Video", "Kamera-Originalton neu dekodieren …");
    ASSERT_NE(rebuild, nullptr);
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    PodcastCore::Session withMovie = withTracks(1, 0);
    auto movie =
        PodcastCore::VideoAsset::make(Base::UUID::random(), "a.mov", "Kamera A", 48'000, 1, 320, 240, 25);
    withMovie.video.assets = {movie};
    s.setSession(withMovie);
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_FALSE(rebuild->isEnabled());
    withMovie.video.assets[0].audioAssetID = Base::UUID::random();
    s.setSession(withMovie);
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_TRUE(rebuild->isEnabled());
    EXPECT_EQ(menus.item("Plug-ins", "Übersteuerungsanzeigen zurücksetzen")->shortcut(),
              QKeySequence(Qt::ALT | Qt::Key_C));
    EXPECT_EQ(menus.item("Datei", "Video exportieren …")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_B));
}

TEST_F(ShellTest, TheAssistantItemShowsAndHidesThePanelWhileTheAssistantIsOn) {
    auto& s = makeStore();
    StudioMenuBar menus(s, {});
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    drainMainQueue(std::chrono::milliseconds(20));
    QAction* item = menus.item(QStringLiteral("Optionen"), QStringLiteral("Assistent ein-/ausblenden"));
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(assistant(s).isVisible());
    item->trigger();
    EXPECT_FALSE(assistant(s).isVisible());
    assistant(s).setEnabled(false);
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_FALSE(item->isEnabled()) << "switched off, the assistant has no panel to show";
    item->trigger();
    EXPECT_FALSE(assistant(s).isVisible());
    assistant(s).setEnabled(true);
}

TEST_F(ShellTest, ItemsThatStayDisabledWaitForWhatTheyNeed) {
    auto& s = makeStore();
    StudioMenuBar menus(s, {});
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    s.setSession(withTracks(2, 1));
    drainMainQueue(std::chrono::milliseconds(20));
    for (QAction* top : menus.actions()) {
        for (QAction* action : top->menu()->actions()) {
            if (action->isSeparator())
                continue;
            const std::string title = action->text().toStdString();
            // Everything is usable with an editable session, but for what waits for something it has not:
            // audio, video or a transcript to export, two clips to sync, a movie's camera sound to decode
            // again or a movie without it, video for the cameras to follow, a selection or range to cut, a
            // step to undo, a window to list.
            if (!action->isEnabled() && title != "Audio exportieren …" && title != "Audio Sync …" &&
                title != "Video folgt Audio …" && title != "Transkript als Word exportieren …" &&
                title != "Transkript als Text (.txt) exportieren …" &&
                title != "Word-Schnittdatei exportieren …" &&
                title != "Kamera-Originalton neu dekodieren …" && title != "Video exportieren …" &&
                title != "MP4 · H.264 exportieren …" && title != "MP4 · HEVC exportieren …" &&
                title != "Originalton vorhandener Videos importieren …" &&
                title != "Videovorschau als Fenster …" && title != "Multicam ein/aus" &&
                top->text() != "Schnitt" && top->text() != "Fenster" && top->text() != "Bearbeiten")
                ADD_FAILURE() << "disabled without a reason: " << top->text().toStdString() << " › " << title;
        }
    }
}

TEST_F(ShellTest, MenuItemsFollowTheStoreState) {
    struct Case {
        const char* name;
        std::function<void(KorvelPodcast::StudioStore&)> reach;
        // Projekt sichern, Monospur, Stereospur, Audio importieren, Aufnahme, VST3 aktualisieren
        bool save, mono, stereo, import, record, rescan;
    };
    auto ready = [](KorvelPodcast::StudioStore& s) {
        startup(s).setFinished(true);
        startup(s).setSessionReady(true);
        s.setSession(withTracks(4, 1));
    };
    const std::vector<Case> cases = {
        {"editable", ready, true, true, true, true, true, true},
        {"start-up running", [](KorvelPodcast::StudioStore& s) { startup(s).setIsRunning(true); }, false,
         false, false, false, false, true},
        {"recording",
         [&](KorvelPodcast::StudioStore& s) {
             ready(s);
             s.setIsRecording(true);
         },
         false, false, false, false, true, true},
        {"busy",
         [&](KorvelPodcast::StudioStore& s) {
             ready(s);
             s.setIsBusy(true);
         },
         false, false, false, false, false, true},
        {"8 mono, 4 stereo",
         [&](KorvelPodcast::StudioStore& s) {
             ready(s);
             s.setSession(withTracks(8, 4));
         },
         true, false, false, true, true, true},
        {"8 mono, 3 stereo",
         [&](KorvelPodcast::StudioStore& s) {
             ready(s);
             s.setSession(withTracks(8, 3));
         },
         true, false, true, true, true, true},
        {"scanning",
         [&](KorvelPodcast::StudioStore& s) {
             ready(s);
             s.setIsScanningPlugins(true);
         },
         true, true, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = makeStore();
        StudioMenuBar menus(s, {});
        c.reach(s);
        drainMainQueue(std::chrono::milliseconds(20));
        EXPECT_EQ(menus.item("Datei", "Projekt sichern")->isEnabled(), c.save);
        EXPECT_EQ(menus.item("Podcast", "Monospur hinzufügen")->isEnabled(), c.mono);
        EXPECT_EQ(menus.item("Podcast", "Stereospur hinzufügen")->isEnabled(), c.stereo);
        EXPECT_EQ(menus.item("Podcast", "Audio importieren …")->isEnabled(), c.import);
        EXPECT_EQ(menus.item("Podcast", "Aufnahme starten / beenden")->isEnabled(), c.record);
        EXPECT_EQ(menus.item("Plug-ins", "VST3- und AU-Effekte aktualisieren")->isEnabled(), c.rescan);
        // The assistant's orders follow whether the studio can edit.
        EXPECT_EQ(menus.item("Podcast", "Stille entfernen …")->isEnabled(), c.import);
        EXPECT_EQ(menus.item("Podcast", "Füllwörter entfernen …")->isEnabled(), c.import);
        EXPECT_TRUE(menus.item("Podcast", "Arbeitsordner öffnen")->isEnabled());
        s.setIsRecording(false);
        s.setIsBusy(false);
        s.setIsScanningPlugins(false);
    }
}

TEST_F(ShellTest, AddingAVideoTrackStopsAtSixteen) {
    auto& s = makeStore();
    StudioMenuBar menus(s, {});
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    for (const auto& [count, enabled] : {std::pair{15, true}, std::pair{16, false}}) {
        PodcastCore::Session session = withTracks(1, 0);
        while (std::int64_t(session.video.tracks.size()) < count)
            session.video.addTrack();
        s.setSession(session);
        drainMainQueue(std::chrono::milliseconds(20));
        EXPECT_EQ(menus.item("Video", "Videospur hinzufügen")->isEnabled(), enabled) << count << " tracks";
    }
}

TEST_F(ShellTest, UndoItemFollowsTextFocusAndTheUserMapping) {
    auto& s = makeStore();
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    StudioMenuBar menus(s, {}, &window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAction* undo = menus.item("Bearbeiten", "Rückgängig");
    other->setFocus();
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_FALSE(undo->isEnabled()); // nothing to undo, no text focus

    field->setFocus();
    field->insert("alt");
    field->selectAll();
    field->insert("neu");
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo->trigger(); // goes to the field's own history
    EXPECT_EQ(field->text(), "alt");
    EXPECT_EQ(undoCounts(s).undoCount(), 0);

    // With a session step and no text focus the item undoes the session.
    other->setFocus();
    Editing::setTitle(s, "Geändert");
    drainMainQueue(std::chrono::milliseconds(20));
    ASSERT_EQ(undoCounts(s).undoCount(), 1);
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(undoCounts(s).undoCount(), 0);

    // A mapping without an undo chord leaves the item without a key outside text editing.
    auto shortcuts = s.shortcuts();
    shortcuts.overrides["undo"] = {};
    s.setShortcuts(shortcuts);
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_TRUE(undo->shortcut().isEmpty());
}

// The studio opens with the editor keys in the lanes, also where the window's activation found no widget to
// focus and took the focus itself.
TEST_F(ShellTest, TheStudioOpensWithTheEditorKeysInTheLanes) {
    auto& s = makeStore();
    s.setSession(sessionWithClips());
    StudioView view(s);
    view.resize(1390, 960);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    drainMainQueue(std::chrono::milliseconds(20));
    auto* lanes = view.findChild<QWidget*>(QStringLiteral("timelineLanes"));
    ASSERT_TRUE(lanes);
    EXPECT_EQ(QApplication::focusWidget(), lanes);
    view.setFocusPolicy(Qt::StrongFocus); // as a main window's, which Qt focuses when it finds nothing else
    view.setFocus();
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_EQ(QApplication::focusWidget(), lanes);
}

// A click on a button of the header, the bars or a panel leaves the keyboard in the text field the user
// typed in: Ctrl+A and Backspace then edit the assistant's order, not the clips.
TEST_F(ShellTest, ClicksOnBarButtonsLeaveTheKeyboardInTheOrderField) {
    auto& s = makeStore();
    s.setSession(sessionWithClips());
    assistant(s).setVisible(true);
    StudioView view(s);
    view.resize(1390, 960);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    drainMainQueue(std::chrono::milliseconds(20));
    auto* order = view.findChild<QLineEdit*>(QStringLiteral("assistantOrder"));
    ASSERT_TRUE(order);

    for (const char* slot :
         {"headerSlot", "editToolsSlot", "transportSlot", "statusSlot", "inspectorSlot", "mixerSlot", "assistantSlot",
          "timelineSlot"}) {
        auto* root = view.findChild<QWidget*>(QString::fromLatin1(slot));
        ASSERT_TRUE(root) << slot;
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            b->ensurePolished();
            EXPECT_FALSE(b->focusPolicy() & Qt::ClickFocus) << slot << " " << b->objectName().toStdString();
        }
    }

    // The clicks of the roads: save (asking for a place the user does not give), a track's name button
    // (it selects the track), then the side column's "Transkript" (its panel takes the assistant's place and
    // the keys, on its first field). The keys then typed, sent to the window as a user's are, edit no clip
    // and solo no track.
    const auto tracks = s.session().tracks;
    auto* lanes = view.findChild<QWidget*>(QStringLiteral("timelineLanes"));
    ASSERT_TRUE(lanes);
    QWindow* window = view.windowHandle();
    for (const char* name : {"save", "trackSelect", "Transkript"}) {
        SCOPED_TRACE(name);
        QAbstractButton* button = view.findChild<QAbstractButton*>(QString::fromLatin1(name));
        for (QAbstractButton* b : view.findChildren<QAbstractButton*>())
            if (button == nullptr && b->text() == QString::fromLatin1(name))
                button = b;
        ASSERT_TRUE(button && button->isEnabled());
        ASSERT_TRUE(order->isVisible());
        order->setFocus();
        QTest::keyClicks(order, QStringLiteral("Spur 2 stumm"));
        prompts->choose({});
        QTest::mouseClick(button, Qt::LeftButton);
        drainMainQueue(std::chrono::milliseconds(20));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus != nullptr && focus->isVisible());
        EXPECT_FALSE(lanes == focus || lanes->isAncestorOf(focus));
        if (order->isVisible()) {
            EXPECT_EQ(focus, order);
        }
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Backspace);
        for (char letter : {'b', 's', 't', 'x'})
            QTest::keyClick(window, letter);
        drainMainQueue(std::chrono::milliseconds(20));
        if (order->isVisible()) {
            EXPECT_EQ(order->text(), QStringLiteral("bstx"));
        }
        EXPECT_EQ(s.session().tracks, tracks);
    }

    // The timeline's own road: a click on a lane hands it the keys, and Backspace deletes the clip there.
    QWidget* lane = nullptr;
    for (QWidget* w : lanes->findChildren<QWidget*>())
        if (w->inherits("KorvelPodcast::AudioLane") && w->isVisible() && lane == nullptr)
            lane = w;
    ASSERT_TRUE(lane);
    // The first lane's first clip lies under its first 30 points (half a second at 60 points a second).
    QTest::mouseClick(lane, Qt::LeftButton, {}, QPoint(10, lane->height() / 2));
    drainMainQueue(std::chrono::milliseconds(20));
    ASSERT_TRUE(QApplication::focusWidget() == lanes);
    QTest::keyClick(window, Qt::Key_Backspace);
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_NE(s.session().tracks, tracks) << "the keys reach the clips from the timeline";
}
