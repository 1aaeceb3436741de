/*
 * Derives the visible window from the current state instead of tracking transitions. Signals, a
 * newly bound main window and the creation window's close button lead to schedule(), and the
 * queued update() reads the start-up and session-creation displays afresh. A finished start-up
 * with a ready session shows the main window, an unfinished one the loading window, and otherwise
 * the creation window stands while its dialog is presented. update() does nothing until bind() has
 * supplied a main window. The two smaller windows are built when first needed and taken down by
 * dropLoading() and dropCreation().
 */
#include "KorvelPodcast/Lifecycle/StartupWindows.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/DarkAppearance.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreationContent.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace KorvelPodcast {

namespace {

// Frameless, so it is moved by dragging its background.
class LoadingWindow final : public QWidget {
  public:
    LoadingWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Keeps the pointer's offset from the frame's corner. With the window at (100, 80), a
        // press at (130, 95) stores (30, 15), and dragging to (200, 150) then moves the window to
        // (170, 135).
        if (event->button() == Qt::LeftButton)
            grab_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // A move event names no single button, so the held ones are tested through buttons().
        if (event->buttons() & Qt::LeftButton)
            move(event->globalPosition().toPoint() - grab_);
        QWidget::mouseMoveEvent(event);
    }

  private:
    QPoint grab_;
};

// Its close button asks the coordinator; the window itself never closes on it.
class CreationWindow final : public QWidget {
  public:
    explicit CreationWindow(StartupWindows& owner)
        : QWidget(nullptr,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          owner_(&owner) {}
    // After this closeEvent() accepts a close without asking, which dropCreation() relies on.
    void release() { owner_ = nullptr; }

  protected:
    void closeEvent(QCloseEvent* event) override {
        // While the store exists the answer is false, so the window stays up until update() takes
        // it down.
        if (owner_ && !owner_->windowShouldClose(this)) {
            event->ignore();
            return;
        }
        event->accept();
    }

  private:
    QPointer<StartupWindows> owner_;
};

// The window needs its final size first. An 800 by 600 window in an area of 1920 by 1040 at the
// origin has the centre (959, 519) and lands at (559, 219).
void centre(QWidget& window) {
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

void front(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

// Until the app shell's loading view comes: the start-up message, centred in white on black.
QWidget* standInLoadingView(StudioStore& store) {
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName("startupMessage");
    label->setStyleSheet("color: white; background: black;");
    ApplicationStartupDisplay& startup = KorvelPodcast::startup(store);
    auto show = [label, &startup] { label->setText(QString::fromStdString(startup.message())); };
    show();
    // The label is the connection's context, so the connection ends with it and the lambda never
    // writes to a deleted label.
    QObject::connect(&startup, &ApplicationStartupDisplay::changed, label, show);
    return label;
}

// Adding the content to the layout makes it a child of the window, which then deletes it. A null
// content leaves the window empty.
void hostContent(QWidget& window, QWidget* content) {
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content != nullptr)
        layout->addWidget(content);
}

} // namespace

StartupWindows::StartupWindows(StudioStore* store) : store_(store) {
    if (QCoreApplication::instance() != nullptr)
        QGuiApplication::setQuitOnLastWindowClosed(false);
}

// The closed loading window is freed with the members here, without waiting for a timer.
StartupWindows::~StartupWindows() {
    dropLoading();
    dropCreation();
}

// The constructor takes only a StudioStore, so the downcast holds. The result is null once the
// store is destroyed.
StudioStore* StartupWindows::store() const {
    return static_cast<StudioStore*>(store_.data());
}

void StartupWindows::setMainDelegate(QObject* delegate) {
    // The old filter must go before the pointer is replaced, or it would keep filtering the main
    // window's events.
    if (mainWindow_ && mainDelegate_)
        mainWindow_->removeEventFilter(mainDelegate_);
    mainDelegate_ = delegate;
    if (mainWindow_ && mainDelegate_)
        mainWindow_->installEventFilter(mainDelegate_);
}

void StartupWindows::requestQuit() {
    if (quitHandler)
        quitHandler();
    else
        QCoreApplication::quit();
}

void StartupWindows::bind(QWidget* window) {
    // Binding the same window again keeps its filter. Qt does not install a filter twice, it only
    // moves it to the front.
    if (mainWindow_ && mainDelegate_ && mainWindow_ != window)
        mainWindow_->removeEventFilter(mainDelegate_);
    mainWindow_ = window;
    if (window != nullptr && mainDelegate_)
        window->installEventFilter(mainDelegate_);
    StudioStore* owner = store();
    // Hidden at once rather than in the queued update, so the main window does not show before a
    // session is ready. A missing store counts as not ready.
    if (window != nullptr && !(owner != nullptr && startup(*owner).sessionReady()))
        window->hide();
    schedule();
}

void StartupWindows::schedule() {
    if (queued_)
        return;
    queued_ = true;
    QPointer<StartupWindows> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            // Cleared before update() runs, so a change signalled during the update can queue
            // another. Five requests before this point still give one update.
            self->queued_ = false;
            self->update();
        },
        Qt::QueuedConnection);
}

