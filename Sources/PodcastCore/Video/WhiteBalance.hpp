#pragma once

// A track's white balance: colour temperature and tint, optionally with a white point picked with the
// pipette.

#include "Base/JSONCoding.hpp"

#include <optional>

namespace PodcastCore {

// A pipette white reference, normalised so that its brightest channel is 1.
struct VideoWhitePoint {
    double red = 1;
    double green = 1;
    double blue = 1;

    // From a raw pipette sample (sRGB channel averages, nominally 0 … 1); throws PodcastError
    // "Für die Pipette eine helle neutrale Fläche wählen." for a dark, negative or over-range sample.
    static VideoWhitePoint fromSample(double red, double green, double blue);

    void validate() const; // "Ungültiger Pipetten-Weißpunkt."

    bool operator==(const VideoWhitePoint&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoWhitePoint fromJSON(const Base::JSON::Value& in);
};

struct VideoWhiteBalance {
    static constexpr double neutralTemperature = 6500;

    std::optional<VideoWhitePoint> sampledWhite;
    bool enabled = false;
    double temperature = neutralTemperature;
    double tint = 0;

    // True when the picture stays unchanged: disabled, or enabled without a sample and neutral within 0.001.
    bool isIdentity() const;
    // Checks the values whether enabled or not: the sampled white first, then temperature and tint
    // ("Ungültiger Video-Weißabgleich.").
    void validate() const;

    bool operator==(const VideoWhiteBalance&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoWhiteBalance fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
