// The analysis jobs of the Command API: the admission of one analysis at a time, the runner that turns
// a work's finding into the job's end, its progress and recording guards, and the routes of the analyses.
//
// A command checks requireAnalysisAllowed() (no recording, a free editor, no other analysis: running, or stopped
// with its work not back, inFlight_), checks its input against the live session, captures an AnalysisBase and hands
// startAnalysis an AnalysisWork, which registers the job, answers at once and calls the work from a queued call. The
// work is a MainTask (the …Finding functions of CommandAPIJobs.hpp, so a batch can chain them) awaiting detached and
// ends once through its FindingEnd; endAnalysis accepts the finding only when the document id and the whole session
// are still the snapshot's, registers the plan and logs "{state word} · {message}". Awaiters are named locals before
// their co_await (GCC 12 destroys a temporary awaiter twice). Progress is an atomic highest whole percent, posted
// only on a rise; a recording cancels a job (recordingWatch).
//
// Analysis plans carry no rebuild; their work (Fillers, Pauses, Silence through commitGrouped, Gains through
// installNormalizedGains, Sync, SpeakerFollow or Transcript) runs inside the verified undo group. Audio sync runs
// NativeMediaSync::analyze on the base, plans through StudioMediaSync::syncedSession (the app commit's moves, resync
// cuts and "Audio Sync" group rule) and executes through commitMediaSyncOutcome; the clips a drift resync cuts off
// get ids from the plan id, the cut clip and their place (namePieces), so executed = planned.
//
// Speaker activity (analyzeSpeakers, activity) keeps the SpeakerAnalysis::levels windows in speakerLevels (main
// thread only; reused for an equal session and a subset of tracks). With cutList (also a batch step) it goes on to
// SpeakerFollowing::outcome on a worker, compares without the cut ids the planner draws anew (a repeat finds nothing
// to do) and proposes multicamPlan, installed by StudioSpeakerFollow::commitSpeakerCuts.

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"
#include "Base/GermanNumber.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"
#include "KorvelPodcast/CommandHost/StudioContext.hpp"

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/CleanupTexts.hpp"
#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/StudioMediaSync.hpp"
#include "KorvelPodcast/Transcript/TranscriptionDisplay.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>

namespace KorvelPodcast {

using namespace CommandAPI;
using PodcastCore::Session;

namespace {

// Stamps the time and raises the version after a change of a job's state. Progress reports do not
// come through here, so the version stands still while the percentage moves.
void touch(ExternalJob& job, Base::Date at) {
    job.updated = at;
    ++job.version;
}

// 0.125 gives 12.5 and so 13. lround has no defined result for NaN, which is why the progress path
// sends its values through clamped() first.
long wholePercent(double fraction) {
    return std::lround(fraction * 100); // halves away from zero
}

// std::clamp would hand a NaN back unchanged, because every comparison with it is false; the test
// turns it into 0. Infinity ends at 1 and negative values at 0.
double clamped(double value) {
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

// Text for the shares in messages and notes: 0.374 reads "37 %". The fraction is not clamped here,
// so callers pass finite values.
std::string CommandAPIHost::percent(double fraction) {
    return std::to_string(wholePercent(fraction)) + " %";
}

// Refuses by throwing, and the entry points below call it before they read their input or capture
// a base. Nothing is reserved here: the slot is taken in startAnalysis, later in the same call on
// the main thread.
void CommandAPIHost::requireAnalysisAllowed() const {
    if (isRecording())
        throw CommandError(CommandErrorCode::busy, "Während der Aufnahme laufen keine Analysen.");
    requireFreeEditor();
    std::shared_ptr<ExternalJob> running;
    // The list shows jobs still marked running. One stopped by a recording is already marked
    // cancelled although its worker may still be busy, so this search misses it and inFlight_ has
    // to answer for it.
    for (const auto& job : work_->jobs())
        if (job->kind == "analysis" && job->state == CommandJobState::running) {
            running = job;
            break;
        }
    // A stopped analysis keeps the slot until its work has returned.
    if (!running)
        running = inFlight_;
    // The busy error carries the blocking job's id as data as well as its action in the text, so a
    // client can ask for its state or cancel it without parsing the message.
    if (running)
        throw CommandError(CommandErrorCode::busy,
                           "Es läuft schon eine Analyse (" + running->action +
                               "). jobs_status zeigt ihren Stand, jobs_cancel bricht sie ab.",
                           std::nullopt, std::map<std::string, std::string>{{"jobID", running->id.text()}});
}

// Everything a work needs from the live project, read at one moment on the main thread. Workers
// compute from this and not from the store, and the plan later takes its project id, revision and
// "before" session from it.
CommandAPIHost::AnalysisBase CommandAPIHost::analysisBase(const std::string& client) const {
    return AnalysisBase{session(), workRoot(), sessionRevision(), documentID(), client};
}

// Registers the job, queues the work and returns the job as it stands now. The snapshot must be
// the session the work computes on, since endAnalysis compares it with the live one; a different
// one would let a finding through for a state it was not made from.
Commands::Job CommandAPIHost::startAnalysis(const std::string& action, const std::string& client,
                                            const std::string& message, Session snapshot, AnalysisWork work) {
    const Base::Date at = now();
    auto job =
        std::make_shared<ExternalJob>(action, "analysis", client, CommandJobState::running, message, at);
    // One token with two holders: cancelling through the job reaches the worker, which gets the
    // same object as its argument. The worker's own reference keeps the token valid after
    // endAnalysis has reset the job's.
    auto token = std::make_shared<AutopilotCore::PipelineCancellation>();
    job->cancellation = token;
    job->progress = 0;
    work_->add(job);
    // Takes the analysis slot. It is given back in endAnalysis and not when the state changes, so
    // a cancelled job whose worker is still reading files blocks the next analysis.
    inFlight_ = job;

    // The weak pointer matters: the job owns the watch that ends this connection, so a strong one
    // would let the job keep itself alive for as long as the connection lasts.
    auto stopOnRecording = [this, weak = std::weak_ptr(job)] {
        if (auto j = weak.lock(); j && isRecording())
            stopForRecording(j);
    };
    auto connection = std::make_shared<QMetaObject::Connection>(watchRecording(stopOnRecording));
    // Used purely for its deleter: a shared_ptr built from nullptr with a deleter still calls it
    // when the last owner lets go, unlike a unique_ptr. Resetting recordingWatch or destroying the
    // job therefore disconnects the watcher.
    job->recordingWatch =
        std::shared_ptr<void>(nullptr, [connection](void*) { QObject::disconnect(*connection); });

    // Reports from any thread; only a rising whole percent is posted to the GUI thread.
    auto posted = std::make_shared<std::atomic<long>>(0);
    // Callable from a worker, as it touches nothing but the atomic before it posts. Reports of
    // 0.101, 0.104 and 0.108 round to 10, 10 and 11, so two calls are posted instead of three. The
    // counter starts at 0, which the job already shows, so a report of 0 % posts nothing.
    Progress progress = [this, life = std::weak_ptr(life_), weak = std::weak_ptr(job), posted](double value) {
        const long p = wholePercent(clamped(value));
        long seen = posted->load();
        // When the exchange fails, seen is reloaded with the current value. A thread that lost to
        // a higher percentage then leaves through the comparison, and one that failed spuriously
        // or lost to a lower value tries again.
        do {
            if (p <= seen)
                return;
        } while (!posted->compare_exchange_weak(seen, p));
        // Queued on the application object, so the end of the host does not discard the call. The
        // lambda must therefore test life before it uses a member through this.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, life, weak, value] {
                auto j = weak.lock();
                if (life.expired() || !j || j->state != CommandJobState::running)
                    return;
                // A second way to notice a recording besides the watcher: whichever runs first
                // stops the job, and the other finds it no longer running and does nothing.
                if (isRecording()) {
                    stopForRecording(j);
                    return;
                }
                const double v = clamped(value);
                // Reports from several threads can be queued out of order. If 43 % arrives before
                // 42 %, the later arrival is dropped here and the display does not run backwards.
                if (j->progress && wholePercent(v) <= wholePercent(*j->progress))
                    return;
                j->progress = v;
                work_->bump();
            },
            Qt::QueuedConnection);
    };

