// The single-instance socket: what a second start writes reaches the first as lines, from our own sender and
// from python3's socket module (the wire format an earlier build's QLocalSocket used); the socket replaces a
// stale file, only its user can reach it, and it goes with the server.
#include "KorvelPodcast/Shell/InstanceSocket.hpp"
#include "Support/TempFolder.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace KorvelPodcast;

namespace {

struct Listening {
    TestSupport::TempFolder folder{"instance-socket"};
    std::string path = folder.path + "/brisolette-pro.sock";
    std::optional<std::vector<std::string>> got;
    InstanceServer server{[this](std::vector<std::string> lines) { got = std::move(lines); }, nullptr};

    // Serves the event loop until a connection was read or `ms` passed.
    void await(int ms = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (!got && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

// python3 connects and writes `message`, as a second start of another build would; runs beside the event
// loop.
void sendFromPython(Listening& l, const std::string& message) {
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         // The server may end a connection that sends too much before all of it is written.
         QStringLiteral("import os, socket, sys\ns = socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                        "try:\n    s.sendall(os.fsencode(sys.argv[2]))\nexcept OSError:\n    pass\n"),
         QString::fromStdString(l.path), QString::fromStdString(message)});
    ASSERT_TRUE(python.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    while (python.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

} // namespace

TEST(InstanceSocket, ASecondStartsLinesReachTheFirst) {
    struct Case {
        const char* name;
        std::string message;
        std::vector<std::string> lines;
        bool python;
    };
    const std::vector<Case> cases{
        {"a document", "/home/a/Folge 12.zbpod\n\n", {"/home/a/Folge 12.zbpod"}, false},
        {"no document", "\n", {}, false},
        {"spaces around, lines after the empty one",
         "  /x/Show.zbpod \r\n\n/y/ignored\n",
         {"/x/Show.zbpod"},
         false},
        {"from python3", "/home/ü/Folge.zbpod\n\n", {"/home/ü/Folge.zbpod"}, true},
    };
    for (const auto& c : cases) {
        Listening l;
        ASSERT_EQ(l.server.listen(l.path), std::nullopt) << c.name;
        if (c.python)
            sendFromPython(l, c.message);
        else
            EXPECT_TRUE(sendToInstance(l.path, c.message, 500)) << c.name;
        l.await();
        ASSERT_TRUE(l.got.has_value()) << c.name;
        EXPECT_EQ(*l.got, c.lines) << c.name;
    }
}

TEST(InstanceSocket, OnlyItsUserReachesItAStaleOneIsReplacedAndItGoesWithTheServer) {
    Listening l;
    std::ofstream(l.path) << "left by an instance that crashed";
    ASSERT_EQ(l.server.listen(l.path), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(l.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    l.server.close();
    EXPECT_NE(::stat(l.path.c_str(), &info), 0) << "the socket file stays after the server closed";
    EXPECT_FALSE(sendToInstance(l.path, "\n", 500)) << "nobody listens";
}

TEST(InstanceSocket, AnOversizedMessageIsNotRead) {
    Listening l;
    ASSERT_EQ(l.server.listen(l.path), std::nullopt);
    const std::string huge(InstanceServer::limit + 4096, 'a');
    sendFromPython(l, huge + "\n\n");
    l.await(500);
    EXPECT_FALSE(l.got.has_value());
}
