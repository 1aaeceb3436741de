#pragma once

// What both ends of the local command transport agree on: the protocol version, frame limits, the names in
// the IPC folder and where it lies, the transport's errors, and the frames themselves.
//
// A frame is a 4-byte big-endian payload length and the frame's JSON, written by the Command API's writer (key order
// carries no meaning on this wire) and read by its depth-capped reader, so a deeply nested input is a
// protocolMismatch, not a stack overflow. defaultDirectory() is $XDG_DATA_HOME (when absolute) or ~/.local/share,
// then "Korvel Brenhal Studio/MCP"; only the bridge follows WENDMOOR_DIRECTORY. Socket paths keep the platform's
// limit with the shortest ones.

#include "CommandAPI/CommandTypes.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CommandIPC {

inline constexpr std::int64_t protocolVersion = 1;
inline constexpr std::int64_t maxRequestBytes = 1'048'576;
inline constexpr std::int64_t maxResponseBytes = 16'777'216;
inline constexpr std::int64_t maxHelloBytes = 4096;
inline constexpr std::string_view socketName = "app.sock";
inline constexpr std::string_view tokenName = "app.token";
inline constexpr std::int64_t tokenBytes = 32;
inline constexpr std::string_view directoryEnvironment = "WENDMOOR_DIRECTORY";

// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share, then "Korvel Brenhal Studio/MCP". Computed
// on every call; nothing is created or checked. The app and the bridge both take the folder from here.
std::string defaultDirectory();
// The folder the environment names (taken unchanged; relative to the working folder), else the default.
std::string directory(const std::map<std::string, std::string>& environment);

enum class CommandIPCErrorCode {
    appUnavailable,
    unauthorized,
    peerRejected,
    messageTooLarge,
    protocolMismatch,
    connectionLimit,
    connectionClosed,
    timeout,
    transportFailed
};

} // namespace CommandIPC

template <> struct Base::JSON::EnumNames<CommandIPC::CommandIPCErrorCode> {
    using E = CommandIPC::CommandIPCErrorCode;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::appUnavailable, "app_unavailable"},     {E::unauthorized, "unauthorized"},
        {E::peerRejected, "peer_rejected"},         {E::messageTooLarge, "message_too_large"},
        {E::protocolMismatch, "protocol_mismatch"}, {E::connectionLimit, "connection_limit"},
        {E::connectionClosed, "connection_closed"}, {E::timeout, "timeout"},
        {E::transportFailed, "transport_failed"}};
};

namespace CommandIPC {

inline constexpr std::array<CommandIPCErrorCode, 9> allCommandIPCErrorCodes = {
    CommandIPCErrorCode::appUnavailable,   CommandIPCErrorCode::unauthorized,
    CommandIPCErrorCode::peerRejected,     CommandIPCErrorCode::messageTooLarge,
    CommandIPCErrorCode::protocolMismatch, CommandIPCErrorCode::connectionLimit,
    CommandIPCErrorCode::connectionClosed, CommandIPCErrorCode::timeout,
    CommandIPCErrorCode::transportFailed};

// The transport's error; its description is the German message, unchanged.
struct CommandIPCError : std::exception {
    CommandIPCErrorCode code = CommandIPCErrorCode::transportFailed;
    std::string message;

    CommandIPCError(CommandIPCErrorCode code, std::string message);
    const char* what() const noexcept override { return message.c_str(); }
    friend bool operator==(const CommandIPCError& a, const CommandIPCError& b) {
        return a.code == b.code && a.message == b.message;
    }
};

struct IPCServerInfo {
    std::string app;
    std::string appVersion;

    bool operator==(const IPCServerInfo&) const = default;
    CommandAPI::JSONValue toJSON() const;
    static IPCServerInfo fromJSON(const CommandAPI::JSONValue& value);
};

// One message of the conversation. Any field may be present on any kind; the conversation reads only what
// the expected kind carries.
struct IPCFrame {
    enum class Kind { hello, welcome, request, response, error };

    Kind kind = Kind::hello;
    std::optional<std::int64_t> protocolVersion;
    std::optional<std::string> token;
    std::optional<std::string> client;
    std::optional<IPCServerInfo> server;
    std::optional<std::int64_t> id;
    std::optional<CommandAPI::CommandRequest> request;
    std::optional<CommandAPI::CommandResponse> response;
    std::optional<std::string> code; // any text, so that an unknown code still decodes
    std::optional<std::string> message;

    static IPCFrame make(Kind kind);
    static IPCFrame hello(std::optional<std::string> token, std::string client,
                          std::int64_t version = CommandIPC::protocolVersion);
    static IPCFrame welcome(IPCServerInfo server);
    static IPCFrame makeRequest(std::int64_t id, CommandAPI::CommandRequest request);
    static IPCFrame makeResponse(std::int64_t id, CommandAPI::CommandResponse response);
    static IPCFrame makeError(CommandIPCErrorCode code, std::string message);

    // The transport error an error frame stands for: unknown or missing codes are transportFailed.
    CommandIPCError failure() const;
    // The 4-byte big-endian payload length, then the payload.
    std::vector<std::uint8_t> encoded() const;
    // Throws CommandAPI::JSONCodingError when the payload is no frame (nesting deeper than 512 included).
    static IPCFrame decode(std::string_view payload);

    bool operator==(const IPCFrame&) const = default;
    CommandAPI::JSONValue toJSON() const;
    static IPCFrame fromJSON(const CommandAPI::JSONValue& value);
};

} // namespace CommandIPC

template <> struct Base::JSON::EnumNames<CommandIPC::IPCFrame::Kind> {
    using E = CommandIPC::IPCFrame::Kind;
    static constexpr std::pair<E, std::string_view> table[] = {{E::hello, "hello"},
                                                               {E::welcome, "welcome"},
                                                               {E::request, "request"},
                                                               {E::response, "response"},
                                                               {E::error, "error"}};
};
