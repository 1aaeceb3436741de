/*
 * Runs two background jobs on the cut wishes of the round on the review sheet, and edits one
 * choice of that round directly. The entry points check that the store may edit, that a round
 * exists and that playback pauses, then copy round, session and work root, publish a token with
 * the busy flag and start a coroutine. The coroutine waits for a worker, looks the store up again
 * and tests in this order: cancelled, failed, session changed, round changed. Only a result that
 * passes reaches the display. The token published by the entry point is the one the sheet's cancel
 * button sets.
 */
#include "KorvelPodcast/Transcript/WordCutReview.hpp"

#include "AutopilotCore/Analysis/AcousticCutAnalyzer.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "KorvelPodcast/Export/DeliveryReviewDisplay.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioDevices.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace KorvelPodcast::Editing {

namespace {

using AutopilotCore::PipelineCancellation;
using PodcastCore::CustomerRevision;
using PodcastCore::PodcastError;
using PodcastCore::Session;

// Written into each task the check creates, and the key by which the next check finds and replaces
// them without touching the tasks that came from the customer's documents.
const char* const reviewDocument = "Akustische Schnittprüfung";

// Whatever ends a job ends it here: the token goes, the store is free again, the sheet redraws.
struct JobEnd {
    StudioStore& store;
    // A destructor, because the jobs leave through many co_returns and none may leave the store
    // busy.
    ~JobEnd() {
        WordImportDisplay& display = wordImport(store);
        display.change([&] {
            display.setAnalysisCancellation(nullptr);
            store.setIsBusy(false);
        });
    }
};

// The round on the sheet is no longer the one the job started from (closed, replaced or edited).
bool roundChanged(const WordImportDisplay& display, const CustomerRevision& started, bool wholeValue) {
    // No round at all counts as changed, so a sheet emptied during the job gets no result.
    if (!display.revision() || !(display.revision()->id == started.id))
        return true;
    // The check writes its copy back over the displayed round, so an edit made meanwhile would be
    // lost: it asks for full equality. The audition only plays something and is content with the
    // same id.
    return wholeValue && !(*display.revision() == started);
}

// The parameters are taken by value because they live on in the coroutine after analyzeWordCuts
// has returned; references to its locals would dangle at the first suspension. The QPointer turns
// null if the store is destroyed meanwhile.
MainTask analysisTask(QPointer<StudioStore> store, CustomerRevision round, Session snapshot, std::string root,
                      std::shared_ptr<PipelineCancellation> cancel) {
    // The closure gets copies of its own: round and snapshot are needed again after the wait, for
    // the comparisons and, for round, as the base of the result.
    auto work = [round, snapshot, root, cancel] {
        return AutopilotCore::AcousticCutAnalyzer::analyze(round, snapshot, root, *cancel);
    };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<PodcastCore::AcousticReview> ended = co_await awaiter;
    StudioStore* self = store.data();
    // With the store gone there is no busy flag to reset and no error line to write to.
    if (self == nullptr)
        co_return;
    // Declared only after the null test, since its destructor uses the store, and before the first
    // check, so that each return below resets the state.
    const JobEnd end{*self};
    WordImportDisplay& display = wordImport(*self);
    // The token is asked as well: a cancel that arrives after the analysis has finished still
    // discards its result.
    if (ended.cancelled || cancel->isCancelled()) {
        display.setError("Schnittprüfung abgebrochen. Keine Audiobearbeitung.");
        co_return;
    }
    if (!ended.value) {
        display.setError(ended.failure);
        co_return;
    }
    if (!(self->session() == snapshot)) {
        display.setError("Projekt wurde während der Schnittprüfung geändert.");
        co_return;
    }
    if (roundChanged(display, round, true)) {
        display.setError("Korrekturrunde wurde während der Schnittprüfung geändert.");
        co_return;
    }
    const PodcastCore::AcousticReview& review = *ended.value;
    const auto proposals = round.proposals();
    // Tasks of an earlier check go first; otherwise each repeat would list the same unsure cuts
    // again.
    std::erase_if(round.tasks, [](const auto& task) { return task.document == reviewDocument; });
    std::set<Base::UUID> unsure;
    for (const auto& assessment : review.assessments) {
        if (assessment.canUseSuggestion)
            continue;
        // An assessment carries the id of the wish it judges, so this set can be taken straight
        // from the ticked ids below.
        unsure.insert(assessment.id);
        PodcastCore::CustomerReviewTask task;
        task.id = Base::UUID::random();
        task.document = reviewDocument;
        task.author = "";
        std::string message;
        // Two messages "A" and "B" become "A · B"; the first gets no separator.
        for (const auto& line : assessment.messages)
            message += (message.empty() ? "" : " · ") + line;
        task.message = message;
        task.trackID = assessment.trackID;
        task.start = assessment.originalStart;
        task.end = assessment.originalEnd;
        const auto wish = std::find_if(proposals.begin(), proposals.end(),
                                       [&](const auto& p) { return p.id == assessment.id; });
        // Without a matching wish the task simply keeps its empty word list.
        if (wish != proposals.end())
            task.tokens = wish->tokens;
        // A pending task keeps the sheet's approval button disabled until somebody settles it.
        task.state = PodcastCore::CustomerTaskState::pending;
        round.tasks.push_back(std::move(task));
    }
    round.acousticReview = review;
    // Starts from the present ticks and only removes: a wish the user unticked before the check
    // stays unticked even if its boundaries are fine.
    std::set<Base::UUID> selected = display.selected();
    for (const auto& id : unsure)
        selected.erase(id);
    display.change([&] {
        display.setRevision(std::move(round));
        display.setSelected(std::move(selected));
    });
    studioStatus(*self).setStatus(std::to_string(review.assessments.size()) +
                                  " Schnittbereiche akustisch geprüft. Unsichere Vorschläge sind abgewählt.");
}

// Both versions are rendered whatever `after` says; it only chooses which one is played at the
// end.
MainTask auditionTask(QPointer<StudioStore> store, CustomerRevision round, Base::UUID proposalID, bool after,
                      Session snapshot, std::string root, std::filesystem::path folder,
                      std::shared_ptr<PipelineCancellation> cancel) {
    auto work = [round, proposalID, snapshot, root, folder, cancel] {
        const auto proposals = round.proposals();
        const auto wish = std::find_if(proposals.begin(), proposals.end(),
                                       [&](const auto& p) { return p.id == proposalID; });
        if (wish == proposals.end())
            throw PodcastError("Schnittvorschlag fehlt.");
        CustomerRevision single = round;
        // The copy ticks this one wish alone, so the second version differs from the snapshot by
        // this cut and not by the others ticked on the sheet.
        single.selected = {proposalID};
        Session cut = single.applying(snapshot);
        // The same ranges serve both versions, so before and after cover the same stretch of the
        // timeline.
        const auto ranges = PodcastCore::AcousticReview::auditionRanges(wish->start, wish->end);
        return CutAuditionRenderer::render({snapshot, ranges}, {std::move(cut), ranges}, root, folder,
                                           *cancel);
    };
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<std::pair<std::filesystem::path, std::filesystem::path>> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr) {
        // No display is left that could own the renders, so the folder is removed here.
        CutAuditionRenderer::removeFolder(folder);
        co_return;
    }
    const JobEnd end{*self};
    WordImportDisplay& display = wordImport(*self);
    // The renderer removed its folder on every failure.
    if (ended.cancelled || cancel->isCancelled()) {
        display.setError("Vorbereitung abgebrochen.");
        co_return;
    }
    if (!ended.value) {
        display.setError(ended.failure);
        co_return;
    }
    // A folder nobody would clean is never handed over: neither to a changed session nor a closed sheet.
    if (!(self->session() == snapshot) || roundChanged(display, round, false)) {
        // Removed before the message is chosen: a folder that cannot be deleted is reported in
        // place of the reason for the discard.
        const bool removed = CutAuditionRenderer::removeFolder(folder);
        display.setError(
            removed ? (self->session() == snapshot ? "Korrekturrunde wurde während des Vorhörens geändert."
                                                   : "Projekt wurde während des Vorhörens geändert.")
                    : "Vorhörordner kann nicht entfernt werden.");
        co_return;
    }
    if (!display.cutAudition)
        display.cutAudition.emplace(display.engines, display.deviceAvailable);
    // Handed over before play(), so the player knows the folder even when playing throws.
    display.cutAudition->setFolder(folder);
    try {
        display.cutAudition->play(after ? ended.value->second : ended.value->first,
                                  self->audioDevices().outputDevice());
        studioStatus(*self).setStatus(
            std::string(after ? "Nachher" : "Vorher") +
            " · Schnittkanten ohne VST3 · identische Pegelabsenkung für den Vergleich.");
    } catch (const std::exception& error) {
        display.setError(Base::FileIO::failureText(error));
    }
}

} // namespace

