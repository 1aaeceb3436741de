// The real Wendmoor executable over pipes: options, the line transport, and tool calls against the demo
// app (a real IPC server) that admits only Wendmoor's own code hash.

#include "Fixtures.hpp"

#include "Support/Process.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace CommandAPI;
using TestSupport::Process;
using WendmoorTest::at;

namespace {

// Start-up order matters here: wendmoor is built from bin, and constants of one file are
// initialised from top to bottom.
const std::string bin = BRISOLETTE_BIN_DIR;
const std::string wendmoor = bin + "/Wendmoor";
const std::string notRunning = "Brisolette Pro läuft nicht, oder der externe Zugriff ist ausgeschaltet "
                               "(Einstellungen › KI & Integrationen › Externe KI über MCP).";

// A last line without a line feed still counts, and a final line feed adds no empty line: "a\n\nb"
// gives "a", "" and "b", while "a\n" gives just "a".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        out.push_back(text.substr(start, lf - start));
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// The id is pasted in unquoted, so "1" is sent as a number. The line feed is left to the caller,
// which lets a test split or pad the line.
std::string ping(const std::string& id) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
}
// The keys are in alphabetical order, unlike in ping(), because replies are compared as text.
std::string pong(const std::string& id) {
    return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})";
}

// The demo app in its own folder; it stops when the test closes its standard input.
struct DemoApp {
    // The order of the members counts: directory is computed from folder, and on destruction the
    // process goes first, before the folder it works in.
    TestSupport::TempFolder folder{"wendmoor-app"};
    std::string directory = folder / "MCP";
    std::unique_ptr<Process> process;

    // Options are appended behind the fixed arguments. The hash that is admitted is taken from the
    // same Wendmoor binary the tests start.
    explicit DemoApp(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {bin + "/ipc-demo-server", "--directory", directory,
                                         "--require-hash-of", wendmoor};
        argv.insert(argv.end(), options.begin(), options.end());
        process = std::make_unique<Process>(argv);
        // Blocks until the app announces its socket. Without this wait a test could start the
        // bridge before there is anything to connect to.
        auto ready = process->readLine();
        EXPECT_EQ(ready, "ready " + directory + "/app.sock");
    }
    // Ends the app and returns what it wrote to standard error, where tests look for "connected
    // Wendmoor".
    std::string stop() { return process->finish().err; }
};

TEST(WendmoorOptions, VersionHelpUsageAndClientConfiguration) {
    const std::string usage = "Wendmoor – lokaler MCP-Server für Brisolette Pro.\n"
                              "Ohne Argumente: MCP über stdin/stdout (so startet ihn Claude Desktop).\n"
                              "  --claude-config  Eintrag für claude_desktop_config.json ausgeben\n"
                              "  --check          Verbindung zur laufenden App prüfen\n"
                              "  --version        Version ausgeben\n";
    const std::string version = "Wendmoor 1.0.0 · Command API 1 · MCP 2025-11-25\n";
    struct Row {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // The first argument decides and later ones are ignored: "--help --version" prints the usage
    // with status 0. An unknown option, "-h" and a wrong letter case included, prints the same
    // usage to standard output but ends with status 2.
    const Row rows[] = {
        {{"--version"}, version, 0}, {{"--version", "extra"}, version, 0},
        {{"--help"}, usage, 0},      {{"--help", "--version"}, usage, 0},
        {{"-h"}, usage, 2},          {{"--Version"}, usage, 2},
    };
    for (const auto& r : rows) {
        std::vector<std::string> argv = {wendmoor};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        auto result = Process(argv).finish();
        EXPECT_EQ(result.out, r.out) << r.args[0];
        EXPECT_EQ(result.status, r.status) << r.args[0];
        EXPECT_EQ(result.err, "") << r.args[0];
    }

    // Started through a link, the program must write its real path into the configuration. The
    // expected path goes through realpath too, as the build folder may itself lie behind a link.
    TestSupport::TempFolder folder("wendmoor-link");
    std::string link = folder / "link-to-wendmoor";
    ASSERT_EQ(::symlink(wendmoor.c_str(), link.c_str()), 0);
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath(wendmoor.c_str(), resolved), nullptr);
    auto config = Process({link, "--claude-config"}).finish();
    EXPECT_EQ(config.status, 0);
    EXPECT_EQ(config.out, "{\n  \"mcpServers\" : {\n    \"brisolette-pro\" : {\n      \"command\" : \"" +
                              std::string(resolved) + "\"\n    }\n  }\n}\n");
    // Parsed as well as compared, which shows that the printed text is valid JSON and has the path
    // at the right place.
    JSONValue parsed = JSONCoding::value(config.out);
    EXPECT_EQ(at(parsed, "mcpServers", "brisolette-pro"),
              JSONValue(JSONObject{{"command", std::string(resolved)}}));
}

