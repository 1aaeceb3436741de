// The encoder that takes an export's blocks while the mix renders: the queue between the two threads keeps
// order and lets neither side hang, and the MP3, AAC or ALAC it writes is the one the whole programme written
// at once gives, however the blocks were cut, also when the programme stops at a limit (ALAC's dither is the
// WAV writer's); overloads and broken samples fail as the writer of the whole file fails, and an abandoned
// encoding leaves no file.

#include "AudioFileSupport/ExportPCM.hpp"
#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcast/Export/OverlappedEncoding.hpp"
#include "KorvelPodcastTests/Export/ExportFixture.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

using namespace ExportTest;
using KorvelPodcast::ExportBlockQueue;
using KorvelPodcast::OverlappedEncoding;

namespace {

TEST(ExportBlockQueue, BlocksArriveInOrderAndAStopReleasesBothSides) {
    {
        ExportBlockQueue queue(3);
        std::thread producer([&] {
            for (int i = 0; i < 2000; ++i)
                ASSERT_TRUE(queue.push(std::vector<float>(1 + i % 5, static_cast<float>(i))));
            queue.close();
        });
        int expected = 0;
        while (auto block = queue.pop()) {
            ASSERT_EQ(block->size(), static_cast<std::size_t>(1 + expected % 5));
            ASSERT_EQ(block->front(), static_cast<float>(expected));
            if (expected % 97 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // let the producer fill up
            ++expected;
        }
        producer.join();
        EXPECT_EQ(expected, 2000);
    }
    {
        // A producer waiting on a full queue is refused once the consumer stops; so is every later push.
        ExportBlockQueue queue(2);
        bool refused = false;
        std::thread producer([&] {
            for (int i = 0; i < 3 && !refused; ++i)
                refused = !queue.push({1.0f});
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.stop();
        producer.join();
        EXPECT_TRUE(refused);
        EXPECT_FALSE(queue.push({2.0f}));
        EXPECT_FALSE(queue.pop());
    }
    {
        // A consumer waiting on an empty queue ends when the producer closes it.
        ExportBlockQueue queue(2);
        std::thread consumer([&] { EXPECT_FALSE(queue.pop()); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.close();
        consumer.join();
    }
}

class Overlapped : public ::testing::Test {
  protected:
    AppTest::TemporaryHome home;
    AutopilotCore::PipelineCancellation cancel;
    AudioFileSupport::AudioExportSettings settings = [] {
        AudioFileSupport::AudioExportSettings s;
        s.format = AudioFileSupport::AudioExportFormat::mp3;
        s.bitrate = 128;
        s.title = "Folge 12";
        s.artist = "Sendung";
        return s;
    }();

    // Stereo noise, more blocks than the queue holds, so that the render would have to wait for the encoder.
    std::vector<float> programme(std::int64_t frames) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(-0.5f, 0.5f);
        std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
        for (float& s : samples)
            s = value(random);
        return samples;
    }
    // The file of the programme's first `frames` frames written at once, checked first as the export
    // checks its unchanged mix.
    std::string whole(const std::vector<float>& samples, std::int64_t frames) {
        const std::string raw = home.tmp() + "/whole.f32", out = home.tmp() + "/whole.out";
        std::filesystem::remove(raw);
        std::filesystem::remove(out);
        TestSupport::writeFile(raw, std::string(reinterpret_cast<const char*>(samples.data()),
                                                static_cast<std::size_t>(frames) * 8));
        const AudioFileSupport::ExportPCM pcm(raw, 2, 48000);
        pcm.ensureFinite(frames, nullptr);
        KorvelPodcast::NativeAudioEncoder::write(pcm, out, settings, cancel);
        return TestSupport::readFile(out);
    }
};

TEST_F(Overlapped, FileIsTheWholeProgrammeWrittenAtOnce) {
    const std::int64_t total = 64 * 4096 + 70001;
    const std::vector<float> samples = programme(total);
    struct Row {
        const char* name;
        std::vector<std::int64_t> pieces; // repeated until the programme ends
        std::int64_t limit;
    } rows[] = {
        {"render blocks", {4096}, -1},
        {"uneven pieces", {1000, 9000, 1, 4095, 20000}, -1},
        {"stopped at a limit inside a block", {4096}, total - 5000},
    };
    // Undithered, so that the whole file's ALAC does not depend on its temporary WAV's random name.
    settings.dither = false;
    for (const auto format :
         {AudioFileSupport::AudioExportFormat::mp3, AudioFileSupport::AudioExportFormat::aac,
          AudioFileSupport::AudioExportFormat::alac})
        for (const Row& row : rows) {
            settings.format = format;
            SCOPED_TRACE(std::string(AudioFileSupport::title(format)) + ", " + row.name);
            const std::string out =
                home.tmp() + "/" + row.name + "." + std::string(AudioFileSupport::fileExtension(format));
            {
                OverlappedEncoding encoding(out, settings, 2, row.limit, cancel);
                for (std::int64_t at = 0, k = 0; at < total; ++k) {
                    const std::int64_t n = std::min(row.pieces[k % row.pieces.size()], total - at);
                    ASSERT_TRUE(encoding.push(samples.data() + at * 2, n));
                    at += n;
                }
                encoding.finish();
            }
            EXPECT_TRUE(TestSupport::readFile(out) == whole(samples, row.limit < 0 ? total : row.limit));
        }
}

// Dithered ALAC holds the samples the WAV writer stores at the path its dither is seeded by.
TEST_F(Overlapped, ALACDitherIsTheWAVWritersAtTheSeedingPath) {
    const std::int64_t total = 5 * 4096 + 777;
    const std::vector<float> samples = programme(total);
    const std::string raw = home.tmp() + "/mix.f32", wav = home.tmp() + "/Folge.wav";
    TestSupport::writeFile(raw,
                           std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
    AudioFileSupport::AudioExportSettings wavSettings = settings;
    wavSettings.format = AudioFileSupport::AudioExportFormat::wav;
    wavSettings.bits = 16;
    AudioFileSupport::ExportPCM(raw, 2, 48000).write(wav, wavSettings, 0, nullptr);
    settings.format = AudioFileSupport::AudioExportFormat::alac;
    settings.bits = 16;
    const std::string out = home.tmp() + "/Folge.m4a";
    {
        OverlappedEncoding encoding(out, settings, 2, -1, cancel, wav);
        for (std::int64_t at = 0, k = 0; at < total; ++k) {
            const std::int64_t n = std::min<std::int64_t>(k % 2 == 0 ? 3000 : 5191, total - at);
            ASSERT_TRUE(encoding.push(samples.data() + at * 2, n));
            at += n;
        }
        encoding.finish();
    }
    const std::string pcm = run("ffmpeg -v error -i " + shellQuoted(wav) + " -f s16le -");
    ASSERT_EQ(pcm.size(), static_cast<std::size_t>(total) * 4);
    EXPECT_TRUE(run("ffmpeg -v error -i " + shellQuoted(out) + " -f s16le -") == pcm);
    // Another seed is another dither.
    std::filesystem::remove(out);
    {
        OverlappedEncoding encoding(out, settings, 2, -1, cancel, wav + "x");
        ASSERT_TRUE(encoding.push(samples.data(), total));
        encoding.finish();
    }
    EXPECT_FALSE(run("ffmpeg -v error -i " + shellQuoted(out) + " -f s16le -") == pcm);
}

TEST_F(Overlapped, ErrorsAreTheWholeFilesAndAnAbandonedEncodingLeavesNoFile) {
    // More blocks after the bad one than the queue holds, so an encoder that stops refuses the render.
    const std::int64_t blocks = 3 * static_cast<std::int64_t>(OverlappedEncoding::capacity);
    using AudioFileSupport::AudioExportFormat;
    struct Row {
        const char* name;
        AudioExportFormat format;
        std::vector<std::pair<std::int64_t, float>> bad; // sample index and value
        bool refusesRender;
    } rows[] = {
        {"MP3 overload", AudioExportFormat::mp3, {{2 * 4096 * 2 + 1, 1.5f}}, true},
        {"MP3 not a number", AudioExportFormat::mp3, {{3 * 4096 * 2, NAN}}, true},
        // The codec's scan of the whole file fails only after the export's check of every sample.
        {"ALAC overload", AudioExportFormat::alac, {{2 * 4096 * 2 + 1, 1.5f}}, true},
        {"AAC overload", AudioExportFormat::aac, {{2 * 4096 * 2 + 1, 1.5f}}, false},
        {"AAC overload, later infinity",
         AudioExportFormat::aac,
         {{2 * 4096 * 2, -1.5f}, {9 * 4096 * 2, INFINITY}},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings.format = row.format;
        std::vector<float> samples = programme(blocks * 4096);
        for (const auto& [index, value] : row.bad)
            samples[static_cast<std::size_t>(index)] = value;
        const std::string expected = failure([&] { whole(samples, blocks * 4096); });
        ASSERT_NE(expected, "");
        const std::string out = home.tmp() + "/laut";
        {
            OverlappedEncoding encoding(out, settings, 2, -1, cancel);
            bool refused = false;
            for (std::int64_t b = 0; b < blocks && !refused; ++b)
                refused = !encoding.push(samples.data() + b * 4096 * 2, 4096);
            EXPECT_EQ(refused, row.refusesRender);
            EXPECT_EQ(failure([&] { refused ? encoding.abandon() : (void)encoding.finish(); }), expected);
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    settings.format = AudioExportFormat::mp3;
    const std::vector<float> samples = programme(4096);
    const std::string out = home.tmp() + "/abbruch.mp3";

    // Dropped half-way without finish(): nothing stays.
    {
        OverlappedEncoding encoding(out, settings, 2, -1, cancel);
        ASSERT_TRUE(encoding.push(samples.data(), 4096));
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    // A cancelled job ends the encoding with the cancellation, not a file.
    {
        OverlappedEncoding encoding(out, settings, 2, -1, cancel);
        ASSERT_TRUE(encoding.push(samples.data(), 4096));
        cancel.cancel();
        EXPECT_EQ(failure([&] { encoding.finish(); }), Base::CancellationError().what());
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
