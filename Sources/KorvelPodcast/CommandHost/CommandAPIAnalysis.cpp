// The analysis jobs of the Command API: the admission of one analysis at a time, the runner that turns
// a work's finding into the job's end, its progress and recording guards, and the routes of the analyses.

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/CleanupTexts.hpp"
#include "KorvelPodcast/Displays/TranscriptionDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Cleanup/FillerRemoval.hpp"

#include <QMetaObject>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <set>

namespace KorvelPodcast {

using namespace CommandAPI;
using PodcastCore::Session;

namespace {

void touch(ExternalJob& job, Base::Date at) {
    job.updated = at;
    ++job.version;
}

long wholePercent(double fraction) {
    return std::lround(fraction * 100); // halves away from zero
}

double clamped(double value) {
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

std::string CommandAPIHost::percent(double fraction) {
    return std::to_string(wholePercent(fraction)) + " %";
}

void CommandAPIHost::requireAnalysisAllowed() const {
    if (store_.isRecording())
        throw CommandError(CommandErrorCode::busy, "Während der Aufnahme laufen keine Analysen.");
    requireFreeEditor();
    std::shared_ptr<ExternalJob> running;
    for (const auto& job : work_->jobs())
        if (job->kind == "analysis" && job->state == CommandJobState::running) {
            running = job;
            break;
        }
    // A stopped analysis keeps the slot until its work has returned.
    if (!running)
        running = inFlight_;
    if (running)
        throw CommandError(CommandErrorCode::busy,
                           "Es läuft schon eine Analyse (" + running->action +
                               "). jobs_status zeigt ihren Stand, jobs_cancel bricht sie ab.",
                           std::nullopt, std::map<std::string, std::string>{{"jobID", running->id.text()}});
}

CommandAPIHost::AnalysisBase CommandAPIHost::analysisBase(const std::string& client) const {
    return AnalysisBase{store_.session(), store_.workRoot(), store_.sessionRevision(), store_.documentID(),
                        client};
}

Commands::Job CommandAPIHost::startAnalysis(const std::string& action, const std::string& client,
                                            const std::string& message, Session snapshot, AnalysisWork work) {
    const Base::Date at = now();
    auto job =
        std::make_shared<ExternalJob>(action, "analysis", client, CommandJobState::running, message, at);
    auto token = std::make_shared<AutopilotCore::PipelineCancellation>();
    job->cancellation = token;
    job->progress = 0;
    work_->add(job);
    inFlight_ = job;

    auto connection = std::make_shared<QMetaObject::Connection>(QObject::connect(
        &store_, &StudioStore::isRecordingChanged, &anchor_, [this, weak = std::weak_ptr(job)] {
            if (auto j = weak.lock(); j && store_.isRecording())
                stopForRecording(j);
        }));
    job->recordingWatch =
        std::shared_ptr<void>(nullptr, [connection](void*) { QObject::disconnect(*connection); });

    // Reports from any thread; only a rising whole percent is posted to the GUI thread.
    auto posted = std::make_shared<std::atomic<long>>(0);
    Progress progress = [this, life = std::weak_ptr(life_), weak = std::weak_ptr(job), posted](double value) {
        const long p = wholePercent(clamped(value));
        long seen = posted->load();
        do {
            if (p <= seen)
                return;
        } while (!posted->compare_exchange_weak(seen, p));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, life, weak, value] {
                auto j = weak.lock();
                if (life.expired() || !j || j->state != CommandJobState::running)
                    return;
                if (store_.isRecording()) {
                    stopForRecording(j);
                    return;
                }
                const double v = clamped(value);
                if (j->progress && wholePercent(v) <= wholePercent(*j->progress))
                    return;
                j->progress = v;
                work_->bump();
            },
            Qt::QueuedConnection);
    };