// The tools/list reply of each protocol version, byte for byte, against the stored lists (written with
// python3's json, so the stored text does not come from our writer). 2025-11-25 lists what 2025-06-18 does.
TEST(WendmoorToolList, StoredListPerVersion) {
    // An app folder with nothing in it: tools/list must be answered without a running app.
    TestSupport::TempFolder empty("wendmoor-none");
    const std::pair<const char*, const char*> versions[] = {{"2024-11-05", "2024-11-05"},
                                                            {"2025-03-26", "2025-03-26"},
                                                            {"2025-06-18", "2025-06-18"},
                                                            {"2025-11-25", "2025-06-18"}};
    for (const auto& [version, file] : versions) {
        SCOPED_TRACE(version);
        Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", empty.path}});
        // Both requests go out in one write. The first reply belongs to initialize and is skipped;
        // the second is the tool list.
        p.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
                std::string(version) + "\"}}\n" + R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" + "\n");
        ASSERT_TRUE(p.readLine());
        // If the output ends early, the reply becomes an empty string and the comparison below
        // reports it.
        const std::string reply = p.readLine().value_or("");
        const std::string stored = TestSupport::readFile(
            std::string(BRISOLETTE_TEST_DIR) + "/Fixtures/tools-list-" + std::string(file) + ".json");
        // The stored list is parsed and written again, so the layout of the file does not matter,
        // just its content.
        const std::string expected =
            R"({"id":2,"jsonrpc":"2.0","result":)" + JSONCoding::data(JSONCoding::value(stored)) + "}";
        // Used for the failure message. With both ends given, mismatch stops at the end of the
        // shorter text, so a reply that is cut off is reported at its own length.
        const auto [a, b] = std::mismatch(reply.begin(), reply.end(), expected.begin(), expected.end());
        EXPECT_TRUE(reply == expected) << "first difference at byte " << (a - reply.begin()) << ": …"
                                       << std::string(a, reply.end()).substr(0, 120) << " instead of …"
                                       << std::string(b, expected.end()).substr(0, 120);
        EXPECT_EQ(p.finish().status, 0);
    }
}

TEST(WendmoorOptions, CheckAgainstNoAppAndTheDemoApp) {
    TestSupport::TempFolder empty("wendmoor-none");
    // No socket exists in this folder. The bridge still prints the path it tried, then the reason,
    // and ends with status 1.
    auto none = Process({wendmoor, "--check"}, {{"WENDMOOR_DIRECTORY", empty.path}}).finish();
    EXPECT_EQ(none.out, "Socket: " + empty.path + "/app.sock\nKeine Verbindung: " + notRunning + "\n");
    EXPECT_EQ(none.status, 1);

    DemoApp open;
    // A further argument after --check changes nothing.
    auto opened =
        Process({wendmoor, "--check", "ignored"}, {{"WENDMOOR_DIRECTORY", open.directory}}).finish();
    EXPECT_EQ(opened.out,
              "Socket: " + open.directory +
                  "/app.sock\nVerbunden mit Brisolette Pro 1.0.\nOffene Session: „Demo-Session“ · "
                  "Revision 7\n");
    EXPECT_EQ(opened.status, 0);
    // Read after the check has ended; the app's log shows that it accepted this very binary.
    EXPECT_NE(open.stop().find("connected Wendmoor"), std::string::npos) << "admitted by its code hash";

    DemoApp closed({"--no-session"});
    auto noSession = Process({wendmoor, "--check"}, {{"WENDMOOR_DIRECTORY", closed.directory}}).finish();
    // A missing session is an answer from the app, not a failed connection, so the status stays 0.
    EXPECT_EQ(lines(noSession.out).back(), "App meldet no_session_open: Keine Session offen.");
    EXPECT_EQ(noSession.status, 0);
}

