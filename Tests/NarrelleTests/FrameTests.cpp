// The frame format and the event text, in-process.

#include "NarrelleTestSupport.hpp"

#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace NarrelleTests;

// Three threads share one writer, one sending large audio frames and two sending short events. If
// the writer let go of its lock between partial writes, a short event would land inside an audio
// block and the decoding would go wrong.
TEST(Frames, ThreadsWritingAtOnceGiveWholeFrames) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string bytes;
    // The reader has to run alongside the writers. One block is 20000 * 4 = 80000 bytes, so
    // without it the pipe would fill up and the writers would block for good.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
    });
    {
        Narrelle::DescriptorFrameWriter out(fds[1]);
        std::vector<std::thread> writers;
        const std::vector<float> block(20000, 0.25f); // larger than a pipe's buffer, so writes are partial
        for (int t = 0; t < 3; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    if (t == 0)
                        out.writeFrame(Narrelle::audioKind,
                                       Narrelle::audioPayload(7, block.data(), block.size()));
                    else
                        Narrelle::sendEvent(out,
                                            {{"event", "progress"}, {"fraction", i / 200.0}, {"writer", t}});
                }
            });
        for (auto& w : writers)
            w.join();
    }
    ::close(fds[1]);
    // The read loop ends only at end of file, which needs the write end closed first. Joining
    // before that close would hang.
    reader.join();
    ::close(fds[0]);
    auto frames = decodeFrames(bytes);
    ASSERT_EQ(frames.size(), 600u);
    // The total of 600 could hide one writer's loss behind another's surplus, so frames are also
    // counted per writer.
    std::map<int, int> perWriter;
    for (const auto& f : frames) {
        if (f.kind == Narrelle::audioKind) {
            EXPECT_EQ(f.lineId, 7u);
            EXPECT_EQ(f.samples, std::vector<float>(20000, 0.25f));
            ++perWriter[0];
        } else {
            ++perWriter[f.event["writer"].get<int>()];
        }
    }
    EXPECT_EQ(perWriter, (std::map<int, int>{{0, 200}, {1, 200}, {2, 200}}));
}

// 4294967297 is 2^32 + 1, so its low 32 bits are 1. The payload is 4 bytes of line plus 2 * 4
// bytes of samples, 12 in all.
TEST(Frames, AudioCarriesTheLowBitsOfTheLineLittleEndian) {
    const float samples[] = {0.5f, -0.25f};
    const std::string payload = Narrelle::audioPayload(4294967297LL, samples, 2);
    ASSERT_EQ(payload.size(), 12u);
    // The length is given because the literal contains zero bytes, at which a plain string would
    // end.
    EXPECT_EQ(payload.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(payload.substr(4, 4), std::string("\x00\x00\x00\x3f", 4)); // 0.5f
    EXPECT_EQ(Narrelle::audioPayload(-1, samples, 1).substr(0, 4), std::string("\xff\xff\xff\xff", 4));
}

TEST(Frames, EventsWithBrokenTextOrNumbersAreStillSent) {
    // Each invalid byte becomes one U+FFFD, and NaN and infinity become 0, also inside nested
    // objects. By default the JSON library would throw on such text, and the event would be lost.
    const nlohmann::json event = {{"event", "failed"},
                                  {"line", 3},
                                  {"message", "Datei \xff\xfe kaputt"},
                                  {"seconds", std::nan("")},
                                  {"nested", {{"x", INFINITY}}}};
    EXPECT_EQ(Narrelle::eventText(event), R"({"event":"failed","line":3,"message":"Datei )"
                                          "\uFFFD\uFFFD"
                                          R"( kaputt","nested":{"x":0},"seconds":0})");
    RecordingWriter out;
    Narrelle::sendEvent(out, event);
    ASSERT_EQ(out.events().size(), 1u);
}
