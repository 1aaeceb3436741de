// Split, delete, move and trim of audio clips.

#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineSeam.hpp"

#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::EditMode;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

void StudioStore::trimClip(const Base::UUID& clipID, std::int64_t position, bool startEdge) {
    position = Editing::clampedPosition(position);
    for (const auto& track : std::as_const(session_).tracks)
        if (track.videoTrackID && Editing::findClipIndex(track, clipID)) {
            selectTimelineClip(clipID, false);
            timelineSeam->trimVideo(*this, clipID, position, startEdge);
            return;
        }
    if (canEdit() && timelineSeam->groupTrim(*this, clipID, std::nullopt, position, startEdge))
        return;
    if (!canEdit())
        return;
    Session next = session_;
    auto place = Editing::findClip(next, clipID);
    if (!place)
        return;
    const PodcastCore::AudioAsset* asset =
        next.findAsset(std::as_const(next).tracks[place->track].clips[place->clip].assetID);
    if (asset == nullptr)
        return;
    const std::int64_t frames = asset->frames;
    auto& track = next.tracks[place->track];
    if (editMode_ == EditMode::shuffle) {
        try {
            track = Edits::shuffleTrim(clipID, position, startEdge, frames, track);
        } catch (const std::exception& error) {
            setStatus(error.what());
            return;
        }
    } else {
        auto& clip = track.clips[place->clip];
        clip = startEdge ? Edits::trimStart(clip, position, frames) : Edits::trimEnd(clip, position, frames);
    }
    commit(std::move(next), CommitOptions::edit("Clipkante getrimmt."));
    selectTimelineClip(clipID, false);
}

} // namespace KorvelPodcast