// Only the app's private token file counts: a FIFO, socket, folder, link or readable file at its place is
// refused at once (a FIFO used to block the bridge for ever).
TEST(WendmoorOptions, CheckRefusesTokensThatAreNotThePrivateFile) {
    DemoApp app;
    const std::string token = app.directory + "/app.token";
    const std::string text = TestSupport::readFile(token);
    const std::string copy = app.folder / "copy.token";
    // The copy has the right text and the private mode 0600, so the link that points to it can be
    // refused just for being a link.
    TestSupport::writeFile(copy, text);
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
    // Each entry puts something else at the token's path and needs that path to be free. An ASSERT
    // inside leaves the lambda, not the test.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(token.c_str(), 0600), 0); }},
        {"socket",
         [&] {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // Strictly less, so that a zero byte is left behind the path; the address was zeroed
             // above.
             ASSERT_LT(token.size(), sizeof address.sun_path);
             std::copy(token.begin(), token.end(), address.sun_path);
             // bind creates the socket file, and the file stays when the descriptor is closed.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"folder", [&] { ASSERT_EQ(::mkdir(token.c_str(), 0700), 0); }},
        {"symbolic link", [&] { ASSERT_EQ(::symlink(copy.c_str(), token.c_str()), 0); }},
        {"readable by the group", [&] {
             // The content is the real token, so the group's read permission is the one thing
             // wrong with it. chmod sets the mode exactly, whatever the umask left.
             TestSupport::writeFile(token, text);
             ASSERT_EQ(::chmod(token.c_str(), 0640), 0);
         }}};
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        // remove_all also takes a folder and accepts a missing path. Without it the next mkfifo,
        // bind, mkdir or symlink would fail because the name exists.
        std::filesystem::remove_all(token);
        plant();
        const auto start = std::chrono::steady_clock::now();
        // At most ten seconds, which turns a bridge that blocks on the token into a failed test.
        auto checked = Process({wendmoor, "--check"}, {{"WENDMOOR_DIRECTORY", app.directory}}).finish(10);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // One text for all five cases. The reason names the token with a placeholder for the
        // folder, while the first line shows the socket's full path.
        EXPECT_EQ(checked.out, "Socket: " + app.directory +
                                   "/app.sock\nKeine Verbindung: Der Token der App "
                                   "fehlt oder ist unlesbar: (Ordner der App)/app.token\n");
        EXPECT_EQ(checked.status, 1) << "a hang ends by the time-out with a signal";
        // The time is recorded, not asserted; the limit given to finish() is the bound.
        RecordProperty("seconds " + name, std::to_string(seconds));
    }
    // The private file itself is read again.
    std::filesystem::remove_all(token);
    // The counter-check: the same text with mode 0600 must connect again, which shows that the app
    // was still there and the planted objects caused the refusals.
    TestSupport::writeFile(token, text);
    ASSERT_EQ(::chmod(token.c_str(), 0600), 0);
    auto checked = Process({wendmoor, "--check"}, {{"WENDMOOR_DIRECTORY", app.directory}}).finish(10);
    EXPECT_EQ(checked.status, 0) << checked.out;
}

