/*
 * Checks the arithmetic that turns frames, at 48,000 to a second, into points on the timeline and
 * back into frames to read. The first tests pin exact results for scale, ticks, draw window, clip
 * slice, waveform request, fade ramp and scroll offset, with limits and unusable input among the
 * rows. A draw window is what a clip slice is cut against; the other calculations take plain
 * numbers and can be tested alone. The last test feeds random and extreme values to these
 * functions and to the track layout helpers, and checks only bounds that must hold for any input.
 * The tests share nothing but the two constants below.
 */
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/Editing/TrackLayout.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace PodcastCore;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN compares false with every number, so a limit written with < and > can let it through. That
// is why it has rows of its own throughout.
const double notANumber = std::nan("");

} // namespace

TEST(TimelineZoom, ScaleAndPoints) {
    EXPECT_EQ(TimelineZoom::clamped(notANumber), 0.5);
    // Infinity falls back to the lowest scale, 0.5, and not to the highest. A finite value that is
    // too large, such as 1e9, stops at 768,000.
    EXPECT_EQ(TimelineZoom::clamped(inf), 0.5);
    EXPECT_EQ(TimelineZoom::clamped(-inf), 0.5);
    EXPECT_EQ(TimelineZoom::clamped(0), 0.5);
    EXPECT_EQ(TimelineZoom::clamped(1e9), 768'000);
    EXPECT_EQ(TimelineZoom::clamped(100), 100);
    EXPECT_EQ(TimelineZoom::x(48'000, 100), 100);
    // The scale is limited before it is used, so 0 and NaN count as 0.5 points a second. In the
    // same way 1e9 becomes 768,000, which makes one frame 768,000 / 48,000 = 16 points wide. The
    // frame is not limited: negative frames give negative points.
    EXPECT_EQ(TimelineZoom::x(48'000, 0), 0.5);
    EXPECT_EQ(TimelineZoom::x(48'000, notANumber), 0.5);
    EXPECT_EQ(TimelineZoom::x(1, 1e9), 16);
    EXPECT_EQ(TimelineZoom::x(-96'000, 100), -200);
}

TEST(TimelineZoom, TickSpacingAndLabels) {
    struct Row {
        double scale;
        std::int64_t frames;
    };
    // The expected steps fit ticks at least 90 points apart, which takes 4,320,000 / scale frames.
    // Scale 100 needs 43,200 and gets one second, 48,000. Scale 1 needs 4,320,000 and gets two
    // minutes. Below 48 frames, one millisecond, the steps are 10, 20 and 50 frames: 47.5 needed
    // gives 50, and 7 gives 10.
    for (auto r : {Row{100, 48'000}, Row{90'000, 48}, Row{100'000, 50}, Row{768'000, 10}, Row{1e12, 10},
                   Row{0.5, 8'640'000}, Row{0.1, 8'640'000}, Row{notANumber, 8'640'000}, Row{-inf, 8'640'000},
                   Row{inf, 8'640'000}, Row{1, 5'760'000}, Row{4'320'000 / 47.5, 50}, Row{400'000, 20},
                   Row{4'320'000 / 7.0, 10}})
        EXPECT_EQ(TimelineZoom::tickFrames(r.scale), r.frames) << r.scale;

    struct Label {
        std::int64_t frame, interval;
        const char* text;
    };
    // The interval picks the form: under 48 frames a count of samples, under a second minutes with
    // milliseconds, otherwise minutes and seconds. Milliseconds are rounded and carry: 2,879,980
    // is 59,999 ms and 28 frames, so it reads 01:00.000, while 2,879,975 has 23 left over and
    // stays at 00:59.999. Minutes run on past 60, and only the sample form shows a negative sign.
    for (auto l : {Label{96'000, 48'000, "0:02"}, Label{4'848'000, 480'000, "1:41"},
                   Label{72'000, 4'800, "00:01.500"}, Label{12, 10, "12 smp"}, Label{-12, 47, "-12 smp"},
                   Label{2'879'980, 48, "01:00.000"}, Label{2'879'975, 48, "00:59.999"},
                   Label{172'800'000, 4'800, "60:00.000"}, Label{172'800'000, 48'000, "60:00"},
                   Label{-48'000, 48'000, "0:00"}, Label{INT64_MAX, 48'000, "3202559735019:01"}})
        EXPECT_EQ(TimelineZoom::tickLabel(l.frame, l.interval), l.text) << l.frame << " " << l.interval;
}

TEST(TimelineZoom, VisibleTicks) {
    // At scale 100 the ticks are 100 points apart. The first is the one at or before the origin,
    // 200 points or frame 96,000, and the count is 1,000 / 100 plus 3 spare ones.
    auto ticks = TimelineZoom::visibleTicks(250, 1'000, 100);
    ASSERT_EQ(ticks.size(), 13u);
    EXPECT_EQ(ticks.front(), 96'000);
    EXPECT_EQ(ticks[1], 144'000);
    // A width of 65,536 or more is treated as no width, which leaves just the three spare ticks.
    // 65,535 is still accepted below: 65,535 / 160 rounds up to 410, and 3 more make 413.
    EXPECT_EQ(TimelineZoom::visibleTicks(250, 65'536, 100).size(), 3u);
    EXPECT_EQ(TimelineZoom::visibleTicks(250, inf, 100).size(), 3u);
    EXPECT_EQ(TimelineZoom::visibleTicks(-500, 100, 100).front(), 0);
    EXPECT_EQ(TimelineZoom::visibleTicks(notANumber, 100, 100).front(), 0);
    // The widest strip at the closest zoom: a tick every 160 points.
    EXPECT_EQ(TimelineZoom::visibleTicks(0, 65'535, 768'000).size(), 413u);
    // A huge origin stops at the timeline's end.
    auto far = TimelineZoom::visibleTicks(1e300, 100, 0.5);
    // The limit is 720 hours in frames. The first tick must not lie beyond it and must still be a
    // multiple of the three-minute step.
    EXPECT_LE(far.front(), 124'416'000'000);
    EXPECT_EQ(far.front() % 8'640'000, 0);
}

TEST(TimelineDrawWindow, SnapsToTheGridAndClips) {
    struct Row {
        double offset, visible, document, overscan;
        double origin, width;
    };
    // The first row traced: 1,000 - 256 = 744 goes down to 512 on a grid of 256 points, 1,000 +
    // 800 + 256 = 2,056 goes up to 2,304, and the width is 1,792. The document's end cuts without
    // regard to the grid, so the second row stops at 2,000. Visible width and overscan have limits
    // of their own: 32,768 + 4,096 = 36,864.
    const Row rows[] = {
        {1'000, 800, 5'000, 256, 512, 1'792},
        {1'000, 800, 2'000, 256, 512, 1'488},
        {0, 800, 5'000, 256, 0, 1'280},
        {1'100, 800, 5'000, 256, 768, 1'536}, // same cell start as the grid moves
        {notANumber, notANumber, 100'000, notANumber, 0, 1'280},
        {-50, 0, 5'000, -10, 0, 256},
        {10'000, 800, 5'000, 256, 5'000, 0},
        {0, 1e9, 1e9, 1e9, 0, 36'864},
        {1e300, 800, inf, 256, 0, 0},
        {1e300, 800, 1e301, 256, 1e15 - 256, 256}, // offsets beyond any document are limited
    };
    for (const auto& r : rows) {
        TimelineDrawWindow w(r.offset, r.visible, r.document, r.overscan);
        EXPECT_DOUBLE_EQ(w.origin, r.origin) << r.offset << " " << r.visible << " " << r.document;
        EXPECT_DOUBLE_EQ(w.width, r.width) << r.offset << " " << r.visible << " " << r.document;
        EXPECT_DOUBLE_EQ(w.end(), w.origin + w.width);
    }
}

TEST(ClipDrawSlice, VisiblePart) {
    // The fields are set by hand, because the constructor would move the origin 200 onto its grid.
    TimelineDrawWindow window;
    window.origin = 200;
    window.width = 800;
    // The clip covers 100 to 300 and the window 200 to 1,000, so 200 to 300 is drawn. localOrigin
    // says how far into the clip that piece starts, here 100 points.
    ClipDrawSlice partly(100, 200, window);
    EXPECT_EQ(partly.origin, 200);
    EXPECT_EQ(partly.width, 100);
    EXPECT_EQ(partly.localOrigin, 100);
    EXPECT_EQ(partly.fullWidth, 200);
    EXPECT_TRUE(partly.isVisible());
    ClipDrawSlice left(0, 150, window);
    EXPECT_FALSE(left.isVisible());
    EXPECT_EQ(left.width, 0);
    ClipDrawSlice inside(300, 100, window);
    EXPECT_EQ(inside.origin, 300);
    EXPECT_EQ(inside.width, 100);
    EXPECT_EQ(inside.localOrigin, 0);
    // A negative width counts as 0, and an infinite one, below, is brought down to a finite number
    // while the drawn piece still fills the window.
    ClipDrawSlice negative(300, -5, window);
    EXPECT_EQ(negative.fullWidth, 0);
    EXPECT_FALSE(negative.isVisible());
    ClipDrawSlice wide(0, inf, window);
    EXPECT_EQ(wide.origin, 200);
    EXPECT_EQ(wide.width, 800);
    EXPECT_EQ(wide.localOrigin, 200);
    EXPECT_TRUE(std::isfinite(wide.fullWidth));
    EXPECT_FALSE(ClipDrawSlice(notANumber, 100, window).isVisible());
}

TEST(WaveformReadRequest, SourceSpanAndResolution) {
    EXPECT_EQ(WaveformReadRequest(1, 2, 4), (WaveformReadRequest{1, 2, 4}));
    // A slice 100 points into a clip at scale 100 (480 frames a point), 200 points wide.
    WaveformReadRequest r(1'000, 10'000'000, 100.0, 200.0, 100.0, 2.0);
    // The span is widened by one frame before and two after the 96,000 frames that the slice
    // covers.
    EXPECT_EQ(r.start, 1'000 + 48'000 - 1);
    EXPECT_EQ(r.end, 1'000 + 48'000 + 96'000 + 2);
    // The peak size is the largest power of two not above the frames per pixel: 240 gives 128, and
    // 480 at pixel scale 1, below, gives 256.
    EXPECT_EQ(r.framesPerPeak, 128); // 240 frames a pixel at pixel scale 2
    WaveformReadRequest clipped(0, 50'000, 100.0, 200.0, 100.0, 1.0);
    EXPECT_EQ(clipped.end, 50'000);
    EXPECT_EQ(clipped.framesPerPeak, 256);
    // The slice starts far behind the last of the 10 source frames, so the request is empty
    // instead of reversed.
    WaveformReadRequest past(0, 10, 100.0, 200.0, 100.0, 1.0);
    EXPECT_EQ(past.start, 47'999);
    EXPECT_EQ(past.end, past.start) << "never below start";

    // Ten minutes at scale 0.5 and pixel scale 2.
    WaveformReadRequest tenMinutes(0, 28'800'000, 0.0, 300.0, 0.5, 2.0);
    EXPECT_GE(tenMinutes.framesPerPeak, 32'768);
    EXPECT_LE((tenMinutes.end - tenMinutes.start - 1) / tenMinutes.framesPerPeak + 3, 65'536);

    // A 720-hour clip in one slice at the closest zoom still asks for at most 65,536 peaks.
    WaveformReadRequest huge(0, 124'416'000'000, 0.0, 1e9, 768'000, 1.0);
    // The slice is limited to 32,768 points: 32,768 * 48,000 / 768,000 = 2,048 frames, plus the
    // two at the end.
    EXPECT_EQ(huge.end, 1'572'864'000 / 768'000 + 2);
    WaveformReadRequest whole(0, 124'416'000'000, 0.0, 1e9, 0.5, 4.0);
    EXPECT_EQ(whole.end, 3'145'728'002); // the widest slice: 32,768 points
    // Pixel scale 4 alone would ask for 16,384 frames a peak. Even 32,768 would make 96,003 peaks,
    // so the limit of 65,536 peaks forces a coarser step.
    EXPECT_LE((whole.end - whole.start - 1) / whole.framesPerPeak + 3, 65'536);
    // A positive number has no bit in common with its predecessor only if it is a power of two.
    EXPECT_EQ(whole.framesPerPeak & (whole.framesPerPeak - 1), 0);

    // The source lies at the top of the integer range, where adding the slice offset must not
    // overflow.
    WaveformReadRequest edge(INT64_MAX - 5, INT64_MAX, 1e300, 1e300, notANumber, notANumber);
    EXPECT_LE(edge.start, edge.end);
    EXPECT_GE(edge.start, INT64_MAX - 5);
}

TEST(VisibleFadeRamp, VisiblePiece) {
    auto falling = VisibleFadeRamp::make(100, 200, 150, 1'000, false);
    ASSERT_TRUE(falling);
    // Positions count from the left edge of the visible part: that edge, 150, is 0 and the fade's
    // end at 200 is 50. Half of the fade is already over there, so the gain starts at 0.5.
    EXPECT_EQ(falling->first, 0);
    EXPECT_EQ(falling->last, 50);
    EXPECT_EQ(falling->firstGain, 0.5);
    EXPECT_EQ(falling->lastGain, 0);
    auto rising = VisibleFadeRamp::make(100, 200, 0, 150, true);
    ASSERT_TRUE(rising);
    EXPECT_EQ(rising->first, 100);
    EXPECT_EQ(rising->last, 150);
    EXPECT_EQ(rising->firstGain, 0);
    EXPECT_EQ(rising->lastGain, 0.5);
    // There is no ramp for an empty or reversed fade, nor for one that merely touches the visible
    // part at its edge.
    EXPECT_FALSE(VisibleFadeRamp::make(100, 100, 0, 1'000, true));
    EXPECT_FALSE(VisibleFadeRamp::make(200, 100, 0, 1'000, true));
    EXPECT_FALSE(VisibleFadeRamp::make(100, 200, 200, 1'000, true));
    EXPECT_FALSE(VisibleFadeRamp::make(100, 200, 0, 100, true));
    EXPECT_FALSE(VisibleFadeRamp::make(notANumber, 200, 0, 100, true));
    // Dividing infinity by infinity would give NaN. The expected 0.5 treats both ends as equally
    // far away, so point 0 lies midway.
    auto endless = VisibleFadeRamp::make(-inf, inf, 0, 100, true);
    ASSERT_TRUE(endless);
    EXPECT_DOUBLE_EQ(endless->firstGain, 0.5);
}

TEST(TimelineNavigation, DocumentWidthAndOffsets) {
    EXPECT_EQ(TimelineNavigation::documentWidth(0, 100, 1'000), 1'000);
    // 60 seconds are 6,000 points, and half the viewport, 500, is added behind them. With a narrow
    // viewport the addition is 256 instead. The result is never below the viewport or 780.
    EXPECT_EQ(TimelineNavigation::documentWidth(60 * 48'000, 100, 1'000), 6'500);
    EXPECT_EQ(TimelineNavigation::documentWidth(0, 100, 100), 780);
    EXPECT_EQ(TimelineNavigation::documentWidth(-48'000, 100, notANumber), 780);
    EXPECT_EQ(TimelineNavigation::documentWidth(48'000, notANumber, 200), 780); // 0.5 + 256 < 780
    EXPECT_EQ(TimelineNavigation::documentWidth(48'000 * 10'000, 100, 200), 1'000'256);

    using S = TimelineScrollMode;
    // The page margin fits 40 points here: 959 is still inside, 961 is past 960 and turns the
    // page. The position then stands a tenth of the width in, 961 - 100 = 861.
    EXPECT_EQ(TimelineNavigation::offset(959, 0, 1'000, 10'000, S::page), 0);
    EXPECT_EQ(TimelineNavigation::offset(961, 0, 1'000, 10'000, S::page), 861);
    // Going back, the position lands one margin from the left edge: 500 - 40 = 460.
    EXPECT_EQ(TimelineNavigation::offset(500, 861, 1'000, 10'000, S::page), 460);
    EXPECT_EQ(TimelineNavigation::offset(9'990, 8'000, 1'000, 10'000, S::page), 9'000);
    EXPECT_EQ(TimelineNavigation::offset(961, 0, 1'000, 10'000, S::off), 0);
    // Even with scrolling off, an offset beyond the document is pulled back to the last full view,
    // 10,000 - 1,000.
    EXPECT_EQ(TimelineNavigation::offset(500, 20'000, 1'000, 10'000, S::off), 9'000);
    EXPECT_EQ(TimelineNavigation::offset(100, 0, 1'000, 10'000, S::continuous), 0);
    EXPECT_EQ(TimelineNavigation::offset(5'000, 0, 1'000, 10'000, S::continuous), 4'500);
    EXPECT_EQ(TimelineNavigation::offset(9'900, 0, 1'000, 10'000, S::continuous), 9'000);
    EXPECT_EQ(TimelineNavigation::offset(5'000, 0, 200, 10'000, S::page), 4'980); // margin 25
    // Each row spoils one argument. The answer is 0, so a bad value does not end up as a scroll
    // position.
    for (auto bad : {std::array<double, 4>{notANumber, 0, 1'000, 10'000},
                     {0, inf, 1'000, 10'000},
                     {0, 0, 0, 10'000},
                     {0, 0, 1'000, -1},
                     {0, 0, 1'000, notANumber}})
        EXPECT_EQ(TimelineNavigation::offset(bad[0], bad[1], bad[2], bad[3], S::continuous), 0);

    // Ten seconds at scale 100 are 1,000 points, less half the view of 1,000 gives 500. Results
    // below 0 or past the last full view are limited, as the following lines show.
    EXPECT_EQ(TimelineNavigation::centeredOffset(480'000, 100, 1'000, 5'000), 500);
    EXPECT_EQ(TimelineNavigation::centeredOffset(480'000, 0, 1'000, 5'000), 0);
    EXPECT_EQ(TimelineNavigation::centeredOffset(480'000, 0.1, 1'000, 5'000), 0);
    EXPECT_EQ(TimelineNavigation::centeredOffset(48'000, 1e9, 1'000, 1e9), 768'000 - 500);
    EXPECT_EQ(TimelineNavigation::centeredOffset(48'000'000, 100, 1'000, 5'000), 4'000);
    EXPECT_EQ(TimelineNavigation::centeredOffset(480'000, inf, 1'000, 5'000), 0);
}

// Every geometry function over random, NaN, infinite and huge arguments: results stay finite and bounded.
TEST(TimelineGeometryFuzz, ResultsStayFiniteAndBounded) {
    std::mt19937_64 random(0x5EED);
    const double specials[] = {notANumber,
                               inf,
                               -inf,
                               0,
                               -0.0,
                               1e308,
                               -1e308,
                               1.7976931348623157e308,
                               5e-324,
                               -1,
                               0.5,
                               65'536,
                               32'768,
                               768'000,
                               124'416'000'000.0 * 2};
    // Four sources are mixed: the special values, whole numbers scaled by powers of two from -20
    // to 59, raw bit patterns that can also be NaN or infinite, and ordinary sizes.
    auto anyDouble = [&]() -> double {
        switch (random() % 4) {
        case 0:
            return specials[random() % std::size(specials)];
        case 1:
            return std::ldexp(static_cast<double>(random() % 2'000'001) - 1e6,
                              static_cast<int>(random() % 80) - 20);
        case 2: {
            std::uint64_t bits = random();
            double d;
            // Copying the bytes reads the bits as a double without breaking the aliasing rules.
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        default:
            return static_cast<double>(random() % 100'000) / 7.0;
        }
    };
    auto anyFrame = [&]() -> std::int64_t {
        switch (random() % 3) {
        case 0:
            return static_cast<std::int64_t>(random());
        case 1:
            return static_cast<std::int64_t>(random() % 200'000'000'000) - 50'000'000'000;
        default:
            return std::array<std::int64_t, 4>{INT64_MIN, INT64_MAX, 0, -1}[random() % 4];
        }
    };
    auto finite = [](double v) { return std::isfinite(v); };
    for (int i = 0; i < 100'000; ++i) {
        const double a = anyDouble(), b = anyDouble(), c = anyDouble(), d = anyDouble();
        // Adds the round number to a failure message, and ASSERT ends the test at the first
        // failure instead of reporting thousands.
        SCOPED_TRACE(std::to_string(i));
        ASSERT_TRUE(finite(TimelineZoom::clamped(a)));
        ASSERT_TRUE(finite(TimelineZoom::x(anyFrame(), a)));
        ASSERT_GE(TimelineZoom::tickFrames(a), 1);
        ASSERT_FALSE(TimelineZoom::tickLabel(anyFrame(), anyFrame()).empty());
        auto ticks = TimelineZoom::visibleTicks(a, b, c);
        ASSERT_GE(ticks.size(), 3u);
        ASSERT_LE(ticks.size(), 4'096u);
        TimelineDrawWindow window(a, b, c, d);
        ASSERT_TRUE(finite(window.origin) && finite(window.width) && window.width >= 0);
        // The bound is the widest visible part, overscan on both sides, and up to one grid cell of
        // 256 for rounding at each end.
        ASSERT_LE(window.width, 32'768 + 2 * 4'096 + 512);
        ClipDrawSlice slice(b, c, window);
        ASSERT_TRUE(finite(slice.origin) && finite(slice.width) && finite(slice.localOrigin) &&
                    finite(slice.fullWidth));
        WaveformReadRequest request(anyFrame(), anyFrame(), a, b, c, d);
        ASSERT_LE(request.start, request.end);
        ASSERT_GE(request.framesPerPeak, 1);
        ASSERT_EQ(request.framesPerPeak & (request.framesPerPeak - 1), 0);
        // The distance between two 64-bit frames may not fit in 64 bits, for instance from
        // INT64_MIN to INT64_MAX, so it is taken in 128.
        const __int128 length = static_cast<__int128>(request.end) - request.start;
        ASSERT_LE((length < 2 ? 0 : length - 1) / request.framesPerPeak + 3, 65'536);
        // Many random arguments give no visible ramp, so only the existing ones are checked. The
        // direction alternates from round to round.
        if (auto ramp = VisibleFadeRamp::make(a, b, c, d, i % 2 == 0)) {
            ASSERT_TRUE(finite(ramp->first) && finite(ramp->last));
            ASSERT_TRUE(ramp->firstGain >= 0 && ramp->firstGain <= 1 && ramp->lastGain >= 0 &&
                        ramp->lastGain <= 1);
        }
        ASSERT_TRUE(finite(TimelineNavigation::documentWidth(anyFrame(), a, b)));
        ASSERT_TRUE(finite(TimelineNavigation::offset(a, b, c, d, allTimelineScrollModes[i % 3])));
        ASSERT_TRUE(finite(TimelineNavigation::centeredOffset(anyFrame(), a, b, c)));
        for (double h : {a, b}) {
            for (double v :
                 {TrackHeight::clamped(h), TrackHeight::clipInset(h), TrackHeight::clipHeight(h),
                  TrackHeight::waveformTop(h), TrackHeight::waveformBottom(h), TrackHeight::fadeTop(h)})
                ASSERT_TRUE(finite(v)) << h;
        }
        // The arguments can be INT64_MAX or negative, so these limits show that list sizes do not
        // simply follow the input.
        ASSERT_LE(TrackInputs::starts(anyFrame(), anyFrame(), anyFrame()).size(), 257u);
        ASSERT_LE(TrackOutputs::pairs(anyFrame()).size(), 31u);
    }
}
