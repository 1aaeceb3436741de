// The studio's editor windows under a private X server: the maker's view maps inside the window, the
// window follows the sizes the plug-in asks for (also from the plug-in's own thread), an oversized view
// gets the generic editor with the engine's text, and a request after closing is dropped.
#include "KorvelPodcast/Console/ParameterEditor.hpp"
#include "KorvelPodcast/Console/PluginEditorWindow.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"
#include "KorvelPodcast/Engine/NativePlugin.hpp"
#include "KorvelPodcast/Engine/PluginLoadValidation.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/PrivateXvfb.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "TestPlugins/TestEffectIDs.hpp"
#include "VSTHost/VSTHost.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace KorvelPodcast;

namespace {

PodcastCore::PluginInsert insertOf(TestEffects::Behaviour b, std::uint8_t n, std::string name) {
    PodcastCore::PluginInsert i;
    i.format = PodcastCore::PluginFormat::vst3;
    i.id = TestSupport::fixedID(n, 0x3D);
    i.bundlePath = std::string(BRISOLETTE_TEST_PLUGINS) + "/BrisoletteTestFx.vst3";
    i.classID = TestEffects::classID(b);
    i.name = std::move(name);
    i.vendor = "Brisolette Tests";
    return i;
}

int childCount(xcb_connection_t* c, xcb_window_t window) {
    auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!reply)
        return -1;
    const int n = xcb_query_tree_children_length(reply);
    std::free(reply);
    return n;
}

bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(PluginEditorWindow, MapsTheViewFollowsItsSizesAndFallsBackToTheGenericEditor) {
    TestSupport::Xvfb server;
    if (server.display.empty())
        GTEST_SKIP() << "Xvfb is not available";
    ::setenv("DISPLAY", server.display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    TestSupport::TempFolder runtime("editor-window-runtime");
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    int argc = 1;
    char name[] = "PluginEditorWindowTests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    installPluginWindows();
    // Every configuration passes: the load test has its own tests.
    PluginLoadValidation gate(
        "", [](const PodcastCore::PluginInsert&, std::int64_t, const std::string&, double) {});
    NativePlugin::setLoadValidation(&gate);

    auto gain = NativePlugin::create(insertOf(TestEffects::gain, 1, "Test Gain"), 2);
    PluginEditors::show(gain);
    auto* window = qobject_cast<PluginEditorWindow*>(PluginEditors::window(gain->descriptor().id));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->attached());
    EXPECT_EQ(window->parameterEditor(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Test Gain");
    EXPECT_EQ(window->size(), QSize(500, 320)) << "the size the view asked for while attaching";
    xcb_connection_t* x = xcb_connect(server.display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    auto* host = window->findChild<QWidget*>(QStringLiteral("pluginEditorHost"));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(childCount(x, xcb_window_t(host->winId())), 1) << "the maker's view maps inside the window";

    window->resizeContent(1200, 800);
    EXPECT_EQ(window->size(), QSize(1200, 800));
    window->resizeContent(9000, 400);
    EXPECT_EQ(window->size(), QSize(1200, 800));

    // A request from the plug-in's own thread is posted to the main thread.
    auto* handle = static_cast<ZBVSTPlugin*>(gain->handle());
    std::thread([handle] { ZBVSTSetParameter(handle, 2, 0.7); }).join();
    EXPECT_EQ(window->size(), QSize(1200, 800)) << "nothing is touched off the main thread";
    EXPECT_TRUE(waitFor([&] { return window->size() == QSize(700, 700); })) << window->size().width();

    // After closing, a late request from the plug-in's thread is dropped.
    QPointer<QWidget> closed = window;
    window->close();
    EXPECT_EQ(PluginEditors::count(), 0u);
    EXPECT_EQ(childCount(x, xcb_window_t(host->winId())), 0) << "detached before the window goes";
    std::thread([handle] { ZBVSTSetParameter(handle, 2, 0.9); }).join();
    EXPECT_TRUE(waitFor([&] { return closed.isNull(); }));
    QApplication::processEvents();

    // A view of 9000 x 400: the generic editor, resizable, with the engine's text.
    auto huge = insertOf(TestEffects::editorSize, 2, "Riesig");
    huge.parameters = {{"0", 0.9}, {"1", 0.04}};
    auto big = NativePlugin::create(huge, 2);
    PluginEditors::show(big);
    auto* fallback = qobject_cast<PluginEditorWindow*>(PluginEditors::window(huge.id));
    ASSERT_NE(fallback, nullptr);
    EXPECT_FALSE(fallback->attached());
    ASSERT_NE(fallback->parameterEditor(), nullptr);
    auto* problem = fallback->findChild<QLabel*>(QStringLiteral("parameterEditorProblem"));
    ASSERT_NE(problem, nullptr);
    EXPECT_EQ(problem->text(), "Das Plug-in meldet eine ungueltige Fenstergroesse.");
    EXPECT_EQ(fallback->size(), QSize(680, 430));

    // Quitting closes every window before the application goes.
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    app.exec();
    EXPECT_EQ(PluginEditors::count(), 0u);
    NativePlugin::setLoadValidation(nullptr);
    big.reset();
    gain.reset();
    xcb_disconnect(x);
}

} // namespace
