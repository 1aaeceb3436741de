// Streams arbitrary bytes into the command transport's frame reader over a socket pair, in splits drawn from
// the input, as a client would: the hello with its own cap and deadline, judged by the server's hello check
// against a plain comparison, then request frames until the stream ends. Every frame read is written again
// and reads back equal.

#include "CommandIPC/IPCConnection.hpp"
#include "CommandIPC/IPCServer.hpp"
#include "FuzzSupport.hpp"

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace CommandIPC;

namespace {

const std::string token(64, 'a');

// The server's verdict on the hello: admitted exactly when a plain comparison admits it, refused with a text.
void judge(const IPCFrame& hello) {
    const auto refusal = CommandIPCServer::checkHello(hello, token);
    const bool admits = hello.kind == IPCFrame::Kind::hello &&
                        hello.protocolVersion == CommandIPC::protocolVersion && hello.token == token;
    FuzzSupport::require(!refusal == admits, "the hello check disagrees with a plain comparison");
    if (refusal)
        FuzzSupport::require(!refusal->message.empty() &&
                                 (refusal->code == CommandIPCErrorCode::unauthorized ||
                                  refusal->code == CommandIPCErrorCode::protocolMismatch),
                             "a hello refused without a reason");
    FuzzSupport::require(CommandIPCServer::checkHello(hello, "").has_value(),
                         "a hello admitted without a token");
}

std::string bytes(const IPCFrame& frame) {
    const auto encoded = frame.encoded();
    return {encoded.begin(), encoded.end()};
}

// Writes the input in pieces of 1 to 64 bytes (now and then a larger one), then ends the stream.
void feed(int fd, std::string_view input) {
    std::uint64_t state = 0xcbf29ce484222325u;
    for (unsigned char c : input)
        state = (state ^ c) * 0x100000001b3u;
    while (!input.empty()) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::size_t piece = state % 8 == 0 ? 4096 : 1 + state % 64;
        piece = std::min(piece, input.size());
        const ssize_t n = ::send(fd, input.data(), piece, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        input.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_WR);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CommandAPI::CommandRequest request;
    request.action = "session.get_info";
    request.version = 1;
    request.input = CommandAPI::JSONObject{{"limit", 3}};
    request.requestID = "r-1";
    const std::string hello = bytes(IPCFrame::hello(token, "Fuzz 1.0"));
    const std::string call = bytes(IPCFrame::makeRequest(1, request));
    FuzzSupport::writeSeeds({
        {"hello-request", hello + call + bytes(IPCFrame::makeRequest(2, request))},
        {"hello-only", hello},
        {"hello-wrong-token", bytes(IPCFrame::hello(std::string(63, 'a') + "b", "Fuzz 1.0"))},
        {"hello-old-protocol", bytes(IPCFrame::hello(token, "Fuzz 1.0", CommandIPC::protocolVersion + 1))},
        {"welcome", bytes(IPCFrame::welcome({"Brisolette Pro", "1.0"}))},
        {"error", bytes(IPCFrame::makeError(CommandIPCErrorCode::unauthorized, "Falsches Token."))},
        {"torn", hello + call.substr(0, call.size() / 2)},
        {"oversized", std::string("\x00\x10\x00\x01{}", 6)},
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    std::thread writer(feed, fds[0], FuzzSupport::text(data, size));
    {
        IPCConnection connection(fds[1]);
        try {
            const IPCFrame hello =
                connection.receive(maxHelloBytes, std::chrono::steady_clock::now() + std::chrono::seconds(5));
            FuzzSupport::require(IPCFrame::decode(bytes(hello).substr(4)) == hello, "a hello reads back different");
            judge(hello);
            for (;;) {
                const IPCFrame frame = connection.receive(maxRequestBytes);
                FuzzSupport::plantedFault(frame.request && frame.id > 2, data, size);
                FuzzSupport::require(IPCFrame::decode(bytes(frame).substr(4)) == frame,
                                     "a frame reads back different");
                (void)frame.failure();
            }
        } catch (const CommandIPCError& error) {
            FuzzSupport::require(!error.message.empty(), "a transport error without a message");
        }
        connection.close();
    }
    writer.join();
    ::close(fds[0]);
    return 0;
}
