/*
 * Derives the sound tracks that accompany the camera pictures, and turns the sound of one video
 * clip into an audio clip of its own. synchronizeVideoAudio rebuilds the clip list of every track
 * with a videoTrackID from the linked video clips, so position, offset and length on the sound
 * side are overwritten by the picture's values. detachAudio works on a copy of the session, runs
 * that rebuild both before and after it sets audioDetached, and replaces the session only once
 * validate has passed. The remaining functions look up a clip's sound and map channel indices.
 */
#include "PodcastCore/Video/VideoOriginalAudio.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace PodcastCore {

namespace {

const char* incompleteSound = "Verknüpfter Kamera-Originalton ist unvollständig.";
const char* noLinkedSound = "Dieser Videoclip hat keinen verknüpften Originalton.";

// The random id says nothing about the picture; videoTrackID is what later runs use to find this
// track again. Two channels match the stereo sound that synchronizeVideoAudio insists on.
Track newCameraSoundTrack(const VideoTrack& video) {
    Track t;
    t.videoTrackID = video.id;
    t.id = Base::UUID::random();
    t.name = video.name + " · O-Ton";
    t.color = 6;
    t.channels = 2;
    return t; // every other field keeps the plain track's default
}

// Sets only the name; synchronizeVideoAudio fills in id, asset and position for new and reused
// clips alike.
Clip newCameraSoundClip(const VideoClip& v) {
    Clip c;
    c.name = v.name + " · O-Ton";
    return c;
}

// offset + length within frames, for clip numbers that were never checked.
bool withinSource(const VideoClip& v, std::int64_t frames) {
    // Added in 128 bits, since two large 64-bit values could overflow. Ending exactly on the last
    // frame is allowed: offset 100 with length 50 fits 150 frames but not 149.
    return static_cast<__int128>(v.offset) + v.length <= frames;
}

// Gives an index instead of an iterator, so that it stays usable after push_back moves the
// vector's storage; -1 means no match.
std::ptrdiff_t firstTrackIndex(const std::vector<Track>& tracks, auto&& matches) {
    auto it = std::find_if(tracks.begin(), tracks.end(), matches);
    return it == tracks.end() ? -1 : it - tracks.begin();
}

} // namespace

std::uint32_t AudioChannelLayout::renderIndex(std::int64_t index) {
    if (index <= 11)
        return index < 0 ? 0u : static_cast<std::uint32_t>(index);
    // Tested before adding. 4294967290 is the last index that still maps exactly, to 4294967295.
    if (index > static_cast<std::int64_t>(UINT32_MAX) - 5)
        return UINT32_MAX;
    // The first shifted index is 12, which becomes 17; results 12 to 16 never occur.
    return static_cast<std::uint32_t>(index + 5);
}

// Does not look at audioDetached, so a detached clip still finds the sound it was filmed with.
// attachedAudio adds that test.
std::optional<AudioAsset> Session::originalAudio(const VideoClip& clip) const {
    auto movie = video.asset(clip.assetID);
    if (!movie || !movie->audioAssetID)
        return std::nullopt;
    return asset(*movie->audioAssetID);
}

std::optional<AudioAsset> Session::attachedAudio(const VideoClip& clip) const {
    if (clip.audioDetached)
        return std::nullopt;
    return originalAudio(clip);
}

