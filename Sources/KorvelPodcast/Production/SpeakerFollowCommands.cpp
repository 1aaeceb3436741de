/*
 * Generates camera cuts from the speakers' levels on a worker and commits them to the session.
 * generateSpeakerCuts() checks the settings, packs a copy of the session into a Run and starts the
 * coroutine runGeneration(), which waits for the analysis and then applies the plan to the session
 * as it is by then. The display shares the run's cancellation token, which also tells one run's
 * progress reports from another's. The store or the display may go away during the wait, so both
 * are held through QPointer.
 */
#include "KorvelPodcast/Production/SpeakerFollowCommands.hpp"

#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Production/MediaSyncDisplay.hpp"
#include "KorvelPodcast/Production/SpeakerFollowDisplay.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StoreBusyGuard.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>

namespace KorvelPodcast::StudioSpeakerFollow {

namespace {

using PodcastCore::CameraCut;
using PodcastCore::Session;
using PodcastCore::SpeakerFollowSettings;

// All that the worker needs, copied so that edits made during the analysis do not reach it. cancel
// and end are shared with the display.
struct Run {
    Session snapshot;
    std::string root;
    SpeakerFollowSettings settings;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancel;
    std::shared_ptr<MediaSyncWorkerEnd> end;
};

// Every report becomes one main-thread update, unfiltered; a report for a display that went, or for an
// earlier run, is dropped there.
std::function<void(double)> progressOf(SpeakerFollowDisplay& display,
                                       std::shared_ptr<AutopilotCore::PipelineCancellation> token) {
    QPointer<SpeakerFollowDisplay> weak(&display);
    return [weak, token](double fraction) {
        // Queued to the application object, so the update runs on that object's thread and not on
        // the worker's. The QPointer is looked at only there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, token, fraction] {
                // The token is reset when a run ends, so a report still in the queue by then
                // matches nothing either.
                if (weak && weak->cancellation == token)
                    weak->setProgress(fraction);
            },
            Qt::QueuedConnection);
    };
}

// Both parameters are taken by value because the coroutine outlives the call that starts it. The
// store must exist at the start, as it is used before the first wait.
MainTask runGeneration(QPointer<StudioStore> store, Run run) {
    SpeakerFollowDisplay& display = speakerFollowDisplay(*store);
    QPointer<SpeakerFollowDisplay> weakDisplay(&display);
    // Ends the run on every path: the display's flags, then the store's.
    StoreBusyGuard busy(*store, [weakDisplay] {
        if (!weakDisplay)
            return;
        weakDisplay->setBusy(false);
        weakDisplay->cancellation.reset();
    });
    auto progress = progressOf(display, run.cancel);
    // Captures copies, so the worker touches neither the store nor the coroutine's own variables.
    auto work = [run, progress] {
        struct Ended {
            std::shared_ptr<MediaSyncWorkerEnd> end;
            // A destructor marks the end on every way out of the work, also when the analysis
            // throws or is cancelled.
            ~Ended() { end->finish(); }
        } ended{run.end};
        const auto windows = AutopilotCore::SpeakerAnalysis::levels(run.snapshot, run.settings, run.root,
                                                                    *run.cancel, progress);
        return PodcastCore::SpeakerFollowing::plan(windows, run.settings, run.snapshot.video.frameRate).cuts;
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<std::vector<CameraCut>> outcome = co_await awaiter;
    // The display reference above may be used again only after this check, since either object can
    // have been destroyed during the wait.
    if (store.isNull() || weakDisplay.isNull())
        co_return;
    // Called for every outcome, including failure and cancellation, and before anything is
    // committed.
    if (display.analysed)
        display.analysed();
    try {
        // Turns the worker's outcome back into exceptions, so that the handlers below set the
        // message for cancellation and failure in one place.
        if (outcome.cancelled)
            throw Base::CancellationError();
        if (!outcome.value)
            throw std::runtime_error(outcome.failure);
        // Catches a cancellation that came after the worker had finished but before the result is
        // applied.
        run.cancel->check();
        if (store->workRoot() != run.root) {
            // Another project is open now: nothing goes into it, and the sheet no longer claims to analyse.
            display.setMessage({});
            co_return;
        }
        std::vector<std::int64_t> uncovered;
        // Works on the current session, which may have been edited during the analysis, and passes
        // along the cuts and the duration that the snapshot had at the start.
        Session next = PodcastCore::SpeakerFollowing::apply(*outcome.value, run.settings, store->session(),
                                                            run.snapshot.video.multicam.cuts,
                                                            run.snapshot.duration(), &uncovered);
        // Counts all cuts in the resulting session. The text is built before the commit because
        // next is moved away there.
        std::string text = std::to_string(next.video.multicam.cuts.size()) + doneText;
        if (!uncovered.empty())
            text += " " + PodcastCore::SpeakerFollowing::uncoveredText(uncovered) + ".";
        commitSpeakerCuts(*store, std::move(next));
        // Set after the commit, so an exception from it leads to the error text and not to the
        // count.
        display.setMessage(text);
        studioStatus(*store).setStatus(text);
    } catch (const Base::CancellationError&) {
        display.setMessage(cancelledText);
    } catch (const std::exception& error) {
        display.setMessage(error.what());
    }
}

} // namespace

