// The recording road of the store: the record press and its start job, the stop, the adoption of closed
// takes (import on a worker, merge on the current session, working copy before the undo step, journal
// completion last) and the recovery of pending takes. Nothing here deletes a raw take or a journal.
//
// The start job: the microphone gate, the recording rate, the working copy on a worker, the unarmed tracks played
// for hours past the record position, NativeRecorder::start with its tap. The stop hands the recorder a completion
// holding the store through a QPointer and a per-stop number; a single-shot timer (stopCompletionTimeoutMs) ends a
// stop whose completion never comes with a failure of its own, takes left pending and isBusy cleared; a late
// completion is dropped. Every adoption failure is a RecordingIssue record leaving the take pending. Live lanes are
// RecordingPreview, behind a sink the recorder holds weakly.

#include "Base/FileIO.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Engine/MappedAsset.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "KorvelPodcast/Engine/NativeRecorder.hpp"
#include "KorvelPodcast/Engine/PluginBank.hpp"
#include "KorvelPodcast/Engine/SessionRecordingFiles.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/RecordingPreview.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/DeferredRecovery.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"
#include "PodcastCore/Storage/RecordingMerge.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::PodcastError;
using PodcastCore::RecordedAssetImport;
using PodcastCore::RecordedTakeSource;
using PodcastCore::Session;
using PodcastCore::Track;

