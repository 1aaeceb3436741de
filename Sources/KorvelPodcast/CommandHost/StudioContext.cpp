// The studio as an order is read against it: the selection, the clipboard, the undo counts and what the
// session holds, for the assistant and the command API alike.

#include "KorvelPodcast/CommandHost/StudioContext.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace KorvelPodcast {

using PodcastCore::AssistantContext;

namespace {

// The sources Audio Sync would list (audio clips of the visible tracks, video clips that are no stills),
// counted only up to two.
bool hasTwoSyncSources(const PodcastCore::Session& session) {
    std::size_t found = 0;
    for (const auto& track : session.tracks)
        if (!track.videoTrackID && (found += track.clips.size()) >= 2)
            return true;
    std::unordered_set<std::string> stills;
    for (const auto& asset : session.video.assets)
        if (asset.isStillImage())
            stills.insert(asset.id.text());
    for (const auto& track : session.video.tracks)
        for (const auto& clip : session.video.clips)
            if (clip.trackID == track.id && !stills.contains(clip.assetID.text()) && ++found >= 2)
                return true;
    return false;
}

// How many clips clip processing acts on now, by the rules of StudioClipProcessing::processingClipIDs
// (selected timeline clips, else the selected clip, else the edit tracks' clips in the range), counted
// in place: the snapshot is taken before every step and must not build the set.
std::int64_t processingClipCount(const StudioStore& store) {
    const PodcastCore::Session& session = store.session();
    std::int64_t count = 0;
    if (!store.selection().selectedTimelineClips().empty()) {
        for (const auto& track : session.tracks)
            if (!track.videoTrackID)
                for (const auto& clip : track.clips)
                    count += store.selection().selectedTimelineClips().contains(clip.id) ? 1 : 0;
        return count;
    }
    if (store.selection().selectedClip())
        return 1;
    const std::set<Base::UUID> edit = store.editTrackIDs();
    const std::optional<PodcastCore::EditRange> range = store.editRange();
    for (const auto& track : session.tracks)
        if (!track.videoTrackID && edit.contains(track.id))
            for (const auto& clip : track.clips)
                if (!range || (clip.start < range->upper && range->lower < clip.start + clip.length))
                    ++count;
    return count;
}

} // namespace

AssistantContext assistantContext(const StudioStore& store) {
    AssistantContext context;
    const PodcastCore::Session& s = store.session();
    // Cleanup hears the tracks its run measures (PauseShortening::microphoneTracks), so the plan line
    // names the others with their reason; silence and filler removal also leave a locked group's tracks.
    std::set<Base::UUID> heard;
    for (const auto& track : PodcastCore::PauseShortening::microphoneTracks(s))
        heard.insert(track.id);
    bool anySolo = false;
    for (const auto& t : s.tracks)
        anySolo = anySolo || t.solo;
    for (const auto& g : s.subgroups)
        anySolo = anySolo || g.solo;
    const auto skipped = [&](const PodcastCore::Track& track) -> std::string {
        if (track.clips.empty() || heard.contains(track.id))
            return {};
        const PodcastCore::Subgroup* group = nullptr;
        for (const auto& g : s.subgroups)
            if (g.id == track.route)
                group = &g;
        if (track.detachedVideoTrackID)
            return "Kameraton";
        if (track.mute)
            return "stumm";
        if (group && group->mute)
            return "Subgruppe „" + group->name + "“ stumm";
        if (anySolo && !track.solo && !(group && group->solo))
            return "eine andere Spur ist solo";
        return "nicht hörbar";
    };
    for (const auto& track : s.tracks) // the visible audio tracks, read in place
        if (!track.videoTrackID) {
            const auto locked = PodcastCore::SilenceStripping::lockedGroup(track.id, s);
            context.tracks.push_back({track.id, track.name, track.channels, !track.clips.empty(), track.armed,
                                      skipped(track), locked ? locked->name : std::string()});
        }
    const std::set<Base::UUID> edit = store.editTrackIDs();
    for (const auto& track : context.tracks)
        if (edit.contains(track.id))
            context.selectedTracks.push_back(track.id);
    context.range = store.editRange();
    context.clipSelected = store.selected().has_value();
    context.hasSelection = Editing::canEditSelection(store);
    context.processingClips = processingClipCount(store);
    context.cursor = store.cursor();
    context.duration = s.duration();
    context.monoCount = s.monoCount();
    context.stereoCount = s.stereoCount();
    context.trackCount = static_cast<std::int64_t>(s.tracks.size());
    context.hasAudio = store.hasAudio();
    context.hasVideo = store.hasVideo();
    context.canSynchronize = store.canEdit() && hasTwoSyncSources(s);
    if (store.groupClipboard)
        context.hasClipboard = true;
    else if (store.selection().videoEditingFocused())
        context.hasClipboard = !store.videoClipboard.empty();
    else
        context.hasClipboard = store.clipboard.has_value();
    context.canUndo = undoCounts(store).undoCount() > 0;
    context.canRedo = undoCounts(store).redoCount() > 0;
    context.canEdit = store.canEdit();
    context.isRecording = store.isRecording();
    context.transcriptionRunning = transcription(store).isRunning();
    context.chapterCount = static_cast<std::int64_t>(s.chapters.size());
    std::unordered_set<std::string> stills;
    for (const auto& asset : s.video.assets)
        if (asset.isStillImage())
            stills.insert(asset.id.text());
    std::vector<bool> moving(s.video.tracks.size(), false);
    for (const auto& clip : s.video.clips) {
        // A clip whose asset the timeline does not know counts as moving picture.
        if (stills.contains(clip.assetID.text()))
            continue;
        for (std::size_t i = 0; i < s.video.tracks.size(); ++i)
            if (s.video.tracks[i].id == clip.trackID)
                moving[i] = true;
    }
    for (std::size_t i = 0; i < s.video.tracks.size(); ++i) {
        const auto& track = s.video.tracks[i];
        context.cameras.push_back({track.id, track.name, track.isVisible && moving[i]});
    }
    context.speakerFollow = s.speakerFollow;
    return context;
}

} // namespace KorvelPodcast
