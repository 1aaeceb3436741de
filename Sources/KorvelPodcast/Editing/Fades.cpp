// Fades and crossfades of audio clips.

#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Clip;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

void StudioStore::setClipFade(const Base::UUID& clipID, std::int64_t duration, bool startEdge,
                              bool separateUndo) {
    if (!canEdit())
        return;
    duration = Editing::clampedPosition(duration);
    auto place = Editing::findClip(session_, clipID);
    if (!place)
        return;
    for (const auto& crossfade : Edits::crossfades(std::as_const(session_).tracks[place->track]))
        if ((startEdge && crossfade.rightID == clipID) || (!startEdge && crossfade.leftID == clipID)) {
            // The model lays an odd number of frames; + 1 gives an odd request exactly.
            resizeCrossfade(crossfade, duration <= 0 ? 0 : duration + 1);
            return;
        }
    selectTimelineClip(clipID, false);
    // A clip of a camera-sound track is not selectable there; the fade must still reach this clip.
    if (selectedClip_ != clipID)
        setSelectedClip(clipID);
    auto change = [duration, startEdge](Clip& clip) {
        if (startEdge)
            clip.fadeIn =
                std::clamp<std::int64_t>(duration, 0, std::max<std::int64_t>(0, clip.length - clip.fadeOut));
        else
            clip.fadeOut =
                std::clamp<std::int64_t>(duration, 0, std::max<std::int64_t>(0, clip.length - clip.fadeIn));
    };
    if (!separateUndo) {
        updateClip(startEdge ? "fadeIn" : "fadeOut", change);
        return;
    }
    Session next = session_;
    change(next.tracks[place->track].clips[place->clip]);
    commitEdit(std::move(next), startEdge ? "Fade-in geändert." : "Fade-out geändert.", false);
}

void StudioStore::resizeCrossfade(const PodcastCore::CrossfadeEdit& edit, std::int64_t duration) {
    if (!canEdit())
        return;
    duration = Editing::clampedPosition(duration);
    Session next = session_;
    auto place = Editing::findClip(next, edit.leftID);
    if (!place)
        return;
    auto& track = next.tracks[place->track];
    auto right = Editing::findClipIndex(track, edit.rightID);
    if (!right)
        return;
    const Clip left = std::as_const(track).clips[place->clip];
    const PodcastCore::AudioAsset* asset = next.findAsset(left.assetID);
    if (asset == nullptr)
        return;
    try {
        auto [l, r] =
            Edits::resizeCrossfade(left, std::as_const(track).clips[*right], duration, asset->frames);
        track.clips[place->clip] = l;
        track.clips[*right] = r;
    } catch (const std::exception& error) {
        setStatus(error.what());
        return;
    }
    auto outcome = commitEdit(std::move(next),
                              duration < 2 ? "Crossfade entfernt."
                                           : "Crossfade geändert · Schnittposition bleibt erhalten.",
                              false);
    if (outcome == EditOutcome::applied)
        selectTimelineClip(edit.leftID, false);
}

} // namespace KorvelPodcast
