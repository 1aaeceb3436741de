#pragma once

// Wendmoor's byte channel: newline-delimited JSON-RPC on standard input and output, a bound on line
// length, and the diagnostic log on standard error. What a line means is the server's business.

#include "Wendmoor/MCPServer.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Wendmoor {

// Turns a stream of chunks into trimmed lines; an over-long line is dropped as it streams in.
class MCPLineReader {
  public:
    struct Event {
        enum class Kind { line, tooLong };
        Kind kind = Kind::line;
        std::string bytes; // line only
        bool operator==(const Event&) const = default;
    };

    explicit MCPLineReader(std::int64_t limit) : limit_(limit) {}
    std::vector<Event> feed(std::string_view chunk);
    std::size_t buffered() const { return buffer_.size(); }

    // Without trailing CR, space and tab and leading space and tab; empty when nothing is left.
    static std::string_view trimmed(std::string_view line);

  private:
    void take(std::string_view part, std::vector<Event>& events);

    std::int64_t limit_;
    std::string buffer_;
    bool skipping_ = false;
};

namespace MCPStdio {

inline constexpr std::int64_t lineLimit = 8'388'608;
inline constexpr std::size_t readSize = 65'536;

// Reads input to its end (or a read error, or a failed write) and writes each reply to output.
void run(MCPServer& server, int input, int output);
void log(const std::string& message);

} // namespace MCPStdio

} // namespace Wendmoor
