/*
 * Pins down the frame grid arithmetic, the titles and the canvas sizes of the video formats. Times
 * are whole numbers at 48,000 per second, so a frame at 25 fps lasts 1920, while one at 29.97 fps
 * lasts 1601.6 and has to be rounded. The snapping and stepping tests therefore check that
 * rounding happens once, on the final position, and not once per frame. Extreme 64-bit inputs
 * appear throughout because the results must be limited without overflowing.
 */
#include "PodcastCore/Video/VideoFormats.hpp"
#include "PodcastCore/Video/ShownFrameRate.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

using namespace PodcastCore;

namespace {

constexpr std::int64_t maxTime = VideoTimeline::maximumTime;

} // namespace

TEST(VideoFrameRate, TableOfCases) {
    struct Row {
        VideoFrameRate rate;
        std::int64_t numerator, denominator;
        double fps;
        const char* title;
        std::int64_t minimumLength;
        const char* wire;
    };
    // The rows follow the order of allVideoFrameRates, which is checked too, because
    // closestFrameRate settles ties by that order. Minimum lengths are frame durations in whole
    // units: 48,000 * 1001 / 60,000 = 800.8 gives 801.
    const Row rows[] = {
        {VideoFrameRate::fps24, 24, 1, 24.0, "24 fps", 2000, "fps24"},
        {VideoFrameRate::fps23976, 24000, 1001, 23.976023976023978, "23.976 fps", 2002, "fps23976"},
        {VideoFrameRate::fps25, 25, 1, 25.0, "25 fps", 1920, "fps25"},
        {VideoFrameRate::fps30, 30, 1, 30.0, "30 fps", 1600, "fps30"},
        {VideoFrameRate::fps2997, 30000, 1001, 29.97002997002997, "29.970 fps", 1602, "fps2997"},
        {VideoFrameRate::fps50, 50, 1, 50.0, "50 fps", 960, "fps50"},
        {VideoFrameRate::fps60, 60, 1, 60.0, "60 fps", 800, "fps60"},
        {VideoFrameRate::fps5994, 60000, 1001, 59.94005994005994, "59.940 fps", 801, "fps5994"},
    };
    // Must be fatal, as the loop uses one index for both lists.
    ASSERT_EQ(allVideoFrameRates.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.wire);
        EXPECT_EQ(allVideoFrameRates[i], r.rate);
        EXPECT_EQ(numerator(r.rate), r.numerator);
        EXPECT_EQ(denominator(r.rate), r.denominator);
        EXPECT_EQ(fps(r.rate), r.fps);
        EXPECT_EQ(title(r.rate), r.title);
        EXPECT_EQ(minimumLength(r.rate), r.minimumLength);
        EXPECT_EQ(wireName(r.rate), r.wire);
    }
}