// For each video track this collects the clips with attached sound, finds or creates the matching
// sound track, and rebuilds its clip list, carrying over the settings of earlier sound clips where
// one fits.
void Session::synchronizeVideoAudio() {
    // Built on a copy of the track list and assigned at the end, so that a throw leaves the session whole.
    std::vector<Track> result = tracks.items();

    // The current camera sound clips, in track and clip order: the first of equal ids counts.
    std::unordered_map<Base::UUID, const Clip*> byID;
    std::unordered_map<Base::UUID, std::vector<const Clip*>> byAsset;
    // The maps point into the session's own tracks. They stay valid because only result is edited
    // until the final assignment.
    for (const auto& track : tracks) {
        if (!track.videoTrackID)
            continue;
        for (const auto& clip : track.clips) {
            byID.emplace(clip.id, &clip);
            byAsset[clip.assetID].push_back(&clip);
        }
    }

    std::unordered_set<std::int64_t> videoTrackIDs;
    for (const auto& v : video.tracks)
        videoTrackIDs.insert(v.id);
    // Sound tracks whose video track is gone disappear together with their clips; ordinary audio
    // tracks have no videoTrackID and are kept.
    std::erase_if(result,
                  [&](const Track& t) { return t.videoTrackID && !videoTrackIDs.contains(*t.videoTrackID); });

    std::unordered_map<Base::UUID, const VideoAsset*> movies;
    for (const auto& a : video.assets)
        movies.emplace(a.id, &a); // the first of equal ids, as the timeline's own lookup

    // The clips of each track by start (equal starts in list order, as clipsOn), without copying them.
    const auto& pictures = std::as_const(video).clips;
    const auto order = video.clipOrder();
    for (const auto& videoTrack : video.tracks) {
        std::vector<std::pair<const VideoClip*, Base::UUID>> linked;
        if (auto onTrack = order.find(videoTrack.id); onTrack != order.end())
            for (std::size_t i : onTrack->second) {
                const VideoClip& v = pictures[i];
                if (v.audioDetached)
                    continue;
                auto movie = movies.find(v.assetID);
                if (movie != movies.end() && movie->second->audioAssetID)
                    linked.emplace_back(&v, *movie->second->audioAssetID);
            }
        auto index = firstTrackIndex(result, [&](const Track& t) { return t.videoTrackID == videoTrack.id; });
        if (index < 0) {
            // A sound track is created only when there is something to put on it. An existing one
            // stays even with nothing linked, with an empty clip list, and detachAudio can then
            // take it over.
            if (linked.empty())
                continue;
            result.push_back(newCameraSoundTrack(videoTrack));
            index = static_cast<std::ptrdiff_t>(result.size()) - 1;
        }

        std::vector<Clip> clips;
        clips.reserve(linked.size());
        for (const auto& [picture, soundID] : linked) {
            const VideoClip& v = *picture;
            const AudioAsset* sound = findAsset(soundID);
            // One unusable sound stops the whole rebuild: it must exist, be stereo and reach to
            // the end of the clip's source range.
            if (!sound || sound->channels != 2 || !withinSource(v, sound->frames))
                throw PodcastError(incompleteSound);
            const Clip* base = nullptr;
            if (auto it = byID.find(v.id); it != byID.end()) {
                base = it->second;
            } else if (auto same = byAsset.find(soundID); same != byAsset.end()) {
                // No sound clip has this id yet, as after a split. If a clip with offset 0 and
                // length 100 is cut at 40, the new right half has offset 40 and length 60; the old
                // sound clip covers it and passes on its settings. The first covering clip wins.
                for (const Clip* c : same->second) {
                    bool covers = c->offset <= v.offset && static_cast<__int128>(c->offset) + c->length >=
                                                               static_cast<__int128>(v.offset) + v.length;
                    if (covers) {
                        base = c;
                        break;
                    }
                }
            }
            Clip c = base ? *base : newCameraSoundClip(v);
            if (base) {
                // A fade survives only on an edge that did not move in the source.
                if (base->offset != v.offset)
                    c.fadeIn = 0;
                // Compares the end in the source, not the length. In the split above, the right
                // half ends at 100 as before and keeps its fade-out, while the left half now ends
                // at 40 and loses it.
                if (static_cast<__int128>(base->offset) + base->length !=
                    static_cast<__int128>(v.offset) + v.length)
                    c.fadeOut = 0;
            }
            // Sharing the id is what ties sound to picture: the next run finds its settings by it,
            // and detachAudio finds the sound clip by it.
            c.id = v.id;
            c.assetID = soundID;
            c.start = v.start;
            c.offset = v.offset;
            c.length = v.length;
            c.normalize(sound->frames);
            clips.push_back(std::move(c));
        }
        Track& target = result[static_cast<std::size_t>(index)];
        // An unchanged track keeps its clip list, shared with the session it came from and its snapshots.
        if (!(std::as_const(target).clips == clips))
            target.clips = std::move(clips);
        target.armed = false;
    }
    tracks = std::move(result);
}

