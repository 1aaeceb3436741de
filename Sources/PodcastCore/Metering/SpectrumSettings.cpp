/*
 * Holds the analyser's settings logic: display texts, time constants, weighting curves and the
 * JSON record. Reading is lenient member by member, so one bad entry costs only itself and the
 * rest survives. decode() accepts whatever number the record holds; restored() is the step that
 * brings numbers back to the offered choices and lifts a freeze. Writing emits the fields as they
 * are, in a fixed order, replacing only numbers JSON cannot express.
 */
#include "PodcastCore/Metering/SpectrumSettings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace PodcastCore {

std::string title(SpectrumChannel channel) {
    switch (channel) {
    case SpectrumChannel::stereo:
        return "Stereo \u00b7 Leistung";
    case SpectrumChannel::left:
        return "Links";
    case SpectrumChannel::right:
        return "Rechts";
    case SpectrumChannel::mid:
        return "Mitte (L+R)/2";
    case SpectrumChannel::side:
        return "Seite (L\u2212R)/2";
    }
    return {};
}

std::string shortTitle(SpectrumChannel channel) {
    switch (channel) {
    case SpectrumChannel::stereo:
        return "L/R";
    case SpectrumChannel::left:
        return "L";
    case SpectrumChannel::right:
        return "R";
    case SpectrumChannel::mid:
        return "M";
    case SpectrumChannel::side:
        return "S";
    }
    return {};
}

std::string title(RTABallistics ballistics) {
    switch (ballistics) {
    case RTABallistics::impulse:
        return "Impulse";
    case RTABallistics::fast:
        return "Fast";
    case RTABallistics::slow:
        return "Slow";
    case RTABallistics::peak:
        return "Peak (10 ms)";
    }
    return {};
}

std::string title(RTAWeighting weighting) {
    switch (weighting) {
    case RTAWeighting::linear:
        return "Linear";
    case RTAWeighting::a:
        return "A";
    case RTAWeighting::c:
        return "C";
    }
    return {};
}

// The analyser uses this as the time constant of its power average, so a smaller value follows the
// signal faster.
double riseSeconds(RTABallistics ballistics) {
    switch (ballistics) {
    case RTABallistics::impulse:
        return 0.035;
    case RTABallistics::fast:
        return 0.125;
    case RTABallistics::slow:
        return 1.0;
    case RTABallistics::peak:
        return 0.01;
    }
    return 0.125;
}

// The empty result has a meaning of its own: the analyser then holds nothing and shows the
// averaged power directly.
std::optional<double> fallDBPerSecond(RTABallistics ballistics) {
    switch (ballistics) {
    case RTABallistics::impulse:
        return 2.9;
    case RTABallistics::peak:
        return 40.0 / 3.0;
    case RTABallistics::fast:
    case RTABallistics::slow:
        return std::nullopt;
    }
    return std::nullopt;
}

// Gain in decibels of a weighting curve at f hertz. For A and C, f must be above 0, because at 0
// the logarithm yields minus infinity.
double decibels(RTAWeighting weighting, double f) {
    // The curves need only even powers of f, so the corner frequencies are squared as well, and s
    // * s stands for the fourth power.
    const double s = f * f;
    const double k12194 = 12194.0 * 12194.0;
    const double k20 = 20.6 * 20.6;
    switch (weighting) {
    case RTAWeighting::linear:
        return 0;
    case RTAWeighting::a: {
        const double k107 = 107.7 * 107.7;
        const double k737 = 737.9 * 737.9;
        // The added 2.0 brings the A curve to about 0 dB at 1 kHz; the 0.06 below does the same
        // for C.
        return 20 * std::log10(k12194 * s * s /
                               ((s + k20) * std::sqrt((s + k107) * (s + k737)) * (s + k12194))) +
               2.0;
    }
    case RTAWeighting::c:
        return 20 * std::log10(k12194 * s / ((s + k20) * (s + k12194))) + 0.06;
    }
    return 0;
}

