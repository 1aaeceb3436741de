// The start-up windows on the offscreen platform with a real main window: which window shows for each
// state, the coalescing of updates, the creation window's close button and the quit request.

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcastTests/Support/ScriptedPrompts.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"

#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace AppTest;
using namespace KorvelPodcast;

// Runs the start-up windows against a real store and main window. Changes to the store's state
// take effect when the main queue is drained, so a test sets state, drains, and then looks at the
// windows.
class StartupWindowsTest : public StoreTest {
  protected:
    std::unique_ptr<QMainWindow> main;
    // Raised by the quitHandler that start() installs. Tests that call start() in a loop set it
    // back to 0 for each round.
    int quits = 0;

    StartupWindows& windows() { return store->startupWindows(); }

    // A store whose main window carries the host, as the app's root does.
    StartupWindows& start() {
        StudioStore& s = makeStore();
        s.startupWindows().quitHandler = [this] { ++quits; };
        main = std::make_unique<QMainWindow>();
        main->resize(400, 300);
        // The main window is visible before the host is made, so a test can see whether binding
        // hides it.
        main->show();
        new StartupWindowHost(s, main.get());
        return s.startupWindows();
    }

    // Sets the three inputs and drains once afterwards, so the windows are settled for the
    // complete state when this returns.
    void set(bool finished, bool ready, bool presented) {
        startup(*store).setFinished(finished);
        startup(*store).setSessionReady(ready);
        sessionCreation(*store).setIsPresented(presented);
        drainMainQueue();
    }

    // Both window pointers are null while no such window exists, hence the check before
    // isVisible(); a missing window counts as not shown.
    bool loadingShown() { return windows().loadingWindow() && windows().loadingWindow()->isVisible(); }
    bool creationShown() { return windows().creationWindow() && windows().creationWindow()->isVisible(); }

    // Destroys the main window while the store still exists. Two tests also call this at the end
    // of each loop round, and gtest calls it once more, so it has to bear repeated calls.
    void TearDown() override {
        main.reset();
        StoreTest::TearDown();
    }
};

TEST_F(StartupWindowsTest, EachStateShowsItsWindow) {
    struct Row {
        bool finished, ready, presented;
        bool main, loading, creation;
    };
    // Unfinished start-up gives the loading window whatever the other flags say. Once finished, a
    // ready session gives the main window even with the dialog presented; without a session, the
    // dialog decides between the creation window and no window.
    const Row rows[] = {
        {false, false, false, false, true, false}, {false, true, true, false, true, false},
        {true, true, false, true, false, false},   {true, true, true, true, false, false},
        {true, false, true, false, false, true},   {true, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.finished << row.ready << row.presented);
        // Each row gets a new store and main window, so no row inherits windows from the one
        // before.
        start();
        set(row.finished, row.ready, row.presented);
        EXPECT_EQ(main->isVisible(), row.main);
        EXPECT_EQ(loadingShown(), row.loading);
        EXPECT_EQ(creationShown(), row.creation);
        TearDown();
        quits = 0;
    }
}