// Returns the id of the track that received the sound and the id of the new clip. The first
// rebuild makes sure that the linked sound clip exists and is current before it is copied.
std::pair<Base::UUID, Base::UUID> Session::detachAudio(const Base::UUID& videoClipID) {
    Session copy = *this;

    auto clipIt = std::find_if(copy.video.clips.begin(), copy.video.clips.end(),
                               [&](const VideoClip& c) { return c.id == videoClipID; });
    if (clipIt == copy.video.clips.end() || clipIt->audioDetached)
        throw PodcastError(noLinkedSound);
    auto movie = copy.video.asset(clipIt->assetID);
    if (!movie || !movie->audioAssetID || !copy.findAsset(*movie->audioAssetID))
        throw PodcastError(noLinkedSound);
    const Base::UUID soundID = *movie->audioAssetID;
    const std::int64_t videoTrackID = clipIt->trackID;
    // An index does not depend on where the clip array keeps its storage, unlike the iterator.
    const auto clipIndex = clipIt - copy.video.clips.begin();

    copy.synchronizeVideoAudio();

    const std::vector<Track>& afterSync = copy.tracks.items();
    auto soundIndex =
        firstTrackIndex(afterSync, [&](const Track& t) { return t.videoTrackID == videoTrackID; });
    if (soundIndex < 0)
        throw PodcastError("Verknüpfter Originalton fehlt.");
    // Copied by value: the second rebuild replaces copy.tracks, and the track's settings are still
    // needed for the detached track.
    const Track soundTrack = afterSync[static_cast<std::size_t>(soundIndex)];
    auto soundClip = std::find_if(soundTrack.clips.begin(), soundTrack.clips.end(),
                                  [&](const Clip& c) { return c.id == videoClipID; });
    if (soundClip == soundTrack.clips.end())
        throw PodcastError("Verknüpfter Originalton fehlt.");

    // A locked group blocks the operation if it holds either the video track or its sound track.
    for (const auto& group : copy.editGroups) {
        bool holdsVideo = std::find(group.videoTracks.begin(), group.videoTracks.end(), videoTrackID) !=
                          group.videoTracks.end();
        bool holdsSound = std::find(group.audioTracks.begin(), group.audioTracks.end(), soundTrack.id) !=
                          group.audioTracks.end();
        if (group.locked && (holdsVideo || holdsSound))
            throw PodcastError("Die Schnittgruppe vor dem Audio-Trennen entsperren.");
    }

    // Keeps the linked clip's settings under an id of its own, because the old id belongs to the
    // video clip. linkedVideoClipID records the origin.
    Clip detached = *soundClip;
    detached.id = Base::UUID::random();
    detached.assetID = soundID;
    detached.linkedVideoClipID = videoClipID;

    copy.video.clips[static_cast<std::size_t>(clipIndex)].audioDetached = true;
    for (auto& a : copy.assets)
        if (a.id == soundID) {
            a.detachedFromVideo = true;
            break;
        }

    // With the flag set, the clip no longer counts as linked, so this run takes its sound off the
    // linked track.
    copy.synchronizeVideoAudio();

    std::vector<Track> result = copy.tracks.items();
    // Clearing videoTrackID takes the track out of synchronizeVideoAudio's reach; otherwise the
    // next rebuild would overwrite the detached clips.
    auto named = [](Track t, std::int64_t videoTrack) {
        t.clips = {};
        t.videoTrackID.reset();
        t.detachedVideoTrackID = videoTrack;
        t.name += " · getrennt";
        return t;
    };
    // Further clips detached from the same video track land on the track that already took the
    // first one.
    auto target =
        firstTrackIndex(result, [&](const Track& t) { return t.detachedVideoTrackID == videoTrackID; });
    if (target < 0) {
        auto emptied = firstTrackIndex(result, [&](const Track& t) { return t.id == soundTrack.id; });
        // If the linked track has just lost its last clip, it is converted in place. It keeps its
        // id and position, and the track count does not grow, so this works even with 28 tracks.
        if (emptied >= 0 && result[static_cast<std::size_t>(emptied)].clips.empty()) {
            result[static_cast<std::size_t>(emptied)] = named(soundTrack, videoTrackID);
            target = emptied;
        } else if (result.size() > 27) {
            throw PodcastError("Alle 28 Mixerkanäle sind belegt. Vor dem Trennen eine Audiospur freigeben.");
        } else {
            // The linked track still has clips and stays, so the new track and its inserts need
            // ids of their own.
            Track added = named(soundTrack, videoTrackID);
            added.id = Base::UUID::random();
            for (auto& slot : added.inserts)
                if (slot)
                    slot->id = Base::UUID::random();
            result.push_back(std::move(added));
            target = static_cast<std::ptrdiff_t>(result.size()) - 1;
        }
    }
    const Base::UUID targetID = result[static_cast<std::size_t>(target)].id;
    result[static_cast<std::size_t>(target)].clips.push_back(detached);

    // The target is in the set from the start: a track converted in place keeps its id and would
    // otherwise remain in its edit groups.
    std::unordered_set<Base::UUID> dropped{targetID};
    // Removes a linked track left empty, which happens when an earlier detached track took the
    // clip.
    std::erase_if(result, [&](const Track& t) {
        bool empty = t.videoTrackID == videoTrackID && t.clips.empty();
        if (empty)
            dropped.insert(t.id);
        return empty;
    });
    for (auto& group : copy.editGroups)
        std::erase_if(group.audioTracks, [&](const Base::UUID& id) { return dropped.contains(id); });
    // A group of one video track and its sound track drops to one member here and is removed.
    std::erase_if(copy.editGroups,
                  [](const EditGroup& g) { return g.audioTracks.size() + g.videoTracks.size() < 2; });
    copy.tracks = std::move(result);

    copy.validate();
    *this = std::move(copy);
    return {targetID, detached.id};
}

} // namespace PodcastCore
