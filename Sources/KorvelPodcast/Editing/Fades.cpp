// Fades and crossfades of audio clips.

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/EditingDialogs.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KorvelPodcast {

using PodcastCore::Clip;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

// Sets the fade at one edge of a clip. An edge that is part of a crossfade is handed to
// resizeCrossfade, since changing one side alone would pull the two clips apart; any other edge
// gets a plain fade, written through updateClip or, with separateUndo, as a commit of its own.
void Editing::setClipFade(StudioStore& store, const Base::UUID& clipID, std::int64_t duration, bool startEdge,
                          bool separateUndo) {
    if (!store.canEdit())
        return;
    duration = Editing::clampedPosition(duration);
    auto place = Editing::findClip(store.session(), clipID);
    if (!place)
        return;
    // A clip's start edge is the right side of a crossfade and its end edge the left side, which
    // is why the two ids are compared crosswise.
    for (const auto& crossfade : Edits::crossfades(std::as_const(store.session()).tracks[place->track]))
        if ((startEdge && crossfade.rightID == clipID) || (!startEdge && crossfade.leftID == clipID)) {
            // The model lays an odd number of frames; + 1 gives an odd request exactly.
            resizeCrossfade(store, crossfade, duration <= 0 ? 0 : duration + 1);
            return;
        }
    store.selectTimelineClip(clipID, false);
    // A clip of a camera-sound track is not selectable there; the fade must still reach &store clip.
    if (store.selection().selectedClip() != clipID)
        store.selection().setSelectedClip(clipID);
    // A fade may take only what the opposite fade leaves. With a length of 1000 and a fade-out of
    // 300, a requested fade-in of 900 becomes 700. The inner max keeps the upper bound at 0 or
    // more, because std::clamp is undefined when its upper bound lies below the lower one.
    auto change = [duration, startEdge](Clip& clip) {
        if (startEdge)
            clip.fadeIn =
                std::clamp<std::int64_t>(duration, 0, std::max<std::int64_t>(0, clip.length - clip.fadeOut));
        else
            clip.fadeOut =
                std::clamp<std::int64_t>(duration, 0, std::max<std::int64_t>(0, clip.length - clip.fadeIn));
    };
    // No clip id is passed to updateClip, which is why the selection had to be set to this clip
    // beforehand.
    if (!separateUndo) {
        Editing::updateClip(store, startEdge ? "fadeIn" : "fadeOut", change);
        return;
    }
    // The indices in place were found before the selection changed, so selecting a clip must not
    // reorder tracks or clips.
    Session next = store.session();
    change(next.tracks[place->track].clips[place->clip]);
    store.commit(std::move(next),
                 StudioStore::CommitOptions::edit(startEdge ? "Fade-in geändert." : "Fade-out geändert."));
}

// Works on a copy of the session and commits it only when both clips could be recomputed. The
// clips are looked up by id again, so an edit that describes a crossfade whose clips have since
// gone does nothing. The right clip must be on the same track as the left one.
void Editing::resizeCrossfade(StudioStore& store, const PodcastCore::CrossfadeEdit& edit,
                              std::int64_t duration) {
    if (!store.canEdit())
        return;
    duration = Editing::clampedPosition(duration);
    Session next = store.session();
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
        // Both halves are computed before either is written. If the model throws, its text goes to
        // the status line, the copy is dropped and the session stays as it was.
        auto [l, r] =
            Edits::resizeCrossfade(left, std::as_const(track).clips[*right], duration, asset->frames);
        track.clips[place->clip] = l;
        track.clips[*right] = r;
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return;
    }
    // A duration of 0 or 1 is reported as a removal. A request of 1 frame from setClipFade arrives
    // here as 2 and therefore still counts as a change.
    auto outcome = store.commit(
        std::move(next),
        StudioStore::CommitOptions::edit(
            duration < 2 ? "Crossfade entfernt." : "Crossfade geändert · Schnittposition bleibt erhalten."));
    if (outcome == StudioStore::EditOutcome::applied)
        store.selectTimelineClip(edit.leftID, false);
}

