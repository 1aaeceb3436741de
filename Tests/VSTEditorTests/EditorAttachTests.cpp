// The maker's editor embedded into a Qt window on a private Xvfb server: attach, the plug-in's resize
// requests, the run loop it registers, and detach.
#include "Support/PrivateXvfb.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "TestPlugins/TestEffectIDs.hpp"
#include "VSTHost/VSTHost.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Resizes {
    int calls = 0;
    int width = 0, height = 0;
    QWindow* window = nullptr;
};

void onResize(void* context, int32_t width, int32_t height) {
    auto* r = static_cast<Resizes*>(context);
    ++r->calls;
    r->width = width;
    r->height = height;
    if (r->window)
        r->window->resize(width, height);
}

int childCount(xcb_connection_t* c, xcb_window_t window) {
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), &error);
    if (!reply) {
        ADD_FAILURE() << "query_tree failed: " << (error ? int(error->error_code) : -1) << " connection "
                      << xcb_connection_has_error(c);
        std::free(error);
        return -1;
    }
    const int n = xcb_query_tree_children_length(reply);
    std::free(reply);
    return n;
}

std::string editorError(ZBVSTPlugin* p) {
    char buffer[1024];
    ZBVSTCopyEditorError(p, buffer, sizeof buffer);
    return buffer;
}

TEST(VSTEditorAttach, EmbedsResizesAndDetachesInAQtWindow) {
    TestSupport::Xvfb server;
    if (server.display.empty())
        GTEST_SKIP() << "Xvfb is not available";
    ::setenv("DISPLAY", server.display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    TestSupport::TempFolder runtime("editor-runtime");
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    int argc = 1;
    char name[] = "VSTEditorTests";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    char error[256];
    const std::string bundle = std::string(BRISOLETTE_TEST_PLUGINS) + "/BrisoletteTestFx.vst3";
    ZBVSTPlugin* p = ZBVSTCreate(bundle.c_str(), TestEffects::classID(TestEffects::gain).c_str(), 2, error,
                                 sizeof error, 48000);
    ASSERT_NE(p, nullptr) << error;

    int32_t width = 0, height = 0;
    ASSERT_EQ(ZBVSTEditorSize(p, &width, &height), 1);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    QWindow top;
    top.resize(width, height);
    top.show();
    // The editor's host is a native child of the editor window, as in the studio.
    QWindow window(&top);
    window.resize(width, height);
    window.create();
    window.show();
    const auto parent = static_cast<uintptr_t>(window.winId());
    app.processEvents();

    Resizes resizes{0, 0, 0, &window};
    ASSERT_EQ(ZBVSTAttachEditor(p, parent, onResize, &resizes), 1) << editorError(p);
    EXPECT_EQ(editorError(p), "");
    // The plug-in asked for 500 x 320 while being attached; the host confirmed the view's size after.
    EXPECT_EQ(resizes.calls, 2);
    EXPECT_EQ(resizes.width, 500);
    EXPECT_EQ(resizes.height, 320);

    xcb_connection_t* x = xcb_connect(server.display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    EXPECT_EQ(childCount(x, xcb_window_t(parent)), 1) << "the editor's window sits inside ours";

    // The run loop: the app watches the plug-in's descriptor and timer the way the studio does.
    int32_t fd = -1;
    ASSERT_EQ(ZBVSTRunLoopFileDescriptors(p, &fd, 1), 1);
    uint64_t timerID = 0;
    uint32_t interval = 0;
    ASSERT_EQ(ZBVSTRunLoopTimers(p, &timerID, &interval, 1), 1);
    EXPECT_EQ(interval, 50u);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] { ZBVSTRunLoopFileDescriptorReady(p, fd); });
    int fired = 0;
    QEventLoop loop; // not the application's quit, which would close the windows
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ZBVSTRunLoopTimerFired(p, timerID);
        if (++fired == 2)
            loop.quit();
    });
    timer.start(int(interval));
    loop.exec();
    EXPECT_EQ(fired, 2);

    EXPECT_EQ(static_cast<uintptr_t>(window.winId()), parent);
    EXPECT_EQ(childCount(x, xcb_window_t(parent)), 1);
    // A second attach is refused and changes nothing.
    EXPECT_EQ(ZBVSTAttachEditor(p, parent, onResize, &resizes), 0);
    EXPECT_EQ(editorError(p), "");

    // A later request of the plug-in (parameter 2 of the test effect) reaches the window.
    ZBVSTSetParameter(p, 2, 0.6);
    EXPECT_EQ(resizes.calls, 3);
    EXPECT_EQ(resizes.width, 600);
    app.processEvents();
    EXPECT_EQ(static_cast<uintptr_t>(window.winId()), parent);

    ZBVSTDetachEditor(p);
    EXPECT_EQ(childCount(x, xcb_window_t(parent)), 0);
    EXPECT_EQ(ZBVSTRunLoopFileDescriptors(p, nullptr, 0), 0);
    // A late request after detaching is refused and never reaches the callback.
    ZBVSTSetParameter(p, 2, 0.7);
    EXPECT_EQ(resizes.calls, 3);

    // Attaching again makes a new view.
    ASSERT_EQ(ZBVSTAttachEditor(p, parent, onResize, &resizes), 1);
    EXPECT_EQ(childCount(x, xcb_window_t(parent)), 1);
    ZBVSTDestroy(p); // detaches first
    EXPECT_EQ(childCount(x, xcb_window_t(parent)), 0);
    xcb_disconnect(x);
}

} // namespace
