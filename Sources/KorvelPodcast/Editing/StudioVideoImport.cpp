// Movies, graphics and missing camera sound into the video timeline: a background job copies and checks
// each file, decodes its sound and places its clip on a copy of the session; the store takes the copy as
// one undo step only when the whole job succeeded. A failure leaves no file of the job behind.

#include "KorvelPodcast/Editing/StudioVideo.hpp"

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Media/NativeOriginalAudio.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace KorvelPodcast::Editing {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::AudioAsset;
using PodcastCore::EditMode;
using PodcastCore::Session;
using PodcastCore::VideoAsset;
namespace Paths = PodcastCore::SessionPaths;

using Report = std::function<void(std::int64_t index, const std::string& file, double fraction,
                                  const std::string& text)>;

// One report reaches the import display on the main thread; the display drops another import's and any
// that would move its bar back.
Report reporter(QPointer<StudioStore> store, Base::UUID token) {
    // The returned function may be called from the worker. It takes its values by copy because the
    // queued call runs later, when the worker's strings may be gone.
    return [store, token](std::int64_t index, const std::string& file, double fraction,
                          const std::string& text) {
        // During shutdown there may be no application object left to receive the call, and the
        // report is then dropped.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, token, index, file, fraction, text] {
                // The store is tested here on the main thread, when the call arrives, not when it
                // was queued, since it can be destroyed in between.
                if (store)
                    mediaImport(*store).progress(token, index, fraction, file, text);
            },
            Qt::QueuedConnection);
    };
}

// Gives the name shown in the progress display: "/a/b.mov" becomes "b.mov", and a path without a
// slash is returned unchanged.
std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Called when a job fails, for sounds that no committed session refers to yet.
void removeSounds(const std::vector<AudioAsset>& sounds, const std::string& root) {
    for (const auto& sound : sounds)
        MediaFiles::removeUncommitted(sound, root);
}

// What the worker needs, copied on the main thread before the job starts, so that runImport never
// reads the store.
struct ImportRequest {
    // Kept unchanged during the run, since the edit-group check at the end compares the result
    // with it.
    Session base;
    std::vector<std::string> files;
    std::int64_t position = 0;
    // When empty, the files go to lanes of their own at the same position; when set, they follow
    // each other on this lane.
    std::optional<std::int64_t> track;
    // Takes effect with a given lane. Files on lanes of their own are placed in slip mode.
    EditMode mode = EditMode::slip;
    std::string root;
    std::shared_ptr<const PipelineCancellation> cancel;
};

// The focus is the clip of the last imported file, which importTask selects after the commit.
struct ImportResult {
    Session session;
    std::optional<Base::UUID> focus;
};

