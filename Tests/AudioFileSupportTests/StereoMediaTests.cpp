/*
 * These tests split stereo files on disk with StereoMedia::split and check both the resulting
 * assets and the bytes written. SessionFolder provides a temporary root with a Media folder, and
 * stereoAsset writes a source file there together with its description. The failure tests count
 * the files in Media just before a call and again after it, so output left behind by a failed
 * split is noticed. Refusals are compared by their exact message through messageOf.
 */
#include "AudioFileSupport/StereoMedia.hpp"
#include "Support/TempFolder.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

using namespace AudioFileSupport;
using PodcastCore::AudioAsset;

namespace {

struct SessionFolder {
    TestSupport::TempFolder folder{"exp-stereo"};
    std::string root = folder.path;
    SessionFolder() { std::filesystem::create_directory(root + "/Media"); }
    // Counts the entries of Media, sources included. Take the count after the sources are written,
    // or they will look like leftovers.
    std::size_t mediaCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(root + "/Media"),
                                                      std::filesystem::directory_iterator()));
    }
};

// Frames are half the sample count, so the samples should come in pairs. The extra bytes make the
// file longer than its description says.
AudioAsset stereoAsset(const SessionFolder& folder, const std::vector<float>& samples,
                       std::size_t extraBytes = 0) {
    const Base::UUID id = Base::UUID::random();
    AudioAsset a = AudioAsset::make(id, id.text() + ".f32", "Interview",
                                    static_cast<std::int64_t>(samples.size() / 2), 2, {0.5f});
    std::ofstream out(folder.root + "/Media/" + a.filename, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 4));
    // The literal supplies 8 zero bytes, so extraBytes must not exceed 8.
    out.write("\0\0\0\0\0\0\0\0", static_cast<std::streamsize>(extraBytes));
    return a;
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> out(bytes.size() / 4);
    // Copying bytes keeps each bit pattern, including denormals and negative zero.
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Gives a fixed text when nothing is thrown, so a missing error fails the comparison with a
// readable value. Exceptions of other types pass through and fail the test.
template <class F> std::string messageOf(F f) {
    try {
        f();
    } catch (const PodcastCore::PodcastError& e) {
        return e.message();
    }
    return "(kein Fehler)";
}

} // namespace

TEST(StereoMedia, SplitsWithoutLoss) {
    SessionFolder folder;
    const float tiny = std::numeric_limits<float>::denorm_min();
    // Three frames with values that a detour through integers or a gain stage could damage: one
    // above full scale, the smallest denormal and a negative zero.
    const AudioAsset stereo = stereoAsset(folder, {0.25f, -0.5f, 1.5f, tiny, -0.0f, 0.125f});
    const auto files = StereoMedia::split(stereo, folder.root);
    EXPECT_EQ(files.original, stereo);
    for (const AudioAsset* side : {&files.left, &files.right}) {
        EXPECT_EQ(side->channels, 1);
        EXPECT_EQ(side->frames, 3);
        EXPECT_EQ(side->filename, side->id.text() + ".f32");
        EXPECT_NE(side->id, stereo.id);
        EXPECT_FALSE(side->originalFile);
        EXPECT_FALSE(side->detachedFromVideo);
        EXPECT_TRUE(side->waveform.empty());
        // 3 frames of one 4-byte float each.
        EXPECT_EQ(std::filesystem::file_size(folder.root + "/Media/" + side->filename), 12u);
    }
    EXPECT_NE(files.left.id, files.right.id);
    EXPECT_EQ(files.left.name, "Interview · L");
    EXPECT_EQ(files.right.name, "Interview · R");
    const auto left = readFloats(folder.root + "/Media/" + files.left.filename);
    const auto right = readFloats(folder.root + "/Media/" + files.right.filename);
    const float expectedLeft[] = {0.25f, 1.5f, -0.0f};
    const float expectedRight[] = {-0.5f, tiny, 0.125f};
    ASSERT_EQ(left.size(), 3u);
    ASSERT_EQ(right.size(), 3u);
    // An ordinary comparison would treat -0.0f and 0.0f as equal.
    EXPECT_EQ(std::memcmp(left.data(), expectedLeft, 12), 0); // bit for bit, the sign of zero included
    EXPECT_EQ(std::memcmp(right.data(), expectedRight, 12), 0);
}

// The three files on disk are valid stereo data; only the descriptions are spoiled, one field
// each. The error must therefore come from checking the asset.
TEST(StereoMedia, RefusesInvalidSourcesBeforeTouchingFiles) {
    SessionFolder folder;
    AudioAsset mono = stereoAsset(folder, {0.1f, 0.2f});
    mono.channels = 1;
    AudioAsset empty = stereoAsset(folder, {0.1f, 0.2f});
    empty.frames = 0;
    AudioAsset renamed = stereoAsset(folder, {0.1f, 0.2f});
    // The name no longer matches the asset's id, and no file of that name exists in the folder
    // either.
    renamed.filename = "other.f32";
    const std::size_t before = folder.mediaCount();
    for (const AudioAsset* a : {&mono, &empty, &renamed})
        EXPECT_EQ(messageOf([&] { StereoMedia::split(*a, folder.root); }),
                  "Nur gültige Stereoquellen können aufgeteilt werden.");
    EXPECT_EQ(folder.mediaCount(), before);
}

TEST(StereoMedia, EngineFailuresLeaveNoOutput) {
    SessionFolder folder;
    // 6 samples make 24 bytes and one is added, while the asset still declares 3 frames. The
    // number in the message tells this length error (-1) from the invalid sample below (-3).
    const AudioAsset longer = stereoAsset(folder, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 1); // 25 bytes
    std::size_t before = folder.mediaCount();
    EXPECT_EQ(messageOf([&] { StereoMedia::split(longer, folder.root); }),
              "Stereo-Datei konnte nicht verlustfrei aufgeteilt werden (-1).");
    EXPECT_EQ(folder.mediaCount(), before);

    // The length is right this time, so the NaN in the first frame's right channel is what makes
    // the split fail.
    const AudioAsset broken =
        stereoAsset(folder, {0.1f, std::numeric_limits<float>::quiet_NaN(), 0.3f, 0.4f});
    // Counted again because the broken source has added a file of its own.
    before = folder.mediaCount();
    EXPECT_EQ(messageOf([&] { StereoMedia::split(broken, folder.root); }),
              "Stereo-Datei konnte nicht verlustfrei aufgeteilt werden (-3).");
    EXPECT_EQ(folder.mediaCount(), before);
}
