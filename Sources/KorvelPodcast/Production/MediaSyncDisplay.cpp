/*
 * Keeps the state of the sync sheet and ends a running analysis in good order. Ending a run takes
 * two steps: the token is cancelled, then the worker's end is awaited. The setters store first and
 * signal afterwards, so a slot reads the new value; they do not compare, so setting an equal value
 * signals too.
 */
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"

#include <QCoreApplication>

#include <chrono>
#include <utility>

namespace KorvelPodcast {

// The flag is set under the mutex, so a waiter cannot miss it between its check and its sleep.
void MediaSyncWorkerEnd::finish() {
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
}

// The predicate handles spurious wakeups and a worker that finished before the wait began. Nothing
// here resets done, so later waits return true at once.
bool MediaSyncWorkerEnd::wait(int milliseconds) {
    std::unique_lock lock(mutex);
    return ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return done; });
}

// Without an application object there is no quit signal to connect to. The slot only cancels and
// does not wait.
MediaSyncDisplay::MediaSyncDisplay() {
    // A quit while the analysis runs ends it first, so the pool's last wait is short.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (cancellation)
                cancellation->cancel();
        });
}

MediaSyncDisplay::~MediaSyncDisplay() {
    endRun();
}

// May run twice, from the store and from the destructor: the worker end is kept, so once it is
// done the second wait returns immediately.
void MediaSyncDisplay::endRun() {
    if (cancellation)
        cancellation->cancel();
    // The worker polls the token between blocks; a minute covers the slowest decoder step.
    if (worker)
        worker->wait(60'000);
}

void MediaSyncDisplay::setIsPresented(bool value) {
    isPresented_ = std::move(value);
    emit isPresentedChanged();
    emit changed();
}

void MediaSyncDisplay::setSources(std::vector<PodcastCore::MediaSyncSource> value) {
    sources_ = std::move(value);
    emit sourcesChanged();
    emit changed();
}

void MediaSyncDisplay::setIncluded(std::set<Base::UUID> value) {
    included_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setReference(std::optional<Base::UUID> value) {
    reference_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setClapMode(bool value) {
    clapMode_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setClapSeconds(double value) {
    clapSeconds_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setUseHostSelection(bool value) {
    useHostSelection_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setGroupMicrophones(bool value) {
    groupMicrophones_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setCreateEditGroup(bool value) {
    createEditGroup_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setResyncDrift(bool value) {
    resyncDrift_ = std::move(value);
    emit resyncDriftChanged();
    emit changed();
}

// Leaves the selected rows alone; they are set separately through setSelected.
void MediaSyncDisplay::setPlan(std::optional<PodcastCore::MediaSyncPlan> value) {
    plan_ = std::move(value);
    emit planChanged();
    emit changed();
}

void MediaSyncDisplay::setSelected(std::set<Base::UUID> value) {
    selected_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setRunning(bool value) {
    running_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setProgress(double value) {
    progress_ = std::move(value);
    emit progressChanged();
    emit changed();
}

void MediaSyncDisplay::setMessage(std::string value) {
    message_ = std::move(value);
    emit changed();
}

void MediaSyncDisplay::setError(std::optional<std::string> value) {
    error_ = std::move(value);
    emit changed();
}

} // namespace KorvelPodcast
