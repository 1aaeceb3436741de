// The in-memory edit clipboard: copy, paste and duplicate of audio lanes.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"

#include <set>
#include <string>

namespace KorvelPodcast {

using PodcastCore::EditMode;
using PodcastCore::EditRange;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

// Copies the selected audio into an in-memory board, pastes it onto matching tracks and builds
// duplicate from those two steps. Edit groups are asked first when editing is allowed, and the
// board is used only if no group takes the action. A board holds one lane per edited track, with
// clip positions counted from the start of the copied span. Pasting adds the target position back
// and changes the session through a single commit. The board is replaced only at the end of a
// successful copy, so a copy that finds no audio keeps the earlier content.
bool Editing::copySelection(StudioStore& store) {
    if (store.canEdit())
        if (auto handled = groupCopy(store))
            return *handled;
    store.groupClipboard.reset();
    auto span = selectionSpan(store);
    if (!store.canEdit() || !span)
        return false;
    const std::set<Base::UUID> edited = store.editTrackIDs();
    // Without a range the span is the focused clip's own extent, so other clips overlapping that
    // extent must be skipped by id.
    const bool ranged = store.editRange().has_value();
    EditClipboard copied;
    copied.duration = span->upper - span->lower;
    bool any = false;
    for (const auto& track : store.session().tracks) {
        if (!edited.count(track.id))
            continue;
        // An edited track gets its lane even when it has no audio in the span. Three edited tracks
        // with sound on one still give three lanes, and pasting then needs three targets.
        ClipboardLane lane{track.id, track.channels, {}};
        for (const auto& clip : track.clips) {
            if (!ranged && clip.id != store.selection().selectedClip())
                continue;
            if (auto piece = Edits::cropped(clip, *span, true)) {
                // Positions become relative to the span: in a span of 1000 to 5000, a piece
                // starting at 1500 is stored at 500.
                piece->start -= span->lower;
                lane.clips.push_back(std::move(*piece));
                any = true;
            }
        }
        copied.lanes.push_back(std::move(lane));
    }
    if (!any) {
        studioStatus(store).setStatus("Der ausgewählte Bereich enthält kein Audio.");
        return false;
    }
    store.clipboard = std::move(copied);
    studioStatus(store).setStatus("Auswahl kopiert.");
    return true;
}

void Editing::pasteSelection(StudioStore& store, std::optional<std::int64_t> at) {
    if (store.canEdit() && groupPaste(store, at))
        return;
    if (!store.canEdit() || !store.clipboard)
        return;
    const EditClipboard board = *store.clipboard;
    const std::set<Base::UUID> edited = store.editTrackIDs();
    const auto& tracks = std::as_const(store.session()).tracks;
    std::vector<std::size_t> targets;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (edited.count(tracks[t].id))
            targets.push_back(t);
    // A single lane goes to the focused track, even if several tracks are being edited.
    if (board.lanes.size() == 1 && store.selection().selectedTrack())
        for (std::size_t t = 0; t < tracks.size(); ++t)
            if (tracks[t].id == *store.selection().selectedTrack()) {
                targets = {t};
                break;
            }
    // Lanes are matched to targets by track order, not by the track ids they were copied from, so
    // the counts must agree.
    if (targets.size() != board.lanes.size()) {
        studioStatus(store).setStatus("Für diese Auswahl " + std::to_string(board.lanes.size()) +
                                      " Zielspuren auswählen (Umschalt-Klick auf die Spurnamen).");
        return;
    }
    const char* mismatch =
        "Mono-/Stereoformat der Zielspuren oder Audioquellen passt nicht zur Zwischenablage.";
    // All targets are checked before the session is copied, so one unsuitable lane stops the whole
    // paste. The asset lookup catches clips whose source is no longer in the session.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (tracks[targets[i]].channels != board.lanes[i].channels) {
            studioStatus(store).setStatus(mismatch);
            return;
        }
        for (const auto& clip : board.lanes[i].clips)
            if (store.session().findAsset(clip.assetID) == nullptr) {
                studioStatus(store).setStatus(mismatch);
                return;
            }
    }
    // An explicit position wins, then the range start, then the cursor.
    std::int64_t point = at ? *at : (store.editRange() ? store.editRange()->lower : store.cursor());
    point = Editing::clampedPosition(point);
    const bool shuffle = timelineState(store).editMode() == EditMode::shuffle;
    Session next = store.session();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto& track = next.tracks[targets[i]];
        // Shuffle mode first opens a gap as long as the whole board, including any silence at its
        // ends.
        if (shuffle)
            track = Edits::insertTime(board.duration, point, track);
        auto clips = std::as_const(track).clips.items();
        for (auto clip : board.lanes[i].clips) {
            // New ids let the same board be pasted repeatedly without two clips sharing one.
            clip.id = Base::UUID::random();
            clip.start += point;
            clips.push_back(std::move(clip));
        }
        track.clips = std::move(clips);
    }
    // Chapters belong to the whole session, so they move only when every track was shifted.
    if (shuffle && targets.size() == tracks.size())
        for (auto& chapter : next.chapters)
            if (chapter.position >= point)
                chapter.position += board.duration;
    if (store.commit(std::move(next), StudioStore::CommitOptions::edit("Auswahl eingefügt.")) !=
        StudioStore::EditOutcome::applied)
        return;
    store.setEditRange(EditRange(point, point + board.duration));
    store.selection().setSelectedClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    if (!store.isPlaying())
        store.setCursor(point);
}

void Editing::duplicate(StudioStore& store) {
    if (store.canEdit() && groupDuplicate(store))
        return;
    auto span = selectionSpan(store);
    if (!canEditSelection(store) || !span)
        return;
    // Both clipboards come back afterwards: a duplicate never changes what a later paste inserts.
    std::optional<EditClipboard> kept = std::move(store.clipboard);
    std::optional<EditGroupClipboard> keptGroup = std::move(store.groupClipboard);
    // Moving from an optional leaves it engaged, so both need a reset to count as empty.
    store.clipboard.reset();
    store.groupClipboard.reset();
    // The copy lands directly behind the original: 1000 to 5000 is repeated at 5000. The second
    // test matters because a group copy can succeed without filling this clipboard.
    if (copySelection(store) && store.clipboard)
        pasteSelection(store, span->upper);
    store.clipboard = std::move(kept);
    store.groupClipboard = std::move(keptGroup);
    // At most one of them is filled.
    if (store.clipboard && store.groupClipboard)
        store.groupClipboard.reset();
}

} // namespace KorvelPodcast
