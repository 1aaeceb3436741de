/*
 * Checks, stores and identifies the effect inserts on a session's mixer channels. Decoding only
 * fills the fields and applies none of the limits, so a decoded insert has to pass validate, or
 * its whole session validateSessionInserts, before its contents can be relied on. The session
 * check looks at slot counts, then at ids and total state size, and only then calls each insert's
 * own validate, which for an Audio Unit goes on to check the identity. The hashes at the end read
 * only what the equality of their type compares, so equal values hash alike.
 */
#include "PodcastCore/Mixer/PluginInsert.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace PodcastCore {

using namespace Base::JSON;

namespace {

constexpr std::size_t maxTextBytes = 1024;
// Applies to each of the two states on its own, so one insert may carry up to 16'777'216 bytes in
// componentState and controllerState together.
constexpr std::size_t maxStateBytes = 8'388'608;
constexpr std::size_t maxParameters = 4096;
constexpr std::size_t maxBundlePathBytes = 4096;

const char* const invalidInsert = "Ungültiger Insert oder Plug-in-Zustand.";
const char* const invalidAudioUnit = "Ungültiger AU-Insert.";
const char* const invalidVST3 = "Ungültiger VST3-Insert.";
const char* const effectsOnly = "Nur Audio-Unit-Effekte (aufx) sind erlaubt.";

// One or more decimal digits, optionally after a plus sign, at most UINT64_MAX.
std::optional<std::uint64_t> parameterIndex(std::string_view key) {
    // The plus sign and leading zeros do not change the result: "+7" and "007" both give 7. A lone
    // "+" or a second sign gives no value.
    if (!key.empty() && key.front() == '+')
        key.remove_prefix(1);
    if (key.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The builtins report an overflow instead of wrapping: 18446744073709551615 is accepted,
        // while 18446744073709551616 fails when its last digit is added.
        if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
            return std::nullopt;
    }
    return value;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

std::string_view title(PluginFormat format) {
    switch (format) {
    case PluginFormat::vst3:
        return "VST3";
    case PluginFormat::audioUnit:
        return "AU";
    }
    return {};
}

// ---- AudioUnitIdentity ----

std::string AudioUnitIdentity::key() const {
    // Room for the 24 digits and the terminating zero that snprintf writes. Zero padding keeps
    // every part eight digits wide: an effect with subtype 1 and manufacturer 2 gives
    // "617566780000000100000002".
    char buffer[25];
    std::snprintf(buffer, sizeof buffer, "%08X%08X%08X", static_cast<unsigned>(type),
                  static_cast<unsigned>(subtype), static_cast<unsigned>(manufacturer));
    return std::string(buffer, 24);
}

void AudioUnitIdentity::validate() const {
    if (type != audioUnitEffectType || subtype == 0 || manufacturer == 0)
        throw PodcastError(effectsOnly);
}

void AudioUnitIdentity::toJSON(Value& out) const {
    setObject(out);
    put(out, "type", type);
    put(out, "subtype", subtype);
    put(out, "manufacturer", manufacturer);
}

AudioUnitIdentity AudioUnitIdentity::fromJSON(const Value& in) {
    requireObject(in);
    AudioUnitIdentity identity;
    identity.type = required<std::uint32_t>(in, "type");
    identity.subtype = required<std::uint32_t>(in, "subtype");
    identity.manufacturer = required<std::uint32_t>(in, "manufacturer");
    return identity;
}

// ---- PluginInsert ----

void PluginInsert::validate() const {
    if (name.size() > maxTextBytes || vendor.size() > maxTextBytes)
        throw PodcastError(invalidInsert);
    if (componentState.size() > maxStateBytes || controllerState.size() > maxStateBytes)
        throw PodcastError(invalidInsert);
    if (parameters.size() > maxParameters)
        throw PodcastError(invalidInsert);
    for (const auto& [key, value] : parameters) {
        // NaN fails the range test as well.
        if (!parameterIndex(key) || !std::isfinite(value) || !(value >= 0.0 && value <= 1.0))
            throw PodcastError(invalidInsert);
    }

    if (format == PluginFormat::audioUnit) {
        // The identity must be present before its key is compared. classID has to repeat that key
        // exactly, upper case included, and the fields that belong to VST3 must be empty.
        if (!audioUnit || !bundlePath.empty() || classID != audioUnit->key() || !controllerState.empty())
            throw PodcastError(invalidAudioUnit);
        audioUnit->validate();
        return;
    }

    if (audioUnit)
        throw PodcastError(invalidVST3);
    // Judges the text of the path only, not whether a bundle exists there. The empty test has to
    // come before front(), and the suffix is compared with case, so "/x/Delay.VST3" is refused.
    if (bundlePath.empty() || bundlePath.front() != '/' || !endsWith(bundlePath, ".vst3") ||
        bundlePath.size() > maxBundlePathBytes)
        throw PodcastError(invalidVST3);
    if (classID.size() != 32)
        throw PodcastError(invalidVST3);
    for (char c : classID)
        if (!isHexDigit(c))
            throw PodcastError(invalidVST3);
    // Dereferencing is allowed here because the loop above has already refused every key that does
    // not parse. The tighter 32-bit limit is for VST3 alone: 4294967295 passes, 4294967296 throws.
    for (const auto& entry : parameters)
        if (*parameterIndex(entry.first) > std::numeric_limits<std::uint32_t>::max())
            throw PodcastError(invalidVST3);
}

void PluginInsert::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "bundlePath", bundlePath);
    put(out, "classID", classID);
    put(out, "name", name);
    put(out, "vendor", vendor);
    put(out, "bypassed", bypassed);
    put(out, "componentState", componentState);
    put(out, "controllerState", controllerState);
    put(out, "parameters", parameters);
    put(out, "format", format);
    put(out, "audioUnit", audioUnit);
}

