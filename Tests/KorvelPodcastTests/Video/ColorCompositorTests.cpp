#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "Support/TempFolder.hpp"
#include "Support/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <sys/stat.h>

using namespace KorvelPodcast;
using namespace PodcastCore;
using Platform::Media::Affine;
using Platform::Media::CompositionRequest;
using Platform::Media::MediaTime;
using Platform::Media::VideoFrame;

namespace {

constexpr int W = 64, H = 36;

// A grey picture with a white 4 × 4 marker whose top left corner is at (x, y).
VideoFrame marked(int width = W, int height = H, int x = 24, int y = 12) {
    VideoFrame f = VideoFrame::make(width, height);
    f.fill(128, 128, 128, 255);
    for (int j = y; j < y + 4; ++j)
        for (int i = x; i < x + 4; ++i)
            std::fill_n(f.row(j) + 4 * i, 4, std::uint8_t(255));
    return f;
}

const std::uint8_t* px(const VideoFrame& f, int x, int y) {
    return f.row(y) + 4 * x;
}
bool white(const VideoFrame& f, int x, int y) {
    return px(f, x, y)[0] > 230 && px(f, x, y)[1] > 230 && px(f, x, y)[2] > 230;
}
bool black(const VideoFrame& f, int x, int y) {
    return px(f, x, y)[0] < 8 && px(f, x, y)[1] < 8 && px(f, x, y)[2] < 8 && px(f, x, y)[3] == 255;
}

VideoFrame render(const VideoFrame& source, const Affine& placement, std::optional<VideoTransform> geometry,
                  std::optional<VideoWhiteBalance> balance = std::nullopt,
                  std::optional<VideoColorCorrection> color = std::nullopt) {
    return VideoColorCompositor::image(source, placement, balance, geometry, color, W, H, false);
}

int largestDifference(const VideoFrame& a, const VideoFrame& b) {
    int most = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < 4 * a.width; ++x)
            most = std::max(most, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return most;
}

TEST(ColorCompositorPixels, ANeutralLookMatchesThePlainPath) {
    const VideoFrame source = marked();
    const VideoFrame plain = render(source, {}, std::nullopt);
    VideoWhiteBalance neutral;
    neutral.enabled = true;
    VideoColorCorrection nan;
    nan.exposure = std::nan(""); // counts as different, acts as neutral
    EXPECT_EQ(largestDifference(plain, render(source, {}, VideoTransform{}, neutral, VideoColorCorrection{})),
              0);
    EXPECT_LE(largestDifference(plain, render(source, {}, VideoTransform{}, neutral, nan)), 1);
    EXPECT_TRUE(VideoColorCompositor::corrects(nan));
    EXPECT_FALSE(VideoColorCompositor::balances(neutral));
    EXPECT_TRUE(white(plain, 25, 13));
    // A NaN geometry value is neutral as well; a zero scale leaves black.
    VideoTransform nanScale;
    nanScale.scaleX = std::nan("");
    EXPECT_LE(largestDifference(plain, render(source, {}, nanScale)), 1);
    VideoTransform zero;
    zero.scaleX = zero.scaleY = 0;
    const VideoFrame none = render(source, {}, zero);
    EXPECT_TRUE(black(none, 25, 13) && black(none, 2, 2));
}

TEST(ColorCompositorPixels, AWhiteBalanceDrawsTheExactLookOfEveryCodeValue) {
    // Every red and green code value beside a blue that runs through its own values: the balance drawn on
    // the picture against the look computed in double for each pixel.
    VideoFrame source = VideoFrame::make(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = source.row(y) + 4 * x;
            p[0] = std::uint8_t((x * 7 + y * 13) & 255), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x);
            p[3] = 255;
        }
    const VideoWhiteBalance balances[] = {
        {std::nullopt, true, 4800, 0},
        {std::nullopt, true, 2000, -100},
        {std::nullopt, true, 12000, 100},
        {VideoWhitePoint{0.9, 0.8, 0.6}, true, 6500, 0},
        {VideoWhitePoint{0.7, 1.0, 0.85}, true, 3200, 25},
    };
    for (const VideoWhiteBalance& balance : balances) {
        SCOPED_TRACE(::testing::PrintToString(balance.temperature));
        int most = 0;
        // Pixel by pixel, and eight at a time where a decoded picture is known to be opaque.
        for (const bool opaque : {false, true}) {
            source.opaque = opaque;
            const VideoFrame out =
                VideoColorCompositor::image(source, {}, balance, std::nullopt, std::nullopt, 256, 256, false);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    const std::uint8_t* p = source.row(y) + 4 * x;
                    float rgb[3] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f};
                    VideoColorCompositor::look(rgb, balance, std::nullopt);
                    const std::uint8_t* q = out.row(y) + 4 * x;
                    for (int c = 0; c < 3; ++c)
                        most = std::max(most, int(std::abs(q[2 - c] - std::lround(rgb[c] * 255))));
                    ASSERT_EQ(q[3], 255);
                }
        }
        EXPECT_LE(most, 1);
        // A picture drawn between pixels reads the same curve between code values.
        const auto table = VideoColorCompositor::table(balance, std::nullopt);
        ASSERT_TRUE(table);
        double worst = 0;
        for (float v = 0; v <= 255; v += 0.37f) {
            float out3[3], rgb[3] = {v / 255, (255 - v) / 255, std::fmod(v * 3, 255.0f) / 255};
            table->apply(rgb[0] * 255, rgb[1] * 255, rgb[2] * 255, out3);
            VideoColorCompositor::look(rgb, balance, std::nullopt);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::fabs(out3[c] - rgb[c] * 255.0));
        }
        EXPECT_LT(worst, 0.1);
    }
}