namespace {

// 21,600 seconds are six hours: the unarmed tracks play from the record position to at most that
// far past it, so a longer recording goes on without them.
constexpr std::int64_t playbackSeconds = 21'600;
constexpr std::uint32_t tapBufferFrames = 1024;

// Resumes the job on the GUI thread's queue once the store job has finished (never inside finish()).
class JobAwaiter {
  public:
    // Takes shared hold of the job, so the job outlives the suspension even when the caller drops
    // its own handle.
    explicit JobAwaiter(JobHandle job) : job_(std::move(job)) {}
    // A job that has already finished is not waited for; the coroutine runs straight on.
    bool await_ready() const noexcept { return job_->finished(); }
    // The job's success flag is ignored here, so whoever awaits must ask the job for its result
    // afterwards. The queued call lets finish() and its other listeners return before the
    // coroutine goes on.
    void await_suspend(std::coroutine_handle<> resume) {
        job_->onFinished([resume](bool) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}

  private:
    JobHandle job_;
};

// The two lists are independent: a take can be in both, as when it was imported but had a torn
// tail, or only in the issues, when its import failed.
struct TakeImports {
    std::vector<RecordedAssetImport> imports;
    std::vector<RecordingIssue> issues;
};

// Worker side of an adoption: values in, values out; touches no store state.
TakeImports importTakes(const std::vector<RecordedTakeSource>& sources, const Session& project,
                        const std::string& root) {
    TakeImports out;
    for (const RecordedTakeSource& source : sources) {
        const std::string& name = source.take.name;
        PodcastCore::AudioAsset asset;
        // The asset of a take carries the take's id. Finding it means that an earlier adoption got
        // as far as the session but not as far as the journal, so the take must not be imported a
        // second time.
        const std::optional<PodcastCore::AudioAsset> existing = project.asset(source.take.id);
        try {
            if (existing) {
                // Built only to see whether the asset still opens under this root; an exception
                // sends the take to the issues instead of the merge.
                MappedAsset check(*existing, root);
                asset = *existing;
            } else {
                asset = MediaFiles::importCaptured(source, root);
            }
        } catch (const std::exception& error) {
            // One unreadable take does not hold up the others. Left out of the imports, it never
            // reaches the merge and so is not acknowledged on this pass.
            out.issues.push_back({source.take.id, name + ": " + Base::FileIO::failureText(error)});
            continue;
        }
        // A failure in this block costs only the additional recording file. The asset from the
        // step above is good by then, so the take still goes on to the imports, with a notice
        // beside it.
        try {
            std::string file =
                NativeSessionRecordingFile::write(source, project.recordingConfiguration(), root);
            // Only a newly imported asset of a folder session is given the file's name; an asset
            // already in the session keeps the originalFile it has.
            if (!existing && PodcastCore::SessionPaths::isFolderSession(root))
                asset.originalFile = std::move(file);
        } catch (const std::exception& error) {
            out.issues.push_back(
                {source.take.id,
                 std::string("Aufnahme bleibt als Float32-Original erhalten; zusätzliche Aufnahmedatei: ") +
                     Base::FileIO::failureText(error)});
        }
        out.imports.emplace_back(source, std::move(asset));
        if (source.trailingBytes > 0)
            out.issues.push_back({source.take.id, name + ": " + std::to_string(source.trailingBytes) +
                                                      " unvollständige Bytes am Dateiende; vollständige "
                                                      "Samples wurden erhalten."});
    }
    return out;
}

} // namespace

// ---- start ----

void StudioStore::toggleRecording() {
    stopAuditions();
    // Stopping comes before the canEdit() check, so that a running recording can be ended whatever
    // that check says.
    if (isRecording_) {
        stopRecording();
        return;
    }
    if (!canEdit() || !pause())
        return;
    std::vector<Track> armed;
    for (const Track& track : std::as_const(*session_).tracks)
        if (track.armed)
            armed.push_back(track);
    // Nothing has been flagged yet at this point, so the early return has nothing to reset. The
    // flags set further down belong to runRecordingStart, which clears them on its refusal,
    // failure and success paths.
    if (armed.empty()) {
        studioStatus(*this).setStatus("Zuerst R an einer Spur aktivieren und Eingang wählen.");
        return;
    }
    inputMonitor_->stop();
    setRecordRequested(true);
    setIsBusy(true);
    studioStatus(*this).setStatus("Audioeingang wird vorbereitet …");
    runRecordingStart(std::move(armed));
}

// The armed tracks come by value because the coroutine outlives its caller. After each co_await
// the store may be gone, so `alive` is asked before any member is touched. Errors are gathered in
// `failure` and handled in one place below the catch blocks.
MainTask StudioStore::runRecordingStart(std::vector<Track> armed) {
    QPointer<StudioStore> alive(this);
    if (env_->microphone->state() != MicrophonePermission::State::authorized) {
        setRecordRequested(false);
        setIsBusy(false);
        studioStatus(*this).setStatus(
            "Mikrofonzugriff fehlt. In Einstellungen → Datenschutz → Mikrofon freigeben.");
        co_return;
    }
    std::optional<std::string> failure;
    try {
        JobHandle rate = prepareSessionRecordingRate();
        co_await JobAwaiter(rate);
        if (!alive)
            co_return;
        // The awaiter does not report how the job ended. A rate that could not be prepared is
        // turned into an exception here and takes the same way out as the other start errors.
        if (!rate->result())
            throw PodcastError(rate->error());

        // The snapshot is taken after the rate step, so it holds whatever that step changed in the
        // session. The lambda owns copies of the writer, session and root and needs no store on
        // the worker. If the write fails, the recorder is never started.
        auto write = [writer = recoveryWriter_, snapshot = *session_, root = workRoot_] {
            writer->writeImmediately(snapshot, root);
        };
        auto written = onWorker(workerPool(), write);
        co_await written;
        if (!alive)
            co_return;

        // Read only now, after both waits, so that the recording begins where the playhead stands
        // at this moment and not where it stood at the key press.
        recordPosition = transport_->display().position;
        // Works on a copy: armed tracks lose their clips for the playback only, so the old
        // material is not heard under the new take, while the session keeps it.
        Session playback = *session_;
        for (Track& track : playback.tracks)
            if (track.armed)
                track.clips.clear();
        const Session& heard = playback;
        const bool playsBack = std::any_of(heard.tracks.begin(), heard.tracks.end(),
                                           [](const Track& track) { return !track.clips.empty(); });
        // With one armed track full of clips and one empty unarmed track, nothing is left to hear:
        // the player is not started, and the recorder gets an empty clock function.
        if (playsBack) {
            pluginBank_->preload(playback);
            player_->play(playback, workRoot_, recordPosition, audioDevices_->outputDevice(),
                          recordPosition + PodcastCore::frames(playbackSeconds), *pluginBank_);
        }
        std::function<std::int64_t()> clock;
        if (playsBack)
            clock = [this] { return player_->position(); };
        // Runs after the player, whose position the clock reads. If it throws, the player is
        // already running, which is why the failure branch below stops it.
        recorder_->start(armed, workRoot_, audioDevices_->inputDevice(), recordPosition,
                         recordingPreview().sink(), session_.get(), audioDevices_->outputDevice(), clock,
                         tapBufferFrames);

        // The recorder's own start replaces the requested position; the timeline is then focused
        // on the frame the recording really begins at.
        recordPosition = recorder_->timelineStart();
        // Reached only when start() returned without an exception, so a failed start never shows
        // as a recording.
        setIsRecording(true);
        if (auto& starts = assistant(*this).storeHooks.recordingStarts)
            starts(*this);
        production(*this).event("capture.start");
        PlaybackDisplay display = transport_->display();
        display.recordingSeconds = 0;
        transport_->setDisplay(std::move(display));
        if (workflow_->scrollMode != PodcastCore::TimelineScrollMode::off)
            focusTimeline(recordPosition);
        const Session& current = *session_;
        const bool monitored = std::any_of(current.tracks.begin(), current.tracks.end(),
                                           [](const Track& track) { return track.inputMonitoring; });
        studioStatus(*this).setStatus(
            monitored ? "Aufnahme läuft · Eingang und vorhandene Spuren hörbar."
                      : "Aufnahme läuft · vorhandene Spuren hörbar · Eingangsmonitor aus.");
    } catch (const Base::FileIO::SystemError& error) {
        // The outcome and its cause, not the working copy's or the journal's hidden temporary file.
        failure = "Aufnahme nicht gestartet: " + error.code().message() + ".";
    } catch (const std::exception& error) {
        failure = Base::FileIO::failureText(error);
    }
    if (!alive)
        co_return;
    // A start that failed late may already have left something in the journal, so the pending
    // takes are counted again.
    if (failure) {
        player_->stop();
        studioStatus(*this).setStatus(*failure);
        refreshPendingRecordings();
    }
    // Success and failure both end here. From now on a running recording is marked by isRecording_
    // alone, and isBusy returns only with the stop.
    setRecordRequested(false);
    setIsBusy(false);
}

// ---- stop ----

void StudioStore::stopRecording() {
    if (!isRecording_)
        return;
    player_->stop();
    production(*this).event("capture.stop");
    setIsRecording(false);
    // Stays set until closeAdoption(), which both the time-out and the adoption reach; a new way
    // out of the stop must call it too, or the store stays busy.
    setIsBusy(true);
    studioStatus(*this).setStatus("Aufnahme wird abgeschlossen …");
    recordingPreview().finish();

    // The completion and the time-out race; whichever comes first for this stop ends it, the other finds
    // the stop handled (or a later one current) and does nothing.
    const std::uint64_t stop = ++recordingStop_;
    // Shared by the two callbacks, which outlive this function. It is a plain bool without a lock,
    // so the recorder's completion has to arrive on the same thread as the timer.
    auto handled = std::make_shared<bool>(false);
    QPointer<StudioStore> self(this);
    // The store is the timer's context object, so Qt drops the call when the store is destroyed
    // and `this` is valid inside. The recorder gives no such promise, hence the QPointer in its
    // completion. The number covers later stops: if stop 5 has begun, the timer of stop 4 finds 4
    // != 5 and returns.
    QTimer::singleShot(env_->stopCompletionTimeoutMs, this, [this, stop, handled] {
        if (*handled || stop != recordingStop_)
            return;
        *handled = true;
        const std::string reason =
            "Die Aufnahme wurde nicht rechtzeitig abgeschlossen; die Spuren bleiben im Aufnahmejournal.";
        setRecordingIssues({RecordingIssue{std::nullopt, reason}});
        studioStatus(*this).setStatus("Aufnahme bleibt wiederherstellbar: " + reason);
        closeAdoption();
    });
    recorder_->stop(
        [self, stop, handled](std::vector<RecordedTakeSource> takes, std::optional<std::string> failure) {
            if (*handled)
                return;
            *handled = true;
            // A store that is gone leaves the takes to their journal.
            if (!self || stop != self->recordingStop_)
                return;
            // Takes and a failure can come together: the failure becomes an issue, and the takes
            // that were closed are still adopted.
            self->finishRecordedTakes(std::move(takes), std::move(failure), {});
        });
}

// ---- adoption ----

namespace {

// Takes cut short by a full capture ring, named with the frame they end at (the notice is gone by now).
std::string overflowNotice(const std::vector<RecordedAssetImport>& imports, const std::vector<Base::UUID>& inserted) {
    // Grouped by frame, so takes cut at the same place share one sentence, in rising order of
    // frames. A and B cut at 48000 and C at 96000 give two sentences, the first naming "(A, B)".
    std::map<std::int64_t, std::vector<std::string>> cuts;
    // A cut take is named only if this merge inserted it, so a repeated adoption does not announce
    // an old cut again.
    for (const RecordedAssetImport& import : imports)
        if (import.source.take.overflowFrame &&
            std::find(inserted.begin(), inserted.end(), import.source.take.id) != inserted.end())
            cuts[*import.source.take.overflowFrame].push_back(import.source.take.name);
    std::string text;
    for (const auto& [frame, names] : cuts) {
        text += " Pufferüberlauf: Aufnahme bei Frame " + std::to_string(frame) + " abgeschnitten (";
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i ? ", " : "") + names[i];
        text += ").";
    }
    return text;
}

} // namespace


