/*
 * Applies white balance to a video track, either with values handed in or with values estimated
 * from the camera picture at the cursor. The automatic path picks a frame from the track's clips,
 * marks the store busy, estimates on a worker and then writes the result through the same setter
 * that serves given values. That setter checks the values and commits a changed copy of the
 * session. The busy flag joins the two halves: it is set before the task starts and cleared as
 * soon as the task resumes with a live store.
 */
#include "KorvelPodcast/Editing/VideoPictureTools.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Video/NativeImageInspector.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace KorvelPodcast::Editing {

namespace {

using PodcastCore::VideoTrack;
using PodcastCore::VideoWhiteBalance;

constexpr const char* importFirst = "Für den Weißabgleich zuerst ein Video importieren.";

// The parameters are taken by value because the coroutine outlives its caller's locals. The
// QPointer turns null if the store is destroyed during the wait, so it is read again only after
// the await.
MainTask estimateTask(QPointer<StudioStore> store, CameraFrame frame, std::string root, std::int64_t track) {
    auto work = [frame, root] { return NativeWhiteBalance::estimate(frame.asset, frame.offset, root); };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<VideoWhiteBalance> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    // Cleared ahead of the checks below, so that no early exit leaves the store busy.
    self->setIsBusy(false);
    // Track ids repeat across projects: an estimate of the old project's frame is dropped.
    if (self->workRoot() != root) {
        studioStatus(*self).setStatus("");
        co_return;
    }
    if (!ended.value) {
        studioStatus(*self).setStatus("Weißabgleich fehlgeschlagen: " + ended.failure);
        co_return;
    }
    // On a refused value the setter has already put its own message in the status, which must not
    // be overwritten here. An estimate equal to the present balance counts as success.
    if (!setWhiteBalance(*self, track, *ended.value))
        co_return;
    studioStatus(*self).setStatus(
        ended.value->isIdentity()
            ? "Keine automatische Farbkorrektur nötig · Temperatur und Tint können manuell "
              "angepasst werden."
            : "Automatischer Weißabgleich auf die Videospur angewendet.");
}

} // namespace

// Finds the clip under the cursor and falls back to the first clip of the track, so a cursor in a
// gap still yields a picture. Empty when the track has no clips or the clip's asset is not found.
std::optional<CameraFrame> currentCameraFrame(const StudioStore& store, std::int64_t track) {
    const PodcastCore::VideoTimeline& video = store.session().video;
    const auto clips = video.clipsOn(track);
    if (clips.empty())
        return std::nullopt;
    const std::int64_t at = store.cursor();
    auto chosen = std::find_if(clips.begin(), clips.end(), [&](const auto& clip) {
        // Half-open, so of two adjoining clips only the later one claims the shared position.
        return clip.start <= at && at < clip.start + clip.length;
    });
    const PodcastCore::VideoClip& clip = chosen == clips.end() ? clips.front() : *chosen;
    auto asset = video.asset(clip.assetID);
    if (!asset)
        return std::nullopt;
    // For a clip at 1000 with length 500 and offset 200, a cursor at 1200 gives 200 and thus frame
    // 400; a cursor at 2000 is held at 499, frame 699. The inner max keeps the upper bound from
    // dropping below 0 for a clip without length, which clamp does not allow.
    const std::int64_t into =
        std::clamp<std::int64_t>(at - clip.start, 0, std::max<std::int64_t>(clip.length - 1, 0));
    return CameraFrame{*asset, clip.offset + into};
}

QImage cameraImage(const CameraFrame& frame, const std::string& root, int maxWidth, int maxHeight) {
    const std::string path = NativeImageInspector::checkedMediaPath(frame.asset, root);
    // A still has no time axis: frame.offset and maxHeight play no part in this branch.
    if (frame.asset.isStillImage()) {
        const std::string png = NativeGraphicImport::thumbnail(path, maxWidth);
        QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "png");
        if (image.isNull())
            throw PodcastCore::PodcastError("Grafik für Weißpunkt nicht lesbar.");
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return NativeImageInspector::moviePicture(path, frame.offset, maxWidth, maxHeight);
}

// True means the track now holds this balance, whether or not a commit was needed; an empty
// balance removes the stored one.
bool setWhiteBalance(StudioStore& store, std::int64_t track,
                     const std::optional<VideoWhiteBalance>& balance) {
    if (!store.canEdit())
        return false;
    // Edits a copy, so a balance that fails validation leaves the store's session untouched.
    PodcastCore::Session next = store.session();
    auto found = std::find_if(next.video.tracks.begin(), next.video.tracks.end(),
                              [&](const VideoTrack& each) { return each.id == track; });
    if (found == next.video.tracks.end())
        return false;
    // Compared before validating: removing an absent value or an equal one is no edit.
    if (found->whiteBalance == balance)
        return true;
    if (balance) {
        try {
            balance->validate();
        } catch (const std::exception& error) {
            studioStatus(store).setStatus(Base::FileIO::failureText(error));
            return false;
        }
    }
    found->whiteBalance = balance;
    StudioStore::CommitOptions options;
    options.key = "whiteBalance-" + std::to_string(track);
    options.affectsAudio = false;
    options.message = "Weißabgleich der Videospur geändert · Vorschau und Export.";
    return bool(store.commit(std::move(next), options));
}

void autoWhiteBalance(StudioStore& store, std::int64_t track) {
    // Blocked editing (a recording, another job) stays silent like every other command.
    if (!store.canEdit())
        return;
    std::optional<CameraFrame> frame = currentCameraFrame(store, track);
    if (!frame) {
        studioStatus(store).setStatus(importFirst);
        return;
    }
    // Remembered from before the wait: the task compares it with the root at its end to notice a
    // changed project.
    std::string root = store.workRoot();
    store.setIsBusy(true);
    studioStatus(store).setStatus("Weißabgleich aus aktuellem Kamerabild ermitteln …");
    estimateTask(QPointer<StudioStore>(&store), std::move(*frame), std::move(root), track);
}

} // namespace KorvelPodcast::Editing
