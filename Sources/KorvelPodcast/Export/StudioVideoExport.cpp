/*
 * Takes a video export from the sheet to the finished file. showVideoExport fills the settings,
 * runVideoExport validates them and asks for a destination, and startVideoExport freezes
 * everything into an ExportRun for the exportTask coroutine. The encoding runs on a worker, with
 * StudioOfflineMixer supplying the sound, while progress is posted back to the GUI thread. The
 * cancellation token also identifies the run: the task resets the display's running state only
 * while the display still holds its token.
 */
#include "KorvelPodcast/Export/StudioVideoExport.hpp"

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/FileIO.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/SystemErrorText.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/WorkFileSweep.hpp"
#include "KorvelPodcast/Video/NativeVideoExport.hpp"
#include "KorvelPodcast/Video/VideoExportViews.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace KorvelPodcast::StudioVideoExport {

namespace {

using PodcastCore::VideoExportSettings;

// Holds copies, so edits made to the session after the start do not reach the export. Only the
// token is shared, with the display.
struct ExportRun {
    PodcastCore::Session snapshot;
    std::string root;
    std::string destination;
    VideoExportSettings settings;
    std::optional<PodcastCore::EditRange> selection;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancel;
};

// "/a/b/Folge.mp4" gives "Folge.mp4"; a path without a slash comes back whole.
std::string fileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// All parameters are values, as the coroutine goes on after startVideoExport has returned. The job
// is finished on each way out, so nobody holding it is left waiting.
MainTask exportTask(QPointer<StudioStore> store, ExportRun run, JobHandle job) {
    auto cancel = run.cancel;
    // Its work folder goes beside the file: a kill there is swept at the next start.
    if (StudioStore* self = store.data())
        WorkFileSweep::rememberFolder(self->settingsStore(), Base::FileIO::parentFolder(run.destination));
    // Reports reach the display one posted call at a time; the worker never waits for the GUI thread.
    NativeVideoExport::Progress progress = [store, cancel](double fraction, const std::string& text) {
        // Without an application object there is no event loop to post to, and the report is
        // dropped.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, cancel, fraction, text] {
                // The store is looked up when the posted call runs, on the GUI thread, as it may
                // be gone by then. Capturing the shared token keeps its address from being reused
                // by a later run while reports are still queued.
                if (StudioStore* self = store.data())
                    videoExport(*self).apply(cancel.get(), fraction, text);
            },
            Qt::QueuedConnection);
    };
    auto work = [run, progress] {
        // The string returned on success is the loudness note shown below. The mixer is passed in
        // as a function, fixed at two channels.
        return NativeVideoExport::run(
            run.snapshot, run.root, run.destination, run.settings, run.selection, *run.cancel, progress,
            [](const PodcastCore::Session& project, const std::string& root, const std::string& to,
               std::int64_t minimumFrames, const AutopilotCore::PipelineCancellation& token,
               const NativeVideoExport::Progress& report) {
                StudioOfflineMixer().render(project, root, to, 2, minimumFrames, token, report);
            });
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<std::string> ended = co_await awaiter;
    StudioStore* self = store.data();
    // With the store gone there is no display to update, but the job still has to be answered.
    if (self == nullptr) {
        job->finish(false, "Videoexport abgebrochen.");
        co_return;
    }
    VideoExportDisplay& display = videoExport(*self);
    std::string failure;
    // Three outcomes: a value means success, a cancellation gets a neutral message, and anything
    // else goes to the error field. The failure text stays empty on success and is handed to the
    // job.
    if (ended.value) {
        display.fraction = 1;
        display.message = "Video mit Stereo-Master exportiert.";
        display.loudnessNote = *ended.value;
        studioStatus(*self).setStatus(display.message + " " + fileName(run.destination));
    } else if (ended.cancelled) {
        display.message = "Videoexport abgebrochen.";
        studioStatus(*self).setStatus(display.message);
        failure = display.message;
    } else {
        display.error = ended.failure;
        studioStatus(*self).setStatus("Videoexport fehlgeschlagen: " + ended.failure);
        failure = ended.failure;
    }
    // A later export owns the display once it holds another token.
    if (display.cancellation == cancel) {
        // Resetting these for a later run would make it look finished and drop its token while it
        // still works.
        display.cancellation.reset();
        display.isRunning = false;
        self->setIsBusy(false);
    }
    display.notify();
    // Finished last, so that whoever reacts to the job finds the display and the busy flag already
    // settled.
    job->finish(ended.value.has_value(), failure);
}

} // namespace

bool canExportVideo(const StudioStore& store) {
    return store.canEdit() && store.hasVideo();
}

