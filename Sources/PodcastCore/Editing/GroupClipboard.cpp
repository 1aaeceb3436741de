/*
 * Copies a time range of an enabled edit group to a clipboard and pastes it at a frame of a
 * session. Clipboard positions count from the start of the range, so paste adds its target frame
 * to them. Sound, pictures and camera cuts travel together, and a map from source to pasted
 * picture ids keeps linked sound attached. paste checks tracks and groups first, edits a copy and
 * passes it with the original to finish. Shuffle moves the later content right by the clipboard's
 * duration, while slip leaves existing clips in place.
 */
#include "PodcastCore/Editing/GroupClipboard.hpp"

#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace PodcastCore::EditGroupEdits {

namespace {

template <class T> bool contains(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Takes a fresh id each time, so a copied or pasted cut never shares one with its source.
CameraCut newCut(std::int64_t frame, std::int64_t camera) {
    return CameraCut{std::nullopt, Base::UUID::random(), frame, camera};
}

} // namespace

// A disabled or unknown group and an empty range are refused; a locked group can be copied, as
// copying changes no clips.
EditGroupClipboard copy(const Base::UUID& groupID, EditRange range, const Session& session) {
    auto group = std::find_if(session.editGroups.begin(), session.editGroups.end(),
                              [&](const EditGroup& g) { return g.id == groupID && g.enabled; });
    if (group == session.editGroups.end() || range.lower == range.upper)
        throw PodcastError("Schnittgruppe oder Kopierbereich fehlt.");
    EditGroupClipboard board;
    for (const auto& track : session.tracks) {
        if (!contains(group->audioTracks, track.id))
            continue;
        // Creates the entry even if no clip of this track meets the range.
        auto& clips = board.audio[track.id];
        for (const auto& clip : track.clips)
            if (auto piece = Edits::cropped(clip, range, true)) {
                // Positions become relative to the range. A linked picture id still names the
                // source picture here; paste translates it.
                piece->start -= range.lower;
                clips.push_back(std::move(*piece));
            }
    }
    for (const auto& clip : session.video.clips) {
        if (!contains(group->videoTracks, clip.trackID))
            continue;
        // Clips the picture to the range: one at 100..500 with offset 40, copied over 200..400, is
        // stored with start 0, offset 140 and length 200.
        const std::int64_t x = std::max(clip.start, range.lower);
        const std::int64_t y = std::min(clip.end(), range.upper);
        if (x >= y)
            continue;
        VideoClip piece = clip;
        piece.id = Base::UUID::random();
        piece.start = x - range.lower;
        piece.offset = clip.offset + (x - clip.start);
        piece.length = y - x;
        board.video.push_back(std::move(piece));
        // Runs parallel to board.video: the same index holds the id of the picture that the piece
        // came from.
        board.videoSources.push_back(clip.id);
    }
    const auto& program = session.video.multicam;
    if (program.enabled && !group->videoTracks.empty()) {
        // Each program camera must be in the group, or a copied cut could name a camera whose
        // picture was not copied.
        for (std::int64_t camera : program.cameraTracks)
            if (!contains(group->videoTracks, camera))
                throw PodcastError("Alle Programmkameras gemeinsam kopieren.");
        // Records the camera at the start of the range, so the pasted part does not depend on the
        // cuts before it. The loop below skips a cut exactly on the lower bound, which would
        // double frame 0. With a range of 1000..2000, a cut at 1600 is stored at 600.
        board.cuts.push_back(newCut(0, program.camera(range.lower).value_or(group->videoTracks.front())));
        for (const auto& cut : program.cuts)
            if (range.lower < cut.frame && cut.frame < range.upper)
                board.cuts.push_back(newCut(cut.frame - range.lower, cut.trackID));
    }
    board.audioTracks = group->audioTracks;
    board.videoTracks = group->videoTracks;
    board.duration = range.upper - range.lower;
    return board;
}

Session paste(const EditGroupClipboard& clipboard, std::int64_t p, EditMode mode, const Session& session) {
    const std::int64_t n = clipboard.duration;
    const bool shuffle = mode == EditMode::shuffle;
    // Subtracting n from the limit avoids forming p + n before the sum is known to be in bounds.
    bool fits = p >= 0 && n > 0 && p <= VideoTimeline::maximumTime - n;
    for (const auto& id : clipboard.audioTracks)
        fits &= std::any_of(session.tracks.begin(), session.tracks.end(),
                            [&](const Track& t) { return t.id == id; });
    for (std::int64_t v : clipboard.videoTracks)
        fits &= std::any_of(session.video.tracks.begin(), session.video.tracks.end(),
                            [&](const VideoTrack& t) { return t.id == v; });
    if (!fits)
        throw PodcastError("Zwischenablage passt nicht zu diesem Projekt.");

    // An enabled or locked group that shares a track with the clipboard must be unlocked and
    // wholly contained in it. A locked group blocks the paste even while disabled; groups sharing
    // no track don't matter.
    for (const auto& g : session.editGroups) {
        if (!g.enabled && !g.locked)
            continue;
        const bool shares =
            std::any_of(g.audioTracks.begin(), g.audioTracks.end(),
                        [&](const Base::UUID& t) { return contains(clipboard.audioTracks, t); }) ||
            std::any_of(g.videoTracks.begin(), g.videoTracks.end(),
                        [&](std::int64_t t) { return contains(clipboard.videoTracks, t); });
        if (!shares)
            continue;
        const bool whole =
            std::all_of(g.audioTracks.begin(), g.audioTracks.end(),
                        [&](const Base::UUID& t) { return contains(clipboard.audioTracks, t); }) &&
            std::all_of(g.videoTracks.begin(), g.videoTracks.end(),
                        [&](std::int64_t t) { return contains(clipboard.videoTracks, t); });
        if (g.locked || !whole)
            throw PodcastError("Gruppe vollständig und entsperrt einfügen.");
    }

    // Shuffle would pull the group's tracks away from any track that stays put, so no outside clip
    // may reach past p. With p at 1000, one ending at 1000 is fine and one ending at 1001 blocks.
    if (shuffle) {
        bool blocked = false;
        for (const auto& track : session.tracks) {
            // Camera sound follows its picture, so it moves with the clipboard's cameras.
            const bool member = contains(clipboard.audioTracks, track.id) ||
                                (track.videoTrackID && contains(clipboard.videoTracks, *track.videoTrackID));
            if (!member)
                for (const auto& clip : track.clips)
                    blocked |= clip.start + clip.length > p;
        }
        for (const auto& clip : session.video.clips)
            blocked |= !contains(clipboard.videoTracks, clip.trackID) && clip.end() > p;
        if (blocked)
            throw PodcastError("Shuffle benötigt alle nachfolgenden Spuren in der Gruppe.");
    }

    Session copy = session;
    // New ids for the pasted pictures first, so that pasted detached sound can follow them.
    std::vector<VideoClip> pictures;
    std::map<Base::UUID, Base::UUID> pastedPicture;
    for (std::size_t i = 0; i < clipboard.video.size(); ++i) {
        VideoClip clip = clipboard.video[i];
        // New ids on each paste let the same clipboard be pasted repeatedly without duplicates.
        clip.id = Base::UUID::random();
        clip.start += p;
        if (i < clipboard.videoSources.size())
            pastedPicture[clipboard.videoSources[i]] = clip.id;
        pictures.push_back(std::move(clip));
    }

    for (auto& track : copy.tracks.mutableItems()) {
        if (!contains(clipboard.audioTracks, track.id))
            continue;
        if (shuffle) {
            // The empty range cuts once at p, so the right piece of a straddling clip starts at p
            // and moves with the later clips and gain points. This must precede the insertion
            // below, or the pasted clips would be shifted too.
            track = Edits::separate(EditRange::bounds(p, p), track);
            for (auto& clip : track.clips)
                if (clip.start >= p)
                    clip.start += n;
            for (auto& point : track.gainAutomation)
                if (point.frame >= p)
                    point.frame += n;
        }
        auto entry = clipboard.audio.find(track.id);
        if (entry == clipboard.audio.end())
            continue;
        for (Clip clip : entry->second) {
            clip.id = Base::UUID::random();
            clip.start += p;
            if (clip.linkedVideoClipID) {
                // Points the sound at the pasted copy of its picture. If that picture was not on
                // the clipboard the link is dropped, so the copy does not stay tied to the
                // original picture.
                auto picture = pastedPicture.find(*clip.linkedVideoClipID);
                if (picture != pastedPicture.end())
                    clip.linkedVideoClipID = picture->second;
                else
                    clip.linkedVideoClipID.reset();
            }
            track.clips.push_back(std::move(clip));
        }
    }

    if (shuffle) {
        std::vector<Base::UUID> inside;
        // The ids are collected first because splitExact works on copy.video, whose clips this
        // loop is still walking.
        for (const auto& c : std::as_const(copy.video.clips))
            if (contains(clipboard.videoTracks, c.trackID) && c.start < p && p < c.end())
                inside.push_back(c.id);
        for (const auto& id : inside)
            VideoEdits::splitExact(id, p, copy.video);
        for (auto& c : copy.video.clips)
            if (contains(clipboard.videoTracks, c.trackID) && c.start >= p)
                c.start += n;
        // Chapters and master automation belong to the whole session, so they move whichever
        // tracks are in the group.
        for (auto& chapter : copy.chapters)
            if (chapter.position >= p)
                chapter.position += n;
        for (auto& point : copy.masterAutomation.mutableItems())
            if (point.frame >= p)
                point.frame += n;
    }
    // Added after the shift, since the pasted pictures start at or after p and would otherwise
    // move a second time.
    copy.video.clips.insert(copy.video.clips.end(), pictures.begin(), pictures.end());

    if (!clipboard.cuts.empty()) {
        auto& program = copy.video.multicam;
        // The cameras may have changed since the copy, so multicam must still be enabled and its
        // cameras all covered by the clipboard.
        if (!program.enabled ||
            !std::all_of(program.cameraTracks.begin(), program.cameraTracks.end(),
                         [&](std::int64_t c) { return contains(clipboard.videoTracks, c); }))
            throw PodcastError("Multicam-Zuordnung hat sich seit dem Kopieren geändert.");
        // Holds the camera to return to after the pasted part, read before the cuts change. In
        // shuffle the content from p moves to p + n, so the camera at p counts; in slip the
        // content at p + n stays, so that frame counts.
        std::optional<std::int64_t> endCamera;
        if (shuffle) {
            endCamera = program.camera(p);
            // A cut at frame 0 is not shifted. When pasting at 0 it is erased below and replaced
            // by the clipboard's own opening cut.
            for (auto& cut : program.cuts)
                if (cut.frame >= p && cut.frame != 0)
                    cut.frame += n;
        } else {
            endCamera = program.camera(p + n);
        }
        std::erase_if(program.cuts, [&](const CameraCut& c) { return p <= c.frame && c.frame < p + n; });
        for (const auto& cut : clipboard.cuts)
            program.cuts.push_back(newCut(cut.frame + p, cut.trackID));
        // Without this cut the last pasted camera would run on into the old content. With p 1000
        // and n 500, shuffle moves a cut at 1000 to 1500, which already does the job, so no second
        // one is added.
        if (endCamera && std::none_of(program.cuts.begin(), program.cuts.end(),
                                      [&](const CameraCut& c) { return c.frame == p + n; }))
            program.cuts.push_back(newCut(p + n, *endCamera));
        // The new cuts were appended at the end, so time order is restored before coalesce gets
        // the list.
        std::stable_sort(program.cuts.begin(), program.cuts.end(),
                         [](const CameraCut& l, const CameraCut& r) { return l.frame < r.frame; });
        MulticamEdits::coalesce(program.cuts);
    }
    return finish(session, std::move(copy));
}

} // namespace PodcastCore::EditGroupEdits
