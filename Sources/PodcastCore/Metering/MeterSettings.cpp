/*
 * Maps the meter's settings to display texts, fall rates and bar positions, and to and from a JSON
 * record. The record is read all or nothing: a single bad member rejects it, and readStored() then
 * supplies the complete defaults. Texts for decay and range are built from the same numbers the
 * meter uses, so the two cannot drift apart.
 */
#include "PodcastCore/Metering/MeterSettings.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace PodcastCore {

std::string title(MeterViewMode mode) {
    switch (mode) {
    case MeterViewMode::samplePeak:
        return "Sample Peak";
    case MeterViewMode::rms:
        return "RMS 300 ms";
    case MeterViewMode::combined:
        return "Peak + RMS";
    }
    return {};
}

std::string title(MeterHold hold) {
    switch (hold) {
    case MeterHold::off:
        return "Aus";
    case MeterHold::threeSeconds:
        return "3 s";
    case MeterHold::infinite:
        return "Unbegrenzt";
    }
    return {};
}

std::string title(MeterDecay decay) {
    return std::to_string(int(decibelsPerSecond(decay))) + " dB/s";
}

std::string title(MeterRange range) {
    // The floor is negated before printing so that the typographic minus stands in place of the
    // ASCII one.
    return "\u2212" + std::to_string(int(-floorOf(range))) + " bis 0 dBFS";
}

double decibelsPerSecond(MeterDecay decay) {
    switch (decay) {
    case MeterDecay::slow:
        return 12;
    case MeterDecay::normal:
        return 20;
    case MeterDecay::fast:
        return 40;
    }
    // Reached only by a value outside the enumerators; it falls at the normal rate.
    return 20;
}

double floorOf(MeterRange range) {
    return range == MeterRange::ninety ? -90 : -60;
}

double position(MeterRange range, double decibels) {
    const double bottom = floorOf(range);
    // With the −60 floor, −15 dB gives (−15 + 60) / 60 = 0.75 of the bar.
    const double f = (decibels - bottom) / -bottom;
    return f > 0 ? std::min(f, 1.0) : 0.0; // NaN falls through to 0
}

std::string MeterSettings::encoded() const {
    std::string out = "{\"mode\":\"";
    // The names go in without escaping, so the wire names must stay free of quotes, backslashes
    // and control characters.
    out += Base::JSON::wireName(mode);
    out += "\",\"hold\":\"";
    out += Base::JSON::wireName(hold);
    out += "\",\"decay\":\"";
    out += Base::JSON::wireName(decay);
    out += "\",\"range\":\"";
    out += Base::JSON::wireName(range);
    out += "\"}";
    return out;
}

namespace {

// Reports a missing, non-string or unknown member by throwing; decode() catches that together with
// parse errors and returns an empty result.
template <class E> E required(const Base::JSON::Value& object, std::string_view key) {
    const Base::JSON::Value* v = Base::JSON::find(object, key);
    if (v == nullptr || !Base::JSON::isString(*v)) {
        throw std::invalid_argument("member");
    }
    const auto e = Base::JSON::fromWireName<E>(Base::JSON::getString(*v));
    if (!e) {
        throw std::invalid_argument("member");
    }
    return *e;
}

} // namespace

std::optional<MeterSettings> MeterSettings::decode(std::string_view text) {
    try {
        const Base::JSON::Document doc = Base::JSON::parse(text);
        const Base::JSON::Value& root = doc.root();
        if (!Base::JSON::isObject(root)) {
            return std::nullopt;
        }
        MeterSettings s;
        s.mode = required<MeterViewMode>(root, "mode");
        s.hold = required<MeterHold>(root, "hold");
        s.decay = required<MeterDecay>(root, "decay");
        s.range = required<MeterRange>(root, "range");
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

MeterSettings MeterSettings::readStored(std::optional<std::string_view> text) {
    if (!text) {
        return MeterSettings();
    }
    return decode(*text).value_or(MeterSettings());
}

} // namespace PodcastCore
