// The autopilot's store commands. The import and the run follow the long-command pattern: guards, a
// copy of the session, `isBusy`, the work on a worker, and the result installed on the GUI thread only
// when the session is still the one the work started from.

#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcast/Displays/PluginEditors.hpp"

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"
#include "Base/FileIO.hpp"
#include "Base/JSONCoding.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <utility>

namespace KorvelPodcast::StudioAutopilot {

using AutopilotCore::PipelineCancellation;
using AutopilotCore::PipelineProgress;
using PodcastCore::AudioAsset;
using PodcastCore::AutopilotStageKind;
using PodcastCore::PodcastError;
using PodcastCore::ReviewDecision;
using PodcastCore::Session;
using PodcastCore::ShowPreset;

// LocaleCheckedSpeech throws this text for every request it refuses, whether the locale is not in
// supportedLocale or no engine was built.
const char* const missingModel =
    "Für diese Sprache fehlt ein lokales Sprachmodell. Unter Einstellungen › System › Spracherkennung "
    "prüfen, welche Modelle installiert sind.";

namespace {

const char* const invalidPreset = "Ungültiges Show-Preset.";

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole string comes back.
// "/takes/anna.wav" gives "anna.wav"; a path that ends in a slash gives an empty name.
std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The locale reaches the recogniser only from the fixed table; any other one fails every window with the
// missing-model reason, which the transcription stage turns into review markers.
class LocaleCheckedSpeech final : public AutopilotCore::TranscriptionEngine {
  public:
    // The inner engine may be null: speechFor builds none for an unsupported locale when the
    // display has no speech factory. Every method here has to cope with that.
    explicit LocaleCheckedSpeech(std::shared_ptr<AutopilotCore::TranscriptionEngine> inner)
        : inner_(std::move(inner)) {}
    std::string name() const override { return inner_ ? inner_->name() : "On-Device"; }
    std::string transcriptName(const std::string& locale) const override {
        return inner_ ? inner_->transcriptName(locale) : name();
    }
    bool usesCloud() const override { return inner_ && inner_->usesCloud(); }
    unsigned parallelCalls(const std::string& locale) const override {
        // A locale that check would refuse gets one call at a time, and the inner engine is not
        // asked about it.
        return inner_ && supportedLocale(locale) ? inner_->parallelCalls(locale) : 1;
    }
    std::vector<PodcastCore::TranscriptWord>
    transcribe(const AutopilotCore::TranscriptionRequest& request, const PipelineCancellation& cancel,
               const AutopilotCore::FractionCallback& progress) override {
        // This has to come first: it throws when inner_ is null, so the call below can dereference
        // it.
        check(request);
        return inner_->transcribe(request, cancel, progress);
    }
    PodcastCore::TranscriptionResult
    transcribeWithReport(const AutopilotCore::TranscriptionRequest& request,
                         const PipelineCancellation& cancel,
                         const AutopilotCore::FractionCallback& progress) override {
        check(request);
        return inner_->transcribeWithReport(request, cancel, progress);
    }

