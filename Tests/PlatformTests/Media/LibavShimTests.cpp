// The libav shim in a child process of its own (gtest's threadsafe death tests start the program anew):
// libav's libraries are mapped at the first call and not before, by /proc/self/maps, and a missing libav
// fails every movie call with the German cause.
#include "Platform/Media/LibavShim.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/MovieFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using TestSupport::endChild;

// The libav libraries in this process's address space ("libavcodec", ...), as the kernel lists them.
std::set<std::string> mappedLibav() {
    std::set<std::string> names;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos)
            continue;
        const std::string file = line.substr(slash + 1);
        if (file.rfind("libav", 0) == 0 || file.rfind("libsw", 0) == 0)
            names.insert(file.substr(0, file.find('.')));
    }
    return names;
}

// Each runs in the child and ends it: 0 when it held, else 1 with the reason on standard error.
void firstCall() {
    if (!mappedLibav().empty())
        endChild("libav is mapped before its first call");
    if (avcodec_find_decoder(AV_CODEC_ID_AAC) == nullptr)
        endChild("no AAC decoder after the first call");
    const std::set<std::string> all{"libavcodec", "libavformat", "libavutil", "libswresample", "libswscale"};
    if (mappedLibav() != all)
        endChild("libav's five libraries are not all mapped after the first call");
    // Only errors reach standard error: the level was set when libav was opened.
    av_log(nullptr, AV_LOG_WARNING, "a warning\n");
    av_log(nullptr, AV_LOG_ERROR, "an error\n");
    std::_Exit(0);
}

void openWithoutLibav(const std::string& movie, const std::string& missingFolder) {
    Platform::Media::Libav::useFolderForTests(missingFolder);
    try {
        Platform::Media::MovieAsset::open(movie);
        endChild("the movie opened without libav");
    } catch (const Platform::Media::MediaError& error) {
        if (error.description !=
            "Film öffnen fehlgeschlagen: Die Medienbibliothek libav konnte nicht geladen werden.")
            endChild("unexpected text: " + error.description);
    }
    if (!Platform::Media::Libav::failedToLoad() || !mappedLibav().empty())
        endChild("the failed load is not recorded, or left a library mapped");
    std::_Exit(0);
}

} // namespace

TEST(LibavShim, MapsLibavAtTheFirstCallWithItsLogAtErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(firstCall(), ::testing::ExitedWithCode(0), "^an error\n$");
}

TEST(LibavShim, WithoutLibavAMovieOpenFailsWithTheGermanCause) {
    TestSupport::TempFolder folder;
    const std::string movie = folder / "kamera.mov";
    ASSERT_TRUE(TestSupport::makeClickMovie(movie, "aac"));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(openWithoutLibav(movie, folder / "kein-libav"), ::testing::ExitedWithCode(0), "");
}
