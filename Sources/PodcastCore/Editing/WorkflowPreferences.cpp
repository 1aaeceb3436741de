/*
 * Converts the playback preferences to and from JSON and computes insertion point, scroll offsets
 * and selection readout from plain values. Text decoding parses first and then reads the record
 * field by field, without correcting values. The navigation functions work in points: the document
 * width and a viewport limit how far an offset can go, and the scroll mode decides when it moves.
 */
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include "PodcastCore/Editing/TimelineZoom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace PodcastCore {

// Uses the EnumNames table, so the raw value and the stored JSON name cannot drift apart.
std::string_view rawValue(TimelineScrollMode mode) {
    return Base::JSON::wireName(mode);
}

std::optional<TimelineScrollMode> timelineScrollModeFromRawValue(std::string_view raw) {
    return Base::JSON::fromWireName<TimelineScrollMode>(raw);
}

std::string_view title(TimelineScrollMode mode) {
    switch (mode) {
    case TimelineScrollMode::off:
        return "Aus";
    case TimelineScrollMode::page:
        return "Seitenweise";
    case TimelineScrollMode::continuous:
        return "Fortlaufend";
    }
    return {};
}

void WorkflowPreferences::normalize() {
    if (displayFPS != 30 && displayFPS != 60)
        displayFPS = 60;
}

void WorkflowPreferences::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setObject(out);
    Base::JSON::put(out, "rulerUnit", rulerUnit);
    Base::JSON::put(out, "insertionFollowsPlayback", insertionFollowsPlayback);
    Base::JSON::put(out, "scrollMode", scrollMode);
    Base::JSON::put(out, "displayFPS", displayFPS);
}

// Only rulerUnit may be absent. The frame rate is taken as it stands, so normalize() has to run
// afterwards where 30 or 60 is relied on.
WorkflowPreferences WorkflowPreferences::fromJSON(const Base::JSON::Value& in) {
    Base::JSON::requireObject(in);
    WorkflowPreferences p;
    p.rulerUnit = Base::JSON::optional<TimelineRulerUnit>(in, "rulerUnit");
    p.insertionFollowsPlayback = Base::JSON::required<bool>(in, "insertionFollowsPlayback");
    p.scrollMode = Base::JSON::required<TimelineScrollMode>(in, "scrollMode");
    p.displayFPS = Base::JSON::required<std::int64_t>(in, "displayFPS");
    return p;
}

// Joins the object by hand to fix the key order. The key names must match those in toJSON and
// fromJSON, since decodeText reads this text through fromJSON.
std::string WorkflowPreferences::encodeText() const {
    auto text = [](const auto& value) {
        Base::JSON::Document doc;
        Base::JSON::encode(doc.root(), value);
        return Base::JSON::write(doc.root(), false);
    };
    std::string out = "{";
    // The optional first key brings its own trailing comma, so the object stays valid with or
    // without it.
    if (rulerUnit)
        out += "\"rulerUnit\":" + text(*rulerUnit) + ",";
    out += "\"insertionFollowsPlayback\":" + text(insertionFollowsPlayback);
    out += ",\"scrollMode\":" + text(scrollMode);
    out += ",\"displayFPS\":" + text(displayFPS) + "}";
    return out;
}

WorkflowPreferences WorkflowPreferences::decodeText(std::string_view text) {
    auto doc = Base::JSON::parse(text);
    return fromJSON(doc.root());
}

PlaybackInsertion::PlaybackInsertion(std::int64_t start, std::int64_t stoppedAt, bool followsPlayback)
    : position(std::max<std::int64_t>(followsPlayback ? stoppedAt : start, 0)), clearRange(followsPlayback) {}

namespace TimelineNavigation {

double documentWidth(std::int64_t duration, double scale, double viewport) {
    const double v = std::isfinite(viewport) ? std::max(viewport, 1.0) : 780;
    const double content =
        TimelineZoom::clamped(scale) / 48'000 * static_cast<double>(std::max<std::int64_t>(duration, 0));
    // Ten seconds at scale 100 are 1,000 points: a viewport of 1,000 gives 1,500, one of 400 gives
    // 1,256. An empty session in a viewport of 1,000 gets exactly 1,000.
    return std::max(content + std::max(0.5 * v, 256.0), std::max(v, 780.0));
}

double offset(double p, double c, double v, double d, TimelineScrollMode mode) {
    if (!std::isfinite(p) || !std::isfinite(c) || !std::isfinite(v) || !std::isfinite(d) || v <= 0 || d < 0)
        return 0;
    const double limit = std::max(d - v, 0.0);
    // Limited before the comparisons, so that paging is judged from an offset the document can
    // really have.
    const double current = std::max(std::min(c, limit), 0.0);
    double next = current;
    switch (mode) {
    case TimelineScrollMode::off:
        break;
    case TimelineScrollMode::page: {
        // In a viewport of 1,000 the margin is 40. From offset 0, a playhead at 961 turns the page
        // to 861, which puts it a tenth of the way in; a playhead left of the view ends up 40
        // points from the left edge. Between those edges the offset stays put.
        const double margin = std::min(0.125 * v, 40.0);
        if (p > current + v - margin)
            next = p - 0.1 * v;
        else if (p < current)
            next = p - margin;
        break;
    }
    case TimelineScrollMode::continuous:
        next = p - 0.5 * v;
        break;
    }
    return std::max(std::min(next, limit), 0.0);
}

double centeredOffset(std::int64_t frame, double s, double v, double d) {
    if (!std::isfinite(s) || !std::isfinite(v) || !std::isfinite(d) || v <= 0 || s <= 0)
        return 0;
    // At the closest zoom a frame is 16 points wide, 768,000 / 48,000. Frame 480,000 at scale 100
    // lies at 1,000, so a viewport of 1,000 in a document of 5,000 scrolls to 500.
    const double x =
        static_cast<double>(frame) * (s >= TimelineZoom::maximum ? 16 : std::max(s, 0.5) / 48'000);
    return std::min(std::max(x - 0.5 * v, 0.0), std::max(d - v, 0.0));
}

} // namespace TimelineNavigation

SelectionCounter::SelectionCounter(std::int64_t a, std::int64_t b)
    : start(std::max<std::int64_t>(std::min(a, b), 0)), end(std::max<std::int64_t>(std::max(a, b), 0)) {}

// Milliseconds are cut off, not rounded as in TimelineZoom::tickLabel: 2,879,999 frames read
// "00:00:59.999".
std::string SelectionCounter::formatted(std::int64_t frames) {
    const long long f = std::max<std::int64_t>(frames, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", f / 172'800'000, (f / 2'880'000) % 60,
                  (f / 48'000) % 60, (f / 48) % 1'000);
    return text;
}

} // namespace PodcastCore
