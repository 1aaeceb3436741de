/*
 * Finds the edit group that the current selection works on, joins overlapping groups for it, and
 * saves or removes groups. The lookups only read the store: groupedSelection builds on
 * activeEditGroup and returns a changed copy of the session without committing it. Saving and
 * removing also work on a copy, but hand it to the store's commit, and only while editing is
 * allowed.
 */
#include "KorvelPodcast/Production/StudioEditGroups.hpp"

#include "Base/Unicode.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <algorithm>
#include <exception>
#include <vector>

namespace KorvelPodcast::StudioEditGroups {

namespace {

using PodcastCore::EditGroup;
using PodcastCore::Session;
namespace GroupRules = PodcastCore::EditGroupEdits;

// Counted in UTF-8 bytes, not characters: 250 letters such as ä, at two bytes each, fill it.
constexpr std::size_t nameBytes = 500;

bool sharesTrack(const EditGroup& group, const std::set<Base::UUID>& tracks) {
    return std::any_of(group.audioTracks.begin(), group.audioTracks.end(),
                       [&](const Base::UUID& id) { return tracks.count(id) != 0; });
}

} // namespace

// The first rule that applies decides: the selected video clip while video editing has the focus,
// then the selected audio clip, then the edited tracks. A clip whose track yields no group ends
// the search with no group. A selected id found on no track falls through to the last rule, where
// the first enabled group in session order wins.
std::optional<EditGroup> activeEditGroup(const StudioStore& store) {
    const Session& session = store.session();
    if (store.selection().videoEditingFocused())
        if (auto clip = Editing::selectedVideo(store))
            return GroupRules::groupVideo(clip->trackID, session);
    if (store.selection().selectedClip())
        for (const auto& track : session.tracks)
            for (const auto& clip : track.clips)
                if (clip.id == *store.selection().selectedClip())
                    return GroupRules::groupAudio(track.id, session);
    const std::set<Base::UUID> edited = store.editTrackIDs();
    for (const auto& group : session.editGroups)
        if (group.enabled && sharesTrack(group, edited))
            return group;
    return std::nullopt;
}

// Returns the session with all groups touched by the edit replaced by one merged group, and that
// group's id.
std::optional<std::pair<Session, Base::UUID>> groupedSelection(const StudioStore& store) {
    const std::optional<EditGroup> active = activeEditGroup(store);
    if (!active)
        return std::nullopt;
    Session copy = store.session();
    const std::set<Base::UUID> edited = store.editTrackIDs();
    std::set<Base::UUID> members;
    std::set<Base::UUID> audio(edited.begin(), edited.end());
    std::set<std::int64_t> video;
    bool locked = false;
    // Only the edited tracks pull a group in, not tracks gained on the way. With A edited and the
    // enabled groups A+B, A+C and B+D, the result covers A, B and C, while B+D stays as it is.
    for (const auto& group : std::as_const(copy).editGroups) {
        if (!group.enabled || (group.id != active->id && !sharesTrack(group, edited)))
            continue;
        members.insert(group.id);
        audio.insert(group.audioTracks.begin(), group.audioTracks.end());
        video.insert(group.videoTracks.begin(), group.videoTracks.end());
        // One locked member is enough to lock the merged group.
        locked = locked || group.locked;
    }
    EditGroup merged;
    merged.id = Base::UUID::random();
    merged.name = selectionName;
    merged.audioTracks.assign(audio.begin(), audio.end());
    std::sort(merged.audioTracks.begin(), merged.audioTracks.end(),
              [](const Base::UUID& a, const Base::UUID& b) { return a.text() < b.text(); });
    merged.videoTracks.assign(video.begin(), video.end());
    merged.enabled = true;
    merged.locked = locked;
    std::vector<EditGroup> kept;
    // The ids are collected beforehand, so the groups can be moved out of the copy here; its
    // emptied list is replaced right after.
    for (auto& group : copy.editGroups)
        if (!members.count(group.id))
            kept.push_back(std::move(group));
    kept.push_back(merged);
    copy.editGroups = std::move(kept);
    return std::make_pair(std::move(copy), merged.id);
}

// Without an id a new group is created; a known id replaces that group in place, and an unknown
// one is appended under the given id. Returns the id only if the commit succeeded.
std::optional<Base::UUID> saveEditGroup(StudioStore& store, std::optional<Base::UUID> id, std::string name,
                                        const std::set<Base::UUID>& audio,
                                        const std::set<std::int64_t>& video, bool enabled, bool locked) {
    if (!store.canEdit())
        return std::nullopt;
    Session next = store.session();
    EditGroup group;
    group.id = id.value_or(Base::UUID::random());
    group.name = std::string(Base::Unicode::truncateUTF8(Base::Unicode::trimWhitespace(name), nameBytes));
    // Collected from the session and not from the arguments: ids of tracks that no longer exist
    // drop out, and the order is that of the session.
    for (const auto& track : std::as_const(next).tracks)
        if (audio.count(track.id))
            group.audioTracks.push_back(track.id);
    for (const auto& track : std::as_const(next).video.tracks)
        if (video.count(track.id))
            group.videoTracks.push_back(track.id);
    group.enabled = enabled;
    group.locked = locked;
    auto place = std::find_if(next.editGroups.begin(), next.editGroups.end(),
                              [&](const EditGroup& g) { return g.id == group.id; });
    if (place != next.editGroups.end())
        *place = group;
    else
        next.editGroups.push_back(group);
    StudioStore::CommitOptions options;
    options.affectsAudio = false;
    // Lets a refusal arrive as an exception, whose text becomes the production error below. A
    // commit that merely returns false sets no error.
    options.throws = true;
    options.message = "Schnittgruppe gespeichert.";
    try {
        if (!store.commit(std::move(next), options))
            return std::nullopt;
    } catch (const std::exception& error) {
        production(store).setError(std::string(error.what()));
        return std::nullopt;
    }
    // Success also clears the error an earlier attempt left behind.
    production(store).setError(std::nullopt);
    return group.id;
}

void removeEditGroup(StudioStore& store, const Base::UUID& id) {
    if (!store.canEdit())
        return;
    // Changed as a copy, so the early return for an unknown id leaves the store untouched.
    Session next = store.session();
    const auto before = next.editGroups.size();
    std::erase_if(next.editGroups, [&](const EditGroup& group) { return group.id == id; });
    // Nothing to remove: no undo step and no unsaved mark.
    if (next.editGroups.size() == before)
        return;
    StudioStore::CommitOptions options;
    options.affectsAudio = false;
    options.validate = false;
    store.commit(std::move(next), options);
}

} // namespace KorvelPodcast::StudioEditGroups