// Has two modes: crossfades at the cuts between touching clips, or plain fades at the chosen edges
// of clips. Both collect their changes in one copy of the session, so the whole command is a
// single commit. The two edge flags matter only for plain fades.
void Editing::applyFades(StudioStore& store, std::int64_t duration, bool crossfade, bool startEdges,
                         bool endEdges) {
    if (!canEditSelection(store))
        return;
    duration = Editing::clampedPosition(duration);
    const std::set<Base::UUID> edited = store.editTrackIDs();
    Session next = store.session();
    std::int64_t count = 0;
    if (crossfade) {
        // Without a range this is the span of the selected clip, and both ends count. A clip at
        // 1000 with length 500 gives 1000 to 1500, so the cuts at 1000 and at 1500 both qualify.
        const auto span = selectionSpan(store);
        for (auto& track : next.tracks) {
            if (!edited.count(std::as_const(track).id))
                continue;
            // Pairs come from the layout before the command, in time order.
            std::vector<Clip> sorted = std::as_const(track).clips.items();
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const Clip& a, const Clip& b) { return a.start < b.start; });
            // Writing i + 1 < size() rather than subtracting from the unsigned size keeps an empty
            // track from wrapping around to a huge count.
            for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
                const Clip& leftBefore = sorted[i];
                const Clip& rightBefore = sorted[i + 1];
                const std::int64_t cut = leftBefore.start + leftBefore.length;
                // Only clips that touch exactly form a cut: a left clip ending at 480 pairs with
                // one starting at 480, not with one starting at 500.
                if (cut != rightBefore.start || !span || cut < span->lower || cut > span->upper)
                    continue;
                auto li = Editing::findClipIndex(track, leftBefore.id);
                auto ri = Editing::findClipIndex(track, rightBefore.id);
                if (!li || !ri)
                    continue;
                // Read from the track and not from the sorted copy, because a clip between two
                // cuts may already carry the crossfade laid at its first cut; the old copy would
                // overwrite it.
                const Clip left = std::as_const(track).clips[*li];
                const PodcastCore::AudioAsset* source = next.findAsset(left.assetID);
                if (source == nullptr)
                    continue;
                try {
                    auto [l, r] =
                        Edits::crossfade(left, std::as_const(track).clips[*ri], duration, source->frames);
                    track.clips[*li] = std::move(l);
                    track.clips[*ri] = std::move(r);
                } catch (const std::exception& error) {
                    studioStatus(store).setStatus(
                        Base::FileIO::failureText(error)); // one failing cut cancels all
                    return;
                }
                ++count;
            }
        }
    } else {
        const auto range = store.editRange();
        for (auto& track : next.tracks) {
            if (!edited.count(std::as_const(track).id))
                continue;
            for (std::size_t c = 0; c < std::as_const(track).clips.size(); ++c) {
                const Clip& clip = std::as_const(track).clips[c];
                // Touching the range is not enough: a clip that ends exactly where the range
                // starts is left out. Without a range only the selected clip qualifies.
                const bool qualifies =
                    range ? (clip.start < range->upper && range->lower < clip.start + clip.length)
                          : clip.id == store.selection().selectedClip();
                if (!qualifies)
                    continue;
                // Half the length at most lets both fades fit without overlapping: a clip of 101
                // frames and a duration of 80 give 50 for each edge.
                const std::int64_t fade = std::min(clip.length / 2, duration);
                auto& changed = track.clips[c];
                // One edge alone keeps the other edge's fade, so it may only take what that leaves.
                if (startEdges)
                    changed.fadeIn = endEdges ? fade : std::min(fade, changed.length - changed.fadeOut);
                if (endEdges)
                    changed.fadeOut = startEdges ? fade : std::min(fade, changed.length - changed.fadeIn);
                ++count;
            }
        }
    }
    // Nothing was changed, so no commit is made and no empty undo step appears.
    if (count == 0) {
        studioStatus(store).setStatus("Keine passende Schnittstelle oder kein Clip ausgewählt.");
        return;
    }
    store.commit(std::move(next),
                 StudioStore::CommitOptions::edit(
                     crossfade ? std::to_string(count) +
                                     (count == 1 ? " Crossfade angelegt." : " Crossfades angelegt.")
                               : "Fades an " + std::to_string(count) +
                                     (count == 1 ? " Clip angelegt." : " Clips angelegt.")));
}

void Editing::createFades(StudioStore& store) {
    if (!canEditSelection(store))
        return;
    auto choice = store.editingDialogs().fades(store.editRange() ? 1 : 0);
    // Asked again because the state of the store may have changed while the dialog was open.
    if (!choice || !canEditSelection(store))
        return;
    auto milliseconds = Editing::fadeMilliseconds(choice->milliseconds);
    if (!milliseconds)
        return;
    // The division by 1000.0 turns milliseconds into seconds without losing the fraction, so 250
    // becomes 0.25 before the conversion to frames.
    applyFades(store, PodcastCore::frames(*milliseconds / 1000.0), choice->kind == 1);
}

void Editing::fadeToCursor(StudioStore& store, bool startEdge) {
    auto clip = clipAtCursor(store);
    if (!clip)
        return;
    const std::int64_t p = store.cursor();
    // The cursor must lie strictly inside the clip, as a cursor on an edge would ask for a fade of
    // no length or of the full length. For a clip at 1000 with length 500 and the cursor at 1100,
    // the fade-in is 100 and the fade-out 400.
    if (!(clip->start < p && p < clip->start + clip->length))
        return;
    setClipFade(store, clip->id, startEdge ? p - clip->start : clip->start + clip->length - p, startEdge,
                false);
}

} // namespace KorvelPodcast
