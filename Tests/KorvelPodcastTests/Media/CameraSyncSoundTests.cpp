/*
 * Checks cameraPCM, which writes a camera movie's sound for a chosen picture range as raw 32-bit
 * floats at 8000 samples a second. Ranges are given in frames of 48000 a second, so six frames
 * make one output sample. Movies are generated for each test, and the results are held against
 * computed sample positions, ffmpeg's own decode and the exact error texts. The refusal and
 * cancellation tests also look at what a failed call leaves behind: output files and open
 * descriptors.
 */
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcastTests/Media/MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace MediaTestSupport;
using KorvelPodcast::NativeMediaSync::cameraPCM;

namespace {

// Normalised correlation without removing the mean: 1 for the same wave at any positive gain. Both
// buffers must hold n samples. If either is all zeros the result is NaN, which fails a
// greater-than check.
double correlation(const float* a, const float* b, std::size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

// The parameter is the audio codec the test movie is encoded with.
class CameraSyncSound : public ::testing::TestWithParam<std::string> {};

// Picture 2 s to 12 s of a movie whose sound runs from 2.25 s to 11 s with a click at 5 s.
TEST_P(CameraSyncSound, TheWorkedExampleLandsOnThePictureClock) {
    MediaSession media;
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), GetParam()));
    const auto asset = media.addMovie("a.mov", 576000);
    const std::string out = media.folder / "a.f32";
    AutopilotCore::PipelineCancellation cancel;
    // Start 96000 is 2 s and length 480000 is 10 s, so the file holds 10 × 8000 samples of 4
    // bytes: 320000 bytes.
    cameraPCM(camera(asset, 0, 96000, 480000), media.session, media.root, out, cancel, std::nullopt);
    const auto samples = floats(out);
    ASSERT_EQ(TestSupport::readFile(out).size(), 320000u);
    // The sound starts 0.25 s into the range, so the first 2000 samples must be exact zeros and
    // not a shifted start of the sound.
    for (std::size_t i = 0; i < 2000; ++i)
        ASSERT_EQ(samples[i], 0.0f) << i;
    // The click at 5 s lies 3 s into the range: 3 × 8000 = 24000.
    EXPECT_NEAR(TestSupport::firstAbove(samples, 0.3f), 24000, 1);
    // The sound ends at 11 s, 9 s into the range, so the rest from 72000 on is filled with zeros.
    for (std::size_t i = 72000; i < 80000; ++i)
        ASSERT_EQ(samples[i], 0.0f) << i;
    // ffmpeg's own decode starts at the sound's start, 2.25 s into the picture.
    const auto reference = TestSupport::ffmpegSound(media.moviePath("a.mov"), 8000);
    ASSERT_GE(reference.size(), 69000u);
    // Skipping our 2000 leading zeros lines both up. The sound's 8.75 s make about 70000 samples;
    // 69000 stays short of the end.
    EXPECT_GT(correlation(samples.data() + 2000, reference.data(), 69000), 0.99);

    // A smaller maximum wins, and a frame count that is no multiple of 6 rounds the samples up.
    const std::string capped = media.folder / "b.f32";
    // The cap is counted in frames: 48001 / 6 is a little over 8000, so 8001 samples are written.
    cameraPCM(camera(asset, 0, 96000, 480000), media.session, media.root, capped, cancel, 48001);
    EXPECT_EQ(TestSupport::readFile(capped).size(), 8001u * 4);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CameraSyncSound, ::testing::Values("pcm_s16le", "aac"));

