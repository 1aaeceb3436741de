// The analysis jobs of the Command API: the admission of one analysis at a time, the runner that turns
// a work's finding into the job's end, its progress and recording guards, and the routes of the analyses.

#include "KorvelPodcast/CommandHost/CommandAPIJobs.hpp"

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QMetaObject>

#include <atomic>
#include <cmath>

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

void CommandAPIHost::addAnalysisRoutes(Routes&) {}

} // namespace KorvelPodcast
