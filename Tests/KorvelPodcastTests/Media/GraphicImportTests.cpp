/*
 * Checks the import of still graphics into a session's video folder as PNG files in sRGB, and the
 * thumbnails made from graphics. Fixtures are built byte by byte, with Qt, with libheif or with
 * command-line tools, imported through Folder, and the stored file is read back. Colours are
 * compared with independent references: ImageMagick for tagged PNG and JPEG pictures, and formulas
 * in Textbook for HEIC. HEIC tests are skipped where libheif cannot encode HEVC. Failure tests
 * check the exact message and that no file stays in the video folder.
 */
#include "Base/SystemErrorText.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/MovieFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KorvelPodcast;
namespace Paths = PodcastCore::SessionPaths;

namespace {

// One text for each unreadable or oversized file. The 64 megapixels are counted in binary: 16384 ×
// 4096 = 67,108,864 pixels is still accepted.
const std::string unreadable =
    "Grafik nicht lesbar. PNG, JPEG, TIFF, HEIC, BMP oder GIF mit bis zu 64 Megapixeln wählen.";

// The CRC-32 that PNG puts behind each chunk, computed bit by bit without a table; fast enough for
// a 17-byte header.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : bytes) {
        crc ^= c;
        // 0u - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 13 becomes 00 00 00 0D.
std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG of only its signature and header: the stated size and nothing to decode.
std::string headerOnlyPNG(std::uint32_t width, std::uint32_t height) {
    // The last five bytes are bit depth 8, colour type 6 (RGBA), and zeros for compression, filter
    // and interlace. The explicit length is needed because the literal contains NUL bytes.
    const std::string body = "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    // The stated length 13 covers the 4 + 4 + 5 data bytes without the chunk name, while the
    // checksum covers the name and the data.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + body + be32(crc32(body));
}

// A JPEG whose EXIF orientation is 6 (stored landscape, shown turned a quarter clockwise).
std::string rotatedJPEG(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg");
    // A big-endian TIFF block: its directory starts at offset 8 and has one entry, tag 0x0112
    // (orientation), type 3 (short), count 1, value 6. The four zero bytes say that no further
    // directory follows.
    const std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                             std::string("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12) + std::string(4, '\0');
    const std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the FF E1 marker. Here app1 is 6 + 26 =
    // 32 bytes, so 34 is written, high byte first.
    const std::string segment =
        std::string("\xFF\xE1", 2) + char((app1.size() + 2) >> 8) + char((app1.size() + 2) & 0xFF) + app1;
    std::string jpeg = bytes.toStdString();
    // The segment goes right behind the two-byte start marker, ahead of everything Qt wrote.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Writes one flat colour, (200, 40, 40), with the encoder's default settings. Returns false if any
// step fails, including when there is no HEVC encoder, which the caller turns into a skip.
bool writeHEIC(const std::string& path, int width, int height) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    bool ok =
        heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok;
    heif_image* image = nullptr;
    if (ok)
        ok =
            heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
                heif_error_Ok &&
            heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
    if (ok) {
        // libheif may pad its rows, so pixels are addressed through the stride it reports and not
        // through width × 3.
        int stride = 0;
        std::uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                p[y * stride + x * 3] = 200;
                p[y * stride + x * 3 + 1] = 40;
                p[y * stride + x * 3 + 2] = 40;
            }
        ok = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    // Reached on failure too, when either pointer may still be null; only what was obtained is
    // released.
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

// How a HEIC fixture states its colours: an ICC profile ("prof" bytes), an nclx box, or nothing.
struct HEICTag {
    // Empty means that no ICC profile is written.
    QByteArray icc;
    // Code points of H.273. A primaries value of 0 means that no nclx box is asked for, and the
    // other values are then not used.
    int primaries = 0, transfer = 0, matrix = 6;
    bool full = true;
    bool ycbcr = false; // the pixels' three channels are Y, Cb and Cr already, stored as they are
};

// `pixels` (RGB888, or the planes with `ycbcr`) through libheif's own HEVC encoder, lossless in 4:4:4.
bool writeHEIC(const std::string& path, const QImage& pixels, const HEICTag& tag) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    const int w = pixels.width(), h = pixels.height();
    // The chain stops at the first failure, leaving later pointers null for the clean-up below.
    // Lossless 4:4:4 matters: subsampled chroma would blend neighbouring chart colours, and the
    // tests allow one code value of difference.
    bool ok =
        heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_encoder_set_lossless(encoder, 1).code == heif_error_Ok &&
        heif_encoder_set_parameter_string(encoder, "chroma", "444").code == heif_error_Ok &&
        heif_image_create(w, h, tag.ycbcr ? heif_colorspace_YCbCr : heif_colorspace_RGB,
                          tag.ycbcr ? heif_chroma_444 : heif_chroma_interleaved_RGB, &image)
                .code == heif_error_Ok;
    if (ok && tag.ycbcr) {
        // The order matches the bytes of a pixel: byte x * 3 + c of a row goes into plane c at
        // column x.
        const heif_channel channels[] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        for (int c = 0; c < 3 && ok; ++c) {
            ok = heif_image_add_plane(image, channels[c], w, h, 8).code == heif_error_Ok;
            int stride = 0;
            // A plane that could not be added leaves p null, which ends the copy loop at once.
            std::uint8_t* p = ok ? heif_image_get_plane(image, channels[c], &stride) : nullptr;
            for (int y = 0; p && y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p[y * stride + x] = pixels.constScanLine(y)[x * 3 + c];
        }
    } else if (ok) {
        ok = heif_image_add_plane(image, heif_channel_interleaved, w, h, 8).code == heif_error_Ok;
        int stride = 0;
        std::uint8_t* p = ok ? heif_image_get_plane(image, heif_channel_interleaved, &stride) : nullptr;
        // Copied row by row because QImage and libheif may pad their rows differently.
        for (int y = 0; p && y < h; ++y)
            std::memcpy(p + y * stride, pixels.constScanLine(y), std::size_t(w) * 3);
    }
    if (ok) {
        // "prof" is the type code under which a HEIF file stores an ICC profile. The bytes are
        // passed on unchecked, so a broken profile can be written on purpose.
        if (!tag.icc.isEmpty())
            ok = heif_image_set_raw_color_profile(image, "prof", tag.icc.data(), std::size_t(tag.icc.size()))
                     .code == heif_error_Ok;
        if (tag.primaries) {
            nclx->color_primaries = heif_color_primaries(tag.primaries);
            nclx->transfer_characteristics = heif_transfer_characteristics(tag.transfer);
            nclx->matrix_coefficients = heif_matrix_coefficients(tag.matrix);
            nclx->full_range_flag = tag.full;
            // The options only point at nclx, so it has to live until the image is encoded.
            options->output_nclx_profile = nclx;
            // Cleared so that libheif does not leave the nclx box out of the file.
            options->macOS_compatibility_workaround_no_nclx_profile = 0;
            ok = ok && heif_image_set_nclx_color_profile(image, nclx).code == heif_error_Ok;
        }
    }
    ok = ok && heif_context_encode_image(context, image, encoder, options, nullptr).code == heif_error_Ok &&
         heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    // Freed after encoding and writing. These two are allocated on every path, so unlike the image
    // and the encoder they need no check.
    heif_nclx_color_profile_free(nclx);
    heif_encoding_options_free(options);
    if (image)
        heif_image_release(image);
    if (encoder)
        heif_encoder_release(encoder);
    heif_context_free(context);
    return ok;
}

// The file's pixels as libheif decodes them, its profile left aside.
QImage decodedHEIC(const std::string& path) {
    // Returns a null QImage if reading or decoding fails; callers notice by comparing sizes.
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    QImage pixels;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
            heif_error_Ok) {
        int stride = 0;
        const std::uint8_t* p = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        // This QImage merely wraps libheif's memory. copy() makes the pixels its own before the
        // image is released below.
        pixels = QImage(p, heif_image_get_width(image, heif_channel_interleaved),
                        heif_image_get_height(image, heif_channel_interleaved), stride, QImage::Format_RGB888)
                     .copy();
        heif_image_release(image);
    }
    if (handle)
        heif_image_handle_release(handle);
    heif_context_free(context);
    return pixels;
}

// 16 × 16 × 8 steps through the RGB cube, pure red, green and blue and white among them.
QImage colourChart() {
    QImage chart(64, 32, QImage::Format_RGB888);
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x) {
            uchar* p = chart.scanLine(y) + x * 3;
            // Red runs through 16 levels along x and green through 16 along y (17 × 15 = 255),
            // while each of the eight 16 × 16 blocks has its own blue. Pixel (15, 0) is pure red;
            // pixel (63, 31) has block number 3 + 4 = 7, so blue is 255 and the pixel is white.
            p[0] = uchar(x % 16 * 17);
            p[1] = uchar(y % 16 * 17);
            p[2] = uchar(std::min(255, (x / 16 + 4 * (y / 16)) * 255 / 7));
        }
    return chart;
}

// The sRGB value of one picture's colour by the textbook: its curve undone, the published matrix from its
// primaries to BT.709's (both white D65), sRGB's curve.
struct Textbook {
    // The curve the source pixels are encoded with. The output is always encoded with sRGB's.
    enum Curve { SRGB, BT709, Linear } curve = SRGB;
    // Rows give the output's red, green and blue. The identity stands for a source that already
    // has sRGB's primaries.
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    // Each row adds up to about 1, so white and greys keep their colour: 1.2249401 - 0.2249404 is
    // 1 within rounding.
    static constexpr double p3[3][3] = {
        {1.2249401, -0.2249404, 0}, {-0.0420569, 1.0420571, 0}, {-0.0196376, -0.0786361, 1.0982735}};
    static constexpr double bt2020[3][3] = {
        {1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}}; // BT.2087

