/*
 * Reads bytes from a descriptor, cuts them into lines and writes the server's reply to one line
 * before it handles the next. run is the loop: the chunks pass through a single MCPLineReader,
 * whose events come back in stream order, so replies keep the order of the lines. The reader
 * carries an unfinished line over from one chunk to the next.
 */
#include "Wendmoor/MCPStdio.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Wendmoor {

std::string_view MCPLineReader::trimmed(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// A terminated part of the current line.
void MCPLineReader::take(std::string_view part, std::vector<Event>& events) {
    // This line feed ends an over-long line that feed has already reported, so the tail goes
    // without a second event and the next line is read normally.
    if (skipping_) {
        skipping_ = false;
        buffer_.clear();
        return;
    }
    // The limit counts bytes before trimming, a CR included: with a limit of 10, 8 buffered and 2
    // new bytes pass, 8 and 3 give tooLong.
    if (static_cast<std::int64_t>(buffer_.size() + part.size()) > limit_) {
        events.push_back({Event::Kind::tooLong, {}});
    } else {
        buffer_.append(part);
        std::string_view line = trimmed(buffer_);
        if (!line.empty())
            events.push_back({Event::Kind::line, std::string(line)});
    }
    buffer_.clear();
}

std::vector<MCPLineReader::Event> MCPLineReader::feed(std::string_view chunk) {
    std::vector<Event> events;
    // Only the new chunk is searched for line feeds, so a long line costs time linear in its length.
    for (std::size_t lf; (lf = chunk.find('\n')) != std::string_view::npos;) {
        take(chunk.substr(0, lf), events);
        chunk.remove_prefix(lf + 1);
    }
    if (skipping_ || chunk.empty())
        return events;
    // An unfinished line is measured here already, so buffer_ never grows past limit_ even if no
    // line feed comes.
    if (static_cast<std::int64_t>(buffer_.size() + chunk.size()) > limit_) {
        events.push_back({Event::Kind::tooLong, {}});
        buffer_.clear();
        buffer_.shrink_to_fit();
        skipping_ = true;
    } else {
        buffer_.append(chunk);
    }
    return events;
}

namespace MCPStdio {

namespace {

bool writeLine(int fd, std::string bytes) {
    bytes += '\n';
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept only some of the bytes; done remembers how far it got and the loop
        // sends the rest.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void log(const std::string& message) {
    std::string line = "[Wendmoor] " + message + "\n";
    (void)!::write(2, line.data(), line.size()); // a lost log line is no reason to stop
}

void run(MCPServer& server, int input, int output) {
    MCPLineReader reader(lineLimit);
    std::string buffer(readSize, '\0');
    for (;;) {
        ssize_t n = ::read(input, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            log(std::string("stdin nicht lesbar: ") + std::strerror(errno));
            return;
        }
        if (n == 0)
            return; // an unterminated last line is dropped
        for (auto& event : reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            std::optional<std::string> reply = event.kind == MCPLineReader::Event::Kind::tooLong
                                                   ? MCPServer::lineTooLong(lineLimit)
                                                   : server.handleLine(event.bytes);
            // A line without a reply must leave nothing on output, not even an empty line.
            if (!reply)
                continue;
            if (!writeLine(output, std::move(*reply))) {
                log("stdout geschlossen");
                return;
            }
        }
    }
}

} // namespace MCPStdio

} // namespace Wendmoor
