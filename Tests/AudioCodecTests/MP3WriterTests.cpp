/*
 * Exercises ZBWriteMP3 and the ID3 text conversion behind its tags, judging the files by their raw
 * bytes and by what ffprobe and ffmpeg make of them. Synthetic sine tones go through writeMP3 into
 * a temporary folder, and the result is read back as bytes or decoded to floats for comparison
 * with the input. The expected statuses are 0 for success, -1 for refused arguments, a taken
 * destination or a failed write, -2 for cancellation and -3 for an unacceptable sample. After a
 * failure the destination must be absent, unless it existed before the call.
 */
#include "AudioCodec/ExportAudio.h"
#include "AudioCodec/MP3Text.hpp"
#include "TestSupport.hpp"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

using namespace TestSupport;

namespace {

// Samples are interleaved and every channel carries the same value. The phase assumes 48000 frames
// per second, so the same data written at 32000 Hz plays at about 293 Hz instead of 440.
std::vector<float> tone(std::size_t frames, uint32_t channels, double amplitude = 0.5) {
    std::vector<float> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<float>(amplitude * std::sin(2 * M_PI * 440.0 * i / 48000.0));
    return s;
}

int32_t writeMP3(const std::vector<float>& s, uint32_t channels, const std::string& path,
                 int32_t bitrate = 192, int32_t vbrQuality = -1, const char* title = nullptr,
                 const char* artist = nullptr, const char* album = nullptr, const char* comment = nullptr,
                 uint32_t rate = 48000, const ZBCancellation* cancel = nullptr) {
    // The frame count comes from the vector, so its size should be a multiple of the channel
    // count. The fixed 5 sits in the argument that the refusal test below sets to 10 to get -1.
    return ZBWriteMP3(s.data(), s.size() / channels, channels, rate, bitrate, vbrQuality, 5, title, artist,
                      album, comment, path.c_str(), cancel);
}

// The first MPEG frame after the ID3v2 tag.
std::size_t audioStart(const std::vector<uint8_t>& b) {
    if (b.size() < 10 || text(b, 0, 3) != "ID3")
        return 0;
    // The ID3v2 size holds seven bits per byte and leaves out the 10-byte header. Size bytes 0, 0,
    // 2, 1 give 2 × 128 + 1 = 257, so audio starts at offset 267.
    return 10 + ((b[6] & 0x7Fu) << 21 | (b[7] & 0x7Fu) << 14 | (b[8] & 0x7Fu) << 7 | (b[9] & 0x7Fu));
}

std::vector<float> decode(const std::string& path) {
    const std::string raw = path + ".f32";
    run("ffmpeg -v error -y -i " + path + " -f f32le -c:a pcm_f32le " + raw);
    // If ffmpeg produced nothing, the bytes come back empty and the callers' length checks fail.
    const auto bytes = readBytes(raw);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The bounds count interleaved samples, not frames, and must satisfy from < to, since an empty
// range divides zero by zero.
double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double{s[i]} * s[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

} // namespace

TEST(MP3Text, ConvertsTolerantly) {
    EXPECT_EQ(AudioCodec::mp3TagText("Größe"), (std::u16string{0xFEFF, u'G', u'r', 0xF6, 0xDF, u'e', 0}));
    // A lone 0xE9 is not valid UTF-8 and is taken as the Latin-1 character with that code.
    EXPECT_EQ(AudioCodec::mp3TagText("Caf\xE9"), (std::u16string{0xFEFF, u'C', u'a', u'f', 0xE9, 0}));
    // U+1F3A4 lies above 0xFFFF and needs a surrogate pair: 0xF3A4 remains after subtracting
    // 0x10000, giving 0xD800 + 0x3C and 0xDC00 + 0x3A4.
    EXPECT_EQ(AudioCodec::mp3TagText("\xF0\x9F\x8E\xA4"), (std::u16string{0xFEFF, 0xD83C, 0xDFA4, 0}));
    EXPECT_EQ(AudioCodec::mp3TagText(""), (std::u16string{0xFEFF, 0}));
    // Sequences that would cut the frame or make invalid UTF-16 become the replacement character.
    EXPECT_EQ(AudioCodec::mp3TagText("a\xC0\x80"
                                     "b"),
              (std::u16string{0xFEFF, u'a', 0xFFFD, u'b', 0}));
    // These three bytes spell the surrogate 0xD800, which may not stand alone in UTF-16. The whole
    // sequence becomes one replacement character.
    EXPECT_EQ(AudioCodec::mp3TagText("\xED\xA0\x80"), (std::u16string{0xFEFF, 0xFFFD, 0}));
    // Decodes to 0x1FFFFF, above the Unicode maximum of 0x10FFFF.
    EXPECT_EQ(AudioCodec::mp3TagText("\xF7\xBF\xBF\xBF"), (std::u16string{0xFEFF, 0xFFFD, 0}));
}

TEST(MP3Writer, ConstantBitRateWithTagsDecodesGapless) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "cbr.mp3";
    // The extra 123 frames keep the length off a multiple of 1152, the frame size of MPEG-1 Layer
    // III, so the last frame needs padding that the decoder must drop again.
    const std::size_t frames = 48000 * 3 + 123;
    const auto samples = tone(frames, 2);
    ASSERT_EQ(writeMP3(samples, 2, path, 192, -1, "Größe", "Ann", "Staffel 1", "Kommentar 🎤"), 0);
    const auto b = readBytes(path);
    ASSERT_EQ(text(b, 0, 3), "ID3");
    EXPECT_EQ(b[3], 3); // ID3v2.3
    // CBR files carry an "Info" tag frame as their first frame.
    const std::size_t start = audioStart(b);
    // text() does not check its range, so this has to stop the test before the 200-byte reads
    // below.
    ASSERT_LT(start + 200, b.size());
    EXPECT_EQ(b[start], 0xFF);
    EXPECT_NE(text(b, start, 200).find("Info"), std::string::npos);
    EXPECT_NE(text(b, start, 200).find("LAME"), std::string::npos);

    const std::string probe =
        run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format="
            "bit_rate:format_tags=title,artist,album,comment -of default=nw=1 " +
            path);
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:title=Größe"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:artist=Ann"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:album=Staffel 1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:comment=Kommentar 🎤"), std::string::npos) << probe;