    // Taking the matrix as a reference to a 3 × 3 array keeps its size, so exactly nine doubles
    // are copied.
    static Textbook with(Curve curve, const double (&matrix)[3][3]) {
        Textbook t;
        t.curve = curve;
        std::memcpy(t.m, matrix, sizeof t.m);
        return t;
    }
    // Undoes the curve for a value from 0 to 1. Both real curves are a straight line near black
    // and a power above it; sRGB's 0.5 becomes about 0.214.
    double linear(double v) const {
        switch (curve) {
        case SRGB:
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        case BT709:
            return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
        case Linear:
            return v;
        }
        return v;
    }
    // Works per pixel on RGB888 and returns a picture of the same size. With the Linear curve and
    // the identity matrix a grey of 128 becomes 188.
    QImage apply(const QImage& in) const {
        QImage out(in.size(), QImage::Format_RGB888);
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x) {
                const uchar* p = in.constScanLine(y) + x * 3;
                const double l[3] = {linear(p[0] / 255.0), linear(p[1] / 255.0), linear(p[2] / 255.0)};
                for (int c = 0; c < 3; ++c) {
                    // Colours outside sRGB are cut per channel. Pure P3 red gives about (1.22,
                    // -0.04, -0.02), which ends as (255, 0, 0); without the clamp the conversion
                    // to a byte would go wrong.
                    const double v = std::clamp(m[c][0] * l[0] + m[c][1] * l[1] + m[c][2] * l[2], 0.0, 1.0);
                    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
                    out.scanLine(y)[x * 3 + c] = uchar(std::lround(e * 255));
                }
            }
        return out;
    }
};

