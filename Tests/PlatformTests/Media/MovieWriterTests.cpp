// The movie writer read back by ffprobe and ffmpeg: codec, tag, size, rate, frame count, sound and
// duration for each codec and container, the index ahead of the media data only with faststart, a clean
// decode, and the refusals that must come from the constructor.

#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieWriter.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Platform::Media;

#if defined(__SANITIZE_ADDRESS__)
// x265 keeps one block of its own per encoder it opened, whether it was refused or closed after writing; only
// x265's allocations are excused.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its exact C name and matches the pattern against the
    // function, source file and module names in a leak's stack, so a leak that never passes
    // through that library still fails the run.
    return "leak:libx265.so\n";
}
#endif

namespace {

// -count_frames makes ffprobe decode the streams, which is what fills nb_read_frames. ffprobe
// gives many numbers as JSON strings (duration, bit_rate, nb_read_frames), hence the std::stod in
// the tests. The path sits in single quotes and so must not contain one. Output that is not JSON
// makes parse throw and fails the test.
nlohmann::json probe(const std::string& path) {
    return nlohmann::json::parse(TestSupport::commandOutput(
        "ffprobe -v error -of json -show_streams -show_format -count_frames '" + path + "'"));
}

// Writes `seconds` of a moving picture with noise for sound, the way the encoder feeds it.
void writeMovie(const std::string& path, const MovieWriterSettings& settings, double seconds) {
    MovieWriter writer(path, settings);
    writer.start();
    // Ticks of one picture, by integer division: exact only where the product divides evenly by
    // the numerator, otherwise rounded down.
    const std::int64_t step = MovieWriter::videoTimescale * settings.rateDenominator / settings.rateNumerator;
    const std::int64_t end = std::llround(seconds * MovieWriter::videoTimescale);
    // A fixed seed gives the same noise in each run. Noise compresses badly, so the AAC encoder
    // has reason to use the bitrate that the test measures afterwards.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::int64_t soundFrames = std::llround(seconds * 48000), fed = 0;
    VideoFrame frame = VideoFrame::make(settings.width, settings.height);
    std::int64_t pts = 0;
    // Picture and sound are fed interleaved, whichever clock is behind going next; on a tie, as at
    // the start, the picture goes first. The loop ends when both are used up.
    while (pts < end || fed < soundFrames) {
        // Once the sound is used up, the remaining pictures follow without comparing the clocks.
        if (pts < end && (fed >= soundFrames || writer.videoSeconds() <= writer.audioSeconds())) {
            // The first value changes by 7 with each picture and wraps at 256: picture 36 gets
            // 252, picture 37 gets 259 - 256 = 3.
            frame.fill(std::uint8_t(pts / step * 7), 80, 200, 255);
            // The last picture is cut to the end of the movie. Two seconds at 30000/1001 are 59.94
            // pictures: 59 full ones and a 60th lasting about 0.94 of a step.
            writer.appendVideo(frame, pts, std::min(step, end - pts));
            pts += step;
        } else if (settings.audio) {
            // Blocks of a tenth of a second, the last one shorter if the sound does not divide
            // evenly; two seconds make 20 blocks.
            const std::int64_t n = std::min<std::int64_t>(4800, soundFrames - fed);
            std::vector<float> block(std::size_t(2 * n));
            for (float& s : block)
                s = noise(random);
            writer.appendAudio(block.data(), n);
            fed += n;
        } else {
            // A silent movie has no sound to feed. Marking it as used up lets the remaining
            // pictures through; with fed left at 0 the loop would never end.
            fed = soundFrames;
        }
    }
    writer.finish();
}

// Returns the first stream of that type, or nullptr if there is none, which is how silent movies
// are recognised. The pointer leads into `info`, which must outlive it.
const nlohmann::json* stream(const nlohmann::json& info, const char* type) {
    for (const auto& s : info["streams"])
        if (s["codec_type"] == type)
            return &s;
    return nullptr;
}

TEST(MovieWriter, CodecsAndContainersReadBackAsWritten) {
    TestSupport::TempFolder folder("movie-writer");
    struct Row {
        const char* name;
        MovieCodec codec;
        MovieContainer container;
        // The rate as a fraction in lowest terms, because its text is compared with ffprobe's:
        // 30000/1001, not 29.97.
        int num, den;
        bool audio;
        const char* videoCodec;
        const char* tag;
        // Empty for silent rows, which leave the loop before it would be compared.
        const char* audioCodec;
    } rows[] = {
        {"h264.mp4", MovieCodec::h264, MovieContainer::mp4, 25, 1, true, "h264", "avc1", "aac"},
        {"h264.mov", MovieCodec::h264, MovieContainer::mov, 30000, 1001, true, "h264", "avc1", "aac"},
        {"hevc.mp4", MovieCodec::hevc, MovieContainer::mp4, 25, 1, true, "hevc", "hvc1", "aac"},
        {"hevc-silent.mov", MovieCodec::hevc, MovieContainer::mov, 30000, 1001, false, "hevc", "hvc1", ""},
        {"prores.mov", MovieCodec::prores422, MovieContainer::mov, 25, 1, true, "prores", "apcn",
         "pcm_s24le"},
        {"h264-silent.mp4", MovieCodec::h264, MovieContainer::mp4, 25, 1, false, "h264", "avc1", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MovieWriterSettings settings;
        settings.codec = row.codec;
        settings.container = row.container;
        settings.width = 320;
        settings.height = 180;
        settings.rateNumerator = row.num;
        settings.rateDenominator = row.den;
        settings.audio = row.audio;
        // Only the AAC rows are held to this rate; the PCM row is checked by its sample size.
        settings.audioBitrateKbps = 320;
        const std::string path = folder / row.name;
        writeMovie(path, settings, 2.0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type, which st_mode holds as well.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "a movie is private like every file of a session";
        const nlohmann::json info = probe(path);
        const nlohmann::json* video = stream(info, "video");
        ASSERT_TRUE(video);
        EXPECT_EQ((*video)["codec_name"], row.videoCodec);
        EXPECT_EQ((*video)["codec_tag_string"], row.tag);
        EXPECT_EQ((*video)["width"], 320);
        EXPECT_EQ((*video)["height"], 180);
        EXPECT_EQ((*video)["r_frame_rate"], std::to_string(row.num) + "/" + std::to_string(row.den));
        // The four colour fields come from tags in the movie, so they show that the writer names
        // its colours instead of leaving players to guess; "tv" is the limited range.
        EXPECT_EQ((*video)["color_space"], "bt709");
        EXPECT_EQ((*video)["color_range"], "tv");
        EXPECT_EQ((*video)["color_primaries"], "bt709");
        EXPECT_EQ((*video)["color_transfer"], "bt709");
        EXPECT_EQ((*video)["pix_fmt"], row.codec == MovieCodec::prores422 ? "yuv422p10le" : "yuv420p");
        const double frames = 2.0 * row.num / row.den;
        // 50 pictures at 25/1, and 59.94 rounded up to 60 at 30000/1001, with one picture of slack
        // either way.
        EXPECT_NEAR(std::stod((*video)["nb_read_frames"].get<std::string>()), std::ceil(frames), 1.0);
        const double frame = double(row.den) / row.num;
        // Two pictures of slack, 0.08 s at 25/1. AAC packs 1024 samples to a packet, and 96000
        // samples are 93.75 packets, so the sound need not end exactly at 2 s.
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 2 * frame);
        const nlohmann::json* audio = stream(info, "audio");
        if (!row.audio) {
            EXPECT_FALSE(audio);
            // Silent rows end here, so the full decode at the end of the loop runs only for movies
            // with sound.
            continue;
        }
        ASSERT_TRUE(audio);
        EXPECT_EQ((*audio)["codec_name"], row.audioCodec);
        EXPECT_EQ((*audio)["sample_rate"], "48000");
        EXPECT_EQ((*audio)["channels"], 2);
        // PCM has a fixed rate of 48000 × 2 × 24 = 2,304,000 bits per second whatever the settings
        // ask for, so that row is checked by bits per sample.
        if (row.codec != MovieCodec::prores422)
            EXPECT_NEAR(std::stod((*audio)["bit_rate"].get<std::string>()), 320000, 40000);
        else
            EXPECT_EQ((*audio)["bits_per_sample"], 24);
        // Decodes without a word.
        EXPECT_EQ(TestSupport::commandOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
    }
}

TEST(MovieWriter, TheIndexComesFirstExactlyWithFaststart) {
    TestSupport::TempFolder folder("movie-atoms");
    for (const bool faststart : {true, false}) {
        SCOPED_TRACE(faststart);
        MovieWriterSettings settings;
        settings.width = 64;
        settings.height = 36;
        settings.faststart = faststart;
        const std::string path = folder / (faststart ? "fast.mp4" : "plain.mp4");
        writeMovie(path, settings, 1.0);
        // The script's output names the atoms, and the order of the names in that text is taken as
        // their order in the file.
        const std::string atoms =
            TestSupport::commandOutput("/usr/bin/python3 '" + std::string(BRISOLETTE_SOURCE_DIR) +
                                       "/Tests/Support/movie-atoms.py' '" + path + "'");
        const auto moov = atoms.find("moov"), mdat = atoms.find("mdat");
        // Both must be found before they are compared: npos is the largest value, so a missing
        // moov would pass as "index last" when faststart is off.
        ASSERT_NE(moov, std::string::npos);
        ASSERT_NE(mdat, std::string::npos);
        // Comparing with the flag checks both directions: index first with faststart, media data
        // first without.
        EXPECT_EQ(moov < mdat, faststart) << atoms;
    }
}

TEST(MovieWriter, RefusalsComeFromTheConstructor) {
    TestSupport::TempFolder folder("movie-refused");
    const std::string unsupported =
        "Videocodec, Datenrate oder Auflösung wird auf diesem Computer nicht unterstützt.";
    MovieWriterSettings tiny;
    tiny.codec = MovieCodec::hevc; // x265 takes nothing below 16 pixels
    tiny.width = 8;
    tiny.height = 8;
    // Only the width is invalid here; the other settings keep their defaults.
    MovieWriterSettings odd;
    odd.width = 0;
    for (const MovieWriterSettings& settings : {tiny, odd}) {
        try {
            // start() is not called, so a refusal can only come from the constructor. An exception
            // of another type leaves the test and fails it too.
            MovieWriter writer(folder / "x.mp4", settings);
            ADD_FAILURE() << "accepted " << settings.width << "×" << settings.height;
        } catch (const MediaError& error) {
            EXPECT_EQ(error.description, unsupported);
        }
        EXPECT_NE(::access((folder / "x.mp4").c_str(), F_OK), 0) << "nothing written";
    }
    // A folder that is not there is refused when the file is made.
    MovieWriterSettings plain;
    // Constructed outside the try: valid settings must be accepted although the folder is missing,
    // because the path matters only once start() makes the file.
    MovieWriter writer(folder / "missing/x.mp4", plain);
    try {
        writer.start();
        ADD_FAILURE() << "started in a missing folder";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.description, "Videodatei kann nicht geschrieben werden.");
    }
}

} // namespace
