// The external access service with its settings in the real INI file, the real IPC server in a temporary
// folder and stand-in bridges as child programs.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalAccess.hpp"
#include "KorvelPodcastTests/ExternalAccess/AccessFixture.hpp"

#include "Base/CryptoShim.hpp"
#include "CommandAPI/JSONValue.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "Support/MappedFiles.hpp"

#include <QSignalSpy>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace AppTest {
namespace {

using KorvelPodcast::ExternalAccessService;
using Permission = ExternalAccessService::Permission;
using Kind = ExternalAccessService::Phase::Kind;

// A missing or unreadable file comes back as an empty string, the same as an empty file, since a
// failed stream inserts nothing.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// F_OK asks for presence alone, so this also works for the socket, which cannot be opened like a
// regular file.
bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Text without a line feed is returned whole, and text that ends in one gives an empty string. The
// tests use it on detail(), which puts its newest kind of information last.
std::string lastLine(const std::string& text) {
    auto lf = text.rfind('\n');
    return lf == std::string::npos ? text : text.substr(lf + 1);
}

TEST_F(AccessTest, StoredSettingsAndWhatConstructionWrites) {
    struct Row {
        // nullopt stands for a key that is absent from the INI file, which is a different case
        // from a key with unusable text.
        std::optional<std::string> permission, allowWrites;
        Permission expected;
        // Construction fills in the permission only where the key was absent. Stored text stays as
        // it is even when it is overruled or unknown: "nonsense" acts as read but remains
        // "nonsense".
        std::string permissionAfter;
    };
    // A valid flag overrules the stored level: "true" gives edit whatever the level says, and
    // "false" takes edit down to read but leaves analyze alone. So "edit" with "false" yields
    // read, while "analyze" with "false" stays analyze. Without a valid flag the level decides,
    // and an unknown or differently cased one counts as read.
    const Row rows[] = {
        {std::nullopt, std::nullopt, Permission::read, "read"},
        {std::nullopt, "true", Permission::edit, "edit"},
        {std::nullopt, "false", Permission::read, "read"},
        {"analyze", "true", Permission::edit, "analyze"},
        {"analyze", "false", Permission::analyze, "analyze"},
        {"edit", "false", Permission::read, "edit"},
        {"edit", "true", Permission::edit, "edit"},
        {"read", "true", Permission::edit, "read"},
        {"nonsense", std::nullopt, Permission::read, "nonsense"},
        {"EDIT", std::nullopt, Permission::read, "EDIT"},
        // A flag that is no Bool counts as absent.
        {"analyze", "yes", Permission::analyze, "analyze"},
    };
    for (const Row& r : rows) {
        // Both keys go first, because the previous row set them and its construction may have
        // written the permission. Otherwise a nullopt row would test leftovers.
        settings().remove(ExternalAccessService::permissionKey);
        settings().remove(ExternalAccessService::allowWritesKey);
        if (r.permission)
            settings().setText(ExternalAccessService::permissionKey, *r.permission);
        if (r.allowWrites)
            settings().setText(ExternalAccessService::allowWritesKey, *r.allowWrites);
        std::string label = r.permission.value_or("-") + "/" + r.allowWrites.value_or("-");
        // This has to run before makeAccess(), whose construction may write the permission key.
        // The static reading and the finished service must agree on the same stored values.
        EXPECT_EQ(ExternalAccessService::storedPermission(settings()), r.expected) << label;
        auto& a = makeAccess();
        EXPECT_EQ(a.permission(), r.expected) << label;
        EXPECT_EQ(settings().text(ExternalAccessService::permissionKey), r.permissionAfter) << label;
        // Comparing optionals also proves that an absent flag is still absent: construction does
        // not store a flag derived from the level.
        EXPECT_EQ(settings().text(ExternalAccessService::allowWritesKey), r.allowWrites) << label;
    }

    // Empty settings: only the permission is written, nothing starts, the host is not touched.
    access.reset();
    for (const char* key : {ExternalAccessService::enabledKey, ExternalAccessService::permissionKey,
                            ExternalAccessService::allowWritesKey, ExternalAccessService::transcriptTextKey})
        settings().remove(key);
    // Taken before construction, so the comparison below shows that building the service leaves
    // the host's policy alone. Applying it is left to activate(), as the next test checks.
    auto policyBefore = store->commandAPI().policy();
    auto& a = makeAccess();
    EXPECT_FALSE(a.enabled());
    EXPECT_EQ(a.permission(), Permission::read);
    EXPECT_FALSE(a.transcriptText());
    EXPECT_EQ(a.phase().kind, Kind::off);
    EXPECT_FALSE(a.server());
    EXPECT_EQ(store->commandAPI().policy(), policyBefore);
    std::string ini = fileText(home.iniFile());
    // The leading line feed ties the match to the start of a line, so a longer key that merely
    // ends in this text would not pass.
    EXPECT_NE(ini.find("\nexternalAccess.permission=read\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[General]\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("externalAccess.enabled"), std::string::npos) << ini;
    EXPECT_FALSE(exists(ipcFolder() + "/app.sock"));

    // Wrong-typed switches read as off.
    settings().setText(ExternalAccessService::enabledKey, "ja");
    settings().setText(ExternalAccessService::transcriptTextKey, "2");
    auto& wrong = makeAccess();
    EXPECT_FALSE(wrong.enabled());
    EXPECT_FALSE(wrong.transcriptText());
}

// Follows the switches through their three effects: the INI file, the server and the host's
// policy. Each setter is tried with an equal value as well as a new one, because equal values must
// have no side effects.
TEST_F(AccessTest, SwitchingWritesOnlyChangesAndDrivesServerAndHost) {
    auto& a = makeAccess();
    a.activate();
    EXPECT_EQ(host->policy(), ExternalAccessService::policy(Permission::read));
    QSignalSpy changes(&a, &ExternalAccessService::changed);
    // The snapshot comes after construction, which itself writes the permission, so any later
    // difference would come from the setters.
    const std::string before = fileText(home.iniFile());
    a.setEnabled(false);
    a.setPermission(Permission::read);
    a.setTranscriptText(false);
    EXPECT_EQ(fileText(home.iniFile()), before) << "equal values write nothing";
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(a.server());

    a.setEnabled(true);
    EXPECT_EQ(a.phase().kind, Kind::listening);
    EXPECT_TRUE(exists(ipcFolder() + "/app.sock"));
    EXPECT_EQ(a.statusLine(), "Externe KI bereit · nur lesen");
    // Kept for comparison with the state after the repeated setEnabled(true). A restart would show
    // as another server or a moved generation, and would drop the connected clients.
    auto server = a.server();
    auto generation = a.generation();
    a.setEnabled(true);
    EXPECT_EQ(a.server(), server) << "starting a running server does nothing";
    EXPECT_EQ(a.generation(), generation);

    a.setPermission(Permission::edit);
    a.setTranscriptText(true);
    EXPECT_EQ(settings().text(ExternalAccessService::enabledKey), "true");
    EXPECT_EQ(settings().text(ExternalAccessService::permissionKey), "edit");
    // The level is stored twice, as text and as the older-style flag that storedPermission() ranks
    // higher. Both have to move together: had the flag stayed "false", the next start would read
    // "edit" as read.
    EXPECT_EQ(settings().text(ExternalAccessService::allowWritesKey), "true");
    EXPECT_EQ(settings().text(ExternalAccessService::transcriptTextKey), "true");
    EXPECT_EQ(host->policy(), ExternalAccessService::policy(Permission::edit));
    EXPECT_TRUE(host->sharesTranscriptText);
    EXPECT_EQ(a.statusLine(), "Externe KI bereit · darf ändern");

    // Lowering the level withdraws through the host's policy; raising withdraws nothing.
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    // The rename is accepted but waits for confirmation. The plan is held here so that its state
    // can still be read once waiting() no longer returns it.
    auto plan = waiting();
    ASSERT_TRUE(plan);
    a.setPermission(Permission::analyze);
    // Analyze permits no changes, so the flag drops to "false" together with the level.
    EXPECT_EQ(settings().text(ExternalAccessService::allowWritesKey), "false");
    EXPECT_EQ(plan->state, CommandAPI::PlanState::withdrawn);
    EXPECT_EQ(host->work().job(plan->confirmation)->message,
              "Änderungen sind in Brisolette Pro nicht mehr erlaubt.");
    a.setPermission(Permission::edit);
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    // An equal level must not disturb the plan that has just started waiting.
    a.setPermission(Permission::edit);
    EXPECT_EQ(waiting()->state, CommandAPI::PlanState::awaitingConfirmation);

    // A stored state is applied on activation; a restart of the service reads it back.
    access.reset();
    auto& again = makeAccess();
    // The getters are read straight after construction, without activate(), so they show the
    // values loaded from the settings.
    EXPECT_TRUE(again.enabled());
    EXPECT_EQ(again.permission(), Permission::edit);
    EXPECT_TRUE(again.transcriptText());
}

// Switching off has to end everything that depends on the switch in one call: the waiting plan,
// the client list, the socket and the token file. The permission is separate and survives.
TEST_F(AccessTest, SwitchingOffWithdrawsTheWaitingPlanAndStopsTheServer) {
    auto& a = makeAccess();
    a.setPermission(Permission::edit);
    a.setEnabled(true);
    // The child keeps its connection open, so the server is stopped while a client is really
    // connected.
    TestSupport::Process holder({testClient(), "--directory", ipcFolder(), "--wait"});
    ASSERT_EQ(line(holder), "welcome Brisolette Pro 1.0 Beta 1");
    // The child's welcome can arrive before the service has recorded the connection, so the list
    // is awaited with the event loop running.
    ASSERT_TRUE(runUntil([&] { return a.clients().size() == 1; }));
    ASSERT_TRUE(rename(monoTrack, "Gast").response.ok);
    auto plan = waiting();
    ASSERT_TRUE(plan);

    a.setEnabled(false);
    EXPECT_EQ(plan->state, CommandAPI::PlanState::withdrawn);
    EXPECT_EQ(host->work().job(plan->confirmation)->message, ExternalAccessService::switchedOffReason);
    EXPECT_FALSE(host->work().awaiting());
    EXPECT_EQ(a.phase().kind, Kind::off);
    EXPECT_TRUE(a.clients().empty());
    EXPECT_FALSE(exists(ipcFolder() + "/app.sock"));
    EXPECT_FALSE(exists(ipcFolder() + "/app.token"));
    EXPECT_EQ(a.statusLine(), "Externe KI aus");
    EXPECT_EQ(a.detail(), "Kein externer Zugriff.");
    EXPECT_EQ(host->policy(), ExternalAccessService::policy(Permission::edit)) << "the policy stays";
    holder.finish();
    // The stopped server's disconnect arrives late and is dropped.
    drainMainQueue();
    EXPECT_TRUE(a.clients().empty());
}

// Events are handed to record() directly with a chosen generation, which makes late arrivals
// reproducible without any timing between processes.
TEST_F(AccessTest, EventsOfAStoppedServerAreDroppedAndConnectionsListedOnce) {
    auto& a = makeAccess();
    a.setEnabled(true);
    // The service accepts an event only if it carries the current generation. Remembering this
    // number lets the test later replay events of a server that has been stopped.
    const auto current = a.generation();
    CommandIPC::IPCPeer peer{7, 4242, std::string("/opt/x/Wendmoor"), "sameUser",
                             std::string("Wendmoor 1.0.0")};
    CommandIPC::IPCServerEvent connected{CommandIPC::IPCServerEvent::Kind::connected, peer, {}};
    a.record(connected, current);
    CommandIPC::IPCPeer other = peer;
    other.connection = 8;
    other.pid = 4343;
    a.record({CommandIPC::IPCServerEvent::Kind::connected, other, {}}, current);
    peer.pid = 4444; // the same connection number again: moved to the end, listed once
    a.record({CommandIPC::IPCServerEvent::Kind::connected, peer, {}}, current);
    // Connection 7 came first, then 8, then 7 again with PID 4444. The old entry for 7 is replaced
    // and goes to the end, leaving 8 with PID 4343 followed by 7 with PID 4444.
    ASSERT_EQ(a.clients().size(), 2u);
    EXPECT_EQ(a.clients()[1].pid, 4444);
    EXPECT_EQ(a.detail().substr(0, a.detail().find('\n')),
              "Verbunden: Wendmoor (PID 4343), Wendmoor (PID 4444)");
    EXPECT_EQ(a.statusLine(), "Externe KI verbunden · nur lesen");

    // Stopping raises the generation to current + 1, so both events below, still marked with
    // current, are dropped: neither a client nor a rejection may appear.
    a.stopServer();
    a.record(connected, current);
    a.record({CommandIPC::IPCServerEvent::Kind::rejected, {}, "alt"}, current);
    EXPECT_TRUE(a.clients().empty());
    EXPECT_FALSE(a.lastRejection());
    a.stopServer(); // a second stop only moves the generation on
    EXPECT_EQ(a.generation(), current + 2);
    EXPECT_EQ(a.phase().kind, Kind::off);
}

TEST_F(AccessTest, BridgeBesideTheAppAndAChangedCopy) {
    BridgeBesideProgram helper;
    ASSERT_EQ(ExternalAccessService::helperURL(), helper.path);
    // With nullopt the service works out the peer requirement itself from the helper it finds. The
    // helper must therefore be in place before this call.
    auto& a = makeAccess(std::nullopt);
    ASSERT_EQ(a.peerRequirement().kind, CommandIPC::IPCPeerRequirement::Kind::codeHashes);
    a.setEnabled(true);
    EXPECT_EQ(lastLine(a.detail()),
              "Geprüft: Benutzer, Token dieses App-Starts, Codesignatur des mitgelieferten Helfers.");

    // The client prints one line for the welcome and one for the answer to its single request,
    // hence two lines.
    auto good = bridge({"session.get_info"}, helper.path);
    ASSERT_EQ(good.size(), 2u);
    EXPECT_EQ(good[0], "welcome Brisolette Pro 1.0 Beta 1");
    EXPECT_NE(good[1].find("\"title\":\"Folge 12\""), std::string::npos) << good[1];

    TestSupport::TempFolder copies("bridge-copy");
    // The copy keeps the name Wendmoor, so the refusal below cannot come from the name: what
    // counts is the code signature.
    copyExecutable(testClient(), copies / "Wendmoor", true);
    const std::string refusal =
        "„Wendmoor“ ist nicht der Helfer dieser App (geprüft: Codesignatur des mitgelieferten Helfers).";
    EXPECT_EQ(bridge({"session.get_info"}, copies / "Wendmoor"),
              std::vector<std::string>{"error peer_rejected: " + refusal});
    // The refused client can exit before the service has recorded the rejection, so the test waits
    // instead of reading at once.
    ASSERT_TRUE(runUntil([&] { return a.lastRejection().has_value(); }));
    EXPECT_EQ(a.lastRejection(), refusal);
    EXPECT_EQ(lastLine(a.detail()), "Zuletzt abgewiesen: " + refusal);

    // The MCP client entry for that helper.
    EXPECT_EQ(ExternalAccessService::claudeConfiguration(helper.path),
              "{\n  \"mcpServers\" : {\n    \"brisolette-pro\" : {\n      \"command\" : \"" + helper.path +
                  "\"\n    }\n  }\n}");
}

// In a child of its own (gtest's threadsafe death test starts the program anew), so libcrypto is still
// unopened: a bridge that cannot be hashed is not served, and the detail names the cause, rather than the
// server checking the user alone.
TEST_F(AccessTest, WithoutLibcryptoTheBridgeIsNotServed) {
    // The child runs this test from its beginning up to the death test, so the helper and the
    // empty folder are set up there again. The service is created inside the lambda, after the
    // check that libcrypto is unmapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BridgeBesideProgram helper;
    TestSupport::TempFolder missing("ohne-libcrypto");
    const auto check = [&] {
        // Failed expectations in the child would not reach the parent, so the reason goes to
        // stderr and exit code 1 makes EXPECT_EXIT fail. _Exit skips destructors and exit
        // handlers.
        const auto fail = [](const std::string& why) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::_Exit(1);
        };
        if (TestSupport::mapped("libcrypto.so"))
            fail("libcrypto is mapped before the bridge is hashed");
        // The folder must be redirected before the service is made, since a library that was
        // already loaded would make the failure impossible to provoke.
        Base::Crypto::useFolderForTests(missing.path);
        auto& a = makeAccess(std::nullopt);
        // The requirement must remain one for code hashes even though no hash could be computed.
        // Falling back to sameUser would admit other programs of the same user.
        if (a.peerRequirement().kind != CommandIPC::IPCPeerRequirement::Kind::codeHashes)
            fail("the requirement fell back to the user alone");
        a.setEnabled(true);
        const std::string cause = std::string(Base::Crypto::unavailableText) + ".";
        if (a.phase().kind != Kind::failed || a.phase().reason != cause || a.server())
            fail("phase: " + a.phase().reason);
        if (a.detail().substr(0, a.detail().find('\n')) != "Externer Zugriff nicht verfügbar: " + cause)
            fail("detail: " + a.detail());
        if (a.statusLine() != "Externe KI: Fehler")
            fail("status: " + a.statusLine());
        // A failed load must be remembered as such and leave nothing mapped, otherwise the errors
        // above could have had another cause.
        if (!Base::Crypto::failedToLoad() || TestSupport::mapped("libcrypto.so"))
            fail("the failed load is not recorded, or left libcrypto mapped");
        std::_Exit(0);
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST_F(AccessTest, TheRealBridgeChecksItsConnection) {
    const std::string wendmoor = binFolder + "/Wendmoor";
    if (::access(wendmoor.c_str(), X_OK) != 0)
        GTEST_SKIP() << "NO BRIDGE BUILT: " << wendmoor;
    // The hashes are taken from the built bridge itself and passed in, so the requirement does not
    // depend on a helper lying beside the test program.
    auto& a =
        makeAccess(CommandIPC::IPCPeerRequirement::codeHashes(CommandIPC::CodeSigning::codeHashes(wendmoor)));
    a.setEnabled(true);
    // The environment variable points the bridge to the temporary folder, where this test's server
    // listens.
    TestSupport::Process check({wendmoor, "--check"}, {{"WENDMOOR_DIRECTORY", ipcFolder()}});
    ASSERT_TRUE(runUntil([&] { return a.lastCall().has_value(); }, std::chrono::milliseconds(30000)))
        << check.takeErrors();
    // Only the start is compared, because the outcome and the time of day follow it.
    EXPECT_TRUE(a.lastCall()->starts_with("session.get_info · ")) << *a.lastCall();
    auto end = check.finish();
    EXPECT_EQ(end.status, 0) << end.out << end.err;
    // An assertion rather than an expectation, since front() on an empty list is undefined.
    ASSERT_FALSE(host->activity().entries().empty());
    EXPECT_EQ(host->activity().entries().front().client.substr(0, 8), "Wendmoor");
}

// The unlink result is ignored because a helper that was never there is just as good. Without one,
// the derived requirement falls back to the user check, and the detail has to say so.
TEST_F(AccessTest, WithoutTheBridgeOnlyTheUserIsChecked) {
    ::unlink((QCoreApplication::applicationDirPath().toStdString() + "/Wendmoor").c_str());
    EXPECT_FALSE(ExternalAccessService::helperURL());
    auto& a = makeAccess(std::nullopt);
    EXPECT_EQ(a.peerRequirement(), CommandIPC::IPCPeerRequirement::sameUser());
    a.setEnabled(true);
    auto detail = a.detail();
    // The whole text is compared: with no client, call or rejection yet, detail() consists of
    // exactly these three lines.
    EXPECT_EQ(detail, "Wartet auf den Helfer Wendmoor.\nDarf nur lesen.\n"
                      "Geprüft: Benutzer, Token dieses App-Starts, nur Benutzerprüfung.");
}

TEST_F(AccessTest, RequestsWhileOffAndTheLastCallLine) {
    auto& a = makeAccess();
    // Fixed locale and clock make the time in the last call line predictable: 14:05:10 on any
    // machine.
    a.locale = QLocale(QLocale::German, QLocale::Germany);
    a.clock = [] { return QDateTime(QDate(2026, 3, 2), QTime(14, 5, 10)); };
    // The server runs while the switch is off: every request is refused, nothing is logged.
    a.startServer();
    auto off = bridge({"session.get_info"});
    // The connection itself is accepted with a welcome; the refusal arrives as the answer to the
    // request.
    ASSERT_EQ(off.size(), 2u);
    auto response = CommandAPI::CommandResponse::fromJSON(CommandAPI::JSONCoding::value(off[1]));
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, CommandAPI::CommandErrorCode::permissionDenied);
    EXPECT_EQ(response.error->message, ExternalAccessService::offMessage);
    // Even a refused request is answered with the host's current context.
    EXPECT_EQ(response.context, host->context());
    EXPECT_FALSE(a.lastCall());
    EXPECT_TRUE(host->activity().entries().empty());
    a.stopServer();

    a.setEnabled(true); // read only: a rename is refused by the host's policy
    auto context = host->context();
    // Each raw string ends just before a value, so the quotation marks inside them enclose the
    // IDs, while the revision stays a bare number. The current revision is sent so that the
    // refusal comes from the policy and not from an outdated project state.
    std::string rename = R"({"action":"tracks.rename","projectID":")" + context->projectID.text() +
                         R"(","expectedRevision":)" + std::to_string(context->revision) +
                         R"(,"input":{"trackID":")" + monoTrack.text() + R"(","name":"Gast"}})";
    auto refused = bridge({"--name", "Prüfer", rename});
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[1].find("permission_denied"), std::string::npos);
    EXPECT_EQ(a.lastCall(), "tracks.rename · permission_denied · 14:05:10");
    // Unlike a request while the switch is off, a call refused by the policy is logged, under the
    // name given with --name.
    ASSERT_EQ(host->activity().entries().size(), 1u);
    EXPECT_EQ(host->activity().entries()[0].client, "Prüfer");
    EXPECT_EQ(lastLine(a.detail()), "Letzter Aufruf: tracks.rename · permission_denied · 14:05:10");
}

