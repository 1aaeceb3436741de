#pragma once

// The bridge's end of the command transport: one request at a time over one lazily opened, authenticated
// connection that is reused while it stays alive. No lock: one calling thread at a time.
//
// It reads app.token only when it is a regular file of the user, owner-only, opened with O_NONBLOCK | O_NOFOLLOW, so
// a FIFO, socket, folder or link there is refused at once.

#include "CommandIPC/CommandIPC.hpp"
#include "CommandIPC/IPCConnection.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace CommandIPC {

class CommandIPCClient {
  public:
    CommandIPCClient(std::string directory, std::string clientName, double timeout);

    // The response, or the transport's failure; never throws.
    std::variant<CommandAPI::CommandResponse, CommandIPCError>
    perform(const CommandAPI::CommandRequest& request);
    void connect(); // throws CommandIPCError
    void disconnect();

    double timeout;
    // Sent instead of the token file's content (test tools only: a stale or foreign token).
    std::optional<std::string> tokenOverride;
    const std::optional<IPCServerInfo>& server() const { return server_; }
    std::string socketPath() const { return directory_ + "/" + std::string(socketName); }
    std::string tokenPath() const { return directory_ + "/" + std::string(tokenName); }

  private:
    CommandAPI::CommandResponse send(const CommandAPI::CommandRequest& request);
    IPCConnection& liveConnection();
    std::string readToken() const;

    const std::string directory_;
    const std::string clientName_;
    std::unique_ptr<IPCConnection> connection_;
    std::int64_t nextID_ = 1;
    std::optional<IPCServerInfo> server_;
};

} // namespace CommandIPC
