/*
 * Both directions search one anchor table and interpolate inside the segment found, so within the
 * limits each undoes the other. Input is clamped before the search, which therefore meets a
 * segment that encloses it.
 */
#include "KorvelPodcast/Console/ConsoleFaderScale.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace KorvelPodcast::ConsoleFaderScale {

namespace {

struct Anchor {
    double db;
    double position;
};

// Both columns must rise strictly: the searches take the first anchor not below the input and
// divide by its distance to the one before.
constexpr std::array<Anchor, 7> anchors = {{
    {-60, 0.00},
    {-40, 0.12},
    {-30, 0.22},
    {-20, 0.36},
    {-10, 0.56},
    {0, 0.82},
    {6, 1.00},
}};

} // namespace

double position(double decibels) {
    const double level = std::isfinite(decibels) ? std::clamp(decibels, -60.0, 6.0) : 0.0;
    if (level == anchors[0].db)
        return anchors[0].position;
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        const Anchor& upper = anchors[i];
        if (upper.db >= level) {
            if (upper.db == level)
                return upper.position; // an anchor maps exactly
            const Anchor& lower = anchors[i - 1];
            // For −15 dB the segment is −20 … −10, giving 0.36 + 0.20 · 5 / 10 = 0.46.
            return lower.position +
                   (upper.position - lower.position) * (level - lower.db) / (upper.db - lower.db);
        }
    }
    return 1;
}

double decibels(double position) {
    const double p = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.82;
    if (p == anchors[0].position)
        return anchors[0].db;
    for (std::size_t i = 1; i < anchors.size(); ++i) {
        const Anchor& upper = anchors[i];
        if (upper.position >= p) {
            if (upper.position == p)
                return upper.db;
            const Anchor& lower = anchors[i - 1];
            // The same segment backwards: 0.46 gives −20 + 10 · 0.10 / 0.20 = −15 dB.
            return lower.db +
                   (upper.db - lower.db) * (p - lower.position) / (upper.position - lower.position);
        }
    }
    return 6;
}

} // namespace KorvelPodcast::ConsoleFaderScale
