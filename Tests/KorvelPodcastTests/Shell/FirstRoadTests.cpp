// A new user's first road through the real shell on the offscreen platform: creating or opening the first
// session from the start window, "Neues Podcastprojekt" over it, and SIGTERM from every start-up state.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreationContent.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcast/Shell/ApplicationStartup.hpp"
#include "KorvelPodcast/Shell/StudioApplication.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcastTests/Shell/ShellFixture.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace AppTest;
using KorvelPodcast::ButtonRole;
using KorvelPodcast::DisplaySheet;
using KorvelPodcast::SheetPresenter;
using KorvelPodcast::StudioApplication;
using KorvelPodcast::StudioStore;

namespace {

// Every visible top-level dialog: after a creation there must be none over the studio window.
int visibleDialogs() {
    // Message boxes count as well, since they are dialogs too. Qt also lists hidden top-level
    // widgets, hence the test for visibility.
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QDialog*>(w) != nullptr)
            ++n;
    return n;
}

// A failed ASSERT leaves this function and not the test that called it; the failure is recorded
// and the test goes on to its next check.
void click(QWidget* root, const char* name) {
    ASSERT_NE(root, nullptr);
    auto* button = root->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

} // namespace

// Holds the real shell on top of the fixture's store and brings it to the creation window. Tests
// then press buttons by object name, wait with settled() and check the result with
// expectTheStudioAlone().
class FirstRoad : public ShellTest {
  protected:
    // Refers to the store, so it must be made after it and released before it.
    std::unique_ptr<StudioApplication> shell;

    // A store whose start-up has finished without a scan, with the creation window up.
    StudioStore& startAtTheCreationWindow() {
        auto env = environment();
        // A path with no scanner behind it. Start-up is finished by a direct call below, so no
        // plug-in scan is needed to reach the creation window.
        env.pluginScanner = tmp() + "/none";
        auto& s = makeStore(std::move(env));
        shell = std::make_unique<StudioApplication>(s);
        finishApplicationStartup(s);
        // Work queued by the end of start-up runs first; the windows are then brought up to date
        // from the resulting state.
        drainMainQueue(std::chrono::milliseconds(50));
        shell->updateWindows();
        return s;
    }
    QWidget* creationWindow() { return store->startupWindows().creationWindow(); }
    SheetPresenter<DisplaySheet>& presentation() {
        // Looked up as a plain widget by object name and then cast without a check, so the name
        // must stay with a presenter of exactly this type.
        return *static_cast<SheetPresenter<DisplaySheet>*>(
            shell->mainWindow().findChild<QWidget*>("sessionCreationPresentation"));
    }
    // The job's end, then the queued window updates (the studio's display tick keeps the queue busy).
    bool settled() {
        // The store may go idle before the creation display does, so both have to be done. The
        // queue is drained even after a timeout, and the caller learns of the timeout through the
        // result.
        const bool ended = runUntil([&] { return !store->isBusy() && !sessionCreation(*store).busy(); });
        drainMainQueue(std::chrono::milliseconds(200));
        return ended;
    }
    void newProject() {
        // The command is found by its visible menu titles, so a renamed menu or entry has to be
        // changed here too.
        shell->mainWindow().studioMenuBar()->item("Datei", "Neues Podcastprojekt")->trigger();
        drainMainQueue(std::chrono::milliseconds(50));
    }
    void name(const std::string& text) {
        // The settings are read, changed and written back as a whole, so the other choices in the
        // display keep their values.
        auto settings = sessionCreation(*store).settings();
        settings.name = text;
        sessionCreation(*store).setSettings(settings);
    }
    // The studio window alone: no start window, no creation dialog, the display let go.
    void expectTheStudioAlone(const std::string& title) {
        EXPECT_TRUE(shell->mainWindow().isVisible());
        EXPECT_EQ(creationWindow(), nullptr);
        EXPECT_EQ(presentation().sheet(), nullptr);
        EXPECT_EQ(visibleDialogs(), 0);
        EXPECT_FALSE(sessionCreation(*store).isPresented());
        EXPECT_EQ(store->session().title, title);
        // A key on the studio window brings nothing back.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
        QCoreApplication::sendEvent(&shell->mainWindow(), &key);
        drainMainQueue(std::chrono::milliseconds(50));
        EXPECT_EQ(visibleDialogs(), 0);
        EXPECT_EQ(presentation().sheet(), nullptr);
    }

    void TearDown() override {
        // The shell works on the fixture's store and has to be gone before the base class takes
        // that down.
        shell.reset();
        ShellTest::TearDown();
    }
};

