// Sound that only libav reads, in a child process whose libav cannot be opened: the import and the
// decoder of playback and delivery checks fail with the German cause, and an MP3 still imports through
// libsndfile, to the length of the sine ffmpeg encoded.
#include "KorvelPodcast/Engine/AudioFileDecoder.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "Platform/Media/LibavShim.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/MovieFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using TestSupport::endChild;

// In the child; ends it with 0 when everything held, else 1 with the reason on standard error.
void readWithoutLibav(const std::string& m4a, const std::string& mp3, const std::string& root,
                      const std::string& missingFolder) {
    const std::string cause = Platform::Media::Libav::unavailableText;
    Platform::Media::Libav::useFolderForTests(missingFolder);
    try {
        KorvelPodcast::MediaFiles::importAudio(m4a, root);
        endChild("the M4A imported without libav");
    } catch (const PodcastCore::PodcastError& error) {
        if (std::string(error.what()) != "Audiodatei kann nicht geöffnet werden: stimme.m4a – " + cause)
            endChild(std::string("import: ") + error.what());
    }
    // Playback and the delivery check read MP3 and M4A through libav.
    for (const std::string& file : {m4a, mp3}) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        try {
            KorvelPodcast::AudioFileDecoder::open(fd, file);
            endChild(file + " decodes without libav");
        } catch (const KorvelPodcast::AudioFileDecoder::PlatformFailure& failure) {
            if (failure.reason.rfind(cause + " [FFmpeg / ", 0) != 0)
                endChild("decoder: " + failure.reason);
        }
        ::close(fd);
    }
    const auto asset = KorvelPodcast::MediaFiles::importAudio(mp3, root);
    // LAME's gapless header gives the 2 s that were encoded, to a millisecond after the resampling.
    if (std::abs(asset.frames - 2 * 48000) > 48)
        endChild("MP3 length " + std::to_string(asset.frames));
    std::_Exit(0);
}

} // namespace

TEST(LibavUnavailable, SoundThroughLibavFailsWithTheGermanCauseAndMP3StillImports) {
    TestSupport::TempFolder folder;
    const std::string m4a = folder / "stimme.m4a";
    const std::string mp3 = folder / "stimme.mp3";
    const std::string root = folder / "sitzung";
    ASSERT_EQ(TestSupport::run("ffmpeg -v error -f lavfi -i sine=f=440:d=2 -c:a aac -y " + m4a), 0);
    ASSERT_EQ(
        TestSupport::run("ffmpeg -v error -f lavfi -i sine=f=440:d=2 -ar 44100 -c:a libmp3lame -y " + mp3),
        0);
    std::filesystem::create_directories(root + "/Media");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readWithoutLibav(m4a, mp3, root, folder / "kein-libav"), ::testing::ExitedWithCode(0), "");
}
