/*
 * Runs customer review rounds from Word files against the open session: reading, applying, saving,
 * resuming, deciding, approving and removing. The public functions run on the main thread, check
 * that the store can be edited and talk to the sheet through the WordImportDisplay attached to the
 * store. Reading and applying mark the store busy, then hand over to loadTask or applyTask, which
 * work on a copied baseline and clear the busy flag when they end. The smaller changes copy the
 * session, alter the copy and commit it directly. attachWordImport has to run before anything here
 * asks for the display.
 */
#include "KorvelPodcast/Transcript/CustomerRevisionCommands.hpp"

#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreAttachments.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Transcript/WordImportDisplay.hpp"
#include "PodcastCore/Editing/GroupEdits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace KorvelPodcast::CustomerRevisions {

namespace {

using PodcastCore::CustomerRevision;
using PodcastCore::CustomerWordDocument;
using PodcastCore::PodcastError;
using PodcastCore::Session;

// roundToStore tells the tasks of the acoustic check from those of the Word files by comparing
// their document with this text. It must stay equal to what the rounds already stored in sessions
// carry, or their old acoustic tasks would be kept beside the new ones.
const char* const acousticDocument = "Akustische Schnittprüfung";

// The separator is added before every name but the first, so {"a.docx", "b.docx"} gives "a.docx,
// b.docx" and an empty list gives an empty string.
std::string joinedNames(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : ", ") + name;
    return out;
}

std::string filenames(const CustomerRevision& revision) {
    std::vector<std::string> names;
    for (const CustomerWordDocument& d : revision.documents)
        names.push_back(d.filename);
    return joinedNames(names);
}

// Finds a round by id. The result points into the given session's own list, so it must not be used
// after that list changes or the session is replaced; null means the session holds no such round.
const CustomerRevision* stored(const Session& session, const Base::UUID& id) {
    const auto& rounds = session.customerRevisions;
    auto it =
        std::find_if(rounds.begin(), rounds.end(), [&](const CustomerRevision& r) { return r.id == id; });
    return it == rounds.end() ? nullptr : &*it;
}

// What a save or an application stores: the session's copy of the round when it holds one, so that the
// task decisions and the approval made in the history since the sheet took its copy are kept, with the
// sheet's selection and, when one ran in the sheet, its newer acoustic check.
CustomerRevision roundToStore(const Session& session, const CustomerRevision& shown,
                              const std::set<Base::UUID>& selected) {
    // Example: the session holds a Word task marked done and an old acoustic task, while the sheet
    // shows the same Word task still open and a new acoustic task. The stored round keeps the done
    // Word task and gets the new acoustic one in place of the old. A round the session does not
    // know is taken from the sheet whole.
    const CustomerRevision* kept = stored(session, shown.id);
    CustomerRevision round = kept != nullptr ? *kept : shown;
    if (kept != nullptr && shown.acousticReview && !(shown.acousticReview == kept->acousticReview)) {
        round.acousticReview = shown.acousticReview;
        // The old acoustic tasks go first, otherwise the round would list the findings of both
        // checks. Tasks of the Word documents are left with the decisions stored in the session.
        std::erase_if(round.tasks, [](const auto& task) { return task.document == acousticDocument; });
        for (const auto& task : shown.tasks)
            if (task.document == acousticDocument)
                round.tasks.push_back(task);
    }
    // The ticks come from the sheet in both cases, also when the rest of the round is the
    // session's copy.
    round.selected = selected;
    return round;
}

// A round on the sheet: its first document's plan and its ticked wishes.
void showRound(WordImportDisplay& display, const CustomerRevision& revision) {
    // Without a document there is no plan, and applyWordEdits then does nothing for this round.
    display.setPlan(revision.documents.empty() ? std::nullopt
                                               : std::optional(revision.documents.front().plan));
    display.setSelected(revision.selected);
    display.setRevision(revision);
}

