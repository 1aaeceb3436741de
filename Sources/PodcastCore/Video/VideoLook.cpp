/*
 * Checks and stores the look of a video clip: its geometric transform with four movable corners,
 * and its colour correction. Values enter from JSON without range checks; validation then throws a
 * German message when a number is out of range or the corners form no proper convex quadrilateral.
 * The identity tests compare with the default values exactly, without a tolerance, so the member
 * defaults define what counts as unchanged.
 */
#include "PodcastCore/Video/VideoLook.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <cmath>

namespace PodcastCore {

using namespace Base::JSON;

namespace {

// Inclusive range test that fails for NaN and infinities.
bool within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

// The sign tells which way the second vector turns from the first; it is 0 when both are parallel
// or one has no length.
double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Shared reference for isIdentity() and isDistorted(): changing a member default shifts what both
// report.
constexpr VideoTransform defaultTransform{};

} // namespace

void VideoCorner::toJSON(Value& out) const {
    setObject(out);
    put(out, "x", x);
    put(out, "y", y);
}

// Reads the coordinates as they are; their limits are checked by the transform's validate().
VideoCorner VideoCorner::fromJSON(const Value& in) {
    requireObject(in);
    return {required<double>(in, "x"), required<double>(in, "y")};
}

bool VideoTransform::isIdentity() const {
    return *this == defaultTransform;
}

bool VideoTransform::isDistorted() const {
    // `!=` so that a NaN coordinate counts as moved.
    return topLeft != defaultTransform.topLeft || topRight != defaultTransform.topRight ||
           bottomRight != defaultTransform.bottomRight || bottomLeft != defaultTransform.bottomLeft;
}

// Tests the plain numbers first and the shape of the corners last, so the turn calculation below
// works on finite, bounded coordinates.
void VideoTransform::validate() const {
    const double scalars[] = {scaleX,   scaleY,    positionX, positionY, rotation,
                              cropLeft, cropRight, cropTop,   cropBottom};
    for (double v : scalars)
        if (!std::isfinite(v))
            throw PodcastError("Ungültige Videotransformation.");
    // Each crop may reach 0.95 alone, but opposite crops must add up to less than 0.99, so a strip
    // of the picture remains: 0.5 left with 0.5 right is refused. Scales start at 0.05, which
    // rules out zero and mirrored sizes.
    const bool inRange = within(scaleX, 0.05, 8) && within(scaleY, 0.05, 8) && within(positionX, -2, 2) &&
                         within(positionY, -2, 2) && within(rotation, -180, 180) &&
                         within(cropLeft, 0, 0.95) && within(cropRight, 0, 0.95) &&
                         within(cropTop, 0, 0.95) && within(cropBottom, 0, 0.95) &&
                         cropLeft + cropRight < 0.99 && cropTop + cropBottom < 0.99;
    if (!inRange)
        throw PodcastError("Ungültige Videotransformation.");
    // The order follows the outline, and the turn test depends on it: each corner must be next to
    // its neighbour in the array.
    const VideoCorner p[4] = {topLeft, topRight, bottomRight, bottomLeft};
    for (const auto& c : p)
        if (!within(c.x, -1, 2) || !within(c.y, -1, 2))
            throw PodcastError("Ungültige Videotransformation.");

    // Crosses the edge from a to b with the edge from b to c, giving the direction and strength of
    // the bend at b.
    auto turn = [&](int a, int b, int c) {
        return cross(p[b].x - p[a].x, p[b].y - p[a].y, p[c].x - p[b].x, p[c].y - p[b].y);
    };
    const double c1 = turn(0, 1, 2);
    const double c2 = turn(1, 2, 3);
    const double c3 = turn(2, 3, 0);
    const double c4 = turn(3, 0, 1);
    constexpr double epsilon = 0.00001;
    // Four bends of equal sign mean a convex outline; the chained products compare each with the
    // next. The corners (0,0), (1,0), (1,1), (0,1) give 1 four times. Swapping the second and
    // third crosses the outline and gives -1, -1, 1, 1, so c2 * c3 is negative and it fails. A
    // mirrored outline passes, since all its signs flip together. The epsilon refuses corners that
    // coincide or lie in a line, where the bend is almost 0.
    const bool convex = std::abs(c1) > epsilon && std::abs(c2) > epsilon && c1 * c2 > 0 &&
                        std::abs(c3) > epsilon && c2 * c3 > 0 && std::abs(c4) > epsilon && c3 * c4 > 0;
    if (!convex)
        throw PodcastError("Verzerrung benötigt vier geordnete, nicht gekreuzte Ecken.");
}

void VideoTransform::toJSON(Value& out) const {
    setObject(out);
    put(out, "scaleX", scaleX);
    put(out, "scaleY", scaleY);
    put(out, "positionX", positionX);
    put(out, "positionY", positionY);
    put(out, "rotation", rotation);
    put(out, "cropLeft", cropLeft);
    put(out, "cropRight", cropRight);
    put(out, "cropTop", cropTop);
    put(out, "cropBottom", cropBottom);
    put(out, "topLeft", topLeft);
    put(out, "topRight", topRight);
    put(out, "bottomRight", bottomRight);
    put(out, "bottomLeft", bottomLeft);
}

// Every field is read as required, with no fallback to the defaults. A field added later needs an
// optional read if transforms already stored are to load.
VideoTransform VideoTransform::fromJSON(const Value& in) {
    requireObject(in);
    VideoTransform t;
    t.scaleX = required<double>(in, "scaleX");
    t.scaleY = required<double>(in, "scaleY");
    t.positionX = required<double>(in, "positionX");
    t.positionY = required<double>(in, "positionY");
    t.rotation = required<double>(in, "rotation");
    t.cropLeft = required<double>(in, "cropLeft");
    t.cropRight = required<double>(in, "cropRight");
    t.cropTop = required<double>(in, "cropTop");
    t.cropBottom = required<double>(in, "cropBottom");
    t.topLeft = required<VideoCorner>(in, "topLeft");
    t.topRight = required<VideoCorner>(in, "topRight");
    t.bottomRight = required<VideoCorner>(in, "bottomRight");
    t.bottomLeft = required<VideoCorner>(in, "bottomLeft");
    return t;
}

bool VideoColorCorrection::isIdentity() const {
    return *this == VideoColorCorrection{};
}

// Limits are inclusive, and NaN fails in within(). One message covers all six values, so it
// doesn't tell which one was wrong.
void VideoColorCorrection::validate() const {
    const bool ok = within(exposure, -4, 4) && within(brightness, -0.5, 0.5) && within(contrast, 0.25, 2) &&
                    within(saturation, 0, 2) && within(shadows, 0, 1) && within(highlights, 0, 1);
    if (!ok)
        throw PodcastError("Ungültige Video-Farbkorrektur.");
}

void VideoColorCorrection::toJSON(Value& out) const {
    setObject(out);
    put(out, "exposure", exposure);
    put(out, "brightness", brightness);
    put(out, "contrast", contrast);
    put(out, "saturation", saturation);
    put(out, "shadows", shadows);
    put(out, "highlights", highlights);
}

// Does no range check; call validate() before relying on the limits.
VideoColorCorrection VideoColorCorrection::fromJSON(const Value& in) {
    requireObject(in);
    VideoColorCorrection c;
    c.exposure = required<double>(in, "exposure");
    c.brightness = required<double>(in, "brightness");
    c.contrast = required<double>(in, "contrast");
    c.saturation = required<double>(in, "saturation");
    c.shadows = required<double>(in, "shadows");
    c.highlights = required<double>(in, "highlights");
    return c;
}

} // namespace PodcastCore
