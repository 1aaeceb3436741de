/*
 * Sets a track's colour correction by value, or measures exposure and white balance from one
 * camera frame and stores both. For the measurement, improveVideoImage takes the frame, marks the
 * store busy and starts improveTask, which computes on a worker and touches the store again after
 * the wait. Both paths change a copy of the session, validate it or the new value themselves, and
 * therefore commit with validation off.
 */
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Video/NativeImageInspector.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace KorvelPodcast::Editing {

namespace {

using PodcastCore::VideoColorCorrection;
using PodcastCore::VideoTrack;
using PodcastCore::VideoWhiteBalance;

// Carries both measurements together, so a failure in either one leaves neither to be applied.
struct Improvement {
    VideoWhiteBalance balance;
    VideoColorCorrection color;
};

// The parameters are taken by value because the coroutine outlives the call that started it;
// references would dangle after the first suspension. The QPointer shows whether the store still
// exists afterwards.
MainTask improveTask(QPointer<StudioStore> store, CameraFrame frame, std::string root, std::int64_t track) {
    auto work = [frame, root] {
        Improvement out;
        // Only the exposure is measured. The other fields keep their defaults, and since the whole
        // correction is replaced later, values set by hand are reset.
        out.color.exposure =
            NativeImageInspector::exposure(NativeImageInspector::frame(frame.asset, frame.offset, root));
        out.balance = NativeWhiteBalance::estimate(frame.asset, frame.offset, root);
        return out;
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<Improvement> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    // Cleared before any check, so none of the exits below can leave the store busy.
    self->setIsBusy(false);
    if (!ended.value) {
        studioStatus(*self).setStatus("Bildverbesserung: " + ended.failure);
        co_return;
    }
    // A late result of another project, or of a removed track, is dropped.
    PodcastCore::Session next = self->session();
    // The session was copied after the wait rather than at the start, so the result is added to
    // the state of this moment. The track is searched by id for the same reason.
    auto found = std::find_if(next.video.tracks.begin(), next.video.tracks.end(),
                              [&](const VideoTrack& each) { return each.id == track; });
    if (self->workRoot() != root || found == next.video.tracks.end()) {
        studioStatus(*self).setStatus("");
        co_return;
    }
    found->whiteBalance = ended.value->balance;
    found->colorCorrection = ended.value->color;
    try {
        std::as_const(next).validate();
    } catch (const std::exception& error) {
        studioStatus(*self).setStatus(std::string("Bildverbesserung: ") + Base::FileIO::failureText(error));
        co_return;
    }
    StudioStore::CommitOptions options;
    // Without a key the step doesn't merge with a slider run before or after it.
    options.key = std::nullopt;
    options.affectsAudio = false;
    options.validate = false; // just done
    options.message = "Licht und Weißabgleich angepasst · manuell korrigierbar.";
    self->commit(std::move(next), options);
}

} // namespace

void setVideoColor(StudioStore& store, std::int64_t track, const std::optional<VideoColorCorrection>& color) {
    if (!store.canEdit())
        return;
    PodcastCore::Session next = store.session();
    auto found = std::find_if(next.video.tracks.begin(), next.video.tracks.end(),
                              [&](const VideoTrack& each) { return each.id == track; });
    if (found == next.video.tracks.end())
        return;
    // An empty value means removal and has nothing to validate.
    if (color) {
        try {
            color->validate();
        } catch (const std::exception& error) {
            studioStatus(store).setStatus(Base::FileIO::failureText(error));
            return;
        }
    }
    if (found->colorCorrection == color)
        return;
    found->colorCorrection = color;
    StudioStore::CommitOptions options;
    options.key = "video-color-" + std::to_string(track);
    options.affectsAudio = false;
    options.validate = false;
    store.commit(std::move(next), options);
}

void improveVideoImage(StudioStore& store, std::int64_t track) {
    if (!store.canEdit())
        return;
    std::optional<CameraFrame> frame = currentCameraFrame(store, track);
    // A track that yields no frame ends here silently, before the store is marked busy.
    if (!frame)
        return;
    // Noted now so that the task can compare it with the root after the wait and recognise another
    // project.
    std::string root = store.workRoot();
    // Has to come before the task starts, because the task is what clears it.
    store.setIsBusy(true);
    studioStatus(store).setStatus("Licht und Farbbalance aus dem Kamerabild ermitteln …");
    improveTask(QPointer<StudioStore>(&store), std::move(*frame), std::move(root), track);
}

} // namespace KorvelPodcast::Editing
