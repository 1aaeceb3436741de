// The store's audio export commands: opening the sheet, the checks, the save panel, and the export task
// that runs the job on a worker, shows its progress and appends the delivery reports as one undo step.

#include "KorvelPodcast/Export/StudioAudioExport.hpp"
#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/FileIO.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/SystemErrorText.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Export/AudioExportJob.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/WorkFileSweep.hpp"
#include "Platform/Settings/SettingsStore.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>

namespace KorvelPodcast {

namespace {

using AudioFileSupport::AudioExportSettings;
using AudioFileSupport::ExportChannels;
using PodcastCore::PodcastError;

// Bounds the reports a session holds, counting those stored already and those a new verified
// export would add.
constexpr std::size_t reportLimit = 50;

// All that the worker needs, copied at the start, so edits made while the export runs do not reach
// it. Only `cancel` is shared: the display holds the same object, through which a running export
// can be cancelled.
struct ExportRun {
    PodcastCore::Session snapshot;
    std::string root;
    std::string destination;
    AudioExportSettings settings;
    std::optional<PodcastCore::EditRange> range;
    std::set<Base::UUID> selected;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancel;
    bool verify = true;
};

// Runs one export from the first step to the last message. The parameters are taken by value
// because they must outlive the caller across the suspension, and the store is held weakly because
// it may be destroyed meanwhile. The worker's part never touches the store; its progress is posted
// to the application's thread.
MainTask exportTask(QPointer<StudioStore> store, ExportRun run, JobHandle job) {
    auto cancel = run.cancel;
    // Its work folder goes beside the file: a kill there is swept at the next start.
    if (StudioStore* self = store.data())
        WorkFileSweep::rememberFolder(self->settingsStore(), Base::FileIO::parentFolder(run.destination));
    AudioExportJob::Progress progress = [store, cancel](double fraction, const std::string& text) {
        // There is no application object any more during shutdown, and then nothing could receive
        // the report.
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, cancel, fraction, text] {
                // Checked when the posted call runs and not when it is posted, since the store can
                // disappear in between.
                StudioStore* self = store.data();
                if (self == nullptr)
                    return;
                AudioExportDisplay& display = audioExport(*self);
                // The cancellation object identifies the run, so a late report of a finished
                // export cannot move the bar of the next. A fraction of 0.4 after 0.6 is dropped,
                // while an equal one passes so that the text can change. NaN needs its own test
                // because it compares false with everything.
                if (display.cancellation != cancel || !display.isRunning() || std::isnan(fraction) ||
                    fraction < display.fraction())
                    return;
                display.change([&] {
                    display.setFraction(fraction);
                    display.setMessage(text);
                });
            },
            Qt::QueuedConnection);
    };
    // The lambda holds its own copy of the run, and with it a share in the cancellation object
    // that the job gets by reference.
    auto work = [run, progress]() {
        return AudioExportJob::run(run.snapshot, run.root, run.destination, run.settings, run.range,
                                   run.selected, *run.cancel, run.verify, progress);
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<AudioExportOutcome> ended = co_await awaiter;
    std::optional<AudioExportOutcome>& outcome = ended.value;
    const bool cancelled = ended.cancelled;
    const std::string& failure = ended.failure;
    // The pointer is fetched again because the earlier one may have gone stale during the wait.
    // Even without a store the job is finished, so that whoever holds it learns the end.
    StudioStore* self = store.data();
    if (self == nullptr) {
        job->finish(false, "Export abgebrochen.");
        co_return;
    }
    AudioExportDisplay& display = audioExport(*self);
    // Tells whether the files were written. It becomes true even if their reports could not be
    // stored.
    bool delivered = false;
    display.change([&] {
        if (outcome) {
            const std::string count = std::to_string(outcome->files.size()) +
                                      (outcome->files.size() == 1 ? " Audiodatei exportiert"
                                                                  : " Audiodateien exportiert");
            std::string reportFailure;
            if (!outcome->reports.empty()) {
                // Starts from the session as it is now and not from the snapshot, so that edits
                // made during the export survive the commit.
                PodcastCore::Session next = self->session();
                for (const auto& report : outcome->reports)
                    next.deliveryReports.push_back(report);
                // The commit is asked to throw, so that a failure lands here and becomes part of
                // the message instead of ending the task.
                try {
                    self->commit(std::move(next),
                                 {.affectsAudio = false, .whenEditable = false, .throws = true});
                } catch (const std::exception& error) {
                    reportFailure = Base::FileIO::failureText(error);
                }
            }
            display.setFraction(1);
            if (!reportFailure.empty()) {
                // The files are in place; only their reports are missing.
                display.setMessage(count + " · Prüfberichte nicht gespeichert: " + reportFailure);
                display.setError(reportFailure);
            } else {
                display.setMessage(count + (run.verify ? " und erneut decodiert geprüft."
                                                       : "; Exportkontrolle ausgeschaltet."));
            }
            display.setLoudnessNote(outcome->loudnessNote);
            studioStatus(*self).setStatus(outcome->loudnessSummary.empty()
                                              ? display.message()
                                              : display.message() + " " + outcome->loudnessSummary);
            delivered = true;
        } else if (cancelled) {
            // A cancelled export counts as no error: it leaves a message, and the error text is
            // not set.
            display.setMessage("Export abgebrochen.");
            studioStatus(*self).setStatus(display.message());
        } else {
            display.setError(failure);
            studioStatus(*self).setStatus("Export fehlgeschlagen: " + failure);
        }
        // Clearing both makes the progress filter above reject reports that are still queued.
        display.setIsRunning(false);
        display.cancellation.reset();
    });
    // The store is released before the job reports its end, so code reacting to the job finds it
    // no longer busy.
    self->setIsBusy(false);
    job->finish(delivered, delivered ? std::string() : (cancelled ? "Export abgebrochen." : failure));
}

// Split channels double the count: three selected tracks make six files, and a split mix makes
// two.
std::size_t plannedFiles(const AudioExportSettings& settings, const std::set<Base::UUID>& selected) {
    const std::size_t files = settings.separateTracks ? selected.size() : 1;
    return settings.channels == ExportChannels::split ? files * 2 : files;
}

} // namespace

