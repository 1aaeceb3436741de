/*
 * Stores edit groups as JSON, checks them against the session's tracks and guards edits that touch
 * a group's tracks. Validation looks at one session and makes sure that enabled groups share no
 * track, which lets the lookup by track stop at the first match. The transition check compares the
 * session before and after an edit and throws if a group's clips changed in a way its state
 * forbids.
 */
#include "PodcastCore/Editing/EditGroup.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <optional>
#include <set>

namespace PodcastCore {

using namespace Base::JSON;

void EditGroup::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "name", name);
    put(out, "audioTracks", audioTracks);
    put(out, "videoTracks", videoTracks);
    put(out, "enabled", enabled);
    put(out, "locked", locked);
}

// The keys must stay the same as those in `toJSON`, or saved groups can no longer be read.
EditGroup EditGroup::fromJSON(const Value& in) {
    requireObject(in);
    EditGroup group;
    group.id = required<Base::UUID>(in, "id");
    group.name = required<std::string>(in, "name");
    group.audioTracks = required<std::vector<Base::UUID>>(in, "audioTracks");
    group.videoTracks = required<std::vector<std::int64_t>>(in, "videoTracks");
    group.enabled = required<bool>(in, "enabled");
    group.locked = required<bool>(in, "locked");
    return group;
}

