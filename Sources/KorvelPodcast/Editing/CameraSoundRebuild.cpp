/*
 * Runs in three stages: the GUI thread takes a snapshot and a movie list, a worker decodes into
 * its own copy of the session, and the coroutine resumes to commit or discard the result. The
 * snapshot serves twice, as the base of the worker's copy and later as the reference the live
 * session is compared with. The display's token ties progress reports and the final finish call to
 * one run, and its cancellation object is shared with the worker. New sound files exist on disk
 * before the commit, so rebuilt deletes them when it throws and dropCreated when a finished result
 * is turned down.
 */
#include "KorvelPodcast/Editing/CameraSoundRebuild.hpp"

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Media/NativeOriginalAudio.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KorvelPodcast::Editing {

namespace {

using PodcastCore::PodcastError;
using PodcastCore::Session;
using PodcastCore::VideoAsset;

// Both the menu condition and the work list come from this one filter, so they agree on what
// counts. Stills and movies without an audio asset are left out.
std::vector<VideoAsset> moviesWithSound(const Session& session) {
    std::vector<VideoAsset> out;
    for (const auto& asset : session.video.assets)
        if (!asset.isStillImage() && asset.audioAssetID)
            out.push_back(asset);
    return out;
}

// Every new sound of the run, so that a failure deletes their files again.
Session
rebuilt(const Session& snapshot, const std::vector<VideoAsset>& movies, const std::string& root,
        const std::shared_ptr<const AutopilotCore::PipelineCancellation>& cancel,
        const std::function<NativeOriginalAudio::Progress(std::int64_t, const std::string&)>& progress) {
    // All replacements go into this copy, so a throw halfway leaves the snapshot as it was.
    Session working = snapshot;
    std::vector<PodcastCore::AudioAsset> created;
    try {
        for (std::size_t offset = 0; offset < movies.size(); ++offset) {
            const VideoAsset& movie = movies[offset];
            cancel->check();
            auto asset = NativeOriginalAudio::importSound(
                movie, root, *cancel, progress(static_cast<std::int64_t>(offset), movie.name));
            // One unreadable sound ends the whole run: if the second of three movies fails, the
            // first one's new file is deleted too and the third is not tried.
            if (!asset)
                throw PodcastError("Originalton nicht mehr lesbar: " + movie.name);
            // Recorded before the session is touched, so a throw from replaceCameraSound still
            // finds the file in the list.
            created.push_back(*asset);
            working.replaceCameraSound(movie.id, *asset);
        }
        // Catches a cancel that came during the last movie. The validation belongs here because
        // the later commit is told to skip it.
        cancel->check();
        std::as_const(working).validate();
    } catch (...) {
        for (const auto& asset : created) {
            // A failed delete is swallowed so that the remaining files still get their turn and
            // the rethrow below reports the original error.
            try {
                MediaFiles::removeUncommitted(asset, root);
            } catch (...) {
            }
        }
        throw;
    }
    return working;
}

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references to the caller's locals would dangle after the first suspension.
MainTask rebuildTask(QPointer<StudioStore> store, Session snapshot, std::vector<VideoAsset> movies,
                     std::string root, Base::UUID token,
                     std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel) {
    auto progress = [store, token](std::int64_t offset,
                                   const std::string& name) -> NativeOriginalAudio::Progress {
        return [store, token, offset, name](double fraction, const std::string& phase) {
            QCoreApplication* app = QCoreApplication::instance();
            if (app == nullptr)
                return;
            QMetaObject::invokeMethod(
                app,
                [store, token, offset, name, fraction, phase] {
                    if (store)
                        mediaImport(*store).progress(token, offset, fraction, name, phase);
                },
                Qt::QueuedConnection);
        };
    };
    auto work = [snapshot, movies, root, cancel, progress] {
        return rebuilt(snapshot, movies, root, cancel, progress);
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<Session> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    // The worker's own list of new files is gone by now, so they are found by id: with A and B in
    // the snapshot and A, B and C in the result, C is removed. A failed run has no value and has
    // already cleaned up in rebuilt.
    auto dropCreated = [&] {
        if (!ended.value)
            return;
        const Session& made = *ended.value;
        for (const auto& asset : made.assets)
            if (std::none_of(snapshot.assets.begin(), snapshot.assets.end(),
                             [&](const auto& old) { return old.id == asset.id; })) {
                try {
                    MediaFiles::removeUncommitted(asset, root);
                } catch (...) {
                }
            }
    };
    // The flag is read again since a cancel can arrive after the worker's last check; a complete
    // result is then dropped.
    if (ended.cancelled || cancel->isCancelled()) {
        dropCreated();
        studioStatus(*self).setStatus("Originalton-Neuberechnung abgebrochen.");
    } else if (!ended.value) {
        studioStatus(*self).setStatus("Originalton nicht ersetzt: " + ended.failure);
    } else if (!(self->session() == snapshot) || self->workRoot() != root) {
        // An edit that slipped in meanwhile (a plug-in's parameter step) is never overwritten.
        dropCreated();
        studioStatus(*self).setStatus("Projekt wurde während der Originalton-Neuberechnung geändert.");
    } else {
        self->commit(std::move(*ended.value),
                     {.key = std::nullopt,
                      .affectsAudio = true,
                      .validate = false,
                      .whenEditable = false,
                      .message = "Kamera-Originalton neu dekodiert · Clippositionen und "
                                 "magnetische Verbindungen beibehalten · Rückgängig "
                                 "verfügbar."});
    }
    mediaImport(*self).finish(token);
    self->setIsBusy(false);
}

} // namespace

bool canRebuildVideoSound(const StudioStore& store) {
    return !moviesWithSound(store.session()).empty();
}

void rebuildVideoSound(StudioStore& store) {
    if (!store.canEdit() || !store.pause())
        return;
    // The list is checked before the display and the busy flag are set, so an early return has
    // nothing to take back.
    std::vector<VideoAsset> movies = moviesWithSound(store.session());
    if (movies.empty())
        return;
    std::string root = store.workRoot();
    Session snapshot = store.session();
    MediaImportDisplay& display = mediaImport(store);
    const Base::UUID token = display.begin(static_cast<std::int64_t>(movies.size()));
    auto cancel = display.sharedCancellation();
    store.setIsBusy(true);
    studioStatus(store).setStatus("Kamera-Originalton mit Ausgabezeitstempeln neu dekodieren …");
    rebuildTask(QPointer<StudioStore>(&store), std::move(snapshot), std::move(movies), std::move(root), token,
                std::move(cancel));
}

} // namespace KorvelPodcast::Editing
