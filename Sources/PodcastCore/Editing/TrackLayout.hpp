#pragma once

// Track routing choices (hardware inputs, additional output pairs and their titles) and the vertical layout
// of the track lanes: height limits, geometry inside a lane, height presets and the stacking of lanes with
// lookups by position. Heights and positions are in points, y growing downwards; channels count from 0.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

namespace TrackInputs {
// The first input channels a track with `channels` channels can start at on a device with `available`
// inputs, always including `current`. Devices are counted up to 256 inputs, the most a session accepts.
std::vector<std::int64_t> starts(std::int64_t channels, std::int64_t available, std::int64_t current);
} // namespace TrackInputs

namespace TrackOutputs {
inline constexpr std::int64_t maximumChannels = 64;
// First channels of the additional output pairs: 2, 4, … up to the device's last full pair (at most 62).
std::vector<std::int64_t> pairs(std::int64_t outputChannels);
// Absent, or even within 2...62.
bool isValid(std::optional<std::int64_t> output);
// "3–4 · Monitor L / Monitor R": the pair counted from 1, then the device's names of its channels.
std::string title(std::int64_t output, const std::vector<std::string>& names);
} // namespace TrackOutputs

namespace TrackHeight {
inline constexpr double minimum = 64;
inline constexpr double maximum = 640;
inline constexpr double standard = 222;

double clamped(double height);
double clipInset(double height);
double clipHeight(double height);
double waveformTop(double height);
double waveformBottom(double height);
double fadeTop(double height);
} // namespace TrackHeight

enum class TrackHeightPreset { small, medium, large };

inline constexpr std::array<TrackHeightPreset, 3> allTrackHeightPresets = {
    TrackHeightPreset::small, TrackHeightPreset::medium, TrackHeightPreset::large};

std::string_view rawValue(TrackHeightPreset preset); // also its id
std::optional<TrackHeightPreset> trackHeightPresetFromRawValue(std::string_view raw);
std::string_view title(TrackHeightPreset preset); // "Klein", "Mittel", "Groß"
double height(TrackHeightPreset preset);          // 96, 222, 360

struct TrackVerticalFrame {
    Base::UUID id;
    double top = 0;
    double height = 0;

    double bottom() const { return top + height; }
    double center() const { return top + height * 0.5; }

    bool operator==(const TrackVerticalFrame&) const = default;
};

struct TrackVerticalLayout {
    std::vector<TrackVerticalFrame> rows;

    TrackVerticalLayout() = default;
    // Lanes stacked from 0 in the given order; a height in `overrides` (a lane being resized) replaces the
    // stored one; every height is clamped to the lane limits.
    TrackVerticalLayout(const std::vector<Track>& tracks, const std::map<Base::UUID, double>& overrides);

    double height() const { return rows.empty() ? 0 : rows.back().bottom(); }
    std::optional<TrackVerticalFrame> row(const Base::UUID& id) const;
    // A boundary belongs to the lower lane; above the first lane is the first, below the last is the last.
    std::optional<Base::UUID> track(double y) const;
    // The lanes from the one at fromY to the one at toY, in layout order.
    std::vector<Base::UUID> crossed(double fromY, double toY) const;
    // The lane that the centre of lane `id` reaches when dragged by `translation` points.
    std::optional<Base::UUID> destination(const Base::UUID& id, double translation) const;

    bool operator==(const TrackVerticalLayout&) const = default;
};

} // namespace PodcastCore