// The largest difference of one channel anywhere, and where.
std::pair<int, QPoint> largestDifference(const QImage& a, const QImage& b) {
    // Starts at 0, so identical pictures give 0 at the origin. Of several equal differences the
    // first in row order is kept.
    std::pair<int, QPoint> worst{0, {}};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 3; ++x) {
            // x counts bytes, three to a pixel, so x / 3 below is the column. b must be at least
            // as large as a and both must be RGB888.
            const int d = std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
            if (d > worst.first)
                worst = {d, QPoint(x / 3, y)};
        }
    return worst;
}

// A temporary folder with a session root inside it and a record of the progress reports. temp must
// stay the first member, since root is built from its path.
struct Folder {
    TestSupport::TempFolder temp{"graphic-import"};
    // Not created here: the import has to make the folders it needs.
    std::string root = temp.path + "/Show";
    std::vector<std::pair<double, std::string>> reports;

    std::string source(const std::string& name, const std::string& bytes) {
        TestSupport::writeFile(temp / name, bytes);
        return temp / name;
    }
    std::string save(const std::string& name, const QImage& image, const char* format = nullptr) {
        // Without a format Qt chooses one by the file's suffix.
        image.save(QString::fromStdString(temp / name), format);
        return temp / name;
    }
    PodcastCore::VideoAsset import(const std::string& path,
                                   const AutopilotCore::PipelineCancellation* cancel = nullptr) {
        // Collects each report as a pair of fraction and text. The list grows over several imports
        // until a test clears it.
        return NativeGraphicImport::run(
            path, root, cancel, [this](double f, const std::string& t) { reports.emplace_back(f, t); });
    }
    std::string stored(const PodcastCore::VideoAsset& asset) const {
        return Paths::join(Paths::video(root), asset.filename);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        // A video folder that does not exist gives an empty list, the same as an empty one. Names
        // starting with a dot are left out.
        if (DIR* dir = ::opendir(Paths::video(root).c_str())) {
            while (dirent* e = ::readdir(dir))
                if (e->d_name[0] != '.')
                    names.emplace_back(e->d_name);
            ::closedir(dir);
        }
        return names;
    }
};

