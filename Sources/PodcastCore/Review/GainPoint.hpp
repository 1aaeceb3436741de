#pragma once

#include "Base/JSONCoding.hpp"

#include <cstdint>
#include <vector>

namespace PodcastCore {

// One point of a gain automation (master, track or the autopilot's gain lists).
struct GainPoint {
    std::int64_t frame = 0;
    double gainDB = 0;

    bool operator==(const GainPoint&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static GainPoint fromJSON(const Base::JSON::Value& in);

    // A stored automation: at most 1,000,000 points, frames >= 0 strictly increasing, gains finite in
    // -120 ... +36 dB. Throws PodcastError; all points are range-checked before the order is looked at.
    static void validate(const std::vector<GainPoint>& points);
};

} // namespace PodcastCore
