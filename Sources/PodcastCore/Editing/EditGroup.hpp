#pragma once

#include "Base/JSONCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

struct Session;

// Audio and video tracks cut together. While enabled, edits must cover all members; while locked, the
// members' clips must not change at all.
struct EditGroup {
    Base::UUID id;
    std::string name;
    std::vector<Base::UUID> audioTracks;
    std::vector<std::int64_t> videoTracks;
    bool enabled = false;
    bool locked = false;

    bool operator==(const EditGroup&) const = default;

    void toJSON(Base::JSON::Value& out) const;
    static EditGroup fromJSON(const Base::JSON::Value& in);
};

namespace EditGroupEdits {

// The session's groups: count, ids, names, members, no overlap of enabled groups. Throws PodcastError.
void validate(const Session& session);

// The first enabled group that lists the track (locked groups included).
std::optional<EditGroup> groupAudio(const Base::UUID& audio, const Session& session);
std::optional<EditGroup> groupVideo(std::int64_t video, const Session& session);

// Refuses an edit from `before` to `after` that changed the clips of a locked group ("Schnittgruppe
// gesperrt: <name>") or of an enabled group without being a whole-group edit ("Gemeinsam mit
// Schnittgruppe bearbeiten: <name>"). Only the groups of `before` are looked at.
void checkTransition(const Session& before, const Session& after, bool grouped);

} // namespace EditGroupEdits

} // namespace PodcastCore
