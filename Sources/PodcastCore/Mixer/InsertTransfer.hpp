#pragma once

// Moving and copying inserts between slots (Session::transferInsert, declared with Session), and the drag
// payload that names the source slot on the pasteboard. Any application can put data of the payload's type
// on the pasteboard, so reading it is strict and never throws.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore {

inline constexpr std::string_view pluginInsertPasteboardType = "com.korvelbrenhal.plugin-insert";

struct PluginDragSource {
    std::string channelKey; // InsertChannel::key() of the source channel
    std::int64_t slot = 0;
    Base::UUID insertID;
    bool copy = false;

    static PluginDragSource make(std::string channelKey, std::int64_t slot, Base::UUID insertID, bool copy);

    bool operator==(const PluginDragSource&) const = default;

    // Compact JSON with the keys in declared order: {"channelKey":…,"slot":…,"insertID":…,"copy":…}.
    std::string data() const;
    // No payload for bytes that are not such an object with all four keys of the right types.
    static std::optional<PluginDragSource> fromData(std::string_view bytes);

    void toJSON(Base::JSON::Value& out) const;
    static PluginDragSource fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