namespace EditGroupEdits {

namespace {
constexpr std::size_t maxGroups = 32;
constexpr std::size_t maxNameBytes = 500;

template <class T> bool hasDuplicate(const std::vector<T>& values) {
    // `insert` reports false in `second` for a value already seen, so the search stops at the
    // first repeat.
    std::set<T> seen;
    for (const auto& v : values)
        if (!seen.insert(v).second)
            return true;
    return false;
}
} // namespace

// Limits on the whole list come first, then each group on its own, then overlap with the groups
// before it. The first failure throws.
void validate(const Session& session) {
    const auto& groups = session.editGroups;
    if (groups.size() > maxGroups)
        throw PodcastError("Zu viele oder doppelte Schnittgruppen.");
    std::set<Base::UUID> ids;
    for (const auto& group : groups)
        ids.insert(group.id);
    // The set drops repeated ids, so it is smaller than the list exactly when two groups share
    // one.
    if (ids.size() < groups.size())
        throw PodcastError("Zu viele oder doppelte Schnittgruppen.");

    std::set<Base::UUID> audioTrackIDs;
    for (const auto& track : session.tracks)
        audioTrackIDs.insert(track.id);
    std::set<std::int64_t> videoTrackIDs;
    for (const auto& track : session.video.tracks)
        videoTrackIDs.insert(track.id);

    std::set<Base::UUID> takenAudio;
    std::set<std::int64_t> takenVideo;
    for (const auto& group : groups) {
        // A group needs two tracks in total, so one audio and one video track are enough. The name
        // limit counts bytes, and an umlaut in UTF-8 takes two.
        bool valid = !group.name.empty() && group.name.size() <= maxNameBytes &&
                     group.audioTracks.size() + group.videoTracks.size() >= 2 &&
                     !hasDuplicate(group.audioTracks) && !hasDuplicate(group.videoTracks) &&
                     std::all_of(group.audioTracks.begin(), group.audioTracks.end(),
                                 [&](const Base::UUID& id) { return audioTrackIDs.count(id) > 0; }) &&
                     std::all_of(group.videoTracks.begin(), group.videoTracks.end(),
                                 [&](std::int64_t id) { return videoTrackIDs.count(id) > 0; });
        if (!valid)
            throw PodcastError("Ungültige Schnittgruppe: " + group.name);
        // Disabled groups must be well formed too, but may share tracks with other groups.
        if (!group.enabled)
            continue;
        for (const auto& id : group.audioTracks)
            if (takenAudio.count(id) > 0)
                throw PodcastError("Aktive Schnittgruppen dürfen sich nicht überschneiden.");
        for (std::int64_t id : group.videoTracks)
            if (takenVideo.count(id) > 0)
                throw PodcastError("Aktive Schnittgruppen dürfen sich nicht überschneiden.");
        // Added only after the checks, so a group is compared with earlier enabled groups and not
        // with itself.
        takenAudio.insert(group.audioTracks.begin(), group.audioTracks.end());
        takenVideo.insert(group.videoTracks.begin(), group.videoTracks.end());
    }
}

// Returns a copy of the group, or nothing if the track is in no enabled group. In a validated
// session at most one can match.
std::optional<EditGroup> groupAudio(const Base::UUID& audio, const Session& session) {
    for (const auto& group : session.editGroups)
        if (group.enabled &&
            std::find(group.audioTracks.begin(), group.audioTracks.end(), audio) != group.audioTracks.end())
            return group;
    return std::nullopt;
}

std::optional<EditGroup> groupVideo(std::int64_t video, const Session& session) {
    for (const auto& group : session.editGroups)
        if (group.enabled &&
            std::find(group.videoTracks.begin(), group.videoTracks.end(), video) != group.videoTracks.end())
            return group;
    return std::nullopt;
}

namespace {

const Track* findTrack(const Session& session, const Base::UUID& id) {
    for (const auto& track : session.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

bool hasVideoTrack(const Session& session, std::int64_t id) {
    for (const auto& track : session.video.tracks)
        if (track.id == id)
            return true;
    return false;
}

// Only where the clips lie and what they play count; fades, gain, colour and links do not.
bool sameClipLayout(const Track* a, const Track* b) {
    // A track missing on both sides counts as unchanged, one missing on a single side as changed.
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->clips.size() != b->clips.size())
        return false;
    // Clips are compared position by position, so a different stored order counts as a change even
    // if the clips are the same.
    for (std::size_t i = 0; i < a->clips.size(); ++i) {
        const Clip& x = a->clips[i];
        const Clip& y = b->clips[i];
        if (x.id != y.id || x.assetID != y.assetID || x.start != y.start || x.offset != y.offset ||
            x.length != y.length)
            return false;
    }
    return true;
}

// Each video track's clips in `clipsOn` order, made once per session on first use so that a check over
// many groups walks the clip list once instead of copying and sorting it per track.
class VideoClipsByTrack {
  public:
    // Only a reference is kept, so the timeline must outlive this object and must not change once
    // the order has been read.
    explicit VideoClipsByTrack(const VideoTimeline& video) : video_(video) {}

    bool same(std::int64_t track, VideoClipsByTrack& other) {
        const auto& mine = on(track);
        const auto& theirs = other.on(track);
        // Compares whole video clips with `==`, not just their layout as for audio. With both ends
        // given, `std::equal` also returns false when the counts differ.
        return std::equal(
            mine.begin(), mine.end(), theirs.begin(), theirs.end(),
            [&](std::size_t a, std::size_t b) { return video_.clips[a] == other.video_.clips[b]; });
    }

  private:
    const std::vector<std::size_t>& on(std::int64_t track) {
        if (!order_)
            order_ = video_.clipOrder();
        const auto found = order_->find(track);
        return found == order_->end() ? none_ : found->second;
    }

    const VideoTimeline& video_;
    std::optional<std::map<std::int64_t, std::vector<std::size_t>>> order_;
    // A member, so that `on` can return a reference for a track without clips.
    const std::vector<std::size_t> none_;
};

bool touched(const EditGroup& group, const Session& before, const Session& after,
             VideoClipsByTrack& beforeClips, VideoClipsByTrack& afterClips) {
    for (const auto& id : group.audioTracks)
        if (!sameClipLayout(findTrack(before, id), findTrack(after, id)))
            return true;
    for (std::int64_t id : group.videoTracks) {
        // Asked separately because a missing track and an empty one both yield no clips, so
        // comparing clips alone would not notice an empty track being added or removed.
        if (hasVideoTrack(before, id) != hasVideoTrack(after, id))
            return true;
        if (!beforeClips.same(id, afterClips))
            return true;
    }
    return false;
}

} // namespace

// Goes by the groups in `before`, so an edit cannot escape a lock by removing or unlocking the
// group in the same step. `grouped` says that the edit was made for the group as a whole.
void checkTransition(const Session& before, const Session& after, bool grouped) {
    // Shared by all groups, so each timeline is ordered at most once, and not at all if no check
    // needs it.
    VideoClipsByTrack beforeClips(before.video);
    VideoClipsByTrack afterClips(after.video);
    for (const auto& group : before.editGroups) {
        // A lock holds even while the group is disabled.
        if (!group.enabled && !group.locked)
            continue;
        if (!touched(group, before, after, beforeClips, afterClips))
            continue;
        // Tested before `grouped`, so a locked group refuses group-wide edits as well.
        if (group.locked)
            throw PodcastError("Schnittgruppe gesperrt: " + group.name);
        if (!grouped)
            throw PodcastError("Gemeinsam mit Schnittgruppe bearbeiten: " + group.name);
    }
}

} // namespace EditGroupEdits

} // namespace PodcastCore
