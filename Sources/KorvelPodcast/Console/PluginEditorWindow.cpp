/*
 * Hosts a plug-in's editor in a window and serves the view's descriptors and timers from the Qt
 * event loop. The constructor tries to attach the native view and otherwise falls back to
 * showGeneric. While attached, watchRunLoop compares generations and rebuilds the notifiers and
 * timers. Size requests travel from resizePluginWindow through the token map to resizeOnMain and
 * resizeContent. closeEvent and the destructor both run detach, which therefore has to tolerate a
 * second call.
 */
#include "KorvelPodcast/Console/PluginEditorWindow.hpp"

#include "KorvelPodcast/Console/ParameterEditor.hpp"
#include "KorvelPodcast/Console/PluginSearchWindow.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "VSTHost/VSTHost.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QShortcut>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <mutex>

namespace KorvelPodcast {

namespace {

// The plug-in may ask for a size from any thread, also while its window closes: the callback's context
// is a token looked up here, never a pointer into the window.
std::mutex tokenLock;
// Token to insert id. An entry is added before the view is attached and erased in detach; access
// needs tokenLock, since lookups may come from other threads.
std::map<std::uintptr_t, Base::UUID> tokens;
// Starts at 1 because 0 in resizeToken_ means that no token is held.
std::uintptr_t nextToken = 1;

// The window whose view is being attached: not registered yet, but the view asks for its size meanwhile.
PluginEditorWindow* building = nullptr;

// Looks the window up by id at the moment of resizing. If none is registered, the window under
// construction is used, provided its insert id matches.
void resizeOnMain(const Base::UUID& id, int width, int height) {
    if (auto* w = qobject_cast<PluginEditorWindow*>(PluginEditors::window(id)))
        w->resizeContent(width, height);
    else if (building && building->plugin()->descriptor().id == id)
        building->resizeContent(width, height);
}

void resizePluginWindow(void* context, std::int32_t width, std::int32_t height) {
    std::optional<Base::UUID> id;
    {
        // The lock covers the lookup alone and is released before resizing, so no window code runs
        // while it is held.
        std::lock_guard guard(tokenLock);
        if (auto it = tokens.find(reinterpret_cast<std::uintptr_t>(context)); it != tokens.end())
            id = it->second;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!id || !app)
        return;
    // On the GUI thread the size is applied at once, so a request made during the attach call
    // still finds building set.
    if (QThread::currentThread() == app->thread()) {
        resizeOnMain(*id, width, height);
        return;
    }
    // The id is captured by value, since neither the context nor a window pointer may be relied on
    // when the queued call runs.
    QMetaObject::invokeMethod(
        app, [id = *id, width, height] { resizeOnMain(id, width, height); }, Qt::QueuedConnection);
}

// Null for an Audio Unit, which sends the constructor straight to showGeneric and makes
// watchRunLoop return.
ZBVSTPlugin* vst(const NativePlugin& p) {
    return p.isAudioUnit() ? nullptr : static_cast<ZBVSTPlugin*>(p.handle());
}

} // namespace

PluginEditorWindow::PluginEditorWindow(std::shared_ptr<NativePlugin> plugin) : plugin_(std::move(plugin)) {
    setObjectName(QStringLiteral("pluginEditorWindow"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    setWindowTitle(QString::fromStdString(plugin_->descriptor().name));
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.065f, 0.065f, 0.065f, 1));
    setPalette(dark);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    resize(680, 430);
    auto* closing = new QShortcut(QKeySequence::Close, this);
    closing->setContext(Qt::WindowShortcut);
    connect(closing, &QShortcut::activated, this, &QWidget::close);

    ZBVSTPlugin* handle = vst(*plugin_);
    if (handle) {
        std::int32_t width = 0, height = 0;
        // The maker's view needs a native X11 parent; offscreen there is none.
        if (ZBVSTEditorSize(handle, &width, &height) &&
            QGuiApplication::platformName() == QLatin1String("xcb")) {
            host_ = new QWidget(this);
            host_->setObjectName(QStringLiteral("pluginEditorHost"));
            // Gives host_ its own X11 window, whose id is passed as the view's parent. The next
            // attribute keeps its ancestors from being turned into native windows as well.
            host_->setAttribute(Qt::WA_NativeWindow);
            host_->setAttribute(Qt::WA_DontCreateNativeAncestors);
            column->addWidget(host_);
            setFixedSize(width, height);
            {
                // The token must be in the map before the attach call, because the view may ask
                // for a size while it is being attached.
                std::lock_guard guard(tokenLock);
                resizeToken_ = nextToken++;
                tokens[resizeToken_] = plugin_->descriptor().id;
            }
            const auto parent = static_cast<std::uintptr_t>(host_->winId());
            building = this;
            attached_ = ZBVSTAttachEditor(handle, parent, resizePluginWindow,
                                          reinterpret_cast<void*>(resizeToken_)) != 0;
            building = nullptr;
        }
        if (attached_) {
            // Run once at once to pick up what the view registered while attaching; the timer then
            // looks for changes every 250 ms.
            watchRunLoop();
            runLoopWatch_ = new QTimer(this);
            connect(runLoopWatch_, &QTimer::timeout, this, [this] { watchRunLoop(); });
            runLoopWatch_->start(250);
            return;
        }
        // Detached before host_ is deleted, so the parent window still exists during the call.
        // This also runs when the size query failed and no host was made.
        ZBVSTDetachEditor(handle);
        if (host_) {
            delete host_;
            host_ = nullptr;
        }
    }
    showGeneric();
}

PluginEditorWindow::~PluginEditorWindow() {
    detach();
}

void PluginEditorWindow::showGeneric() {
    // A failed attach may have left a fixed size behind. Both limits are lifted first, or the
    // resize below would stay bound to it.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(680, 430);
    generic_ = new ParameterEditor(plugin_, plugin_->parameters(), this);
    layout()->addWidget(generic_);
}

// Sizes outside 1 ... 8192 are dropped as a whole, not clamped: 900 by 0 changes nothing. With a
// native host the window is fixed to the requested size; otherwise it stays resizable by the user.
void PluginEditorWindow::resizeContent(int width, int height) {
    if (width < 1 || height < 1 || width > 8192 || height > 8192)
        return;
    if (host_)
        setFixedSize(width, height);
    else
        resize(width, height);
}

// Mirrors the view's run loop registrations in Qt objects, starting over whenever the generation
// number differs from the last one seen.
void PluginEditorWindow::watchRunLoop() {
    ZBVSTPlugin* handle = vst(*plugin_);
    if (!attached_ || !handle)
        return;
    const std::uint32_t generation = ZBVSTRunLoopGeneration(handle);
    // An unchanged generation is enough to stop if something is already being watched or the
    // number is 0. An unchanged non-zero generation with nothing watched asks again on the next
    // call.
    if (generation == runLoopGeneration_ && (!notifiers_.empty() || !timers_.empty() || generation == 0))
        return;
    runLoopGeneration_ = generation;
    for (QSocketNotifier* n : notifiers_)
        delete n;
    for (QTimer* t : timers_)
        delete t;
    notifiers_.clear();
    timers_.clear();
    std::int32_t fds[64];
    // The count is capped at the array size, so a larger returned number cannot make the loop read
    // past fds.
    const std::int32_t fdCount = std::min<std::int32_t>(ZBVSTRunLoopFileDescriptors(handle, fds, 64), 64);
    for (std::int32_t i = 0; i < fdCount; ++i) {
        auto* n = new QSocketNotifier(fds[i], QSocketNotifier::Read, this);
        const std::int32_t fd = fds[i];
        connect(n, &QSocketNotifier::activated, this, [this, fd] {
            if (ZBVSTPlugin* h = attached_ ? vst(*plugin_) : nullptr)
                ZBVSTRunLoopFileDescriptorReady(h, fd);
            watchRunLoop();
        });
        notifiers_.push_back(n);
    }
    std::uint64_t ids[64];
    std::uint32_t intervals[64];
    const std::int32_t timerCount =
        std::min<std::int32_t>(ZBVSTRunLoopTimers(handle, ids, intervals, 64), 64);
    for (std::int32_t i = 0; i < timerCount; ++i) {
        auto* t = new QTimer(this);
        const std::uint64_t id = ids[i];
        // attached_ is looked at when the timer fires, so the plug-in is not called once the view
        // has been detached. The id is copied because the ids array ends with this function.
        connect(t, &QTimer::timeout, this, [this, id] {
            if (ZBVSTPlugin* h = attached_ ? vst(*plugin_) : nullptr)
                ZBVSTRunLoopTimerFired(h, id);
        });
        // An interval of 0 is raised to 1 ms, as a zero QTimer would fire on each pass of the
        // event loop.
        t->start(int(std::max<std::uint32_t>(intervals[i], 1)));
        timers_.push_back(t);
    }
}

// The order matters: first the notifiers and timers go, so none can call into the view, then the
// token, so new size requests find no id, and last the view itself. Cleared lists, a zero token
// and a false attached_ make a repeated call do nothing.
void PluginEditorWindow::detach() {
    for (QSocketNotifier* n : notifiers_)
        delete n;
    for (QTimer* t : timers_)
        delete t;
    notifiers_.clear();
    timers_.clear();
    if (runLoopWatch_)
        runLoopWatch_->stop();
    if (resizeToken_) {
        std::lock_guard guard(tokenLock);
        tokens.erase(resizeToken_);
        resizeToken_ = 0;
    }
    if (attached_) {
        ZBVSTDetachEditor(vst(*plugin_));
        attached_ = false;
    }
}

// Detaches while host_ still exists. The deletion is deferred because the window is still handling
// its own event; the destructor's detach then finds nothing left to do.
void PluginEditorWindow::closeEvent(QCloseEvent* event) {
    detach();
    PluginEditors::forget(plugin_->descriptor().id, this);
    event->accept();
    deleteLater();
}

void installPluginWindows() {
    PluginEditors::setWindowFactory([](std::shared_ptr<NativePlugin> plugin) -> QWidget* {
        return new PluginEditorWindow(std::move(plugin));
    });
    PluginEditors::setSearchCloser([] { PluginSearchWindow::closeCurrent(); });
    // Repeated calls set the factory and closer again but connect the quit handler once. Without
    // an application the flag stays false, so a later call can still connect.
    static bool connected = false;
    if (!connected && QCoreApplication::instance()) {
        connected = true;
        // Static owners of widgets must let them go before the application does.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            PluginEditors::closeAll();
            PluginSearchWindow::closeCurrent();
            // The closed windows have asked for deferred deletion, which would otherwise wait for
            // an event loop that is ending. It has to follow the two closing calls.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
    }
}

} // namespace KorvelPodcast
