/*
 * Lists the channel choices for a track's input and output and computes where lanes and their
 * contents sit vertically. The routing functions build bounded lists and display text from channel
 * counts. The lane functions derive insets and edges from one height, with fixed results for NaN.
 * The layout stacks clamped heights into rows without gaps, and its position lookups search these
 * rows by their bottom edges, so they depend on the rows staying in stacking order.
 */
#include "PodcastCore/Editing/TrackLayout.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace PodcastCore {

namespace TrackInputs {

std::vector<std::int64_t> starts(std::int64_t channels, std::int64_t available, std::int64_t current) {
    // A session refuses inputs beyond channel 256, and the bound keeps the list small whatever a device
    // reports.
    available = std::clamp<std::int64_t>(available, 0, 256);
    const std::int64_t width = channels >= 2 ? channels : 1;
    // Stereo tracks start on even channels only, other widths on any channel. Eight inputs offer a
    // stereo track 0, 2, 4 and 6.
    const std::int64_t step = channels == 2 ? 2 : 1;
    // A device with fewer inputs than the track needs still yields the single choice 0.
    const std::int64_t last = std::max<std::int64_t>(available - width, 0);
    std::vector<std::int64_t> list;
    for (std::int64_t s = 0; s <= last; s += step)
        list.push_back(s);
    // Keeps the present choice in the list even when the device cannot offer it: with current 3
    // the list above becomes 0, 2, 3, 4, 6.
    if (std::find(list.begin(), list.end(), current) == list.end()) {
        list.push_back(current);
        std::sort(list.begin(), list.end());
    }
    return list;
}

} // namespace TrackInputs

namespace TrackOutputs {

std::vector<std::int64_t> pairs(std::int64_t outputChannels) {
    const std::int64_t n = std::min(outputChannels, maximumChannels);
    std::vector<std::int64_t> list;
    // Starts at 2, leaving out channels 0 and 1. An odd last channel forms no pair: seven channels
    // give 2 and 4.
    for (std::int64_t first = 2; first <= n - 2; first += 2)
        list.push_back(first);
    return list;
}

bool isValid(std::optional<std::int64_t> output) {
    return !output || (*output >= 2 && *output % 2 == 0 && *output <= 62);
}

namespace {
// Decimal text of value + add without overflow.
std::string plus(std::int64_t value, int add) {
    __int128 v = static_cast<__int128>(value) + add;
    bool negative = v < 0;
    unsigned __int128 u = negative ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    std::string digits;
    // Runs at least once, so that zero yields "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    return negative ? "-" + digits : digits;
}
} // namespace

std::string title(std::int64_t output, const std::vector<std::string>& names) {
    std::string text = plus(output, 1) + "–" + plus(output, 2);
    std::vector<std::string> shown;
    for (int k = 0; k < 2; ++k) {
        // Widened because output + 1 could overflow for the largest value. Channels without a
        // name, or outside the list, are skipped, so a single name appears without the slash.
        const __int128 position = static_cast<__int128>(output) + k;
        if (position < 0 || position >= static_cast<__int128>(names.size()))
            continue;
        const std::string& name = names[static_cast<std::size_t>(position)];
        if (!name.empty())
            shown.push_back(name);
    }
    if (!shown.empty()) {
        text += " · " + shown[0];
        if (shown.size() > 1)
            text += " / " + shown[1];
    }
    return text;
}

} // namespace TrackOutputs

namespace TrackHeight {

double clamped(double h) {
    return std::isfinite(h) ? std::clamp(h, minimum, maximum) : standard;
}

// The inset grows with the lane up to 9 points, reached at a height of 112.5. The fallback 9 is
// the inset of the standard height, and clipHeight's fallback follows from it: 222 - 2 * 9 = 204.
double clipInset(double h) {
    return std::isfinite(h) ? std::min(0.08 * clamped(h), 9.0) : 9;
}

double clipHeight(double h) {
    return std::isfinite(h) ? clamped(h) - 2 * clipInset(h) : 204;
}

// Takes the height as given, without the lane limits. The result grows between heights 100 and 190
// and is constant outside them.
double waveformTop(double h) {
    return std::isnan(h) ? 20 : std::clamp(0.2 * h, 20.0, 38.0);
}

double waveformBottom(double h) {
    if (std::isnan(h))
        return 21;
    // An infinite height counts as the largest finite one, so that the result stays finite.
    h = std::clamp(h, -DBL_MAX, DBL_MAX);
    // Leaves a tenth of the height, at most 12 points, below the waveform, and keeps it at least
    // one point tall. Height 222 gives 38 to 210; height 10 gives 20 to 21.
    return std::max(waveformTop(h) + 1, h - std::min(0.1 * h, 12.0));
}

double fadeTop(double h) {
    return std::isnan(h) ? 22 : std::clamp(0.25 * h, 22.0, 30.0);
}

} // namespace TrackHeight