// Common entry for a stop and a recovery. The issues given here replace those of the previous run
// and must be set before runAdoption(), which reads the list back and extends it.
void StudioStore::finishRecordedTakes(std::vector<RecordedTakeSource> sources,
                                      std::optional<std::string> message,
                                      std::vector<RecordingIssue> issues) {
    if (message)
        issues.push_back({std::nullopt, *message});
    setRecordingIssues(std::move(issues));
    runAdoption(std::move(sources));
}

// `sources` and `project` live in the coroutine frame, which stays suspended while the worker uses
// them by reference. Root and writer are copied out of the store for the same reason: the worker
// must not depend on it.
MainTask StudioStore::runAdoption(std::vector<RecordedTakeSource> sources) {
    QPointer<StudioStore> alive(this);
    const std::string root = workRoot_;
    const Session project = *session_;
    const std::shared_ptr<PodcastCore::DeferredRecovery> writer = recoveryWriter_;

    auto work = [&sources, &project, root] { return importTakes(sources, project, root); };
    auto importing = settledOnWorker(workerPool(), work);
    WorkerOutcome<TakeImports> outcome = co_await importing;
    TakeImports imported = outcome ? std::move(*outcome.value) : TakeImports{};
    // When the worker as a whole failed, the run goes on with no imports and one issue, so it
    // still reaches the common end that frees the store.
    if (!outcome)
        imported.issues.push_back({std::nullopt, outcome.failure});
    if (!alive)
        co_return;
    std::vector<RecordingIssue> list = recordingIssues_;
    list.insert(list.end(), imported.issues.begin(), imported.issues.end());

    // Merges into the session as it is now, not into the `project` snapshot the worker saw, so
    // changes made during the import are kept.
    PodcastCore::RecordingMergeResult result =
        PodcastCore::RecordingMerge::apply(imported.imports, *session_);
    list.insert(list.end(), result.issues.begin(), result.issues.end());
    setRecordingIssues(list);

    // The takes stay in their journal for a later recovery.
    auto keepPending = [&](const std::string& reason) {
        list.push_back({std::nullopt, reason});
        setRecordingIssues(list);
        studioStatus(*this).setStatus("Aufnahme bleibt wiederherstellbar: " + reason);
    };
    std::optional<std::string> failure;
    // An unchanged session means the takes were already in it. Writing and committing are skipped,
    // and the run only completes the journal.
    if (!(result.session == *session_)) {
        Session next = std::move(result.session);
        if (next.autopilot) {
            next.autopilot->report.stale = true;
            next.autopilot->report.verified = false;
        }
        // Written before the commit: if the process dies in between, the working copy already
        // holds the takes. The lambda has its own copy of `next`, since the original is moved into
        // the commit later.
        auto write = [writer, next, root] { writer->writeImmediately(next, root); };
        auto writing = settledOnWorker(workerPool(), write);
        WorkerOutcome<void> written = co_await writing;
        if (!written)
            failure = written.failure;
        if (!alive)
            co_return;
        // Without a written working copy there is neither a commit nor an acknowledgement. The
        // open session stays as it was, and the journal still lists the takes for another try.
        if (failure) {
            keepPending(*failure);
            closeAdoption();
            co_return;
        }
        // Written and marked stale above; the store may be busy with the adoption itself.
        CommitOptions options;
        options.affectsAudio = false;
        options.validate = false;
        options.whenEditable = false;
        commit(std::move(next), options);
        // The latest end among the inserted takes. Two takes starting at 48000 with 96000 and
        // 90000 frames give 144000, where the cursor goes; with nothing inserted it stays at the
        // transport's position.
        std::optional<std::int64_t> end;
        for (const RecordedAssetImport& import : imported.imports)
            if (std::find(result.inserted.begin(), result.inserted.end(), import.source.take.id) !=
                result.inserted.end())
                end = std::max(end.value_or(INT64_MIN), import.source.start + import.asset.frames);
        if (!result.inserted.empty()) {
            // The inserted ids are compared with take ids above and with clip ids here. The clip
            // is looked up in the committed session first, so that nothing missing from it gets
            // selected.
            const Base::UUID& last = result.inserted.back();
            const Session& current = *session_;
            const bool present =
                std::any_of(current.tracks.begin(), current.tracks.end(), [&](const Track& track) {
                    return std::any_of(track.clips.begin(), track.clips.end(),
                                       [&](const PodcastCore::Clip& clip) { return clip.id == last; });
                });
            if (present)
                selectTimelineClip(last, false);
        }
        setCursor(end.value_or(transport_->display().position));
    }

    // Has to stay the last step that writes. If it fails or is never reached, the takes remain
    // pending, and a later recovery finds their assets by id instead of importing them twice.
    auto acknowledge = [taken = result.acknowledged, root] {
        PodcastCore::RecordingArchive::acknowledge(taken, root);
    };
    auto acknowledging = settledOnWorker(workerPool(), acknowledge);
    WorkerOutcome<void> acknowledged = co_await acknowledging;
    if (!acknowledged)
        failure = acknowledged.failure;
    if (!alive)
        co_return;
    if (failure) {
        keepPending(*failure);
    } else {
        // The singular is used for exactly 1; 0 and 2 both read "Spuraufnahmen".
        std::string text =
            std::to_string(result.inserted.size()) +
            (result.inserted.size() == 1 ? " Spuraufnahme" : " Spuraufnahmen") + " übernommen · Projekt sichern.";
        text += overflowNotice(imported.imports, result.inserted);
        if (!recordingIssues_.empty())
            text += " " + std::to_string(recordingIssues_.size()) +
                    (recordingIssues_.size() == 1 ? " Hinweis" : " Hinweise") + "; Aufnahmeprobleme anzeigen.";
        studioStatus(*this).setStatus(text);
    }
    closeAdoption();
}

