// Putting a pooled medium back on the timeline: the preparation on a copy of the session, its
// installation as one undo step, and the split of a stereo medium onto two mono tracks. No file is read,
// copied or converted but by the split, which runs on a worker. Main thread only.

#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Engine/StereoDrops.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "PodcastCore/Session/SessionMedia.hpp"

#include "AudioFileSupport/StereoMedia.hpp"
#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/StereoImport.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::PodcastError;
using PodcastCore::Session;

// Takes a medium of the session back onto the timeline in two phases. The prepare step edits only
// a copy of the session and returns it with the new clip, or, for a stereo medium aimed at a pair
// of mono tracks, just the parameters of a split. The install step commits that copy or starts the
// split. The split is a coroutine: it marks the store busy, works on a worker from a snapshot, and
// commits only if the store still holds that same session. Files the split created are deleted on
// each path that does not end in a commit.
SessionMediaInsertion sessionMediaInsertion(const StudioStore& store,
                                            const PodcastCore::SessionMediaReference& reference,
                                            std::optional<std::int64_t> at,
                                            std::optional<Base::UUID> audioTrack,
                                            std::optional<std::int64_t> videoTrack) {
    const std::int64_t frame = at ? *at : store.cursor();
    Session next = store.session();
    SessionMediaInsertion result;
    if (reference.kind == PodcastCore::SessionMediaKind::video) {
        auto asset = next.video.asset(reference.id);
        if (!asset)
            throw PodcastError("Videodatei ist nicht mehr in dieser Session.");
        // Guards the selected video track: its number may name a track that is not in this
        // session, in which case the first video track is taken instead. An explicitly passed
        // videoTrack skips this check.
        auto exists = [&](std::int64_t id) {
            for (const auto& track : next.video.tracks)
                if (track.id == id)
                    return true;
            return false;
        };
        std::int64_t track = 0;
        if (videoTrack) {
            track = *videoTrack;
        } else if (exists(store.selection().selectedVideoTrack())) {
            track = store.selection().selectedVideoTrack();
        } else if (!next.video.tracks.empty()) {
            track = next.video.tracks.front().id;
        } else {
            // Without any video track there is nowhere to put the picture.
            throw PodcastError("Diese Session hat keine Videospur für das Medium.");
        }
        const PodcastCore::EditMode mode = timelineState(store).editMode();
        result.clip = PodcastCore::VideoEdits::insert(*asset, frame, mode, track, next.video);
        // Order matters: the clip goes in first, then the audio tied to video is brought in line,
        // and validation sees the finished state. The later commit runs with validate off and
        // relies on this call.
        next.synchronizeVideoAudio();
        next.validate();
        result.kind = SessionMediaInsertion::Kind::video;
        result.next = std::move(next);
        return result;
    }

    auto asset = next.asset(reference.id);
    if (!asset)
        throw PodcastError("Audiodatei ist nicht mehr in dieser Session.");
    // Only a stereo medium with an explicit target track can become a pair. Without audioTrack, or
    // when the destination is not a mono pair, it continues below as one ordinary clip.
    if (asset->channels == 2 && audioTrack) {
        auto destination =
            PodcastCore::StereoImportDestination::resolve(next, audioTrack,
                                                          store.selection().selectedTracks());
        if (destination.kind == PodcastCore::StereoImportDestination::Kind::monoPair) {
            // Here next, track and clip stay at their defaults, so kind must be checked before any
            // of them is read.
            result.kind = SessionMediaInsertion::Kind::stereoPair;
            result.asset = *asset;
            result.at = frame;
            result.left = destination.left;
            result.right = destination.right;
            return result;
        }
    }
    auto target = next.audioImportTarget(asset->channels, audioTrack, store.selection().selectedTrack(), {});
    auto [track, clip] = next.insert(*asset, frame, target);
    next.validate();
    result.kind = SessionMediaInsertion::Kind::audio;
    result.next = std::move(next);
    result.track = track;
    result.clip = clip;
    return result;
}