  private:
    void check(const AutopilotCore::TranscriptionRequest& request) const {
        if (!inner_ || !supportedLocale(request.locale))
            throw PodcastError(missingModel);
    }
    std::shared_ptr<AutopilotCore::TranscriptionEngine> inner_;
};

// Picks the engine for one run. A factory set on the display takes precedence over the local
// engine, and whatever comes out, even null, is wrapped. The caller therefore always gets an
// engine object, and a missing model shows up when a window is transcribed, not when the run
// starts.
std::shared_ptr<AutopilotCore::TranscriptionEngine> speechFor(StudioStore& store, const std::string& locale) {
    AutopilotDisplay& display = autopilotDisplay(store);
    std::shared_ptr<AutopilotCore::TranscriptionEngine> inner;
    if (display.speech)
        inner = display.speech(locale);
    else if (supportedLocale(locale))
        inner = std::make_shared<Platform::LocalSpeechEngine>(
            Platform::LocalSpeechEngine::optionsFor(locale, &store.settingsStore()));
    return std::make_shared<LocaleCheckedSpeech>(std::move(inner));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // An addition overflows only when both operands have the same sign, so the sign of b alone
    // tells which limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// ---- the import ----

struct ImportRun {
    std::vector<std::string> paths;
    std::string root;
    // The session as it was when the import began. The new clips are inserted into a copy of it,
    // and importTask compares it with the store's session before installing the result.
    Session base;
};

struct Imported {
    Session session;
    // Kept apart from the session, so that the files can still be counted or removed after the
    // session has been moved into the commit.
    std::vector<AudioAsset> assets;
};

// Used for media that no installed session refers to: a failed or refused import, and the output
// of a run whose result is not installed.
void removeAll(const std::vector<AudioAsset>& assets, const std::string& root) {
    for (const auto& asset : assets)
        MediaFiles::removeUncommitted(asset, root);
}

// Any failure, the placing and the check included, removes every file this import wrote.
Imported importMono(const ImportRun& run) {
    Imported result{run.base, {}};
    try {
        for (const auto& path : run.paths) {
            AudioAsset asset = MediaFiles::importAudio(path, run.root);
            // Recorded before the channel check, so that a file refused for not being mono is also
            // on the list the catch block removes.
            result.assets.push_back(asset);
            if (asset.channels != 1)
                throw PodcastError("Autopilot-Import erwartet Mono: " + lastComponent(path));
        }
        // Clips are inserted only after all files have been read and found mono. Each one starts
        // at frame 0.
        for (const auto& asset : result.assets)
            result.session.insert(asset, 0, std::nullopt);
        // Checked here on the worker, which is why importTask can commit the result with validate
        // switched off.
        result.session.validate();
    } catch (...) {
        removeAll(result.assets, run.root);
        throw;
    }
    return result;
}

MainTask importTask(QPointer<StudioStore> store, ImportRun run) {
    // The lambda holds its own copy of run, because root and base are needed again after the
    // worker has finished.
    auto work = [run]() { return importMono(run); };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<Imported> ended = co_await awaiter;
    StudioStore* self = store.data();
    // The store was destroyed while the files were read. No session will take them up, so they are
    // removed before leaving.
    if (self == nullptr) {
        if (ended.value)
            removeAll(ended.value->assets, run.root);
        co_return;
    }
    if (ended.value) {
        Imported& imported = *ended.value;
        std::string failure;
        // Both the folder and the whole session must be unchanged. The imported session was built
        // from run.base, so committing it over a different one would discard the edits made since.
        if (self->workRoot() != run.root || !(self->session() == run.base)) {
            failure = "Projekt wurde während des Imports geändert.";
        } else {
            try {
                self->commit(std::move(imported.session),
                             {.validate = false, .whenEditable = false, .throws = true});
            } catch (const std::exception& error) {
                failure = error.what();
            }
        }
        if (failure.empty()) {
            studioStatus(*self).setStatus(std::to_string(imported.assets.size()) +
                                          " Mono-Dateien importiert.");
        } else {
            // Reached for a changed project as well as for a commit that threw; in both cases the
            // files written by the worker are left without a session.
            removeAll(imported.assets, run.root);
            studioStatus(*self).setStatus(failure);
        }
    } else {
        studioStatus(*self).setStatus(ended.failure);
    }
    // Every path on which the store still exists ends here. importAutopilotFiles set the flag, and
    // leaving it set would keep the store busy after the import.
    self->setIsBusy(false);
}

// ---- the run ----

struct Run {
    Session snapshot;
    std::string root;
    std::string exportDirectory;
    ShowPreset preset;
    std::vector<Base::UUID> trackIDs;
    // The same object as display.cancellation while this run is active. Besides carrying the
    // cancel request, its address identifies the run in progressOf.
    std::shared_ptr<PipelineCancellation> cancel;
    std::shared_ptr<AutopilotCore::TranscriptionEngine> speech;
    std::shared_ptr<AutopilotCore::OfflineMixer> mixer;
};

// Reports come from the pipeline's thread and are shown only while their run is the display's.
AutopilotCore::ProgressCallback progressOf(QPointer<StudioStore> store,
                                           std::shared_ptr<PipelineCancellation> token) {
    // Called on the pipeline's thread, where it only copies the report into a queued call. The
    // store pointer and the display are looked at on the application's thread, when that call is
    // delivered.
    return [store, token](const PipelineProgress& report) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, token, report] {
                StudioStore* self = store.data();
                if (self == nullptr)
                    return;
                AutopilotDisplay& display = autopilotDisplay(*self);
                // A queued report can arrive after its run has ended, or when the next one has
                // begun. Comparing the token as well as the running flag drops it, because each
                // run creates a token of its own.
                if (display.isRunning() && display.cancellation == token)
                    display.report(report);
            },
            Qt::QueuedConnection);
    };
}