// One chain of sessions, each step starting from the windows and the title the last one left. The
// order matters: the replace question needs an open session with unsaved work.
TEST_F(FirstRoad, TheWindowsAfterEachStepOfTheFirstSessions) {
    StudioStore& s = startAtTheCreationWindow();
    ASSERT_NE(creationWindow(), nullptr);
    ASSERT_TRUE(creationWindow()->isVisible());

    // Create from the start window ("Anlegen" there).
    name("Erste Folge");
    click(creationWindow(), "create");
    ASSERT_TRUE(settled());
    // The streamed error is read only if the assertion fails, when there is one to read.
    ASSERT_FALSE(sessionCreation(s).error()) << *sessionCreation(s).error();
    expectTheStudioAlone("Erste Folge");

    // "Neues Podcastprojekt" over the open session, then "Anlegen" in its dialog.
    newProject();
    ASSERT_NE(presentation().sheet(), nullptr);
    EXPECT_TRUE(presentation().sheet()->isVisible());
    name("Zweite Folge");
    click(presentation().sheet(), "create");
    ASSERT_TRUE(settled());
    expectTheStudioAlone("Zweite Folge");

    // Again, then "Abbrechen": the session stays, the dialog does not come back.
    newProject();
    ASSERT_NE(presentation().sheet(), nullptr);
    click(presentation().sheet(), "cancel");
    drainMainQueue(std::chrono::milliseconds(50));
    expectTheStudioAlone("Zweite Folge");

    // Over unsaved work the replace question comes first; refused, nothing is offered.
    s.setDirty(true);
    // Alerts are counted from here on, so the checks do not depend on how many were shown before.
    const std::size_t alerts = prompts->shownAlerts.size();
    // The answer is laid ready before the command, because the question comes up while
    // newProject() is running.
    prompts->answer(ButtonRole::reject);
    newProject();
    ASSERT_EQ(prompts->shownAlerts.size(), alerts + 1);
    EXPECT_EQ(prompts->shownAlerts.back().title, "Aktuelle Session ersetzen?");
    EXPECT_EQ(presentation().sheet(), nullptr);
    // Refusing must leave the old session in place, not just hold back the dialog.
    EXPECT_EQ(s.session().title, "Zweite Folge");
    // Agreed, the second "Anlegen" replaces it.
    prompts->answer(ButtonRole::destructive);
    newProject();
    ASSERT_NE(presentation().sheet(), nullptr);
    name("Dritte Folge");
    click(presentation().sheet(), "create");
    ASSERT_TRUE(settled());
    expectTheStudioAlone("Dritte Folge");
    EXPECT_FALSE(s.dirty());
    // One alert for the refusal and one for the agreement: the creation that followed asked
    // nothing further.
    EXPECT_EQ(prompts->shownAlerts.size(), alerts + 2);
}

TEST_F(FirstRoad, OpeningFromTheStartWindowLeavesTheStudioAlone) {
    // The session exists on disk before the shell starts, so that the scripted choice below points
    // to a real document.
    const std::string document = sessionDocument("Vorhanden", "Vorhandene Folge");
    startAtTheCreationWindow();
    ASSERT_NE(creationWindow(), nullptr);
    // Has to come before the click, which leads to the file choice that takes this answer.
    prompts->choose({document});
    click(creationWindow(), "sidebarOpen");
    drainMainQueue(std::chrono::milliseconds(50));
    // The store can be idle before the opening has begun, so the wait also asks for a ready
    // session.
    ASSERT_TRUE(runUntil([&] { return startup(*store).sessionReady() && !store->isBusy(); }));
    drainMainQueue(std::chrono::milliseconds(200));
    expectTheStudioAlone("Vorhandene Folge");
}