// A misbehaving client of the same user (200 sockets that never say hello, or one that reconnects for ever)
// beside the app: the real bridge still connects at once.
TEST(WendmoorOptions, CheckGetsInDuringAFlood) {
    DemoApp app;
    // The demo app logs every refusal to its standard error: read it meanwhile, or its pipe fills.
    std::atomic<bool> flooding = true;
    // Uses app and flooding by reference, so it has to be joined before either goes out of scope.
    // The flag is atomic because two threads use it.
    std::thread drain([&] {
        while (flooding) {
            app.process->takeErrors();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Two runs with the arguments of the flood script: 200 held sockets first, then one client
    // that reconnects.
    for (std::vector<std::string> flood : {std::vector<std::string>{"hold", "200"}, {"reconnect"}}) {
        SCOPED_TRACE(flood[0]);
        std::vector<std::string> argv = {"/usr/bin/python3", bin + "/ipc_flood.py",
                                         app.directory + "/app.sock"};
        argv.insert(argv.end(), flood.begin(), flood.end());
        Process flooder(argv);
        // The check starts after the script reports ready, so it meets a flood that is under way.
        ASSERT_EQ(flooder.readLine(), "ready");
        const auto start = std::chrono::steady_clock::now();
        auto checked = Process({wendmoor, "--check"}, {{"WENDMOOR_DIRECTORY", app.directory}}).finish(20);
        RecordProperty(
            "seconds " + flood[0],
            std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
        EXPECT_EQ(checked.status, 0) << checked.out;
        // The script's input is closed and its end awaited before the next kind of flood begins,
        // so the two do not overlap.
        flooder.closeInput();
        flooder.wait(10);
    }
    // Must come before join(), or the drain loop would not end and join() would wait for ever.
    flooding = false;
    drain.join();
}

TEST(WendmoorTransport, LinesChunksAndTheEndOfInput) {
    TestSupport::TempFolder home("wendmoor-home");
    // HOME is a fresh folder and XDG_DATA_HOME is removed, so the result does not depend on the
    // data folder of whoever runs the tests.
    Process p({wendmoor}, {{"HOME", home.path}, {"WENDMOOR_DIRECTORY", ""}}, {"XDG_DATA_HOME"});
    // Two messages in one write, one split over three writes, blank, CR and padded lines.
    p.write(ping("1") + "\n" + ping("2") + "\n");
    EXPECT_EQ(p.readLine(), pong("1"));
    EXPECT_EQ(p.readLine(), pong("2"));
    std::string split = ping("3");
    // The cuts fall inside a key and just before a closing quote: bytes 0 to 4, 5 to 14, and the
    // rest. The pauses let the bridge read the pieces separately, so it has to keep an unfinished
    // line between reads.
    p.write(split.substr(0, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    p.write(split.substr(5, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Blank lines get no reply, not even an error: the answer right after pong 3 is pong 4.
    p.write(split.substr(15) + "\n\n   \t\r\n\r\n \t" + ping("4") + " \t\r\n");
    EXPECT_EQ(p.readLine(), pong("3"));
    EXPECT_EQ(p.readLine(), pong("4"));
    // A vertical tab is no JSON whitespace, so left in place it makes the line invalid. The reply
    // has a null id because no id could be read.
    p.write("\v" + ping("5") + "\n"); // only spaces and tabs are trimmed in front
    EXPECT_EQ(
        p.readLine(),
        R"({"error":{"code":-32700,"message":"Parse error: kein gültiges JSON."},"id":null,"jsonrpc":"2.0"})");
    // The input ends without a line feed, so the ping is dropped: the output that is left over
    // below is empty.
    p.write(ping("6")); // never terminated
    auto result = p.finish();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    // The whole log is compared, so a new log line in this course of events needs a change here.
    // The folder is again replaced by a placeholder.
    EXPECT_EQ(result.err,
              "[Wendmoor] bereit · Socket (Ordner der App)/app.sock\n[Wendmoor] stdin geschlossen · "
                  "beendet\n");
}

// A ping whose parameters hold 20,000 keys not in NFC (317 KB) is answered within ten times the time of one
// with the keys in NFC (it took 21 s). Linear growth is asserted where the reading runs in process (the
// JSON reader's and the IPC server's tests): through the pipe, the hand-over of the line varies too much.
TEST(WendmoorTransport, PingWithManyKeysNotInNFCIsAnsweredInTime) {
    TestSupport::TempFolder empty("wendmoor-none");
    Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", empty.path}});
    // Builds a ping whose params are numbered keys, such as {"x0":0,"x1":1} for two keys and the
    // prefix "x".
    const auto line = [](std::size_t keys, const char* prefix) {
        std::string params = "{";
        for (std::size_t i = 0; i < keys; ++i)
            params +=
                (i > 0 ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + "\":" + std::to_string(i);
        return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + params + "}}\n";
    };
    // Measures the full round trip from the write to the reply. Both kinds of line use id 1, so
    // the same pong fits both.
    const auto once = [&](const std::string& text) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(p.write(text));
        EXPECT_EQ(p.readLine(), pong("1"));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The same letter in two spellings: "a" followed by the combining accent U+0301, three bytes,
    // and the single character U+00E1, two bytes.
    const std::string decomposed = line(20000, "a\xCC\x81"), composed = line(20000, "\xC3\xA1");
    // Interleaved, so that a change of load meets both; the least of five runs each.
    double slow = 1e9, fast = 1e9;
    for (int round = 0; round < 5; ++round) {
        slow = std::min(slow, once(decomposed));
        fast = std::min(fast, once(composed));
    }
    RecordProperty("seconds 20000 keys not in NFC", std::to_string(slow));
    RecordProperty("seconds 20000 keys in NFC", std::to_string(fast));
    // The fixed 0.05 s keeps noise from deciding when the fast case is very short: 0.01 s allows
    // 0.15 s.
    EXPECT_LE(slow, 10 * fast + 0.05);
    EXPECT_EQ(p.finish().status, 0);
}

TEST(WendmoorTransport, LinesAtAndAboveTheLimit) {
    TestSupport::TempFolder empty("wendmoor-none");
    Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", empty.path}});
    // 8 MiB, exactly 128 chunks of 65,536 bytes, so the loops below stop right at the limit and
    // not beyond it.
    constexpr std::size_t limit = 8'388'608;
    // Exactly the limit: parsed (and no JSON).
    std::string chunk(65536, 'x');
    // The chunks hold no line feed, so together they form one line.
    for (std::size_t sent = 0; sent < limit; sent += chunk.size())
        ASSERT_TRUE(p.write(chunk));
    ASSERT_TRUE(p.write("\n"));
    // The complaint is about the JSON and not about the length, so a line of exactly the limit was
    // still accepted for parsing.
    EXPECT_EQ(
        p.readLine(),
        R"({"error":{"code":-32700,"message":"Parse error: kein gültiges JSON."},"id":null,"jsonrpc":"2.0"})");
    // One byte more, its line feed many reads later: one reply, and nothing of the line is parsed.
    std::string tail = "\n" + ping("7") + "\n";
    for (std::size_t sent = 0; sent < limit; sent += chunk.size())
        ASSERT_TRUE(p.write(chunk));
    for (int i = 0; i < 8; ++i) { // the line goes on for another 512 KiB, a valid ping among it
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The ping is padded with spaces to a full chunk. A reader that started afresh in the
        // middle of the line could answer it, and pong 99 would then turn up in one of the reads
        // below.
        ASSERT_TRUE(p.write(i == 3 ? ping("99") + std::string(65536 - ping("99").size(), ' ') : chunk));
    }
    ASSERT_TRUE(p.write(tail));
    EXPECT_EQ(
        p.readLine(),
        R"({"error":{"code":-32700,"message":"Parse error: Nachricht länger als 8388608 Bytes."},"id":null,"jsonrpc":"2.0"})");
    // Shows that reading resumes right after the line feed and that the overlong line got a single
    // reply.
    EXPECT_EQ(p.readLine(), pong("7"));
    auto result = p.finish();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
}

TEST(WendmoorTransport, ClosedStandardOutputEndsCleanly) {
    TestSupport::TempFolder empty("wendmoor-none");
    Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", empty.path}});
    // Closed before the request is sent, so the bridge's answer meets a pipe without a reader.
    p.closeOutput();
    p.write(ping("1") + "\n");
    auto result = p.finish();
    // Writing to such a pipe raises SIGPIPE, which by default ends the process. Status 0 means
    // that the bridge got past it.
    EXPECT_EQ(result.status, 0) << "no death by SIGPIPE";
    // The order of the log matters: the closed output is noticed first, and the normal end follows
    // when the input closes.
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{"[Wendmoor] bereit · Socket (Ordner der App)/app.sock",
                                        "[Wendmoor] stdout geschlossen",
                                        "[Wendmoor] stdin geschlossen · beendet"}));
}

// All three parts are pasted in as they are, so arguments must be valid JSON and the name must
// need no escaping. Unlike ping(), the result already ends with a line feed.
std::string call(const std::string& id, const std::string& tool, const std::string& arguments = "{}") {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":")" + tool +
           R"(","arguments":)" + arguments + "}}\n";
}

// The tool the demo app answers with its session fixture, else any read tool (echoed by the demo app).
std::string readTool() {
    // The order is a preference: the session tool, then the first tool with read permission, then
    // simply the first tool. Tests that compare an exact text must check which one they got.
    if (Wendmoor::MCPToolCatalog::tool("session_get_info"))
        return "session_get_info";
    for (const auto& t : Wendmoor::MCPToolCatalog::tools())
        if (t.descriptor().permission == CommandPermission::read)
            return t.name();
    return Wendmoor::MCPToolCatalog::tools().front().name();
}

TEST(WendmoorCalls, ToolCallsThroughTheRealPeerCheck) {
    DemoApp app;
    Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", app.directory}});
    // The version agreed here decides the shape of the list below, which is why the expected
    // entries are written for 2025-06-18.
    p.write(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"test","version":"1"}}})"
        "\n");
    // With no reply the text "null" is parsed instead, so the parser still gets valid JSON and the
    // expectation reports the failure.
    EXPECT_EQ(at(JSONCoding::value(p.readLine().value_or("null")), "result", "protocolVersion"),
              JSONValue("2025-06-18"));
    p.write(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
            "\n");
    JSONValue list = JSONCoding::value(p.readLine().value_or("null"));
    JSONValue expected = JSONArray{};
    // Built from the catalogue linked into the test and compared as a list, so the order of the
    // tools counts.
    for (const auto& t : Wendmoor::MCPToolCatalog::tools())
        expected.arrayValue()->push_back(t.json("2025-06-18"));
    EXPECT_EQ(at(list, "result", "tools"), expected) << "the catalogue's descriptors, ids and schemas";

    const std::string tool = readTool();
    p.write(call("3", tool));
    JSONValue first = at(JSONCoding::value(p.readLine().value_or("null")), "result");
    EXPECT_EQ(at(first, "isError"), JSONValue(false)) << JSONCoding::data(first);
    // The request to the app has an id of its own: the message id is 3, yet the first tool call is
    // "mcp-1".
    EXPECT_EQ(at(first, "structuredContent", "requestID"), JSONValue("mcp-1"));
    // This text is known for the session fixture alone, so another tool skips the check.
    if (tool == "session_get_info") {
        EXPECT_EQ(at(first, "content", 0, "text"), JSONValue("session.get_info: erledigt · Revision 7."));
    }
    app.stop(); // the app goes away between two calls
    p.write(call("4", tool));
    JSONValue gone = at(JSONCoding::value(p.readLine().value_or("null")), "result");
    // A lost app is reported inside a normal tool result with isError set, and the bridge keeps
    // running to the end of its input.
    EXPECT_EQ(at(gone, "isError"), JSONValue(true));
    EXPECT_EQ(at(gone, "structuredContent", "error", "code"), JSONValue("app_unavailable"))
        << JSONCoding::data(gone);
    auto result = p.finish();
    EXPECT_EQ(result.status, 0);
    // The log is searched for fragments, because the text behind "ok (" and behind the error code
    // is not fixed here.
    EXPECT_NE(result.err.find("[Wendmoor] initialize von test 1, Protokoll 2025-06-18\n"), std::string::npos);
    EXPECT_NE(result.err.find("[Wendmoor] " + tool + " → ok ("), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("[Wendmoor] " + tool + " → Verbindung: app_unavailable · "), std::string::npos);
}

