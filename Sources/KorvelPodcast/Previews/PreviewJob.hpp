#pragma once

// What the edit previews share: their measurements and renders run as worker jobs on value copies, and
// a result or progress report counts only while the preview still holds the token the job started with
// (the caller's check). Progress from any thread reaches the GUI thread coalesced, at most 60 posts a
// second, the newest report winning. The apply commands hold the store busy through a guard and compare
// the session with their snapshot after every worker step.
//
// Jobs are MainTasks on workerPool(); a stop cancels and drops the shared_ptr<PipelineCancellation>, a start
// replaces it. coalescedProgress(context, apply) is the worker's callback. BusyGuard (the store's one
// StoreBusyGuard) holds isBusy for an apply's edit on every way out and is released before the commit, so the
// doorway is not refused; ensureUnchanged(store, snapshot, text) throws the AssistantError (failed) that every apply
// raises after a worker step when the session moved.

#ifndef Q_MOC_RUN
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Store/StoreBusyGuard.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

namespace KorvelPodcast {

class StudioStore;

namespace PreviewJob {

// A progress callback for a worker: `apply` runs on the GUI thread with the newest fraction, while
// `context` lives, at most once per 1/60 s.
std::function<void(double)> coalescedProgress(QPointer<QObject> context, std::function<void(double)> apply);

// Holds the store busy from its making to its end, on every way out: the store's one guard.
using BusyGuard = StoreBusyGuard;

// Throws AssistantError (failed) with `text` unless the store's session still equals the snapshot.
void ensureUnchanged(const StudioStore& store, const PodcastCore::Session& snapshot, const std::string& text);

} // namespace PreviewJob

} // namespace KorvelPodcast