// Reads the files on a worker and puts the round, or the reason it failed, on the sheet. The
// parameters are taken by value because the coroutine goes on after its caller has returned.
// loadWordDocuments has set the busy flag; both endings below clear it.
MainTask loadTask(QPointer<StudioStore> store, std::vector<std::string> paths, Session baseline) {
    auto work = [paths, baseline] {
        // The file panel does not limit the number chosen, so the limit is kept here. The
        // exception is thrown inside the job and comes back as the outcome's failure text, the
        // same way as a file that cannot be read.
        if (paths.empty() || paths.size() > 8)
            throw PodcastError("Bitte ein bis acht Word-Dateien wählen.");
        std::vector<CustomerWordDocument> documents;
        for (const std::string& path : paths)
            documents.push_back(
                CustomerWordDocument::make(std::filesystem::path(path).filename().string(),
                                           PodcastCore::TranscriptWordImport::previewFile(path, baseline)));
        return CustomerRevision::make(std::move(documents));
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<CustomerRevision> ended = co_await awaiter;
    // The store may have been destroyed while the worker ran. The pointer is therefore read again
    // after the wait, and without a store there is no display or busy flag left to update.
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    WordImportDisplay& display = wordImport(*self);
    std::string failure = ended.failure;
    // The plans were computed against the baseline, so they are dropped if the session differs
    // from it by now, even though the reading itself succeeded. If the reading failed, the
    // worker's own message stays in place.
    if (ended && !(self->session() == baseline))
        failure = "Projekt wurde während des Imports geändert.";
    else if (ended) {
        const CustomerRevision& revision = *ended.value;
        // The sheet opens once the store is free again, its buttons enabled (Return applies).
        display.change([&] {
            showRound(display, revision);
            display.setIsPresented(true);
            studioStatus(*self).setStatus(
                "Korrekturvorschau: " + std::to_string(revision.proposals().size()) + " Schnittwünsche, " +
                std::to_string(revision.tasks.size()) + " Aufgaben. Audio unverändert.");
            self->setIsBusy(false);
        });
        co_return;
    }
    // The sheet opens on failure too, since it is where the error is shown. With the plan cleared
    // here and the revision cleared in loadWordDocuments, neither applying nor saving finds
    // anything to work with.
    display.change([&] {
        display.setError(failure);
        display.setIsPresented(true);
        display.setPlan(std::nullopt);
        studioStatus(*self).setStatus(failure);
        self->setIsBusy(false);
    });
}

// Computes the cut session on a worker and commits it if the project is still the one it was
// computed from. The caller has set the busy flag, and both the success and the error path release
// it.
MainTask applyTask(QPointer<StudioStore> store, CustomerRevision revision, Session baseline) {
    // The job owns copies of the round and the baseline, so it never reads the live session from
    // the worker thread. followingDeletions gets both the baseline and the cut session, so the
    // baseline has to stay unchanged here.
    auto work = [revision, baseline] {
        Session cut = revision.applying(baseline);
        return PodcastCore::EditGroupEdits::followingDeletions(baseline, cut);
    };
    auto awaiter = settledOnWorker(store->workerPool(), work);
    WorkerOutcome<Session> ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    WordImportDisplay& display = wordImport(*self);
    // Zero is a valid count: a round without ticked wishes is still committed, but then with
    // affectsAudio false.
    const std::size_t cuts = revision.selected.size();
    try {
        // The worker's failure is turned back into an exception, so that it, a changed project and
        // a refused commit share the one handler below.
        if (!ended)
            throw PodcastError(ended.failure);
        // The result is a whole session, not a list of changes. Committing it over a session
        // edited in the meantime would silently undo those edits.
        if (!(self->session() == baseline))
            throw PodcastError("Projekt wurde während der Schnittvorbereitung geändert.");
        StudioStore::CommitOptions options;
        options.prepare = true;
        options.grouped = true;
        options.respectGroups = true;
        options.whenEditable = false; // the store is still busy with this very job
        options.throws = true;
        options.affectsAudio = cuts > 0;
        options.message = std::to_string(cuts) +
                          " Schnittwunsch/-wünsche protokolliert · Zeitlücken bleiben · ein Undo-Schritt.";
        // The selected clip, the auxiliary selection and the edit range were made on the session
        // before the cuts, so they are dropped rather than carried over to the new one. The
        // transcript is brought into view at the same time.
        options.published = [self] {
            self->selection().setSelectedClip(std::nullopt);
            self->selection().clearAuxiliarySelection();
            self->setEditRange(std::nullopt);
            autopilotDisplay(*self).setShowTranscript(true);
        };
        self->commit(std::move(*ended.value), options);
        display.change([&] {
            display.setIsPresented(false);
            self->setIsBusy(false);
        });
    } catch (const std::exception& error) {
        // The sheet is not closed here, so the round and its ticks stay on display with the error,
        // and the wishes can be applied again.
        display.change([&] {
            display.setError(error.what());
            self->setIsBusy(false);
        });
    }
}

} // namespace

// The first step of an import: it only gathers paths. loadWordDocuments repeats the check for
// editing, because the state seen here may be out of date once the panel closes.
void importWordEdits(StudioStore& store) {
    if (!store.canEdit())
        return;
    OpenPanel panel;
    panel.message =
        "Bis zu acht Word-Fassungen gemeinsam prüfen. Kommentare und nachverfolgte Löschungen werden "
        "eingelesen.";
    panel.multiple = true;
    panel.suffixes = {"docx"};
    panel.filterTitle = "Word-Dokument";
    std::vector<std::string> paths = store.prompts().open(panel);
    // No path means that nothing was chosen, so a round already on the sheet is left as it was.
    if (paths.empty())
        return;
    loadWordDocuments(store, paths);
}