void commitSpeakerCuts(StudioStore& store, Session next) {
    StudioStore::CommitOptions options;
    options.validate = false; // the model call validated it
    // runGeneration() still holds its busy guard when it calls this, so the commit must not depend
    // on the store being editable.
    options.whenEditable = false;
    options.affectsAudio = false;
    options.throws = true;
    store.commit(std::move(next), options);
}

bool canShowSpeakerFollow(const StudioStore& store) {
    return store.canEdit() && store.hasVideo();
}

void showSpeakerFollow(StudioStore& store) {
    if (canShowSpeakerFollow(store))
        speakerFollowDisplay(store).setIsPresented(true);
}

void generateSpeakerCuts(StudioStore& store, const SpeakerFollowSettings& settings) {
    if (!store.canEdit())
        return;
    SpeakerFollowDisplay& display = speakerFollowDisplay(store);
    try {
        // Checked before anything is marked busy: bad settings only leave a message in the
        // display, and no run starts.
        settings.validate(store.session());
    } catch (const std::exception& error) {
        display.setMessage(error.what());
        return;
    }
    Run run;
    run.snapshot = store.session();
    run.root = store.workRoot();
    run.settings = settings;
    run.cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
    run.end = std::make_shared<MediaSyncWorkerEnd>();
    // Set before the start, because progress reports are accepted only while the display holds
    // this run's token. Sharing the object also lets a cancellation made through the display reach
    // the worker.
    display.cancellation = run.cancel;
    display.worker = run.end;
    // Cleared again by the end function of the busy guard in runGeneration().
    display.setBusy(true);
    display.setProgress(0);
    display.setMessage(analysingText);
    runGeneration(QPointer<StudioStore>(&store), std::move(run));
}

} // namespace KorvelPodcast::StudioSpeakerFollow

namespace KorvelPodcast {

// Looks the display up by its type among the store's attachments, where attachSpeakerFollow() puts
// it.
SpeakerFollowDisplay& speakerFollowDisplay(StudioStore& store) {
    return store.attachments().get<SpeakerFollowDisplay>();
}

void attachSpeakerFollow(StudioStore& store) {
    // The attachments take ownership, and the reference kept here is used by the reset function
    // below.
    SpeakerFollowDisplay& display = store.attachments().attach(std::make_unique<SpeakerFollowDisplay>());
    // A running generation goes on and ends on its own; only the sheet goes.
    store.attachments().editorReset.push_back([&display] { display.setIsPresented(false); });
}

} // namespace KorvelPodcast