void installSessionMediaInsertion(StudioStore& store, const SessionMediaInsertion& insertion) {
    // A pair has no prepared session to commit; it is placed later, after the worker is done. The
    // nullopt says that no existing clip is being moved.
    if (insertion.kind == SessionMediaInsertion::Kind::stereoPair) {
        insertPoolStereo(store, insertion.asset, insertion.at, insertion.left, insertion.right, std::nullopt);
        return;
    }
    store.commit(insertion.next,
                 {.validate = false,
                  .prepare = true,
                  .respectGroups = true,
                  .whenEditable = false,
                  .throws = true,
                  .message = "Session-Medium eingesetzt · vorhandene Datei wiederverwendet.",
                  .published = [&store, &insertion] { store.selectTimelineClip(insertion.clip, false); }});
}

namespace {

// Session, asset and ids are taken by value because the coroutine outlives its caller's frame once
// it suspends. The QPointer turns null if the store is destroyed during the split.
MainTask runPoolStereo(QPointer<StudioStore> store, QThreadPool& pool, Session snapshot, std::string root,
                       PodcastCore::AudioAsset asset, std::int64_t at, Base::UUID left, Base::UUID right,
                       std::optional<PodcastCore::Clip> moving) {
    // The awaiter is a named local: GCC 12 mishandles temporaries inside co_await expressions.
    auto work = [asset, root] { return StereoDrops::split(asset, root); };
    auto awaiter = settledOnWorker(pool, work);
    WorkerOutcome<StereoDrops::OwnedSplit> made = co_await awaiter;
    std::optional<StereoDrops::OwnedSplit>& split = made.value;
    std::string& failure = made.failure;
    // With the store gone nobody will refer to the new files, so they are removed, and neither
    // status nor busy flag may be touched.
    if (!store) {
        if (split)
            StereoDrops::removeCreated(*split);
        co_return;
    }
    if (split) {
        const PodcastCore::StereoImportFiles& files = split->files;
        try {
            // A session opened or changed meanwhile must not be overwritten by the one of the drop.
            if (store->workRoot() != root || !(store->session() == snapshot))
                throw PodcastError("Die Session wurde während der Aufteilung geändert.");
            Session next = snapshot;
            std::optional<PodcastCore::Clip> placed = moving;
            // A move takes the old clip out of the copy before the pair goes in, so old and new
            // audio end up in one undo step. The copy held in placed is still handed to the
            // insertion.
            if (moving) {
                // Audio linked to a video clip shifts by the distance of the drop first: from
                // start 48000 to at 72000 that is +24000 frames. The moved audio clip itself is
                // erased right after, on whichever track it lies.
                if (next.detachedAudioIsLinked() && moving->linkedVideoClipID)
                    next = next.movingClips({moving->id}, at - moving->start, true);
                for (auto& track : next.tracks)
                    std::erase_if(track.clips.mutableItems(),
                                  [&](const PodcastCore::Clip& c) { return c.id == moving->id; });
            }
            auto [track, clip] = next.insertStereoFromPool(files, at, left, right, placed);
            (void)track;
            StudioStore* self = store.data();
            self->commit(std::move(next),
                         {.validate = false,
                          .prepare = true,
                          .respectGroups = true,
                          .whenEditable = false,
                          .throws = true,
                          .message = "Stereo verlustfrei als L/R auf zwei Monospuren eingesetzt.",
                          .published = [self, clip = clip] { self->selectTimelineClip(clip, false); }});
        } catch (const std::exception& error) {
            // Reached by a changed session as well as by a failed insertion or commit. Resetting
            // split leads to the failure message below, which also covers a split that failed on
            // the worker.
            failure = Base::FileIO::failureText(error);
            StereoDrops::removeCreated(*split);
            split.reset();
        }
    }
    if (!split)
        studioStatus(*store).setStatus("Stereo-Aufteilung fehlgeschlagen: " + failure);
    // Runs after success and failure alike; it ends the busy state set in insertPoolStereo.
    store->setIsBusy(false);
}

} // namespace

void insertPoolStereo(StudioStore& store, const PodcastCore::AudioAsset& asset, std::int64_t at,
                      const Base::UUID& left, const Base::UUID& right,
                      std::optional<PodcastCore::Clip> moving) {
    // Returns without a status or any other sign to the caller when the store cannot be edited.
    if (!store.canEdit())
        return;
    // Set before the coroutine starts, since the coroutine is what clears it again.
    store.setIsBusy(true);
    QThreadPool& pool = store.workerPool();
    runPoolStereo(QPointer<StudioStore>(&store), pool, store.session(), store.workRoot(), asset, at, left,
                  right, std::move(moving));
}

} // namespace KorvelPodcast
