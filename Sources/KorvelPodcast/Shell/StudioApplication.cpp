#include "KorvelPodcast/Shell/StudioApplication.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/StudioSettingsDisplay.hpp"
#include "KorvelPodcast/Exchange/SessionXMLSheet.hpp"
#include "KorvelPodcast/Export/AudioExportSheet.hpp"
#include "KorvelPodcast/Export/DeliveryReviewSheet.hpp"
#include "KorvelPodcast/Export/StudioVideoExport.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreationContent.hpp"
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"
#include "KorvelPodcast/Production/MediaSyncSheet.hpp"
#include "KorvelPodcast/Production/ProductionWindow.hpp"
#include "KorvelPodcast/Production/SpeakerFollowSheet.hpp"
#include "KorvelPodcast/Settings/StudioSettings.hpp"
#include "KorvelPodcast/Shell/ApplicationLoadingView.hpp"
#include "KorvelPodcast/Shell/ApplicationStartup.hpp"
#include "KorvelPodcast/Shell/InstanceSocket.hpp"
#include "KorvelPodcast/Shell/StudioMenuBar.hpp"
#include "KorvelPodcast/Shell/StudioView.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/WordImportSheet.hpp"
#include "KorvelPodcast/Widgets/FocusedButtons.hpp"
#include "KorvelPodcast/Widgets/WindowParts.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KorvelPodcast {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

std::optional<std::string> usableDocument(const std::string& argument) {
    if (argument.empty() || argument.front() == '-')
        return std::nullopt;
    QString path = QString::fromStdString(argument);
    if (path.startsWith(QStringLiteral("file://"))) {
        QUrl url(path);
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QStringLiteral("localhost")))
            return std::nullopt;
        path = url.toLocalFile();
    } else if (path.contains(QStringLiteral("://"))) {
        return std::nullopt;
    }
    QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath()).toStdString();
}

} // namespace

std::optional<std::string> documentFromArguments(const std::vector<std::string>& arguments) {
    std::optional<std::string> chosen;
    for (const auto& argument : arguments)
        if (auto document = usableDocument(argument))
            chosen = document;
    return chosen;
}

std::string instanceSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return (folder + QStringLiteral("/brisolette-pro.sock")).toStdString();
}

// ---- main window ----

StudioMainWindow::StudioMainWindow(StudioApplication& shell, StudioStore& store)
    : QMainWindow(nullptr), shell_(shell), store_(&store) {
    setObjectName(QStringLiteral("studioMainWindow"));
    setWindowTitle(QStringLiteral("Korvel Brenhal Studio | Brisolette Pro"));
    resize(defaultWidth, defaultHeight);
    menus_ = new StudioMenuBar(
        store, [this] { shell_.requestQuit(); }, this);
    setMenuBar(menus_);
    auto* stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("studioApplicationRoot"));
    empty_ = new QWidget(stack);
    stack->addWidget(empty_);
    // Binds this window to the start windows, which keep it hidden until a session is ready.
    new StartupWindowHost(store, empty_);
    // "Neues Podcastprojekt" over an open session shows the new-session dialog over this window.
    presentSessionCreation(store, empty_);
    // "Audio exportieren …" (and the header's export button) show the export sheet over this window.
    presentAudioExport(store, this);
    // "Video exportieren …" and the two MP4 items show the video export sheet over this window.
    presentVideoExport(videoExport(store), StudioVideoExport::actions(store), this);
    // "XML-Schnittliste einlesen …" shows its preview sheet over this window.
    presentSessionXML(store, this);
    // "Exportkontrolle …" shows the delivery review over this window.
    presentDeliveryReview(store, this);
    // "Word-Änderungen einlesen …" and "Kundenfreigaben und Aufgaben …" show the Word import sheet.
    presentWordImport(store, this);
    // "Audio Sync …" shows its sheet over this window.
    presentMediaSync(store, this);
    // "Video folgt Audio …" too.
    presentSpeakerFollow(store, this);
    // The production window (versions, edit groups, camera cuts, diagnostics).
    presentProduction(store, this);
    setCentralWidget(stack);
    updateContent();
}

void StudioMainWindow::updateContent() {
    if (!store_)
        return;
    auto* stack = static_cast<QStackedWidget*>(centralWidget());
    bool ready = startup(*store_).finished() && startup(*store_).sessionReady();
    if (ready && view_ == nullptr) {
        view_ = new StudioView(*store_, stack);
        stack->addWidget(view_);
        if (indicator_)
            view_->setExternalAccessIndicator(indicator_);
    }
    stack->setCurrentWidget(ready ? static_cast<QWidget*>(view_) : empty_);
}

void StudioMainWindow::setExternalAccessIndicator(QWidget* indicator) {
    if (indicator_ && indicator_ != indicator)
        indicator_->deleteLater();
    indicator_ = indicator;
    if (indicator == nullptr)
        return;
    if (view_ != nullptr)
        view_->setExternalAccessIndicator(indicator);
    else {
        indicator->setParent(this);
        indicator->hide();
    }
}

