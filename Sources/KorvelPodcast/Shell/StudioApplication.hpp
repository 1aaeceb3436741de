#pragma once

// The program's shell: the one main window (1390 × 960, the studio view once a session is ready), the
// close and terminate checks, documents handed over on the command line or by a second instance, the
// loading view and the terminate path for the start windows, and the non-interactive terminate path of
// SIGTERM and SIGHUP.
// One per process, made after the QApplication and the store. Main thread only.
//
// A menu test holds that every disabled item waits for something it needs. Start-up runs from a zero-delay timer
// after exec() starts, never from a showEvent (the main window stays hidden). setQuitOnLastWindowClosed(false),
// Fusion with the fixed dark palette (StudioColors::darkPalette), Qt's own dialogs (AA_DontUseNativeDialogs) in
// German.
//
// Documents come from argv (local, existing, last wins) and from a second instance through the forwarder socket
// $XDG_RUNTIME_DIR/brisolette-pro.sock; an flock on brisolette-pro.sock.flock beside it serialises two starts (the
// kernel drops it with its holder; a QLockFile would fdatasync, and an older build's would wait its full time-out on
// an empty lock file, hence the name).
//
// SIGTERM/SIGHUP reach terminateNow() through a socket pair and a QSocketNotifier; it flushes the recovery writer
// and ends with QCoreApplication::exit(0), not quit(), which gives up when a window refuses to close (the creation
// window, a dialog during a creation) and so would not end the app from the start windows.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QMainWindow>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace KorvelPodcast {

class InstanceServer;
class StudioApplication;
class StudioMenuBar;
class StudioStore;
class StudioView;

// The documents given as arguments: local paths that exist, options and anything else left out; the
// last one wins (empty when none is usable).
std::optional<std::string> documentFromArguments(const std::vector<std::string>& arguments);

// The socket of the single-instance forwarder in $XDG_RUNTIME_DIR (the temporary folder without one).
std::string instanceSocketPath();

class StudioMainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int defaultWidth = 1390;
    static constexpr int defaultHeight = 960;

    StudioMainWindow(StudioApplication& shell, StudioStore& store);

    StudioView* studioView() const { return view_; }
    StudioMenuBar* studioMenuBar() const { return menus_; }
    // Shows the studio view when start-up has finished with a session, else an empty content.
    void updateContent();
    // Puts the external access indicator into the status bar's indicator place (kept until the
    // studio view exists); the window takes ownership.
    void setExternalAccessIndicator(QWidget* indicator);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    StudioApplication& shell_;
    QPointer<StudioStore> store_;
    StudioMenuBar* menus_ = nullptr;
    StudioView* view_ = nullptr;
    QWidget* empty_ = nullptr;
    QPointer<QWidget> indicator_;
};

class StudioApplication final : public QObject {
    Q_OBJECT

  public:
    explicit StudioApplication(StudioStore& store);
    ~StudioApplication() override;

    StudioMainWindow& mainWindow() { return *window_; }
    QWidget* loadingWindow() const;

    // The first turn of the event loop: binds the start windows and starts the start-up work.
    void start();

    // Documents from the system (arguments, a second instance): local existing files only, the last wins.
    void openDocuments(const std::vector<std::string>& paths);

    // The main window's close check; remembers the approved session.
    bool windowShouldClose();
    // The application's terminate check: true lets it end.
    bool shouldTerminate();
    // Runs the terminate check and, when it agrees, ends the application.
    void requestQuit();
    // SIGTERM/SIGHUP: writes the recovery state, stops the IPC server and ends without asking.
    void terminateNow();

    // Listens for forwarded documents; false when another instance answers (it got the documents).
    bool becomeSingleInstance(const std::vector<std::string>& documents);
    // Routes SIGTERM and SIGHUP into terminateNow.
    void installSignalHandlers();

    // Brings the windows in line with the start-up state now.
    void updateWindows();

  private:
    void willTerminate();
    void openForwarded(const std::vector<std::string>& paths);

    QPointer<StudioStore> store_;
    std::unique_ptr<StudioMainWindow> window_;
    std::optional<PodcastCore::Session> approvedSession_;
    InstanceServer* server_ = nullptr;
    QSocketNotifier* signals_ = nullptr;
    bool terminating_ = false;
};

} // namespace KorvelPodcast
