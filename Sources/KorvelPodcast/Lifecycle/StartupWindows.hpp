#pragma once

// Which of the three start-up windows is visible: the frameless loading window while start-up runs, the
// session-creation window while no session is ready, or the studio's main window once one is. It learns
// of the main window and of every state change through a zero-size host widget with its signal bridge,
// and asks the application to quit when the creation window goes away without a session. Main thread only.
//
// A zero-size StartupWindowHost in the main window binds it and owns the StartupWindowBridge, which turns every
// change of ApplicationStartupDisplay and SessionCreationDisplay into one coalesced schedule() on the main queue.
// Quitting goes through the quitHandler seam (the app shell's close checks), the main window's close checks through
// setMainDelegate (an event filter), the loading window's content through loadingView (a label with the start-up
// message until the shell's view comes).
//
// The loading window is closed when start-up ends but freed only on the turn after the next window was asked to
// show: freeing it waits on the display for its backing store and unmaps its images.
//
// Start-up waits for no disk before the first window: the new work folder is made at once, and its entry in the work
// folders' folder is synced by the first job on the recovery queue
// (ProjectFiles::createWorkDirectory(RecoveryQueue&), Storage/QueuedWorkFolder.hpp), so every recovery write is
// ordered after it.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

namespace KorvelPodcast {

class StudioStore;

class StartupWindows final : public QObject {
    Q_OBJECT

  public:
    static constexpr int loadingWidth = 800;
    static constexpr int loadingHeight = 600;
    static constexpr int creationWidth = 853;
    static constexpr int creationHeight = 710;
    static constexpr const char* creationTitle = "Brisolette Pro · Session anlegen";

    // Holds the store weakly. Closing the last window no longer quits the application: the main window is
    // hidden while the other two come and go.
    explicit StartupWindows(StudioStore* store);
    ~StartupWindows() override;

    StudioStore* store() const;
    QWidget* mainWindow() const { return mainWindow_; }
    QWidget* loadingWindow() const { return loadingWindow_.get(); }
    QWidget* creationWindow() const { return creationWindow_.get(); }
    bool closedCreation() const { return closedCreation_; }

    // The app shell's close checks, installed as event filter on the main window (held weakly); a main
    // window already bound gets it at once.
    QObject* mainDelegate() const { return mainDelegate_; }
    void setMainDelegate(QObject* delegate);

    // The loading window's content; a label with the start-up message until the app shell gives its view.
    std::function<QWidget*(StudioStore&)> loadingView;
    // The creation window's content; the new-session dialog unless replaced.
    std::function<QWidget*(StudioStore&)> creationView;
    // The application's normal termination path with its checks; QCoreApplication::quit() until the app
    // shell wires its own.
    std::function<void()> quitHandler;
    void requestQuit();

    void bind(QWidget* window);
    // One update on the main queue, however often it is asked for within one turn.
    void schedule();
    void update();
    // The creation window's close button: never closes it directly; without a running creation it ends
    // the dialog's presentation. False while the store exists.
    bool windowShouldClose(QWidget* window);

    // Updates run so far (for tests of the coalescing).
    std::int64_t updates() const { return updates_; }

  private:
    void dropLoading();
    void dropCreation();
    // Frees a closed loading window on the next turn of the event loop, once the window that follows it has
    // been asked to show.
    void freeRetiredLoading();

    QPointer<QObject> store_;
    QPointer<QWidget> mainWindow_;
    QPointer<QObject> mainDelegate_;
    std::unique_ptr<QWidget> loadingWindow_;
    // Closed, not yet freed: freeing it waits on the display (its backing store) and unmaps its images,
    // which the session's window need not wait for.
    std::unique_ptr<QWidget> retiredLoading_;
    std::unique_ptr<QWidget> creationWindow_;
    bool queued_ = false;
    bool closedCreation_ = false;
    std::int64_t updates_ = 0;
};

// Forwards every change of the start-up state and of the new-session dialog's state to schedule().
class StartupWindowBridge final : public QObject {
    Q_OBJECT

  public:
    StartupWindowBridge(StudioStore& store, QObject* parent = nullptr);
};

// The zero-size widget the main window's root carries: once it is in a window it binds that window to the
// store's start-up windows; it owns the bridge.
class StartupWindowHost final : public QWidget {
    Q_OBJECT

  public:
    StartupWindowHost(StudioStore& store, QWidget* parent = nullptr);
    StartupWindows* owner() const { return owner_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void bindWindow();
    QPointer<StartupWindows> owner_;
};

} // namespace KorvelPodcast