// Runs on the worker and changes just its own copy of the session. Either it returns a complete,
// validated session, or it deletes the recorded files and throws.
ImportResult runImport(const ImportRequest& request, const Report& report) {
    Session working = request.base;
    // Copies and sounds are recorded as soon as they exist, so that the catch block can delete
    // those of earlier files too when a later file fails.
    std::vector<std::string> copies;
    std::vector<AudioAsset> sounds;
    // Lanes already given to a file of this job.
    std::set<std::int64_t> used;
    std::optional<Base::UUID> focus;
    std::int64_t position = request.position;
    const PipelineCancellation& cancel = *request.cancel;
    try {
        for (std::size_t n = 0; n < request.files.size(); ++n) {
            const auto i = static_cast<std::int64_t>(n);
            const std::string& file = request.files[n];
            const std::string name = lastComponent(file);
            // Checked before each file, so a cancellation between two files does not start another
            // copy.
            cancel.check();
            VideoAsset asset =
                NativeVideo::importFile(file, request.root, &cancel, [&](double f, const std::string& text) {
                    // Copying fills the bar from 0 to 0.55 and the sound from there to 0.99; 1.0
                    // is reported after the clip is placed. Half of the copying shows as 0.275,
                    // half of the sound as 0.77.
                    report(i, name, f * 0.55, text);
                });
            copies.push_back(Paths::join(Paths::video(request.root), asset.filename));
            auto sound = NativeOriginalAudio::importSound(
                asset, request.root, cancel,
                [&](double f, const std::string& text) { report(i, name, 0.55 + f * 0.44, text); });
            // Having no sound is not an error: the picture is imported all the same and its asset
            // stays without a sound id.
            if (sound) {
                // The id has to be set before the insert below, which takes the asset into the
                // timeline.
                asset.audioAssetID = sound->id;
                working.assets.push_back(*sound);
                sounds.push_back(*sound);
            }
            PodcastCore::VideoTimeline& video = working.video;
            std::int64_t track = 0;
            EditMode mode = request.mode;
            if (request.track) {
                track = *request.track;
            } else {
                mode = EditMode::slip;
                std::optional<std::int64_t> free;
                // Takes the first lane that is empty and not yet used by this job; a new lane is
                // added when there is none. With one empty lane and three files, the first file
                // gets that lane and two lanes are added.
                for (const auto& each : video.tracks)
                    if (!used.count(each.id) && video.clipsOn(each.id).empty()) {
                        free = each.id;
                        break;
                    }
                track = free ? *free : video.addTrack();
            }
            used.insert(track);
            focus = PodcastCore::VideoEdits::insert(asset, position, mode, track, video);
            // On a given lane the next file starts where this clip ends. The end is read from the
            // placed clip, because the insert decides its final position and length. Without a
            // given lane the position stays the same for the whole job.
            if (request.track) {
                const auto& clips = std::as_const(video).clips;
                auto placed =
                    std::find_if(clips.begin(), clips.end(),
                                 [&](const PodcastCore::VideoClip& clip) { return clip.id == *focus; });
                position = placed == clips.end() ? video.end() : placed->end();
            }
            report(i, name, 1.0, "Bild und Originalton vorbereiten …");
        }
        // A last chance to cancel before the final checks. The sound is then derived once for the
        // finished timeline, ahead of validation, which has to cover it.
        cancel.check();
        working.synchronizeVideoAudio();
        std::as_const(working).validate();
        // Compares the start and the result of the whole job, so a placement that the edit groups
        // do not allow fails here and the files are removed again.
        PodcastCore::EditGroupEdits::checkTransition(request.base, working, false);
    } catch (...) {
        // Runs for cancellation as well as for errors. The exception is thrown on so that
        // importTask can tell the two apart and show the text.
        for (const auto& copy : copies)
            std::remove(copy.c_str());
        removeSounds(sounds, request.root);
        throw;
    }
    return {std::move(working), focus};
}

// A coroutine that starts on the main thread and outlives its caller, which is why the parameters
// are taken by value. The request is copied into the worker's function.
MainTask importTask(QPointer<StudioStore> store, ImportRequest request, Base::UUID token) {
    Report report = reporter(store, token);
    auto work = [request, report] { return runImport(request, report); };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<ImportResult> ended = co_await awaiter;
    // The store may have been destroyed while the worker ran, so the pointer is read again after
    // the wait and nothing of the store is touched when it is null.
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    if (ended.cancelled) {
        studioStatus(*self).setStatus("Videoimport abgebrochen.");
    } else if (!ended.value) {
        studioStatus(*self).setStatus("Videoimport fehlgeschlagen: " + ended.failure);
    } else {
        const std::optional<Base::UUID> focus = ended.value->focus;
        StudioStore::CommitOptions options;
        options.affectsAudio = true;
        // runImport has already validated this session on the worker.
        options.validate = false;
        // The import itself has marked the store busy, so the commit must not depend on the store
        // being editable.
        options.whenEditable = false;
        options.message = "Video und vorhandener Originalton importiert · Bild oben, Originalton darunter im "
                          "gemeinsamen Clip.";
        // Selects the new clip and clears the audio selection and the range. The lane is looked up
        // in the store's session because the result carries just the clip id.
        options.published = [self, focus] {
            self->selection().setSelectedVideoClip(focus);
            if (focus)
                for (const auto& clip : std::as_const(self->session().video).clips)
                    if (clip.id == *focus) {
                        self->selection().setSelectedVideoTrack(clip.trackID);
                        break;
                    }
            self->selection().setSelectedVideoClips(focus ? std::set<Base::UUID>{*focus}
                                                          : std::set<Base::UUID>{});
            self->selection().setVideoEditingFocused(true);
            self->selection().setSelectedClip(std::nullopt);
            self->selection().setSelectedTracks({});
            self->selection().setSelectedTrack(std::nullopt);
            self->setEditRange(std::nullopt);
        };
        self->commit(std::move(ended.value->session), options);
    }
    // Reached after success, failure and cancellation alike. Without these two calls the display
    // would stay open and the store would stay busy.
    mediaImport(*self).finish(token);
    self->setIsBusy(false);
}

