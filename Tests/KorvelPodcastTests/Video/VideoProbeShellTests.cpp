/*
 * Two tests write a project folder to disk, run the media-probe program on it and compare the
 * picture it renders at 0.5 s with a reference made by ffmpeg or ImageMagick. The probe is a
 * separate process that sees just the saved folder, so the media file must exist and saveInPlace
 * must have run before the first probe command. Its answers come back as JSON on standard output
 * and, for a frame, also as a PNG. Both comparisons sum squared byte differences and ask for at
 * least 40 dB, which allows a mean squared error of about 6.5, or roughly 2.5 of 255 levels.
 */
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "Support/VideoFixtures.hpp"

#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace PodcastCore;

namespace {

TEST(MediaProbeVideo, PrintsThePlanAndAPlainFrameMatchesFFmpegsScaleAndPad) {
    TestSupport::TempFolder folder{"video-probe"};
    const std::string root = folder / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), root);
    Session session = ProjectFiles::load(root);
    std::filesystem::create_directories(root + "/Video");
    const std::string movie = root + "/Video/camera.mov";
    // Softened, so that the comparison measures placement and colour rather than two interpolators' edges.
    ASSERT_TRUE(TestSupport::makeTestPicture(
        movie, 320, 240, "25", 1,
        "-vf gblur=sigma=3,scale=out_color_matrix=bt709:out_range=tv -colorspace bt709"));
    // The asset records the movie's size in bytes, so this has to follow the finished ffmpeg run.
    const auto asset = VideoAsset::make(Base::UUID::random(), "camera.mov", "Kamera", 48000,
                                        std::int64_t(std::filesystem::file_size(movie)), 320, 240, 25);
    session.video.enabled = true;
    session.video.resolution = VideoResolution::hd720;
    session.video.assets.push_back(asset);
    session.video.clips.push_back(VideoClip::make(Base::UUID::random(), asset.id, "Kamera", 0, 0, 48000, 1));
    ProjectFiles::saveInPlace(session, root);

    const std::string probe = std::string(BRISOLETTE_BIN_DIR) + "/media-probe";
    // The parser throws on empty output or on text around the JSON, so a probe that fails to start
    // also fails the test here.
    const auto plan =
        nlohmann::json::parse(TestSupport::commandOutput(probe + " plan '" + root + "' 2>/dev/null"));
    ASSERT_TRUE(plan.contains("instructions")) << plan.dump();
    EXPECT_EQ(plan["renderSize"], nlohmann::json::array({1280, 720}));
    EXPECT_EQ(plan["frameDuration"], nlohmann::json::array({1, 25}));
    EXPECT_EQ(plan["customCompositor"], false);
    EXPECT_EQ(plan["sourceAssets"].size(), 2u);
    // The fit takes the smaller of 1280 / 320 = 4 and 720 / 240 = 3. At scale 3 the picture is 960
    // × 720, and the 320 columns left over are split into 160 on either side, hence the horizontal
    // offset of 160 and the vertical one of 0.
    EXPECT_EQ(plan["transforms"].begin().value(), nlohmann::json::array({3.0, 0.0, 0.0, 3.0, 160.0, 0.0}));
    EXPECT_EQ(plan["instructions"][0]["kind"], "standard");

    const std::string png = folder / "frame.png";
    const auto frame = nlohmann::json::parse(
        TestSupport::commandOutput(probe + " frame '" + root + "' 0.5 '" + png + "' 2>/dev/null"));
    ASSERT_EQ(frame["width"], 1280) << frame.dump();
    QImage ours(QString::fromStdString(png));
    ASSERT_FALSE(ours.isNull());
    // On a little-endian machine RGB32 lies in memory as blue, green, red and a filler byte, the
    // same order as ffmpeg's bgra, so the bytes can be compared by index.
    ours = ours.convertToFormat(QImage::Format_RGB32);

    // ffmpeg's picture of the same moment (picture 12 holds 0.5 s at 25 fps), scaled to 960 × 720 and
    // padded to 1280 × 720.
    const std::vector<std::uint8_t> peer = TestSupport::commandBytes(
        "ffmpeg -v error -i " + TestSupport::shellWord(movie) +
            " -frames:v 1 -vf "
            "'select=eq(n\\,12),scale=960:720:flags=bilinear:in_color_matrix=bt709:in_range=tv,"
            "pad=1280:720:160:0:black,format=bgra' -f rawvideo -",
        1280 * 720 * 4);
    // A failed or short ffmpeg run must stop here, because the loop below indexes peer up to its
    // last byte.
    ASSERT_EQ(peer.size(), std::size_t(1280 * 720 * 4));
    double squared = 0;
    for (int y = 0; y < 720; ++y) {
        const auto* line = ours.constScanLine(y);
        for (int x = 0; x < 1280 * 4; ++x)
            if (x % 4 != 3) {
                // Qt hands out rows by pointer, while ffmpeg's raw output is one block of 1280 × 4
                // bytes per row. The fourth byte of a pixel is skipped, as it carries no colour.
                const double d = double(line[x]) - peer[(y * 1280) * 4 + x];
                squared += d * d;
            }
    }
    // The divisor counts three colour samples per pixel. Identical pictures give a division by
    // zero, thus infinity, which still passes.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (1280.0 * 720 * 3)));
    EXPECT_GE(psnr, 40.0);
    RecordProperty("psnr", std::to_string(psnr));
    std::printf("plain placement against ffmpeg scale and pad: %.2f dB\n", psnr);
}

} // namespace

