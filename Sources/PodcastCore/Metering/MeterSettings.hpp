// The master meter's user settings and their stored JSON record. Pure values; main thread.
#pragma once

#include "Base/JSONCoding.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore {

// Which bars the console draws; the ballistics compute every value whatever the mode.
enum class MeterViewMode { samplePeak, rms, combined };
// Peak-hold behaviour.
enum class MeterHold { off, threeSeconds, infinite };
// Fall rate of the peak bar and of an expired hold.
enum class MeterDecay { slow, normal, fast };
// Scale of the bar; its top is always 0 dBFS.
enum class MeterRange { sixty, ninety };

inline constexpr std::array<MeterViewMode, 3> allMeterViewModes{MeterViewMode::samplePeak, MeterViewMode::rms,
                                                                MeterViewMode::combined};
inline constexpr std::array<MeterHold, 3> allMeterHolds{MeterHold::off, MeterHold::threeSeconds,
                                                        MeterHold::infinite};
inline constexpr std::array<MeterDecay, 3> allMeterDecays{MeterDecay::slow, MeterDecay::normal,
                                                          MeterDecay::fast};
inline constexpr std::array<MeterRange, 2> allMeterRanges{MeterRange::sixty, MeterRange::ninety};

// German menu and label texts.
std::string title(MeterViewMode mode);
std::string title(MeterHold hold);
std::string title(MeterDecay decay); // "20 dB/s"
std::string title(MeterRange range); // "−60 bis 0 dBFS" (U+2212)

double decibelsPerSecond(MeterDecay decay);
double floorOf(MeterRange range); // the level at the bottom end of the bar
// Fraction of the bar length at which a level is drawn, 0 ... 1 (a NaN level sits at the bottom).
double position(MeterRange range, double decibels);

struct MeterSettings {
    MeterViewMode mode = MeterViewMode::combined;
    MeterHold hold = MeterHold::threeSeconds;
    MeterDecay decay = MeterDecay::normal;
    MeterRange range = MeterRange::sixty;

    bool operator==(const MeterSettings&) const = default;

    // {"mode":…,"hold":…,"decay":…,"range":…} in this order, compact.
    std::string encoded() const;
    // All four members are required with a known raw value; anything else fails as a whole (absent).
    // Other members are ignored.
    static std::optional<MeterSettings> decode(std::string_view text);
    // What the app's reader does with the stored record: the decoded value, else the defaults as a whole.
    static MeterSettings readStored(std::optional<std::string_view> text);
};

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::MeterViewMode> {
    static constexpr std::pair<PodcastCore::MeterViewMode, std::string_view> table[] = {
        {PodcastCore::MeterViewMode::samplePeak, "samplePeak"},
        {PodcastCore::MeterViewMode::rms, "rms"},
        {PodcastCore::MeterViewMode::combined, "combined"}};
};
template <> struct Base::JSON::EnumNames<PodcastCore::MeterHold> {
    static constexpr std::pair<PodcastCore::MeterHold, std::string_view> table[] = {
        {PodcastCore::MeterHold::off, "off"},
        {PodcastCore::MeterHold::threeSeconds, "threeSeconds"},
        {PodcastCore::MeterHold::infinite, "infinite"}};
};
template <> struct Base::JSON::EnumNames<PodcastCore::MeterDecay> {
    static constexpr std::pair<PodcastCore::MeterDecay, std::string_view> table[] = {
        {PodcastCore::MeterDecay::slow, "slow"},
        {PodcastCore::MeterDecay::normal, "normal"},
        {PodcastCore::MeterDecay::fast, "fast"}};
};
template <> struct Base::JSON::EnumNames<PodcastCore::MeterRange> {
    static constexpr std::pair<PodcastCore::MeterRange, std::string_view> table[] = {
        {PodcastCore::MeterRange::sixty, "sixty"}, {PodcastCore::MeterRange::ninety, "ninety"}};
};