PluginInsert PluginInsert::fromJSON(const Value& in) {
    requireObject(in);
    PluginInsert insert;
    insert.id = required<Base::UUID>(in, "id");
    insert.bundlePath = required<std::string>(in, "bundlePath");
    insert.classID = required<std::string>(in, "classID");
    insert.name = required<std::string>(in, "name");
    insert.vendor = required<std::string>(in, "vendor");
    insert.bypassed = required<bool>(in, "bypassed");
    insert.componentState = required<Base::Bytes>(in, "componentState");
    insert.controllerState = required<Base::Bytes>(in, "controllerState");
    insert.parameters = required<std::map<std::string, double>>(in, "parameters");
    // A document without "format" is read as VST3. If it carries an "audioUnit" all the same,
    // validate refuses it later.
    insert.format = optionalOr<PluginFormat>(in, "format", PluginFormat::vst3);
    insert.audioUnit = optional<AudioUnitIdentity>(in, "audioUnit");
    return insert;
}

// ---- session rules ----

void validateSessionInserts(const Session& session) {
    // Pointers into the session, valid only while it stays unchanged. Their order, master first,
    // decides which of several invalid inserts is reported.
    std::vector<const InsertSlots*> channels;
    channels.reserve(1 + session.tracks.size() + session.subgroups.size());
    channels.push_back(&session.masterInserts);
    for (const auto& track : session.tracks)
        channels.push_back(&track.inserts);
    for (const auto& subgroup : session.subgroups)
        channels.push_back(&subgroup.inserts);

    // Empty slots count as entries, so a channel without any insert still needs four of them.
    for (const auto* slots : channels)
        if (slots->size() != insertSlotCount)
            throw PodcastError("Jeder Kanal benötigt genau vier Insert-Slots.");

    const char* const duplicateOrTooLarge =
        "Plug-in-IDs sind doppelt oder der gespeicherte Zustand ist zu groß.";
    constexpr std::size_t maxSessionStateBytes = 25'165'824;
    std::set<Base::UUID> ids;
    std::size_t stateBytes = 0;
    for (const auto* slots : channels) {
        for (const auto& slot : *slots) {
            if (!slot)
                continue;
            // The set spans all channels, so the same id on two different tracks is refused as
            // well.
            if (!ids.insert(slot->id).second)
                throw PodcastError(duplicateOrTooLarge);
            // The total is tested after each insert. The limit equals three states of the largest
            // permitted size, 3 x 8'388'608 bytes; one byte more throws.
            if (__builtin_add_overflow(stateBytes, slot->componentState.size(), &stateBytes) ||
                __builtin_add_overflow(stateBytes, slot->controllerState.size(), &stateBytes) ||
                stateBytes > maxSessionStateBytes)
                throw PodcastError(duplicateOrTooLarge);
        }
    }

    // Runs last, so a wrong slot count or a repeated id on any channel is reported before an
    // insert's own error.
    for (const auto* slots : channels)
        for (const auto& slot : *slots)
            if (slot)
                slot->validate();
}

// ---- InsertChannel ----

std::string InsertChannel::key() const {
    switch (kind) {
    case Kind::track:
        return trackID.text();
    case Kind::subgroup:
        return "subgroup" + std::to_string(subgroupID);
    case Kind::master:
        return "master";
    }
    return {};
}

bool InsertChannel::operator==(const InsertChannel& other) const {
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::track:
        return trackID == other.trackID;
    case Kind::subgroup:
        return subgroupID == other.subgroupID;
    case Kind::master:
        return true;
    }
    return false;
}

} // namespace PodcastCore

std::size_t
std::hash<PodcastCore::InsertChannel>::operator()(const PodcastCore::InsertChannel& channel) const noexcept {
    using Kind = PodcastCore::InsertChannel::Kind;
    // Only the payload that operator== compares for this kind may enter the hash. Mixing in the
    // other one could give equal channels different hashes and lose them in an unordered
    // container.
    std::size_t seed = static_cast<std::size_t>(channel.kind);
    switch (channel.kind) {
    case Kind::track:
        return seed ^ (std::hash<Base::UUID>{}(channel.trackID) << 2);
    case Kind::subgroup:
        return seed ^ (std::hash<std::int64_t>{}(channel.subgroupID) << 2);
    case Kind::master:
        return seed;
    }
    return seed;
}

std::size_t std::hash<PodcastCore::AudioUnitIdentity>::operator()(
    const PodcastCore::AudioUnitIdentity& identity) const noexcept {
    // Type takes the upper 32 bits and subtype the lower 32, so neither disturbs the other. The
    // cast must come before the shift, since shifting a 32-bit value by 32 is undefined.
    std::uint64_t high = (static_cast<std::uint64_t>(identity.type) << 32) | identity.subtype;
    return std::hash<std::uint64_t>{}(high) ^
           (std::hash<std::uint32_t>{}(identity.manufacturer) * 0x9E3779B97F4A7C15ULL);
}
