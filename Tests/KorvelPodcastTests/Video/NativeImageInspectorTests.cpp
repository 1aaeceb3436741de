// The image inspector's still: the frame decoded from a real ffmpeg movie, refused names and files, the
// placement on the preview canvas of each format, the track's look on it, and the exposure measured in
// linear light.

#include "KorvelPodcast/Video/NativeImageInspector.hpp"
#include "Support/TempFolder.hpp"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace Inspector = KorvelPodcast::NativeImageInspector;
using PodcastCore::VideoCanvasFormat;

namespace {

// Encodes the image into memory and returns the raw PNG bytes, the form in which exposure and
// render take a still. The string is built with an explicit size because PNG data contains zero
// bytes, at which a plain C string would end.
std::string png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QImage uniform(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(NativeImageInspector, ExposureOfUniformFramesAndTheLinearLightAverage) {
    struct Case {
        const char* name;
        QImage image;
        double ev;
    };
    // The left 32 columns stay black and the right 32 turn white, so exactly half the pixels carry
    // full light.
    QImage half = uniform(64, 32, Qt::black);
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            half.setPixelColor(x, y, Qt::white);
    // The expected value is log2(0.35 / level), with the level sRGB encoded. Grey 89 is 0.349,
    // almost on the target, so about 0 EV. Grey 5 would need log2(0.35 / 0.0196) = 4.2 EV, but the
    // result stops at 2. Black has no finite logarithm and gives 0.
    const Case cases[] = {
        {"mid grey", uniform(32, 32, QColor(89, 89, 89)), std::log2(0.35 / (89 / 255.0))},
        {"dark", uniform(32, 32, QColor(5, 5, 5)), 2},
        {"white", uniform(32, 32, Qt::white), std::log2(0.35)},
        {"black", uniform(32, 32, Qt::black), 0},
        // Linear light: (0 + 1) / 2 encodes to 0.7354; an average of sRGB values would give 0.5.
        {"half black, half white", half, std::log2(0.35 / 0.735357)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Inspector::exposure(png(c.image)), c.ev, 0.01) << c.name;
    // Bytes that do not decode give 0, the same answer as a black frame, and no exception.
    EXPECT_EQ(Inspector::exposure("no picture"), 0);
}

TEST(NativeImageInspector, RenderFitsTheStillIntoEachCanvasWithTheTracksLook) {
    const std::string white = png(uniform(960, 540, QColor(200, 200, 200)));
    PodcastCore::VideoTrack track;
    // Vertical: scale 0.375, the frame 360 × 202.5 from y = 218.75.
    QImage tall = Inspector::render(white, track, VideoCanvasFormat::vertical);
    ASSERT_EQ(tall.size(), QSize(360, 640));
    // The frame ends at 218.75 + 202.5 = 421.25, so rows 200 and 430 lie in the black bars, while
    // row 220 is just inside the picture.
    EXPECT_EQ(qRed(tall.pixel(180, 200)), 0);
    EXPECT_NEAR(qRed(tall.pixel(180, 320)), 200, 2);
    EXPECT_NEAR(qRed(tall.pixel(180, 220)), 200, 2);
    EXPECT_EQ(qRed(tall.pixel(180, 430)), 0);
    // Landscape: the whole canvas.
    QImage wide = Inspector::render(white, track, VideoCanvasFormat::landscape);
    // 640 / 960 and 360 / 540 are the same scale, so even the corner pixels show the picture.
    ASSERT_EQ(wide.size(), QSize(640, 360));
    EXPECT_NEAR(qRed(wide.pixel(0, 0)), 200, 2);
    EXPECT_NEAR(qRed(wide.pixel(639, 359)), 200, 2);
    EXPECT_EQ(Inspector::render(white, track, VideoCanvasFormat::square).size(), QSize(360, 360));

    // A warm white balance and a crop show without decoding again.
    track.whiteBalance = PodcastCore::VideoWhiteBalance{};
    track.whiteBalance->enabled = true;
    track.whiteBalance->temperature = 3000;
    PodcastCore::VideoTransform crop;
    crop.cropLeft = 0.25;
    track.transform = crop;
    QImage looked = Inspector::render(white, track, VideoCanvasFormat::landscape);
    // A quarter of 640 is 160 columns: x = 40 falls in the cropped part, x = 480 in the part that
    // stays. The source is neutral grey, so unequal red and blue there can only come from the
    // white balance.
    EXPECT_EQ(qRed(looked.pixel(40, 180)), 0);                              // cropped away
    EXPECT_NE(qRed(looked.pixel(480, 180)), qBlue(looked.pixel(480, 180))); // no longer grey
    EXPECT_TRUE(Inspector::render("no picture", track, VideoCanvasFormat::landscape).isNull());
}

TEST(NativeImageInspector, FrameOfARealMovieAndRefusedFiles) {
    const auto folder = TestSupport::TempFolder::outsideTestHome("inspector-still");
    // The movie goes into the Video folder, while frame gets the folder above it and the bare
    // filename.
    ASSERT_EQ(::mkdir((folder->path + "/Video").c_str(), 0700), 0);
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i color=c=0x808080:size=1280x720:rate=25:duration=1 "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
        folder->path + "/Video/cam.mp4' </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto asset =
        PodcastCore::VideoAsset::make(Base::UUID::random(), "cam.mp4", "Kamera", 48'000, 1, 1280, 720, 25);
    // The position counts samples at 48 kHz: 12,000 is a quarter of a second into the one-second
    // movie.
    const std::string still = Inspector::frame(asset, 12'000, folder->path);
    const QImage image =
        QImage::fromData(reinterpret_cast<const uchar*>(still.data()), int(still.size()), "png");
    // The 1280 × 720 picture comes back scaled by 0.75. The colour tolerance covers the trip
    // through YUV and H.264.
    EXPECT_EQ(image.size(), QSize(960, 540));
    EXPECT_NEAR(qGreen(image.pixel(480, 270)), 128, 4);

    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder->path + "/Video/pipe.mp4").c_str(), 0600), 0);
    ASSERT_EQ(
        ::symlink((folder->path + "/Video/cam.mp4").c_str(), (folder->path + "/Video/link.mp4").c_str()), 0);
    // link.mp4 leads to the very movie that decoded above, so its refusal is due to the link and
    // not to the content.
    for (const char* name : {"../cam.mp4", "/etc/passwd", "pipe.mp4", "link.mp4", "missing.mp4"}) {
        asset.filename = name;
        EXPECT_ANY_THROW(Inspector::frame(asset, 0, folder->path)) << name;
    }
}