// Also ends a stop that timed out, where no adoption ran. The count of pending takes comes last,
// so it sees what the acknowledgement changed in the journal.
void StudioStore::closeAdoption() {
    recordingPreview().clear();
    setRecordingTimelineEnd(0);
    setIsBusy(false);
    PlaybackDisplay display = transport_->display();
    display.recordingSeconds = 0;
    transport_->setDisplay(std::move(display));
    refreshPendingRecordings();
}

// ---- pending takes ----

void StudioStore::refreshPendingRecordings() {
    try {
        PodcastCore::RecordingArchiveScan scan = PodcastCore::RecordingArchive::scan(workRoot_, true);
        // Counts takes, not manifests: one manifest with 3 takes, 1 of them imported, and another
        // with 2 open takes make 4.
        std::int64_t pending = 0;
        for (const auto& manifest : scan.manifests)
            pending += std::count_if(manifest.takes.begin(), manifest.takes.end(),
                                     [](const PodcastCore::RecordingTake& take) { return !take.imported; });
        setPendingRecordingCount(pending);
        std::vector<RecordingIssue> list = recordingIssues_;
        // This runs after every adoption and meets the same journal problems again, so an issue
        // already listed is not added twice, and the list is set only when it grew.
        bool added = false;
        for (const auto& issue : scan.issues)
            if (std::find(list.begin(), list.end(), issue) == list.end()) {
                list.push_back(issue);
                added = true;
            }
        if (added)
            setRecordingIssues(std::move(list));
    } catch (const std::exception& error) {
        // The scan failed before the count was set, so the last known number of pending takes
        // stays on display.
        std::vector<RecordingIssue> list = recordingIssues_;
        list.push_back({std::nullopt, std::string("Aufnahmejournal: ") + error.what()});
        setRecordingIssues(std::move(list));
    }
}

