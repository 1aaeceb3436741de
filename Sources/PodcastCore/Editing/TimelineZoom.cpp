/*
 * Turns zoom scale, scroll position and clip geometry into what a timeline view draws and reads. A
 * scale becomes a tick interval, which in turn spaces and formats the ruler labels. For clips, a
 * draw window is built from the scroll state, a clip is cut to that window, and the slice's local
 * origin and width can then size a waveform request in source frames. Each step replaces NaN and
 * limits its doubles before it converts to integers or subtracts, so later arithmetic can rely on
 * finite operands. Nothing is kept between calls.
 */
#include "PodcastCore/Editing/TimelineZoom.hpp"

#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace PodcastCore {

namespace {

// Positions of clips and fades in points: far beyond any document (720 hours at the closest zoom are about
// 2e12 points), and small enough that sums and differences of two stay finite.
constexpr double pointLimit = 1e15;

// Infinities become the limit, but NaN passes through std::clamp unchanged, so callers have to
// sort it out first.
double bounded(double v) {
    return std::clamp(v, -pointLimit, pointLimit);
}

// A frame count from a double, limited to the timeline bound before the conversion.
std::int64_t toFrames(double v) {
    constexpr double limit = static_cast<double>(maximumSpanFrames);
    // NaN would survive the clamp, and converting it to an integer is undefined behaviour.
    if (std::isnan(v))
        return 0;
    return static_cast<std::int64_t>(std::clamp(v, -limit, limit));
}

// Rounds up to 1, 2, 5 or 10 times a power of ten, and to at least 1. 5.625 has p = 1 and m =
// 5.625, which gives 10. The logarithm needs t above 0.
std::int64_t nice(double t) {
    double p = std::pow(10.0, std::floor(std::log10(t)));
    double m = t / p;
    double factor = m <= 1 ? 1 : m <= 2 ? 2 : m <= 5 ? 5 : 10;
    return std::max<std::int64_t>(std::llround(p * factor), 1);
}

// A sum overflows only when both operands have the same sign, so the sign of b alone tells which
// end to stick to.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

} // namespace

