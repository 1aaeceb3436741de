// The in-memory edit clipboard: copy, paste and duplicate of audio lanes.

#include "KorvelPodcast/Editing/EditingSupport.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineSeam.hpp"

#include <set>
#include <string>

namespace KorvelPodcast {

using PodcastCore::EditMode;
using PodcastCore::EditRange;
using PodcastCore::Session;
namespace Edits = PodcastCore::Edits;

bool StudioStore::copySelection() {
    if (canEdit())
        if (auto handled = timelineSeam->groupCopy(*this))
            return *handled;
    groupClipboard.reset();
    auto span = selectionSpan();
    if (!canEdit() || !span)
        return false;
    const std::set<Base::UUID> edited = editTrackIDs();
    const bool ranged = editRange().has_value();
    EditClipboard copied;
    copied.duration = span->upper - span->lower;
    bool any = false;
    for (const auto& track : session_.tracks) {
        if (!edited.count(track.id))
            continue;
        ClipboardLane lane{track.id, track.channels, {}};
        for (const auto& clip : track.clips) {
            if (!ranged && !(selectedClip_ && clip.id == *selectedClip_))
                continue;
            if (auto piece = Edits::cropped(clip, *span, true)) {
                piece->start -= span->lower;
                lane.clips.push_back(std::move(*piece));
                any = true;
            }
        }
        copied.lanes.push_back(std::move(lane));
    }
    if (!any) {
        setStatus("Der ausgewählte Bereich enthält kein Audio.");
        return false;
    }
    clipboard = std::move(copied);
    setStatus("Auswahl kopiert.");
    return true;
}

void StudioStore::pasteSelection(std::optional<std::int64_t> at) {
    if (canEdit() && timelineSeam->groupPaste(*this, at))
        return;
    if (!canEdit() || !clipboard)
        return;
    const EditClipboard board = *clipboard;
    const std::set<Base::UUID> edited = editTrackIDs();
    const auto& tracks = std::as_const(session_).tracks;
    std::vector<std::size_t> targets;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (edited.count(tracks[t].id))
            targets.push_back(t);
    if (board.lanes.size() == 1 && selectedTrack_)
        for (std::size_t t = 0; t < tracks.size(); ++t)
            if (tracks[t].id == *selectedTrack_) {
                targets = {t};
                break;
            }
    if (targets.size() != board.lanes.size()) {
        setStatus("Für diese Auswahl " + std::to_string(board.lanes.size()) +
                  " Zielspuren auswählen (Umschalt-Klick auf die Spurnamen).");
        return;
    }
    const char* mismatch =
        "Mono-/Stereoformat der Zielspuren oder Audioquellen passt nicht zur Zwischenablage.";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (tracks[targets[i]].channels != board.lanes[i].channels) {
            setStatus(mismatch);
            return;
        }
        for (const auto& clip : board.lanes[i].clips)
            if (session_.findAsset(clip.assetID) == nullptr) {
                setStatus(mismatch);
                return;
            }
    }
    std::int64_t point = at ? *at : (editRange() ? editRange()->lower : cursor());
    point = Editing::clampedPosition(point);
    const bool shuffle = editMode_ == EditMode::shuffle;
    Session next = session_;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto& track = next.tracks[targets[i]];
        if (shuffle)
            track = Edits::insertTime(board.duration, point, track);
        auto clips = std::as_const(track).clips.items();
        for (auto clip : board.lanes[i].clips) {
            clip.id = Base::UUID::random();
            clip.start += point;
            clips.push_back(std::move(clip));
        }
        track.clips = std::move(clips);
    }
    if (shuffle && targets.size() == tracks.size())
        for (auto& chapter : next.chapters)
            if (chapter.position >= point)
                chapter.position += board.duration;
    if (commit(std::move(next), CommitOptions::edit("Auswahl eingefügt.")) != EditOutcome::applied)
        return;
    setEditRange(EditRange(point, point + board.duration));
    setSelectedClip(std::nullopt);
    clearAuxiliarySelection();
    if (!isPlaying_)
        setCursor(point);
}

void StudioStore::duplicate() {
    if (canEdit() && timelineSeam->groupDuplicate(*this))
        return;
    auto span = selectionSpan();
    if (!canEditSelection() || !span)
        return;
    // Both clipboards come back afterwards: a duplicate never changes what a later paste inserts.
    std::optional<EditClipboard> kept = std::move(clipboard);
    std::optional<EditGroupClipboard> keptGroup = std::move(groupClipboard);
    clipboard.reset();
    groupClipboard.reset();
    if (copySelection() && clipboard)
        pasteSelection(span->upper);
    clipboard = std::move(kept);
    groupClipboard = std::move(keptGroup);
    // At most one of them is filled.
    if (clipboard && groupClipboard)
        groupClipboard.reset();
}

} // namespace KorvelPodcast
