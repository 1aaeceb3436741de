#pragma once

// The crash-recovery writer. After each edit the app hands it the whole session and its folder; the writer
// keeps only the newest state per folder and writes it as the folder's working copy on a serial queue of its
// own, once editing has paused for `debounce` seconds and never later than `maxDelay` seconds after the
// first unwritten edit. Every state written reaches the folder's version history, which becomes an automatic
// snapshot at most once per `versionInterval`, mirrored into the folder's archive destination when one is
// set.
//
// All state lives on the queue. request and setArchiveDestination return at once; flush, writeImmediately
// and captureVersion wait for the queue. Callbacks run on the queue: a callback that calls one of the
// waiting operations gets a PodcastError at once instead of waiting for itself forever.
//
// It is the model's one object with a thread of control, held by shared_ptr: submitted work holds it strongly,
// timers weakly, and a generation number makes a superseded timer harmless. Releasing the writer shuts its queue
// down (armed timers are dropped; when the last owner is work on the queue itself, the thread detaches and ends
// after that work). Callbacks' own exceptions are dropped so that a batch always completes. The thread-sanitizer
// build of PodcastCoreTests runs only the recovery writer's suites.

#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace PodcastCore {

class DeferredRecovery : public std::enable_shared_from_this<DeferredRecovery> {
  public:
    using ErrorCallback = std::function<void(const std::string&)>;

    static constexpr const char* queueLabel = "studio.korvel.project-recovery";
    static constexpr const char* reentrantMessage =
        "Interner Fehler: Ein Rückruf der Sicherung darf nicht auf die Sicherung warten.";
    static constexpr const char* mirrorErrorPrefix = "Lokaler Sicherungsstand vorhanden; Projektkopie: ";

    // The values are clamped: debounce to 0…1 s, maxDelay to at most 10 s and at least debounce,
    // versionInterval to 0.02…3600 s.
    static std::shared_ptr<DeferredRecovery> make(double debounce, double maxDelay, double versionInterval);
    static std::shared_ptr<DeferredRecovery> make(double debounce, double maxDelay, double versionInterval,
                                                  std::shared_ptr<RecoveryQueue> queue);
    ~DeferredRecovery();
    DeferredRecovery(const DeferredRecovery&) = delete;
    DeferredRecovery& operator=(const DeferredRecovery&) = delete;

    double debounce() const { return debounce_; }
    double maxDelay() const { return maxDelay_; }
    double versionInterval() const { return versionInterval_; }

    void request(const Session& session, const std::string& folder, ErrorCallback onError);
    void flush();
    void writeImmediately(const Session& session, const std::string& folder);

    // No destination, the working folder itself or the document inside it: no archive.
    void setArchiveDestination(const std::optional<std::string>& destination, const std::string& folder);
    std::optional<Base::UUID> captureVersion(const Session& session, const std::string& folder,
                                             const std::string& reason, ErrorCallback onMirrorError = {});

  private:
    struct Job {
        Session session;
        std::string root;
        ErrorCallback onError;
    };

    DeferredRecovery(double debounce, double maxDelay, double versionInterval,
                     std::shared_ptr<RecoveryQueue> queue);

    void enqueue(Job job);
    void schedule(double after);
    void cancelBatchTimer();
    void writePending();
    void queueHistory(Job job);
    void scheduleHistory();
    void writeHistory(bool force);
    void refuseOnQueue() const;

    std::shared_ptr<RecoveryQueue> queue_;
    double debounce_;
    double maxDelay_;
    double versionInterval_;

    // Touched only by work running on the queue. Maps are ordered by the folder's path text, which is the
    // order a batch writes them in.
    std::map<std::string, Job> pending_;
    std::map<std::string, Job> failed_;
    std::optional<double> firstPending_;
    std::optional<RecoveryQueue::TimerID> scheduled_;
    std::uint64_t generation_ = 0;
    std::map<std::string, Job> history_;
    std::map<std::string, std::string> archives_;
    std::map<std::string, Base::Date> deadlines_;
    std::optional<RecoveryQueue::TimerID> historyTimer_;
};

} // namespace PodcastCore
