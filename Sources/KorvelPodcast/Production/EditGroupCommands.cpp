// The edit groups' side of the clip commands (Editing/EditGroups.hpp): every command the editor asks
// first. Each works on the grouped selection's working copy (or, for moves and trims, on the group of the
// dragged clip's track) through the model's whole-group edits and ends in the grouped commit.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/EditGroups.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Production/GroupedCommit.hpp"
#include "KorvelPodcast/Production/StudioEditGroups.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "PodcastCore/Editing/GroupClipboard.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace KorvelPodcast::Editing {

namespace {

using PodcastCore::EditGroup;
using PodcastCore::EditMode;
using PodcastCore::EditRange;
using PodcastCore::Session;
namespace GroupEdits = PodcastCore::EditGroupEdits;

// Each command calls this before its first check, so the observer also hears of commands that then
// decline. An empty std::function tests false, so nothing happens while no observer is set.
void asked(const char* name) {
    if (auto& observe = groupCommandObserver())
        observe(name);
}

// The selection span, else the focused video clip's extent.
std::optional<EditRange> groupRange(const StudioStore& store) {
    if (auto span = selectionSpan(store))
        return span;
    // A clip starting at 48000 with length 24000 gives the range 48000 to 72000.
    if (auto clip = selectedVideo(store))
        return EditRange(clip->start, clip->start + clip->length);
    return std::nullopt;
}

// What anchored() found: copies of the track and video clip, the group to edit, and the extent
// that moves and trims measure from. A missing track or video stays empty, which groupMove reads
// as "not the clip's own track".
struct Anchored {
    std::optional<PodcastCore::Track> track;
    std::optional<PodcastCore::VideoClip> video;
    EditGroup group;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// The group of a dragged clip's track and the clip's extent; none when no enabled group holds it.
std::optional<Anchored> anchored(const StudioStore& store, const std::optional<Base::UUID>& audio,
                                 const std::optional<Base::UUID>& video) {
    const Session& session = store.session();
    Anchored found;
    const PodcastCore::Clip* clip = nullptr;
    if (audio)
        for (const auto& track : session.tracks) {
            auto hit = std::find_if(track.clips.begin(), track.clips.end(),
                                    [&](const PodcastCore::Clip& c) { return c.id == *audio; });
            if (hit != track.clips.end()) {
                found.track = track;
                clip = &*hit;
                break;
            }
        }
    if (video)
        for (const auto& c : session.video.clips)
            if (c.id == *video) {
                found.video = c;
                break;
            }
    std::optional<EditGroup> group;
    // The audio track's group is looked up first; the video track's is asked for only when that
    // gave none.
    if (found.track)
        group = GroupEdits::groupAudio(found.track->id, session);
    if (!group && found.video)
        group = GroupEdits::groupVideo(found.video->trackID, session);
    if (!group)
        return std::nullopt;
    found.group = std::move(*group);
    // The audio clip's extent wins whenever that clip was found, even if the group came through
    // the video track. An audio clip at 1000 with length 4000 gives 1000 to 5000, whatever the
    // video clip's extent is.
    if (clip != nullptr) {
        found.start = clip->start;
        found.end = clip->start + clip->length;
    } else if (found.video) {
        found.start = found.video->start;
        found.end = found.video->start + found.video->length;
    }
    return found;
}

// Called only once the delete is published. The cursor goes to the start of the removed range, but
// is left alone during playback.
void clearAfterDelete(StudioStore& store, const EditRange& range) {
    store.selection().setSelectedClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedVideoClip(std::nullopt);
    store.selection().clearAuxiliarySelection();
    store.selection().setSelectedVideoClips({});
    store.setEditRange(std::nullopt);
    if (!store.isPlaying())
        store.setCursor(range.lower);
}

} // namespace

// The one observer, created empty on the first call. It is returned by reference, so a caller
// installs or removes an observer by assigning to the result.
std::function<void(const char*)>& groupCommandObserver() {
    static std::function<void(const char*)> observer;
    return observer;
}

// Cuts the group at both edges of the edit range, or at the cursor when there is none. As in the
// other bool commands here, false means no group took the command, while true means it was
// handled, even if it ended in an error text.
bool groupSplit(StudioStore& store) {
    asked("groupSplit");
    auto grouped = StudioEditGroups::groupedSelection(store);
    if (!grouped)
        return false;
    auto& [session, id] = *grouped;
    std::vector<std::int64_t> positions;
    if (auto range = store.editRange())
        positions = {range->lower, range->upper};
    else
        positions = {store.cursor()};
    // Each split replaces the working copy with its result. If the second position throws, the
    // first cut is dropped with the copy and the store keeps its session.
    try {
        for (std::int64_t position : positions)
            session = GroupEdits::split(id, position, session);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return true;
    }
    commitGroupEdit(store, std::move(session), "Schnittgruppe gemeinsam getrennt.");
    return true;
}

// Needs a grouped selection and a range from groupRange; without either it returns false and
// changes nothing. With ripple the gap is closed, otherwise later material keeps its time
// position.
bool groupDelete(StudioStore& store, bool ripple) {
    asked("groupDelete");
    auto grouped = StudioEditGroups::groupedSelection(store);
    if (!grouped)
        return false;
    const std::optional<EditRange> range = groupRange(store);
    if (!range)
        return false;
    Session result;
    try {
        result = GroupEdits::deleteRange(grouped->second, *range, ripple, true, grouped->first);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return true;
    }
    const std::string message = std::string("Gruppenbereich entfernt · ") +
                                (ripple ? "Lückenschluss synchron." : "Zeitpositionen erhalten.");
    // The selection and edit range are cleared only after a published commit, so a refused delete
    // leaves them as they were.
    if (commitGroupEdit(store, std::move(result), message))
        clearAfterDelete(store, *range);
    return true;
}

// Moves the whole group by the distance between the dragged clip's start and the wanted position.
// Only a move along the group's own tracks is carried out; Shuffle mode or a different target
// track is answered with a status text and counts as handled.
bool groupMove(StudioStore& store, std::optional<Base::UUID> audioClip, std::optional<Base::UUID> videoClip,
               std::int64_t position, std::optional<Base::UUID> audioTrack,
               std::optional<std::int64_t> videoTrack) {
    asked("groupMove");
    auto found = anchored(store, audioClip, videoClip);
    if (!found)
        return false;
    // An absent target track means no track change. A given one counts as a change if it differs
    // from the clip's own track, or if no such clip was found.
    const bool otherTrack = audioTrack && (!found->track || *audioTrack != found->track->id);
    const bool otherVideoTrack = videoTrack && (!found->video || *videoTrack != found->video->trackID);
    if (timelineState(store).editMode() == EditMode::shuffle || otherTrack || otherVideoTrack) {
        studioStatus(store).setStatus(
            "Gruppen synchron auf ihren Spuren verschieben. Shuffle über Bereich löschen/einfügen.");
        return true;
    }
    const Session& session = store.session();
    // A group with video tracks may only land on a frame position, so the target is snapped before
    // the shift is computed. Without video tracks, a clip at 48000 dragged to 50000 moves the
    // group by exactly 2000.
    const std::int64_t target =
        found->group.videoTracks.empty() ? position : PodcastCore::snap(session.video.frameRate, position);
    // The two ends are put in order and clamped at zero before they form a range: an extent of
    // -100 to 500 becomes 0 to 500.
    const EditRange range = EditRange::bounds(std::max<std::int64_t>(0, std::min(found->start, found->end)),
                                              std::max<std::int64_t>(0, std::max(found->start, found->end)));
    Session result;
    try {
        result = GroupEdits::move(found->group.id, target - found->start, range, session);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return true;
    }
    commitGroupEdit(store, std::move(result), "Schnittgruppe synchron verschoben.");
    return true;
}

// Trims the group at one edge of the dragged clip. Shuffle mode is refused with a status text, as
// in groupMove, but the position is handed to the model without snapping it here.
bool groupTrim(StudioStore& store, std::optional<Base::UUID> audioClip, std::optional<Base::UUID> videoClip,
               std::int64_t position, bool startEdge) {
    asked("groupTrim");
    auto found = anchored(store, audioClip, videoClip);
    if (!found)
        return false;
    if (timelineState(store).editMode() == EditMode::shuffle) {
        studioStatus(store).setStatus("Gruppenkanten in Slip trimmen; Shuffle als Bereichsschnitt.");
        return true;
    }
    Session result;
    try {
        // The model gets the old edge and the new position. For a clip from 1000 to 5000 whose end
        // is dragged to 4000, that is 5000 and 4000; with startEdge the old edge would be 1000.
        result = GroupEdits::trim(found->group.id, startEdge ? found->start : found->end, position, startEdge,
                                  store.session());
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return true;
    }
    commitGroupEdit(store, std::move(result), "Gruppenkanten gemeinsam getrimmt.");
    return true;
}

// Has three results: nullopt when there is no grouped selection or range, false when the model
// refused the copy and its text is in the status line, true when the group clipboard was filled.
// groupDuplicate pastes only on true.
std::optional<bool> groupCopy(StudioStore& store) {
    asked("groupCopy");
    auto grouped = StudioEditGroups::groupedSelection(store);
    if (!grouped)
        return std::nullopt;
    const std::optional<EditRange> range = groupRange(store);
    if (!range)
        return std::nullopt;
    try {
        // The assignment happens only if the copy succeeds, so after an exception both clipboards
        // still hold what they held before.
        store.groupClipboard = GroupEdits::copy(grouped->second, *range, grouped->first);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return false;
    }
    // The ordinary clipboard goes, so the next paste inserts the group's copy.
    store.clipboard.reset();
    studioStatus(store).setStatus("Schnittgruppe mit Kameras kopiert.");
    return true;
}

// Inserts at the given position, else at the start of the edit range, else at the cursor. The
// group clipboard is not reset here, so it can be pasted again. False means it is empty.
bool groupPaste(StudioStore& store, std::optional<std::int64_t> at) {
    asked("groupPaste");
    if (!store.groupClipboard)
        return false;
    std::int64_t position = store.cursor();
    if (at)
        position = *at;
    else if (auto range = store.editRange())
        position = range->lower;
    Session result;
    try {
        // Unlike move and trim, paste does not refuse Shuffle; the mode is passed on to the model.
        const EditMode mode = timelineState(store).editMode();
        result = GroupEdits::paste(*store.groupClipboard, position, mode, store.session());
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return true;
    }
    commitGroupEdit(store, std::move(result), "Schnittgruppe auf ihren Ursprungsspuren eingefügt.");
    return true;
}

// Copies the group and pastes it directly behind the selection, going through groupCopy and
// groupPaste, so the observer hears those names too. Once a position is known the command counts
// as handled, whatever the copy returns.
bool groupDuplicate(StudioStore& store) {
    asked("groupDuplicate");
    if (!StudioEditGroups::activeEditGroup(store))
        return false;
    std::optional<std::int64_t> position;
    // The copy starts where the original ends: a selected video clip at 96000 with length 48000 is
    // duplicated at 144000.
    if (auto span = selectionSpan(store))
        position = span->upper;
    else if (auto clip = selectedVideo(store))
        position = std::max<std::int64_t>(0, std::max(clip->start, clip->start + clip->length));
    if (!position)
        return false;
    // Both clipboards come back afterwards: a duplicate never changes what a later paste inserts.
    std::optional<EditClipboard> kept = store.clipboard;
    std::optional<EditGroupClipboard> keptGroup = store.groupClipboard;
    // Comparing the optional with true rejects both nullopt and false, so a failed copy never
    // pastes an older group clipboard.
    if (groupCopy(store) == true)
        groupPaste(store, position);
    store.clipboard = std::move(kept);
    store.groupClipboard = std::move(keptGroup);
    return true;
}

// Crops the group's clips that cross the edit range to that range and leaves its other clips
// whole. It edits the clips itself instead of calling a whole-group edit, so it checks the lock
// here and ends in commitGrouped, which brings the camera sound in line.
bool groupTrimSelection(StudioStore& store) {
    asked("groupTrimSelection");
    auto grouped = StudioEditGroups::groupedSelection(store);
    if (!grouped)
        return false;
    const std::optional<EditRange> selection = store.editRange();
    if (!selection)
        return false;
    auto& [session, id] = *grouped;
    const EditGroup& group = *std::find_if(session.editGroups.begin(), session.editGroups.end(),
                                           [&, &id = id](const EditGroup& g) { return g.id == id; });
    if (group.locked) {
        studioStatus(store).setStatus("Schnittgruppe gesperrt.");
        return true;
    }
    std::int64_t lower = selection->lower;
    std::int64_t upper = selection->upper;
    if (!group.videoTracks.empty()) {
        const std::int64_t a = PodcastCore::snap(session.video.frameRate, lower);
        const std::int64_t b = PodcastCore::snap(session.video.frameRate, upper);
        // Snapping can move either end, so they are ordered again and kept at zero or above.
        lower = std::max<std::int64_t>(0, std::min(a, b));
        upper = std::max<std::int64_t>(0, std::max(a, b));
    }
    // A range that snapped to one frame would drop every clip across it instead of trimming.
    if (lower >= upper) {
        studioStatus(store).setStatus("Zuerst einen gültigen Zeitbereich auswählen.");
        return true;
    }
    const EditRange range = EditRange::bounds(lower, upper);
    const std::set<Base::UUID> audio(group.audioTracks.begin(), group.audioTracks.end());
    const std::set<std::int64_t> video(group.videoTracks.begin(), group.videoTracks.end());
    for (auto& track : session.tracks) {
        if (!audio.count(std::as_const(track).id))
            continue;
        std::vector<PodcastCore::Clip> clips;
        for (const auto& clip : std::as_const(track).clips) {
            // Touching is not overlapping: with a range of 2000 to 4000, a clip ending at exactly
            // 2000 stays whole, while one from 1000 to 5000 is cropped. A clip for which cropped
            // returns nothing is dropped.
            if (clip.start < upper && clip.start + clip.length > lower) {
                if (auto cut = PodcastCore::Edits::cropped(clip, range, false))
                    clips.push_back(std::move(*cut));
            } else {
                clips.push_back(clip);
            }
        }
        track.clips = std::move(clips);
    }
    std::vector<PodcastCore::VideoClip> clips;
    for (const auto& clip : std::as_const(session).video.clips) {
        // Video clips on tracks outside the group, and those that do not overlap the range, are
        // carried over unchanged and in their order.
        if (!video.count(clip.trackID) || !(clip.start < upper && clip.start + clip.length > lower)) {
            clips.push_back(clip);
            continue;
        }
        const std::int64_t start = std::max(clip.start, lower);
        const std::int64_t end = std::min(clip.start + clip.length, upper);
        // After the overlap test above, only a clip without a positive length gets here, and it is
        // dropped.
        if (start >= end)
            continue;
        PodcastCore::VideoClip cut = clip;
        // The offset grows by as much as the start moves, so the picture at each remaining time
        // stays the same. A clip at 1000 with length 4000 and offset 200, cut to 2000 to 4000,
        // gets offset 1200, start 2000 and length 2000.
        cut.offset += start - clip.start;
        cut.start = start;
        cut.length = end - start;
        clips.push_back(std::move(cut));
    }
    session.video.clips = std::move(clips);
    commitGrouped(store, std::move(session), "Gruppenkanten auf Auswahl getrimmt.");
    return true;
}

// Shifts only the part of the group inside the edit range; a selected video clip without an edit
// range is not enough.
bool groupRangeMove(StudioStore& store, std::int64_t shift) {
    asked("groupRangeMove");
    auto grouped = StudioEditGroups::groupedSelection(store);
    if (!grouped)
        return false;
    const std::optional<EditRange> range = store.editRange();
    if (!range)
        return false;
    Session result;
    try {
        result = GroupEdits::move(grouped->second, shift, range, grouped->first);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return true;
    }
    // The edit range follows its material only if the commit was published: 48000 to 96000 shifted
    // by 4800 becomes 52800 to 100800.
    if (commitGroupEdit(store, std::move(result), "Gruppenauswahl synchron versetzt."))
        store.setEditRange(EditRange(range->lower + shift, range->upper + shift));
    return true;
}

} // namespace KorvelPodcast::Editing