void StudioStore::recoverRecordings() {
    if (!canEdit() || !pause())
        return;
    setIsBusy(true);
    studioStatus(*this).setStatus("Unfertige Aufnahmen werden geprüft …");
    runRecovery();
}

MainTask StudioStore::runRecovery() {
    QPointer<StudioStore> alive(this);
    auto read = [root = workRoot_] { return PodcastCore::RecordingArchive::pendingSources(root); };
    auto reading = settledOnWorker(workerPool(), read);
    WorkerOutcome<PodcastCore::RecordingSources> pending = co_await reading;
    // Both names refer into `pending`, which therefore has to live as long as they are used.
    std::optional<PodcastCore::RecordingSources>& sources = pending.value;
    const std::string& failure = pending.failure;
    if (!alive)
        co_return;
    // No adoption has begun here, so isBusy is cleared directly. On success it stays set and is
    // handed on to the adoption, whose end clears it.
    if (!sources) {
        setRecordingIssues({RecordingIssue{std::nullopt, failure}});
        studioStatus(*this).setStatus("Wiederherstellung fehlgeschlagen: " + failure);
        setIsBusy(false);
        co_return;
    }
    finishRecordedTakes(std::move(sources->takes), std::nullopt, std::move(sources->issues));
}

void StudioStore::showRecordingIssues() {
    if (recordingIssues_.empty())
        return;
    std::string text;
    for (const auto& issue : recordingIssues_)
        text += (text.empty() ? "" : "\n\n") + issue.message;
    prompts().alert(
        Alert{"Aufnahmeprobleme", text, {AlertButton{"Schließen", ButtonRole::accept}}, std::nullopt});
}

} // namespace KorvelPodcast