namespace TimelineZoom {

double clamped(double scale) {
    return std::isfinite(scale) ? std::clamp(scale, minimum, maximum) : minimum;
}

double x(std::int64_t frames, double scale) {
    return clamped(scale) / 48'000 * static_cast<double>(frames);
}

// Aims at ticks at least 90 points apart: 4,320,000 / scale is the number of frames in 90 points.
// Scale 100 needs 43,200 frames and gets the 48,000 step, one second or 100 points. A scale that
// is not finite gets the spacing of the minimum scale, in line with clamped().
std::int64_t tickFrames(double scale) {
    if (std::isfinite(scale) && scale >= maximum)
        return nice(5.625);
    const double t = (!std::isfinite(scale) || scale < minimum) ? 8'640'000 : 4'320'000 / scale;
    if (t < 1)
        return nice(1);
    if (t < 48)
        return nice(t);
    // 1 ms … 1 h in frames.
    static constexpr std::int64_t steps[] = {
        48,        96,        240,        480,        960,        2'400,      4'800,      9'600,
        24'000,    48'000,    96'000,     240'000,    480'000,    720'000,    1'440'000,  2'880'000,
        5'760'000, 8'640'000, 14'400'000, 28'800'000, 57'600'000, 86'400'000, 172'800'000};
    for (std::int64_t step : steps)
        if (static_cast<double>(step) >= t)
            return step;
    return nice(t);
}

// The interval, not the position, picks the format, so all labels of one ruler look alike. Minutes
// are not carried into hours: 172,800,000 frames at a whole-second interval read "60:00".
std::string tickLabel(std::int64_t frame, std::int64_t interval) {
    if (interval <= 47)
        return std::to_string(frame) + " smp";
    char text[64];
    const std::int64_t f = std::max<std::int64_t>(frame, 0);
    if (interval >= 48'000) {
        const long long whole = f / 48'000;
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
        return text;
    }
    // Whole milliseconds first, a half rounding up, so that 59.9996 s reads "01:00.000", never "00:60.000".
    const long long millis = f / 48 + (f % 48 >= 24 ? 1 : 0);
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", millis / 60'000, millis % 60'000 / 1'000,
                  millis % 1'000);
    return text;
}

std::vector<std::int64_t> visibleTicks(double origin, double width, double scale) {
    const double s = clamped(scale);
    const std::int64_t interval = tickFrames(s);
    const double o = std::isfinite(origin) ? std::max(origin, 0.0) : 0;
    const double w = std::isfinite(width) && width < 65'536 ? std::max(width, 0.0) : 0;
    const std::int64_t at = toFrames(o / s * 48'000);
    // Rounds down to a multiple of the interval, so ticks stay on the same frames while scrolling.
    // With scale 100, origin 250 and width 800, frame 120,000 rounds down to 96,000, and 8 + 3
    // ticks reach 576,000, past the right edge at 504,000.
    const std::int64_t first = at / interval * interval;
    const double count = std::min(std::ceil(w / (s * static_cast<double>(interval) / 48'000)) + 3, 4'096.0);
    std::vector<std::int64_t> ticks;
    ticks.reserve(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(count); ++k)
        ticks.push_back(first + k * interval);
    return ticks;
}

} // namespace TimelineZoom

// Because both edges snap to the grid, small scrolls give an equal window. Offset 1,000, visible
// width 800 and overscan 256 in a long document need 744 to 2,056 and get 512 to 2,304; offset
// 1,020 gives the same.
TimelineDrawWindow::TimelineDrawWindow(double offset, double visibleWidth, double documentWidth,
                                       double overscan) {
    const double visible = std::isfinite(visibleWidth) ? std::clamp(visibleWidth, 1.0, 32'768.0) : 1'024;
    const double over = std::isfinite(overscan) ? std::clamp(overscan, 0.0, 4'096.0) : 256;
    const double document = std::isfinite(documentWidth) ? std::clamp(documentWidth, 0.0, pointLimit) : 0;
    const double off = std::isfinite(offset) ? std::clamp(offset, 0.0, pointLimit) : 0;
    const double start = std::floor((off - over) / 256) * 256;
    origin = std::min(std::max(start, 0.0), document);
    const double span = std::ceil((visible + off + over - origin) / 256) * 256;
    width = std::max(0.0, std::min(span, document - origin));
}

ClipDrawSlice::ClipDrawSlice(double start, double clipWidth, const TimelineDrawWindow& window) {
    // A clip whose geometry is not a number shows nothing.
    if (std::isnan(start) || std::isnan(clipWidth)) {
        origin = bounded(std::isnan(window.origin) ? 0 : window.origin);
        return;
    }
    start = bounded(start);
    fullWidth = std::max(bounded(clipWidth), 0.0);
    const double windowOrigin = std::isnan(window.origin) ? 0 : bounded(window.origin);
    const double windowEnd = std::isnan(window.end()) ? windowOrigin : bounded(window.end());
    // Intersects clip and window. A clip at 100 of width 1,000 in a window from 512 to 2,304 gets
    // origin 512, width 588 and localOrigin 412. Without overlap the difference turns negative and
    // the width becomes 0.
    origin = std::max(start, windowOrigin);
    width = std::max(0.0, std::min(windowEnd, start + fullWidth) - origin);
    localOrigin = std::max(0.0, origin - start);
}

WaveformReadRequest::WaveformReadRequest(std::int64_t clipOffset, std::int64_t clipLength, double localOffset,
                                         double pointWidth, double scale, double displayScale) {
    const double s = TimelineZoom::clamped(scale);
    const double d = std::isfinite(displayScale) ? std::clamp(displayScale, 1.0, 4.0) : 1;
    const double perPixel = std::max(48'000 / (d * s), 1.0);
    std::int64_t base = 1;
    // Finds the largest power of two not above the frames per screen pixel. Scale 100 on a display
    // of scale 2 has 240 frames per pixel and gets 128.
    while (static_cast<double>(base) * 2 <= perPixel)
        base *= 2;
    const double a = (std::isfinite(localOffset) ? std::max(localOffset, 0.0) : 0) * 48'000 / s;
    double span;
    if (!std::isfinite(pointWidth))
        span = 0;
    else if (pointWidth < 32'768)
        span = std::max(pointWidth, 0.0) * 48'000;
    else
        span = 1'572'864'000;
    span /= s;
    // Reads one frame before the slice and two after it, but never outside the clip. At scale 100,
    // local offset 412 and width 588 cover frames 197,760 to 480,000 of the clip; in a clip of
    // 480,000 frames the start moves to 197,759 and the end stays at 480,000. The saturating sums
    // keep extreme offsets from wrapping.
    start = std::max(saturatingAdd(clipOffset, saturatingAdd(toFrames(std::floor(a)), -1)), clipOffset);
    end = std::min(saturatingAdd(clipOffset, saturatingAdd(toFrames(std::ceil(a + span)), 2)),
                   saturatingAdd(clipOffset, clipLength));
    end = std::max(end, start);
    // The distance between two 64-bit positions may not fit in 64 bits.
    const __int128 length = static_cast<__int128>(end) - start;
    const __int128 counted = length < 2 ? 0 : length - 1;
    framesPerPeak = base;
    // Coarsens the peaks until the request fits the limit: 100,001 frames at one frame per peak
    // would count 100,003, so two frames per peak are used.
    while (counted / framesPerPeak + 3 > 65'536)
        framesPerPeak *= 2;
}

std::optional<VisibleFadeRamp> VisibleFadeRamp::make(double start, double end, double origin, double width,
                                                     bool rising) {
    // Nothing to draw from geometry that is not a number.
    if (std::isnan(start) || std::isnan(end) || std::isnan(origin) || std::isnan(width))
        return std::nullopt;
    start = bounded(start);
    end = bounded(end);
    origin = bounded(origin);
    width = bounded(width);
    // Has to come before u, which divides by the ramp's length.
    if (end <= start)
        return std::nullopt;
    const double lo = std::max(start, origin);
    const double hi = std::min(end, origin + width);
    if (hi <= lo)
        return std::nullopt;
    // Gain is linear over the whole ramp, not over its visible piece. A rising fade from 100 to
    // 300 in a window from 150 to 250 goes from 0.25 to 0.75, a falling one from 0.75 to 0.25.
    auto u = [&](double x) { return (x - start) / (end - start); };
    VisibleFadeRamp ramp;
    ramp.first = lo - origin;
    ramp.last = hi - origin;
    ramp.firstGain = rising ? u(lo) : 1 - u(lo);
    ramp.lastGain = rising ? u(hi) : 1 - u(hi);
    return ramp;
}

} // namespace PodcastCore