// ---- camera sound of movies already in the session ----

std::vector<VideoAsset> moviesWithoutSound(const Session& session) {
    // Still images are left out, since they have no sound to decode. Copies are returned because
    // the worker uses them after the call.
    std::vector<VideoAsset> out;
    for (const auto& asset : session.video.assets)
        if (!asset.audioAssetID && !asset.isStillImage())
            out.push_back(asset);
    return out;
}

// The session comes in by value and is changed freely; on any exception the sounds decoded so far
// are deleted and the copy is dropped.
Session runSoundImport(Session working, const std::vector<VideoAsset>& movies, const std::string& root,
                       const std::shared_ptr<const PipelineCancellation>& cancel, const Report& report,
                       const std::function<void(std::int64_t, const std::string&)>& checked) {
    std::vector<AudioAsset> sounds;
    try {
        for (std::size_t n = 0; n < movies.size(); ++n) {
            const auto i = static_cast<std::int64_t>(n);
            const VideoAsset& movie = movies[n];
            cancel->check();
            auto sound = NativeOriginalAudio::importSound(
                movie, root, *cancel,
                [&](double f, const std::string& text) { report(i, movie.name, f, text); });
            // A movie without a sound track is left unchanged, so moviesWithoutSound lists it
            // again the next time.
            if (sound) {
                sounds.push_back(*sound);
                working.assets.push_back(*sound);
                // The movie list holds copies, so the id must be written to the matching asset
                // inside the session.
                for (auto& asset : working.video.assets)
                    if (asset.id == movie.id)
                        asset.audioAssetID = sound->id;
            }
            checked(i, movie.name);
        }
        // As in runImport, the sound is derived after the last movie and before validation, so
        // that the new sounds are checked together with their clips.
        cancel->check();
        working.synchronizeVideoAudio();
        std::as_const(working).validate();
    } catch (...) {
        removeSounds(sounds, root);
        throw;
    }
    return working;
}

// The counterpart of importTask for movies already in the session, with the same order: wait for
// the worker, test the store, commit or report, then end the display and the busy state.
MainTask soundTask(QPointer<StudioStore> store, Session snapshot, std::vector<VideoAsset> movies,
                   std::string root, Base::UUID token, std::shared_ptr<const PipelineCancellation> cancel) {
    Report report = reporter(store, token);
    // The per-movie step: the bar at the movie's end with "Originalton geprüft.".
    auto checked = [report](std::int64_t i, const std::string& name) {
        // Reported also for a movie that turned out to have no sound, so the bar still reaches
        // that movie's end.
        report(i, name, 1.0, "Originalton geprüft.");
    };
    auto work = [snapshot, movies, root, cancel, report, checked] {
        return runSoundImport(snapshot, movies, root, cancel, report, checked);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<Session> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    if (ended.cancelled) {
        studioStatus(*self).setStatus("Originalton-Import abgebrochen.");
    } else if (!ended.value) {
        studioStatus(*self).setStatus("Originalton-Import fehlgeschlagen: " + ended.failure);
    } else if (*ended.value == self->session()) {
        // An equal session means that no movie yielded a sound, and committing it would add an
        // undo step without effect.
        studioStatus(*self).setStatus("Die geprüften Videos enthalten keine zusätzliche Tonspur.");
    } else {
        StudioStore::CommitOptions options;
        options.affectsAudio = true;
        // Already validated at the end of runSoundImport.
        options.validate = false;
        options.whenEditable = false;
        options.message = "Originalton vorhandener Videos als verknüpfte Audiospuren importiert.";
        self->commit(std::move(*ended.value), options);
    }
    mediaImport(*self).finish(token);
    self->setIsBusy(false);
}

} // namespace