std::int64_t pendingMarkers(const Session& session) {
    return std::count_if(
        session.reviewMarkers.begin(), session.reviewMarkers.end(),
        [](const PodcastCore::ReviewMarker& m) { return m.decision == ReviewDecision::pending; });
}

// Second half of runAutopilot: runs the pipeline on a worker, then installs its result or reports
// why not, and finally resets the busy flag, the running flag, the token and the task. The run is
// a by-value parameter, so the coroutine keeps it alive across the wait.
MainTask runTask(QPointer<StudioStore> store, Run run) {
    auto progress = progressOf(store, run.cancel);
    auto work = [run, progress]() {
        return AutopilotCore::AutopilotRunner::run(run.snapshot, run.trackIDs, run.root, run.exportDirectory,
                                                   run.preset, run.speech, run.mixer, run.cancel, false,
                                                   progress);
    };
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<Session> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    AutopilotDisplay& display = autopilotDisplay(*self);
    std::string failure;
    bool cancelled = false;
    // The display's fields change with the session; its views hear them once, at the run's end.
    display.change([&] {
        // A finished result is looked at before the cancel state, so a cancel request that comes
        // too late to stop the pipeline does not discard the session it produced.
        if (ended.value) {
            Session& produced = *ended.value;
            std::vector<AudioAsset> made;
            // Assets that the snapshot did not contain were made by the run. The list is gathered
            // before the session is moved away, since a refused result needs it for the cleanup.
            for (const auto& asset : produced.assets)
                if (!run.snapshot.findAsset(asset.id))
                    made.push_back(asset);
            // The store was busy throughout, but a result is never laid over another session.
            if (self->workRoot() != run.root || !(self->session() == run.snapshot)) {
                failure = "Das Projekt wurde während der Auto-Produktion geändert.";
            } else {
                // These three values are read before the commit because produced is moved from
                // there and can't be relied on afterwards.
                const std::set<AutopilotStageKind> completed =
                    produced.autopilot ? produced.autopilot->completed : std::set<AutopilotStageKind>{};
                const bool transcripts = !produced.transcripts.empty();
                const std::int64_t pending = pendingMarkers(produced);
                try {
                    self->commit(std::move(produced),
                                 {.affectsAudio = false, .whenEditable = false, .throws = true});
                    display.setCompleted(completed);
                    display.setShowTranscript(transcripts);
                    // A stage that was asked for and did not run is named on the line that says
                    // "abgeschlossen".
                    std::string status = "Auto-Produktion abgeschlossen · ";
                    // Taken from the store's session, as produced has been moved. With one
                    // incomplete stage and 3 pending markers the line reads "Auto-Produktion
                    // abgeschlossen · … unvollständig · 3 Review-Marker prüfen."
                    for (const StageNote& note : stageNotes(self->session()))
                        status += stageState(note) + " · ";
                    studioStatus(*self).setStatus(pending == 0 ? status + "Qualitätsreport prüfen."
                                                               : status + std::to_string(pending) +
                                                                     " Review-Marker prüfen.");
                } catch (const std::exception& error) {
                    failure = error.what();
                }
            }
            // A result that is not installed takes the media it made along (aligned voices).
            if (!failure.empty())
                removeAll(made, run.root);
        } else if (ended.cancelled || run.cancel->isCancelled()) {
            // An error that comes up after the token was cancelled also counts as a cancellation,
            // so the user sees "abgebrochen" and the display gets no error text.
            cancelled = true;
        } else {
            failure = ended.failure;
        }
        if (cancelled) {
            studioStatus(*self).setStatus("Auto-Produktion abgebrochen. Session unverändert.");
        } else if (!failure.empty()) {
            display.setError(failure);
            studioStatus(*self).setStatus("Auto-Produktion fehlgeschlagen: " + failure);
        }
        // This runs for success, failure and cancellation alike. Dropping the token makes progress
        // reports that are still queued fail the comparison in progressOf.
        self->setIsBusy(false);
        display.setIsRunning(false);
        display.cancellation.reset();
        display.task.reset();
    });
}

} // namespace

