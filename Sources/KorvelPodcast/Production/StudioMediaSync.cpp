/*
 * Runs Audio Sync from the opening of the sheet to one grouped commit. The opening steps fill the
 * display with sources, a reference and switches; the analysis copies these into a run record,
 * works on a pool thread and hands a plan back to the same display. Applying turns that plan and
 * the ticked proposals into a new session, which is validated before it reaches the store. The
 * cancellation token held by the display marks the current run: progress and results carrying
 * another token are dropped. Sources have to be set up before an analysis, and a plan has to exist
 * before applying.
 */
#include "KorvelPodcast/Production/StudioMediaSync.hpp"

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace KorvelPodcast::StudioMediaSync {

namespace {

using PodcastCore::MediaSyncKind;
using PodcastCore::MediaSyncPlan;
using PodcastCore::MediaSyncSource;
using PodcastCore::Session;

// Turns timeline positions into seconds: 96000 frames are 2 s.
constexpr double framesPerSecond = 48000;

// The newest report of the worker, handed to the main thread by at most one queued call at a time: the
// worker never waits for the main thread, and a busy main thread sees only the latest report.
struct ProgressSlot {
    // Guards the three fields below, which the worker writes and the main thread reads.
    std::mutex mutex;
    double fraction = 0;
    std::string text;
    // True from the moment a call is posted until that call has taken the values; reports made in
    // between only overwrite fraction and text.
    bool pending = false;
};

// The inputs of one analysis, fixed at its start. The worker gets its own copy, while the
// coroutine keeps one to compare with the store at the end.
struct Run {
    Session snapshot;
    std::string root;
    std::vector<MediaSyncSource> sources;
    Base::UUID reference;
    bool groupMicrophones = false;
    // Empty unless clap mode is on.
    std::optional<double> window;
    std::optional<PodcastCore::EditRange> region;
    // Shared by display, worker and progress calls; its address also identifies the run.
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancel;
    std::shared_ptr<MediaSyncWorkerEnd> end;
};

// Builds the callback that the worker calls with its progress. The slot is shared by the callback
// and the posted calls, so it lives as long as either needs it.
NativeMediaSync::Progress progressOf(MediaSyncDisplay* display,
                                     std::shared_ptr<AutopilotCore::PipelineCancellation> token) {
    auto slot = std::make_shared<ProgressSlot>();
    return [display, token, slot](double fraction, const std::string& text) {
        bool post = false;
        {
            std::lock_guard lock(slot->mutex);
            slot->fraction = fraction;
            slot->text = text;
            // Sets the flag and reads its old value under one lock. With reports 0.1, 0.2 and 0.3
            // arriving before the main thread gets round to them, only the first posts, and the
            // posted call then shows 0.3.
            post = !std::exchange(slot->pending, true);
        }
        if (!post)
            return;
        // The display waits for this worker before it goes, so it is alive here; a call still queued when
        // it goes is dropped with it.
        QMetaObject::invokeMethod(
            display,
            [display, token, slot] {
                double f = 0;
                std::string message;
                {
                    std::lock_guard lock(slot->mutex);
                    f = slot->fraction;
                    message = std::move(slot->text);
                    // Cleared under the same lock as the read: a report arriving after it posts a
                    // new call, so the last one is not lost.
                    slot->pending = false;
                }
                // A call may arrive after its run has ended or another has begun; it must not move
                // that run's bar.
                if (display->cancellation != token || !display->running())
                    return;
                // clamp would let NaN through, hence the finite test first; such a value shows as
                // 0.
                display->setProgress(std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0);
                display->setMessage(std::move(message));
            },
            Qt::QueuedConnection);
    };
}

// Settles a run on the main thread as cancelled, planned, outdated or failed. All four paths, and
// an exception on the way, reach the three lines at the end that release display and store.
void finishRun(StudioStore& store, const Run& run, WorkerOutcome<MediaSyncPlan>& outcome) {
    MediaSyncDisplay& display = mediaSync(store);
    // Another token means that this run no longer owns the display, so the busy flag is left alone
    // as well.
    if (display.cancellation != run.cancel)
        return;
    try {
        // The token is asked again because a cancel can come after the worker has finished; a
        // complete plan is then still discarded.
        const bool cancelled = outcome.cancelled || run.cancel->isCancelled();
        if (cancelled) {
            display.setMessage(cancelledText);
        } else if (outcome.value) {
            // Proposals were computed for the clip positions of the snapshot, so any difference in
            // the session makes them unusable.
            if (store.session() == run.snapshot && store.workRoot() == run.root) {
                std::set<Base::UUID> recommended;
                std::size_t review = 0;
                for (const auto& proposal : outcome.value->proposals) {
                    if (proposal.recommended())
                        recommended.insert(proposal.id());
                    if (proposal.requiresReview)
                        ++review;
                }
                // Counted before the set is moved away. The two tests are independent, so both
                // numbers need not add up to the number of proposals.
                const std::size_t safe = recommended.size();
                display.setPlan(std::move(outcome.value));
                display.setSelected(std::move(recommended));
                display.setMessage(std::to_string(safe) + " sichere Treffer · " + std::to_string(review) +
                                   " Prüfstellen. Noch keine Clips verschoben.");
            } else {
                display.setError(std::string(changedText));
            }
        } else {
            display.setError(outcome.failure);
        }
    } catch (const std::exception& error) {
        display.setError(Base::FileIO::failureText(error));
    }
    // With the token gone, a progress call still queued for this run fails its comparison and
    // cannot overwrite the final message.
    display.cancellation.reset();
    display.setRunning(false);
    store.setIsBusy(false);
}

// Takes the run by value so that the coroutine owns it across the suspension; a reference to the
// caller's local would dangle.
MainTask runAnalysis(QPointer<StudioStore> store, Run run) {
    auto progress = progressOf(&mediaSync(*store), run.cancel);
    auto work = [run, progress] {
        // Reports the end of the worker from a destructor, so it happens whether the analysis
        // returns or throws. Whoever waits on this end would otherwise hang after an error.
        struct Ended {
            std::shared_ptr<MediaSyncWorkerEnd> end;
            ~Ended() { end->finish(); }
        } ended{run.end};
        return NativeMediaSync::analyze(run.snapshot, run.root, run.sources, run.reference,
                                        run.groupMicrophones, run.window, run.region, *run.cancel, progress);
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<MediaSyncPlan> outcome = co_await awaiter;
    // The store can be destroyed while the worker runs; the guarded pointer is then null and
    // nothing of it may be touched.
    if (store.isNull())
        co_return;
    finishRun(*store, run, outcome);
}

// A substring match regardless of case: "HOST 1" and "Co-host" both match.
bool containsHost(const std::string& name) {
    return QString::fromStdString(name).contains(QStringLiteral("host"), Qt::CaseInsensitive);
}

} // namespace

bool canShowMediaSync(const StudioStore& store) {
    return store.canEdit() && MediaSyncSource::sources(store.session()).size() >= 2;
}

// Opens the sheet. Each refusal comes before the first change to the display, so a failed attempt
// leaves the earlier state as it was.
void showMediaSync(StudioStore& store) {
    if (!store.canEdit())
        return;
    std::vector<MediaSyncSource> fresh = MediaSyncSource::sources(store.session());
    if (fresh.size() < 2)
        return;
    if (!store.pause())
        return;
    MediaSyncDisplay& display = mediaSync(store);
    if (const auto& plan = display.plan()) {
        // Each source of the plan must still exist with equal values. A moved clip drops the plan,
        // while a clip added since does not.
        const bool unchanged =
            std::all_of(plan->sources.begin(), plan->sources.end(), [&](const auto& source) {
                return std::find(fresh.begin(), fresh.end(), source) != fresh.end();
            });
        if (unchanged) {
            display.setIsPresented(true);
            return;
        }
    }
    std::set<Base::UUID> all;
    for (const auto& source : fresh)
        all.insert(source.id);
    // Has to be worked out before the list is moved into the display on the next line.
    const auto reference = mediaSyncReference(store, fresh);
    display.setSources(std::move(fresh));
    display.setPlan(std::nullopt);
    display.setError(std::nullopt);
    display.setSelected({});
    display.setProgress(0);
    display.setMessage({});
    display.setIncluded(std::move(all));
    display.setReference(reference);
    display.setGroupMicrophones(false);
    display.setIsPresented(true);
}

// Tries the rules from the most specific to the least and returns the first hit; none only for an
// empty list. Without focus, a video, a mono "Gast" and a stereo "Host" give "Host", because the
// name is tested before the channel count.
std::optional<Base::UUID> mediaSyncReference(const StudioStore& store,
                                             const std::vector<MediaSyncSource>& sources) {
    auto first = [&](auto accepts) -> std::optional<Base::UUID> {
        auto found = std::find_if(sources.begin(), sources.end(), accepts);
        if (found == sources.end())
            return std::nullopt;
        return found->id;
    };
    const auto& focused = store.selection().selectedClip();
    const auto audio = [](const MediaSyncSource& s) { return s.kind == MediaSyncKind::audio; };
    // Compared by id alone; a focused clip that is not among the sources falls through to the next
    // rule.
    if (focused)
        if (auto id = first([&](const MediaSyncSource& s) { return s.id == *focused; }))
            return id;
    if (auto id = first([&](const MediaSyncSource& s) { return audio(s) && containsHost(s.name); }))
        return id;
    if (auto id = first([&](const MediaSyncSource& s) { return audio(s) && s.channels == 1; }))
        return id;
    if (auto id = first(audio))
        return id;
    return first([](const MediaSyncSource&) { return true; });
}

double clapWindow(double clapSeconds, const std::optional<PodcastCore::EditRange>& region,
                  const MediaSyncSource* reference) {
    // NaN would pass through max and min unchanged.
    const double asked = std::isfinite(clapSeconds) && clapSeconds > 0 ? clapSeconds : defaultClapSeconds;
    double needed = 0;
    if (region) {
        const double start = reference != nullptr ? static_cast<double>(reference->start) : 0.0;
        const double offset = reference != nullptr ? static_cast<double>(reference->offset) : 0.0;
        // Example: region end 4800000, clip start 960000, offset 480000 give 4320000 frames, that
        // is 90 s, plus 0.1. An ask of 60 becomes 90.1. A region ending before the clip's media
        // gives 0.1, so the ask wins.
        needed = std::max(0.0, static_cast<double>(region->upper) - start + offset) / framesPerSecond + 0.1;
    }
    return std::min(std::max(asked, needed), maximumClapSeconds);
}

// Gathers the inputs and starts the worker. Without a reference, or with one that is not included,
// nothing happens.
void analyzeMediaSync(StudioStore& store) {
    if (!store.canEdit())
        return;
    MediaSyncDisplay& display = mediaSync(store);
    const auto reference = display.reference();
    if (!reference || !display.included().contains(*reference))
        return;
    if (!store.pause())
        return;
    Run run;
    for (const auto& source : display.sources())
        if (display.included().contains(source.id))
            run.sources.push_back(source);
    // Copied after the pause, so whatever pausing changes in the session is already part of the
    // comparison at the end.
    run.snapshot = store.session();
    run.root = store.workRoot();
    run.groupMicrophones = display.groupMicrophones();
    run.cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    if (display.useHostSelection())
        run.region = store.editRange();
    run.reference = *reference;
    // Points into the run's own list, so it is used before the run is moved into the coroutine.
    const auto found = std::find_if(run.sources.begin(), run.sources.end(),
                                    [&](const MediaSyncSource& s) { return s.id == *reference; });
    if (display.clapMode())
        run.window =
            clapWindow(display.clapSeconds(), run.region, found != run.sources.end() ? &*found : nullptr);
    run.end = std::make_shared<MediaSyncWorkerEnd>();

    // Token and running flag have to be set before the start, since progress and result are
    // checked against them.
    display.cancellation = run.cancel;
    display.worker = run.end;
    display.setRunning(true);
    display.setPlan(std::nullopt);
    display.setError(std::nullopt);
    display.setProgress(0);
    store.setIsBusy(true);
    runAnalysis(QPointer<StudioStore>(&store), std::move(run));
}

// Pure function of its arguments: it works on a copy and throws instead of returning an invalid
// session.
Session syncedSession(const MediaSyncPlan& plan, const std::set<Base::UUID>& selected, const Session& current,
                      bool editGroup, bool resyncDrift, bool* groupSkipped) {
    Session next = plan.applying(selected, current, resyncDrift);
    if (editGroup) {
        // Anchors belong to the group although they are not ticked themselves.
        std::set<Base::UUID> members = plan.anchors;
        members.insert(selected.begin(), selected.end());
        // Sets, because several clips can share a track: two clips on track A and one on B give
        // two members, not three.
        std::set<Base::UUID> audio;
        std::set<std::int64_t> video;
        for (const auto& source : plan.sources) {
            if (!members.contains(source.id))
                continue;
            if (source.trackID)
                audio.insert(*source.trackID);
            if (source.videoTrackID)
                video.insert(*source.videoTrackID);
        }
        const auto& groups = std::as_const(next).editGroups;
        // Compared as sets, so the order of tracks does not matter; a disabled group with the same
        // tracks counts too.
        const bool exists = std::any_of(groups.begin(), groups.end(), [&](const PodcastCore::EditGroup& g) {
            return std::set<Base::UUID>(g.audioTracks.begin(), g.audioTracks.end()) == audio &&
                   std::set<std::int64_t>(g.videoTracks.begin(), g.videoTracks.end()) == video;
        });
        // A group sharing a track with an enabled one would make the whole sync fail; the sync goes
        // through without it and says so.
        const bool overlaps = std::any_of(groups.begin(), groups.end(), [&](const PodcastCore::EditGroup& g) {
            return g.enabled && (std::any_of(g.audioTracks.begin(), g.audioTracks.end(),
                                             [&](const Base::UUID& id) { return audio.contains(id); }) ||
                                 std::any_of(g.videoTracks.begin(), g.videoTracks.end(),
                                             [&](std::int64_t id) { return video.contains(id); }));
        });
        // An equal group is tested first, so finding one is not reported as skipped.
        if (audio.size() + video.size() >= 2 && !exists) {
            if (overlaps) {
                if (groupSkipped)
                    *groupSkipped = true;
            } else {
                PodcastCore::EditGroup group;
                group.id = Base::UUID::random();
                group.name = groupName;
                group.audioTracks.assign(audio.begin(), audio.end());
                group.videoTracks.assign(video.begin(), video.end());
                group.enabled = true;
                group.locked = false;
                next.editGroups.push_back(std::move(group));
            }
        }
    }
    std::as_const(next).validate();
    return next;
}

CommitOutcome commitMediaSyncOutcome(StudioStore& store, const MediaSyncPlan& plan,
                                     const std::set<Base::UUID>& selected, bool editGroup, bool resyncDrift,
                                     const std::function<void(Session&)>& adjust) {
    const Session current = store.session();
    CommitOutcome outcome;
    Session next = syncedSession(plan, selected, current, editGroup, resyncDrift, &outcome.groupSkipped);
    // The caller's change comes after the first validation, so the session is validated again
    // before the commit relies on it.
    if (adjust) {
        adjust(next);
        std::as_const(next).validate();
    }
    const bool tracksDiffer = !(std::as_const(next).tracks == current.tracks);
    // Returns with changed false, yet groupSkipped may already be set and still reaches the status
    // line.
    if (next == current)
        return outcome;
    StudioStore::CommitOptions options;
    options.validate = false; // just validated
    options.prepare = true;
    options.grouped = true;
    options.respectGroups = true;
    options.whenEditable = false;
    options.throws = true;
    // Adding only an edit group leaves the tracks equal, so the commit is marked as not touching
    // audio.
    options.affectsAudio = tracksDiffer;
    options.published = [&store] {
        store.setEditRange(std::nullopt);
        store.selection().setSelectedClip(std::nullopt);
        store.selection().clearAuxiliarySelection();
        store.selection().setSelectedVideoClip(std::nullopt);
        store.selection().clearAuxiliarySelection();
        store.selection().setSelectedVideoClips({});
    };
    outcome.changed = static_cast<bool>(store.commit(std::move(next), options));
    return outcome;
}

bool commitMediaSync(StudioStore& store, const MediaSyncPlan& plan, const std::set<Base::UUID>& selected,
                     bool editGroup, bool resyncDrift) {
    return commitMediaSyncOutcome(store, plan, selected, editGroup, resyncDrift).changed;
}

void applyMediaSync(StudioStore& store) {
    MediaSyncDisplay& display = mediaSync(store);
    if (!store.canEdit() || !display.plan())
        return;
    // Plan and selection are copied, so the count in the status below is that of the committed
    // selection.
    const MediaSyncPlan plan = *display.plan();
    const std::set<Base::UUID> selected = display.selected();
    // Counted against the session before the commit; afterwards the clips already lie at their new
    // places.
    std::size_t cuts = 0;
    if (display.resyncDrift())
        for (const auto& id : selected)
            if (auto resync = plan.resyncPlan(id, store.session(), 0))
                cuts += resync->cuts.size();
    CommitOutcome outcome;
    try {
        outcome =
            commitMediaSyncOutcome(store, plan, selected, display.createEditGroup(), display.resyncDrift());
    } catch (const std::exception& error) {
        // The sheet stays open with plan and selection kept, so another choice can be tried.
        display.setError(Base::FileIO::failureText(error));
        return;
    }
    display.setIsPresented(false);
    std::string status;
    if (outcome.changed) {
        status = "Audio Sync: " + std::to_string(selected.size()) + " Clips ausgerichtet";
        if (cuts >= 1)
            status += " · " + std::to_string(cuts) + " Nachsync-Schnitte gegen Uhrendrift";
        status += " · Originale unverändert · ein Undo-Schritt.";
    } else {
        status = inSyncText;
    }
    if (outcome.groupSkipped)
        status += groupSkippedText;
    studioStatus(store).setStatus(status);
}

// Position and view are set before playback is triggered, so it begins at the clip.
void auditionMediaSyncSource(StudioStore& store, const MediaSyncSource& source) {
    mediaSync(store).setIsPresented(false);
    store.seek(source.start, true);
    store.focusTimeline(source.start);
    store.playPause();
}

} // namespace KorvelPodcast::StudioMediaSync

namespace KorvelPodcast {

MediaSyncDisplay& mediaSync(StudioStore& store) {
    return store.attachments().get<MediaSyncDisplay>();
}

// The attachments own the display, and the closing call refers to it, so that call has to run
// while the display still exists.
void attachMediaSync(StudioStore& store) {
    MediaSyncDisplay& display = store.attachments().attach(std::make_unique<MediaSyncDisplay>());
    // A running Audio Sync analysis ends before anything of the store goes.
    store.attachments().closing.push_back([&display] { display.endRun(); });
}

} // namespace KorvelPodcast
