#pragma once

#include "Base/JSONCoding.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore {

struct Session;

enum class PluginFormat { vst3, audioUnit };

// "VST3" / "AU".
std::string_view title(PluginFormat format);

inline constexpr std::array<PluginFormat, 2> allPluginFormats{PluginFormat::vst3, PluginFormat::audioUnit};

// The component description of an Audio Unit effect: three four-character codes.
struct AudioUnitIdentity {
    std::uint32_t type = 0;
    std::uint32_t subtype = 0;
    std::uint32_t manufacturer = 0;

    bool operator==(const AudioUnitIdentity&) const = default;

    // 24 upper-case hexadecimal digits: type, subtype, manufacturer, eight digits each. The plug-in
    // catalogue computes the same key, so stored inserts and catalogue entries match by it.
    std::string key() const;
    // Only effects ('aufx') with non-zero subtype and manufacturer are hosted.
    void validate() const;

    void toJSON(Base::JSON::Value& out) const;
    static AudioUnitIdentity fromJSON(const Base::JSON::Value& in);
};

inline constexpr std::uint32_t audioUnitEffectType = 0x61756678; // 'aufx'

// One effect insert as stored in the session document.
struct PluginInsert {
    PluginFormat format = PluginFormat::vst3;
    std::optional<AudioUnitIdentity> audioUnit;
    Base::UUID id;
    std::string bundlePath;
    std::string classID;
    std::string name;
    std::string vendor;
    bool bypassed = false;
    Base::Bytes componentState;
    Base::Bytes controllerState;
    std::map<std::string, double> parameters;

    bool operator==(const PluginInsert&) const = default;

    // Throws PodcastError with the first failing rule (bounds of texts, states and parameters, then the
    // format's own rules).
    void validate() const;

    void toJSON(Base::JSON::Value& out) const;
    static PluginInsert fromJSON(const Base::JSON::Value& in);
};

// A channel's slot array: four slots in a valid session, an absent value is an empty slot.
using InsertSlots = std::vector<std::optional<PluginInsert>>;
inline constexpr std::size_t insertSlotCount = 4;
inline InsertSlots emptyInsertSlots() {
    return InsertSlots(insertSlotCount);
}

// The session's insert rules, in this order: four slots on the master, every track and every subgroup;
// distinct insert ids and at most 24 MiB of saved state over all inserts; every insert valid (master,
// then tracks, then subgroups). Throws PodcastError.
void validateSessionInserts(const Session& session);

// The mixer channel a slot array belongs to: a track, a subgroup or the master.
struct InsertChannel {
    enum class Kind { track, subgroup, master };

    Kind kind = Kind::master;
    Base::UUID trackID;          // only for track
    std::int64_t subgroupID = 0; // only for subgroup

    static InsertChannel track(const Base::UUID& id) { return {Kind::track, id, 0}; }
    static InsertChannel subgroup(std::int64_t id) { return {Kind::subgroup, {}, id}; }
    static InsertChannel master() { return {Kind::master, {}, 0}; }

    // Canonical upper-case UUID, "subgroup<id>" or "master".
    std::string key() const;

    // By case and payload; the payload of other cases plays no part.
    bool operator==(const InsertChannel& other) const;
};

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::PluginFormat> {
    static constexpr std::pair<PodcastCore::PluginFormat, std::string_view> table[] = {
        {PodcastCore::PluginFormat::vst3, "vst3"},
        {PodcastCore::PluginFormat::audioUnit, "audioUnit"},
    };
};

template <> struct std::hash<PodcastCore::AudioUnitIdentity> {
    std::size_t operator()(const PodcastCore::AudioUnitIdentity& identity) const noexcept;
};

template <> struct std::hash<PodcastCore::InsertChannel> {
    std::size_t operator()(const PodcastCore::InsertChannel& channel) const noexcept;
};
