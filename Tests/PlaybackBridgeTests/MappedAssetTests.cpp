/*
 * Checks that MappedAsset exposes an asset's sample file as bytes and floats, and refuses a file
 * whose length disagrees with the asset. asset() builds only the metadata and writeSamples() only
 * the file, so a test can make the two contradict each other. Damaged media must surface as a
 * PodcastError naming the asset, while file system failures must arrive as std::system_error.
 */
#include "KorvelPodcast/Engine/MappedAsset.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "Support/FixedUUID.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

using KorvelPodcast::MappedAsset;
using PodcastCore::AudioAsset;

namespace {

AudioAsset asset(std::int64_t frames, std::int64_t channels) {
    AudioAsset a;
    a.id = TestSupport::fixedID(1, 0xA0);
    a.filename = a.id.text() + ".f32";
    a.name = "Sprecherin";
    a.frames = frames;
    a.channels = channels;
    return a;
}

// dropBytes must not exceed the byte count, because the unsigned subtraction below would wrap.
// Four samples with dropBytes 1 leave 15 bytes, which is not a whole number of floats.
void writeSamples(const TestSupport::TempFolder& root, const AudioAsset& a, const std::vector<float>& samples,
                  std::size_t dropBytes = 0) {
    std::filesystem::create_directories(root / "Media");
    std::string bytes(samples.size() * sizeof(float), '\0');
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    bytes.resize(bytes.size() - dropBytes);
    TestSupport::writeFile(root / ("Media/" + a.filename), bytes);
}

} // namespace

TEST(MappedAsset, MapsTheMediaFileAndKeepsItReadableAfterTheFileIsRemoved) {
    TestSupport::TempFolder root;
    const AudioAsset a = asset(3, 2);
    writeSamples(root, a, {0.5f, -0.5f, 1.5f, -2.0f, 0.0f, 0.25f});
    MappedAsset mapped(a, root.path);
    std::filesystem::remove(root / ("Media/" + a.filename));
    EXPECT_EQ(mapped.asset(), a);
    // 3 frames * 2 channels * 4 bytes = 24. The assert stops the test before the indexed reads
    // below if the mapping is shorter.
    ASSERT_EQ(mapped.data().size(), 24u);
    EXPECT_EQ(mapped.samples()[2], 1.5f); // not clipped
    EXPECT_EQ(mapped.samples()[5], 0.25f);
}

TEST(MappedAsset, LengthOtherThanFramesTimesChannelsIsCorrupt) {
    struct Case {
        const char* what;
        std::int64_t frames, channels;
        std::size_t samples, dropBytes;
    };
    // Expected against actual bytes: 16 and 15, 12 and 16, 16 and 32. In the fourth case frames *
    // channels still fits in 64 bits, and only the factor of 4 bytes per sample overflows.
    const Case cases[] = {
        {"one byte short", 4, 1, 4, 1},
        {"one frame long", 3, 1, 4, 0},
        {"stereo read as mono", 4, 1, 8, 0},
        {"product beyond 64 bits", std::numeric_limits<std::int64_t>::max() / 2, 2, 4, 0},
        {"negative frames", -1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // asset() gives each case the same file name, so a new folder keeps the cases apart.
        TestSupport::TempFolder root;
        const AudioAsset a = asset(c.frames, c.channels);
        writeSamples(root, a, std::vector<float>(c.samples, 0.5f), c.dropBytes);
        try {
            MappedAsset mapped(a, root.path);
            ADD_FAILURE() << c.what << ": mapped";
        } catch (const PodcastCore::PodcastError& e) {
            EXPECT_STREQ(e.what(), "Audiodaten beschädigt: Sprecherin") << c.what;
        }
    }
}

TEST(MappedAsset, FileSystemErrorsPassThrough) {
    TestSupport::TempFolder root;
    const AudioAsset a = asset(1, 1);
    try {
        MappedAsset missing(a, root.path);
        ADD_FAILURE() << "missing file mapped";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    std::filesystem::create_directories(root / ("Media/" + a.filename)); // a folder where the file belongs
    EXPECT_THROW(MappedAsset folder(a, root.path), std::system_error);
}