// Returns an empty string when nothing was thrown, so comparing with an expected text also catches
// a call that wrongly succeeds.
std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// QImageReader does not apply an orientation tag unless told to, so a picture that was stored
// unturned with a tag would show up here with the wrong size.
QImage read(const std::string& path) {
    return QImageReader(QString::fromStdString(path)).read();
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// libheif's HEVC encoder (x265) keeps one block of its own for the life of the process once the HEIC fixture
// has been written; only x265's allocations are excused.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its plain C name, hence the extern "C".
    return "leak:libx265.so\n";
}
#endif

TEST(GraphicImport, ExtensionsAreTheNineLowerCaseNames) {
    const auto& names = NativeGraphicImport::extensions();
    EXPECT_EQ(names.size(), 9u);
    // Together with the count of nine above, finding each of these names proves that the set holds
    // nothing else.
    for (const char* name : {"png", "jpg", "jpeg", "tif", "tiff", "heic", "heif", "bmp", "gif"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_FALSE(names.count("webp"));
    EXPECT_FALSE(names.count("svg"));
}

TEST(GraphicImport, TransparentPNGBecomesAStillAssetWithItsAlpha) {
    Folder f;
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0, 128));
    const auto asset = f.import(f.save("Logo.Final.png", image));
    EXPECT_TRUE(asset.isStillImage());
    EXPECT_FALSE(asset.audioAssetID);
    // The file is named after the asset's id and not after the source, which is why importing the
    // same graphic twice cannot collide.
    EXPECT_EQ(asset.filename, asset.id.text() + ".png");
    // Just the last suffix is dropped; the dot within the name stays.
    EXPECT_EQ(asset.name, "Logo.Final");
    EXPECT_EQ(asset.duration, 124416000000);
    EXPECT_EQ(asset.width, 64);
    EXPECT_EQ(asset.height, 32);
    EXPECT_EQ(asset.sourceFPS, 25.0);
    struct stat info {};
    ASSERT_EQ(::stat(f.stored(asset).c_str(), &info), 0);
    EXPECT_EQ(asset.byteCount, info.st_size);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by its owner only, like every file of a session";
    EXPECT_EQ(TestSupport::commandOutput("identify -format %A '" + f.stored(asset) + "'"), "True");
    EXPECT_EQ(read(f.stored(asset)).pixelColor(3, 3).alpha(), 128);
    // Exactly two reports, one at the start and one at the end, both with their German texts.
    ASSERT_EQ(f.reports.size(), 2u);
    EXPECT_EQ(f.reports[0], std::make_pair(0.0, std::string("Grafik mit Transparenz einlesen …")));
    EXPECT_EQ(f.reports[1], std::make_pair(1.0, std::string("Grafik mit Transparenz importiert.")));

    // The same file again: a second asset and a second file.
    const auto again = f.import(f.temp / "Logo.Final.png");
    EXPECT_NE(again.id, asset.id);
    EXPECT_EQ(f.files().size(), 2u);
}