namespace {

TEST(MediaProbeVideo, AStillStoredWithItsOwnProfileIsComposedInSRGB) {
    TestSupport::TempFolder folder{"video-probe-still"};
    const std::string root = folder / "Show";
    ProjectFiles::createFolderSession(Session::podcast(), root);
    Session session = ProjectFiles::load(root);
    std::filesystem::create_directories(root + "/Video");
    // As an earlier import stored a picture tagged Adobe RGB: its own pixels with its profile.
    const std::string icc = "/usr/share/color/icc/ghostscript/", still = root + "/Video/still.png";
    const std::string reference = folder / "srgb.png";
    // The first -profile labels the untagged picture as sRGB and the second converts its pixels to
    // the other profile. The last convert starts from the tagged still, so one -profile is enough
    // to turn it back into the sRGB reference. A probe that ignored the embedded profile would
    // show the stored numbers and miss that reference.
    ASSERT_EQ(TestSupport::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720 -frames:v 1 '" +
                               (folder / "picture.png") + "' && convert '" + (folder / "picture.png") +
                               "' -profile '" + icc + "srgb.icc' -profile '" + icc + "a98.icc' '" + still +
                               "' && convert '" + still + "' -profile '" + icc + "srgb.icc' '" + reference +
                               "'"),
              0);
    auto asset = VideoAsset::make(Base::UUID::random(), "still.png", "Grafik", 124416000000,
                                  std::int64_t(std::filesystem::file_size(still)), 1280, 720, 25);
    // The flag has to be set before push_back, which copies the asset into the session.
    asset.stillImage = true;
    session.video.enabled = true;
    session.video.resolution = VideoResolution::hd720;
    session.video.assets.push_back(asset);
    session.video.clips.push_back(VideoClip::make(Base::UUID::random(), asset.id, "Grafik", 0, 0, 48000, 1));
    ProjectFiles::saveInPlace(session, root);

    const std::string png = folder / "frame.png";
    const auto frame = nlohmann::json::parse(TestSupport::commandOutput(
        std::string(BRISOLETTE_BIN_DIR) + "/media-probe frame '" + root + "' 0.5 '" + png + "' 2>/dev/null"));
    ASSERT_EQ(frame["width"], 1280) << frame.dump();
    const QImage ours = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB888);
    const QImage theirs = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(ours.size(), theirs.size());
    double squared = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280 * 3; ++x) {
            // RGB888 has no filler byte, so here the whole row of 1280 × 3 bytes counts.
            const double d = double(ours.constScanLine(y)[x]) - theirs.constScanLine(y)[x];
            squared += d * d;
        }
    // The floor of 1.0 keeps the result finite for identical pictures, at about 112.5 dB.
    const double psnr = 10 * std::log10(255.0 * 255.0 * 1280 * 720 * 3 / std::max(squared, 1.0));
    EXPECT_GE(psnr, 40.0);
    RecordProperty("psnr", std::to_string(psnr));
}

} // namespace
