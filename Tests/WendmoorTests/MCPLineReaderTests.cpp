/*
 * Checks how MCPLineReader cuts a byte stream into line events, whatever the chunk borders. Chunks
 * of a row go through feed() in order and the returned events are joined, so a row states the
 * whole outcome and not which chunk produced it.
 */
#include "Wendmoor/MCPStdio.hpp"

#include <gtest/gtest.h>

using namespace Wendmoor;
using Event = MCPLineReader::Event;

namespace {

Event line(std::string text) {
    return {Event::Kind::line, std::move(text)};
}
const Event tooLong{Event::Kind::tooLong, {}};

// A limit of 8 bytes, so that every boundary case fits in a line of the table.
TEST(MCPLineReader, FramingAtTheLimitAndAcrossChunks) {
    struct Row {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<Event> events;
    };
    const Row rows[] = {
        {"two lines in one chunk", {"ab\ncd\n"}, {line("ab"), line("cd")}},
        {"split over chunks", {"a", "b", "c\n"}, {line("abc")}},
        {"trimmed", {" \tab \t\r\n"}, {line("ab")}},
        {"CR only at the end", {"\ra\n"}, {line("\ra")}},
        {"blank lines", {"\n \t\r\n\r\n"}, {}},
        {"exactly the limit, one chunk", {"12345678\n"}, {line("12345678")}},
        {"exactly the limit, padding counts", {"  123456\n"}, {line("123456")}},
        {"exactly the limit, chunked", {"1234", "5678", "\n"}, {line("12345678")}},
        {"one byte more, terminated", {"123456789\nok\n"}, {tooLong, line("ok")}},
        {"one byte more, its line feed later",
         {"12345", "6789", "abcdef", "{\"x\":1}", "\nok\n"},
         {tooLong, line("ok")}},
        {"over by its line feed's chunk", {"12345678", "9\nok\n"}, {tooLong, line("ok")}},
        {"unterminated last line", {"ab"}, {}},
    };
    for (const auto& r : rows) {
        MCPLineReader reader(8);
        std::vector<Event> events;
        for (const auto& c : r.chunks) {
            auto more = reader.feed(c);
            events.insert(events.end(), more.begin(), more.end());
            // Checked after each chunk, since an oversized line must not pile up while its line
            // feed is still to come: 5 + 4 bytes already exceed 8.
            EXPECT_LE(reader.buffered(), 8u) << r.what;
        }
        EXPECT_EQ(events, r.events) << r.what;
    }
}

} // namespace