void analyzeWordCuts(StudioStore& store) {
    if (!store.canEdit())
        return;
    WordImportDisplay& display = wordImport(store);
    // The round is tested first, so playback is not interrupted when there is nothing to check.
    if (!display.revision() || !store.pause())
        return;
    CustomerRevision round = *display.revision();
    Session snapshot = store.session();
    std::string root = store.workRoot();
    // The token must be in the display before the task starts, because the call below reads it
    // from there.
    display.change([&] {
        display.setAnalysisCancellation(std::make_shared<PipelineCancellation>());
        store.setIsBusy(true);
        display.setError(std::nullopt);
    });
    analysisTask(QPointer<StudioStore>(&store), std::move(round), std::move(snapshot), std::move(root),
                 display.analysisCancellation());
}

void setWordBoundarySuggestion(StudioStore& store, const Base::UUID& cut, bool enabled) {
    if (!store.canEdit())
        return;
    WordImportDisplay& display = wordImport(store);
    if (!display.revision() || !display.revision()->acousticReview)
        return;
    // The round is edited as a copy and set whole, because only the setter compares and announces
    // the change. Ticking what is already ticked yields an equal round and no signal.
    CustomerRevision round = *display.revision();
    auto& chosen = round.acousticReview->useSuggestions;
    if (enabled)
        chosen.insert(cut);
    else
        chosen.erase(cut);
    display.setRevision(std::move(round));
}

void auditionWordCut(StudioStore& store, const PodcastCore::WordCutProposal& proposal, bool after) {
    if (!store.canEdit())
        return;
    WordImportDisplay& display = wordImport(store);
    if (!display.revision() || !store.pause())
        return;
    // The previous audition's renders go before a new folder is made, so they do not pile up while
    // the user compares cuts.
    if (display.cutAudition)
        display.cutAudition->clean();
    deliveryDisplay(store).stop();
    CustomerRevision round = *display.revision();
    Session snapshot = store.session();
    std::string root = store.workRoot();
    display.change([&] {
        display.setError(std::nullopt);
        store.setIsBusy(true);
        display.setAnalysisCancellation(std::make_shared<PipelineCancellation>());
    });
    // Only the wish's id travels along; the worker looks it up in its own copy of the round. The
    // folder is named here so that the coroutine can remove it if the result is dropped.
    auditionTask(QPointer<StudioStore>(&store), std::move(round), proposal.id, after, std::move(snapshot),
                 std::move(root), CutAuditionRenderer::newFolder(), display.analysisCancellation());
}

} // namespace KorvelPodcast::Editing
