// ipc-demo-server: a real CommandIPCServer with a scripted handler, standing in for the app.
//
//   ipc-demo-server [--directory D] [--require-hash-of PATH]... [--no-session] [--slow SECONDS]
//                   [--never-reply] [--huge] [--app-version V]
//
// Prints "ready <socket path>" once it listens, server events on standard error, and runs until standard
// input ends or SIGTERM/SIGINT arrives; then it stops the server, which removes socket and token.
// session.get_info answers a fixed session titled "Demo-Session" at revision 7 (or no_session_open with
// --no-session); another catalogue command passes the app's gate and answers a value of its output schema
// (or the gate's refusal); any other action is
// echoed back with its input and the client's name.
// --slow delays every answer; --never-reply keeps every request unanswered until the end; --huge pads
// every object output so that the response frame is exactly 16 MiB.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandIPC/IPCServer.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace CommandIPC;
using namespace CommandAPI;

namespace {

struct Script {
    bool noSession = false;
    double slow = 0;
    bool neverReply = false;
    bool huge = false;
    std::mutex lock;
    std::vector<CommandIPCServer::Reply> held;
};

const CommandContext& demoContext() {
    static const CommandContext context{*Base::UUID::parse("6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F"), 7};
    return context;
}

// A value the schema admits: required members only, lowest bounds, the first allowed text.
JSONValue sampleOf(const JSONSchema& schema) {
    switch (schema.kind) {
    case JSONSchema::Kind::object: {
        JSONObject out;
        for (const auto& p : schema.properties)
            if (std::find(schema.required.begin(), schema.required.end(), p.name) != schema.required.end())
                out.set(p.name, sampleOf(p.schema));
        return out;
    }
    case JSONSchema::Kind::array:
        return JSONArray{};
    case JSONSchema::Kind::string:
        if (schema.allowed && !schema.allowed->empty())
            return schema.allowed->front();
        if (schema.format == "uuid")
            return demoContext().projectID.text();
        return std::string(static_cast<std::size_t>(std::max<std::int64_t>(schema.minLength.value_or(1), 1)),
                           'x');
    case JSONSchema::Kind::integer:
    case JSONSchema::Kind::number:
        return std::ceil(schema.minimum.value_or(0));
    case JSONSchema::Kind::boolean:
        return false;
    }
    return nullptr;
}

CommandResponse scripted(const CommandRequest& request, const IPCPeer& peer, const Script& script) {
    auto descriptor = CommandRegistry::descriptor(request.action);
    const std::int64_t version = descriptor ? descriptor->version : 1;
    if (request.action == "session.get_info") {
        if (script.noSession)
            return CommandResponse::failure(
                request, version, CommandError(CommandErrorCode::noSessionOpen, "Keine Session offen."));
        // Shaped by the command's output schema once it exists, so that clients checking it accept the
        // fixture.
        JSONValue sample = descriptor ? sampleOf(descriptor->outputSchema) : JSONValue(JSONObject{});
        JSONObject output = sample.objectValue() ? *sample.objectValue() : JSONObject{};
        output.set("title", "Demo-Session");
        return CommandResponse::success(request, version, output, demoContext());
    }
    if (descriptor) { // after the app's gate (every permission granted), a value of its output's shape
        static const CommandPolicy everything{
            {CommandPermission::read, CommandPermission::analyze, CommandPermission::write}, {}};
        auto prepared = CommandGate::prepare(request, everything);
        if (!prepared)
            return CommandResponse::failure(request, version, prepared.error());
        return CommandResponse::success(request, version, sampleOf(descriptor->outputSchema), demoContext());
    }
    JSONObject echo{{"action", request.action}, {"client", peer.client.value_or("")}};
    if (request.input)
        echo.set("input", *request.input);
    return CommandResponse::success(request, request.version.value_or(1), echo);
}

CommandResponse answer(const CommandRequest& request, const IPCPeer& peer, const Script& script) {
    CommandResponse response = scripted(request, peer, script);
    if (script.huge && response.output && response.output->objectValue()) {
        // Filled so that the whole response frame is exactly the 16 MiB the transport allows.
        response.output->objectValue()->set("padding", "");
        auto size = static_cast<std::int64_t>(IPCFrame::makeResponse(1, response).encoded().size()) - 4;
        response.output->objectValue()->set(
            "padding", std::string(static_cast<std::size_t>(maxResponseBytes - size), 'x'));
    }
    return response;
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
    std::vector<CodeHash> hashes;
    std::string appVersion = "1.0";
    auto script = std::make_shared<Script>();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ipc-demo-server: %s braucht einen Wert\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--directory")
            folder = next();
        else if (a == "--require-hash-of") {
            std::string path = next();
            auto hash = CodeSigning::codeHash(path);
            if (!hash) {
                std::fprintf(stderr, "ipc-demo-server: kein ausführbares Programm: %s\n", path.c_str());
                return 2;
            }
            hashes.push_back(*hash);
        } else if (a == "--no-session")
            script->noSession = true;
        else if (a == "--slow")
            script->slow = std::atof(next().c_str());
        else if (a == "--never-reply")
            script->neverReply = true;
        else if (a == "--huge")
            script->huge = true;
        else if (a == "--app-version")
            appVersion = next();
        else {
            std::fprintf(stderr, "ipc-demo-server: unbekannte Option %s\n", a.c_str());
            return 2;
        }
    }
    // Blocked before any thread starts, so that only the signalfd below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int signalFD = ::signalfd(-1, &signals, SFD_CLOEXEC);

    auto configuration = CommandIPCServer::Configuration::make(
        folder, hashes.empty() ? IPCPeerRequirement::sameUser() : IPCPeerRequirement::codeHashes(hashes),
        {"Brisolette Pro", appVersion});
    auto server = CommandIPCServer::create(
        configuration,
        [script](const CommandRequest& request, const IPCPeer& peer, CommandIPCServer::Reply reply) {
            if (script->neverReply) {
                std::lock_guard guard(script->lock);
                script->held.push_back(std::move(reply));
                return;
            }
            if (script->slow > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(script->slow));
            reply(answer(request, peer, *script));
        },
        [](const IPCServerEvent& e) {
            switch (e.kind) {
            case IPCServerEvent::Kind::connected:
                std::fprintf(stderr, "connected %s\n", e.peer.name().c_str());
                break;
            case IPCServerEvent::Kind::disconnected:
                std::fprintf(stderr, "disconnected %s\n", e.peer.name().c_str());
                break;
            case IPCServerEvent::Kind::rejected:
                std::fprintf(stderr, "rejected %s\n", e.message.c_str());
                break;
            }
        });
    try {
        server->start();
    } catch (const CommandIPCError& e) {
        std::fprintf(stderr, "ipc-demo-server: %s\n", e.message.c_str());
        return 1;
    }
    std::printf("ready %s\n", server->socketPath().c_str());
    std::fflush(stdout);

    pollfd fds[2] = {{0, POLLIN, 0}, {signalFD, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            break;
        if (fds[0].revents) {
            char buffer[256];
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0)
                break;
        }
    }
    server->stop();
    {
        std::lock_guard guard(script->lock);
        script->held.clear(); // the held requests answer "Keine Antwort der App."
    }
    return 0;
}
