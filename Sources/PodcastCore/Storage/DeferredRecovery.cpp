/*
 * Carries submitted sessions through two stages: first the folder's working copy, then a rarer
 * snapshot in its version history. A request becomes a pending job, a debounced timer writes the
 * pending jobs as one batch, and the states that were written move on to the history, where a
 * second timer waits for the earliest folder deadline. The waiting operations do the same work
 * inside a synchronous call on the queue, so the maps need no lock. A working copy that could not
 * be written joins the next batch, and a failed snapshot gets a new deadline.
 */
#include "PodcastCore/Storage/DeferredRecovery.hpp"

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/ProjectVersions.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace PodcastCore {

namespace {

// Seconds until a failed snapshot is tried again, whatever versionInterval is: sooner than an
// interval of an hour, yet late enough that a lasting failure does not loop at a very short one.
constexpr double retryAfterFailedSnapshot = 60;
// An overdue deadline gives a zero or negative difference; the timer then still gets this delay.
constexpr double minimumHistoryDelay = 0.01;

// Rethrowing is how the typed exception behind the pointer is reached, so the pointer must not be
// null.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PodcastError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unbekannter Fehler.";
    }
}

// A callback's own failure must not stop the batch or the queue.
void report(const DeferredRecovery::ErrorCallback& callback, const std::string& text) {
    if (!callback)
        return;
    try {
        callback(text);
    } catch (...) {
    }
}

Base::Date later(Base::Date date, double seconds) {
    return Base::Date{date.secondsSinceReference + seconds};
}

} // namespace

std::shared_ptr<DeferredRecovery> DeferredRecovery::make(double debounce, double maxDelay,
                                                         double versionInterval) {
    return make(debounce, maxDelay, versionInterval, std::make_shared<SerialRecoveryQueue>(queueLabel));
}

std::shared_ptr<DeferredRecovery> DeferredRecovery::make(double debounce, double maxDelay,
                                                         double versionInterval,
                                                         std::shared_ptr<RecoveryQueue> queue) {
    return std::shared_ptr<DeferredRecovery>(
        new DeferredRecovery(debounce, maxDelay, versionInterval, std::move(queue)));
}

DeferredRecovery::DeferredRecovery(double debounce, double maxDelay, double versionInterval,
                                   std::shared_ptr<RecoveryQueue> queue)
    : queue_(std::move(queue)) {
    // NaN is tested first because std::clamp and std::min compare with it and would hand it
    // through unchanged.
    debounce_ = std::isnan(debounce) ? 1.0 : std::clamp(debounce, 0.0, 1.0);
    maxDelay_ = std::isnan(maxDelay) ? 10.0 : std::min(maxDelay, 10.0);
    // Comes after both clamps: a maxDelay of 0.2 with a debounce of 1 becomes 1, and a negative
    // one becomes the debounce.
    maxDelay_ = std::max(maxDelay_, debounce_);
    versionInterval_ = std::isnan(versionInterval) ? 3600.0 : std::clamp(versionInterval, 0.02, 3600.0);
}

// Releasing the writer writes nothing: pending states are dropped and armed timers go with the queue.
DeferredRecovery::~DeferredRecovery() {
    queue_->shutdown();
}

void DeferredRecovery::refuseOnQueue() const {
    if (queue_->isCurrent())
        throw PodcastError(reentrantMessage);
}

void DeferredRecovery::request(const Session& session, const std::string& folder, ErrorCallback onError) {
    // The session is copied on the caller's thread, so edits made after the call do not reach the
    // queued job.
    Job job{session, folder, std::move(onError)};
    queue_->async(
        [self = shared_from_this(), job = std::move(job)]() mutable { self->enqueue(std::move(job)); });
}

