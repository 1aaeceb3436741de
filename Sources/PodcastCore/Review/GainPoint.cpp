/*
 * Converts gain points to and from JSON and checks whole lists of them; reading tests no ranges,
 * so a loaded list still has to go through validate.
 */
#include "PodcastCore/Review/GainPoint.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <cmath>

namespace PodcastCore {

using namespace Base::JSON;

void GainPoint::toJSON(Value& out) const {
    setObject(out);
    put(out, "frame", frame);
    put(out, "gainDB", gainDB);
}

GainPoint GainPoint::fromJSON(const Value& in) {
    requireObject(in);
    GainPoint p;
    p.frame = required<std::int64_t>(in, "frame");
    p.gainDB = required<double>(in, "gainDB");
    return p;
}

void GainPoint::validate(const std::vector<GainPoint>& points) {
    if (points.size() > 1'000'000)
        throw PodcastError("Ungültige Gain-Automation.");
    for (const auto& p : points) {
        // Written so that NaN fails too.
        if (p.frame < 0 || !std::isfinite(p.gainDB) || !(p.gainDB >= -120.0 && p.gainDB <= 36.0))
            throw PodcastError("Ungültige Gain-Automation.");
    }
    // Equal frames fail too: 100, 100 is rejected, 100, 101 passes. Starting at 1 lets empty and
    // one-point lists through.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i - 1].frame >= points[i].frame)
            throw PodcastError("Gain-Punkte müssen streng zeitlich sortiert sein.");
    }
}

} // namespace PodcastCore