void importVideoDialog(StudioStore& store, std::optional<std::int64_t> trackID) {
    if (!store.canEdit())
        return;
    OpenPanel panel;
    panel.multiple = true;
    panel.suffixes = {"mov", "mp4", "m4v"};
    // The graphic endings come from the importer itself, so the panel offers what it names.
    for (const auto& suffix : NativeGraphicImport::extensions())
        panel.suffixes.push_back(suffix);
    panel.message = trackID ? "Video-/Grafikclips nacheinander auf dieser Spur importieren."
                            : "Video oder Grafik: jede Quelle auf eine eigene Bildspur am Cursor.";
    panel.messageLabel = true;
    panel.filterTitle = "Videos und Grafiken";
    std::vector<std::string> chosen = store.prompts().open(panel);
    // An empty choice means the panel was dismissed, and nothing has been changed up to here.
    if (chosen.empty())
        return;
    importVideos(store, chosen, std::nullopt, trackID); // checks the edit guard again after the modal loop
}

void importVideos(StudioStore& store, const std::vector<std::string>& files, std::optional<std::int64_t> at,
                  std::optional<std::int64_t> trackID) {
    // Playback must be paused first; if pause reports false, the import does not start and nothing
    // has been marked busy.
    if (!store.canEdit() || files.empty() || !store.pause())
        return;
    ImportRequest request;
    request.root = store.workRoot();
    request.base = store.session();
    request.mode = timelineState(store).editMode();
    request.files = files;
    request.track = trackID;
    // An explicit position comes first, then the end of the focused clip if it lies on the target
    // lane, then the cursor. With a focused clip ending at 500 on that lane and the cursor at 200,
    // the files start at 500; without a target lane they start at 200.
    if (at) {
        request.position = *at;
    } else if (auto focused = selectedVideo(store); trackID && focused && focused->trackID == *trackID) {
        request.position = focused->end();
    } else {
        request.position = store.cursor();
    }
    // Set before the job starts and cleared at the end of importTask, so that it covers the whole
    // time the worker uses the copied session.
    store.setIsBusy(true);
    studioStatus(store).setStatus("Video wird lokal kopiert und geprüft …");
    MediaImportDisplay& display = mediaImport(store);
    const Base::UUID token = display.begin(static_cast<std::int64_t>(files.size()));
    // Fetched after begin, so that it belongs to the import just started; the shared pointer keeps
    // it alive for the worker.
    request.cancel = display.sharedCancellation();
    // Returns while the worker is still running. The outcome reaches the user through the status
    // line and the import display.
    importTask(QPointer<StudioStore>(&store), std::move(request), token);
}

bool canImportMissingVideoSound(const StudioStore& store) {
    // Uses the same list as importMissingVideoSound, so the answer matches what that command would
    // work on.
    return !moviesWithoutSound(store.session()).empty();
}

void importMissingVideoSound(StudioStore& store) {
    if (!store.canEdit() || !store.pause())
        return;
    std::vector<VideoAsset> movies = moviesWithoutSound(store.session());
    // Returns before the display opens and the store is marked busy, so there is nothing to undo.
    if (movies.empty())
        return;
    MediaImportDisplay& display = mediaImport(store);
    const Base::UUID token = display.begin(static_cast<std::int64_t>(movies.size()));
    auto cancel = display.sharedCancellation();
    store.setIsBusy(true);
    // Session, movie list and root are handed over as copies, so the worker does not depend on the
    // store.
    soundTask(QPointer<StudioStore>(&store), store.session(), std::move(movies), store.workRoot(), token,
              std::move(cancel));
}

} // namespace KorvelPodcast::Editing