void loadWordDocuments(StudioStore& store, const std::vector<std::string>& paths) {
    // The open panel ran a nested event loop: another job may have started meanwhile.
    if (!store.canEdit() || !store.pause())
        return;
    // The copy is taken after pause(), which can itself replace the session. A copy from before
    // would differ from the session at the end and the import would be refused as changed.
    Session baseline = store.session();
    // Set before the job starts, so that other commands that check canEdit() stay out until
    // loadTask clears it.
    store.setIsBusy(true);
    WordImportDisplay& display = wordImport(store);
    std::vector<std::string> names;
    for (const std::string& path : paths)
        names.push_back(std::filesystem::path(path).filename().string());
    // Clears the previous round before the reading starts, so a failed import cannot leave old
    // wishes under the new file names.
    display.change([&] {
        display.setError(std::nullopt);
        display.setFilename(joinedNames(names));
        display.setPlan(std::nullopt);
        display.setRevision(std::nullopt);
        display.setShowHistory(false);
        display.setSelected({});
    });
    studioStatus(store).setStatus("Kundenkorrekturen werden mit dem Projekt abgeglichen …");
    // The coroutine gets its own copy of the paths and takes over the baseline; the caller's
    // vector may go away as soon as this returns.
    loadTask(&store, paths, std::move(baseline));
}

// Switches the sheet to the stored rounds without touching the plan, revision or ticks on display,
// so a round under review is still there afterwards.
void presentHistory(StudioStore& store) {
    if (!store.canEdit())
        return;
    WordImportDisplay& display = wordImport(store);
    display.change([&] {
        display.setError(std::nullopt);
        display.setShowHistory(true);
        display.setIsPresented(true);
    });
}

// Builds the round to apply and hands it to applyTask. A display with a revision goes through
// roundToStore; one that holds just a plan gets a new round of one document under the display's
// file name. Without a plan there is nothing to apply.
void applyWordEdits(StudioStore& store) {
    if (!store.canEdit())
        return;
    WordImportDisplay& display = wordImport(store);
    if (!display.plan())
        return;
    // Ends the audition and removes its renders before the baseline is copied.
    cleanCutAudition(store);
    Session baseline = store.session();
    // A copy, since the display can change while the worker still needs the ticks this run started
    // with.
    const std::set<Base::UUID> selected = display.selected();
    CustomerRevision revision;
    if (display.revision()) {
        revision = roundToStore(baseline, *display.revision(), selected);
    } else {
        try {
            revision =
                CustomerRevision::make({CustomerWordDocument::make(display.filename(), *display.plan())});
        } catch (const std::exception& error) {
            // The busy flag has not been set at this point, so the error is shown and nothing has
            // to be released.
            display.setError(error.what());
            return;
        }
        revision.selected = selected;
    }
    store.setIsBusy(true);
    applyTask(&store, std::move(revision), std::move(baseline));
}

// Stores the round on the sheet for a later decision, without cutting anything. It runs through on
// the main thread, so no baseline comparison is needed.
void saveCustomerRevision(StudioStore& store) {
    if (!store.canEdit())
        return;
    WordImportDisplay& display = wordImport(store);
    if (!display.revision())
        return;
    cleanCutAudition(store);
    // The state is checked on the session's copy, because the one on the sheet may date from
    // before the round was applied. A round not stored yet gives null and passes the check. The
    // pointer is not used after the commit below.
    const CustomerRevision* kept = stored(store.session(), display.revision()->id);
    try {
        // A round applied meanwhile keeps the selection it was applied with.
        if (kept != nullptr && kept->state != PodcastCore::CustomerReviewState::pending)
            throw PodcastError("Diese Korrekturrunde wurde bereits abgeschlossen.");
        const CustomerRevision round =
            roundToStore(store.session(), *display.revision(), display.selected());
        Session next = round.saved(store.session());
        StudioStore::CommitOptions options;
        options.affectsAudio = false;
        options.throws = true;
        options.message = "Korrekturrunde zur späteren Freigabe gespeichert. Audio unverändert.";
        store.commit(std::move(next), options);
        // Reached when neither saved() nor the commit threw, so after an error the sheet stays
        // open with the round on it.
        display.setIsPresented(false);
    } catch (const std::exception& error) {
        display.setError(error.what());
    }
}

