// Gluing the selected clips of each lane: the planner groups the selection, the job renders on a worker
// with the media import's progress display, and the result is taken over only when neither the session
// nor its folder changed meanwhile.

#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"

#include "Base/FileIO.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Media/NativeClipConsolidation.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Editing/ClipConsolidation.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <memory>
#include <mutex>

namespace KorvelPodcast {

namespace {

using PodcastCore::Session;

// Joins the selected clips lane by lane as a background job. The selection is resolved to clip ids
// and planned on the main thread, then a coroutine renders from a snapshot on a worker while
// progress is posted back through the event queue. The result is committed only if neither
// cancellation, failure nor a change of session or folder came in between; otherwise the rendered
// files are deleted. The progress display and the busy flag are opened before the job and closed
// at its end.
bool overlaps(std::int64_t start, std::int64_t length, const PodcastCore::EditRange& range) {
    // Both ends are half-open, so touching is not overlapping: a clip at 100 of length 50 misses
    // the range 150 to 200, because 150 < 150 is false.
    return start < range.upper && range.lower < start + length;
}

// Sources are tried in order, each only if the ones before gave nothing: the timeline selection,
// then the video selection when video editing has the focus or else the single audio clip, and
// last the clips touching the edit range. May return an empty set.
std::set<Base::UUID> selectionOf(const StudioStore& store) {
    std::set<Base::UUID> ids = store.selection().selectedTimelineClips();
    if (ids.empty() && store.selection().videoEditingFocused()) {
        ids = store.selection().selectedVideoClips();
        if (store.selection().selectedVideoClip())
            ids.insert(*store.selection().selectedVideoClip());
    } else if (ids.empty() && store.selection().selectedClip()) {
        ids.insert(*store.selection().selectedClip());
    }
    const std::optional<PodcastCore::EditRange> range = store.editRange();
    if (ids.empty() && range) {
        const std::set<Base::UUID> editTracks = store.editTrackIDs();
        for (const auto& track : store.session().visibleAudioTracks())
            if (editTracks.count(track.id) != 0)
                for (const auto& clip : track.clips)
                    if (overlaps(clip.start, clip.length, *range))
                        ids.insert(clip.id);
        // Video clips join the range through the selected video tracks, audio clips above through
        // the edit tracks.
        for (const auto& clip : store.session().video.clips)
            if (store.selection().selectedVideoTracks().count(clip.trackID) != 0 &&
                overlaps(clip.start, clip.length, *range))
                ids.insert(clip.id);
    }
    return ids;
}

// The job's reports reach the display through the event queue, never by waiting for the main thread;
// reports that arrive before the last one was shown replace it.
struct ProgressPost {
    // Guards the three fields below, which the reporting thread writes and the main thread reads.
    std::mutex lock;
    double fraction = 0;
    std::string text;
    // True while a queued call has yet to pick up the values; at most one such call is pending.
    bool posted = false;
};

NativeClipConsolidation::Progress progressTo(QPointer<StudioStore> store, Base::UUID token) {
    // Shared by the callback and the queued calls, so it survives whichever of them ends last.
    auto post = std::make_shared<ProgressPost>();
    return [store, token, post](double fraction, const std::string& text) {
        // A report that is no number would jump to the end and hide every later text.
        if (!std::isfinite(fraction))
            return;
        {
            std::lock_guard<std::mutex> hold(post->lock);
            post->fraction = fraction;
            post->text = text;
            // The pending call will read the values just stored. Reports of 0.1, 0.2 and 0.3
            // before the main thread gets round to it show only 0.3.
            if (post->posted)
                return;
            post->posted = true;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [store, token, post] {
                double fraction = 0;
                std::string text;
                {
                    std::lock_guard<std::mutex> hold(post->lock);
                    fraction = post->fraction;
                    text = post->text;
                    // Cleared under the same lock as the read, so a report arriving from now on
                    // queues a new call and the last one is not lost.
                    post->posted = false;
                }
                // Checked on the main thread at delivery, as the store may have gone while the
                // call was queued.
                if (StudioStore* self = store.data())
                    mediaImport(*self).progress(token, 0, fraction, "Zusammenkleben", text);
            },
            Qt::QueuedConnection);
    };
}

MainTask consolidateTask(QPointer<StudioStore> store, Session snapshot, std::string root,
                         std::vector<PodcastCore::ClipConsolidationPlan> plans, Base::UUID token,
                         std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel,
                         std::function<void(bool)> finished) {
    auto progress = progressTo(store, token);
    // The worker gets copies of the session and the root and never touches the store. The captured
    // cancel pointer keeps the cancellation object alive for the whole run.
    auto work = [snapshot, root, plans = std::move(plans), cancel, progress] {
        return NativeClipConsolidation::run(snapshot, root, plans, *cancel, progress);
    };
    auto awaiter = settledOnWorker(longJobs(), std::move(work));
    auto ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr) {
        // Without a store the result cannot be taken over, so its files go. The finished callback
        // is not called in this case.
        if (ended.value)
            for (const std::string& file : ended.value->created)
                Base::FileIO::removeIgnoringErrors(file);
        co_return;
    }
    bool committed = false;
    std::vector<std::string> remove;
    try {
        if (ended.cancelled)
            throw Base::CancellationError();
        if (!ended.value)
            throw PodcastCore::PodcastError(ended.failure);
        // Noted before the checks that may throw, so that the cleanup below knows the files
        // whichever check fails.
        remove = ended.value->created;
        // Catches a cancellation that came after the worker had finished but before this point.
        cancel->check();
        if (self->workRoot() != root || self->session() != snapshot)
            throw PodcastCore::PodcastError("Session inzwischen geändert; Konsolidierung nicht übernommen.");
        StudioStore::CommitOptions options;
        options.whenEditable = false; // the store is busy with this very job
        options.throws = true;
        // The joined clips replace the selected ones, so selections and edit range that refer to
        // the old state are dropped.
        options.published = [self] {
            self->selection().setSelectedTimelineClips({});
            self->selection().setSelectedClip(std::nullopt);
            self->selection().setSelectedVideoClip(std::nullopt);
            self->selection().setSelectedVideoClips({});
            self->setEditRange(std::nullopt);
        };
        options.message = StudioClipProcessing::consolidated;
        // The session is moved out here; the file list was copied beforehand and stays usable if
        // the commit throws.
        self->commit(std::move(ended.value->session), options);
        committed = true;
    } catch (const Base::CancellationError&) {
        studioStatus(*self).setStatus(StudioClipProcessing::consolidationCancelled);
    } catch (const std::exception& error) {
        studioStatus(*self).setStatus("Zusammenkleben: " + Base::FileIO::failureText(error));
    }
    if (!committed)
        for (const std::string& file : remove)
            Base::FileIO::removeIgnoringErrors(file);
    // Common end of success, cancellation and failure. The callback comes last, when the store is
    // no longer busy, and learns whether the result was committed.
    mediaImport(*self).finish(token);
    self->setIsBusy(false);
    if (finished)
        finished(committed);
}

} // namespace

void StudioClipProcessing::consolidateSelectedClips(StudioStore& store, std::function<void(bool)> finished) {
    // The returns here and after a planning error start no job, so finished is not called for
    // them.
    if (!store.canEdit() || !store.pause())
        return;
    std::vector<PodcastCore::ClipConsolidationPlan> plans;
    try {
        plans = PodcastCore::ClipConsolidation::plans(store.session(), selectionOf(store));
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(Base::FileIO::failureText(error));
        return;
    }
    MediaImportDisplay& display = mediaImport(store);
    // The token ties progress and finish to this one display entry; begin comes before the
    // cancellation is fetched from the display.
    const Base::UUID token = display.begin(1);
    std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel = display.sharedCancellation();
    store.setIsBusy(true);
    studioStatus(store).setStatus("Ausgewählte Clips vollständig zusammenkleben …");
    consolidateTask(QPointer<StudioStore>(&store), store.session(), store.workRoot(), std::move(plans), token,
                    std::move(cancel), std::move(finished));
}

} // namespace KorvelPodcast