TEST(VideoFrameRate, TitlesKeepThePointUnderAGermanLocale) {
    // The returned text may be overwritten by the next setlocale call, so it is copied before the
    // locale changes.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A failed call leaves the locale as it was, so skipping here has nothing to restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(title(VideoFrameRate::fps2997), "29.970 fps");
    // The locale belongs to the whole process; left German, it would affect later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// What the interface shows is German whatever the locale.
TEST(VideoFrameRate, ShownTitlesHaveADecimalComma) {
    EXPECT_EQ(shownTitle(VideoFrameRate::fps2997), "29,970 fps");
    EXPECT_EQ(shownTitle(VideoFrameRate::fps23976), "23,976 fps");
    EXPECT_EQ(shownTitle(VideoFrameRate::fps60), "60 fps");
}

TEST(VideoFrameRate, SnapToNearestBoundary) {
    EXPECT_EQ(snap(VideoFrameRate::fps25, 959), 0);
    EXPECT_EQ(snap(VideoFrameRate::fps25, 960), 1920);
    EXPECT_EQ(snap(VideoFrameRate::fps25, 1000), 1920);
    EXPECT_EQ(snap(VideoFrameRate::fps2997, 1602), 1602);
    // 3200 / 1601.6 is about 1.998, so frame 2 is nearest, and 2 * 1601.6 = 3203.2 gives 3203.
    // Multiplying the rounded length 1602 would give 3204.
    EXPECT_EQ(snap(VideoFrameRate::fps2997, 3200), 3203);
    EXPECT_EQ(snap(VideoFrameRate::fps23976, 1001), 2002); // frame 0.5 goes away from zero
    EXPECT_EQ(snap(VideoFrameRate::fps25, -5), 0);
    EXPECT_EQ(snap(VideoFrameRate::fps25, std::numeric_limits<std::int64_t>::min()), 0);
    for (VideoFrameRate rate : allVideoFrameRates)
        EXPECT_EQ(snap(rate, std::numeric_limits<std::int64_t>::max()), snap(rate, maxTime))
            << wireName(rate);
    // The limit applies to the time before rounding, so the nearest boundary can lie slightly past
    // maxTime, as here, or before it, as in the next two lines.
    EXPECT_EQ(snap(VideoFrameRate::fps2997, maxTime), 124'416'000'509);
    EXPECT_EQ(snap(VideoFrameRate::fps23976, maxTime), 124'415'999'708);
    EXPECT_EQ(snap(VideoFrameRate::fps5994, maxTime), 124'415'999'708);
    EXPECT_EQ(snap(VideoFrameRate::fps25, maxTime), maxTime);
}

TEST(VideoFrameRate, StepByWholeFrames) {
    for (VideoFrameRate rate : allVideoFrameRates) {
        EXPECT_EQ(step(rate, 0, -1), 0) << wireName(rate);
        EXPECT_EQ(step(rate, 0, std::numeric_limits<std::int64_t>::min()), 0) << wireName(rate);
        EXPECT_EQ(step(rate, maxTime, 1), snap(rate, maxTime)) << wireName(rate);
        EXPECT_EQ(step(rate, 0, std::numeric_limits<std::int64_t>::max()), snap(rate, maxTime))
            << wireName(rate);
        // minimumLength is already rounded, but it is still close enough to the first boundary to
        // snap onto it.
        EXPECT_EQ(step(rate, 0, 1), snap(rate, minimumLength(rate))) << wireName(rate);
    }
    // The start is snapped first: 1000 goes to frame 1, and one step more is frame 2, at 2 * 1920
    // = 3840.
    EXPECT_EQ(step(VideoFrameRate::fps25, 1000, 1), 3840);
    EXPECT_EQ(step(VideoFrameRate::fps25, 3840, -1), 1920);
    // 1001 frames of exactly 2002 units each.
    EXPECT_EQ(step(VideoFrameRate::fps23976, 0, 1001), 2'004'002);
    // A negative start counts as 0 before the step, so two frames forward give 3840 and not 0.
    EXPECT_EQ(step(VideoFrameRate::fps25, -100'000, 2), 3840);
    // A huge start is limited only after the step, so going back one frame still ends at the last
    // boundary.
    EXPECT_EQ(step(VideoFrameRate::fps25, std::numeric_limits<std::int64_t>::max(), -1),
              snap(VideoFrameRate::fps25, maxTime));
}

TEST(VideoFrameRate, ClosestRateWithTiesToTheEarlierCase) {
    EXPECT_EQ(closestFrameRate(23.98), VideoFrameRate::fps23976);
    // 24.5 is 0.5 away from both 24 and 25; the case listed first wins.
    EXPECT_EQ(closestFrameRate(24.5), VideoFrameRate::fps24);
    EXPECT_EQ(closestFrameRate(29.97), VideoFrameRate::fps2997);
    EXPECT_EQ(closestFrameRate(30), VideoFrameRate::fps30);
    EXPECT_EQ(closestFrameRate(100), VideoFrameRate::fps60);
    EXPECT_EQ(closestFrameRate(0), VideoFrameRate::fps23976);
    // No distance from NaN or infinity compares as smaller than another, so the first case, fps24,
    // remains.
    EXPECT_EQ(closestFrameRate(std::numeric_limits<double>::quiet_NaN()), VideoFrameRate::fps24);
    EXPECT_EQ(closestFrameRate(std::numeric_limits<double>::infinity()), VideoFrameRate::fps24);
    EXPECT_EQ(closestFrameRate(59.94), VideoFrameRate::fps5994);
}

TEST(VideoPictureFormat, ResolutionsAndCanvasSizes) {
    EXPECT_EQ(title(VideoResolution::hd720), "720p");
    EXPECT_EQ(title(VideoResolution::fullHD), "1080p");
    EXPECT_EQ(title(VideoResolution::ultraHD), "2160p / 4K");
    EXPECT_EQ(title(VideoCanvasFormat::landscape), "Querformat · 16:9");
    EXPECT_EQ(title(VideoCanvasFormat::vertical), "Reel · 9:16");
    EXPECT_EQ(title(VideoCanvasFormat::square), "Quadrat · 1:1");
    struct Row {
        VideoResolution resolution;
        // Vertical swaps the two sides of landscape, and square uses the shorter side twice: 1920
        // x 1080 becomes 1080 x 1920 and 1080 x 1080.
        VideoSize landscape, vertical, square;
    };
    const Row rows[] = {
        {VideoResolution::hd720, {1280, 720}, {720, 1280}, {720, 720}},
        {VideoResolution::fullHD, {1920, 1080}, {1080, 1920}, {1080, 1080}},
        {VideoResolution::ultraHD, {3840, 2160}, {2160, 3840}, {2160, 2160}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(wireName(r.resolution));
        EXPECT_EQ(size(VideoCanvasFormat::landscape, r.resolution), r.landscape);
        EXPECT_EQ(size(VideoCanvasFormat::vertical, r.resolution), r.vertical);
        EXPECT_EQ(size(VideoCanvasFormat::square, r.resolution), r.square);
        EXPECT_EQ(width(r.resolution), r.landscape.width);
        EXPECT_EQ(height(r.resolution), r.landscape.height);
    }
    VideoTimeline t;
    t.resolution = VideoResolution::hd720;
    t.canvasFormat = VideoCanvasFormat::vertical;
    EXPECT_EQ(t.canvasSize(), (VideoSize{720, 1280}));
}