    auto output = this->output(*job);
    // The work starts after the answer has gone out.
    QMetaObject::invokeMethod(
        &anchor_,
        [this, job, token, progress, work = std::move(work), life = std::weak_ptr(life_),
         snapshot = std::move(snapshot), document = store_.documentID()] {
            auto once = std::make_shared<bool>(false);
            FindingEnd end = [this, job, life, once, snapshot, document](std::optional<Finding> finding,
                                                                         std::exception_ptr failure) {
                if (*once || life.expired())
                    return;
                *once = true;
                endAnalysis(job, snapshot, document, std::move(finding), failure);
            };
            try {
                work(token, progress, end);
            } catch (...) {
                end(std::nullopt, std::current_exception());
            }
        },
        Qt::QueuedConnection);
    return output;
}

void CommandAPIHost::stopForRecording(const std::shared_ptr<ExternalJob>& job) {
    if (job->state != CommandJobState::running)
        return;
    if (job->cancellation)
        job->cancellation->cancel();
    job->state = CommandJobState::cancelled;
    job->message = "Aufnahme gestartet: Analyse abgebrochen. Nichts wurde geändert.";
    touch(*job, now());
    job->error = Commands::JobError{CommandErrorCode::busy, "Während der Aufnahme laufen keine Analysen."};
    work_->bump();
}

void CommandAPIHost::endAnalysis(const std::shared_ptr<ExternalJob>& job, const Session& snapshot,
                                 const Base::UUID& document, std::optional<Finding> finding,
                                 std::exception_ptr failure) {
    if (job->state == CommandJobState::running) {
        if (finding) {
            if (store_.documentID() == document && store_.session() == snapshot) {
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
                job->state = CommandJobState::stale;
                job->message = "Das Projekt wurde während der Analyse geändert. Bitte erneut analysieren.";
                job->error = Commands::JobError{CommandErrorCode::staleRevision,
                                                "Projekt während der Analyse geändert."};
            }
        } else {
            try {
                std::rethrow_exception(failure);
            } catch (const Base::CancellationError&) {
                job->state = CommandJobState::cancelled;
            } catch (const CommandError& error) {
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
                    job->message = error.what();
                    job->error = Commands::JobError{CommandErrorCode::failed, error.what()};
                }
            } catch (...) {
                job->state = CommandJobState::failed;
                job->message = "Die Analyse ist gescheitert.";
                job->error = Commands::JobError{CommandErrorCode::failed, job->message};
            }
            if (job->state == CommandJobState::cancelled) {
                job->message = "Abgebrochen; nichts wurde geändert.";
                job->error = Commands::JobError{CommandErrorCode::cancelled, "Abgebrochen."};
            }
        }
        touch(*job, now());
    }
    job->cancellation.reset();
    job->progress.reset();
    job->recordingWatch.reset();
    if (inFlight_ == job)
        inFlight_.reset();
    work_->bump();
    activity_->note(job->client, job->action, jobStateWord(job->state) + " · " + job->message,
                    job->state == CommandJobState::succeeded, now());
}

// ---- fillers ----

PodcastCore::FillerSettings
CommandAPIHost::fillerSettings(const Commands::AudioDetectFillers::Input& input) const {
    using PodcastCore::FillerSettings;
    const auto sensitivity = input.sensitivity == "strict"  ? FillerSettings::Sensitivity::strict
                             : input.sensitivity == "loose" ? FillerSettings::Sensitivity::loose
                                                            : FillerSettings::Sensitivity::normal;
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
        checked = PodcastCore::AssistantInterpreter::resolve(
            PodcastCore::AssistantStep{PodcastCore::AssistantStep::RemoveFillers{settings}},
            store_.assistantContext());
    } catch (const std::exception& error) {
        throw mapped(error, "trackIDs");
    }
    const auto* fillers = std::get_if<PodcastCore::AssistantStep::RemoveFillers>(&checked.value);
    if (!fillers)
        throw CommandError(CommandErrorCode::failed, "Die Füllwortsuche wurde nicht geprüft.");
    settings = fillers->settings;
    settings.range = range(input.startFrames, input.endFrames);
    return settings;
}