TEST(GraphicImport, EveryReadableFormatIsStoredUpright) {
    Folder f;
    QImage deep(40, 20, QImage::Format_RGBA64);
    // A 16-bit channel is 257 times its 8-bit value, so green 1000 comes back as about 4, the
    // value expected in the table below.
    deep.fill(QColor::fromRgba64(65535, 1000, 0, 40000));
    QImage palette(30, 10, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(0, 0, 0), qRgb(0, 255, 0)});
    palette.fill(1);
    QImage plain(24, 12, QImage::Format_RGB32);
    plain.fill(Qt::yellow);
    // An animation of a red and a blue frame. The red corner expected below shows that the first
    // frame is the one stored.
    ASSERT_EQ(TestSupport::run("convert -size 16x8 xc:red xc:blue '" + f.temp / "anim.gif" + "'"), 0);
    struct Case {
        std::string path;
        std::int64_t width, height;
        QColor corner;
    } cases[] = {
        {f.save("deep.png", deep), 40, 20, QColor(255, 4, 0)},
        {f.save("palette.png", palette), 30, 10, QColor(0, 255, 0)},
        {f.save("scan.tiff", plain, "tiff"), 24, 12, QColor(255, 255, 0)},
        {f.save("old.bmp", plain, "bmp"), 24, 12, QColor(255, 255, 0)},
        {f.temp / "anim.gif", 16, 8, QColor(255, 0, 0)},
        {f.source("phone.JPG", rotatedJPEG(4000, 3000)), 3000, 4000, QColor(0, 0, 255)},
    };
    // The last row is stored as 4000 × 3000 with a turn in its tag, so the asset and the stored
    // pixels must both be 3000 × 4000. Its upper-case suffix must not matter either.
    for (const Case& c : cases) {
        const auto asset = f.import(c.path);
        EXPECT_EQ(asset.width, c.width) << c.path;
        EXPECT_EQ(asset.height, c.height) << c.path;
        const QImage stored = read(f.stored(asset));
        EXPECT_EQ(stored.size(), QSize(int(c.width), int(c.height))) << c.path;
        const QColor corner = stored.pixelColor(0, 0);
        // The tolerance leaves room for JPEG's loss and for the 16-bit picture's rounding.
        EXPECT_NEAR(corner.red(), c.corner.red(), 12) << c.path;
        EXPECT_NEAR(corner.green(), c.corner.green(), 12) << c.path;
        EXPECT_NEAR(corner.blue(), c.corner.blue(), 12) << c.path;
    }
    // Imports the 16-bit picture once more and asks ImageMagick for the stored depth, which must
    // not have been cut to 8 bits.
    EXPECT_EQ(TestSupport::commandOutput("identify -format %z '" + f.stored(f.import(cases[0].path)) + "'"),
              "16");
}

TEST(GraphicImport, APictureTaggedWithItsOwnProfileIsStoredInSRGBAsImageMagickConvertsIt) {
    Folder f;
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    const std::string picture = f.temp / "picture.png";
    ASSERT_EQ(
        TestSupport::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90 -frames:v 1 '" + picture + "'"),
        0);
    struct Case {
        const char* name;
        const char* profile;
    } cases[] = {{"adobe.png", "a98.icc"}, {"adobe.jpg", "a98.icc"}, {"prophoto.png", "rommrgb.icc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tagged = f.temp / c.name, reference = f.temp / (std::string(c.name) + ".srgb.png");
        // The first -profile labels the untagged picture as sRGB and the second converts it to the
        // case's profile. The second command converts that tagged file back to sRGB, which gives
        // the reference.
        ASSERT_EQ(TestSupport::run("convert '" + picture + "' -profile '" + icc + "srgb.icc' -profile '" +
                                   icc + c.profile + "' -quality 98 '" + tagged + "' && convert '" + tagged +
                                   "' -profile '" + icc + "srgb.icc' '" + reference + "'"),
                  0);
        const QImage ours = read(f.stored(f.import(tagged))).convertToFormat(QImage::Format_RGB888);
        const QImage theirs = read(reference).convertToFormat(QImage::Format_RGB888);
        // The tagged file's raw pixel values with no profile applied, as a program ignoring the
        // tag would show them.
        const QImage untouched = read(tagged).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(ours.size(), theirs.size());
        const auto psnr = [](const QImage& a, const QImage& b) {
            double squared = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width() * 3; ++x) {
                    const double d = double(a.constScanLine(y)[x]) - b.constScanLine(y)[x];
                    squared += d * d;
                }
            // Identical pictures would divide by zero, so they get a fixed 99. An average error of
            // about 2.5 code values gives 40 dB, one of about 8 gives 30 dB.
            return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.width() * a.height() * 3 / squared);
        };
        EXPECT_GE(psnr(ours, theirs), 40.0);
        // The profile matters: its pixels read as sRGB lie far off.
        EXPECT_LT(psnr(untouched, theirs), 30.0);
        RecordProperty(c.name, std::to_string(psnr(ours, theirs)));
    }
}

