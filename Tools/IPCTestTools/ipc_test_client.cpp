// ipc_test_client: a stand-in bridge. Connects like Wendmoor, prints "welcome <app> <version>", then one
// compact JSON line per response. A failure prints "error <code>: <message>" and exits with 1.
//
//   ipc_test_client [--directory D] [--name N] [--timeout S] [--token-override T] [--wait] [REQUEST...]
//
// REQUEST is an action name or a CommandRequest as JSON. --wait reads standard input to its end after the
// welcome, so a test can hold the connection open. The folder defaults to the one the app serves.

#include "CommandIPC/IPCClient.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace CommandIPC;

namespace {

void line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int failed(const CommandIPCError& e) {
    line("error " + std::string(Base::JSON::wireName(e.code)) + ": " + e.message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    std::string folder = directory(environment);
    std::string name = "ipc_test_client";
    double timeout = 10;
    std::optional<std::string> token;
    bool wait = false;
    std::vector<std::string> requests;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ipc_test_client: %s braucht einen Wert\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--directory")
            folder = next();
        else if (a == "--name")
            name = next();
        else if (a == "--timeout")
            timeout = std::atof(next().c_str());
        else if (a == "--token-override")
            token = next();
        else if (a == "--wait")
            wait = true;
        else
            requests.push_back(a);
    }
    CommandIPCClient client(folder, name, timeout);
    client.tokenOverride = token;
    try {
        client.connect();
    } catch (const CommandIPCError& e) {
        return failed(e);
    }
    line("welcome " + (client.server() ? client.server()->app + " " + client.server()->appVersion : ""));
    if (wait) {
        char buffer[256];
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
    }
    for (const auto& text : requests) {
        CommandAPI::CommandRequest request;
        try {
            request = text.starts_with("{") ? CommandAPI::JSONCoding::decode<CommandAPI::CommandRequest>(
                                                  CommandAPI::JSONCoding::value(text))
                                            : CommandAPI::CommandRequest{text};
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ipc_test_client: keine Anfrage: %s\n", e.what());
            return 2;
        }
        auto result = client.perform(request);
        if (const auto* e = std::get_if<CommandIPCError>(&result))
            return failed(*e);
        line(CommandAPI::JSONCoding::data(
            CommandAPI::JSONCoding::valueOf(std::get<CommandAPI::CommandResponse>(result))));
    }
    return 0;
}
