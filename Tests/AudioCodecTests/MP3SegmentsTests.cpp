// MP3 in segments side by side against one encoder taking the whole programme: under two segments the same
// bytes (so the rebuilt LAME tag is LAME's own), cut in many segments the same bytes for any number of
// encoders, decoded by ffmpeg to the programme's length, with the frame count ffprobe counts in the tag, and
// no more error at the seams than one encoder makes anywhere; seams that fail fall back to one encoder.

#include "AudioCodec/ExportAudio.h"
#include "TestSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace TestSupport;

namespace {

// Sample frames of a standard segment at 48 kHz: 1,024 codec frames.
constexpr std::size_t segmentLength = 1024 * 1152;

// Speech-like: tones under a syllable envelope, pauses, noise; the channels differ.
std::vector<float> programme(std::size_t frames, uint32_t channels, uint32_t rate) {
    std::vector<float> s(frames * channels);
    uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double syllable = std::max(0.0, std::sin(2 * M_PI * 3.1 * t)) * (std::fmod(t, 2.7) < 2.2 ? 1 : 0);
        for (uint32_t c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * 0.02;
            const double f = 180.0 * (1 + 0.3 * c) * (1 + 0.1 * std::sin(2 * M_PI * 0.4 * t));
            s[i * channels + c] = static_cast<float>(
                syllable * (0.35 * std::sin(2 * M_PI * f * t) + 0.15 * std::sin(2 * M_PI * 3.7 * f * t)) +
                noise);
        }
    }
    return s;
}

struct Encode {
    uint32_t channels = 2, rate = 48000;
    int32_t bitrate = 192, vbrQuality = -1;
};

struct Seams {
    int32_t nominal = 0, moved = 0;
};

// codecFrames 0: one encoder; -1: the standard cut.
Seams write(const std::vector<float>& s, const Encode& e, const std::string& path, int64_t codecFrames,
            uint32_t encoders) {
    ZBMP3Stream* stream = nullptr;
    Seams seams;
    std::filesystem::remove(path);
    EXPECT_EQ(ZBMP3StreamOpen(&stream, e.channels, e.rate, e.bitrate, e.vbrQuality, 2, "Folge 7", "Ann",
                              nullptr, nullptr, path.c_str()),
              0);
    if (codecFrames >= 0) {
        EXPECT_EQ(ZBMP3StreamSegments(stream, static_cast<uint64_t>(codecFrames), encoders), 0);
    }
    // Appended in pieces that do not line up with anything.
    const std::size_t frames = s.size() / e.channels;
    for (std::size_t at = 0; at < frames; at += 7777)
        EXPECT_EQ(ZBMP3StreamAppend(stream, s.data() + at * e.channels, std::min<std::size_t>(7777, frames - at)),
                  0);
    EXPECT_EQ(ZBMP3StreamFinish(stream), 0);
    ZBMP3StreamSeams(stream, &seams.nominal, &seams.moved);
    ZBMP3StreamClose(stream);
    return seams;
}

std::vector<float> decode(const std::string& path) {
    const std::string raw = path + ".f32";
    run("ffmpeg -v error -y -i " + path + " -f f32le -c:a pcm_f32le " + raw);
    const auto bytes = readBytes(raw);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The frame count of the file's Xing/Info tag.
uint32_t tagFrames(const std::vector<uint8_t>& b) {
    const std::size_t id3 =
        10 + ((b[6] & 0x7Fu) << 21 | (b[7] & 0x7Fu) << 14 | (b[8] & 0x7Fu) << 7 | (b[9] & 0x7Fu));
    for (std::size_t i = id3; i + 12 < id3 + 200; ++i)
        if (text(b, i, 4) == "Info" || text(b, i, 4) == "Xing")
            return (uint32_t{b[i + 8]} << 24) | (uint32_t{b[i + 9]} << 16) | (uint32_t{b[i + 10]} << 8) |
                   b[i + 11];
    return 0;
}

} // namespace

TEST(MP3Segments, UnderTwoSegmentsTheOneEncodersFile) {
    TestSupport::TempFolder dir{"exp-codec"};
    const Encode rows[] = {{2, 48000, 192, -1}, {1, 48000, 192, 2}, {2, 44100, 128, -1}, {1, 22050, 64, -1}};
    for (const Encode& e : rows) {
        SCOPED_TRACE(std::to_string(e.channels) + " ch " + std::to_string(e.rate) + " Hz VBR " +
                     std::to_string(e.vbrQuality));
        const auto s = programme(e.rate * 7 + 321, e.channels, e.rate);
        write(s, e, dir / "one.mp3", 0, 1);
        write(s, e, dir / "cut.mp3", -1, 4);
        const auto one = readBytes(dir / "one.mp3");
        EXPECT_TRUE(one == readBytes(dir / "cut.mp3"));
    }
}