// Explains the stages that were enabled but not completed, using the review markers the run left
// behind. Markers count only if they belong to that stage, name a track from the run's baseline
// and have unavailableTranscription as their reason. A session without a run gives an empty list.
std::vector<StageNote> stageNotes(const Session& session) {
    std::vector<StageNote> notes;
    if (!session.autopilot)
        return notes;
    const PodcastCore::AutopilotRun& run = *session.autopilot;
    // The tracks the run worked on, as recorded in its baseline. They are the measure for whether
    // a stage failed everywhere.
    std::set<Base::UUID> tracks;
    for (const auto& baseline : run.baseline)
        tracks.insert(baseline.trackID);
    for (AutopilotStageKind stage : PodcastCore::allAutopilotStages) {
        if (run.enabled.count(stage) == 0 || run.completed.count(stage) != 0)
            continue;
        StageNote note{stage, false, {}};
        std::vector<std::string> reasons;
        std::set<Base::UUID> failed;
        for (const auto& marker : session.reviewMarkers) {
            if (marker.stage != stage || !marker.trackID || tracks.count(*marker.trackID) == 0 ||
                marker.reason != PodcastCore::ReviewReason::unavailableTranscription)
                continue;
            std::string reason = marker.message;
            // A track without any words: the stage's result for that track is missing whole.
            if (const std::string prefix = "Transkript fehlt: "; reason.starts_with(prefix)) {
                // The prefix is cut before the duplicate check, so a track without any words and a
                // track with single failed windows share one reason if the rest of the text is
                // equal.
                reason.erase(0, prefix.size());
                failed.insert(*marker.trackID);
            }
            if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
                reasons.push_back(reason);
        }
        // Only a stage that says why it did not complete is named.
        if (reasons.empty())
            continue;
        // With tracks A and B, the stage counts as skipped if both carry a "Transkript fehlt: "
        // marker; if only A does, it is incomplete. The test for empty is needed because two empty
        // sets would compare equal.
        note.skipped = !tracks.empty() && failed == tracks;
        for (const auto& reason : reasons)
            note.reason += (note.reason.empty() ? "" : " ") + reason;
        notes.push_back(std::move(note));
    }
    return notes;
}

std::string stageState(const StageNote& note) {
    return std::string(PodcastCore::title(note.stage)) + (note.skipped ? " übersprungen" : " unvollständig");
}

// The match is exact: "de" or "de_DE" is refused. speechFor, parallelCalls and check all rely on
// this one function, so a new locale has to be added here to reach the recogniser.
bool supportedLocale(const std::string& locale) {
    return locale == "de-DE" || locale == "en-US";
}

// ---- preset files ----

ShowPreset readShowPreset(const std::string& path) {
    // Not blocking on a FIFO; anything but a regular file is refused before it is read.
    Base::FileIO::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), path);
    if (!file.valid())
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", path);
    // The open descriptor is examined instead of the path, so the type and size belong to the very
    // file that is read below.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", path);
    if (!S_ISREG(info.st_mode) || info.st_size > static_cast<off_t>(presetByteLimit))
        throw PodcastError(invalidPreset);
    // One byte more than allowed is requested. A file that grew after fstat then yields a count
    // above the limit and is refused instead of being silently cut off.
    std::string text(presetByteLimit + 1, '\0');
    const std::int64_t count = Base::FileIO::readAll(file.get(), text.data(), text.size());
    if (count < 0)
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", path);
    if (static_cast<std::size_t>(count) > presetByteLimit)
        throw PodcastError(invalidPreset);
    text.resize(static_cast<std::size_t>(count));
    ShowPreset preset = Base::JSON::decodeText<ShowPreset>(text);
    // Text that decodes can still hold values a preset must not have; such a preset throws here
    // and does not reach the caller.
    preset.validate();
    return preset;
}

void writeShowPreset(const ShowPreset& preset, const std::string& path) {
    // Checked before the write, so an invalid preset throws while an existing file at the path is
    // still untouched.
    preset.validate();
    PodcastCore::AtomicFile::write(Base::JSON::encodeText(preset, true) + "\n", path);
}

// A cancelled panel and an unreadable file both return nullopt. They differ in the status line,
// which is set only for the failure, so the caller can simply keep its current preset.
std::optional<ShowPreset> loadShowPreset(StudioStore& store) {
    OpenPanel panel;
    panel.message = "Show-Preset laden";
    panel.suffixes = {"json"};
    panel.filterTitle = "JSON";
    const std::vector<std::string> chosen = store.prompts().open(panel);
    if (chosen.empty() || chosen.front().empty())
        return std::nullopt;
    try {
        return readShowPreset(chosen.front());
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
        return std::nullopt;
    }
}