std::string_view rawValue(TrackHeightPreset preset) {
    switch (preset) {
    case TrackHeightPreset::small:
        return "small";
    case TrackHeightPreset::medium:
        return "medium";
    case TrackHeightPreset::large:
        return "large";
    }
    return {};
}

// Compares against rawValue(), so the spellings exist in one place. The match is exact, including
// case.
std::optional<TrackHeightPreset> trackHeightPresetFromRawValue(std::string_view raw) {
    for (auto p : allTrackHeightPresets)
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

std::string_view title(TrackHeightPreset preset) {
    switch (preset) {
    case TrackHeightPreset::small:
        return "Klein";
    case TrackHeightPreset::medium:
        return "Mittel";
    case TrackHeightPreset::large:
        return "Groß";
    }
    return {};
}

// These heights lie within the limits of TrackHeight, so clamping leaves them unchanged; medium
// equals the standard height.
double height(TrackHeightPreset preset) {
    switch (preset) {
    case TrackHeightPreset::small:
        return 96;
    case TrackHeightPreset::medium:
        return 222;
    case TrackHeightPreset::large:
        return 360;
    }
    return TrackHeight::standard;
}

// Each top is the bottom of the lane before: heights 96 and 222 give tops 0 and 96 and a total of
// 318.
TrackVerticalLayout::TrackVerticalLayout(const std::vector<Track>& tracks,
                                         const std::map<Base::UUID, double>& overrides) {
    rows.reserve(tracks.size());
    double top = 0;
    for (const auto& track : tracks) {
        auto it = overrides.find(track.id);
        double h = TrackHeight::clamped(it != overrides.end() ? it->second : track.displayHeight);
        rows.push_back({track.id, top, h});
        top += h;
    }
}

std::optional<TrackVerticalFrame> TrackVerticalLayout::row(const Base::UUID& id) const {
    for (const auto& r : rows)
        if (r.id == id)
            return r;
    return std::nullopt;
}

std::optional<Base::UUID> TrackVerticalLayout::track(double y) const {
    if (!std::isfinite(y) || rows.empty())
        return std::nullopt;
    y = std::max(y, 0.0);
    // Bottoms grow strictly (every lane is at least 64 points high).
    auto it = std::upper_bound(rows.begin(), rows.end(), y,
                               [](double value, const TrackVerticalFrame& r) { return value < r.bottom(); });
    return it != rows.end() ? it->id : rows.back().id;
}

std::vector<Base::UUID> TrackVerticalLayout::crossed(double fromY, double toY) const {
    // These lookups only reject positions that are not finite and an empty layout. indexOf relies
    // on that, since rows.size() - 1 would wrap without rows.
    auto a = track(fromY);
    auto b = track(toY);
    if (!a || !b)
        return {};
    auto indexOf = [&](double y) {
        y = std::max(y, 0.0);
        auto it =
            std::upper_bound(rows.begin(), rows.end(), y,
                             [](double value, const TrackVerticalFrame& r) { return value < r.bottom(); });
        return it != rows.end() ? static_cast<std::size_t>(it - rows.begin()) : rows.size() - 1;
    };
    std::size_t i = indexOf(fromY), j = indexOf(toY);
    // A drag upwards gives the higher index first; the loop below needs ascending order.
    if (i > j)
        std::swap(i, j);
    std::vector<Base::UUID> ids;
    for (std::size_t k = i; k <= j; ++k)
        ids.push_back(rows[k].id);
    return ids;
}

std::optional<Base::UUID> TrackVerticalLayout::destination(const Base::UUID& id, double translation) const {
    auto r = row(id);
    if (!r)
        return std::nullopt;
    // Starts from the lane's centre, not from the pointer. A 96-point lane at the top has its
    // centre at 48, so a drag by 47 stays on it and one by 48 reaches the next lane.
    return track(r->center() + translation);
}

} // namespace PodcastCore