TEST(ColorCompositorPixels, GeometryTurnsMovesCropsAndWarps) {
    const VideoFrame source = marked(); // marker centre (26, 14), canvas centre (32, 18)
    VideoTransform turn;
    turn.rotation = 90; // a quarter clockwise: (−6, −4) from the centre goes to (4, −6)
    const VideoFrame turned = render(source, {}, turn);
    EXPECT_TRUE(white(turned, 35, 11));
    EXPECT_FALSE(white(turned, 26, 14));

    VideoTransform moved;
    moved.positionX = 0.5;  // 32 px right
    moved.positionY = 0.25; // 9 px down
    const VideoFrame shifted = render(source, {}, moved);
    EXPECT_TRUE(white(shifted, 58, 23));
    EXPECT_FALSE(white(shifted, 26, 14));
    EXPECT_TRUE(black(shifted, 10, 3)); // uncovered canvas

    // A 32 × 36 picture pillarboxed at x 16 … 48: cropLeft 0.1 takes 3.2 px of the picture, not 6.4 of the
    // canvas.
    const VideoFrame narrow = marked(32, 36, 14, 12);
    VideoTransform crop;
    crop.cropLeft = 0.1;
    const VideoFrame cropped = render(narrow, Affine::translation(16, 0), crop);
    EXPECT_TRUE(black(cropped, 18, 20));
    EXPECT_FALSE(black(cropped, 20, 20));
    EXPECT_FALSE(black(render(narrow, Affine::translation(16, 0), std::nullopt), 18, 20));
    // A decoded picture (opaque) is drawn a run of columns a row: the same pixels on every side of a crop,
    // with and without a look.
    VideoFrame decoded = marked(32, 36, 14, 12);
    decoded.opaque = true;
    VideoTransform sides;
    sides.cropLeft = 0.1, sides.cropRight = 0.2, sides.cropTop = 0.25, sides.cropBottom = 0.1;
    for (const auto& look : {std::optional<VideoWhiteBalance>{},
                             std::optional<VideoWhiteBalance>{{std::nullopt, true, 3000, 20}}}) {
        const int rounding = look ? 1 : 0; // eight at a time fuses multiply and add
        for (const VideoTransform& g : {crop, sides})
            EXPECT_LE(largestDifference(render(narrow, Affine::translation(16, 0), g, look),
                                        render(decoded, Affine::translation(16, 0), g, look)),
                      rounding);
    }

    // One moved corner warps the whole canvas: the top left triangle turns black, the black bars move with
    // the picture, so the picture still spans the bottom row from bar to bar.
    VideoTransform warp;
    warp.topLeft = {0.3, 0.2};
    const VideoFrame flat = render(narrow, Affine::translation(16, 0), std::nullopt);
    const VideoFrame warped = render(narrow, Affine::translation(16, 0), warp);
    EXPECT_FALSE(black(flat, 20, 2));
    EXPECT_TRUE(black(warped, 20, 2));
    const auto picture = [](const VideoFrame& f) {
        int count = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                count += px(f, x, y)[1] > 60;
        return count;
    };
    EXPECT_GT(picture(warped), picture(flat) / 3);
    EXPECT_LT(picture(warped), picture(flat) * 9 / 10);
    int left = W, right = 0;
    for (int x = 0; x < W; ++x)
        if (px(warped, x, H - 1)[1] > 60)
            left = std::min(left, x), right = std::max(right, x);
    EXPECT_NE(left, 16); // the bar's edge moved along the bottom row
    EXPECT_GT(right - left, 16);
    VideoTransform cornersOnly = warp;
    cornersOnly.topLeft = {0, 0};
    cornersOnly.scaleX = 0.5;
    EXPECT_FALSE(cornersOnly.isDistorted());
}

