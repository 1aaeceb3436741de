#pragma once

// The geometric transform and the colour correction a video track may carry.

#include "Base/JSONCoding.hpp"

namespace PodcastCore {

// A corner of the perspective frame, in canvas widths (x, rightwards) and heights (y, downwards).
struct VideoCorner {
    double x = 0;
    double y = 0;

    bool operator==(const VideoCorner&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoCorner fromJSON(const Base::JSON::Value& in);
};

struct VideoTransform {
    double scaleX = 1;
    double scaleY = 1;
    double positionX = 0;
    double positionY = 0;
    double rotation = 0; // degrees
    double cropLeft = 0;
    double cropRight = 0;
    double cropTop = 0;
    double cropBottom = 0;
    // Kept in walking order; the convexity check relies on it.
    VideoCorner topLeft{0, 0};
    VideoCorner topRight{1, 0};
    VideoCorner bottomRight{1, 1};
    VideoCorner bottomLeft{0, 1};

    bool isIdentity() const;  // equal to the default transform (NaN never is)
    bool isDistorted() const; // a corner moved from its default (NaN counts as moved)
    // "Ungültige Videotransformation." or "Verzerrung benötigt vier geordnete, nicht gekreuzte Ecken."
    void validate() const;

    bool operator==(const VideoTransform&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoTransform fromJSON(const Base::JSON::Value& in);
};

struct VideoColorCorrection {
    double exposure = 0;   // −4 … 4
    double brightness = 0; // −0.5 … 0.5
    double contrast = 1;   // 0.25 … 2
    double saturation = 1; // 0 … 2
    double shadows = 0;    // 0 … 1
    double highlights = 1; // 0 … 1

    bool isIdentity() const;
    void validate() const; // "Ungültige Video-Farbkorrektur."

    bool operator==(const VideoColorCorrection&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoColorCorrection fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