void DeferredRecovery::enqueue(Job job) {
    std::string root = job.root;
    pending_.insert_or_assign(root, std::move(job));
    double now = queue_->uptime();
    if (!firstPending_)
        firstPending_ = now;
    // The wait shrinks as the oldest unwritten edit ages. With debounce 1 and maxDelay 10, a first
    // edit at 100 and another at 109.5 leave 0.5, so the batch runs at 110 and not at 110.5.
    double left = std::max(0.0, *firstPending_ + maxDelay_ - now);
    schedule(std::min(debounce_, left));
}

void DeferredRecovery::cancelBatchTimer() {
    if (scheduled_)
        queue_->cancel(*scheduled_);
    scheduled_.reset();
}

void DeferredRecovery::schedule(double after) {
    cancelBatchTimer();
    // The timer's work compares this number with the current one; flush and writeImmediately raise
    // it too, which disarms a timer that cancelling no longer reached.
    std::uint64_t generation = ++generation_;
    std::weak_ptr<DeferredRecovery> weak = weak_from_this();
    scheduled_ = queue_->asyncAfter(after, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->generation_ != generation)
            return;
        self->scheduled_.reset();
        try {
            self->writePending();
        } catch (...) {
            // Every callback of the batch has had its message.
        }
    });
}

void DeferredRecovery::writePending() {
    // Failed jobs go in first and pending ones overwrite them, so a folder with both is written
    // once, in its newer state.
    std::map<std::string, Job> batch = std::move(failed_);
    for (auto& [root, job] : pending_)
        batch.insert_or_assign(root, std::move(job));
    pending_.clear();
    failed_.clear();
    firstPending_.reset();

    std::exception_ptr last;
    for (auto& [root, job] : batch) {
        try {
            ProjectFiles::writeRecovery(job.session, root);
        } catch (...) {
            last = std::current_exception();
            ErrorCallback callback = job.onError;
            // No timer is armed for a failed job: it waits for the next batch, flush or
            // captureVersion. The loop goes on, so with folders A, B and C and a failure in B, A
            // and C still reach the history before B's error is rethrown.
            failed_.insert_or_assign(root, job);
            report(callback, describe(last));
            continue;
        }
        queueHistory(std::move(job));
    }
    if (last)
        std::rethrow_exception(last);
}

void DeferredRecovery::flush() {
    refuseOnQueue();
    queue_->sync([this] {
        cancelBatchTimer();
        ++generation_;
        writePending();
        try {
            // Forced, so waiting states become snapshots before their deadlines. If writePending
            // throws, this step is not reached and those states keep their timer.
            writeHistory(true);
        } catch (...) {
            // A failed snapshot has just received a new deadline, so the timer must be set again
            // before the error leaves.
            scheduleHistory();
            throw;
        }
        scheduleHistory();
    });
}

void DeferredRecovery::writeImmediately(const Session& session, const std::string& folder) {
    refuseOnQueue();
    queue_->sync([&] {
        // Older states of this folder are dropped first; a later batch would otherwise overwrite
        // the newer working copy with them.
        pending_.erase(folder);
        failed_.erase(folder);
        // While other folders are still pending, their timer and the age of their oldest edit stay
        // as they are.
        if (pending_.empty()) {
            cancelBatchTimer();
            firstPending_.reset();
            ++generation_;
        }
        try {
            ProjectFiles::writeRecovery(session, folder);
        } catch (...) {
            // Kept for the next batch with an empty callback, because the error is thrown here and
            // a later failure has nobody to tell.
            failed_.insert_or_assign(folder, Job{session, folder, {}});
            throw;
        }
        queueHistory(Job{session, folder, {}});
    });
}

void DeferredRecovery::queueHistory(Job job) {
    std::string root = job.root;
    history_.insert_or_assign(root, std::move(job));
    // An existing deadline stays, so steady editing cannot push the snapshot away: with an
    // interval of 3600 s, a state queued 3000 s after the first replaces it but is still due at
    // 3600 s.
    if (!deadlines_.contains(root))
        deadlines_.emplace(root, later(queue_->now(), versionInterval_));
    scheduleHistory();
}