// Failures end in the status line and do not reach the caller; a cancelled panel writes nothing
// and leaves the status as it was.
void saveShowPreset(StudioStore& store, const ShowPreset& preset) {
    SavePanel panel;
    panel.message = "Show-Preset sichern";
    panel.proposedName = "Show-Preset.json";
    panel.suffixes = {"json"};
    const std::optional<std::string> path = store.prompts().save(panel);
    if (!path || path->empty())
        return;
    try {
        writeShowPreset(preset, *path);
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(error.what());
    }
}

// ---- import and run ----

void importAutopilotFiles(StudioStore& store) {
    if (!store.canEdit())
        return;
    OpenPanel panel;
    panel.message = "Mono-Sprachdateien importieren";
    panel.multiple = true;
    panel.chooseFolders = false;
    panel.messageLabel = true;
    const std::vector<std::string> chosen = store.prompts().open(panel);
    // The panel ran a nested event loop: another job may have started meanwhile.
    if (chosen.empty() || !store.canEdit())
        return;
    // The folder and session are copied after the panel has closed, so changes made while it was
    // open are part of the base and do not make the import fail its comparison.
    ImportRun run{chosen, store.workRoot(), store.session()};
    store.setIsBusy(true);
    importTask(&store, std::move(run));
}

void runAutopilot(StudioStore& store, const ShowPreset& preset, const std::vector<Base::UUID>& trackIDs,
                  const std::string& exportDirectory) {
    AutopilotDisplay& display = autopilotDisplay(store);
    if (!store.canEdit() || display.isRunning())
        return;
    // Playback has to stop and the plugin editors have to close before the session is copied.
    // runTask refuses the result if the store's session differs from that copy at the end.
    if (!store.pause())
        return;
    PluginEditors::closeAll();
    Run run;
    run.snapshot = store.session();
    run.root = store.workRoot();
    run.exportDirectory = exportDirectory;
    run.preset = preset;
    run.trackIDs = trackIDs;
    run.cancel = std::make_shared<PipelineCancellation>();
    display.cancellation = run.cancel;
    // Its views hear the run's start once the store is busy with it and the task is set.
    display.change([&] {
        display.setIsRunning(true);
        display.setCompleted({});
        display.setProgress(std::nullopt);
        display.setError(std::nullopt);
        store.setIsBusy(true);
        studioStatus(store).setStatus("Auto-Produktion läuft · lokal.");
        run.speech = speechFor(store, preset.locale);
        // The factory may be unset or may return null; the check that follows covers both with
        // PortableMixer.
        if (display.mixer)
            run.mixer = display.mixer();
        if (!run.mixer)
            run.mixer = std::make_shared<AutopilotCore::PortableMixer>();
        display.task = std::make_shared<AutopilotRunTask>();
    });
    // Started after the display's change block, so the busy flag, the token and the task are in
    // place before the worker can report or finish.
    runTask(&store, std::move(run));
}

// Only requests the stop and returns at once. The running flag, the token and the task stay until
// runTask resumes and clears them. With no run active both pointers are null and nothing happens.
void cancelAutopilot(StudioStore& store) {
    AutopilotDisplay& display = autopilotDisplay(store);
    if (display.cancellation)
        display.cancellation->cancel();
    if (display.task)
        display.task->cancel();
}

void presentAutopilot(StudioStore& store) {
    AutopilotDisplay& display = autopilotDisplay(store);
    display.change([&] {
        // Clears the error of an earlier run, so that it does not appear again when the sheet is
        // opened.
        display.setError(std::nullopt);
        display.setIsPresented(true);
    });
}

// Only composes the path; the folder is not created here. A work root of "/work/show" gives
// "/work/show/Exports".
std::string defaultExportDirectory(const StudioStore& store) {
    return store.workRoot() + "/Exports";
}

// ---- stages and review decisions ----

void toggleAutopilotStage(StudioStore& store, AutopilotStageKind stage, bool enabled) {
    if (!store.canEdit() || !store.pause())
        return;
    Session next = store.session();
    next.setAutopilotStage(stage, enabled);
    store.commit(
        std::move(next),
        {.affectsAudio = false, .message = "Autopilot-Schritt geändert. Lautheit vor Export erneut prüfen."});
}

