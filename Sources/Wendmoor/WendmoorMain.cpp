/*
 * Turns the command line into a mode of the program and an exit code. Without arguments it wires
 * an IPC client into a transport and that into an MCP server, then serves on descriptors 0 and 1
 * until the run ends; with an option it prints a version line, a configuration entry, a connection
 * test or the usage text. Serving and the connection test share one socket folder, derived from
 * the environment once the home setting is settled. While serving, status lines go through the MCP
 * log and not through print, because stdout then belongs to the server.
 */
#include "Wendmoor/WendmoorMain.hpp"

#include "Base/HomeEnvironment.hpp"
#include "CommandAPI/CommandRegistry.hpp"
#include "CommandIPC/IPCClient.hpp"
#include "Wendmoor/MCPStdio.hpp"

#include <csignal>
#include <cstdio>
#include <map>
#include <unistd.h>

extern char** environ;

namespace Wendmoor::WendmoorMain {

using namespace CommandAPI;

namespace {

void print(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Flushed per call because stdout is block-buffered on a pipe, where a line could otherwise
    // sit unseen until exit.
    std::fflush(stdout);
}

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        // Splits at the first equals sign, so A=b=c gives A and b=c. An entry without one is
        // skipped, and of duplicate names the first wins, since emplace does not overwrite.
        if (eq != std::string::npos)
            out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

std::string executablePath(const char* argv0) {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and truncates silently, so a result that fills all 4096 bytes
    // may be cut off and falls through to argv0.
    if (n > 0 && static_cast<std::size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
    return argv0 ? argv0 : "";
}

} // namespace

std::string versionLine() {
    return std::string(clientName) + " · Command API " + std::to_string(CommandAPI::version) + " · MCP " +
           std::string(MCPServer::protocolVersions.front());
}

std::vector<std::string> usage() {
    return {"Wendmoor – lokaler MCP-Server für Brisolette Pro.",
            "Ohne Argumente: MCP über stdin/stdout (so startet ihn Claude Desktop).",
            "  --claude-config  Eintrag für claude_desktop_config.json ausgeben",
            "  --check          Verbindung zur laufenden App prüfen", "  --version        Version ausgeben"};
}

std::string claudeConfiguration(const char* argv0) {
    try {
        // Written by hand for the " : " the client configuration files use; the path is escaped as JSON.
        std::string command = JSONCoding::data(JSONValue(executablePath(argv0)));
        // The encoded path already brings its own quotes, so none are added around it here.
        return "{\n  \"mcpServers\" : {\n    \"brisolette-pro\" : {\n      \"command\" : " + command +
               "\n    }\n  }\n}";
    } catch (const std::exception&) {
        return "";
    }
}

int check(const std::string& directory) {
    CommandIPC::CommandIPCClient client(directory, "Wendmoor --check", 10);
    print("Socket: " + client.socketPath());
    try {
        // Connecting as a separate step lets the report tell a missing connection from a request
        // that failed later.
        client.connect();
    } catch (const CommandIPC::CommandIPCError& e) {
        print("Keine Verbindung: " + e.message);
        return 1;
    } catch (const std::exception& e) {
        print(std::string("Keine Verbindung: ") + e.what());
        return 1;
    }
    if (client.server())
        print("Verbunden mit " + client.server()->app + " " + client.server()->appVersion + ".");
    CommandRequest request;
    request.action = "session.get_info";
    auto descriptor = CommandRegistry::descriptor("session.get_info");
    // A command the registry does not know is still asked for, as version 1.
    request.version = descriptor ? descriptor->version : 1;
    auto result = client.perform(request);
    // Two layers can fail: perform yields an IPC error when no response came back, while a
    // delivered response may itself carry an error from the app.
    if (const auto* e = std::get_if<CommandIPC::CommandIPCError>(&result)) {
        print("Anfrage gescheitert: " + e->message);
        return 1;
    }
    const auto& response = std::get<CommandResponse>(result);
    if (response.error) {
        print("App meldet " + std::string(Base::JSON::wireName(response.error->code)) + ": " +
              response.error->message);
        // Without an open session the app has still answered, which is what this test is about, so
        // that error alone counts as success.
        return response.error->code == CommandErrorCode::noSessionOpen ? 0 : 1;
    }
    std::optional<JSONValue> title = response.output ? (*response.output)["title"] : std::nullopt;
    if (title && title->stringValue() && response.context)
        print("Offene Session: „" + *title->stringValue() + "“ · Revision " +
              std::to_string(response.context->revision));
    return 0;
}

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a failed write, not as the end
    Base::settleHomeEnvironment(); // the same socket folder as the studio's, whatever HOME the client set
    // Must follow settleHomeEnvironment: environment() copies the values as they stand at this
    // moment.
    std::string directory = CommandIPC::directory(environment());
    if (argc < 2) {
        // Each object is built on the one before it, so this order also makes the server go first
        // on destruction.
        CommandIPC::CommandIPCClient client(directory, clientName, 60);
        IPCCommandTransport transport(client);
        MCPServer server(transport, MCPStdio::log);
        // The log reaches the AI client's host: the place, not the user's folders.
        MCPStdio::log("bereit · Socket (Ordner der App)/app.sock");
        MCPStdio::run(server, 0, 1);
        MCPStdio::log("stdin geschlossen · beendet");
        return 0;
    }
    std::string option = argv[1];
    if (option == "--version") {
        print(versionLine());
        return 0;
    }
    if (option == "--claude-config") {
        print(claudeConfiguration(argv[0]));
        return 0;
    }
    if (option == "--check")
        return check(directory);
    for (const auto& line : usage())
        print(line);
    // An unknown option prints the same help as --help but exits with 2, so scripts can tell them
    // apart.
    return option == "--help" ? 0 : 2;
}

} // namespace Wendmoor::WendmoorMain
