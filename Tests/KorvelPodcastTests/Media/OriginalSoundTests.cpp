#include "Base/Tasks.hpp"
#include "KorvelPodcast/Media/NativeOriginalAudio.hpp"
#include "KorvelPodcastTests/Media/MediaFixtures.hpp"
#include "Support/CommandOutput.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace MediaTestSupport;
using KorvelPodcast::NativeOriginalAudio::importSound;

namespace {

std::string soxi(const std::string& option, const std::string& path) {
    std::string text = TestSupport::commandOutput("soxi " + option + " '" + path + "'");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

struct Case {
    const char* codec;
    const char* extra;
};

class OriginalSound : public ::testing::TestWithParam<Case> {};

// A 10 s picture whose sound runs from 0.5 s to 9 s, with a click at 5 s.
TEST_P(OriginalSound, TheWorkedExampleIsPictureReferencedWithItsWaveformAndBWFCopy) {
    MediaSession media(true);
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), GetParam().codec, GetParam().extra, 10,
                                            0.5, 9));
    const auto video = media.addMovie("a.mov", 480000, "Kamera A");
    AutopilotCore::PipelineCancellation cancel;
    std::vector<std::pair<double, std::string>> reports;
    const auto asset = importSound(video, media.root, cancel,
                                   [&](double f, const std::string& text) { reports.emplace_back(f, text); });
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->name, "Kamera A \xC2\xB7 O-Ton");
    EXPECT_EQ(asset->frames, 480000);
    EXPECT_EQ(asset->channels, 2);
    EXPECT_EQ(asset->filename, asset->id.text() + ".f32");
    EXPECT_EQ(asset->waveform.size(), 2043u);
    const std::string file = Paths::join(Paths::media(media.root), asset->filename);
    const auto samples = floats(file);
    ASSERT_EQ(samples.size() * 4, 3840000u);
    for (std::size_t i = 0; i < 2 * 24000; ++i)
        ASSERT_EQ(samples[i], 0.0f) << i;
    for (std::size_t i = 2 * 432000; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 0.0f) << i;
    EXPECT_NEAR(TestSupport::firstAbove(samples, 0.3f, 2), 240000, 3);
    EXPECT_GT(*std::max_element(asset->waveform.begin(), asset->waveform.end()), 0.3f);
    EXPECT_TRUE(media.entries(Paths::media(media.root), "import-").empty());

    ASSERT_TRUE(asset->originalFile);
    const std::string copy = Paths::join(Paths::audioFiles(media.root), *asset->originalFile);
    EXPECT_EQ(soxi("-r", copy), "48000");
    EXPECT_EQ(soxi("-c", copy), "2");
    EXPECT_EQ(soxi("-b", copy), "32");
    EXPECT_EQ(soxi("-e", copy), "Floating Point PCM");
    EXPECT_EQ(soxi("-s", copy), "480000");

    // Decoding reports stay below the fixed steps, so the display never goes back.
    ASSERT_GE(reports.size(), 4u);
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].first, reports[i - 1].first);
    const auto n = reports.size();
    EXPECT_EQ(reports[n - 3], (std::pair<double, std::string>{0.98, "Originalton vollständig dekodiert."}));
    EXPECT_EQ(reports[n - 2].second, "Kamera-Originalton als BWF/WAV ablegen \xE2\x80\xA6");
    EXPECT_EQ(reports[n - 1],
              (std::pair<double, std::string>{1.0, "Bildbezogener Originalton vollständig importiert."}));
}

INSTANTIATE_TEST_SUITE_P(Sounds, OriginalSound,
                         ::testing::Values(Case{"pcm_s16le", ""}, Case{"aac", ""},
                                           Case{"aac", "-ac 6 -ar 44100"}));

TEST(OriginalSoundInput, StillsAndSilentMoviesGiveNothingAndBadOnesAreRefusedBeforeAnyFile) {
    MediaSession media;
    ::rmdir(Paths::media(media.root).c_str());
    ASSERT_TRUE(TestSupport::makeClickMovie(media.moviePath("a.mov"), "pcm_s16le"));
    ASSERT_TRUE(TestSupport::makeSilentMovie(media.moviePath("mute.mov")));
    ASSERT_TRUE(TestSupport::makeSoundOnlyMovie(media.moviePath("sound.mov")));
    std::ofstream(media.moviePath("text.mov")) << "Kein Film\n";
    AutopilotCore::PipelineCancellation cancel;
    int reports = 0;
    const auto count = [&](double, const std::string&) { ++reports; };

    auto still = media.addMovie("a.mov", 480000);
    still.stillImage = true;
    EXPECT_FALSE(importSound(still, media.root, cancel, count));
    EXPECT_FALSE(importSound(media.addMovie("mute.mov", 192000), media.root, cancel, count));
    EXPECT_EQ(reports, 0);
    EXPECT_NE(::access(Paths::media(media.root).c_str(), F_OK), 0) << "the media folder was made";

    const auto movie = [&](const std::string& name, std::int64_t duration) {
        return media.addMovie(name, duration);
    };
    const struct {
        const char* name;
        PodcastCore::VideoAsset video;
        std::string text;
    } rows[] = {
        {"no picture", movie("sound.mov", 192000), "Bildspur fehlt beim Originalton-Import."},
        {"sound outside the picture", movie("a.mov", 96000),
         "Im gewählten Bildbereich liegt kein Kamera-O-Ton."},
        {"no duration", movie("a.mov", 0), "Ungültige Videodauer."},
        {"a claimed 30 days", movie("a.mov", 124'416'000'000),
         "Nicht genug Speicherplatz für den Kamera-Originalton."},
        {"name leaving the folder", movie("../../x", 480000), "Videoquelle fehlt."},
        {"missing", movie("gone.mov", 480000), "Videoquelle fehlt."},
        {"text", movie("text.mov", 480000), "Kamera-O-Ton konnte nicht geöffnet werden."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(messageOf([&] { importSound(row.video, media.root, cancel, count); }), row.text);
        EXPECT_TRUE(media.entries(Paths::media(media.root), "").size() <= 2) << "files were left";
    }
}

TEST(OriginalSoundInput, CancellingFromAnotherThreadMidDecodeLeavesNoFileAndNoDescriptor) {
    MediaSession media(true);
    ASSERT_EQ(
        TestSupport::run("ffmpeg -v error -f lavfi -i testsrc2=size=64x64:rate=2:duration=300 -f lavfi -i "
                         "sine=f=300:d=300:sample_rate=48000 -c:v libx264 -preset ultrafast -c:a aac '" +
                         media.moviePath("long.mov") + "'"),
        0);
    const auto video = media.addMovie("long.mov", 300 * 48000);
    const int before = openDescriptors();
    AutopilotCore::PipelineCancellation cancel;
    std::atomic<bool> decoding = false;
    std::thread canceller([&] {
        while (!decoding)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        cancel.cancel();
    });
    const std::string text = messageOf([&] {
        importSound(video, media.root, cancel, [&](double, const std::string&) { decoding = true; });
    });
    decoding = true;
    canceller.join();
    EXPECT_EQ(text, "<cancelled>");
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(media.entries(Paths::media(media.root), "").size(), 2u); // "." and ".."
    EXPECT_TRUE(media.entries(Paths::audioFiles(media.root), ".camera-").empty());
}

} // namespace