    // The decoder removes encoder delay and padding through the tag frame: exactly the input length.
    const auto decoded = decode(path);
    ASSERT_EQ(decoded.size(), samples.size());
    // Leaves out 4800 samples, which is 2400 stereo frames or 50 ms, at each end so that edge
    // effects do not count in the level.
    const double inLevel = rms(samples, 4800, samples.size() - 4800);
    EXPECT_NEAR(20 * std::log10(rms(decoded, 4800, decoded.size() - 4800) / inLevel), 0.0, 0.5);
}

TEST(MP3Writer, VariableBitRateAndMono) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "vbr.mp3";
    const auto samples = tone(48000 * 2 + 7, 1, 0.3);
    // A vbrQuality of 0 selects variable bit rate although 192 is passed as well; the "Xing"
    // marker in place of "Info" shows which mode was used.
    ASSERT_EQ(writeMP3(samples, 1, path, 192, 0, nullptr, "Nur Künstler"), 0);
    const auto b = readBytes(path);
    const std::size_t start = audioStart(b);
    EXPECT_NE(text(b, start, 200).find("Xing"), std::string::npos);
    const std::string probe =
        run("ffprobe -v error -show_entries stream=channels:format_tags -of default=nw=1 " + path);
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:artist=Nur Künstler"), std::string::npos) << probe;
    // Null texts must leave out their tag entirely rather than write an empty one.
    EXPECT_EQ(probe.find("TAG:title="), std::string::npos) << probe;
    EXPECT_EQ(probe.find("TAG:album="), std::string::npos) << probe;
    EXPECT_EQ(probe.find("TAG:comment="), std::string::npos) << probe;
    EXPECT_EQ(decode(path).size(), samples.size());

    // 44.1 and 32 kHz are encoded at their own rate.
    const std::string low = dir / "32k.mp3";
    ASSERT_EQ(writeMP3(tone(32000, 2), 2, low, 128, -1, nullptr, nullptr, nullptr, nullptr, 32000), 0);
    EXPECT_NE(run("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " + low).find("32000"),
              std::string::npos);
}

