/*
 * Chooses the folder used for the IPC files and defines the frames that travel over the
 * connection. A sender builds a frame with one of the factories and encoded() puts a length in
 * front of its JSON; the receiver hands the JSON alone to decode(). Error codes cross as text, and
 * failure() turns them back into an exception value.
 */
#include "CommandIPC/CommandIPC.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace CommandIPC {

using namespace CommandAPI;

namespace {

// An empty HOME counts as unset; then the user database is asked, and "/" is the last resort.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string workingFolder() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer was too small, so it doubles, from 4096 to 8192 and on. Other
        // errors, such as a working folder that was deleted, give "/".
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    // The buffer is still padded with zeros; cut at the first one, or they would become part of
    // the path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

} // namespace

std::string defaultDirectory() {
    std::string base;
    // A relative value is ignored, as is an empty one, whose first character is the terminator.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        base = data;
    else
        base = homeFolder() + "/.local/share";
    // Avoids a doubled slash in the result: "/data/" becomes "/data".
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/Korvel Brenhal Studio/MCP";
}

// An empty entry counts as absent, and an absolute one is taken as it is. A relative one is joined
// to the working folder: "mcp" in "/srv" gives "/srv/mcp", and in "/" it gives "/mcp".
std::string directory(const std::map<std::string, std::string>& environment) {
    auto it = environment.find(std::string(directoryEnvironment));
    if (it == environment.end() || it->second.empty())
        return defaultDirectory();
    if (it->second.front() == '/')
        return it->second;
    std::string cwd = workingFolder();
    return (cwd == "/" ? cwd : cwd + "/") + it->second; // unchanged: no "~", "." or ".." handling
}

CommandIPCError::CommandIPCError(CommandIPCErrorCode code_, std::string message_)
    : code(code_), message(std::move(message_)) {}

JSONValue IPCServerInfo::toJSON() const {
    JSONObject out;
    JSONFields::put(out, "app", app);
    JSONFields::put(out, "appVersion", appVersion);
    return out;
}

IPCServerInfo IPCServerInfo::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {JSONFields::required<std::string>(in, "app"),
            JSONFields::required<std::string>(in, "appVersion")};
}

// Common start of the factories: whatever they do not set afterwards keeps its default.
IPCFrame IPCFrame::make(Kind kind) {
    IPCFrame frame;
    frame.kind = kind;
    return frame;
}

IPCFrame IPCFrame::hello(std::optional<std::string> token, std::string client, std::int64_t version) {
    IPCFrame frame = make(Kind::hello);
    frame.token = std::move(token);
    frame.client = std::move(client);
    frame.protocolVersion = version;
    return frame;
}

IPCFrame IPCFrame::welcome(IPCServerInfo server) {
    IPCFrame frame = make(Kind::welcome);
    // Qualified because inside the class the plain name means the frame's own member, not the
    // constant.
    frame.protocolVersion = CommandIPC::protocolVersion;
    frame.server = std::move(server);
    return frame;
}

IPCFrame IPCFrame::makeRequest(std::int64_t id, CommandRequest request) {
    IPCFrame frame = make(Kind::request);
    frame.id = id;
    frame.request = std::move(request);
    return frame;
}

IPCFrame IPCFrame::makeResponse(std::int64_t id, CommandResponse response) {
    IPCFrame frame = make(Kind::response);
    frame.id = id;
    frame.response = std::move(response);
    return frame;
}

IPCFrame IPCFrame::makeError(CommandIPCErrorCode code, std::string message) {
    IPCFrame frame = make(Kind::error);
    // Kept as text rather than as the enum, so a frame with a code this program does not know can
    // still be decoded.
    frame.code = std::string(Base::JSON::wireName(code));
    frame.message = std::move(message);
    return frame;
}

// An absent or unknown code becomes transportFailed, and a missing message gets a general German
// text, so there is a usable error in either case.
CommandIPCError IPCFrame::failure() const {
    CommandIPCErrorCode c = CommandIPCErrorCode::transportFailed;
    if (code)
        c = Base::JSON::fromWireName<CommandIPCErrorCode>(*code).value_or(
            CommandIPCErrorCode::transportFailed);
    return CommandIPCError(c, message.value_or("Unbekannter Fehler der App."));
}

JSONValue IPCFrame::toJSON() const {
    using JSONFields::put;
    JSONObject out;
    put(out, "kind", kind);
    put(out, "protocolVersion", protocolVersion);
    put(out, "token", token);
    put(out, "client", client);
    put(out, "server", server);
    put(out, "id", id);
    put(out, "request", request);
    put(out, "response", response);
    put(out, "code", code);
    put(out, "message", message);
    return out;
}

IPCFrame IPCFrame::fromJSON(const JSONValue& value) {
    using JSONFields::optional;
    const JSONObject& in = JSONCoding::requireObject(value);
    IPCFrame frame;
    // Only the kind is required. Whether the members fit it is not checked here: a request frame
    // may arrive without id or request, so receivers must test before using them.
    frame.kind = JSONFields::required<Kind>(in, "kind");
    frame.protocolVersion = optional<std::int64_t>(in, "protocolVersion");
    frame.token = optional<std::string>(in, "token");
    frame.client = optional<std::string>(in, "client");
    frame.server = optional<IPCServerInfo>(in, "server");
    frame.id = optional<std::int64_t>(in, "id");
    frame.request = optional<CommandRequest>(in, "request");
    frame.response = optional<CommandResponse>(in, "response");
    frame.code = optional<std::string>(in, "code");
    frame.message = optional<std::string>(in, "message");
    return frame;
}

std::vector<std::uint8_t> IPCFrame::encoded() const {
    std::string payload = JSONCoding::data(toJSON());
    // The length has to fit into four bytes; a larger payload would be announced with a wrong,
    // wrapped size.
    if (payload.size() > 0xFFFFFFFFu)
        throw CommandIPCError(CommandIPCErrorCode::messageTooLarge, "Nachricht zu groß.");
    auto n = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> out;
    out.reserve(payload.size() + 4);
    // Highest byte first, and the length does not count these four bytes: a payload of 300 bytes
    // starts with 00 00 01 2C.
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Expects the payload without its length, which the reader has to strip first.
IPCFrame IPCFrame::decode(std::string_view payload) {
    return JSONCoding::decode<IPCFrame>(JSONCoding::value(payload));
}

} // namespace CommandIPC
