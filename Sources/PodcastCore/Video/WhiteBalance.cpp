/*
 * Builds, checks and stores a track's white balance and its optional pipette white point. Range
 * checks sit in validate() alone: fromJSON() accepts out-of-range numbers, so a loaded value needs
 * validate() before use.
 */
#include "PodcastCore/Video/WhiteBalance.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cmath>

namespace PodcastCore {

using namespace Base::JSON;

namespace {

// Inclusive range test that fails for NaN and infinities.
bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

} // namespace

// Divides by the brightest channel, so only the colour cast remains and not the brightness: (0.8,
// 0.4, 0.004) becomes (1, 0.5, 0.01). The lower limit on m also keeps the divisor away from zero,
// and the floor of 0.01 keeps the result inside the range that validate() accepts.
VideoWhitePoint VideoWhitePoint::fromSample(double red, double green, double blue) {
    const double m = std::max(red, std::max(green, blue));
    // Each channel is tested for itself, since std::max can drop a NaN and leave m looking normal.
    const bool usable = std::isfinite(red) && std::isfinite(green) && std::isfinite(blue) && red >= 0 &&
                        green >= 0 && blue >= 0 && m >= 0.04 && m <= 1;
    if (!usable)
        throw PodcastError("Für die Pipette eine helle neutrale Fläche wählen.");
    return {std::max(red / m, 0.01), std::max(green / m, 0.01), std::max(blue / m, 0.01)};
}

void VideoWhitePoint::validate() const {
    if (!within(red, 0.01, 1) || !within(green, 0.01, 1) || !within(blue, 0.01, 1))
        throw PodcastError("Ungültiger Pipetten-Weißpunkt.");
}

void VideoWhitePoint::toJSON(Value& out) const {
    setObject(out);
    put(out, "red", red);
    put(out, "green", green);
    put(out, "blue", blue);
}

VideoWhitePoint VideoWhitePoint::fromJSON(const Value& in) {
    requireObject(in);
    VideoWhitePoint p;
    p.red = required<double>(in, "red");
    p.green = required<double>(in, "green");
    p.blue = required<double>(in, "blue");
    return p;
}

// A sampled white point counts as a change even at neutral temperature and tint.
bool VideoWhiteBalance::isIdentity() const {
    if (!enabled)
        return true;
    // Written so that a NaN temperature or tint is not neutral.
    return !sampledWhite && std::abs(temperature - neutralTemperature) < 0.001 && std::abs(tint) < 0.001;
}

void VideoWhiteBalance::validate() const {
    if (sampledWhite)
        sampledWhite->validate();
    if (!within(temperature, 2000, 12000) || !within(tint, -100, 100))
        throw PodcastError("Ungültiger Video-Weißabgleich.");
}

void VideoWhiteBalance::toJSON(Value& out) const {
    setObject(out);
    put(out, "sampledWhite", sampledWhite);
    put(out, "enabled", enabled);
    put(out, "temperature", temperature);
    put(out, "tint", tint);
}

// Only sampledWhite may be absent; the other three keys are required.
VideoWhiteBalance VideoWhiteBalance::fromJSON(const Value& in) {
    requireObject(in);
    VideoWhiteBalance b;
    b.sampledWhite = optional<VideoWhitePoint>(in, "sampledWhite");
    b.enabled = required<bool>(in, "enabled");
    b.temperature = required<double>(in, "temperature");
    b.tint = required<double>(in, "tint");
    return b;
}

} // namespace PodcastCore
