/*
 * Describes frame rates as exact fractions and converts between sample positions and frame
 * boundaries with them; it also supplies the names and pixel sizes of resolutions and canvas
 * formats. The numerator and denominator are the base of the rate functions: display titles, the
 * shortest clip, snapping and stepping all derive from them. Snapping and stepping go from samples
 * to a whole frame number and back in 128-bit integers, so the products cannot overflow and halves
 * round predictably.
 */
#include "PodcastCore/Video/VideoFormats.hpp"

#include "Base/GermanNumber.hpp"
#include "PodcastCore/Video/ShownFrameRate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace PodcastCore {

namespace {

// 720 hours × 3600 seconds × 48,000 samples. This copy has to change together with the constant it
// repeats, or snapping and the timeline would disagree about the end.
constexpr std::int64_t maximumTime = 124'416'000'000; // VideoTimeline::maximumTime

using Wide = __int128;

// n / d for d > 0 and n >= 0, halves rounded up (away from zero).
Wide roundedHalfAway(Wide n, Wide d) {
    // Adds half the divisor before dividing, with both sides doubled so that an odd divisor needs
    // no fraction: 3 / 2 gives (6 + 2) / 4 = 2, and 5 / 4 gives (10 + 4) / 8 = 1.
    return (2 * n + d) / (2 * d);
}

} // namespace

std::int64_t numerator(VideoFrameRate rate) {
    switch (rate) {
    case VideoFrameRate::fps24:
        return 24;
    case VideoFrameRate::fps23976:
        return 24'000;
    case VideoFrameRate::fps25:
        return 25;
    case VideoFrameRate::fps30:
        return 30;
    case VideoFrameRate::fps2997:
        return 30'000;
    case VideoFrameRate::fps50:
        return 50;
    case VideoFrameRate::fps60:
        return 60;
    case VideoFrameRate::fps5994:
        return 60'000;
    }
    return 25;
}

// The fractional rates are thousands over 1001, so 30,000 / 1001 is 29.97 fps; the others are
// whole numbers.
std::int64_t denominator(VideoFrameRate rate) {
    switch (rate) {
    case VideoFrameRate::fps23976:
    case VideoFrameRate::fps2997:
    case VideoFrameRate::fps5994:
        return 1001;
    default:
        return 1;
    }
}

double fps(VideoFrameRate rate) {
    return static_cast<double>(numerator(rate)) / static_cast<double>(denominator(rate));
}

std::string title(VideoFrameRate rate) {
    if (denominator(rate) == 1)
        return std::to_string(numerator(rate)) + " fps";
    // Fixed three decimals with a point whatever the C locale says.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, fps(rate), std::chars_format::fixed, 3);
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(buffer, result.ptr) + " fps";
}

std::string shownTitle(VideoFrameRate rate) {
    if (denominator(rate) == 1)
        return std::to_string(numerator(rate)) + " fps";
    return Base::GermanNumber::fixed(fps(rate), 3) + " fps";
}

std::string_view wireName(VideoFrameRate rate) {
    return Base::JSON::wireName(rate);
}

// At 59.94 fps a frame lasts 800.8 samples: (48,048,000 + 59,999) / 60,000 gives 801.
std::int64_t minimumLength(VideoFrameRate rate) {
    // In integers: 48000 / (24000/1001) in floating point is 2001.9999999999998.
    return (48'000 * denominator(rate) + numerator(rate) - 1) / numerator(rate);
}

// Frame arithmetic in integers: in floating point a position of exactly half a frame, such as 417,600 at
// 25 fps (217.5 frames), comes out as 217.49999999999997 and rounds the wrong way.
std::int64_t snap(VideoFrameRate rate, std::int64_t position) {
    // At 25 fps, 417,600 is 217.5 frames, which rounds up to frame 218 and returns as sample
    // 418,560.
    const std::int64_t clamped = std::clamp<std::int64_t>(position, 0, maximumTime);
    const Wide frame = roundedHalfAway(Wide(clamped) * numerator(rate), Wide(48'000) * denominator(rate));
    // Bounded by the clamp, so the result is in range.
    return static_cast<std::int64_t>(roundedHalfAway(frame * 48'000 * denominator(rate), numerator(rate)));
}

// Counts in frames instead of adding a rounded frame length, so errors don't pile up. At 59.94 fps
// two steps from 0 land on 801 and then 1602, the rounded value of 1601.6.
std::int64_t step(VideoFrameRate rate, std::int64_t from, std::int64_t by) {
    const Wide frame = roundedHalfAway(Wide(std::max<std::int64_t>(from, 0)) * numerator(rate),
                                       Wide(48'000) * denominator(rate));
    // Going back past the start stops at frame 0: from 1920 at 25 fps, -5 frames gives 0.
    const Wide target = std::max<Wide>(frame + by, 0);
    const Wide samples =
        std::min<Wide>(roundedHalfAway(target * 48'000 * denominator(rate), numerator(rate)), maximumTime);
    // Snaps once more because the cap at maximumTime can fall between two frames.
    return snap(rate, static_cast<std::int64_t>(samples));
}

VideoFrameRate closestFrameRate(double rate) {
    VideoFrameRate best = VideoFrameRate::fps24;
    for (VideoFrameRate candidate : allVideoFrameRates)
        if (std::abs(fps(candidate) - rate) < std::abs(fps(best) - rate))
            best = candidate;
    return best;
}

std::string title(VideoResolution resolution) {
    switch (resolution) {
    case VideoResolution::hd720:
        return "720p";
    case VideoResolution::fullHD:
        return "1080p";
    case VideoResolution::ultraHD:
        return "2160p / 4K";
    }
    return {};
}

std::string_view wireName(VideoResolution resolution) {
    return Base::JSON::wireName(resolution);
}

std::int64_t width(VideoResolution resolution) {
    switch (resolution) {
    case VideoResolution::hd720:
        return 1280;
    case VideoResolution::fullHD:
        return 1920;
    case VideoResolution::ultraHD:
        return 3840;
    }
    return 1920;
}

std::int64_t height(VideoResolution resolution) {
    switch (resolution) {
    case VideoResolution::hd720:
        return 720;
    case VideoResolution::fullHD:
        return 1080;
    case VideoResolution::ultraHD:
        return 2160;
    }
    return 1080;
}

std::string title(VideoCanvasFormat format) {
    switch (format) {
    case VideoCanvasFormat::landscape:
        return "Querformat · 16:9";
    case VideoCanvasFormat::vertical:
        return "Reel · 9:16";
    case VideoCanvasFormat::square:
        return "Quadrat · 1:1";
    }
    return {};
}

std::string_view wireName(VideoCanvasFormat format) {
    return Base::JSON::wireName(format);
}

// The shift divides by 16, so the short side is 9/16 of the long one. It is exact for the three
// widths, all multiples of 16: 1920 gives 1080. Vertical swaps the sides to 1080 × 1920, and
// square takes the short side twice, 1080 × 1080.
VideoSize size(VideoCanvasFormat format, VideoResolution resolution) {
    const std::int64_t w = width(resolution);
    const std::int64_t h = height(resolution);
    switch (format) {
    case VideoCanvasFormat::landscape:
        return {w, (w * 9) >> 4};
    case VideoCanvasFormat::vertical:
        return {(w * 9) >> 4, w};
    case VideoCanvasFormat::square:
        return {h, h};
    }
    return {w, h};
}

} // namespace PodcastCore