TEST_F(StartupWindowsTest, TheRunOfOneAppSession) {
    StartupWindows& w = start();
    // Bound while no session is ready: hidden at once, before any update ran.
    EXPECT_FALSE(main->isVisible());
    drainMainQueue();
    ASSERT_TRUE(loadingShown());
    QWidget* loading = w.loadingWindow();
    EXPECT_EQ(loading->size(), QSize(800, 600));
    EXPECT_TRUE(loading->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(loading->palette().color(QPalette::Window), QColor(Qt::black));

    // The dialog presented before start-up ends does not bring the creation window yet.
    sessionCreation(*store).setIsPresented(true);
    drainMainQueue();
    EXPECT_FALSE(w.creationWindow());
    // The same pointer as before: the update kept the loading window instead of building another.
    EXPECT_EQ(w.loadingWindow(), loading);

    startup(*store).setFinished(true);
    drainMainQueue();
    EXPECT_FALSE(w.loadingWindow());
    ASSERT_TRUE(creationShown());
    QWidget* creation = w.creationWindow();
    EXPECT_EQ(creation->size(), QSize(853, 710));
    EXPECT_EQ(creation->windowTitle().toStdString(), "Brisolette Pro · Session anlegen");
    EXPECT_TRUE(creation->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(creation->windowFlags() & Qt::WindowMinimizeButtonHint);

    // A created session: ready first, then the dialog ends.
    startup(*store).setSessionReady(true);
    // The dialog ends with a session ready, so quits stays 0 below. The same dismissal without a
    // session asks to quit, as CloseButtonOrCancelWithoutSessionQuitsOnce shows.
    sessionCreation(*store).setIsPresented(false);
    drainMainQueue();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(w.creationWindow());
    EXPECT_EQ(quits, 0);

    // Presenting the dialog over a ready session leaves it to the main window.
    sessionCreation(*store).setIsPresented(true);
    drainMainQueue();
    EXPECT_FALSE(w.creationWindow());

    // Closing the session: the main window goes, the creation window comes back.
    startup(*store).setSessionReady(false);
    // The dialog flag is still true from the step above, so dropping the ready flag alone gives
    // the state that shows the creation window.
    drainMainQueue();
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(creationShown());
    EXPECT_EQ(quits, 0);
}

TEST_F(StartupWindowsTest, ChangesWithinOneTurnGiveOneUpdate) {
    StartupWindows& w = start();
    // Runs the update left over from start(), so the count taken next does not include it.
    drainMainQueue();
    std::int64_t before = w.updates();
    startup(*store).setFinished(true);
    sessionCreation(*store).setIsPresented(true);
    sessionCreation(*store).setBusy(false);
    // An explicit request on top of the setters still joins the one pending update.
    w.schedule();
    drainMainQueue();
    EXPECT_EQ(w.updates(), before + 1);
    EXPECT_TRUE(creationShown());
}

TEST_F(StartupWindowsTest, BindingAReadyMainWindowLeavesItVisible) {
    StudioStore& s = makeStore();
    startup(s).setFinished(true);
    startup(s).setSessionReady(true);
    QMainWindow window;
    window.show();
    // Both flags were set before binding, so bind has no reason to hide the window, neither at
    // once nor in the update that follows.
    s.startupWindows().bind(&window);
    EXPECT_TRUE(window.isVisible());
    drainMainQueue();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(StartupWindowsTest, CloseButtonDuringACreationIsRefused) {
    StartupWindows& w = start();
    set(true, false, true);
    sessionCreation(*store).setBusy(true);
    drainMainQueue();
    // close() returns false when the close event is ignored. The window and the presented flag
    // must both survive while the creation is busy.
    EXPECT_FALSE(w.creationWindow()->close());
    drainMainQueue();
    EXPECT_TRUE(creationShown());
    EXPECT_TRUE(sessionCreation(*store).isPresented());
    EXPECT_EQ(quits, 0);
}

TEST_F(StartupWindowsTest, CloseButtonOrCancelWithoutSessionQuitsOnce) {
    for (bool button : {true, false}) {
        SCOPED_TRACE(button ? "close button" : "cancel");
        StartupWindows& w = start();
        set(true, false, true);
        // Both ways must end alike. The button's close() also returns false, yet the window is
        // gone after the drain: the update removes it, not the close event.
        if (button)
            EXPECT_FALSE(w.creationWindow()->close());
        else
            sessionCreation(*store).setIsPresented(false);
        drainMainQueue();
        EXPECT_FALSE(w.creationWindow());
        EXPECT_EQ(quits, 1);
        EXPECT_TRUE(w.closedCreation());
        // Further updates without a creation window ask nothing more.
        w.schedule();
        drainMainQueue();
        EXPECT_EQ(quits, 1);
        TearDown();
        quits = 0;
    }
}

TEST_F(StartupWindowsTest, ARunningStoreJobKeepsTheAppFromQuitting) {
    StartupWindows& w = start();
    set(true, false, true);
    // Same steps as a cancel that quits once; the busy store alone makes the difference.
    store->setIsBusy(true);
    sessionCreation(*store).setIsPresented(false);
    drainMainQueue();
    EXPECT_FALSE(w.creationWindow());
    EXPECT_EQ(quits, 0);
    store->setIsBusy(false);
}

TEST_F(StartupWindowsTest, OpenThenCancelBringsTheCreationWindowBack) {
    start();
    set(true, false, true);
    prompts->choose({}); // the open panel is cancelled
    // The wish to open must be set before the dialog ends, so the update that sees the dismissal
    // finds it. It is used up by the one panel, and the cancelled panel leads back to the creation
    // window instead of a quit.
    sessionCreation(*store).wantsOpen = true;
    sessionCreation(*store).setIsPresented(false);
    drainMainQueue();
    EXPECT_EQ(prompts->shownPanels.size(), 1u);
    EXPECT_FALSE(sessionCreation(*store).wantsOpen);
    EXPECT_TRUE(creationShown());
    EXPECT_EQ(quits, 0);
}

TEST_F(StartupWindowsTest, TheMainDelegateFiltersTheMainWindow) {
    struct Filter final : QObject {
        int closes = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close) {
                ++closes;
                // Returning true keeps the event from the window, but close() reports the event's
                // accepted state, so it must be ignored as well for close() to return false.
                event->ignore();
                return true;
            }
            return false;
        }
    };
    StartupWindows& w = start();
    Filter filter;
    // Set after the main window was bound: installed at once.
    w.setMainDelegate(&filter);
    set(true, true, false);
    EXPECT_FALSE(main->close());
    EXPECT_EQ(filter.closes, 1);
    EXPECT_EQ(w.mainDelegate(), &filter);
}