// A batch without steps passes the schema but not the app's gate, which runs the batch's own check.
TEST(WendmoorCalls, EmptyBatchIsRefusedByTheGate) {
    DemoApp app;
    Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", app.directory}});
    p.write(call("1", "edit_plan_sequence", R"({"steps":[]})"));
    JSONValue empty = at(JSONCoding::value(p.readLine().value_or("null")), "result");
    // The call comes back as a tool result with the app's error code and message, not as a
    // protocol error.
    EXPECT_EQ(at(empty, "isError"), JSONValue(true)) << JSONCoding::data(empty);
    EXPECT_EQ(at(empty, "structuredContent", "error", "code"), JSONValue("invalid_parameter"));
    EXPECT_EQ(at(empty, "structuredContent", "error", "message"),
              JSONValue("Ungültiger Parameter „steps“: Mindestens ein Schritt."));
    // The counter-check: a list with one step passes, so it was the empty list that was refused.
    p.write(call("2", "edit_plan_sequence", R"({"steps":[{"action":"audio.analyze_loudness"}]})"));
    JSONValue one = at(JSONCoding::value(p.readLine().value_or("null")), "result");
    EXPECT_EQ(at(one, "isError"), JSONValue(false)) << JSONCoding::data(one);
    EXPECT_EQ(p.finish().status, 0);
}