TEST_F(AccessTest, BadPeersAndASecondInstance) {
    auto& a = makeAccess();
    a.setEnabled(true);

    // A token from before a restart of the server.
    const std::string stale = TestSupport::readFile(ipcFolder() + "/app.token");
    a.stopServer();
    a.startServer();
    const std::string tokenText = "Token ungültig. Wurde die App neu gestartet, den Helfer neu starten.";
    EXPECT_EQ(bridge({"--token-override", stale, "session.get_info"}),
              std::vector<std::string>{"error unauthorized: " + tokenText});
    ASSERT_TRUE(runUntil([&] { return a.lastRejection().has_value(); }));
    EXPECT_EQ(a.lastRejection(), tokenText);

    // Four clients hold their connections; the fifth is refused.
    std::vector<std::unique_ptr<TestSupport::Process>> holders;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(std::make_unique<TestSupport::Process>(
            std::vector<std::string>{testClient(), "--directory", ipcFolder(), "--wait"}));
        // Waiting for each welcome ensures that four connections are really open before the fifth
        // is tried.
        ASSERT_EQ(line(*holders.back()), "welcome Brisolette Pro 1.0 Beta 1");
    }
    ASSERT_TRUE(runUntil([&] { return a.clients().size() == 4; }));
    const std::string limit = "Es sind schon 4 Clients mit Brisolette Pro verbunden.";
    EXPECT_EQ(bridge({"session.get_info"}), std::vector<std::string>{"error connection_limit: " + limit});
    // Waits for this text and not merely for a value, since lastRejection() still holds the token
    // message from above.
    ASSERT_TRUE(runUntil([&] { return a.lastRejection() == limit; }));
    for (auto& h : holders)
        h->finish();
    EXPECT_TRUE(runUntil([&] { return a.clients().empty(); }));

    // Another instance already serves the folder: the start fails with the server's reason.
    a.stopServer();
    // The service's own server was stopped just before, so this one can take the folder. Its
    // handler does nothing because no request is sent to it.
    auto other = CommandIPC::CommandIPCServer::create(
        CommandIPC::CommandIPCServer::Configuration::make(
            ipcFolder(), CommandIPC::IPCPeerRequirement::sameUser(), {"Brisolette Pro", "1.0"}),
        [](const CommandAPI::CommandRequest&, const CommandIPC::IPCPeer&,
           CommandIPC::CommandIPCServer::Reply) {});
    other->start();
    a.startServer();
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(
        a.phase(),
        (ExternalAccessService::Phase{
            Kind::failed, "Der externe Zugriff läuft schon in einer anderen Instanz von Brisolette Pro."}));
    EXPECT_FALSE(a.server());
    EXPECT_TRUE(a.enabled()) << "the switch stays on";
    EXPECT_EQ(a.statusLine(), "Externe KI: Fehler");
    EXPECT_EQ(
        a.detail().substr(0, a.detail().find('\n')),
        "Externer Zugriff nicht verfügbar: Der externe Zugriff läuft schon in einer anderen Instanz von "
        "Brisolette Pro.");
    // The other server has to release the folder first, or the new start would fail for the same
    // reason. The switch stayed on through the failure, so it is turned off before it is turned on
    // again.
    other->stop();
    a.setEnabled(false);
    a.setEnabled(true);
    EXPECT_EQ(a.phase().kind, Kind::listening) << "off and on again starts anew";
}

} // namespace
} // namespace AppTest