TEST(ColorCompositorPixels, AGraphicLiesOverThePictureWithItsTracksLook) {
    VideoFrame base = render(marked(), {}, std::nullopt);
    auto graphic = std::make_shared<VideoFrame>(VideoFrame::make(16, 16));
    graphic->fill(0, 0, 128, 128); // half-transparent red, premultiplied
    VideoOverlayLayer layer{graphic, Affine::translation(40, 4), VideoTrack::make(2)};
    VideoColorCompositor::composite({layer}, base);
    const std::uint8_t* inside = px(base, 44, 8);
    EXPECT_NEAR(inside[2], 128 + 64, 2);
    EXPECT_NEAR(inside[1], 64, 2);
    EXPECT_EQ(px(base, 10, 30)[1], 128); // outside the graphic the picture stays
    // The same graphic on a track that lowers saturation to 0 turns grey.
    layer.track.colorCorrection = VideoColorCorrection{};
    layer.track.colorCorrection->saturation = 0;
    VideoFrame grey = render(marked(), {}, std::nullopt);
    VideoColorCompositor::composite({layer}, grey);
    EXPECT_NEAR(px(grey, 44, 8)[2], px(grey, 44, 8)[1], 2);
}

std::shared_ptr<CompositionRequest> requestFor(std::shared_ptr<const ColorVideoInstruction> instruction,
                                               bool withSource = true) {
    std::vector<std::pair<std::int32_t, VideoFrame>> sources;
    if (withSource)
        sources.emplace_back(1, marked());
    return std::make_shared<CompositionRequest>(instruction, MediaTime{0, 1}, W, H, std::move(sources));
}