// Puts a stored, still pending round back on the sheet. It does not open the sheet itself, just
// switches it from the history to the round.
void resumeCustomerRevision(StudioStore& store, const CustomerRevision& revision) {
    if (!store.canEdit() || revision.state != PodcastCore::CustomerReviewState::pending)
        return;
    WordImportDisplay& display = wordImport(store);
    try {
        // Runs before the display is changed: if the round does not fit the current session, the
        // error appears and the view that was showing stays.
        revision.validateBaseline(store.session());
    } catch (const std::exception& error) {
        display.setError(error.what());
        return;
    }
    display.change([&] {
        showRound(display, revision);
        display.setFilename(filenames(revision));
        display.setShowHistory(false);
        display.setError(std::nullopt);
    });
}

// Sets the state of one task, found by round id and task id, on a copy of the session. If either
// id is unknown, it returns before the commit and the session stays as it is.
void setCustomerTask(StudioStore& store, const Base::UUID& revisionID, const Base::UUID& taskID,
                     PodcastCore::CustomerTaskState state) {
    if (!store.canEdit())
        return;
    Session next = store.session();
    // Writable access is taken on the copy; the store's session changes through the commit alone.
    auto& rounds = next.customerRevisions.mutableItems();
    auto round = std::find_if(rounds.begin(), rounds.end(),
                              [&](const CustomerRevision& r) { return r.id == revisionID; });
    if (round == rounds.end())
        return;
    auto task = std::find_if(round->tasks.begin(), round->tasks.end(),
                             [&](const PodcastCore::CustomerReviewTask& t) { return t.id == taskID; });
    if (task == round->tasks.end())
        return;
    task->state = state;
    StudioStore::CommitOptions options;
    options.affectsAudio = false;
    store.commit(std::move(next), options);
}

// Removes the stored round with this id and with it its tasks and decisions. Cuts it has already
// made are not taken back, since nothing but the list of rounds is changed.
void removeCustomerRevision(StudioStore& store, const Base::UUID& id) {
    if (!store.canEdit())
        return;
    Session next = store.session();
    std::erase_if(next.customerRevisions.mutableItems(),
                  [&](const CustomerRevision& r) { return r.id == id; });
    StudioStore::CommitOptions options;
    options.affectsAudio = false;
    store.commit(std::move(next), options);
}

// Approves the round passed in, not the one on the sheet. approved() returns the session to
// commit; if it throws, the message goes to the display and nothing is committed.
void approveCustomerRevision(StudioStore& store, const CustomerRevision& revision) {
    if (!store.canEdit())
        return;
    WordImportDisplay& display = wordImport(store);
    try {
        Session next = revision.approved(store.session());
        StudioStore::CommitOptions options;
        options.affectsAudio = false;
        options.throws = true;
        options.message = "Studiofreigabe für diesen Audiostand gespeichert.";
        store.commit(std::move(next), options);
    } catch (const std::exception& error) {
        display.setError(error.what());
    }
}

// Wraps the range in a review marker so that the autopilot's preview can play it. The marker is
// made for this call and is not added to the session.
void previewWordCut(StudioStore& store, const Base::UUID& trackID, std::int64_t start, std::int64_t end) {
    StudioAutopilot::previewReview(
        store,
        PodcastCore::ReviewMarker::make(PodcastCore::AutopilotStageKind::transcription, trackID, start, end,
                                        PodcastCore::ReviewReason::analysis, "Word-Schnitt vorhören"));
}

// The task works out its own marker from the current session; a task that yields none plays
// nothing.
void previewCustomerTask(StudioStore& store, const PodcastCore::CustomerReviewTask& task) {
    if (auto marker = task.reviewMarker(store.session()))
        StudioAutopilot::previewReview(store, *marker);
}

void cleanCutAudition(StudioStore& store) {
    WordImportDisplay& display = wordImport(store);
    // The audition is released right after cleaning, so a second call finds none and does nothing.
    // That lets callers use this without asking whether one is running.
    if (display.cutAudition) {
        display.cutAudition->clean();
        display.cutAudition.reset();
    }
}

} // namespace KorvelPodcast::CustomerRevisions

namespace KorvelPodcast {

// Looks the display up by its type among the store's attachments, so each caller gets the same
// object that attachWordImport created.
WordImportDisplay& wordImport(StudioStore& store) {
    return store.attachments().get<WordImportDisplay>();
}

void attachWordImport(StudioStore& store) {
    WordImportDisplay& display = store.attachments().attach(std::make_unique<WordImportDisplay>());
    display.engines = store.environment().playbackEngines;
    // Takes the same two steps as cleanCutAudition, on the display directly. The callback holds a
    // reference to the display, and both are kept by the same attachments object.
    store.attachments().auditionsStop.push_back([&display] {
        if (display.cutAudition) {
            display.cutAudition->clean();
            display.cutAudition.reset();
        }
    });
}

} // namespace KorvelPodcast