TEST(GraphicImport, HEICIsReadThroughLibheif) {
    Folder f;
    if (!writeHEIC(f.temp / "photo.heic", 64, 48))
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    const auto asset = f.import(f.temp / "photo.heic");
    EXPECT_EQ(asset.width, 64);
    EXPECT_EQ(asset.height, 48);
    const QColor c = read(f.stored(asset)).pixelColor(10, 10);
    // The encoder was left at its lossy default, so the colour is compared with room to spare.
    EXPECT_NEAR(c.red(), 200, 16);
    EXPECT_NEAR(c.green(), 40, 16);
}

TEST(GraphicImport, HEICIsStoredInSRGBByItsOwnProfile) {
    Folder f;
    const QImage chart = colourChart();
    const Textbook none, p3 = Textbook::with(Textbook::SRGB, Textbook::p3);
    // Where the tag is missing, unspecified or broken, the reference is the identity: the pixels
    // are taken as sRGB. Primaries 12 with a curve the import does not know keep the P3 matrix and
    // fall back to sRGB's curve.
    struct Case {
        const char* name;
        HEICTag tag;
        Textbook reference;
    } cases[] = {
        {"p3-icc", {QColorSpace(QColorSpace::DisplayP3).iccProfile()}, p3},
        {"p3-nclx", {{}, 12, 13}, p3},
        {"p3-nclx-unknown-curve", {{}, 12, 16}, p3},
        {"bt2020-nclx", {{}, 9, 1}, Textbook::with(Textbook::BT709, Textbook::bt2020)},
        {"linear-nclx", {{}, 1, 8}, Textbook::with(Textbook::Linear, none.m)},
        {"srgb-nclx", {{}, 1, 13}, none},
        {"unspecified-nclx", {{}, 2, 2}, none},
        {"untagged", {}, none},
        {"broken-icc", {QByteArray(300, 'x')}, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = f.temp / (std::string(c.name) + ".heic");
        if (!writeHEIC(path, chart, c.tag))
            GTEST_SKIP() << "libheif has no HEVC encoder here";
        // HEVC's rounding (one code value here, lossless 4:4:4) grows many times near black in a steep
        // curve, so the reference starts from the pixels libheif decodes.
        const QImage decoded = decodedHEIC(path);
        ASSERT_EQ(decoded.size(), chart.size());
        // Checks the fixture itself first, so a bad encode is not mistaken for a colour error of
        // the import.
        EXPECT_LE(largestDifference(decoded, chart).first, 1);
        const QImage ours = read(f.stored(f.import(path))).convertToFormat(QImage::Format_RGB888);
        const QImage theirs = c.reference.apply(decoded);
        ASSERT_EQ(ours.size(), chart.size());
        // The reference was computed from the decoded pixels, so this difference comes from the
        // colour conversion alone.
        const auto [worst, at] = largestDifference(ours, theirs);
        RecordProperty(c.name, worst);
        EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y() << ": "
                            << qPrintable(decoded.pixelColor(at).name()) << " became "
                            << qPrintable(ours.pixelColor(at).name()) << ", not "
                            << qPrintable(theirs.pixelColor(at).name());
    }

    // ImageMagick (Little CMS) converting the same decoded pixels, tagged Display P3, to sRGB.
    QImage tagged = decodedHEIC(f.temp / "p3-icc.heic");
    // setColorSpace only labels the picture and leaves the pixel values alone. The label is saved
    // in the PNG, where ImageMagick finds it as the source profile.
    tagged.setColorSpace(QColorSpace::DisplayP3);
    const std::string png = f.save("p3.png", tagged), converted = f.temp / "p3.srgb.png";
    ASSERT_EQ(TestSupport::run("convert '" + png + "' -profile /usr/share/color/icc/ghostscript/srgb.icc '" +
                               converted + "'"),
              0);
    const QImage ours =
        read(f.stored(f.import(f.temp / "p3-icc.heic"))).convertToFormat(QImage::Format_RGB888);
    const int worst = largestDifference(ours, read(converted).convertToFormat(QImage::Format_RGB888)).first;
    RecordProperty("p3-icc-imagemagick", worst);
    EXPECT_LE(worst, 2);
}

// libheif turns Y'CbCr into RGB by the matrix and range the file's nclx box states.
TEST(GraphicImport, HEICIsDecodedByItsOwnMatrixAndRange) {
    Folder f;
    const QImage chart = colourChart();
    // kr and kb are the weights of red and blue in the luma; green has the remaining 1 - kr - kb.
    struct Case {
        const char* name;
        int matrix;
        bool full;
        double kr, kb;
    } cases[] = {
        {"bt709-limited", 1, false, 0.2126, 0.0722},
        {"bt601-full", 6, true, 0.299, 0.114},
        {"bt601-limited", 6, false, 0.299, 0.114},
        {"bt2020-full", 9, true, 0.2627, 0.0593},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chart's planes by the textbook (H.273).
        QImage planes(chart.size(), QImage::Format_RGB888);
        for (int y = 0; y < chart.height(); ++y)
            for (int x = 0; x < chart.width(); ++x) {
                const uchar* p = chart.constScanLine(y) + x * 3;
                const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
                const double luma = c.kr * r + (1 - c.kr - c.kb) * g + c.kb * b;
                // The divisors bring both colour differences into the range from -0.5 to 0.5.
                const double cb = (b - luma) / (2 * (1 - c.kb)), cr = (r - luma) / (2 * (1 - c.kr));
                const double scale = c.full ? 255 : 224;
                uchar* e = planes.scanLine(y) + x * 3;
                // Limited range puts luma at 16 to 235 and chroma at 16 to 240. Pure red under
                // bt709-limited has luma 0.2126, cb about -0.115 and cr 0.5, so it is stored as
                // 63, 102, 240.
                e[0] = uchar(std::lround(c.full ? 255 * luma : 16 + 219 * luma));
                e[1] = uchar(std::clamp(std::lround(128 + scale * cb), 0L, 255L));
                // At full range cr = 0.5 gives 128 + 127.5, which rounds to 256. Without the clamp
                // the byte would wrap to 0.
                e[2] = uchar(std::clamp(std::lround(128 + scale * cr), 0L, 255L));
            }
        const std::string path = f.temp / (std::string(c.name) + ".heic");
        // Primaries 1 and curve 13 are sRGB's own, so no colour conversion is due and the result
        // can be compared with the chart directly.
        if (!writeHEIC(path, planes, {{}, 1, 13, c.matrix, c.full, true}))
            GTEST_SKIP() << "libheif has no HEVC encoder here";
        const QImage ours = read(f.stored(f.import(path))).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(ours.size(), chart.size());
        const auto [worst, at] = largestDifference(ours, chart);
        RecordProperty(c.name, worst);
        EXPECT_LE(worst, 2) << "at " << at.x() << "," << at.y() << ": "
                            << qPrintable(chart.pixelColor(at).name()) << " came back "
                            << qPrintable(ours.pixelColor(at).name());
    }
}

TEST(GraphicImport, RefusesBadFilesBeforeDecodingAndLeavesNothing) {
    Folder f;
    QByteArray png;
    {
        // A valid picture, of which the table below uses the first half as a file that breaks off.
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
    }
    ::mkdir((f.temp / "folder.png").c_str(), 0700);
    // 16384 × 4097 is one row over the pixel limit. 16385 × 1 has few pixels but an edge longer
    // than 16384. The header-only files hold no picture data at all.
    const std::string cases[] = {
        f.source("wide.png", headerOnlyPNG(16384, 4097)),
        f.source("edge.png", headerOnlyPNG(16385, 1)),
        f.source("zero.png", headerOnlyPNG(0, 0)),
        f.source("huge.png", headerOnlyPNG(100000, 100000)),
        f.source("cut.png", png.left(png.size() / 2).toStdString()),
        f.source("notes.jpg", "Das ist kein Bild.\n"),
        f.temp / "folder.png",
        f.temp / "missing.png",
    };
    for (const std::string& path : cases) {
        EXPECT_EQ(failureOf([&] { f.import(path); }), unreadable) << path;
        // The starting report comes before the refusal and no closing one follows. Clearing the
        // list keeps the count at one for each path.
        EXPECT_EQ(f.reports.size(), 1u);
        f.reports.clear();
    }
    EXPECT_TRUE(f.files().empty());
}

TEST(GraphicImport, LargestAcceptedGraphicIsImported) {
    Folder f;
    // Sits exactly on both limits: the longest edge and 16384 × 4096 = 67,108,864 pixels.
    QImage image(16384, 4096, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const auto asset = f.import(f.save("banner.png", image));
    EXPECT_EQ(asset.width, 16384);
    EXPECT_EQ(asset.height, 4096);
}

TEST(GraphicImport, CancellationAndWriteFailuresLeaveNoFile) {
    Folder f;
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    const std::string source = f.save("a.png", image);

    AutopilotCore::PipelineCancellation cancel;
    int calls = 0;
    EXPECT_THROW(NativeGraphicImport::run(source, f.root, &cancel,
                                          [&](double, const std::string&) {
                                              // Cancels from within the first progress report, so
                                              // the import has already begun when it finds out.
                                              if (++calls == 1)
                                                  cancel.cancel();
                                          }),
                 Base::CancellationError);
    EXPECT_TRUE(f.files().empty());

    // A "Video" folder nobody may write into; the import runs as an unprivileged user in a child.
    ::mkdir(f.root.c_str(), 0755);
    ::mkdir(Paths::video(f.root).c_str(), 0755);
    ::chmod(f.root.c_str(), 0755);
    ::chmod(f.temp.path.c_str(), 0755);
    ::chmod(source.c_str(), 0644);
    ::chmod(Paths::video(f.root).c_str(), 0555);
    // Root ignores permission bits, so the write would succeed under it. A child process can give
    // up its rights without changing the test's own process.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group has to go first: once the user id is dropped, the process may no longer change
        // its group. Exit code 3 tells this failure from a wrong message.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // The child reports through its exit code and leaves with _exit, so neither gtest's
        // remaining tests nor the destructor of the shared temporary folder run in it.
        const std::string text = failureOf([&] { NativeGraphicImport::run(source, f.root, nullptr, {}); });
        const std::string expected =
            "Grafik konnte nicht als PNG gespeichert werden: " + Base::FileIO::errorText(EACCES) + ".";
        if (text != expected)
            std::fprintf(stderr, "child: %s\n", text.c_str());
        ::_exit(text == expected ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal fails here too, since WIFEXITED is false for it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(f.files().empty());
}

TEST(GraphicImport, ThumbnailsFitTheLongerEdge) {
    Folder f;
    QImage large(4000, 3000, QImage::Format_RGB32);
    large.fill(Qt::gray);
    QImage small(100, 50, QImage::Format_ARGB32);
    small.fill(QColor(0, 0, 255, 100));
    // maximum bounds the longer edge: 4000 × 3000 at 192 gives 192 × 144. A smaller picture is not
    // enlarged. The JPEG is turned before it is measured, so 400 × 300 counts as 300 × 400 and
    // gives 30 × 40.
    struct Case {
        std::string path;
        int maximum;
        QSize size;
    } cases[] = {
        {f.save("large.png", large), 192, {192, 144}},
        {f.save("small.png", small), 192, {100, 50}},
        {f.source("phone.jpg", rotatedJPEG(400, 300)), 40, {30, 40}},
    };
    for (const Case& c : cases) {
        const std::string png = NativeGraphicImport::thumbnail(c.path, c.maximum);
        QImage image;
        // The thumbnail is returned as the bytes of a PNG file and not as a path or raw pixels.
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "png"));
        EXPECT_EQ(image.size(), c.size) << c.path;
    }
    // A maximum of 0 is refused with its own text although the picture is readable; an unreadable
    // source gets the other one.
    EXPECT_EQ(failureOf([&] { NativeGraphicImport::thumbnail(cases[0].path, 0); }),
              "Grafikvorschau nicht verfügbar.");
    EXPECT_EQ(failureOf([&] { NativeGraphicImport::thumbnail(f.source("x.png", "kein Bild"), 192); }),
              "Grafikvorschau nicht lesbar.");
}
