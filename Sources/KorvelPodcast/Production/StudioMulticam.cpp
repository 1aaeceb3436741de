/*
 * Turns camera keys, moved cuts and the multicam switch into edits of the session's video part.
 * Each edit changes a copy of the session through the multicam model and commits it; a model error
 * leaves the store as it was and is shown as text. A camera key pressed while a shown picture is
 * being rebuilt is parked in a child object of the store and carried out once the video display
 * has finished loading.
 */
#include "KorvelPodcast/Production/StudioMulticam.hpp"

#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Editing/VideoEditing.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "KorvelPodcast/Video/VideoPreviewWindow.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <exception>
#include <string>
#include <vector>

namespace KorvelPodcast {

namespace Editing {

// The editor's camera keys land here.
void chooseCamera(StudioStore& store, std::int64_t number) {
    StudioMulticam::chooseCamera(store, number);
}

} // namespace Editing

namespace StudioMulticam {

namespace {

// The model validated the video timeline, the only part a programme edit touches.
StudioStore::CommitOptions pictureOnly() {
    // Shared by cuts and moves; skipEqual spares a commit that would change nothing.
    StudioStore::CommitOptions options;
    options.affectsAudio = false;
    options.validate = false;
    options.skipEqual = true;
    return options;
}

// Makes the cut at once, whether directly from a key or later from the queue. Cameras count from
// 1, so camera 2 is cameraTracks[1], and 0 or a number past the last track is ignored.
void cutAt(StudioStore& store, std::int64_t camera, std::int64_t position) {
    const auto& program = store.session().video.multicam;
    if (!store.canEdit() || !program.enabled || camera < 1 ||
        camera > static_cast<std::int64_t>(program.cameraTracks.size()))
        return;
    // The programme above still refers to the store's session, so the copy can be changed while
    // the track is read from there.
    PodcastCore::Session next = store.session();
    try {
        PodcastCore::MulticamEdits::cut(program.cameraTracks[static_cast<std::size_t>(camera - 1)], position,
                                        next.video);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return;
    }
    // The camera already on screen: the merge took the cut out again.
    if (next.video.multicam == store.session().video.multicam)
        return;
    StudioStore::CommitOptions options = pictureOnly();
    // Equality of the programme was ruled out just above, so the commit need not compare again.
    options.skipEqual = false;
    if (store.commit(std::move(next), options))
        production(store).event("multicam.camera." + std::to_string(camera));
}

} // namespace

// The store is the QObject parent and deletes this object with itself; the object name is what
// later lookups go by.
QueuedCameraCut::QueuedCameraCut(StudioStore& store) : QObject(&store), store_(&store) {
    setObjectName(QStringLiteral("queuedCameraCut"));
    connect(&video(store), &NativeVideoDisplay::changed, this, [this] { loadingChanged(); });
}

// Finds the store's single instance or creates it on the first queued cut. Only direct children
// are searched.
QueuedCameraCut& QueuedCameraCut::of(StudioStore& store) {
    if (auto* found =
            store.findChild<QueuedCameraCut*>(QStringLiteral("queuedCameraCut"), Qt::FindDirectChildrenOnly))
        return *found;
    return *new QueuedCameraCut(store);
}

// Holds one request: with keys 2 and then 3 pressed during one load, only camera 3 is cut, at the
// position of its own key press.
void QueuedCameraCut::queue(Request request) {
    pending_ = request;
}

// Called on each change of the video display, so it leaves early until loading has ended and a
// request is waiting.
void QueuedCameraCut::loadingChanged() {
    if (!store_ || !pending_ || video(*store_).loading())
        return;
    const Request request = *pending_;
    // Cleared before the cut, so a change signal raised by the commit finds nothing pending and
    // cannot cut twice.
    pending_.reset();
    // Range and editability are tested again there, since the session may have changed while the
    // cut waited.
    cutAt(*store_, request.camera, request.position);
}

// Checks the number first so that an invalid key is never queued, then cuts now, queues, or
// refuses.
void chooseCamera(StudioStore& store, std::int64_t camera) {
    const auto& program = store.session().video.multicam;
    if (!store.canEdit() || !program.enabled || camera < 1 ||
        camera > static_cast<std::int64_t>(program.cameraTracks.size()))
        return;
    // While playing, the sample heard now rather than the last display tick.
    const std::int64_t position = store.isPlaying() ? store.playhead() : store.transport().display().position;
    NativeVideoDisplay& video = KorvelPodcast::video(store);
    if (video.loading()) {
        // A recut of a picture already shown only swaps the programme: the cut waits for it. The first
        // build of a session or folder still refuses.
        if (video.currentPlan())
            QueuedCameraCut::of(store).queue({camera, position});
        return;
    }
    cutAt(store, camera, position);
}

// The model decides whether the cut may go to that frame; its refusal appears on the production
// window's error line.
void moveCameraCut(StudioStore& store, const Base::UUID& id, std::int64_t frame) {
    if (!store.canEdit())
        return;
    PodcastCore::Session next = store.session();
    try {
        PodcastCore::MulticamEdits::move(id, frame, next.video);
    } catch (const std::exception& error) {
        production(store).setError(std::string(error.what()));
        return;
    }
    store.commit(std::move(next), pictureOnly());
}

void toggleMulticam(StudioStore& store) {
    if (!store.canEdit())
        return;
    PodcastCore::Session next = store.session();
    auto& video = next.video;
    if (video.multicam.enabled) {
        // Only the flag changes, so camera tracks and cuts stay in the session.
        video.multicam.enabled = false;
    } else {
        // Takes up to three visible tracks in track order, each with at least one clip that is not
        // a still image; a clip whose asset is not found counts as moving picture. With tracks
        // video, stills, video, the cameras are the first and third.
        std::vector<std::int64_t> cameras;
        for (const auto& track : video.tracks) {
            if (cameras.size() == 3)
                break;
            if (!track.isVisible)
                continue;
            for (const auto& clip : video.clipsOn(track.id)) {
                const auto asset = video.asset(clip.assetID);
                if (!asset || !asset->stillImage) {
                    cameras.push_back(track.id);
                    break;
                }
            }
        }
        try {
            // An unsuitable camera list is left to the model, whose error text becomes the status.
            PodcastCore::MulticamEdits::enable(cameras, video);
        } catch (const std::exception& error) {
            studioStatus(store).setStatus(error.what());
            return;
        }
    }
    // Unlike cuts and moves, validation stays at the store's default here.
    StudioStore::CommitOptions options;
    options.affectsAudio = false;
    if (!store.commit(std::move(next), options))
        return;
    // Read from the store again, because the working copy was moved into the commit.
    if (store.session().video.multicam.enabled) {
        if (store.session().video.enabled)
            store.videoPreviewWindow().present();
        studioStatus(store).setStatus("Multicam aktiv · Kamera 1/2/3.");
    } else {
        studioStatus(store).setStatus("Multicam deaktiviert.");
    }
}

} // namespace StudioMulticam

} // namespace KorvelPodcast
