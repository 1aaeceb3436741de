// Whole sessions through the API: the remembered sessions (session.list), saving the open one in place
// (session.save) and opening one of the list (session.open), and the dispatch of the runs that end later.
// A client never names a path, only an id the list gave it.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"

#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/RecentSessions.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <filesystem>

namespace KorvelPodcast {

using namespace CommandAPI;

namespace {

// Reduces a path to its last component, so "/a/b/Demo" becomes "Demo". The list, the plans and the
// error texts use it, which keeps folder names out of what a client reads.
std::string fileName(const std::string& path) {
    return std::filesystem::path(PodcastCore::SessionPaths::lexicallyNormal(path)).filename().string();
}

// Session documents may be folders.
bool present(const std::string& path) {
    // The overload with an error code does not throw. A path that cannot be examined therefore
    // reads as absent, the same as one that does not exist.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Brings a path into the form in which paths are compared. recentSessions and planOpen normalise
// only the store's path and compare it with entry.path as it stands, so the list must hold its
// paths in this same form.
std::string normal(const std::string& path) {
    return PodcastCore::SessionPaths::lexicallyNormal(path);
}

// Shared by requireSaved, which throws it, and runOpen, which hands it to its callback. A client
// thus meets the same code and the same reason value whether the changes were there at planning or
// came before the run.
CommandError unsavedChanges() {
    return CommandError(
        CommandErrorCode::busy,
        "Die offene Session hat ungesicherte Änderungen. Zuerst sichern (session_save), dann öffnen.",
        std::nullopt, std::map<std::string, std::string>{{"reason", "unsaved_changes"}});
}

// Fallback answer of runOpen for when the store is still busy or its status text is empty.
const char* notOpened = "Die Session wurde nicht geöffnet.";

} // namespace

// Writes the user defaults when the open session's title changed since it was noted.
Commands::SessionList::Output CommandAPIHost::recentSessions() const {
    // Taken by reference, so the retitling below changes the store's own list. It has to happen
    // before the entries are read, or the answer would still carry the old title.
    auto& list = store_.recentSessions();
    const auto& url = store_.projectURL();
    if (url)
        list.retitle(*url, store_.session().title);
    // Stays empty until the startup reports a ready session and the project has a path. Until then
    // no entry is marked as open.
    std::optional<std::string> current;
    if (startup(store_).sessionReady() && url)
        current = normal(*url);
    Commands::SessionList::Output out;
    for (const auto& entry : list.entries()) {
        // Tested before an entry is added, so the answer holds at most recentSessions entries,
        // taken from the front of the list in its own order.
        if (static_cast<std::int64_t>(out.sessions.size()) >= CommandLimits::recentSessions)
            break;
        Commands::SessionList::Entry e;
        e.sessionID = entry.id;
        e.title = entry.title;
        e.documentName = fileName(entry.path);
        e.lastUsedAt = isoTime(entry.lastUsed);
        e.open = current && *current == entry.path;
        // Looks at the disk for each entry on every call. A session whose file is gone stays in
        // the answer with available set to false; openableSession would refuse it.
        e.available = present(entry.path);
        out.sessions.push_back(std::move(e));
    }
    return out;
}

// ---- session.save ----

Commands::Job CommandAPIHost::planSave(const std::string& client) {
    // Ends in one of four ways: an error without a session file, a finished job when nothing is
    // unsaved, the job of a save that already waits, or a new plan put forward through ask.
    requireFreeEditor();
    const auto& url = store_.projectURL();
    if (!url)
        throw CommandError(
            CommandErrorCode::notAvailable,
            "Die Session hat noch keine Sessiondatei. Den Ort wählt nur der User: in Brisolette Pro "
            "mit Ablage › Sichern.",
            std::nullopt, std::map<std::string, std::string>{{"reason", "no_document"}});
    // With nothing to write there is no plan and nothing to confirm. The job is created as
    // succeeded and still added to work_, like any other job.
    if (!store_.dirty()) {
        auto job = std::make_shared<ExternalJob>(
            Commands::SessionSave::id(), "change", client, CommandJobState::succeeded,
            "„" + fileName(*url) +
                "“ hat keine ungesicherten Änderungen. Nichts zu sichern und "
                "nichts zu bestätigen.",
            now());
        work_->add(job);
        return output(*job);
    }
    // Asking again while a save waits returns the job of that save instead of a second one. This
    // has to come before requireNothingWaiting, which is there to refuse new work while a plan
    // waits. If the job can no longer be found, the call goes on to that check.
    if (const auto& waiting = work_->awaiting();
        waiting && std::holds_alternative<ExternalPlan::Save>(waiting->work))
        if (auto job = work_->job(waiting->confirmation))
            return output(*job);
    requireNothingWaiting();
    return output(*ask(savePlan(client)));
}

// Builds the plan from the store as it is now. It also serves as the plan's rebuild function,
// which is why it tests for the session file again although planSave has just done so.
std::shared_ptr<ExternalPlan> CommandAPIHost::savePlan(const std::string& client) const {
    const auto& url = store_.projectURL();
    if (!url)
        throw CommandError(CommandErrorCode::notAvailable, "Die Session hat keine Sessiondatei mehr.",
                           std::nullopt, std::map<std::string, std::string>{{"reason", "no_document"}});
    const std::string file = fileName(*url);
    // One copy of the session fills both session arguments of the plan, because saving leaves the
    // project itself unchanged.
    const auto session = store_.session();
    Commands::PlanChange change;
    change.kind = "save";
    change.description = "„" + file + "“ an ihrem bisherigen Ort sichern";
    auto plan = std::make_shared<ExternalPlan>(
        Commands::SessionSave::id(), "Session sichern", "Session „" + session.title + "“ sichern",
        "Session gesichert: " + file, PlanRisk::low, store_.documentID(), store_.sessionRevision(), session,
        session, ExternalPlan::Save{}, std::vector<Commands::PlanChange>{change},
        std::vector<Commands::PlanTrack>{},
        std::vector<std::string>{
            "Wie Ablage › Sichern: dieselbe Sessiondatei, Medien bleiben im Sessionordner. "
            "Das Projekt selbst ändert sich nicht."},
        now(), client);
    // Captures the client by value, since the reference parameter is gone by the time this is
    // called. The host is captured as a bare pointer and must still exist then. A rebuild takes
    // the current document and revision, and throws if the session file has gone.
    plan->rebuild = [this, client] { return savePlan(client); };
    return plan;
}

// Starts the save and returns; the outcome reaches ended later, from the task's callback. Only a
// missing file or a save that could not start is answered at once.
void CommandAPIHost::runSave(const std::shared_ptr<ExternalPlan>& plan, Ended ended) {
    // A copy, not a reference as in planSave: the callback names this file after the save,
    // whatever the store's path is by then.
    const auto url = store_.projectURL();
    if (!url)
        return ended(
            {std::nullopt, CommandError(CommandErrorCode::failed,
                                        "Die Session hat keine Sessiondatei mehr. Nichts wurde gesichert.")});
    JobHandle task = store_.saveProject(false);
    // An empty handle means that no save was started, so no callback would follow and the answer
    // has to be given here. isSaving only picks the wording.
    if (!task)
        return ended(
            {std::nullopt,
             CommandError(CommandErrorCode::busy,
                          store_.isSaving ? "Die Session wird gerade gesichert. Danach erneut versuchen."
                                          : "Sichern ist gerade nicht möglich.")});
    // Becomes null when anchor_ is destroyed. The callback tests it before it touches the host,
    // and if the host is gone it returns without calling ended.
    QPointer<QObject> alive(&anchor_);
    std::string done = plan->done;
    task->onFinished([this, alive, url, done, ended](bool saved) {
        if (!alive)
            return;
        // The store's status line supplies the failure text, so it is read before anything else
        // writes to it.
        if (!saved)
            return ended(
                {std::nullopt, CommandError(CommandErrorCode::failed, studioStatus(store_).status())});
        studioStatus(store_).setStatus("Externe KI: Session gesichert · " + fileName(*url) + ".");
        Commands::Execution execution;
        execution.summary = done;
        execution.verified = true;
        // Tells whether some earlier write can be undone after the save. It does not say that the
        // save can be undone.
        execution.undoAvailable = undoableWrite() != nullptr;
        execution.revision = store_.sessionRevision();
        ended({execution, std::nullopt});
    });
}

// ---- session.open ----

void CommandAPIHost::requireSaved() const {
    if (store_.dirty())
        throw unsavedChanges();
}

// Looks up an id from the list and makes sure its file is there. An unknown id is invalid input,
// while a missing file is notAvailable with a reason, as it may come back with its drive. The
// entry is returned as a copy, so callers do not depend on the list staying unchanged.
PodcastCore::RecentSession CommandAPIHost::openableSession(const Base::UUID& sessionID) const {
    auto entry = store_.recentSessions().entry(sessionID);
    if (!entry)
        throw CommandError::invalid(
            "sessionID", "Diese Session steht nicht in der Liste der App. session_list nennt die möglichen.");
    if (!present(entry->path))
        throw CommandError(CommandErrorCode::notAvailable,
                           "Die Sessiondatei „" + fileName(entry->path) +
                               "“ liegt nicht mehr an ihrem Ort, oder ihr Laufwerk ist nicht verbunden.",
                           std::nullopt, std::map<std::string, std::string>{{"reason", "unavailable"}});
    return *entry;
}

Commands::Job CommandAPIHost::planOpen(const Commands::SessionOpen::Input& input, const std::string& client) {
    requireFreeEditor();
    auto entry = openableSession(input.sessionID);
    // Comes before requireSaved on purpose: asking for the session that is already open succeeds
    // even when it has unsaved changes, because nothing would be replaced.
    if (const auto& url = store_.projectURL(); url && normal(*url) == entry.path) {
        auto job = std::make_shared<ExternalJob>(
            Commands::SessionOpen::id(), "change", client, CommandJobState::succeeded,
            "„" + entry.title + "“ ist bereits geöffnet. Nichts zu tun.", now());
        work_->add(job);
        return output(*job);
    }
    requireSaved();
    // A repeated request for the same session gets the job that already waits. A waiting open of
    // another session, or any other waiting work, falls through to requireNothingWaiting.
    if (const auto& waiting = work_->awaiting()) {
        const auto* open = std::get_if<ExternalPlan::Open>(&waiting->work);
        if (open && open->sessionID == entry.id)
            if (auto job = work_->job(waiting->confirmation))
                return output(*job);
    }
    requireNothingWaiting();
    return output(*ask(openPlan(input.sessionID, client)));
}

// Repeats the checks of planOpen because a rebuild calls it directly, at a time when the file may
// have vanished or new edits may have been made.
std::shared_ptr<ExternalPlan> CommandAPIHost::openPlan(const Base::UUID& sessionID,
                                                       const std::string& client) const {
    auto entry = openableSession(sessionID);
    requireSaved();
    const auto session = store_.session();
    const std::string file = fileName(entry.path);
    Commands::PlanChange change;
    change.kind = "open";
    change.description =
        "„" + entry.title + "“ (" + file + ") öffnen · ersetzt „" + session.title + "“ im Fenster";
    // The document id and revision are those of the session about to be replaced. The work holds
    // both the id of the target, which planOpen compares to spot a repeated request, and its path,
    // which runOpen opens.
    auto plan = std::make_shared<ExternalPlan>(
        Commands::SessionOpen::id(), "Session öffnen", "Session „" + entry.title + "“ öffnen",
        "Session „" + entry.title + "“ geöffnet", PlanRisk::medium, store_.documentID(),
        store_.sessionRevision(), session, session, ExternalPlan::Open{entry.id, entry.path},
        std::vector<Commands::PlanChange>{change}, std::vector<Commands::PlanTrack>{},
        std::vector<std::string>{
            "„" + session.title +
            "“ ist gesichert und bleibt, wie sie ist. Danach gilt eine neue projectID; offene "
            "Pläne der bisherigen Session verfallen."},
        now(), client);
    plan->rebuild = [this, sessionID, client] { return openPlan(sessionID, client); };
    return plan;
}

// The wait for the store's open is bounded and can be stopped, so that a hanging open never keeps the
// waiting slot, and with it every later change, for good.
void CommandAPIHost::runOpen(const std::shared_ptr<ExternalPlan>& plan, const std::string& url,
                             const std::shared_ptr<ExternalJob>& job, Ended ended) {
    // Edits may have been made between plan and confirmation, and opening replaces the session in
    // the window. The failure goes through ended, which is how a run reports its result.
    if (store_.dirty())
        return ended({std::nullopt, unsavedChanges()});
    if (!present(url))
        return ended(
            {std::nullopt,
             CommandError(CommandErrorCode::failed,
                          "Die Sessiondatei liegt nicht mehr an ihrem Ort. Nichts wurde geöffnet.")});
    // Noted before the open starts. A different id afterwards is part of the proof that a new
    // document was loaded.
    const Base::UUID before = store_.documentID();
    store_.openProject(url, false);
    // A store that is not busy straight after the call is taken as not having begun to open, and
    // its status text becomes the error.
    if (!store_.isBusy())
        return ended({std::nullopt, CommandError(CommandErrorCode::failed, studioStatus(store_).status())});
    // Shared by the job and the timer callback, so it lives as long as either needs it. Setting it
    // ends the wait at the next tick; it does not cancel the store's own open.
    auto stopped = std::make_shared<bool>(false);
    job->stopExecution = [stopped] { *stopped = true; };
    const std::string done = plan->done;
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(openWaitLimitMs);
    // As a child of anchor_ the timer is destroyed together with it, and since it is also the
    // connection's context, the callback cannot run after that.
    auto* timer = new QTimer(&anchor_);
    timer->setInterval(50);
    QObject::connect(
        timer, &QTimer::timeout, timer, [this, timer, stopped, before, url, done, deadline, ended] {
            // Keeps waiting only while the store is busy, nobody has stopped the job and the
            // deadline lies ahead. The first of these to fail ends the wait.
            if (store_.isBusy() && !*stopped && std::chrono::steady_clock::now() < deadline)
                return;
            // Stopping first makes sure that ended is called once. The timer is deleted later, not
            // here, because this callback runs inside its signal and the captured values belong to
            // that connection.
            timer->stop();
            timer->deleteLater();
            const auto& opened = store_.projectURL();
            // Success is judged by the state reached, not by why the wait ended: idle store, new
            // document id, ready session and the requested path. A stop that arrives just as the
            // open completes therefore still reports success.
            if (!store_.isBusy() && store_.documentID() != before && startup(store_).sessionReady() &&
                opened && normal(*opened) == normal(url)) {
                Commands::Execution execution;
                execution.summary = done;
                execution.verified = true;
                execution.undoAvailable = false;
                execution.revision = store_.sessionRevision();
                return ended({execution, std::nullopt});
            }
            // While the store is still busy, its status text does not describe an outcome, so the
            // fixed sentence is used instead.
            const std::string& status = studioStatus(store_).status();
            ended({std::nullopt,
                   CommandError(CommandErrorCode::failed,
                                store_.isBusy() || status.empty() ? std::string(notOpened) : status)});
        });
    timer->start();
}

// ---- runs ----

bool CommandAPIHost::isRun(const ExternalPlan::Work& work) {
    // Names the kinds of work that run can start. The two must be kept in step: for a kind it does
    // not know, run returns without calling ended.
    return std::holds_alternative<ExternalPlan::Save>(work) ||
           std::holds_alternative<ExternalPlan::Open>(work) ||
           std::holds_alternative<ExternalPlan::ExportAudio>(work) ||
           std::holds_alternative<ExternalPlan::ExportVideo>(work);
}

void CommandAPIHost::run(const std::shared_ptr<ExternalPlan>& plan, const std::shared_ptr<ExternalJob>& job,
                         Ended ended) {
    try {
        // Saving is not given the job, as runSave installs no way to stop. runOpen needs it to set
        // stopExecution.
        if (std::holds_alternative<ExternalPlan::Save>(plan->work))
            return runSave(plan, std::move(ended));
        if (const auto* open = std::get_if<ExternalPlan::Open>(&plan->work))
            return runOpen(plan, open->url, job, std::move(ended));
        if (const auto* audio = std::get_if<ExternalPlan::ExportAudio>(&plan->work))
            return runAudioExport(audio->settings, job, std::move(ended));
        if (const auto* video = std::get_if<ExternalPlan::ExportVideo>(&plan->work))
            return runVideoExport(video->settings, job, std::move(ended));
    } catch (const CommandError& error) {
        return ended({std::nullopt, error});
    } catch (const std::exception& error) {
        return ended({std::nullopt, CommandError(CommandErrorCode::failed, failureText(error))});
    }
}

// GCC 12 misreads the moved job answer here as uninitialised, as in addPlanRoutes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void CommandAPIHost::addSessionRoutes(Routes& rows) {
    using namespace Commands;
    // Answers with the data itself, whereas the two routes below answer with a job that may still
    // await confirmation.
    rows[SessionList::id()] = [](CommandAPIHost& host,
                                 const std::shared_ptr<Request>&) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(host.recentSessions()));
    };
    rows[SessionSave::id()] = [](CommandAPIHost& host,
                                 const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.planSave(r->client));
    };
    rows[SessionOpen::id()] = [](CommandAPIHost& host,
                                 const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(host.planOpen(r->prepared->decode<SessionOpen::Input>(), r->client));
    };
}
#pragma GCC diagnostic pop

} // namespace KorvelPodcast
