// The app tests run in one QApplication on the offscreen platform, on the test's main thread.

#include "KorvelPodcast/Widgets/FocusedButtons.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt wants a private runtime folder before the first test makes its own.
    std::string runtime = "/tmp/brisolette-app-tests-" + std::to_string(::getuid());
    ::mkdir(runtime.c_str(), 0700);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Without a session bus the keyring calls of the in-app AI fail at once instead of starting one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brisolette-tests-have-no-bus", 0);
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // As in the app: Return presses the focused button.
    KorvelPodcast::WindowParts::returnPressesFocusedButton();
    return RUN_ALL_TESTS();
}