TEST(MP3Segments, CutFilesDecodeAsOneEncodersWithCleanSeams) {
    TestSupport::TempFolder dir{"exp-codec"};
    // Segments of 40 codec frames (a seam about every second), and of 8, shorter than a seam may move.
    const struct Row {
        Encode e;
        int64_t every;
        std::size_t seconds;
    } rows[] = {{{2, 48000, 192, -1}, 40, 12}, {{1, 44100, 128, 4}, 40, 12}, {{2, 22050, 64, -1}, 40, 12},
                {{2, 48000, 128, -1}, 8, 4}};
    for (const auto& [e, every, seconds] : rows) {
        SCOPED_TRACE(std::to_string(e.channels) + " ch " + std::to_string(e.rate) + " Hz VBR " +
                     std::to_string(e.vbrQuality) + " every " + std::to_string(every));
        const std::size_t frames = e.rate * seconds + 77;
        const auto s = programme(frames, e.channels, e.rate);
        const int64_t codec = e.rate >= 32000 ? 1152 : 576;
        write(s, e, dir / "one.mp3", 0, 1);
        std::vector<uint8_t> first;
        for (uint32_t encoders : {1u, 3u, 8u}) {
            const Seams seams = write(s, e, dir / "cut.mp3", every, encoders);
            // Every segment ends in a seam but the last, which takes the segment whose encoder would run
            // past the end (35 frames beyond its seam).
            EXPECT_EQ(seams.nominal + seams.moved,
                      static_cast<int>((static_cast<int64_t>(frames) - 35 * codec) / (every * codec)));
            const auto bytes = readBytes(dir / "cut.mp3");
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << encoders << " encoders";
        }
        const auto one = decode(dir / "one.mp3");
        const auto cut = decode(dir / "cut.mp3");
        ASSERT_EQ(cut.size(), s.size()) << "gapless: the programme's length";
        ASSERT_EQ(one.size(), s.size());
        const std::string probe = run("ffprobe -v error -count_packets -show_entries "
                                      "stream=codec_name,nb_read_packets:format=nb_streams:format_tags=title "
                                      "-of default=nw=1 " +
                                      dir / "cut.mp3");
        EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_streams=1"), std::string::npos) << probe;
        EXPECT_NE(probe.find("TAG:title=Folge 7"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_packets=" + std::to_string(tagFrames(first))), std::string::npos)
            << probe << " against the tag's " << tagFrames(first);

        // The largest error against the programme in windows of two codec frames: around each seam the cut
        // file's within 1 dB of one encoder's largest anywhere (a click is far above), and its error energy
        // there within 1 dB of one encoder's in the same windows.
        const auto window = [&, &e = e](const std::vector<float>& d, std::size_t from) {
            double peak = 0, energy = 0;
            const std::size_t to = std::min(s.size(), from + 2 * codec * e.channels);
            for (std::size_t i = from; i < to; ++i) {
                const double x = d[i] - s[i];
                peak = std::max(peak, std::fabs(x));
                energy += x * x;
            }
            return std::pair{peak, energy};
        };
        double worstOne = 0;
        for (std::size_t at = 0; at < s.size(); at += codec * e.channels)
            worstOne = std::max(worstOne, window(one, at).first);
        double seamEnergyCut = 0, seamEnergyOne = 0;
        for (int64_t seam = every; (seam + 2) * codec < static_cast<int64_t>(frames); seam += every) {
            for (int64_t f = seam - 1; f < seam + 33; f += 2) {
                const auto at = static_cast<std::size_t>(f * codec) * e.channels;
                const auto [peak, energy] = window(cut, at);
                EXPECT_LE(peak, worstOne * std::pow(10, 1.0 / 20)) << "seam " << seam << " frame " << f;
                seamEnergyCut += energy;
                seamEnergyOne += window(one, at).second;
            }
        }
        EXPECT_LE(10 * std::log10(seamEnergyCut / seamEnergyOne), 1.0);
    }
}

// Segments that will not join cost only the speed: the whole file is written again by one encoder, the same
// bytes as one encoder's file (its tags, its gapless length), and a stream says it was its segments that
// failed, not the file.
TEST(MP3Segments, SeamsThatFailFallBackToOneEncoder) {
    TestSupport::TempFolder dir{"exp-codec"};
    const Encode e;
    // Over two standard segments, so that there is a seam to fail.
    const std::size_t frames = 2 * segmentLength + 48000 * 3 + 11;
    const auto s = programme(frames, e.channels, e.rate);
    write(s, e, dir / "one.mp3", 0, 1);

    struct BrokenSeams {
        BrokenSeams() { ZBMP3BreakSeamsForTesting(1); }
        ~BrokenSeams() { ZBMP3BreakSeamsForTesting(0); }
    } broken;
    const std::string cut = dir / "cut.mp3";
    ASSERT_EQ(ZBWriteMP3(s.data(), frames, e.channels, e.rate, e.bitrate, e.vbrQuality, 2, "Folge 7", "Ann",
                         nullptr, nullptr, cut.c_str(), nullptr),
              0);
    EXPECT_TRUE(readBytes(cut) == readBytes(dir / "one.mp3"));
    EXPECT_EQ(decode(cut).size(), s.size()) << "gapless: the programme's length";
    const std::string probe =
        run("ffprobe -v error -show_entries format_tags=title,artist -of default=nw=1 " + cut);
    EXPECT_NE(probe.find("TAG:title=Folge 7"), std::string::npos) << probe;
    EXPECT_NE(probe.find("TAG:artist=Ann"), std::string::npos) << probe;

    ZBMP3Stream* stream = nullptr;
    const std::string streamed = dir / "streamed.mp3";
    ASSERT_EQ(ZBMP3StreamOpen(&stream, e.channels, e.rate, e.bitrate, e.vbrQuality, 2, nullptr, nullptr,
                              nullptr, nullptr, streamed.c_str()),
              0);
    ASSERT_EQ(ZBMP3StreamSegments(stream, 8, 2), 0);
    int32_t status = 0;
    for (std::size_t at = 0; at < 48000 * 2 && status == 0; at += 4096)
        status = ZBMP3StreamAppend(stream, s.data() + at * e.channels, 4096);
    if (status == 0)
        status = ZBMP3StreamFinish(stream);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(ZBMP3StreamSegmentsFailed(stream), 1);
    ZBMP3StreamClose(stream);
    EXPECT_FALSE(std::filesystem::exists(streamed));
}
