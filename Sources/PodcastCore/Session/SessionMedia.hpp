#pragma once

// The media pool as the pool browser lists it, and the payload a dragged pool entry carries.

#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

enum class SessionMediaKind { audio, video };

struct SessionMediaReference {
    SessionMediaKind kind = SessionMediaKind::audio;
    Base::UUID id;

    bool operator==(const SessionMediaReference&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static SessionMediaReference fromJSON(const Base::JSON::Value& in);
};

struct SessionMediaEntry {
    SessionMediaReference reference;
    std::string name;
    std::int64_t duration = 0; // frames at 48 kHz
    std::int64_t uses = 0;     // clips on the timeline that play it

    // The kind's name followed by the upper-case asset id.
    std::string id() const;
    bool operator==(const SessionMediaEntry&) const = default;
};

// What a pool entry dragged within the studio carries.
struct SessionMediaDrag {
    static constexpr std::string_view pasteboardType = "com.korvelbrenhal.session-media";

    std::string project; // working folder of the session the medium comes from
    SessionMediaReference reference;

    bool operator==(const SessionMediaDrag&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static SessionMediaDrag fromJSON(const Base::JSON::Value& in);

    // The payload text, keys in the order "project", "reference" ("kind", "id").
    std::string encoded() const;
    // Nothing when the payload is not a pool medium (missing key, unknown kind, bad UUID, not JSON).
    static std::optional<SessionMediaDrag> decode(std::string_view payload);
};

// The pool's order: the German collation with case ignored first and digit runs compared by value;
// names that differ only in case still get a fixed order. Negative, zero or positive like strcmp.
int compareMediaNames(std::string_view a, std::string_view b);

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::SessionMediaKind> {
    static constexpr std::pair<PodcastCore::SessionMediaKind, std::string_view> table[] = {
        {PodcastCore::SessionMediaKind::audio, "audio"},
        {PodcastCore::SessionMediaKind::video, "video"},
    };
};