    // Built before the work is queued, so the answer shows a running job at progress 0. Findings
    // and failures of the work reach the client through later reads of the job.
    auto output = this->output(*job);
    // The work starts after the answer has gone out.
    QMetaObject::invokeMethod(
        &anchor_,
        [this, job, token, progress, work = std::move(work), life = std::weak_ptr(life_),
         snapshot = std::move(snapshot), document = documentID()] {
            // Shared by pointer because end is copied into the coroutine and its handlers: a plain
            // bool would be duplicated with each copy. The first call decides the job, and later
            // ones are ignored.
            auto once = std::make_shared<bool>(false);
            FindingEnd end = [this, job, life, once, snapshot, document](std::optional<Finding> finding,
                                                                         std::exception_ptr failure) {
                if (*once || life.expired())
                    return;
                *once = true;
                endAnalysis(job, snapshot, document, std::move(finding), failure);
            };
            // Covers work that throws before its coroutine has taken over. The failure then takes
            // the same road as a later one, so the slot and the recording watch are released here
            // too.
            try {
                work(token, progress, end);
            } catch (...) {
                end(std::nullopt, std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return output;
}

// Ends the job for clients at once while its worker may still run. Progress, watch and slot stay
// as they are until the worker returns and endAnalysis clears them.
void CommandAPIHost::stopForRecording(const std::shared_ptr<ExternalJob>& job) {
    if (job->state != CommandJobState::running)
        return;
    if (job->cancellation)
        job->cancellation->cancel();
    // With the state no longer running, endAnalysis skips its first block: a finding that arrives
    // later is dropped and this message stays, whatever the worker returns.
    job->state = CommandJobState::cancelled;
    job->message = "Aufnahme gestartet: Analyse abgebrochen. Nichts wurde geändert.";
    touch(*job, now());
    job->error = Commands::JobError{CommandErrorCode::busy, "Während der Aufnahme laufen keine Analysen."};
    work_->bump();
}

// Settles a job once its work has returned, on the main thread. Needs a finding or a failure: with
// neither, rethrow_exception would get a null pointer, which is undefined. For a job already
// stopped it does just the clearing up and the log line at the end.
void CommandAPIHost::endAnalysis(const std::shared_ptr<ExternalJob>& job, const Session& snapshot,
                                 const Base::UUID& document, std::optional<Finding> finding,
                                 std::exception_ptr failure) {
    if (job->state == CommandJobState::running) {
        if (finding) {
            // Compares by value and not by revision, so an edit undone in the meantime does not
            // spoil the finding. The document id is needed as well, because another project could
            // hold an equal session.
            if (documentID() == document && session() == snapshot) {
                // No plan means that there was nothing to change, which still counts as success.
                // The plan is registered before the job names its id, so a client that reads the
                // id can find the plan.
                if (finding->plan) {
                    work_->add(finding->plan);
                    job->planID = finding->plan->id;
                }
                job->synchronization = std::move(finding->synchronization);
                job->speakerActivity = std::move(finding->speakerActivity);
                job->transcript = std::move(finding->transcript);
                job->sequence = std::move(finding->sequence);
                job->loudness = std::move(finding->loudness);
                job->state = CommandJobState::succeeded;
                job->message = std::move(finding->message);
            } else {
                // The finding is dropped whole, reports included: positions and clip ids in it
                // belong to a session that is no longer the current one.
                job->state = CommandJobState::stale;
                job->message = "Das Projekt wurde während der Analyse geändert. Bitte erneut analysieren.";
                job->error = Commands::JobError{CommandErrorCode::staleRevision,
                                                "Projekt während der Analyse geändert."};
            }
        } else {
            try {
                // Rethrown to sort the failure by type. The order counts: a cancellation must be
                // recognised before the general std::exception handler can take it for a failure.
                std::rethrow_exception(failure);
            } catch (const Base::CancellationError&) {
                job->state = CommandJobState::cancelled;
            } catch (const CommandError& error) {
                // An aborted step may surface as some other error, such as an incomplete read.
                // Once the token is cancelled, such an error is the result of stopping and is not
                // reported as a failure.
                if (job->cancellation && job->cancellation->isCancelled()) {
                    job->state = CommandJobState::cancelled;
                } else {
                    job->state = error.code == CommandErrorCode::staleRevision ? CommandJobState::stale
                                                                               : CommandJobState::failed;
                    job->message = error.message;
                    job->error = Commands::JobError{error.code, error.message};
                }
            } catch (const std::exception& error) {
                if (job->cancellation && job->cancellation->isCancelled()) {
                    job->state = CommandJobState::cancelled;
                } else {
                    job->state = CommandJobState::failed;
                    job->message = failureText(error);
                    job->error = Commands::JobError{CommandErrorCode::failed, failureText(error)};
                }
            } catch (...) {
                job->state = CommandJobState::failed;
                job->message = "Die Analyse ist gescheitert.";
                job->error = Commands::JobError{CommandErrorCode::failed, job->message};
            }
            // Common text for the cancellation paths above, which set the state alone. A job
            // stopped by a recording does not get here and keeps its own message.
            if (job->state == CommandJobState::cancelled) {
                job->message = "Abgebrochen; nichts wurde geändert.";
                job->error = Commands::JobError{CommandErrorCode::cancelled, "Abgebrochen."};
            }
        }
        touch(*job, now());
    }
    // From here on for jobs stopped earlier as well. Dropping the watch disconnects the recording
    // signal, and a finished job no longer offers a token to cancel or a percentage to show.
    job->cancellation.reset();
    job->progress.reset();
    job->recordingWatch.reset();
    // The slot is cleared by its holder alone, so the late end of one job cannot release an
    // analysis that came after it.
    if (inFlight_ == job)
        inFlight_.reset();
    work_->bump();
    // Logged last, when state and message are final. Anything but succeeded, stale and cancelled
    // included, is entered as not successful.
    activity_->note(job->client, job->action, jobStateWord(job->state) + " · " + job->message,
                    job->state == CommandJobState::succeeded, now());
}

// ---- fillers ----

PodcastCore::FillerSettings
CommandAPIHost::fillerSettings(const Commands::AudioDetectFillers::Input& input) const {
    using PodcastCore::FillerSettings;
    // A value other than "strict" or "loose" gives the normal sensitivity instead of an error
    // here.
    const auto sensitivity = input.sensitivity == "strict"  ? FillerSettings::Sensitivity::strict
                             : input.sensitivity == "loose" ? FillerSettings::Sensitivity::loose
                                                            : FillerSettings::Sensitivity::normal;
    // No trackIDs means all tracks, whereas an empty list stays an empty list and does not turn
    // into all.
    PodcastCore::AssistantTracks tracks = PodcastCore::AssistantTracks::all();
    if (input.trackIDs) {
        std::vector<PodcastCore::AssistantTrackRef> refs;
        for (const auto& id : *input.trackIDs)
            refs.push_back(PodcastCore::AssistantTrackRef::id(id));
        tracks = PodcastCore::AssistantTracks::list(std::move(refs));
    }
    FillerSettings settings = FillerSettings::make(sensitivity, input.closeGaps.value_or(true), 0.02, 0.01,
                                                   std::move(tracks), false, std::nullopt, std::nullopt);
    settings.wholeSession = true;
    PodcastCore::AssistantStep checked;
    try {
        // Sends the settings through the resolver the assistant uses, so both entrances obey the
        // same rules about tracks. What it rejects is reported against the trackIDs field.
        checked = PodcastCore::AssistantInterpreter::resolve(
            PodcastCore::AssistantStep{PodcastCore::AssistantStep::RemoveFillers{settings}},
            assistantContext(store_));
    } catch (const std::exception& error) {
        throw mapped(error, "trackIDs");
    }
    const auto* fillers = std::get_if<PodcastCore::AssistantStep::RemoveFillers>(&checked.value);
    if (!fillers)
        throw CommandError(CommandErrorCode::failed, "Die Füllwortsuche wurde nicht geprüft.");
    settings = fillers->settings;
    // Set last because the assignment above replaces the whole object: a range put in earlier
    // would survive only if the resolver carried it over.
    settings.range = range(input.startFrames, input.endFrames);
    return settings;
}

namespace {

// Tells the user what protected real words from being taken for fillers. Without a recogniser or a
// transcript the measurement's own reason is shown.
std::string wordNote(const PodcastCore::FillerMeasurement::Words& words) {
    using Kind = PodcastCore::FillerMeasurement::Words::Kind;
    switch (words.kind) {
    case Kind::recognized:
        return "Wortschutz: lokale Spracherkennung. Gedehnte Vokale in Wörtern bleiben.";
    case Kind::transcript:
        return "Wortschutz: Transkript der Session. Ohne lokale Spracherkennung.";
    case Kind::none:
        break;
    }
    return words.reason;
}
// Session positions count 48000 frames to the second, so 24000 frames are half a second.
std::string fixedSeconds(std::int64_t frames) {
    return decimalText(static_cast<double>(frames) / 48000.0) + " s";
}

// Describes a removal already applied to next: the text comes from the filler plan, the time saved
// from the two sessions. Changing one without the other would make the proposal promise something
// else than it does.
std::shared_ptr<ExternalPlan> fillerPlan(const CommandAPIHost& host, const PodcastCore::FillerPlan& plan,
                                         Session next, const CommandAPIHost::AnalysisBase& base) {
    // The same empty argument goes to chosen(), result() and ripple() here and to count() and
    // apply() in fillerFinding. They have to agree, or the listed changes and the edit would cover
    // different candidates.
    const auto chosen = plan.chosen({});
    const std::int64_t difference = base.session.duration() - next.duration();
    // With 480000 frames before and 456000 after, 24000 are saved, half a second. When the gaps
    // stay, the difference is 0; a session that grew counts as nothing saved.
    const std::int64_t saved = std::max<std::int64_t>(0, difference);
    std::map<Base::UUID, std::string> names;
    for (const auto& track : base.session.tracks)
        names.emplace(track.id, track.name);
    const bool closing = plan.settings.closeGaps;
    std::vector<Commands::PlanChange> changes;
    std::set<Base::UUID> used;
    for (const auto& c : chosen) {
        auto name = names.find(c.track);
        Commands::PlanChange change;
        // Three cases: without closing, a gap; closing with inPlace, also a gap, with the added
        // remark that another microphone is active; closing otherwise, a cut that pulls later
        // material forward.
        change.kind = !closing || c.inPlace ? "gap" : "cut";
        // The text gives the length of the sound, while the positions below come from the cut. The
        // two ranges are separate values, so a client should not expect the seconds in the text to
        // equal end minus start.
        change.description = "Füllwort " + fixedSeconds(c.sound.length()) + " auf „" +
                             (name == names.end() ? std::string("Spur") : name->second) + "“" +
                             (closing && c.inPlace ? " · nur auf der Spur, anderes Mikro aktiv" : "");
        change.trackID = c.track;
        change.startFrames = c.cut.lower;
        change.endFrames = c.cut.upper;
        change.startSeconds = static_cast<double>(c.cut.lower) / 48000.0;
        change.endSeconds = static_cast<double>(c.cut.upper) / 48000.0;
        changes.push_back(std::move(change));
        used.insert(c.track);
    }
    // Walks the session and not the set of ids, so the tracks come in session order. Tracks
    // outside the visible audio tracks are left out of this list although their changes are
    // listed.
    std::vector<Commands::PlanTrack> tracks;
    for (const auto& track : base.session.visibleAudioTracks())
        if (used.contains(track.id))
            tracks.push_back(Commands::PlanTrack{"audio", track.id, std::nullopt, track.name});
    std::vector<std::string> notes{wordNote(plan.words)};
    if (const auto locked = FillerSummary::locked(plan))
        notes.push_back(*locked);
    notes.push_back(closing
                        ? "Zusammenrücken: Alles nach einem Füllwort rückt auf allen Audio- und Videospuren "
                          "nach vorn, wie bei „Pausen kürzen“."
                        : "An Ort und Stelle: Die Lücken bleiben, mit kurzen Fades.");
    // The ending depends on the real difference: below one frame the summary says that nothing
    // moves together, even if closing was asked for and each filler was handled in place.
    const std::string summary =
        FillerSummary::count(static_cast<std::int64_t>(chosen.size())) + " auf " +
        FillerSummary::tracks(static_cast<std::int64_t>(used.size())) + " entfernen" +
        (difference < 1
             ? std::string(" · nichts rückt zusammen")
             : " · " + PodcastCore::AssistantInterpreter::time(static_cast<double>(saved) / 48000.0) +
                   " kürzer");
    const std::string done = FillerSummary::result(plan, {}, saved);
    // Computed before the call below, which moves next into the plan. The order in which function
    // arguments are evaluated is not fixed, so reading next inside the same call could meet an
    // emptied session.
    Session expected = expectedAfter(next, base.session);
    const bool ripple = !plan.ripple({}).empty();
    return std::make_shared<ExternalPlan>(
        Commands::AudioDetectFillers::id(), "Füllwörter entfernen", summary, done, PlanRisk::medium,
        base.projectID, base.revision, base.session, std::move(expected),
        ExternalPlan::Fillers{std::move(next), done, ripple}, std::move(changes), std::move(tracks),
        std::move(notes), host.now(), base.client);
}

} // namespace

// Each awaiter is a named local before its co_await: this compiler destroys a temporary one twice.
MainTask fillerFinding(CommandAPIHost& host, PodcastCore::FillerSettings settings,
                       CommandAPIHost::AnalysisBase base,
                       std::shared_ptr<AutopilotCore::FillerWordRecognizing> recognizer, std::string locale,
                       std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                       CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    // Taken before the first suspension. After each wait the host may be gone, so the coroutine
    // tests this handle first and then leaves without calling end.
    auto life = host.life();
    try {
        // The measurement's own text is the failure; there is no label in front of it.
        auto measuringWork = onWorker(host.analysisPool(), [=]() -> PodcastCore::FillerMeasurement {
            // Runs on the worker with copies of its inputs. The closure's own shared pointer keeps
            // the recogniser alive while measure() works with the raw one. Cancellations and
            // command errors pass unchanged; other standard exceptions become a command error with
            // readable text.
            try {
                return AutopilotCore::FillerAnalyzer::measure(base.session, settings, base.root, locale,
                                                              recognizer.get(), *token, progress);
            } catch (const Base::CancellationError&) {
                throw;
            } catch (const CommandError&) {
                throw;
            } catch (const std::exception& error) {
                throw CommandError(CommandErrorCode::failed, failureText(error));
            }
        });
        auto measured = co_await std::move(measuringWork);
        if (life.expired())
            co_return;
        // Back on the main thread. Choosing candidates is done here, while measuring and
        // rebuilding the session go to the worker.
        const PodcastCore::FillerPlan plan = PodcastCore::FillerDetection::plan(measured, settings);
        // Decides whether an empty result is the lock's doing. With three chosen tracks and two
        // locked entries it is false, and the search goes on to report that no fillers were found.
        // Without a selection it is true, and one locked entry is enough for the error.
        const bool allLocked = !settings.trackIDs || plan.locked.size() == settings.trackIDs->size();
        if (plan.candidates.empty() && !plan.locked.empty() && allLocked)
            throw CommandError(
                CommandErrorCode::failed,
                "Schnittgruppe „" + plan.locked.front().group +
                    "“ ist gesperrt. Ihre Spuren bleiben bei „Füllwörter entfernen“ unverändert.");
        // Closing gaps moves other tracks along, including those of a locked group. The issue
        // names closeGaps because that input resolves it: handled in place, nothing has to move.
        if (plan.lockedGroup && !plan.ripple({}).empty())
            throw CommandError(
                CommandErrorCode::invalidParameter,
                "Schnittgruppe „" + *plan.lockedGroup +
                    "“ ist gesperrt. Zusammenrücken verschiebt alle Spuren; mit closeGaps false "
                    "bleiben sie stehen.",
                std::vector<CommandIssue>{CommandIssue{"closeGaps", "Gesperrte Schnittgruppe."}});
        // Success without a plan: the message also says which word protection was in use, so an
        // empty result can be judged.
        if (plan.count({}) == 0) {
            end(CommandAPIHost::Finding{"Keine Füllwörter gefunden. " + wordNote(plan.words)}, nullptr);
            co_return;
        }
        // Takes copies of plan and base, since the coroutine is suspended meanwhile and the worker
        // must not depend on its frame.
        auto removingWork = onWorker(host.analysisPool(), [plan, base] {
            return PodcastCore::FillerRemoval::apply(plan, {}, base.session);
        });
        auto next = co_await std::move(removingWork);
        if (life.expired())
            co_return;
        auto proposed = fillerPlan(host, plan, std::move(next), base);
        end(proposing(std::move(proposed)), nullptr);
    } catch (...) {
        // current_exception is valid inside the handler, so it is captured here and handed on.
        // With the host gone there is no job left to settle.
        if (!life.expired())
            end(std::nullopt, std::current_exception());
    }
}

// Input is checked before a job exists, so a wrong track id is the direct answer to the command
// and not a failed job the client has to look up.
Commands::Job CommandAPIHost::detectFillers(const Commands::AudioDetectFillers::Input& input,
                                            const std::string& client) {
    requireAnalysisAllowed();
    auto settings = fillerSettings(input);
    auto base = analysisBase(client);
    // Recogniser and language are read from the host and the store now, on the main thread. The
    // worker receives them as values and a later change of language does not affect a running
    // search.
    auto recognizer = fillerRecognizer();
    std::string locale = transcription(store_).locale();
    auto snapshot = base.session;
    return startAnalysis(Commands::AudioDetectFillers::id(), client, "Füllwörter werden lokal gesucht …",
                         std::move(snapshot),
                         [this, settings, base, recognizer, locale](auto token, auto progress, auto end) {
                             // The coroutine takes its parameters by value and so owns them in its
                             // frame. This lambda and its captures may be gone while it is
                             // suspended; reference parameters for them would dangle.
                             fillerFinding(*this, settings, base, recognizer, locale, std::move(token),
                                           std::move(progress), std::move(end));
                         });
}

// ---- audio sync ----

CommandAPIHost::SyncRequest
CommandAPIHost::syncRequest(const Commands::AudioSynchronize::Input& input) const {
    using PodcastCore::MediaSyncSource;
    // The clips Audio Sync can compare in the present session. Ids, limits and the reference are
    // checked against this list before the job starts.
    const auto all = MediaSyncSource::sources(session());
    SyncRequest request;
    // The set folds repeated ids together, and the sources are then taken in session order, not in
    // the order given. The same clip named twice counts once and fails the minimum of two below.
    if (input.clipIDs) {
        std::set<Base::UUID> wanted;
        for (const auto& id : *input.clipIDs) {
            if (std::none_of(all.begin(), all.end(), [&](const MediaSyncSource& s) { return s.id == id; }))
                throw CommandError::invalid(
                    "clipIDs", "Clip " + id.text() + " gibt es nicht oder er hat keinen Ton für Audio Sync.");
            wanted.insert(id);
        }
        for (const auto& source : all)
            if (wanted.contains(source.id))
                request.sources.push_back(source);
    } else {
        request.sources = all;
    }
    if (request.sources.size() < 2)
        throw CommandError(CommandErrorCode::invalidParameter,
                           "Audio Sync braucht mindestens zwei Audio- oder Videoclips.",
                           std::vector<CommandIssue>{CommandIssue{"clipIDs", "Mindestens zwei Clips."}});
    if (request.sources.size() > 16)
        throw CommandError::invalid("clipIDs", "Audio Sync vergleicht höchstens 16 Clips, die Session hat " +
                                                   std::to_string(request.sources.size()) +
                                                   ". Mit clipIDs eine Auswahl angeben.");
    // A given reference must be among the compared clips, not merely in the session. Without one,
    // the choice is left to the store's own rule and can come out empty.
    if (input.referenceClipID) {
        if (std::none_of(request.sources.begin(), request.sources.end(),
                         [&](const MediaSyncSource& s) { return s.id == *input.referenceClipID; }))
            throw CommandError::invalid("referenceClipID",
                                        "Die Referenz muss einer der verglichenen Clips sein.");
        request.reference = *input.referenceClipID;
    } else {
        const auto chosen = StudioMediaSync::mediaSyncReference(store_, request.sources);
        if (!chosen)
            throw CommandError(CommandErrorCode::failed, "Audio Sync findet keine Ton-Referenz.");
        request.reference = *chosen;
    }
    const MediaSyncDisplay& window = mediaSync(store_);
    // An input method decides by itself: "clap" means clap, any other text means sound. The
    // setting of the Audio Sync window counts when no method was given.
    request.clap = input.method ? *input.method == "clap" : window.clapMode();
    if (request.clap) {
        const double w = input.clapSeconds.value_or(window.clapSeconds());
        // Seconds are held between 2 and 600, so 0.5 becomes 2 and 1000 becomes 600. NaN needs its
        // own test, as std::max and std::min with this order of arguments would pass it through.
        // For the sound method the window is left as it was.
        request.window = std::isnan(w) ? 2.0 : std::min(std::max(w, 2.0), 600.0);
    }
    // These two have no counterpart in the input read here: they come from the window's settings
    // now and are kept in the request, so plan and execution use the same values.
    request.editGroup = window.createEditGroup();
    request.resyncDrift = window.resyncDrift();
    return request;
}

namespace {

// A name-based identifier: the same seed, source and place always give the same one.
Base::UUID pieceID(const Base::UUID& seed, const Base::UUID& source, std::uint64_t place) {
    // Scrambles 64 bits by adding, shifting and multiplying. Unsigned overflow wraps by
    // definition, so the result is the same on each platform.
    auto mix = [](std::uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    // Reads eight bytes with the highest first; half 0 is the front of the id, half 1 the back.
    // The loop below writes in the same order.
    auto word = [](const Base::UUID& id, int half) {
        std::uint64_t w = 0;
        for (int i = 0; i < 8; ++i)
            w = (w << 8) | id.bytes[static_cast<std::size_t>(half * 8 + i)];
        return w;
    };
    // Nested so that a change of place, source or seed alters the result. The second half also
    // takes in the first. Plan and execution both depend on this arithmetic: altering it gives
    // pieces other ids than a plan made before.
    std::uint64_t a = mix(word(seed, 0) ^ mix(word(source, 0) ^ mix(place)));
    std::uint64_t b = mix(word(seed, 1) ^ mix(word(source, 1) ^ mix(place + 0x5bd1e995ull)) ^ a);
    Base::UUID id;
    for (int i = 0; i < 8; ++i) {
        id.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (56 - 8 * i));
        id.bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(b >> (56 - 8 * i));
    }
    // Sets the version nibble to 5 and the two variant bits to binary 10, the form of a name-based
    // UUID. A byte 6 of 0xAB becomes 0x5B, and a byte 8 of 0xFF becomes 0xBF.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x50);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

// The sign is written separately, as a true minus character, and the number is taken without its
// sign so that it does not appear twice. −24000 frames read as minus half a second; 0 gets a plus.
std::string shiftText(std::int64_t frames) {
    return (frames < 0 ? "\u2212" : "+") +
           Base::GermanNumber::fixed(std::fabs(static_cast<double>(frames) / 48000.0), 3) + " s";
}

// Joins three views of the same clips by id: the sources as they were, the proposals of the
// analysis and the positions in the synced session. The proposed start comes from next and not
// from the proposal, so it shows what would really be installed.
Commands::SyncReport syncReport(const PodcastCore::MediaSyncPlan& plan, const std::set<Base::UUID>& safe,
                                const Session& next, const std::string& method) {
    std::map<Base::UUID, std::int64_t> starts;
    for (const auto& source : PodcastCore::MediaSyncSource::sources(next))
        starts.emplace(source.id, source.start);
    Commands::SyncReport report;
    report.method = method;
    for (const auto& source : plan.sources) {
        Commands::SyncReport::Clip row;
        row.clipID = source.id;
        row.kind = source.kind == PodcastCore::MediaSyncKind::video ? "video" : "audio";
        row.name = source.name;
        row.trackID = source.trackID;
        row.videoTrackID = source.videoTrackID;
        row.reference = plan.anchors.contains(source.id);
        row.currentStartFrames = source.start;
        // A move from 48000 to 96000 gives an offset of +1 second. A clip that keeps its place
        // gets neither value, and the alreadyInSync test below relies on that absence.
        if (auto found = starts.find(source.id); found != starts.end() && found->second != source.start) {
            row.proposedStartFrames = found->second;
            row.offsetSeconds = static_cast<double>(found->second - source.start) / 48000.0;
        }
        const auto proposal = std::find_if(plan.proposals.begin(), plan.proposals.end(),
                                           [&](const auto& p) { return p.id() == source.id; });
        if (proposal != plan.proposals.end()) {
            const double c = proposal->confidence;
            row.confidence = std::isnan(c) ? 0 : std::clamp(c, 0.0, 1.0);
            row.driftPPM = proposal->driftPPM;
            row.requiresReview = proposal->requiresReview;
            // A diagnosis for the clip takes precedence over the proposal's own warning; with
            // neither, the note stays unset.
            if (auto d = plan.diagnostics.find(source.id); d != plan.diagnostics.end())
                row.note = d->second;
            else if (!proposal->warning.empty())
                row.note = proposal->warning;
        }
        // The reference is what the others are measured against, so it counts as certain, whatever
        // a proposal said above.
        if (row.reference)
            row.confidence = 1;
        row.safe = safe.contains(source.id);
        report.clips.push_back(std::move(row));
    }
    report.safeMatches = static_cast<std::int64_t>(safe.size());
    // Adds a bool per proposal: 1 for one that has no position or wants checking. syncPlan puts
    // this number into its texts as the review points.
    for (const auto& p : plan.proposals)
        report.reviewPoints += !p.position || p.requiresReview;
    // Needs at least one recommended match. Without that condition, a run that found nothing to
    // move because nothing matched would be reported as in sync.
    report.alreadyInSync =
        !safe.empty() && std::none_of(report.clips.begin(), report.clips.end(),
                                      [](const auto& c) { return c.proposedStartFrames.has_value(); });
    return report;
}

std::string counted(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Without an end, both end fields stay unset and the change marks a point, as for a resync cut.
// Seconds are derived from the frames here so that the two cannot disagree.
Commands::PlanChange spanChange(std::string kind, std::string description, std::int64_t start,
                                std::optional<std::int64_t> end) {
    Commands::PlanChange change;
    change.kind = std::move(kind);
    change.description = std::move(description);
    change.startFrames = start;
    change.startSeconds = static_cast<double>(start) / 48000.0;
    if (end) {
        change.endFrames = *end;
        change.endSeconds = static_cast<double>(*end) / 48000.0;
    }
    return change;
}

} // namespace

// Replaces the random ids of newly cut clips by computed ones; clips known from base keep theirs.
// Equal results need the same base, the same seed and the clips in the same order, because a
// piece's number comes from its position in the list.
void CommandAPIHost::namePieces(Session& next, const Session& base, const Base::UUID& seed) {
    std::set<Base::UUID> known;
    for (const auto& clip : base.video.clips)
        known.insert(clip.id);
    // Old to new ids of the video pieces. Video goes first because the audio pass needs this table
    // to keep links pointing at their clips.
    std::map<Base::UUID, Base::UUID> renamed;
    std::map<Base::UUID, std::uint64_t> places;
    auto video = next.video.clips.items();
    for (std::size_t i = 0; i < video.size(); ++i) {
        if (known.contains(video[i].id))
            continue;
        // The piece comes from the nearest earlier clip of its file on its track that existed before.
        Base::UUID source;
        // Pieces already renamed in this loop are not in known, so the search passes over them. A
        // clip cut twice thus gives two pieces with the same source, numbered 1 and 2. If no
        // earlier clip fits, source stays at its default, and the counter still tells such pieces
        // apart.
        for (std::size_t j = i; j-- > 0;)
            if (known.contains(video[j].id) && video[j].assetID == video[i].assetID &&
                video[j].trackID == video[i].trackID) {
                source = video[j].id;
                break;
            }
        const Base::UUID id = pieceID(seed, source, ++places[source]);
        renamed[video[i].id] = id;
        video[i].id = id;
    }
    std::set<Base::UUID> knownAudio;
    for (const auto& track : base.tracks)
        for (const auto& clip : track.clips)
            knownAudio.insert(clip.id);
    std::map<Base::UUID, std::uint64_t> audioPlaces;
    auto tracks = next.tracks.items();
    bool audioChanged = false;
    for (auto& track : tracks) {
        auto clips = track.clips.items();
        bool changed = false;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            // Applies to audio clips that existed before as well: their own id stays, but a link
            // to a renamed video piece must follow it or it would point at nothing.
            if (clips[i].linkedVideoClipID)
                if (auto r = renamed.find(*clips[i].linkedVideoClipID); r != renamed.end()) {
                    clips[i].linkedVideoClipID = r->second;
                    changed = true;
                }
            if (knownAudio.contains(clips[i].id))
                continue;
            Base::UUID source;
            // Searches within one track, whose clips these are, so comparing the file is enough
            // here.
            for (std::size_t j = i; j-- > 0;)
                if (knownAudio.contains(clips[j].id) && clips[j].assetID == clips[i].assetID) {
                    source = clips[j].id;
                    break;
                }
            // Audio numbers start above 2 to the 32nd, apart from those of the video pieces, so
            // equal seed and source still give different input. The counter runs across tracks,
            // which keeps pieces without a source apart too.
            clips[i].id = pieceID(seed, source, (1ull << 32) + ++audioPlaces[source]);
            changed = true;
        }
        // The clips were edited in a copy, which is put back just where something changed;
        // untouched tracks keep their collection.
        if (changed) {
            track.clips = std::move(clips);
            audioChanged = true;
        }
    }
    if (!renamed.empty())
        next.video.clips = std::move(video);
    if (audioChanged)
        next.tracks = std::move(tracks);
}

// Turns a synced session into a proposal. The list of changes is read off by comparing the
// sessions before and after, not from the analysis, so it also covers cuts, markers and the group
// that the sync rules added.
std::shared_ptr<ExternalPlan> CommandAPIHost::syncPlan(const PodcastCore::MediaSyncPlan& result,
                                                       const Commands::SyncReport& report,
                                                       const std::set<Base::UUID>& safe, Session next,
                                                       const SyncRequest& request,
                                                       const AnalysisBase& base) const {
    // Zero recommended matches can still make a plan, since the new session may hold review
    // markers. The summary then says that there was no certain match and counts the points to
    // check.
    const auto n = static_cast<std::int64_t>(safe.size());
    const std::int64_t m = report.reviewPoints;
    std::string summary = n >= 1 ? counted(n, "Clip", "Clips") + " ausrichten" : "Kein sicherer Treffer";
    if (m >= 1)
        summary += " · " + counted(m, "Prüfstelle", "Prüfstellen") + " markieren";
    std::string done = "Audio Sync: " + (n >= 1 ? counted(n, "Clip", "Clips") + " ausgerichtet"
                                                : std::string("kein sicherer Treffer"));
    if (m >= 1)
        done += " · " + counted(m, "Prüfstelle", "Prüfstellen");
    // Created with empty lists first, because the names of the pieces depend on the id the plan
    // receives on creation. Changes, notes and tracks are filled in afterwards.
    auto plan = std::make_shared<ExternalPlan>(
        Commands::AudioSynchronize::id(), "Audio synchronisieren", summary, done, PlanRisk::medium,
        base.projectID, base.revision, base.session, std::move(next),
        ExternalPlan::Sync{result, safe, request.editGroup, request.resyncDrift, {}},
        std::vector<Commands::PlanChange>{}, std::vector<Commands::PlanTrack>{}, std::vector<std::string>{},
        now(), base.client);
    // The id is kept with the work as the seed for execution, and the expected session is renamed
    // with it here. This has to happen before the comparison below, whose cut entries carry the
    // final clip ids.
    std::get<ExternalPlan::Sync>(plan->work).pieces = plan->id;
    namePieces(plan->expected, base.session, plan->id);
    const Session& before = base.session;
    const Session& after = plan->expected;

    std::vector<Commands::PlanChange> changes;
    // Tracks and clips are matched by id, so a changed order is not taken for a move. Whatever is
    // missing afterwards is passed over.
    for (const auto& track : before.visibleAudioTracks()) {
        const auto other = std::find_if(after.tracks.begin(), after.tracks.end(),
                                        [&](const auto& t) { return t.id == track.id; });
        if (other == after.tracks.end())
            continue;
        for (const auto& clip : track.clips) {
            const auto moved = std::find_if(other->clips.begin(), other->clips.end(),
                                            [&](const auto& c) { return c.id == clip.id; });
            if (moved == other->clips.end() || moved->start == clip.start)
                continue;
            // The span names the new place, and fromFrames, set below, the old one. The length is
            // that of the clip afterwards, which a resync cut may have shortened.
            auto change = spanChange("move",
                                     "„" + track.name + "“ · " + clip.name + " um " +
                                         shiftText(moved->start - clip.start) + " verschieben",
                                     moved->start, moved->start + moved->length);
            change.trackID = track.id;
            change.clipID = clip.id;
            change.fromFrames = clip.start;
            changes.push_back(std::move(change));
        }
    }
    // Filled while the moves are collected, and then used to recognise clips that did not exist
    // before.
    std::set<Base::UUID> baseVideo;
    for (const auto& clip : before.video.clips) {
        baseVideo.insert(clip.id);
        const auto moved = std::find_if(after.video.clips.begin(), after.video.clips.end(),
                                        [&](const auto& c) { return c.id == clip.id; });
        if (moved == after.video.clips.end() || moved->start == clip.start)
            continue;
        const auto track = std::find_if(before.video.tracks.begin(), before.video.tracks.end(),
                                        [&](const auto& t) { return t.id == clip.trackID; });
        // An unnamed or unknown track is called by its number, for example "Video 2".
        const std::string trackName = track != before.video.tracks.end() && !track->name.empty()
                                          ? track->name
                                          : "Video " + std::to_string(clip.trackID);
        auto change = spanChange("move",
                                 "„" + trackName + "“ · " + clip.name + " um " +
                                     shiftText(moved->start - clip.start) + " verschieben",
                                 moved->start, moved->start + moved->length);
        change.videoTrackID = clip.trackID;
        change.clipID = clip.id;
        change.fromFrames = clip.start;
        changes.push_back(std::move(change));
    }
    // A video clip with a new id is the part after a resync cut. It is listed with its start
    // alone, as the cut is a point in time.
    std::int64_t cuts = 0;
    for (const auto& clip : after.video.clips) {
        if (baseVideo.contains(clip.id))
            continue;
        auto change = spanChange(
            "cut", "Nachsync-Schnitt gegen Uhrendrift auf Videospur " + std::to_string(clip.trackID),
            clip.start, std::nullopt);
        change.videoTrackID = clip.trackID;
        change.clipID = clip.id;
        changes.push_back(std::move(change));
        ++cuts;
    }
    std::set<Base::UUID> baseMarkers;
    for (const auto& marker : before.reviewMarkers)
        baseMarkers.insert(marker.id);
    for (const auto& marker : after.reviewMarkers) {
        if (baseMarkers.contains(marker.id))
            continue;
        auto change = spanChange("marker", "Prüfmarke: " + marker.message, marker.start, marker.end);
        change.trackID = marker.trackID;
        changes.push_back(std::move(change));
    }
    // Judged by the number of groups alone, so the entry appears when the sync added one to those
    // the session had.
    if (after.editGroups.size() > before.editGroups.size()) {
        Commands::PlanChange change;
        change.kind = "editGroup";
        change.description = "Schnittgruppe „Audio Sync“ für die ausgerichteten Spuren";
        changes.push_back(std::move(change));
    }
    plan->changes = std::move(changes);
    plan->notes.push_back(
        "Nur sichere Treffer werden verschoben; unsichere bekommen eine Prüfmarke. Originale "
        "bleiben unverändert.");
    if (cuts >= 1)
        plan->notes.push_back(std::to_string(cuts) + " Nachsync-" + (cuts == 1 ? "Schnitt" : "Schnitte") +
                              " gegen Uhrendrift (Einstellung des Fensters Audio Sync).");
    plan->tracks = touched(before, after);
    return plan;
}

// Each awaiter is a named local before its co_await: this compiler destroys a temporary one twice.
MainTask syncFinding(CommandAPIHost& host, CommandAPIHost::SyncRequest request,
                     CommandAPIHost::AnalysisBase base,
                     std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                     CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    // Same pattern as in fillerFinding: the handle is tested after the wait, before host or end is
    // used.
    auto life = host.life();
    try {
        auto analysing = onWorker(host.analysisPool(), [=]() -> PodcastCore::MediaSyncPlan {
            try {
                // The analysis reports a fraction with a text; the text is dropped, as the job's
                // progress is a bare number. The raw token is valid because the closure holds its
                // shared pointer.
                return NativeMediaSync::analyze(
                    base.session, base.root, request.sources, request.reference, false, request.window,
                    std::nullopt, *token,
                    [progress](double fraction, const std::string&) { progress(fraction); });
            } catch (const Base::CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                // A stopped analysis can fail with an ordinary error. It is turned into a
                // cancellation here, before the general wrapping gives it the look of a failure.
                if (token->isCancelled())
                    throw Base::CancellationError();
                throw CommandError(CommandErrorCode::failed,
                                   std::string("Audio Sync: ") + failureText(error));
            }
        });
        const PodcastCore::MediaSyncPlan result = co_await std::move(analysing);
        if (life.expired())
            co_return;
        // The recommended proposals are the ones that will move clips. The same set feeds the
        // synced session, the report and the plan's work, so the three agree.
        std::set<Base::UUID> safe;
        for (const auto& proposal : result.proposals)
            if (proposal.recommended())
                safe.insert(proposal.id());
        Session next;
        try {
            next = StudioMediaSync::syncedSession(result, safe, base.session, request.editGroup,
                                                  request.resyncDrift);
        } catch (const std::exception& error) {
            throw CommandError(CommandErrorCode::failed, std::string("Audio Sync: ") + failureText(error));
        }
        auto report = syncReport(result, safe, next, request.clap ? "clap" : "sound");
        // Nothing would change, so no plan is made, but the report still goes out and shows the
        // client how each clip was judged.
        if (next == base.session) {
            CommandAPIHost::Finding finding{"Clips liegen bereits synchron. Nichts zu ändern."};
            finding.synchronization = std::move(report);
            end(std::move(finding), nullptr);
            co_return;
        }
        // next is moved into the plan, so the report had to be made and the sessions compared
        // before. The report itself is moved into the finding after the plan has read it.
        auto plan = host.syncPlan(result, report, safe, std::move(next), request, base);
        auto finding = proposing(std::move(plan));
        finding.synchronization = std::move(report);
        end(std::move(finding), nullptr);
    } catch (...) {
        if (!life.expired())
            end(std::nullopt, std::current_exception());
    }
}

// The request already holds the chosen clips, the reference and the window's settings, so opening
// or changing the Audio Sync window during the analysis has no effect on it.
Commands::Job CommandAPIHost::synchronize(const Commands::AudioSynchronize::Input& input,
                                          const std::string& client) {
    requireAnalysisAllowed();
    auto request = syncRequest(input);
    auto base = analysisBase(client);
    auto snapshot = base.session;
    const std::string message =
        "Audio Sync vergleicht " + std::to_string(request.sources.size()) + " Clips …";
    return startAnalysis(Commands::AudioSynchronize::id(), client, message, std::move(snapshot),
                         [this, request, base](auto token, auto progress, auto end) {
                             syncFinding(*this, request, base, std::move(token), std::move(progress),
                                         std::move(end));
                         });
}

// ---- speaker activity ----

PodcastCore::SpeakerFollowSettings
CommandAPIHost::speakerSettings(const Commands::SpeakerInput& input) const {
    using namespace PodcastCore;
    // Collects the input as an assistant request, with absent values left open for the resolver.
    // The camera numbers are checked there and not here.
    AssistantSpeakerFollowRequest request;
    if (input.links)
        for (const auto& link : *input.links)
            request.links.push_back(AssistantSpeakerFollowRequest::Link{
                AssistantTrackRef::id(link.trackID), AssistantCameraRef::number(link.camera)});
    if (input.wideCamera)
        request.wide = AssistantCameraRef::number(*input.wideCamera);
    request.thresholdDB = input.thresholdDB;
    request.dominanceDB = input.dominanceDB;
    request.holdSeconds = input.holdSeconds;
    request.attackSeconds = input.attackSeconds;
    request.overlap = input.wideOnOverlap;
    // Left unset when the client gives no seconds, which is different from switching the option
    // off: the resolver decides.
    if (input.wideOnSilenceSeconds)
        request.silenceWide = AssistantOption::on(*input.wideOnSilenceSeconds);
    AssistantStep checked;
    try {
        checked = AssistantInterpreter::resolve(AssistantStep{AssistantStep::SpeakerFollow{request}},
                                                assistantContext(store_));
    } catch (const std::exception& error) {
        throw mapped(error, "links");
    } catch (const PodcastCore::AssistantInterpreter::AssistantMissing& question) {
        // A pairing the session leaves open comes back as the assistant's question: to a client it is
        // the input at fault, with the question as its text.
        throw CommandError(CommandErrorCode::invalidParameter, question.prompt,
                           std::vector<CommandIssue>{{"links", question.prompt}});
    }
    const auto* follow = std::get_if<AssistantStep::SpeakerFollow>(&checked.value);
    // Two things can be absent: the step may be of another kind, or its settings unresolved. Both
    // must be ruled out before the value is dereferenced below.
    if (!follow || !follow->request.resolved)
        throw CommandError(CommandErrorCode::failed,
                           "Die Zuordnung von Sprechern und Kameras wurde nicht geprüft.");
    return *follow->request.resolved;
}

// Counts windows of a tenth of a second, by three separate questions: who is loud enough, how many
// are at once, and who clearly leads. Changes nothing and reads no audio, so cached levels can be
// counted again under another threshold.
Commands::SpeakerActivity
CommandAPIHost::activity(const std::vector<PodcastCore::SpeakerLevelWindow>& windows,
                         const PodcastCore::SpeakerFollowSettings& settings, const Session& session) {
    const std::size_t n = settings.links.size();
    std::vector<std::int64_t> active(n, 0), leading(n, 0);
    std::int64_t overlap = 0, silence = 0;
    std::vector<std::pair<std::size_t, double>> ranked;
    ranked.reserve(n);
    for (const auto& window : windows) {
        ranked.clear();
        for (std::size_t i = 0; i < n; ++i) {
            // A track without a level in this window counts as −160 dB, as good as silent. Levels
            // that are not finite are left out of the ranking, since NaN would upset the sorting.
            const auto found = window.levelsDB.find(settings.links[i].audioTrack);
            const double level = found == window.levelsDB.end() ? -160.0 : found->second;
            if (std::isfinite(level))
                ranked.emplace_back(i, level);
        }
        // A stable insertion sort: a few links, and no buffer per window as std::stable_sort takes.
        for (std::size_t i = 1; i < ranked.size(); ++i)
            for (std::size_t j = i; j > 0 && ranked[j - 1].second < ranked[j].second; --j)
                std::swap(ranked[j - 1], ranked[j]);
        // Active is counted per speaker, so in an overlap the same window adds to several of them.
        // Exactly one speaker makes neither overlap nor silence.
        std::size_t speaking = 0;
        for (const auto& [i, level] : ranked)
            if (level >= settings.thresholdDB) {
                ++active[i];
                ++speaking;
            }
        overlap += speaking >= 2;
        silence += speaking == 0;
        // With a threshold of −40 and a dominance of 6, levels of −20 and −23 count as overlap
        // without a leader, as the margin is 3. At −20 and −30 it is still an overlap, but the
        // first leads by 10. A lone level is measured against −160, so −20 has a margin of 140.
        if (!ranked.empty() && ranked[0].second >= settings.thresholdDB) {
            const double margin =
                ranked.size() > 1 ? ranked[0].second - ranked[1].second : ranked[0].second + 160.0;
            if (margin >= settings.dominanceDB)
                ++leading[ranked[0].first];
        }
    }
    // Sums of 0.1 per window, as counted.
    auto seconds = [](std::int64_t count) {
        double sum = 0;
        for (std::int64_t k = 0; k < count; ++k)
            sum += 0.1;
        return sum;
    };
    Commands::SpeakerActivity report;
    report.analysedSeconds = static_cast<double>(windows.size()) * 0.1;
    report.overlapSeconds = seconds(overlap);
    report.silenceSeconds = seconds(silence);
    report.wideCamera = settings.manualCamera;
    report.thresholdDB = settings.thresholdDB;
    report.dominanceDB = settings.dominanceDB;
    for (std::size_t i = 0; i < n; ++i) {
        Commands::SpeakerActivity::Speaker speaker;
        speaker.trackID = settings.links[i].audioTrack;
        const auto track = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [&](const auto& t) { return t.id == speaker.trackID; });
        speaker.trackName = track == session.tracks.end() ? std::string("Spur") : track->name;
        speaker.camera = settings.links[i].cameraTrack;
        speaker.activeSeconds = seconds(active[i]);
        speaker.leadingSeconds = seconds(leading[i]);
        // The speaker's seconds are summed while the total is multiplied. Adding 0.1 ten thousand
        // times ends slightly above 1000, so the share is capped at 1. With no windows it is 0
        // instead of a division by zero.
        speaker.share =
            report.analysedSeconds > 0 ? std::min(1.0, speaker.leadingSeconds / report.analysedSeconds) : 0;
        report.speakers.push_back(std::move(speaker));
    }
    return report;
}

namespace {

// The planner gives every cut a new id, so a program that keeps its cuts is compared without them.
bool sameProgram(Session planned, const Session& base) {
    // Works on its own copy, whose ids it overwrites. With different numbers of cuts there is
    // nothing to pair up, and the comparison fails by itself.
    auto& cuts = planned.video.multicam.cuts;
    const auto& before = base.video.multicam.cuts;
    if (cuts.size() == before.size())
        for (std::size_t k = 0; k < cuts.size(); ++k)
            cuts[k].id = before[k].id;
    return planned == base;
}

} // namespace

// Describes the outcome without computing it again: shots become changes, and linked and wide
// cameras become tracks and shares. Runs on the main thread, since the note on the settings reads
// the store.
std::shared_ptr<ExternalPlan> CommandAPIHost::multicamPlan(const PodcastCore::SpeakerFollowOutcome& outcome,
                                                           const AnalysisBase& base) const {
    const Session& session = base.session;
    // Falls back to the number when the session has no such camera track.
    const auto camera = [&](std::int64_t n) {
        const auto& tracks = session.video.tracks;
        const auto found =
            std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.id == n; });
        return found == tracks.end() ? "Kamera " + std::to_string(n) : found->name;
    };
    std::vector<Commands::PlanChange> changes;
    for (const auto& shot : outcome.shots) {
        auto change = spanChange("cameraCut",
                                 "Kamera " + std::to_string(shot.camera) + " „" + camera(shot.camera) +
                                     "“ · " + PodcastCore::title(shot.reason) + " · " +
                                     decimalText(static_cast<double>(shot.end - shot.frame) / 48000.0) + " s",
                                 shot.frame, shot.end);
        change.videoTrackID = shot.camera;
        change.camera = shot.camera;
        changes.push_back(std::move(change));
    }
    const auto& settings = outcome.settings;
    // Gathered in one list so that the wide camera, which belongs to no speaker, is shown after
    // the linked ones in the same way.
    std::vector<std::int64_t> cameras;
    std::vector<Commands::PlanTrack> tracks;
    std::string shares;
    for (const auto& link : settings.links) {
        const auto track = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [&](const auto& t) { return t.id == link.audioTrack; });
        if (track != session.tracks.end())
            tracks.push_back(Commands::PlanTrack{"audio", track->id, std::nullopt, track->name});
        cameras.push_back(link.cameraTrack);
        shares += (shares.empty() ? "" : " · ") + camera(link.cameraTrack) + " " +
                  percent(outcome.share(link.cameraTrack));
    }
    if (settings.manualCamera) {
        cameras.push_back(*settings.manualCamera);
        shares += (shares.empty() ? "" : " · ") + std::string("Totale ") +
                  percent(outcome.share(*settings.manualCamera));
    }
    for (const auto n : cameras)
        tracks.push_back(Commands::PlanTrack{"video", std::nullopt, n, camera(n)});
    std::vector<std::string> notes{shares};
    if (outcome.replaced >= 1)
        notes.push_back("Ersetzt " + std::to_string(outcome.replaced) +
                        " bisherige Kameraschnitte. Manuelle Totalen bleiben.");
    if (outcome.interjections >= 1)
        notes.push_back(counted(outcome.interjections, "Zwischenruf", "Zwischenrufe") +
                        " ohne Kamerawechsel.");
    // Wraps the resolved settings in a request again, because the assistant's description takes a
    // step. The note thus reads like the assistant's own text for these settings.
    PodcastCore::AssistantSpeakerFollowRequest described;
    described.resolved = settings;
    notes.push_back(PodcastCore::AssistantInterpreter::describe(
        PodcastCore::AssistantStep{PodcastCore::AssistantStep::SpeakerFollow{described}},
        assistantContext(store_)));
    const std::int64_t cuts = outcome.cuts();
    const std::string cutText = std::to_string(cuts) + (cuts == 1 ? " Kameraschnitt" : " Kameraschnitte");
    // "mit" takes the dative plural.
    std::string summary =
        "Multicam-Schnitt mit " + std::to_string(cuts) + (cuts == 1 ? " Kameraschnitt" : " Kameraschnitten");
    if (outcome.replaced >= 1)
        summary += " · ersetzt " + std::to_string(outcome.replaced) + " bisherige";
    // The expected session and the work come from one outcome. Computing it again for the
    // execution would draw new cut ids, and the result would no longer equal what was planned.
    return std::make_shared<ExternalPlan>(Commands::VideoGenerateMulticamEdit::id(), "Multicam-Schnitt",
                                          summary, cutText + " erstellt", PlanRisk::medium, base.projectID,
                                          base.revision, session, outcome.session,
                                          ExternalPlan::SpeakerFollow{outcome}, std::move(changes),
                                          std::move(tracks), std::move(notes), now(), base.client);
}

// Each awaiter is a named local before its co_await: this compiler destroys a temporary one twice.
MainTask speakerFinding(CommandAPIHost& host, PodcastCore::SpeakerFollowSettings settings,
                        CommandAPIHost::AnalysisBase base, bool cutList,
                        std::shared_ptr<AutopilotCore::PipelineCancellation> token,
                        CommandAPIHost::Progress progress, CommandAPIHost::FindingEnd end) {
    auto life = host.life();
    try {
        // An ordered set, since std::includes below needs both ranges sorted.
        std::set<Base::UUID> needed;
        for (const auto& link : settings.links)
            needed.insert(link.audioTrack);
        std::optional<std::vector<PodcastCore::SpeakerLevelWindow>> cached;
        // Levels for A, B and C serve a request for A and B, but not one for A and D. Thresholds
        // are not compared: activity() applies them anew. The windows are copied out, so the cache
        // may be replaced while the planner works.
        if (const auto& cache = host.speakerLevels;
            cache && cache->session == base.session &&
            std::includes(cache->tracks.begin(), cache->tracks.end(), needed.begin(), needed.end()))
            cached = cache->windows;
        std::vector<PodcastCore::SpeakerLevelWindow> windows;
        if (cached) {
            windows = std::move(*cached);
        } else {
            // Skipped when the cache fits, so a repeated request goes straight on without
            // suspending here.
            auto measuring =
                onWorker(host.analysisPool(), [=]() -> std::vector<PodcastCore::SpeakerLevelWindow> {
                    try {
                        return AutopilotCore::SpeakerAnalysis::levels(base.session, settings, base.root,
                                                                      *token, progress);
                    } catch (const Base::CancellationError&) {
                        throw;
                    } catch (const std::exception& error) {
                        if (token->isCancelled())
                            throw Base::CancellationError();
                        throw CommandError(CommandErrorCode::failed, failureText(error));
                    }
                });
            windows = co_await std::move(measuring);
            if (life.expired())
                co_return;
        }
        // Reached on the main thread after the life test. One entry is kept, the latest; a failed
        // or cancelled measurement throws before this line and leaves the older one in place.
        host.speakerLevels = CommandAPIHost::SpeakerLevels{base.session, needed, windows};
        auto report = CommandAPIHost::activity(windows, settings, base.session);
        std::string parts;
        for (const auto& speaker : report.speakers)
            parts += (parts.empty() ? "" : " · ") + speaker.trackName + " " +
                     CommandAPIHost::percent(speaker.share);
        // The measuring command ends here with the report and no plan. Its message names the share
        // of time in which each speaker led, not the time spoken.
        if (!cutList) {
            CommandAPIHost::Finding finding{"Sprecheraktivität gemessen: " + parts + "."};
            finding.speakerActivity = std::move(report);
            end(std::move(finding), nullptr);
            co_return;
        }
        // The report was finished before this step, so a planner failure loses it too: the job
        // then ends with the error alone. The worker gets copies of windows, settings and base.
        auto planning = onWorker(host.analysisPool(), [=]() -> PodcastCore::SpeakerFollowOutcome {
            try {
                return PodcastCore::SpeakerFollowing::outcome(windows, settings, base.session);
            } catch (const std::exception& error) {
                throw CommandError(CommandErrorCode::failed, failureText(error));
            } catch (...) {
                throw CommandError(CommandErrorCode::failed, "Unbekannter Fehler.");
            }
        });
        const PodcastCore::SpeakerFollowOutcome outcome = co_await std::move(planning);
        if (life.expired())
            co_return;
        // Compared after the planning, as it takes the finished cuts to tell whether anything
        // differs. The measured activity is returned in this case as well.
        if (sameProgram(outcome.session, base.session)) {
            CommandAPIHost::Finding finding{
                "Der Multicam-Schnitt entspricht bereits diesem Vorschlag. Nichts zu ändern."};
            finding.speakerActivity = std::move(report);
            end(std::move(finding), nullptr);
            co_return;
        }
        auto finding = proposing(host.multicamPlan(outcome, base));
        finding.speakerActivity = std::move(report);
        end(std::move(finding), nullptr);
    } catch (...) {
        if (!life.expired())
            end(std::nullopt, std::current_exception());
    }
}

// One path for two commands: cutList selects the action name under which the job is listed and
// logged, and whether the measurement goes on to a proposed cut.
Commands::Job CommandAPIHost::analyzeSpeakers(const Commands::SpeakerInput& input, const std::string& client,
                                              bool cutList) {
    requireAnalysisAllowed();
    auto settings = speakerSettings(input);
    auto base = analysisBase(client);
    auto snapshot = base.session;
    return startAnalysis(cutList ? Commands::VideoGenerateMulticamEdit::id()
                                 : Commands::VideoAnalyzeSpeakerActivity::id(),
                         client, "Sprecheraktivität wird gemessen …", std::move(snapshot),
                         [this, settings, base, cutList](auto token, auto progress, auto end) {
                             speakerFinding(*this, settings, base, cutList, std::move(token),
                                            std::move(progress), std::move(end));
                         });
}

// Adds the analyses to the route table. A route decodes the prepared input and returns the job as
// just registered; a refusal or a wrong input is thrown out of the route and no job is left
// behind.
void CommandAPIHost::addAnalysisRoutes(Routes& rows) {
    using namespace Commands;
    rows[EditPlanSequence::id()] = [](CommandAPIHost& host,
                                      const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.planSequence(r->prepared->decode<EditPlanSequence::Input>(), r->client));
    };
    rows[VideoAnalyzeSpeakerActivity::id()] = [](CommandAPIHost& host,
                                                 const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.analyzeSpeakers(r->prepared->decode<SpeakerInput>(), r->client, false));
    };
    // Takes the same input as the activity command above; the last argument alone makes it propose
    // a cut.
    rows[VideoGenerateMulticamEdit::id()] = [](CommandAPIHost& host,
                                               const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.analyzeSpeakers(r->prepared->decode<SpeakerInput>(), r->client, true));
    };
    rows[AudioSynchronize::id()] = [](CommandAPIHost& host,
                                      const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.synchronize(r->prepared->decode<AudioSynchronize::Input>(), r->client));
    };
    rows[AudioDetectFillers::id()] = [](CommandAPIHost& host,
                                        const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.detectFillers(r->prepared->decode<AudioDetectFillers::Input>(), r->client));
    };
}

} // namespace KorvelPodcast