TEST(ColorCompositorQueue, RendersCancelsQueuedRequestsAndReportsMissingFrames) {
    auto instruction = std::make_shared<ColorVideoInstruction>(
        Platform::Media::MediaTimeRange{{0, 48000}, {48000, 48000}}, 1, Affine{}, std::nullopt, std::nullopt,
        std::nullopt, std::vector<VideoOverlayLayer>{}, std::vector<std::int32_t>{3, 1});
    EXPECT_EQ(instruction->requiredSourceTrackIDs(), (std::vector<std::int32_t>{1, 3}));
    VideoColorCompositor compositor;

    auto done = requestFor(instruction);
    compositor.startRequest(done);
    ASSERT_EQ(done->wait(), CompositionRequest::Outcome::finished);
    EXPECT_TRUE(white(done->result(), 25, 13));

    // A gate holds the queue; a cancellation meanwhile finishes the queued request unrendered.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    compositor.post([open] { open.wait(); });
    auto queued = requestFor(instruction);
    compositor.startRequest(queued);
    compositor.cancelAllPendingRequests();
    EXPECT_EQ(compositor.generation(), 1u);
    gate.set_value();
    EXPECT_EQ(queued->wait(), CompositionRequest::Outcome::cancelled);
    EXPECT_TRUE(queued->result().empty());

    auto missing = requestFor(instruction, false);
    compositor.startRequest(missing);
    EXPECT_EQ(missing->wait(), CompositionRequest::Outcome::failed);
    EXPECT_EQ(missing->error(), "Videobild für Bildkorrektur nicht verfügbar.");
}

// ---- white balance ----

double decode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double encode(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

TEST(WhiteBalanceEstimate, BringsABlueCastBackToGreyAndStaysNeutralOnBlack) {
    // Grey patches of three levels under a blue light (linear gains).
    VideoFrame tinted = VideoFrame::make(W, H);
    const double gains[3] = {0.78, 0.92, 1.25};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double level = 0.1 + 0.15 * (x / 22);
            std::uint8_t* p = tinted.row(y) + 4 * x;
            for (int c = 0; c < 3; ++c)
                p[2 - c] = static_cast<std::uint8_t>(std::lround(encode(level * gains[c]) * 255));
            p[3] = 255;
        }
    const VideoWhiteBalance balance = NativeWhiteBalance::estimate(tinted);
    EXPECT_TRUE(balance.enabled);
    EXPECT_GT(balance.temperature, 6500);
    float rgb[3];
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<float>(encode(0.25 * gains[c]));
    VideoColorCompositor::look(rgb, balance, std::nullopt);
    const double r = decode(rgb[0]), g = decode(rgb[1]), b = decode(rgb[2]);
    EXPECT_NEAR(r / g, 1, 0.02);
    EXPECT_NEAR(b / g, 1, 0.02);

    VideoFrame dark = VideoFrame::make(W, H);
    dark.fill(0, 0, 0, 255);
    const VideoWhiteBalance none = NativeWhiteBalance::estimate(dark);
    EXPECT_TRUE(none.enabled && !none.sampledWhite);
    EXPECT_EQ(none.temperature, 6500);
    EXPECT_EQ(none.tint, 0);

    const VideoWhiteBalance far = NativeWhiteBalance::fromNeutral(15000, 150);
    EXPECT_EQ(far.temperature, 12000);
    EXPECT_EQ(far.tint, 100);
    EXPECT_EQ(NativeWhiteBalance::fromNeutral(std::nan(""), 0).temperature, 6500);
}

TEST(WhiteBalanceEstimate, ReadsOnePictureOfAMovieAtTheOffset) {
    TestSupport::TempFolder folder{"balance"};
    ::mkdir((folder.path + "/Video").c_str(), 0700);
    ASSERT_TRUE(TestSupport::makeColorPicture(folder / "Video/grey.mov", "0x707070", 1280, 720, 1));
    const auto asset = VideoAsset::make(Base::UUID::random(), "grey.mov", "Grau", 48000, 1000, 1280, 720, 25);
    const VideoWhiteBalance balance = NativeWhiteBalance::estimate(asset, 24000, folder.path);
    // Grey after 8-bit YUV rounding: within a level of neutral.
    EXPECT_NEAR(balance.temperature, 6500, 300);
    EXPECT_NEAR(balance.tint, 0, 12);
    auto graphic = asset;
    graphic.stillImage = true;
    EXPECT_THROW(NativeWhiteBalance::estimate(graphic, 0, folder.path), PodcastError);
    auto gone = asset;
    gone.filename = "gone.mov";
    EXPECT_THROW(NativeWhiteBalance::estimate(gone, 0, folder.path), std::exception);
}

} // namespace