TEST_F(FirstRoad, TheStartWindowTakesReturnAndEscapeWithTheFocusInTheName) {
    StudioStore& s = startAtTheCreationWindow();
    QWidget* window = creationWindow();
    ASSERT_NE(window, nullptr);
    auto* field = window->findChild<QLineEdit*>("name");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(window->focusWidget(), field);
    // The selection is what lets the typed text replace the proposed name. Without it the two
    // would be mixed and the title check below would fail.
    EXPECT_TRUE(field->hasSelectedText());
    // Typing replaces the proposed name; Return creates.
    QTest::keyClicks(field, QStringLiteral("Tastenfolge"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(settled());
    expectTheStudioAlone("Tastenfolge");

    // In the dialog over the studio window, Escape cancels it.
    newProject();
    ASSERT_NE(presentation().sheet(), nullptr);
    QWidget* focused = presentation().sheet()->focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName().toStdString(), "name");
    // The key goes to the name field, which has the focus, so the field must let Escape through to
    // the dialog.
    QTest::keyClick(focused, Qt::Key_Escape);
    drainMainQueue(std::chrono::milliseconds(50));
    expectTheStudioAlone("Tastenfolge");
    // A cancelled dialog must not leave a wish to open behind, or a later window update could
    // bring it back.
    EXPECT_FALSE(sessionCreation(s).wantsOpen);
}

// SIGTERM through the shell's own handlers ends the event loop from every start-up state at once, and the
// recovery copy that was waiting is written first.
TEST_F(FirstRoad, SignalEndsTheAppFromEveryStartupState) {
    // reach takes the store to the state under test and shown confirms that it is really on
    // screen. scanning chooses the store whose scanner stays at work, and openPanel adds a modal
    // file dialog.
    struct Case {
        const char* name;
        bool scanning = false;
        std::function<void(ShellTest&, StudioStore&)> reach;
        std::function<bool(StudioApplication&, StudioStore&)> shown;
        bool openPanel = false;
    };
    auto loading = [](StudioApplication& shell, StudioStore&) {
        return shell.loadingWindow() != nullptr && shell.loadingWindow()->isVisible();
    };
    auto creation = [](StudioApplication&, StudioStore& s) {
        QWidget* w = s.startupWindows().creationWindow();
        return w != nullptr && w->isVisible();
    };
    // "loading" does nothing after the shell is built. "failed scan" starts the application with a
    // scanner path that leads nowhere, so start-up ends in an error with the loading window still
    // up.
    const std::vector<Case> cases = {
        {"loading", false, [](ShellTest&, StudioStore&) {}, loading},
        {"scanning", true, [](ShellTest&, StudioStore& s) { startApplication(s); }, loading},
        {"failed scan", false, [](ShellTest&, StudioStore& s) { startApplication(s); },
         [](StudioApplication& shell, StudioStore& s) {
             return startup(s).error().has_value() && shell.loadingWindow() != nullptr &&
                    shell.loadingWindow()->isVisible();
         }},
        {"creation window", false, [](ShellTest&, StudioStore& s) { finishApplicationStartup(s); }, creation},
        {"open panel", false, [](ShellTest&, StudioStore& s) { finishApplicationStartup(s); }, creation,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears a release left by an earlier round, which could otherwise let this round's
        // scanner finish before the signal arrives.
        std::filesystem::remove(release());
        auto& s = c.scanning ? makeScanningStore() : makeStore([&] {
            auto env = environment();
            // Real dialogs in place of scripted answers, because the open panel case waits for an
            // actual QFileDialog.
            env.prompts = KorvelPodcast::makeWidgetPrompts();
            env.pluginScanner = tmp() + "/none"; // start-up without a scan
            return env;
        }());
        auto app = std::make_unique<StudioApplication>(s);
        // Installed before the state is reached, so that the signal goes to the shell and does not
        // end the test process by default.
        app->installSignalHandlers();
        c.reach(*this, s);
        drainMainQueue(std::chrono::milliseconds(50));
        app->updateWindows();
        EXPECT_TRUE(c.shown(*app, s));

        PodcastCore::Session waiting = PodcastCore::Session::podcast();
        // The case name makes the title unique, so a recovery file written in an earlier round
        // cannot satisfy the check at the end.
        waiting.title = std::string("Vor dem Signal: ") + c.name;
        // Not waited for: the copy is meant to be still outstanding when the signal comes, and the
        // shutdown has to see it through.
        s.recoveryWriter()->request(waiting, s.workRoot(),
                                    [](const std::string& error) { ADD_FAILURE() << error; });

        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If the signal does not end the loop, this does after 15 seconds. Code 99 then fails the
        // check for 0, where the test would otherwise hang.
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(15000);
        bool panelShown = false;
        QTimer poll;
        // Runs inside the event loop, so the signal finds the application at work. With a panel
        // expected it waits until the file dialog is modal, and it stops itself so that one signal
        // is sent.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!c.openPanel || qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr) {
                panelShown = c.openPanel;
                poll.stop();
                ::kill(::getpid(), SIGTERM);
            }
        });
        poll.start(20);
        // Queued so that the click happens inside exec(). A modal panel can hold the click until
        // it closes, and a direct call here could keep exec() from being reached.
        if (c.openPanel)
            QTimer::singleShot(0, [&] { click(s.startupWindows().creationWindow(), "sidebarOpen"); });
        const auto started = std::chrono::steady_clock::now();
        const int code = QApplication::exec();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(code, 0);
        EXPECT_LT(seconds, 5.0);
        // Guards the open panel case: had the watchdog ended the loop before the dialog appeared,
        // the flag would still be false.
        EXPECT_EQ(panelShown, c.openPanel);
        const std::string working = PodcastCore::SessionPaths::workingFile(s.workRoot());
        // Reads the file back from disk, which shows that the copy was complete and readable when
        // the loop ended.
        EXPECT_EQ(PodcastCore::SessionDocument::decode(TestSupport::readFile(working)).title, waiting.title);

        // A scanner still held back would keep the store scanning, so it is let go before the wait
        // below.
        releaseScanner();
        runUntil([&] { return !s.isScanningPlugins(); });
        // The shell goes first, then the background jobs finish and what they queued is delivered,
        // all before the next round replaces the store they refer to.
        app.reset();
        KorvelPodcast::longJobs().waitForDone();
        drainMainQueue(std::chrono::milliseconds(50));
    }
}
