#pragma once

// The record of the sessions the user worked with most recently, newest first: a JSON array the settings
// keep under one key.

#include "Base/Date.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

struct RecentSession {
    Base::UUID id;
    std::string path;
    std::string title;
    Base::Date lastUsed; // stored as seconds since 2001-01-01 UTC

    bool operator==(const RecentSession&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static RecentSession fromJSON(const Base::JSON::Value& in);
};

namespace RecentSessionList {

inline constexpr std::size_t limit = 20;

// The stored list cut to its first `limit` entries; throws Base::JSON::DecodingError.
std::vector<RecentSession> decodeText(std::string_view text);
// Compact JSON text.
std::string encodeText(const std::vector<RecentSession>& entries);

} // namespace RecentSessionList

} // namespace PodcastCore