void DeferredRecovery::scheduleHistory() {
    if (historyTimer_)
        queue_->cancel(*historyTimer_);
    historyTimer_.reset();
    std::optional<Base::Date> earliest;
    // One timer serves all folders. Deadlines outlive their jobs, so the search starts from the
    // waiting jobs and a folder with nothing to capture does not wake it.
    for (const auto& [root, job] : history_) {
        auto deadline = deadlines_.find(root);
        if (deadline == deadlines_.end())
            continue;
        if (!earliest || deadline->second < *earliest)
            earliest = deadline->second;
    }
    if (!earliest)
        return;
    double delay =
        std::max(minimumHistoryDelay, earliest->secondsSinceReference - queue_->now().secondsSinceReference);
    std::weak_ptr<DeferredRecovery> weak = weak_from_this();
    historyTimer_ = queue_->asyncAfter(delay, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->historyTimer_.reset();
        try {
            self->writeHistory(false);
        } catch (...) {
            // The callbacks have had the message.
        }
        // Folders that were not yet due, and failed ones with their new deadline, still need a
        // timer.
        self->scheduleHistory();
    });
}

void DeferredRecovery::writeHistory(bool force) {
    // Works on a copy because the loop erases finished entries from history_.
    std::map<std::string, Job> waiting = history_;
    std::exception_ptr last;
    for (const auto& [root, job] : waiting) {
        if (!force) {
            auto deadline = deadlines_.find(root);
            if (deadline != deadlines_.end() && queue_->now() < deadline->second)
                continue;
        }
        try {
            auto id = ProjectVersions::capture(job.session, root, "Automatisch", queue_->now(), true);
            auto archive = archives_.find(root);
            if (id && archive != archives_.end()) {
                try {
                    ProjectVersions::mirror(*id, root, archive->second);
                } catch (...) {
                    // A failed mirror is reported but does not keep the job: the local snapshot
                    // exists, so the folder counts as done.
                    report(job.onError, mirrorErrorPrefix + describe(std::current_exception()));
                }
            }
            history_.erase(root);
            deadlines_.insert_or_assign(root, later(queue_->now(), versionInterval_));
        } catch (...) {
            last = std::current_exception();
            deadlines_.insert_or_assign(root, later(queue_->now(), retryAfterFailedSnapshot));
            report(job.onError, describe(last));
        }
    }
    if (last)
        std::rethrow_exception(last);
}

void DeferredRecovery::setArchiveDestination(const std::optional<std::string>& destination,
                                             const std::string& folder) {
    queue_->async([self = shared_from_this(), destination, folder] {
        if (!destination) {
            // Whatever the folder, earlier destinations are dropped, so at most one folder has an
            // archive at a time.
            self->archives_.clear();
            return;
        }
        std::string target;
        try {
            target = SessionPaths::root(*destination);
        } catch (...) {
            target = *destination;
        }
        self->archives_.clear();
        // A folder is never its own archive.
        if (SessionPaths::lexicallyNormal(target) != SessionPaths::lexicallyNormal(folder))
            self->archives_.emplace(folder, target);
    });
}

std::optional<Base::UUID> DeferredRecovery::captureVersion(const Session& session, const std::string& folder,
                                                           const std::string& reason,
                                                           ErrorCallback onMirrorError) {
    refuseOnQueue();
    std::optional<Base::UUID> id;
    queue_->sync([&] {
        // Waiting edits are written first; if that throws, no version is captured.
        writePending();
        id = ProjectVersions::capture(session, folder, reason, queue_->now(), false);
        // The snapshot just taken replaces the folder's waiting automatic one, and the interval
        // starts anew from now.
        history_.erase(folder);
        deadlines_.insert_or_assign(folder, later(queue_->now(), versionInterval_));
        scheduleHistory();
        auto archive = archives_.find(folder);
        if (id && archive != archives_.end()) {
            try {
                ProjectVersions::mirror(*id, folder, archive->second);
            } catch (...) {
                report(onMirrorError, mirrorErrorPrefix + describe(std::current_exception()));
            }
        }
    });
    return id;
}

} // namespace PodcastCore