// Throws at the first rule that is broken and changes nothing, so it can be run both before and
// after the save panel. A range whose ends coincide counts as no selection.
void checkAudioExport(const StudioStore& store, const AudioExportSettings& settings) {
    settings.validate();
    if (settings.selectionOnly) {
        const auto range = store.editRange();
        if (!range || range->lower == range->upper)
            throw PodcastError("Zuerst einen Zeitbereich auswählen.");
    }
    if (settings.separateTracks && store.selection().selectedTracks().empty())
        throw PodcastError("Für Einzelspuren zuerst Spuren auswählen.");
}

// Gives nothing when the panel is cancelled or returns an empty path.
std::optional<std::string> chooseAudioExportDestination(StudioStore& store,
                                                        const AudioExportSettings& settings) {
    SavePanel panel;
    std::string stem = store.session().title;
    // The title names a file here, so it may not name a folder.
    std::replace(stem.begin(), stem.end(), '/', '-');
    const std::string extension(AudioFileSupport::fileExtension(settings.format));
    panel.proposedName = stem + "." + extension;
    panel.suffixes = {extension};
    // Only a session kept as a folder has a place of its own for bounces; otherwise the panel's
    // start folder is left at its default.
    if (PodcastCore::SessionPaths::isFolderSession(store.workRoot()))
        panel.startFolder = PodcastCore::SessionPaths::bounces(store.workRoot());
    panel.message = settings.channels == ExportChannels::split || settings.separateTracks
                        ? "Dateiname als Basis. Spur- und L/R-Zusätze werden angehängt. Vorhandene Dateien "
                          "bleiben erhalten."
                        : "Audiomischung exportieren";
    std::optional<std::string> path = store.prompts().save(panel);
    if (!path || path->empty())
        return std::nullopt;
    return path;
}

void beginAudioExport(StudioStore& store) {
    // A lambda because the same conditions are asked twice, before anything happens and again
    // after the panel.
    auto allowed = [&store] {
        return store.canEdit() && store.hasAudio() && !audioExport(store).isRunning();
    };
    // The order matters: playback is paused only if an export is allowed at all, and a pause that
    // reports false ends the command.
    if (!allowed() || !store.pause())
        return;
    // Works on a copy, so that reconciling does not alter the sheet's settings if the user backs
    // out. startAudioExport stores them once the export really begins.
    AudioExportSettings copy = audioExport(store).settings();
    copy.reconcile();
    try {
        checkAudioExport(store, copy);
    } catch (const std::exception& error) {
        audioExport(store).setError(Base::FileIO::failureText(error));
        return;
    }
    const std::optional<std::string> destination = chooseAudioExportDestination(store, copy);
    // The panel ran a nested event loop: another job may have started, or the selection changed.
    if (!destination || !allowed())
        return;
    try {
        checkAudioExport(store, copy);
    } catch (const std::exception& error) {
        audioExport(store).setError(Base::FileIO::failureText(error));
        return;
    }
    startAudioExport(store, copy, *destination, true);
}

// Starts the export without asking anything and returns its job, or null if the report limit
// refuses it. Settings and selection are not checked here, so callers run checkAudioExport first,
// as beginAudioExport does.
JobHandle startAudioExport(StudioStore& store, const AudioExportSettings& settings,
                           const std::string& destination, bool remember) {
    ExportRun run;
    run.snapshot = store.session();
    run.root = store.workRoot();
    run.destination = destination;
    run.settings = settings;
    run.range = store.editRange();
    run.selected = store.selection().selectedTracks();
    run.verify = audioExport(store).verifyExport();
    run.cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    // With 46 reports stored, four files reach 50 and pass, while five are refused. Without
    // verification the limit is not applied. The test comes before any state is changed, so a
    // refusal leaves only its error text behind.
    if (run.verify &&
        plannedFiles(settings, run.selected) + store.session().deliveryReports.size() > reportLimit) {
        audioExport(store).setError(
            "Maximal 50 Exportberichte. Alte Berichte unter Exportkontrolle entfernen.");
        return nullptr;
    }
    // Without `remember` the export uses the given settings once, and the sheet and the stored
    // record keep theirs.
    if (remember) {
        try {
            store.settingsStore().setText(audioExport(store).key(), Base::JSON::encodeText(settings, false));
        } catch (const std::exception&) {
            // An unencodable record is not stored; the export still runs.
        }
        audioExport(store).setSettings(settings);
    }
    AudioExportDisplay& display = audioExport(store);
    // Has to be in place before progress arrives, because reports whose cancellation object
    // differs from this one are ignored.
    display.cancellation = run.cancel;
    display.change([&] {
        display.setIsRunning(true);
        display.setError(std::nullopt);
        display.setLoudnessNote({});
        display.setFraction(0);
        display.setMessage("Export wird vorbereitet …");
    });
    store.setIsBusy(true);
    auto job = std::make_shared<StoreJob>();
    // `run` is moved away here, so whatever the display needs from it has to be taken beforehand.
    exportTask(&store, std::move(run), job);
    return job;
}

} // namespace KorvelPodcast