TEST(MP3Writer, RefusesBadInputWithoutAFile) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "bad.mp3";
    auto samples = tone(10000, 2);
    struct Case {
        const char* name;
        int32_t bitrate, vbrQuality;
        uint32_t rate, channels;
        int32_t expected;
    };
    // Each row spoils one argument of an otherwise accepted call. The 16 in the first row is
    // refused even though vbrQuality asks for variable bit rate. The buffer holds 20000 samples,
    // so 1000 frames of three channels still lie inside it.
    const Case cases[] = {
        {"bit rate 16 with VBR", 16, 0, 48000, 2, -1}, {"bit rate 321", 321, -1, 48000, 2, -1},
        {"rate 96000", 192, -1, 96000, 2, -1},         {"rate 9000 unknown to MPEG", 192, -1, 9000, 2, -1},
        {"VBR quality 10", 192, 10, 48000, 2, -1},     {"VBR quality -2", 192, -2, 48000, 2, -1},
        {"three channels", 192, -1, 48000, 3, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZBWriteMP3(samples.data(), 1000, c.channels, c.rate, c.bitrate, c.vbrQuality, 2, nullptr,
                             nullptr, nullptr, nullptr, path.c_str(), nullptr),
                  c.expected)
            << c.name;
        EXPECT_FALSE(exists(path)) << c.name;
    }
    EXPECT_EQ(ZBWriteMP3(samples.data(), 1000, 2, 48000, 192, -1, 10, nullptr, nullptr, nullptr, nullptr,
                         path.c_str(), nullptr),
              -1);
    // Full scale itself is accepted; the next write goes just past it in the right channel of
    // frame 9001, near the end of the input.
    samples[9000 * 2] = 1.0f;
    ASSERT_EQ(writeMP3(samples, 2, path), 0);
    // An existing destination is refused with -1, which would hide the -3 expected next.
    std::filesystem::remove(path);
    samples[9001 * 2 + 1] = 1.0001f;
    EXPECT_EQ(writeMP3(samples, 2, path), -3);
    EXPECT_FALSE(exists(path));
    samples[9001 * 2 + 1] = std::nanf("");
    EXPECT_EQ(writeMP3(samples, 2, path), -3);
    EXPECT_FALSE(exists(path));

    writeBytes(path, "keep", 4);
    EXPECT_EQ(writeMP3(tone(100, 2), 2, path), -1);
    EXPECT_EQ(text(readBytes(path), 0, 4), "keep");
}

TEST(MP3Writer, CancellationAndFullDisk) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::string path = dir / "c.mp3";
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(writeMP3(tone(1000, 2), 2, path, 192, -1, nullptr, nullptr, nullptr, nullptr, 48000, flag), -2);
    EXPECT_FALSE(exists(path));
    ZBCancellationDestroy(flag);

    // A minute of audio gives the canceller time to see the file and cancel before encoding ends.
    const auto samples = tone(48000 * 60, 2);
    ZBCancellation* running = ZBCancellationCreate();
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        // Watching done as well ends the loop when the writer returns without the file ever being
        // seen.
        while (!done && !exists(path))
            std::this_thread::yield();
        ZBCancellationCancel(running);
    });
    const int32_t status =
        writeMP3(samples, 2, path, 192, -1, nullptr, nullptr, nullptr, nullptr, 48000, running);
    // Must precede join(), or a canceller that never sees the file would spin forever. The flag is
    // destroyed after the join because the thread still uses it.
    done = true;
    canceller.join();
    EXPECT_EQ(status, -2);
    EXPECT_FALSE(exists(path));
    ZBCancellationDestroy(running);

    const std::string full = dir / "full.mp3";
    const auto ten = tone(48000 * 10, 2);
    // Ten seconds at 192 kbit/s take about 240000 bytes, far beyond the 32768 allowed in the child
    // process.
    EXPECT_EQ(inChildWithFileLimit(32 * 1024, [&] { return writeMP3(ten, 2, full); }), -1);
    EXPECT_FALSE(exists(full));
}