namespace {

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
std::string fixedSeconds(std::int64_t frames) {
    return decimalText(static_cast<double>(frames) / 48000.0) + " s";
}

std::shared_ptr<ExternalPlan> fillerPlan(const CommandAPIHost& host, const PodcastCore::FillerPlan& plan,
                                         Session next, const CommandAPIHost::AnalysisBase& base) {
    const auto chosen = plan.chosen({});
    const std::int64_t difference = base.session.duration() - next.duration();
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
        change.kind = !closing || c.inPlace ? "gap" : "cut";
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
    const std::string summary =
        FillerSummary::count(static_cast<std::int64_t>(chosen.size())) + " auf " +
        FillerSummary::tracks(static_cast<std::int64_t>(used.size())) + " entfernen" +
        (difference < 1
             ? std::string(" · nichts rückt zusammen")
             : " · " + PodcastCore::AssistantInterpreter::time(static_cast<double>(saved) / 48000.0) +
                   " kürzer");
    const std::string done = FillerSummary::result(plan, {}, saved);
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
    auto life = host.life();
    try {
        // The measurement's own text is the failure; there is no label in front of it.
        auto measuringWork = onWorker(host.analysisPool(), [=]() -> PodcastCore::FillerMeasurement {
            try {
                return AutopilotCore::FillerAnalyzer::measure(base.session, settings, base.root, locale,
                                                              recognizer.get(), *token, progress);
            } catch (const Base::CancellationError&) {
                throw;
            } catch (const CommandError&) {
                throw;
            } catch (const std::exception& error) {
                throw CommandError(CommandErrorCode::failed, error.what());
            }
        });
        auto measured = co_await std::move(measuringWork);
        if (life.expired())
            co_return;
        const PodcastCore::FillerPlan plan = PodcastCore::FillerDetection::plan(measured, settings);
        const bool allLocked = !settings.trackIDs || plan.locked.size() == settings.trackIDs->size();
        if (plan.candidates.empty() && !plan.locked.empty() && allLocked)
            throw CommandError(
                CommandErrorCode::failed,
                "Schnittgruppe „" + plan.locked.front().group +
                    "“ ist gesperrt. Ihre Spuren bleiben bei „Füllwörter entfernen“ unverändert.");
        if (plan.lockedGroup && !plan.ripple({}).empty())
            throw CommandError(
                CommandErrorCode::invalidParameter,
                "Schnittgruppe „" + *plan.lockedGroup +
                    "“ ist gesperrt. Zusammenrücken verschiebt alle Spuren; mit closeGaps false "
                    "bleiben sie stehen.",
                std::vector<CommandIssue>{CommandIssue{"closeGaps", "Gesperrte Schnittgruppe."}});
        if (plan.count({}) == 0) {
            end(CommandAPIHost::Finding{"Keine Füllwörter gefunden. " + wordNote(plan.words)}, nullptr);
            co_return;
        }
        auto removingWork = onWorker(host.analysisPool(), [plan, base] {
            return PodcastCore::FillerRemoval::apply(plan, {}, base.session);
        });
        auto next = co_await std::move(removingWork);
        if (life.expired())
            co_return;
        auto proposed = fillerPlan(host, plan, std::move(next), base);
        end(proposing(std::move(proposed)), nullptr);
    } catch (...) {
        if (!life.expired())
            end(std::nullopt, std::current_exception());
    }
}

Commands::Job CommandAPIHost::detectFillers(const Commands::AudioDetectFillers::Input& input,
                                            const std::string& client) {
    requireAnalysisAllowed();
    auto settings = fillerSettings(input);
    auto base = analysisBase(client);
    auto recognizer = store_.assistant().fillers.recognizer;
    std::string locale = store_.transcription().locale;
    auto snapshot = base.session;
    return startAnalysis(Commands::AudioDetectFillers::id(), client, "Füllwörter werden lokal gesucht …",
                         std::move(snapshot),
                         [this, settings, base, recognizer, locale](auto token, auto progress, auto end) {
                             fillerFinding(*this, settings, base, recognizer, locale, std::move(token),
                                           std::move(progress), std::move(end));
                         });
}

void CommandAPIHost::addAnalysisRoutes(Routes& rows) {
    using namespace Commands;
    rows[AudioDetectFillers::id()] = [](CommandAPIHost& host,
                                        const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.detectFillers(r->prepared->decode<AudioDetectFillers::Input>(), r->client));
    };
}

} // namespace KorvelPodcast
