// The third-octave analyser's user settings, their stored JSON record, the ballistics constants and the A
// and C weighting curves. Pure values; the app reads and writes them on the main thread and hands a copy to
// the analyser's worker.
#pragma once

#include "Base/JSONCoding.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore {

// Which signal is analysed.
enum class SpectrumChannel { stereo, left, right, mid, side };
// Time behaviour of the band levels.
enum class RTABallistics { impulse, fast, slow, peak };
// Frequency weighting the display adds to the band levels.
enum class RTAWeighting { linear, a, c };

inline constexpr std::array<SpectrumChannel, 5> allSpectrumChannels{
    SpectrumChannel::stereo, SpectrumChannel::left, SpectrumChannel::right, SpectrumChannel::mid,
    SpectrumChannel::side};
inline constexpr std::array<RTABallistics, 4> allRTABallistics{RTABallistics::impulse, RTABallistics::fast,
                                                               RTABallistics::slow, RTABallistics::peak};
inline constexpr std::array<RTAWeighting, 3> allRTAWeightings{RTAWeighting::linear, RTAWeighting::a,
                                                              RTAWeighting::c};

std::string title(SpectrumChannel channel);      // "Seite (L−R)/2" (U+2212)
std::string shortTitle(SpectrumChannel channel); // the analyser button's label: "L/R", "L", "R", "M", "S"
std::string title(RTABallistics ballistics);
std::string title(RTAWeighting weighting);

// Time constant of the exponential power average, seconds.
double riseSeconds(RTABallistics ballistics);
// Fall rate of the held peak; absent where the level is the plain average.
std::optional<double> fallDBPerSecond(RTABallistics ballistics);
// The weighting curve in dB at a frequency in hertz (IEC 61672-1 analytic A and C curves).
double decibels(RTAWeighting weighting, double frequency);

struct SpectrumSettings {
    bool enabled = false;
    bool freeze = false;
    bool peakHold = true;
    bool highBand = true;
    SpectrumChannel channel = SpectrumChannel::stereo;
    RTABallistics ballistics = RTABallistics::fast;
    RTAWeighting weighting = RTAWeighting::linear;
    double scalingDB = 9;
    double referenceDBFS = -18;
    double holdSeconds = 4;

    static constexpr std::array<double, 3> scalings{3, 6, 9};
    static constexpr std::array<double, 6> references{-9, -12, -15, -18, -20, -24};
    static constexpr std::array<double, 7> holdTimes{1, 2, 4, 10, 20, 30, 0}; // 0: until cleared

    bool operator==(const SpectrumSettings&) const = default;

    double topDB() const { return scalingDB; }
    double bottomDB() const { return -4 * scalingDB; }

    // Numbers that are not exactly one of the allowed values (NaN included) get their defaults.
    void normalize();

    // The ten members in field order, compact, whole numbers without a fraction ("scalingDB":9).
    std::string encoded() const;
    // Member by member: a missing, mistyped or unknown member takes its default. Absent only when the text
    // is no JSON object. The numbers are not checked here.
    static std::optional<SpectrumSettings> decode(std::string_view text);
    // What the analyser display does at creation: the stored record or the defaults, repaired, never frozen.
    static SpectrumSettings restored(std::optional<std::string_view> text);
};

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::SpectrumChannel> {
    static constexpr std::pair<PodcastCore::SpectrumChannel, std::string_view> table[] = {
        {PodcastCore::SpectrumChannel::stereo, "stereo"},
        {PodcastCore::SpectrumChannel::left, "left"},
        {PodcastCore::SpectrumChannel::right, "right"},
        {PodcastCore::SpectrumChannel::mid, "mid"},
        {PodcastCore::SpectrumChannel::side, "side"}};
};
template <> struct Base::JSON::EnumNames<PodcastCore::RTABallistics> {
    static constexpr std::pair<PodcastCore::RTABallistics, std::string_view> table[] = {
        {PodcastCore::RTABallistics::impulse, "impulse"},
        {PodcastCore::RTABallistics::fast, "fast"},
        {PodcastCore::RTABallistics::slow, "slow"},
        {PodcastCore::RTABallistics::peak, "peak"}};
};
template <> struct Base::JSON::EnumNames<PodcastCore::RTAWeighting> {
    static constexpr std::pair<PodcastCore::RTAWeighting, std::string_view> table[] = {
        {PodcastCore::RTAWeighting::linear, "linear"},
        {PodcastCore::RTAWeighting::a, "a"},
        {PodcastCore::RTAWeighting::c, "c"}};
};