// Plays the spot a marker points to with a second of context on both sides. The marker's range is
// resolved against the current session first, because later edits may have removed that part.
void previewReview(StudioStore& store, const PodcastCore::ReviewMarker& marker) {
    if (!store.canEdit())
        return;
    store.pause();
    const Session& session = store.session();
    const std::optional<PodcastCore::EditRange> range = session.resolvedReviewRange(marker);
    if (!range) {
        studioStatus(store).setStatus("Diese Prüfstelle ist im aktuellen Clipbereich nicht mehr enthalten.");
        return;
    }
    const std::int64_t second = PodcastCore::frames(1.0);
    const std::int64_t lower = std::max<std::int64_t>(saturatingAdd(range->lower, -second), 0);
    // Makes the spot at least two seconds long. A marker from 10.0 to 10.5 s gives a spot end of
    // 12 s and plays 9 to 13 s; one from 10 to 20 s plays 9 to 21 s. The start is held at 0 and
    // the end at the session's duration.
    const std::int64_t spot = std::max(range->upper, saturatingAdd(range->lower, 2 * second));
    const std::int64_t upper = std::min(saturatingAdd(spot, second), session.duration());
    store.setEditRange(PodcastCore::EditRange(lower, upper));
    // The range is read back instead of reusing lower, so the cursor follows what the store
    // actually holds, or goes to 0 if it holds none.
    const std::optional<PodcastCore::EditRange> held = store.editRange();
    store.setCursor(held ? held->lower : 0);
    store.focusTimeline(store.transport().display().position);
    store.playPause();
}

void review(StudioStore& store, const Base::UUID& markerID, ReviewDecision decision) {
    review(store, std::vector<Base::UUID>{markerID}, decision);
}

// Sets one decision on several markers with a single commit. Ids are matched against the session's
// markers, so duplicates in markerIDs have no further effect.
void review(StudioStore& store, const std::vector<Base::UUID>& markerIDs, ReviewDecision decision) {
    if (!store.canEdit())
        return;
    const Session& current = store.session();
    // Positions are kept instead of pointers, because the changes are made on a copy of the
    // session and not on the markers searched here.
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < current.reviewMarkers.size(); ++i)
        if (std::find(markerIDs.begin(), markerIDs.end(), current.reviewMarkers[i].id) != markerIDs.end() &&
            current.reviewMarkers[i].decision != decision)
            indices.push_back(i);
    // Unknown markers, or a decision they already have, change nothing and make no undo step.
    if (indices.empty())
        return;
    store.pause();
    // Every change is made on the copy, so that the session is published once.
    Session next = store.session();
    for (const std::size_t index : indices) {
        PodcastCore::ReviewMarker& marker = next.reviewMarkers[index];
        marker.decision = decision;
        // Rejecting a sync marker also takes back the alignment of its track. Other stages, other
        // decisions and markers without a track change the decision alone.
        if (decision == ReviewDecision::rejected && marker.stage == AutopilotStageKind::sync &&
            marker.trackID && next.autopilot) {
            auto& run = *next.autopilot;
            const auto edit =
                std::find_if(run.syncEdits.begin(), run.syncEdits.end(),
                             [&](const PodcastCore::SyncEdit& e) { return e.trackID == *marker.trackID; });
            if (edit != run.syncEdits.end()) {
                edit->enabled = false;
                // The loudness and the report were worked out with the alignment in place.
                // Normalization is therefore switched off and the report marked stale and
                // unverified before the autopilot's result is rebuilt.
                run.enabled.erase(AutopilotStageKind::normalization);
                run.report.stale = true;
                run.report.verified = false;
                next.rebuildAutopilot();
            }
        }
    }
    store.commit(std::move(next), {.affectsAudio = false});
}

} // namespace KorvelPodcast::StudioAutopilot

namespace KorvelPodcast {

AutopilotDisplay& autopilotDisplay(StudioStore& store) {
    return store.attachments().get<AutopilotDisplay>();
}

// Creates the store's display and hands it the environment's mixer factory, which runAutopilot
// asks for a mixer at each start. Calls to autopilotDisplay look up the object attached here.
void attachAutopilot(StudioStore& store) {
    AutopilotDisplay& display = store.attachments().attach(std::make_unique<AutopilotDisplay>());
    display.mixer = store.environment().autopilotMixer;
}

} // namespace KorvelPodcast