TEST(WendmoorCalls, RefusedPeerAndInputClosedDuringACall) {
    { // an app that admits only another program's hash
        // The block ends this app and its bridge before the slow app below is started.
        TestSupport::TempFolder folder("wendmoor-other");
        // The demo server is told to admit its own hash, so Wendmoor's binary does not match.
        Process other({bin + "/ipc-demo-server", "--directory", folder / "MCP", "--require-hash-of",
                       bin + "/ipc-demo-server"});
        ASSERT_TRUE(other.readLine());
        Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", folder / "MCP"}});
        p.write(call("1", readTool()));
        JSONValue refused = at(JSONCoding::value(p.readLine().value_or("null")), "result");
        // The text content repeats the error code and the app's reason, for clients that read just
        // the text.
        EXPECT_EQ(at(refused, "content", 0, "text"),
                  JSONValue("Fehler (peer_rejected): „Wendmoor“ ist nicht der Helfer dieser App (geprüft: "
                            "Codesignatur des mitgelieferten Helfers)."));
        // A refused connection is an answer to the call, not a failure of the bridge itself.
        EXPECT_EQ(p.finish().status, 0);
    }
    // The option makes the app answer late, so the input closes while the call is still open.
    DemoApp slow({"--slow", "1"});
    Process p({wendmoor}, {{"WENDMOOR_DIRECTORY", slow.directory}});
    p.write(call("9", readTool()));
    p.closeInput(); // the client leaves while the app still works on the call
    auto result = p.finish();
    auto replies = lines(result.out);
    // Exactly one reply: the end of input must not drop a call that has begun, nor add another
    // message.
    ASSERT_EQ(replies.size(), 1u) << result.out;
    EXPECT_EQ(at(JSONCoding::value(replies[0]), "result", "isError"), JSONValue(false));
    // The closing line must be the last one in the log, after the open call has been dealt with.
    EXPECT_TRUE(result.err.ends_with("[Wendmoor] stdin geschlossen · beendet\n")) << result.err;
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(slow.stop().find("connected Wendmoor"), std::string::npos);
}

} // namespace

