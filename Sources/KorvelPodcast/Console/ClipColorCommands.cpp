/*
 * Recolours one clip, or a track together with its clips, by editing a copy of the store's session
 * and committing that copy. When the store refuses edits, the colour is not in the palette, or the
 * track or clip is unknown, the call ends before the commit, so nothing changes and no undo step
 * arises.
 */
#include "KorvelPodcast/Console/ClipColorUI.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <utility>

namespace KorvelPodcast {

// The command. A colour is no sound: no validation, no playback hand-over; one keyless undo step and one
// published session also for a whole track.
void setClipColor(StudioStore& store, const Base::UUID& trackID, const std::optional<Base::UUID>& clipID,
                  std::int64_t color) {
    if (!store.canEdit() || !PodcastCore::AudioClipColor::isPaletteID(color))
        return;
    const auto& tracks = store.session().tracks;
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const PodcastCore::Track& t) { return t.id == trackID; });
    if (found == tracks.end())
        return;
    const auto index = static_cast<std::size_t>(found - tracks.begin());
    // The index found in the live session fits the copy too, because both hold the tracks in the
    // same order; the iterator itself still points into the store and must not be used on the
    // copy.
    PodcastCore::Session next = store.session();
    PodcastCore::Track& track = next.tracks[index];
    if (clipID) {
        const auto& clips = std::as_const(track).clips;
        const auto clip = std::find_if(clips.begin(), clips.end(),
                                       [&](const PodcastCore::Clip& c) { return c.id == *clipID; });
        if (clip == clips.end())
            return;
        track.clips[static_cast<std::size_t>(clip - clips.begin())].color = color;
    } else {
        // Colours set on single clips before are overwritten here, and afterwards no clip falls
        // back to the track's colour.
        track.color = color;
        for (auto& clip : track.clips)
            clip.color = color; // explicit, also for neutral
    }
    store.commit(std::move(next), {.key = std::nullopt,
                                   .affectsAudio = false,
                                   .validate = false,
                                   .message = "Clipfarbe geändert · Kanalfläche bleibt schwarz."});
}

} // namespace KorvelPodcast
