// Split, delete, move and trim of audio clips.

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"

#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::EditMode;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

// Tries the owners of a clip in turn: a track tied to a video track, then an edit group, and only
// then the clip by itself.
void Editing::trimClip(StudioStore& store, const Base::UUID& clipID, std::int64_t position, bool startEdge) {
    position = Editing::clampedPosition(position);
    for (const auto& track : std::as_const(store.session()).tracks)
        if (track.videoTrackID && Editing::findClipIndex(track, clipID)) {
            // Sound tied to a video track is trimmed through the video edit, so this path ends
            // here and the plain trim below never sees such a clip.
            store.selectTimelineClip(clipID, false);
            trimVideo(store, clipID, position, startEdge);
            return;
        }
    // True means the group has dealt with the trim; going on would apply it twice.
    if (store.canEdit() && groupTrim(store, clipID, std::nullopt, position, startEdge))
        return;
    if (!store.canEdit())
        return;
    Session next = store.session();
    auto place = Editing::findClip(next, clipID);
    if (!place)
        return;
    const PodcastCore::AudioAsset* asset =
        next.findAsset(std::as_const(next).tracks[place->track].clips[place->clip].assetID);
    // The trims need the length of the source, so a clip whose asset is not found stays as it is.
    if (asset == nullptr)
        return;
    const std::int64_t frames = asset->frames;
    auto& track = next.tracks[place->track];
    // Shuffle returns a whole new track, whereas the other modes rewrite just this clip. An error
    // in shuffle returns before the commit, and only the local copy is lost.
    if (timelineState(store).editMode() == EditMode::shuffle) {
        try {
            track = Edits::shuffleTrim(clipID, position, startEdge, frames, track);
        } catch (const std::exception& error) {
            studioStatus(store).setStatus(Base::FileIO::failureText(error));
            return;
        }
    } else {
        auto& clip = track.clips[place->clip];
        clip = startEdge ? Edits::trimStart(clip, position, frames) : Edits::trimEnd(clip, position, frames);
    }
    store.commit(std::move(next), StudioStore::CommitOptions::edit("Clipkante getrimmt."));
    store.selectTimelineClip(clipID, false);
}

} // namespace KorvelPodcast