// Opens the sheet without starting anything. Picture settings come from the session and levels
// from the audio export, replacing what the display held; other settings, such as the container,
// are kept.
void showVideoExport(StudioStore& store, std::optional<PodcastCore::VideoExportCodec> codec) {
    if (!canExportVideo(store) || !store.pause())
        return;
    VideoExportDisplay& display = videoExport(store);
    VideoExportSettings s = display.settings;
    const auto& video = store.session().video;
    s.resolution = video.resolution;
    s.frameRate = video.frameRate;
    s.canvasFormat = video.canvasFormat;
    // The mix is levelled as the session's audio export would level it.
    const AudioFileSupport::AudioExportSettings& sound = audioExport(store).settings();
    using PodcastCore::VideoSoundNormalization;
    // Normalization modes other than loudness and peak become off. The level values below are
    // copied whichever mode is chosen.
    s.normalization = sound.normalization == AudioFileSupport::ExportNormalization::loudness
                          ? VideoSoundNormalization::loudness
                      : sound.normalization == AudioFileSupport::ExportNormalization::peak
                          ? VideoSoundNormalization::peak
                          : VideoSoundNormalization::off;
    s.peakDBFS = sound.peakDBFS;
    s.loudnessLUFS = sound.loudnessLUFS;
    s.truePeakDBTP = sound.truePeakDBTP;
    if (codec)
        s.codec = *codec;
    // Without an edit range there is nothing to restrict the export to, so a selection flag left
    // from earlier is cleared.
    if (!store.editRange())
        s.selectionOnly = false;
    // Reconciled after the last field is set, so that codec, container and picture settings are
    // judged together; the display gets the result in one assignment.
    s.reconcile();
    display.settings = s;
    display.error.reset();
    display.message.clear();
    display.loudnessNote.clear();
    display.isPresented = true;
    display.notify();
}

void showMP4Export(StudioStore& store, PodcastCore::VideoExportCodec codec) {
    if (!canExportVideo(store))
        return;
    // The container has to be set before the call, because showVideoExport copies the display's
    // settings and reconciles them with the codec.
    videoExport(store).settings.container = PodcastCore::VideoExportContainer::mp4;
    showVideoExport(store, codec);
}

void runVideoExport(StudioStore& store) {
    VideoExportDisplay& display = videoExport(store);
    // A lambda because the same conditions are tested twice, before and after the save panel.
    auto allowed = [&] { return canExportVideo(store) && !display.isRunning; };
    if (!allowed() || !store.pause())
        return;
    // Copied before the panel opens, so changes made to the display meanwhile do not alter this
    // export.
    const VideoExportSettings s = display.settings;
    // Called only for its exception: an impossible range is reported before the user is asked for
    // a file, and the result is discarded.
    try {
        (void)s.bounds(store.session().duration(), store.editRange());
    } catch (const std::exception& error) {
        display.error = Base::FileIO::failureText(error);
        display.notify();
        return;
    }
    const std::string extension = s.container == PodcastCore::VideoExportContainer::mov ? "mov" : "mp4";
    SavePanel panel;
    panel.proposedName = NativeVideoExport::proposedName(store.session().title, extension);
    panel.suffixes = {extension};
    panel.message = "Programmbild und fertigen Stereo-Master exportieren";
    // A folder session starts the panel in its bounces folder; other sessions leave the panel's
    // default.
    if (PodcastCore::SessionPaths::isFolderSession(store.workRoot()))
        panel.startFolder = PodcastCore::SessionPaths::bounces(store.workRoot());
    const std::optional<std::string> destination = store.prompts().save(panel);
    // The panel ran a nested event loop: another job may have started meanwhile.
    if (!destination || destination->empty() || !allowed())
        return;
    // Stored only once a destination is chosen, so cancelling the panel leaves the remembered
    // settings alone.
    try {
        store.settingsStore().setText(display.key(), Base::JSON::encodeText(s, false));
    } catch (const std::exception&) {
        // An unencodable record is not stored; the export runs all the same.
    }
    startVideoExport(store, s, *destination);
}

JobHandle startVideoExport(StudioStore& store, const VideoExportSettings& settings,
                           const std::string& destination) {
    VideoExportDisplay& display = videoExport(store);
    auto job = std::make_shared<StoreJob>();
    // A second start gets a job that has already failed, and the running export's display is left
    // untouched.
    if (display.isRunning) {
        job->finish(false, "Ein Videoexport läuft bereits.");
        return job;
    }
    ExportRun run;
    run.snapshot = store.session();
    run.root = store.workRoot();
    run.destination = destination;
    run.settings = settings;
    run.selection = store.editRange();
    run.cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    display.isRunning = true;
    display.fraction = 0;
    display.message = "Export vorbereiten …";
    display.error.reset();
    display.loudnessNote.clear();
    // The display shares the run's token: cancelling through it stops the worker, and exportTask
    // compares it to see whether the display is still its own.
    display.cancellation = run.cancel;
    display.notify();
    store.setIsBusy(true);
    // Started after the display and busy flag are set, as the task resets both when it ends.
    exportTask(&store, std::move(run), job);
    return job;
}

VideoExportActions actions(StudioStore& store) {
    // The actions can outlive the store, so each checks a weak pointer: run then does nothing,
    // hasSelection is false and the frame rate falls back to 25 fps.
    QPointer<StudioStore> weak(&store);
    VideoExportActions out;
    out.run = [weak] {
        if (weak)
            runVideoExport(*weak);
    };
    out.hasSelection = [weak] { return weak && weak->editRange().has_value(); };
    out.sessionFrameRate = [weak] {
        return weak ? weak->session().video.frameRate : PodcastCore::VideoFrameRate::fps25;
    };
    return out;
}

} // namespace KorvelPodcast::StudioVideoExport