void StartupWindows::dropLoading() {
    // Moving the pointer out first leaves loadingWindow_ null during close(), and a second call
    // finds nothing to do.
    if (auto window = std::move(loadingWindow_)) {
        window->close();
        retiredLoading_ = std::move(window);
    }
}

void StartupWindows::freeRetiredLoading() {
    if (retiredLoading_)
        QTimer::singleShot(0, this, [this] { retiredLoading_.reset(); });
}

void StartupWindows::dropCreation() {
    if (auto window = std::move(creationWindow_)) {
        // Must precede close(), otherwise closeEvent() would ask windowShouldClose() and refuse.
        // The cast holds because update() stores only a CreationWindow here.
        static_cast<CreationWindow*>(window.get())->release();
        window->close();
        window.reset();
    }
}

void StartupWindows::update() {
    StudioStore* owner = store();
    if (owner == nullptr || !mainWindow_)
        return;
    ++updates_;
    ApplicationStartupDisplay& startup = KorvelPodcast::startup(*owner);
    SessionCreationDisplay& creation = sessionCreation(*owner);

    if (startup.finished() && startup.sessionReady()) {
        // Brought forward only when hidden, so later state changes do not pull the focus back to a
        // main window already on screen.
        if (!mainWindow_->isVisible()) {
            front(*mainWindow_);
            mainWindow_->setFocus();
        }
        dropLoading();
        dropCreation();
        freeRetiredLoading();
        return;
    }
    mainWindow_->hide();

    if (!startup.finished()) {
        if (!loadingWindow_) {
            auto window = std::make_unique<LoadingWindow>();
            window->setObjectName("loadingWindow");
            window->setFixedSize(loadingWidth, loadingHeight);
            QPalette black = window->palette();
            black.setColor(QPalette::Window, Qt::black);
            window->setPalette(black);
            window->setAutoFillBackground(true);
            hostContent(*window, loadingView ? loadingView(*owner) : standInLoadingView(*owner));
            centre(*window);
            loadingWindow_ = std::move(window);
        }
        front(*loadingWindow_);
        return;
    }

    dropLoading();
    if (creation.isPresented()) {
        // A dialog presented again may ask to quit again when it goes away.
        closedCreation_ = false;
        if (!creationWindow_) {
            auto window = std::make_unique<CreationWindow>(*this);
            window->setObjectName("creationWindow");
            window->setWindowTitle(QString::fromUtf8(creationTitle));
            window->setFixedSize(creationWidth, creationHeight);
            hostContent(*window, creationView ? creationView(*owner)
                                              : new SessionCreationContent(*owner, sessionCreation(*owner)));
            applyDarkAppearance(*window);
            centre(*window);
            creationWindow_ = std::move(window);
        }
        front(*creationWindow_);
        freeRetiredLoading();
        return;
    }
    // Without a creation window there is no dismissal to handle, so a dialog not yet presented
    // does not end the application.
    if (!creationWindow_)
        return;
    dropCreation();
    // Leaving the dialog to open an existing session is no reason to quit. The flag is consumed
    // first, so it cannot affect a later dismissal.
    if (creation.wantsOpen) {
        creation.wantsOpen = false;
        owner->openDialog();
        return;
    }
    if (owner->isBusy() || closedCreation_)
        return;
    // Set before requestQuit(), so a quit handler already reads closedCreation() as true.
    closedCreation_ = true;
    requestQuit();
}

bool StartupWindows::windowShouldClose(QWidget*) {
    StudioStore* owner = store();
    if (owner == nullptr)
        return true;
    SessionCreationDisplay& creation = sessionCreation(*owner);
    // During a running creation the click has no effect. Otherwise the window is destroyed by the
    // queued update, not inside its own close event.
    if (!creation.busy()) {
        creation.setIsPresented(false);
        schedule();
    }
    return false;
}

StartupWindowBridge::StartupWindowBridge(StudioStore& store, QObject* parent) : QObject(parent) {
    // The signals may arrive after the store is gone, so the lambda holds it weakly.
    QPointer<StudioStore> weak(&store);
    auto forward = [weak] {
        if (weak)
            weak->startupWindows().schedule();
    };
    connect(&startup(store), &ApplicationStartupDisplay::changed, this, forward);
    connect(&sessionCreation(store), &SessionCreationDisplay::changed, this, forward);
}

StartupWindowHost::StartupWindowHost(StudioStore& store, QWidget* parent)
    : QWidget(parent), owner_(&store.startupWindows()) {
    setFixedSize(0, 0);
    new StartupWindowBridge(store, this);
    // Covers a host constructed with a parent; event() covers one that is given its parent later.
    bindWindow();
}

bool StartupWindowHost::event(QEvent* event) {
    // The base class handles the event first. By the time ParentChange arrives, parentWidget()
    // already gives the new parent.
    bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        bindWindow();
    return handled;
}

void StartupWindowHost::bindWindow() {
    // A widget without a parent is its own window: only a real ancestor window is bound.
    if (parentWidget() != nullptr && owner_)
        owner_->bind(window());
}

} // namespace KorvelPodcast
