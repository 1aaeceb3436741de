/*
 * Decodes small movies that ffmpeg generates for each test and checks the pictures against numbers
 * drawn in them, against ffmpeg's own conversion of the same file, or against known colours. A
 * test writes its movie into a temporary folder, opens it as a MovieAsset and hands that to a
 * MovieFrameReader, whose pictures are sampled as four bytes per pixel in the order blue, green,
 * red, alpha. Two parameterised suites repeat this over frame rates and over camera codings. The
 * last two tests need no movie: they check how a composition's instructions must tile its time
 * range, and the matrix arithmetic.
 */
#include "Platform/Media/Composition.hpp"
#include "Platform/Media/MovieAsset.hpp"
#include "Platform/Media/MovieFrameReader.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include "Support/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Platform::Media;

#if defined(__SANITIZE_THREAD__)
// FFmpeg's decoder threads hand frames over through atomics inside the uninstrumented libraries, which the
// thread sanitizer cannot see; only races reported inside them are excused.
extern "C" const char* __tsan_default_suppressions() {
    // One suppression per line; a pattern matches part of a name, so a library file with a version
    // after ".so" is covered too.
    return "race:libavutil.so\nrace:libavcodec.so\n";
}
#endif

namespace {

// The number a numbered picture shows in its bars.
int barsOf(const VideoFrame& f) {
    // The picture number is binary across 16 equal bars, the leftmost being bit 0: picture 5
    // lights bars 0 and 2.
    int n = 0;
    const int bar = f.width / 16;
    for (int k = 0; k < 16; ++k) {
        // Samples the middle of bar k on the middle row, away from edges blurred by compression.
        // At width 320 a bar is 20 pixels, so bar 3 is read at x = 70.
        const std::uint8_t* p = f.row(f.height / 2) + 4 * (k * bar + bar / 2);
        // Green alone decides, with the threshold at half so that coding losses do not flip a bit.
        if (p[1] > 128)
            n |= 1 << k;
    }
    return n;
}

struct Rate {
    // The same rate twice: as text for ffmpeg's command line, and as an exact fraction for the
    // expected times.
    std::string text;
    std::int64_t num, den;
};

class NumberedClip : public ::testing::TestWithParam<Rate> {};

TEST_P(NumberedClip, ProbesAndSeeksToThePictureHoldingEachTime) {
    const Rate rate = GetParam();
    TestSupport::TempFolder folder;
    const std::string path = folder / "numbered.mov";
    ASSERT_TRUE(TestSupport::makeNumberedClip(path, rate.text, 90));
    MovieAsset asset = MovieAsset::open(path);
    ASSERT_TRUE(asset.videoTrack());
    const MovieTrack& track = *asset.videoTrack();
    EXPECT_EQ(track.width, 320);
    EXPECT_EQ(track.height, 64);
    EXPECT_NEAR(track.nominalFrameRate.value_or(0), double(rate.num) / rate.den, 1e-6);
    // 90 pictures last 3.6 s at 25 per second and 3.003 s at 30000/1001.
    EXPECT_NEAR(track.timeRange.duration.seconds(), 90.0 * rate.den / rate.num, 1e-3);
    EXPECT_EQ(track.displayMatrix, (std::array<double, 6>{1, 0, 0, 1, 0, 0}));

    // The decoder opened at once and at the first packet: the same pictures, seeks included.
    for (const DecoderOpening opening : {DecoderOpening::atOnce, DecoderOpening::atFirstPacket}) {
        SCOPED_TRACE(opening == DecoderOpening::atOnce ? "at once" : "at the first packet");
        MovieFrameReader reader(asset, opening);
        // In order first, then at random times backwards and forwards.
        for (int n = 0; n < 15; ++n) {
            const auto frame = reader.next();
            ASSERT_TRUE(frame);
            EXPECT_EQ(barsOf(*frame), n);
            // Start address and stride are both multiples of 64 bytes, which together put the
            // start of each row on such a boundary.
            EXPECT_EQ(std::uintptr_t(frame->pixels.get()) % 64, 0u);
            EXPECT_EQ(frame->stride % 64, 0u);
        }
        // The fixed seed, set anew for each opening, gives both openings the same times and makes
        // a failure repeatable.
        std::mt19937 random(83);
        // Keeps clear of the picture borders, where cutting the time to whole microseconds could
        // move it into the neighbouring picture.
        std::uniform_real_distribution<double> within(0.05, 0.95);
        std::uniform_int_distribution<int> picture(0, 89);
        for (int i = 0; i < 40; ++i) {
            const int n = picture(random);
            // t = (n + u) / fps in microseconds, then back to the picture number as floor(t × fps).
            const double seconds = (n + within(random)) * rate.den / rate.num;
            const MediaTime t{static_cast<std::int64_t>(seconds * 1e6), 1'000'000};
            // Computed from the shortened time, not from n. At 25 per second, n = 10 and u = 0.5
            // give 0.42 s, and 0.42 × 25 = 10.5 falls in picture 10.
            const int expected = static_cast<int>(std::floor(t.seconds() * rate.num / rate.den));
            EXPECT_EQ(barsOf(reader.frame(track.timeRange.start + t)), expected) << "at " << t.seconds();
        }
        // The exact start of a picture belongs to it; past the end the last stays.
        EXPECT_EQ(barsOf(reader.frame(track.timeRange.start + MediaTime{30 * rate.den, rate.num})), 30);
        // Picture 200 would start at 8 s for 25 per second, well after the 3.6 s clip; 89 is the
        // last of the 90 pictures.
        EXPECT_EQ(barsOf(reader.frame(track.timeRange.start + MediaTime{200 * rate.den, rate.num})), 89);
        // Returning to the start shows that reading past the end leaves the reader usable.
        EXPECT_EQ(barsOf(reader.frame(track.timeRange.start)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, NumberedClip,
                         ::testing::Values(Rate{"25", 25, 1}, Rate{"30000/1001", 30000, 1001}),
                         [](const auto& info) {
                             // gtest allows only letters, digits and underscores here, so the
                             // rate's own text with its slash cannot serve as the name.
                             return info.param.num == 25 ? std::string("fps25") : "fps2997";
                         });

TEST(MovieFrames, ReadsTheDisplayMatrixOfARotatedCopyAndColoursAsTagged) {
    TestSupport::TempFolder folder;
    ASSERT_TRUE(TestSupport::makeColorPicture(folder / "red.mov", "red", 64, 36));
    ASSERT_TRUE(TestSupport::makeRotatedCopy(folder / "red.mov", folder / "turned.mov"));
    MovieAsset turned = MovieAsset::open(folder / "turned.mov");
    ASSERT_TRUE(turned.videoTrack());
    const auto& m = turned.videoTrack()->displayMatrix;
    EXPECT_NEAR(m[0], 0, 1e-9);
    // A quarter turn empties the diagonal and leaves 1 or -1 beside it; the absolute value accepts
    // either direction.
    EXPECT_NEAR(std::abs(m[1]), 1, 1e-9);
    EXPECT_NEAR(std::abs(m[2]), 1, 1e-9);
    EXPECT_NEAR(m[3], 0, 1e-9);
    MovieAsset red = MovieAsset::open(folder / "red.mov");
    MovieFrameReader reader(red);
    const VideoFrame frame = reader.frame({0, 1});
    // The centre of the 64 × 36 picture; p[2] is red and p[0] blue.
    const std::uint8_t* p = frame.row(18) + 4 * 32;
    EXPECT_NEAR(p[2], 255, 6);
    EXPECT_LE(p[1], 6);
    EXPECT_LE(p[0], 6);
    EXPECT_EQ(p[3], 255);
}

TEST(MovieFrames, ABandedConversionMatchesFFmpegsOwnPicture) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "tall.mov";
    ASSERT_TRUE(TestSupport::makeTestPicture(
        path, 640, 720, "25", 0.2, "-vf scale=out_color_matrix=bt709:out_range=tv -colorspace bt709"));
    MovieAsset asset = MovieAsset::open(path);
    MovieFrameReader reader(asset);
    const VideoFrame ours = reader.frame({0, 1});
    const std::vector<std::uint8_t> peer = TestSupport::commandBytes(
        "ffmpeg -v error -i " + TestSupport::shellWord(path) +
            " -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv:flags=bilinear+full_chroma_int,"
            "format=bgra -f rawvideo -",
        640 * 720 * 4);
    // Must stop the test on a short output, since the loop below indexes the whole buffer.
    ASSERT_EQ(peer.size(), std::size_t(640 * 720 * 4));
    // Both measures are needed: one row off by 100 levels raises the mean by only 100 / 720 =
    // 0.14, which the mean's limit would let pass.
    int worst = 0;
    double total = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 640 * 4; ++x) {
            // ffmpeg's raw rows follow each other without padding, while ours may be padded and
            // are reached through row().
            const int d = std::abs(int(ours.row(y)[x]) - int(peer[y * 640 * 4 + x]));
            worst = std::max(worst, d);
            total += d;
        }
    EXPECT_LE(worst, 8); // no seam where the bands meet
    EXPECT_LT(total / (640.0 * 720 * 4), 0.5);
}

// How a camera codes its pictures, as ffmpeg names it.
struct Coding {
    std::string name;
    int width, height;
    // matrix is the scale filter's name and tag the encoder option's name for the same thing; they
    // can differ, as in bt2020 and bt2020nc.
    std::string matrix, tag, range, primaries, transfer, pixels;
    int avMatrix; // AVColorSpace the reader must report
};

// gtest finds this by argument-dependent lookup, so it must stay in Coding's namespace; failures
// then show the name instead of raw bytes.
void PrintTo(const Coding& c, std::ostream* out) { *out << c.name; }

// Converts the pixels, whereas codingTags() labels the stream. Both must come from the same
// Coding, or the file would declare a matrix or range its pixels do not have.
std::string codingFilter(const Coding& c) {
    return "scale=out_color_matrix=" + c.matrix + ":out_range=" + c.range + ",format=" + c.pixels;
}

std::string codingTags(const Coding& c) {
    return "-colorspace " + c.tag + " -color_primaries " + c.primaries + " -color_trc " + c.transfer +
           " -color_range " + c.range + " -pix_fmt " + c.pixels;
}

// ffmpeg's own RGB picture of the movie at `seconds`.
std::vector<std::uint8_t> ffmpegPicture(const std::string& path, double seconds, int width, int height) {
    // With -ss before -i ffmpeg seeks in the input; the result is tightly packed, three bytes per
    // pixel.
    return TestSupport::commandBytes("ffmpeg -v error -ss " + std::to_string(seconds) + " -i " +
                                         TestSupport::shellWord(path) +
                                         " -frames:v 1 -pix_fmt rgb24 -f rawvideo -",
                                     std::size_t(width) * height * 3);
}

// Peak signal-to-noise ratio in decibels over the three colours, alpha left out. rgb must hold
// width × height × 3 bytes, as nothing is checked here. A mean squared error of 6.5 gives about 40
// dB, the limit used below.
double psnr(const VideoFrame& ours, const std::vector<std::uint8_t>& rgb) {
    double sum = 0;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // 2 - c turns our blue-first order into the red-first order of rgb.
                const double d = double(ours.row(y)[4 * x + 2 - c]) -
                                 rgb[(std::size_t(y) * ours.width + x) * 3 + std::size_t(c)];
                sum += d * d;
            }
    const double mse = sum / (3.0 * ours.width * ours.height);
    // Identical pictures would divide by zero, so they count as 99 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class TaggedCamera : public ::testing::TestWithParam<Coding> {};

TEST_P(TaggedCamera, DecodesAsFFmpegDoesAndAChartKeepsItsColours) {
    const Coding c = GetParam();
    TestSupport::TempFolder folder;
    const std::string movie = folder / "camera.mp4";
    ASSERT_TRUE(TestSupport::makeTestPicture(movie, c.width, c.height, "25", 2,
                                             "-vf " + codingFilter(c) + " " + codingTags(c)));
    MovieAsset asset = MovieAsset::open(movie);
    MovieFrameReader reader(asset);
    // One second into the two-second clip, the same time ffmpegPicture() is asked for.
    const VideoFrame ours = reader.frame(asset.videoTrack()->timeRange.start + MediaTime{1, 1});
    EXPECT_EQ(reader.colour().matrix, c.avMatrix);
    EXPECT_EQ(reader.colour().fullRange, c.range == "pc");
    const auto peer = ffmpegPicture(movie, 1, c.width, c.height);
    ASSERT_FALSE(peer.empty());
    const double decibels = psnr(ours, peer);
    EXPECT_GE(decibels, 40.0);
    RecordProperty("psnr", std::to_string(decibels));

    // Red, green, blue, white and grey bars, coded losslessly the same way.
    const std::string chart = folder / "chart.mp4";
    std::string bars;
    // "lime" is full green (0, 255, 0) in ffmpeg's colour names; "green" is only half as bright.
    for (const char* colour : {"red", "lime", "blue", "white", "gray"})
        bars += std::string(" -f lavfi -i color=c=") + colour + ":size=" + std::to_string(c.width / 5) + "x" +
                std::to_string(c.height) + ":rate=25:duration=1,format=rgb24";
    // -qp 0 adds no coding loss, so what remains is rounding and the colour conversion, hence the
    // narrow tolerance of 2 below.
    ASSERT_EQ(TestSupport::run("ffmpeg -v error -y" + bars + " -filter_complex 'hstack=5," + codingFilter(c) +
                               "' " + codingTags(c) + " -c:v libx264 -preset ultrafast -qp 0 '" + chart + "'"),
              0);
    MovieAsset chartAsset = MovieAsset::open(chart);
    MovieFrameReader chartReader(chartAsset);
    const VideoFrame f = chartReader.frame(chartAsset.videoTrack()->timeRange.start);
    const int expected[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {128, 128, 128}};
    for (int k = 0; k < 5; ++k) {
        // The middle of bar k, away from the borders where subsampled chroma mixes neighbouring
        // colours: at width 1280 the bars are 256 wide and read at 128, 384 and so on.
        const std::uint8_t* p = f.row(f.height / 2) + 4 * (k * (c.width / 5) + c.width / 10);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(p[2 - ch], expected[k][ch], 2) << "bar " << k << " channel " << ch;
    }
}

// Widths must divide by 5 for the chart to keep the full width, and names must be valid gtest
// names. "Full" in Full444 does not mean the range: only BT709Full is coded with "pc".
INSTANTIATE_TEST_SUITE_P(
    Codings, TaggedCamera,
    ::testing::Values(
        Coding{"PAL", 720, 576, "bt470", "bt470bg", "tv", "bt470bg", "gamma28", "yuv420p", 5},
        Coding{"NTSC", 720, 480, "smpte170m", "smpte170m", "tv", "smpte170m", "smpte170m", "yuv420p", 6},
        Coding{"BT709Limited", 1280, 720, "bt709", "bt709", "tv", "bt709", "bt709", "yuv420p", 1},
        Coding{"BT709Full", 1280, 720, "bt709", "bt709", "pc", "bt709", "bt709", "yuv420p", 1},
        Coding{"BT2020TenBit", 1280, 720, "bt2020", "bt2020nc", "tv", "bt2020", "bt2020-10", "yuv420p10le",
               9},
        Coding{"Full444", 1280, 720, "bt709", "bt709", "tv", "bt709", "bt709", "yuv444p", 1},
        Coding{"Full444TenBit", 1280, 720, "bt709", "bt709", "tv", "bt709", "bt709", "yuv444p10le", 1},
        Coding{"Half422TenBit", 1280, 720, "bt709", "bt709", "tv", "bt709", "bt709", "yuv422p10le", 1}),
    [](const auto& info) { return info.param.name; });

struct Plain final : CompositionInstruction {
    MediaTimeRange range;
    std::vector<std::int32_t> ids;
    // Takes start and end in 1/48000 s and stores start and duration: (48000, 96000) becomes one
    // second starting at 1 s.
    Plain(std::int64_t a, std::int64_t b, std::vector<std::int32_t> i)
        : range{{a, 48000}, {b - a, 48000}}, ids(i) {}
    MediaTimeRange timeRange() const override { return range; }
    std::vector<std::int32_t> requiredSourceTrackIDs() const override { return ids; }
};

TEST(VideoCompositionCheck, RefusesGapsOverlapsUnknownTracksAndNonPositiveSizes) {
    Composition composition;
    // The two tracks answer to the IDs 1 and 2 in the cases below; 3 is the unknown one.
    composition.addTrack();
    composition.addTrack();
    const MediaTimeRange whole{{0, 48000}, {96000, 48000}};
    const auto with = [](std::vector<std::shared_ptr<const CompositionInstruction>> list, int w = 64) {
        VideoComposition v;
        v.renderWidth = w;
        v.renderHeight = 36;
        v.instructions = std::move(list);
        return v;
    };
    const auto tile = [](std::int64_t a, std::int64_t b, std::vector<std::int32_t> ids = {1}) {
        return std::make_shared<Plain>(a, b, ids);
    };
    // validate() yields a value when it refuses, so false means accepted. This valid list is the
    // base from which the refused cases deviate.
    EXPECT_FALSE(with({tile(0, 48000), tile(48000, 96000, {1, 2})}).validate(composition, whole));
    EXPECT_TRUE(with({tile(0, 40000), tile(48000, 96000)}).validate(composition, whole)); // gap
    EXPECT_TRUE(with({tile(0, 50000), tile(48000, 96000)}).validate(composition, whole)); // overlap
    EXPECT_TRUE(with({tile(0, 48000), tile(48000, 96000, {3})}).validate(composition, whole));
    EXPECT_TRUE(with({tile(0, 48000)}).validate(composition, whole)); // short of the end
    EXPECT_TRUE(with({tile(0, 96000)}, 0).validate(composition, whole));
    // The single tile covers the whole range, leaving the zero frame duration as the only reason
    // to refuse.
    VideoComposition zeroRate = with({tile(0, 96000)});
    zeroRate.frameDuration = {0, 25};
    EXPECT_TRUE(zeroRate.validate(composition, whole));
}

TEST(ImageArithmetic, HomographyOfTheUnitCornersIsIdentityAndOneMovedCornerMapsThere) {
    const Rect canvas{0, 0, 64, 36};
    const auto same = Homography::fromRect(canvas, {{{0, 0}, {64, 0}, {64, 36}, {0, 36}}});
    ASSERT_TRUE(same);
    // Indices 0, 4 and 8 are the diagonal of the 3 × 3 matrix stored row by row.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(same->m[i], i % 4 == 0 ? 1 : 0, 1e-12);
    const auto moved = Homography::fromRect(canvas, {{{0, 0}, {64, 0}, {48, 30}, {0, 36}}});
    ASSERT_TRUE(moved);
    const auto& m = moved->m;
    // The projective divisor: the moved corner (64, 36) reaches (48, 30) only after dividing by
    // it.
    const double z = m[6] * 64 + m[7] * 36 + m[8];
    EXPECT_NEAR((m[0] * 64 + m[1] * 36 + m[2]) / z, 48, 1e-9);
    EXPECT_NEAR((m[3] * 64 + m[4] * 36 + m[5]) / z, 30, 1e-9);
    // Four corners in one point span no area, so no mapping comes back.
    EXPECT_FALSE(Homography::fromRect(canvas, {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}}));
    // A zero factor flattens the plane onto a line, which cannot be undone.
    EXPECT_FALSE(Affine::scaling(0, 1).inverted());
}

} // namespace
