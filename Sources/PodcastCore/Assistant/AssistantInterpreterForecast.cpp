// The forecast of one step: the context as the step will leave the tracks, selection, range and cursor,
// so that later steps of the same order are checked and described against it.

#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>

namespace PodcastCore {

namespace {

// Numbers new tracks on from the running count of their kind: with monoCount at 2, three mono
// tracks become "Mono 3", "Mono 4" and "Mono 5". A count of zero or less adds nothing, yet the
// range is still dropped and the selection still comes down to a selected clip.
void addTracks(AssistantContext& c, const AssistantStep::AddTracks& add,
               const std::function<Base::UUID()>& newID) {
    // Unresolved steps may reach the forecast too; no session holds more tracks than this.
    const std::int64_t count = std::clamp<std::int64_t>(add.count, 0, AssistantLimits::totalTracks);
    // A channel count other than 1 is named and counted as stereo, while the track keeps the
    // number it was given.
    const bool mono = add.channels == 1;
    for (std::int64_t k = 0; k < count; ++k) {
        // A reference, so writing kind below moves the context's own counter and the next track
        // gets the next number.
        std::int64_t& kind = mono ? c.monoCount : c.stereoCount;
        const std::int64_t n = kind + 1;
        AssistantContext::TrackInfo track;
        track.id = newID ? newID() : Base::UUID::random();
        track.name = (mono ? "Mono " : "Stereo ") + std::to_string(n);
        track.channels = add.channels;
        c.tracks.push_back(track);
        kind = n;
        // Replaced on each pass, not appended to, so after several tracks just the last one is
        // selected.
        c.selectedTracks = {track.id};
    }
    c.trackCount += count;
    c.range.reset();
    c.hasSelection = c.clipSelected;
}

// Applies an editor command to the forecast. Commands without a case of their own leave it as it
// was.
void editor(AssistantContext& c, ShortcutCommand command) {
    switch (command) {
    case ShortcutCommand::returnToStart:
        c.cursor = 0;
        c.range.reset();
        c.clipSelected = false;
        c.hasSelection = false;
        c.selectedTracks.clear();
        c.processingClips = 0;
        break;
    // Unlike returnToStart, this keeps the selected tracks and a selected clip; just the range
    // goes.
    case ShortcutCommand::endSession:
        c.cursor = c.duration;
        c.range.reset();
        c.hasSelection = c.clipSelected;
        break;
    // Both end the selection but keep the selected tracks and the cursor. Only cut fills the
    // clipboard, so a later paste can count on it.
    case ShortcutCommand::cut:
    case ShortcutCommand::deleteSelection:
        c.range.reset();
        c.clipSelected = false;
        c.hasSelection = false;
        if (command == ShortcutCommand::cut)
            c.hasClipboard = true;
        break;
    case ShortcutCommand::copy:
        c.hasClipboard = true;
        break;
    case ShortcutCommand::paste:
    case ShortcutCommand::duplicate:
        c.hasSelection = true;
        c.processingClips = -1;
        break;
    case ShortcutCommand::selectAll:
        // Tracks already selected stay the target; the whole track list is taken only when none is
        // selected. In a session without tracks the range is still set, but hasSelection stays
        // false.
        if (c.selectedTracks.empty())
            for (const auto& t : c.tracks)
                c.selectedTracks.push_back(t.id);
        c.range = EditRange::bounds(0, std::max<std::int64_t>(c.duration, 0));
        c.hasSelection = !c.selectedTracks.empty();
        c.processingClips = -1;
        break;
    default:
        break;
    }
}

// Collects only references that are already ids. Numbers, names and a value that is no list yield
// nothing, so a step must be resolved before its tracks can be matched here.
std::vector<Base::UUID> ids(const AssistantTracks& tracks) {
    std::vector<Base::UUID> out;
    if (const auto* refs = std::get_if<std::vector<AssistantTrackRef>>(&tracks.value))
        for (const auto& ref : *refs)
            if (const auto* id = std::get_if<Base::UUID>(&ref.value))
                out.push_back(*id);
    return out;
}

void clearRange(AssistantContext& c) {
    c.range.reset();
    c.clipSelected = false;
    c.hasSelection = false;
}

// For edits that leave the range in place: a clip selection is lost, and hasSelection survives
// only if it was set before and a range is there to carry it.
void keepRange(AssistantContext& c) {
    c.clipSelected = false;
    c.hasSelection = c.hasSelection && c.range.has_value();
}

} // namespace

// Works on a copy, so the context it is called on stays as it was and forecasts can be chained
// step by step. A step type without a branch returns the copy unchanged, and a field that no
// branch assigns, such as the duration, keeps its starting value.
AssistantContext AssistantContext::applying(const AssistantStep& step,
                                            const std::function<Base::UUID()>& newID) const {
    AssistantContext c = *this;
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            using S = AssistantStep;
            if constexpr (std::is_same_v<T, S::Editor>) {
                editor(c, value.command);
            } else if constexpr (std::is_same_v<T, S::AddTracks>) {
                addTracks(c, value, newID);
            } else if constexpr (std::is_same_v<T, S::RenameTrack>) {
                if (const auto* id = std::get_if<Base::UUID>(&value.track.value))
                    for (auto& t : c.tracks)
                        if (t.id == *id)
                            t.name = value.name;
            } else if constexpr (std::is_same_v<T, S::SetFlag>) {
                // Arming is the only flag the forecast follows; the others pass without effect.
                if (value.flag == AssistantTrackFlag::arm)
                    for (const auto& id : ids(value.tracks))
                        for (auto& t : c.tracks)
                            if (t.id == id)
                                t.armed = value.on;
            } else if constexpr (std::is_same_v<T, S::Seek>) {
                c.cursor = frames(value.seconds);
                c.range.reset();
                c.hasSelection = c.clipSelected;
            } else if constexpr (std::is_same_v<T, S::SelectRange>) {
                // Leaves the lambda only: for a value that is no list of references the copy is
                // returned with its old selection, range and cursor.
                if (!std::holds_alternative<std::vector<AssistantTrackRef>>(value.tracks.value))
                    return;
                c.selectedTracks = ids(value.tracks);
                // The ends may come in either order: from 20 to 10 seconds gives the range 10 to
                // 20 with the cursor at 10.
                const std::int64_t a = frames(value.from), b = frames(value.to);
                c.range = EditRange::bounds(std::min(a, b), std::max(a, b));
                c.cursor = frames(std::min(value.from, value.to));
                c.clipSelected = false;
                c.hasSelection = !c.selectedTracks.empty();
                c.processingClips = -1;
            } else if constexpr (std::is_same_v<T, S::AddChapter>) {
                ++c.chapterCount;
            } else if constexpr (std::is_same_v<T, S::ShortenPauses> || std::is_same_v<T, S::SyncAudio>) {
                clearRange(c);
            } else if constexpr (std::is_same_v<T, S::RemoveFillers>) {
                // With closeGaps the range is gone afterwards, without it the range stays marked.
                // plan() depends on this when a later step leaves its scope open.
                if (value.settings.closeGaps)
                    clearRange(c);
                else
                    keepRange(c);
            } else if constexpr (std::is_same_v<T, S::StripSilence>) {
                keepRange(c);
            } else if constexpr (std::is_same_v<T, S::ImportAudio>) {
                // The imported clip becomes the selection in place of a range; the selected tracks
                // and the cursor stay where they were.
                c.clipSelected = true;
                c.hasSelection = true;
                c.range.reset();
                c.processingClips = -1;
                c.hasAudio = true;
                c.canSynchronize = true;
            }
        },
        step.value);
    return c;
}

} // namespace PodcastCore
