// One program for both sides: without arguments the GoogleTest parent, with --walk-child one walk in a
// child process (with --walk-recover the start after its crash step). Both run on the offscreen platform.

#include "StudioWalkerTests/Walker.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string runtime = "/tmp/brisolette-app-tests-" + std::to_string(::getuid());
    ::mkdir(runtime.c_str(), 0700);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Without a session bus the keyring calls of the in-app AI fail at once instead of starting one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brisolette-tests-have-no-bus", 0);
    if (argc > 1 && std::strcmp(argv[1], "--walk-child") == 0) {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return Walker::childMain(argc, argv);
    }
    // --walk-recover HOME EXPECTED DOCUMENT: the start after a crash step, on the crashed child's HOME.
    if (argc > 1 && std::strcmp(argv[1], "--walk-recover") == 0) {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return Walker::recoverMain(argc, argv);
    }
    // --walk-shrink FILE [STEPS]: replays a kept or recorded sequence and shrinks it while it fails alike.
    if (argc > 2 && std::strcmp(argv[1], "--walk-shrink") == 0) {
        QApplication app(argc, argv);
        return Walker::shrinkMain(argv[2]);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