TEST(CameraSyncSoundInput, MissingBrokenOrSoundlessMoviesAreRefusedWithTheirTexts) {
    MediaSession media;
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), "pcm_s16le"));
    ASSERT_TRUE(TestSupport::makeSilentMovie(media.moviePath("mute.mov")));
    ASSERT_TRUE(TestSupport::makeSoundOnlyMovie(media.moviePath("sound.mov")));
    std::ofstream(media.moviePath("text.mov")) << "Kein Film\n";
    std::ofstream(media.moviePath("list.mov"))
        << "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n";
    std::ofstream(media.folder / "outside.mov") << "x";
    const auto good = media.addMovie("a.mov", 576000);
    const char* const noSound =
        "Kein Kamera-O-Ton vorhanden. Manuell synchronisieren oder eine Datei mit Ton verwenden.";
    const char* const cannotOpen = "Kamera-O-Ton konnte nicht geöffnet werden.";
    // The two range rows use the click movie: 0 to 96000 ends at 2 s, before the sound begins at
    // 2.25 s, and 530000 starts at about 11.04 s, after it has ended at 11 s.
    const struct {
        const char* name;
        PodcastCore::MediaSyncSource source;
        std::string text;
    } rows[] = {
        {"unknown asset",
         [] {
             PodcastCore::MediaSyncSource s;
             s.length = 96000;
             return s;
         }(),
         "Videoquelle fehlt."},
        {"missing file", camera(media.addMovie("gone.mov", 576000)), "Videoquelle fehlt."},
        {"name leaving the folder", camera(media.addMovie("../outside.mov", 576000)), "Videoquelle fehlt."},
        {"no sound", camera(media.addMovie("mute.mov", 192000)), noSound},
        {"no picture", camera(media.addMovie("sound.mov", 192000)), noSound},
        {"text", camera(media.addMovie("text.mov", 192000)), cannotOpen},
        {"playlist", camera(media.addMovie("list.mov", 192000)), cannotOpen},
        {"range before the sound", camera(good, 0, 0, 96000),
         "Im gewählten Bildbereich liegt kein Kamera-O-Ton."},
        {"range after the sound", camera(good, 0, 530000, 46000),
         "Im gewählten Bildbereich liegt kein Kamera-O-Ton."},
    };
    AutopilotCore::PipelineCancellation cancel;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string out = media.folder / "out.f32";
        EXPECT_EQ(
            messageOf([&] { cameraPCM(row.source, media.session, media.root, out, cancel, std::nullopt); }),
            row.text);
        // All rows share this output path, and an existing file is refused, so a leftover would
        // also spoil the rows after it.
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << "a file was made";
    }
    // An existing file is never overwritten.
    const std::string taken = media.folder / "taken.f32";
    std::ofstream(taken) << "old";
    EXPECT_EQ(
        messageOf([&] { cameraPCM(camera(good), media.session, media.root, taken, cancel, std::nullopt); }),
        "Sync-Cache konnte nicht angelegt werden.");
    EXPECT_EQ(TestSupport::readFile(taken), "old");
}

TEST(CameraSyncSoundInput, CancellingFromAnotherThreadStopsTheDecodingAndClosesEverything) {
    MediaSession media;
    ASSERT_EQ(TestSupport::run(
                  "ffmpeg -v error -f lavfi -i testsrc2=size=64x64:rate=2:duration=600 -f lavfi -i "
                  "sine=f=300:d=600:sample_rate=48000 -c:v libx264 -preset ultrafast -c:a pcm_s16le '" +
                  media.moviePath("long.mov") + "'"),
              0);
    const auto asset = media.addMovie("long.mov", 600 * 48000);
    const std::string out = media.folder / "long.f32";
    const int before = openDescriptors();
    AutopilotCore::PipelineCancellation cancel;
    std::atomic<bool> done = false;
    std::thread canceller([&] {
        struct stat info {};
        // Waits for the first bytes of output so the cancel falls in the middle of decoding. The
        // done flag ends the loop if the call returns without writing anything; otherwise join
        // would hang.
        while (!done && !(::stat(out.c_str(), &info) == 0 && info.st_size > 0))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        cancel.cancel();
    });
    const std::string text = messageOf([&] {
        cameraPCM(camera(asset, 0, 0, 500 * 48000), media.session, media.root, out, cancel, std::nullopt);
    });
    done = true;
    canceller.join();
    EXPECT_EQ(text, "<cancelled>");
    // The complete sound would be 500 × 8000 × 4 = 16,000,000 bytes; a shorter file shows that
    // decoding stopped part-way.
    EXPECT_LT(TestSupport::readFile(out).size(), 500u * 8000 * 4);
    // The same count as before the call means the movie and the output were closed on the
    // cancelled path too.
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