namespace {

// Compares exactly, without tolerance, so 9.0001 doesn't count as 9. NaN equals nothing and is
// therefore never listed.
template <size_t N> bool listed(double value, const std::array<double, N>& list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Shortest text that reads back to the same double; whole numbers carry no fraction.
void appendNumber(std::string& out, double value, double fallback) {
    if (!std::isfinite(value)) {
        value = fallback; // JSON has no form for it; the reader would use the default anyway
    }
    // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template <class E> void appendEnum(std::string& out, E value) {
    out += '"';
    out += Base::JSON::wireName(value);
    out += '"';
}

void member(std::string& out, const char* key) {
    // A length of 1 means only the opening brace has been written, so the first member gets no
    // comma. The string must therefore start with exactly that brace.
    out += out.size() == 1 ? "\"" : ",\"";
    out += key;
    out += "\":";
}

// A member that is missing or unreadable leaves the default in place.
void readBool(const Base::JSON::Value& object, std::string_view key, bool& target) {
    const Base::JSON::Value* v = Base::JSON::find(object, key);
    if (v == nullptr) {
        return;
    }
    try {
        // If the conversion throws, the assignment never happens and the target keeps its value.
        // Catching here, not in decode(), confines the damage to this member.
        target = Base::JSON::getBool(*v);
    } catch (const std::exception&) {
    }
}

void readNumber(const Base::JSON::Value& object, std::string_view key, double& target) {
    const Base::JSON::Value* v = Base::JSON::find(object, key);
    if (v == nullptr) {
        return;
    }
    try {
        target = Base::JSON::getDouble(*v);
    } catch (const std::exception&) {
    }
}

template <class E> void readEnum(const Base::JSON::Value& object, std::string_view key, E& target) {
    const Base::JSON::Value* v = Base::JSON::find(object, key);
    // The kind is checked before the string is taken; a string that names no known enumerator also
    // leaves the target alone.
    if (v == nullptr || !Base::JSON::isString(*v)) {
        return;
    }
    if (const auto e = Base::JSON::fromWireName<E>(Base::JSON::getString(*v))) {
        target = *e;
    }
}

} // namespace

// Each number is judged on its own, so an unlisted one is replaced without touching the others.
// Infinities and NaN are replaced too, as long as the lists hold only finite values.
void SpectrumSettings::normalize() {
    if (!listed(scalingDB, scalings)) {
        scalingDB = 9;
    }
    if (!listed(referenceDBFS, references)) {
        referenceDBFS = -18;
    }
    if (!listed(holdSeconds, holdTimes)) {
        holdSeconds = 4;
    }
}

std::string SpectrumSettings::encoded() const {
    // Supplies the replacements for non-finite numbers, so the record always stays valid JSON.
    const SpectrumSettings defaults;
    std::string out = "{";
    member(out, "enabled");
    out += enabled ? "true" : "false";
    member(out, "freeze");
    out += freeze ? "true" : "false";
    member(out, "peakHold");
    out += peakHold ? "true" : "false";
    member(out, "highBand");
    out += highBand ? "true" : "false";
    member(out, "channel");
    appendEnum(out, channel);
    member(out, "ballistics");
    appendEnum(out, ballistics);
    member(out, "weighting");
    appendEnum(out, weighting);
    member(out, "scalingDB");
    appendNumber(out, scalingDB, defaults.scalingDB);
    member(out, "referenceDBFS");
    appendNumber(out, referenceDBFS, defaults.referenceDBFS);
    member(out, "holdSeconds");
    appendNumber(out, holdSeconds, defaults.holdSeconds);
    out += '}';
    return out;
}

// Empty only when the text doesn't parse or isn't an object. A record with channel "mid" and a
// text for scalingDB still yields mid, with the default scaling.
std::optional<SpectrumSettings> SpectrumSettings::decode(std::string_view text) {
    try {
        const Base::JSON::Document doc = Base::JSON::parse(text);
        const Base::JSON::Value& root = doc.root();
        if (!Base::JSON::isObject(root)) {
            return std::nullopt;
        }
        // Starts from the defaults, which is what lets the readers below simply skip a member.
        SpectrumSettings s;
        readBool(root, "enabled", s.enabled);
        readBool(root, "freeze", s.freeze);
        readBool(root, "peakHold", s.peakHold);
        readBool(root, "highBand", s.highBand);
        readEnum(root, "channel", s.channel);
        readEnum(root, "ballistics", s.ballistics);
        readEnum(root, "weighting", s.weighting);
        readNumber(root, "scalingDB", s.scalingDB);
        readNumber(root, "referenceDBFS", s.referenceDBFS);
        readNumber(root, "holdSeconds", s.holdSeconds);
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SpectrumSettings SpectrumSettings::restored(std::optional<std::string_view> text) {
    SpectrumSettings s = text ? decode(*text).value_or(SpectrumSettings()) : SpectrumSettings();
    // Has to follow decoding, since decode() passes on numbers that no list contains.
    s.normalize();
    // The flag is written to the record but not taken back from it, so a restored analyser display
    // starts unfrozen.
    s.freeze = false;
    return s;
}

} // namespace PodcastCore