// Whatever goes wrong on the way to the app, nothing the bridge writes (answers and log) carries the
// user's folders or name: every tool is called with the token missing, unreadable or a folder, with no
// app, and after the app went away.
TEST(WendmoorCalls, NoAnswerNamesTheUsersFolders) {
    TestSupport::TempFolder root("wendmoor-private");
    // Contains a space and a letter outside ASCII, so paths built from it also exercise quoting
    // and encoding.
    const std::string user = "Jürgen Maier";
    const std::string home = root / user;
    // The place below HOME where the bridge looks when XDG_DATA_HOME is not set; .local/share is
    // the XDG default. It must match the bridge's own rule, since the bridge is not told this
    // path.
    const std::string directory = home + "/.local/share/Korvel Brenhal Studio/MCP";
    // Creates the home folder but not the app's folder, which is the state before the first start
    // of the app.
    std::filesystem::create_directories(home);
    const std::map<std::string, std::string> environment = {{"HOME", home}, {"WENDMOOR_DIRECTORY", ""}};
    const std::vector<std::string> unset = {"XDG_DATA_HOME"};
    const std::string token = directory + "/app.token";

    // Every tool once, then every tool again: the first call may connect, the second runs on.
    auto everyTool = [&](Process& p) {
        // All calls are written before the first reply is read. With 28 tools and two rounds that
        // makes ids 1 to 56, and id ends at 57, hence the "i < id" below.
        int id = 1;
        for (int round = 0; round < 2; ++round)
            for (const auto& t : Wendmoor::MCPToolCatalog::tools())
                p.write(call(std::to_string(id++), t.name()));
        std::string out;
        // A missing reply becomes a placeholder, so the loop still ends and the text can be
        // searched.
        for (int i = 1; i < id; ++i)
            out += p.readLine().value_or("(keine Antwort)") + "\n";
        return out;
    };
    // Needs the answers and the log together. The plain ASCII part of the name is searched by
    // itself, because the full name could be written with an escaped letter and be missed. The
    // general "unknown error" text must not appear either.
    auto expectPrivate = [&](const std::string& what, const std::string& text) {
        EXPECT_EQ(text.find(home), std::string::npos) << what << ": " << text.substr(0, 2000);
        EXPECT_EQ(text.find(user), std::string::npos) << what;
        EXPECT_EQ(text.find("Maier"), std::string::npos) << what;
        EXPECT_EQ(text.find("Unbekannter Fehler"), std::string::npos) << what;
    };

    { // no app has ever run
        Process p({wendmoor}, environment, unset);
        std::string out = everyTool(p);
        EXPECT_NE(out.find("app_unavailable"), std::string::npos);
        auto result = p.finish();
        expectPrivate("no app", out + result.err);
    }

    // Started directly and not as a DemoApp, which would choose its own folder: this one must lie
    // below the test's HOME.
    std::unique_ptr<Process> app = std::make_unique<Process>(std::vector<std::string>{
        bin + "/ipc-demo-server", "--directory", directory, "--require-hash-of", wendmoor});
    ASSERT_EQ(app->readLine(), "ready " + directory + "/app.sock");
    // Kept before the cases below remove the file, so that the real token can be put back.
    const std::string text = TestSupport::readFile(token);
    const std::vector<std::pair<std::string, std::function<void()>>> plants = {
        {"missing token", [&] { std::filesystem::remove(token); }},
        {"unreadable token",
         [&] {
             // Written first and closed to reading afterwards, since mode 0 would stop the test's
             // own write as well.
             TestSupport::writeFile(token, text);
             ::chmod(token.c_str(), 0);
         }},
        {"token folder", [&] { std::filesystem::create_directory(token); }},
    };
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        // Each case starts from an empty path. The "missing token" case then removes nothing,
        // which std::filesystem::remove accepts without an error.
        std::filesystem::remove_all(token);
        plant();
        // A new bridge for each case, so no connection or token from the case before is reused.
        Process p({wendmoor}, environment, unset);
        std::string out = everyTool(p);
        // The app is running here, so the code differs from the first case: "unauthorized" and not
        // "app_unavailable".
        EXPECT_NE(out.find("unauthorized"), std::string::npos) << out.substr(0, 2000);
        EXPECT_NE(out.find("(Ordner der App)/app.token"), std::string::npos);
        auto result = p.finish();
        expectPrivate(name, out + result.err);
    }
    std::filesystem::remove_all(token);
    // Puts back the text and the private mode, or the connected case below could not succeed.
    TestSupport::writeFile(token, text);
    ::chmod(token.c_str(), 0600);

    // Connected, then the app goes away.
    Process p({wendmoor}, environment, unset);
    // This call must succeed, which proves that a connection existed before the app is ended.
    p.write(call("1", readTool()));
    std::string first = p.readLine().value_or("");
    EXPECT_NE(first.find(R"("isError":false)"), std::string::npos) << first;
    app->finish();
    // The same bridge goes on with its old connection, and the ids start again at 1. The replies
    // are counted, not matched by id.
    std::string out = everyTool(p);
    EXPECT_NE(out.find("app_unavailable"), std::string::npos) << out.substr(0, 2000);
    auto result = p.finish();
    expectPrivate("app gone", out + result.err);
}