void StudioMainWindow::closeEvent(QCloseEvent* event) {
    if (!shell_.windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the window that shows a session ends the application; during start-up it does not.
    if (store_ && startup(*store_).sessionReady())
        QTimer::singleShot(0, &shell_, [shell = &shell_] { shell->requestQuit(); });
}

// ---- application ----

StudioApplication::StudioApplication(StudioStore& store) : store_(&store) {
    WindowParts::wheelChangesOnlyFocusedFields();
    WindowParts::returnPressesFocusedButton();
    auto& windows = store.startupWindows();
    windows.loadingView = [](StudioStore& owner) -> QWidget* { return new ApplicationLoadingView(owner); };
    QPointer<StudioApplication> self(this);
    windows.quitHandler = [self] {
        if (self)
            self->requestQuit();
    };
    window_ = std::make_unique<StudioMainWindow>(*this, store);
    // External access: activation and its indicator in the status bar, which opens the AI settings page,
    // once the window has painted its first frame.
    QPointer<StudioStore> weakStore(&store);
    QPointer<StudioMainWindow> window(window_.get());
    activateExternalAccessAfterFirstPaint(*window_, store, [weakStore, window] {
        if (!weakStore || !window)
            return;
        window->setExternalAccessIndicator(
            new ExternalAccessIndicator(weakStore->externalAccess(), [weakStore] {
                if (weakStore)
                    StudioSettings::showSettings(*weakStore, StudioSettingsTab::ai);
            }));
    });
    connect(&startup(store), &ApplicationStartupDisplay::changed, window_.get(),
            &StudioMainWindow::updateContent);
}

StudioApplication::~StudioApplication() {
    if (signals_ != nullptr) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    if (store_) {
        store_->startupWindows().quitHandler = nullptr;
        store_->startupWindows().loadingView = nullptr;
    }
}

QWidget* StudioApplication::loadingWindow() const {
    return store_ ? store_->startupWindows().loadingWindow() : nullptr;
}

void StudioApplication::start() {
    updateWindows();
    if (store_)
        startApplication(*store_);
}

void StudioApplication::updateWindows() {
    if (!store_)
        return;
    window_->updateContent();
    store_->startupWindows().update();
}

void StudioApplication::openDocuments(const std::vector<std::string>& paths) {
    auto document = documentFromArguments(paths);
    if (!document || !store_)
        return;
    openProjectWhenReady(*store_, *document);
    if (window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    }
}

bool StudioApplication::windowShouldClose() {
    // On the way out after a signal the recovery state is written already and nobody can answer.
    if (terminating_)
        return true;
    bool approved = !store_ || store_->shouldClose();
    approvedSession_.reset();
    if (approved && store_)
        approvedSession_ = store_->session();
    return approved;
}

bool StudioApplication::shouldTerminate() {
    if (!store_)
        return true;
    if (approvedSession_ && *approvedSession_ == store_->session() && !store_->isRecording() &&
        !store_->isBusy() && !store_->isSaving) {
        try {
            store_->recoveryWriter()->flush();
            return true;
        } catch (const std::exception& error) {
            studioStatus(*store_).setStatus(std::string("Wiederherstellung fehlgeschlagen: ") + error.what());
            return false;
        }
    }
    return store_->shouldClose();
}

void StudioApplication::requestQuit() {
    if (terminating_ || !shouldTerminate())
        return;
    willTerminate();
    QApplication::quit();
}

void StudioApplication::terminateNow() {
    if (terminating_)
        return;
    if (store_) {
        try {
            store_->recoveryWriter()->flush();
        } catch (const std::exception& error) {
            // Nobody is asked on a signal; the reason goes to the log the session leaves.
            qWarning("Wiederherstellung fehlgeschlagen: %s", error.what());
        }
    }
    willTerminate();
    // Not quit(): that closes the windows first and gives up when one refuses, as the creation window
    // and a dialog during a creation do. exit() ends every running loop, a modal panel's included.
    QCoreApplication::exit(0);
}

void StudioApplication::willTerminate() {
    terminating_ = true;
    if (store_) {
        store_->externalAccess().stopServer();
        // An export still running when the app goes moves nothing into place after the user left.
        if (auto& cancel = audioExport(*store_).cancellation)
            cancel->cancel();
        // So does an import or a gluing run; the worker pool is joined when the application object goes.
        if (const auto* running = mediaImport(*store_).cancellation())
            running->cancel();
    }
    if (server_ != nullptr)
        server_->close();
}

bool StudioApplication::becomeSingleInstance(const std::vector<std::string>& documents) {
    QString path = QString::fromStdString(instanceSocketPath());
    // Two programs starting at once must not both become the first. An flock, not a QLockFile: that one
    // waits for the disk (fdatasync) before the first window, and the kernel drops an flock with its holder.
    // A name of its own: an earlier build's QLockFile would take this empty file for a foreign lock.
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".flock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return true;
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    bool locked = false;
    for (int waited = 0; !(locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0) && waited < 5000; waited += 10)
        ::usleep(10'000);
    if (!locked)
        return true;
    std::string message;
    if (auto document = documentFromArguments(documents))
        message = *document + '\n';
    message += '\n';
    if (sendToInstance(path.toStdString(), message, 500))
        return false;
    server_ = new InstanceServer([this](std::vector<std::string> paths) { openForwarded(paths); }, this);
    if (const auto failed = server_->listen(path.toStdString()))
        qWarning("Brisolette Pro: %s", failed->c_str());
    return true;
}

void StudioApplication::openForwarded(const std::vector<std::string>& paths) {
    openDocuments(paths);
    if (window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
    } else if (QWidget* loading = loadingWindow()) {
        loading->raise();
    }
}

void StudioApplication::installSignalHandlers() {
    if (signals_ != nullptr || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    signals_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signals_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        terminateNow();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace KorvelPodcast
