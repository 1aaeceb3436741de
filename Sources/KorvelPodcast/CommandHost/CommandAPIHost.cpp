// The gate, the reads and the wire records (ExternalWork, ExternalPlan, ExternalJob, ExternalActivityLog); plans and
// jobs are shared shared_ptrs.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIPlaces.hpp"

#include "Base/Date.hpp"
#include "CommandAPI/TranscriptCommands.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/AudioExportDisplay.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

namespace KorvelPodcast {

using namespace CommandAPI;
using PodcastCore::Session;

namespace {

// Takes a client's command request through a fixed road and answers it once through its responder.
// respond() sweeps, applies the policy gate, compares the client's context with the open document
// and lets dispatch() pick a handler by command id. The handler either returns its output at once
// or returns nothing and calls finish() later. Both ways, and each refusal, end in finish(), which
// builds the response and strips private paths. The reads work on a copy of the session, while
// jobs and plans live in ExternalWork, whose bounded lists forget finished entries first.
constexpr double timebase = 48000.0;

// Divides in floating point, so fractions survive: 72000 frames give 1.5.
double seconds(std::int64_t frames) {
    return static_cast<double>(frames) / timebase;
}

// Trims from the front, where the oldest entries sit, but removes only finished ones. With a limit
// of 2, [running, done, running] loses the middle entry. If nothing is finished the list stays
// over its limit, because losing an open job or plan would leave its id unanswerable. When the
// older ones are all open, a newcomer that is already final is the one to go.
template <class List, class Pred> void dropFinished(List& list, std::size_t limit, Pred finished) {
    while (list.size() > limit) {
        auto it = std::find_if(list.begin(), list.end(), finished);
        if (it == list.end())
            return;
        list.erase(it);
    }
}

} // namespace

// The words are German display text; the activity log stores them as the result of a call that
// produced a job. There is no default case, so a compiler that checks switches can point out a
// state added without a word.
std::string jobStateWord(CommandJobState state) {
    switch (state) {
    case CommandJobState::running:
        return "Analyse läuft";
    case CommandJobState::awaitingConfirmation:
        return "wartet auf Bestätigung";
    case CommandJobState::executing:
        return "wird ausgeführt";
    case CommandJobState::succeeded:
        return "erledigt";
    case CommandJobState::rejected:
        return "abgelehnt";
    case CommandJobState::stale:
        return "veraltet";
    case CommandJobState::expired:
        return "abgelaufen";
    case CommandJobState::cancelled:
        return "abgebrochen";
    case CommandJobState::failed:
        return "gescheitert";
    }
    // Reached only by a value outside the enumerators listed above.
    return "";
}

// ---- plans, jobs and the logs ----

ExternalPlan::ExternalPlan(std::string action, std::string title, std::string summary, std::string done,
                           PlanRisk risk, Base::UUID projectID, std::int64_t revision, Session base,
                           Session expected, Work work, std::vector<Commands::PlanChange> changes,
                           std::vector<Commands::PlanTrack> tracks, std::vector<std::string> notes,
                           Base::Date created, std::string client)
    : id(Base::UUID::random()), action(std::move(action)), title(std::move(title)),
      summary(std::move(summary)), done(std::move(done)), risk(risk), projectID(projectID),
      revision(revision), base(std::move(base)), expected(std::move(expected)), work(std::move(work)),
      changes(std::move(changes)), tracks(std::move(tracks)), notes(std::move(notes)),
      created(created), expires{created.secondsSinceReference +
                                static_cast<double>(CommandLimits::planLifetimeSeconds)},
      client(std::move(client)) {}

// Takes over the content of a freshly computed plan while this object stays the same plan to
// clients: id, action, title, risk, project, client and both times are left alone. Adopting
// therefore doesn't lengthen the lifetime, and a client can go on using the id it was given. A new
// content field has to be added here too, or the plan would mix old and new data.
void ExternalPlan::adopt(const ExternalPlan& other) {
    summary = other.summary;
    done = other.done;
    revision = other.revision;
    base = other.base;
    expected = other.expected;
    work = other.work;
    changes = other.changes;
    tracks = other.tracks;
    notes = other.notes;
    steps = other.steps;
    rebuild = other.rebuild;
}

// Both times start equal, so a job whose updated time differs from its created time has been
// touched since.
ExternalJob::ExternalJob(std::string action, std::string kind, std::string client, CommandJobState state,
                         std::string message, Base::Date at)
    : id(Base::UUID::random()), action(std::move(action)), kind(std::move(kind)), client(std::move(client)),
      state(state), message(std::move(message)), created(at), updated(at) {}

// The job is appended before trimming, so the limit counts it as well. Appending also keeps the
// list in order of age, which the trimming and the newest-first listing of jobs both rely on.
void ExternalWork::add(std::shared_ptr<ExternalJob> job) {
    jobs_.push_back(std::move(job));
    dropFinished(jobs_, keptJobs, [](const auto& j) { return isFinal(j->state); });
    bump();
}

// Same order as for jobs: append, trim the oldest final plans, then announce the change once the
// list is settled.
void ExternalWork::add(std::shared_ptr<ExternalPlan> plan) {
    plans_.push_back(std::move(plan));
    dropFinished(plans_, keptPlans, [](const auto& p) { return isFinal(p->state); });
    bump();
}

// An absent id is an ordinary case and gives null, as does an id whose job has been trimmed away,
// so callers must test the result. The returned shared_ptr keeps the job alive even if a later
// add() drops it from the list.
std::shared_ptr<ExternalJob> ExternalWork::job(const std::optional<Base::UUID>& id) const {
    if (!id)
        return nullptr;
    for (const auto& j : jobs_)
        if (j->id == *id)
            return j;
    return nullptr;
}

// Null for an absent or forgotten id. output() passes a job's optional planID straight in and
// relies on this.
std::shared_ptr<ExternalPlan> ExternalWork::plan(const std::optional<Base::UUID>& id) const {
    if (!id)
        return nullptr;
    for (const auto& p : plans_)
        if (p->id == *id)
            return p;
    return nullptr;
}

// Clears the waiting slot only if this very plan holds it; deciding another plan must not take
// away the one the user is still being asked about. The plan becomes the last one in either case.
void ExternalWork::decided(const std::shared_ptr<ExternalPlan>& plan) {
    if (awaiting_ == plan)
        setAwaiting(nullptr);
    setLast(plan);
    bump();
}

// Emits even if the value is unchanged. The new value is stored first, so a directly connected
// slot already reads it.
void ExternalWork::setAwaiting(std::shared_ptr<ExternalPlan> plan) {
    awaiting_ = std::move(plan);
    emit awaitingChanged();
}

void ExternalWork::setLast(std::shared_ptr<ExternalPlan> plan) {
    last_ = std::move(plan);
    emit lastChanged();
}

void ExternalWork::setRevision(std::int64_t value) {
    revision_ = value;
    emit revisionChanged();
}

// Reduces a response to one line of text. An error wins over a job, so a failed call logs its code
// word and message even if a job is attached. A call without a job logs "ok", and one with a job
// logs the job's state word, for example "Analyse läuft" for a running job. The code word is found
// by using the enum value as an index, so the name table must stay in enumerator order, starting
// at zero.
void ExternalActivityLog::record(const std::string& client, const CommandRequest& request,
                                 const CommandResponse& response) {
    std::string result;
    if (response.error)
        result =
            std::string(
                Base::JSON::EnumNames<CommandErrorCode>::table[static_cast<std::size_t>(response.error->code)]
                    .second) +
            " · " + response.error->message;
    else if (!response.job)
        result = "ok";
    else
        result = jobStateWord(response.job->state);
    note(client, request.action, result, response.ok, Base::Date::now());
}

// Newest entries are at the front. A call that matches the front entry in client, action and
// result is folded into it: three equal calls in a row leave one entry with count 3, while A, B, A
// leaves three entries. The ok flag isn't part of the comparison, but the latest value is stored.
void ExternalActivityLog::note(const std::string& client, const std::string& action,
                               const std::string& result, bool ok, Base::Date time) {
    // Changed in place: a copy of 200 entries per call would be most of a request's cost.
    emit aboutToChange();
    if (!entries_.empty() && entries_.front().client == client && entries_.front().action == action &&
        entries_.front().result == result) {
        // The new entry is built completely before it is assigned, so the count read here is still
        // the old one. It gets a new id and the latest time.
        entries_.front() =
            Entry{Base::UUID::random(), time, client, action, result, ok, entries_.front().count + 1};
    } else {
        // Inserting at the front makes the resize below cut off the oldest entry.
        entries_.insert(entries_.begin(), Entry{Base::UUID::random(), time, client, action, result, ok, 1});
        if (entries_.size() > limit)
            entries_.resize(limit);
    }
    emit entriesChanged();
}

// ---- the host ----

CommandAPIHost::Ran::Ran(const Commands::Job& job) : output(JSONCoding::valueOf(job)), job(job.reference()) {}

CommandAPIHost::CommandAPIHost(StudioStore& store)
    : store_(store), work_(std::make_unique<ExternalWork>()),
      activity_(std::make_unique<ExternalActivityLog>()) {
    // Only the interval is set here; constructing the host doesn't start the timer.
    watch_.setInterval(1000);
    // anchor_ is the context object, so Qt drops the connection when it is destroyed and the
    // captured this isn't used afterwards. Each tick is useful only while a plan awaits a
    // decision, so the timer stops itself otherwise.
    QObject::connect(&watch_, &QTimer::timeout, &anchor_, [this] {
        if (!work_->awaiting()) {
            watch_.stop();
            return;
        }
        // The sweep can end the wait, so the slot is tested again right after it instead of one
        // second later.
        sweep();
        if (!work_->awaiting())
            watch_.stop();
    });
}

CommandAPIHost::~CommandAPIHost() = default;

const PodcastCore::Session& CommandAPIHost::session() const { return store_.session(); }
std::int64_t CommandAPIHost::sessionRevision() const { return store_.sessionRevision(); }
const Base::UUID& CommandAPIHost::documentID() const { return store_.documentID(); }
const std::string& CommandAPIHost::workRoot() const { return store_.workRoot(); }
const std::string& CommandAPIHost::status() const {
    return studioStatus(store_).status();
}
bool CommandAPIHost::isRecording() const { return store_.isRecording(); }
bool CommandAPIHost::hasAudio() const { return store_.hasAudio(); }
QThreadPool& CommandAPIHost::analysisPool() const { return store_.workerPool(); }
Platform::SettingsStore& CommandAPIHost::settingsStore() const { return store_.settingsStore(); }

const AudioFileSupport::AudioExportSettings& CommandAPIHost::exportSettings() const {
    return audioExport(store_).settings();
}

std::shared_ptr<AutopilotCore::FillerWordRecognizing> CommandAPIHost::fillerRecognizer() const {
    return KorvelPodcast::assistant(store_).fillers.recognizer;
}

// Tied to anchor_, so the callback can't outlive the host's anchor. The returned connection lets
// the caller disconnect earlier.
QMetaObject::Connection CommandAPIHost::watchRecording(std::function<void()> changed) {
    return QObject::connect(&store_, &StudioStore::isRecordingChanged, &anchor_, std::move(changed));
}

// The new policy is installed before anything is withdrawn, so code that runs during the
// withdrawal already sees the reduced rights.
void CommandAPIHost::setPolicy(CommandPolicy policy) {
    CommandPolicy old = std::exchange(policy_, std::move(policy));
    // True only for a right that was granted before and is missing now. Going from {analyze,
    // write} to {analyze} loses write; granting more, or setting the same policy again, withdraws
    // nothing. If both rights go at once, the write message is used and withdrawAll runs once.
    auto lost = [&](CommandPermission p) { return old.granted.count(p) && !policy_.granted.count(p); };
    if (lost(CommandPermission::write))
        withdrawAll("Änderungen sind in Brisolette Pro nicht mehr erlaubt.");
    else if (lost(CommandPermission::analyze))
        withdrawAll("Analysen sind in Brisolette Pro nicht mehr erlaubt.");
}

// Empty until startup reports the session ready. The gate check and the response both take their
// context from here, so a client compares its project id and revision with the same source that it
// got them from.
std::optional<CommandContext> CommandAPIHost::context() const {
    if (!startup(store_).sessionReady())
        return std::nullopt;
    return CommandContext{store_.documentID(), store_.sessionRevision()};
}

// Tells whether the last recorded write can still be undone as it stands. The same document must
// be open, the undo stack must not be empty and the session must equal the state right after that
// write. Any later edit that leaves the session different makes this null, so an undo can't hit
// someone else's change. Only the newest write is considered; older ones are not searched.
std::shared_ptr<const CommandAPIHost::Write> CommandAPIHost::undoableWrite() const {
    if (writes_.empty())
        return nullptr;
    const auto& newest = writes_.back();
    if (newest->projectID != store_.documentID() || undoCounts(store_).undoCount() <= 0 ||
        !(store_.session() == newest->after))
        return nullptr;
    return newest;
}

// Throws instead of returning a flag, so a handler can call it first and go on only if editing is
// possible. The message tells recording apart from any other operation in progress.
void CommandAPIHost::requireFreeEditor() const {
    if (store_.canEdit())
        return; // the assistant's running order does not exist in this app yet
    throw CommandError(CommandErrorCode::busy,
                       store_.isRecording() ? "Während der Aufnahme sind Änderungen gesperrt."
                                            : "Gerade läuft ein anderer Vorgang. Danach erneut versuchen.");
}

// Translates an engine error into one the client can act on. Kinds that blame the input carry the
// parameter path; busy, unavailable and failed kinds don't, because changing the parameter
// wouldn't help.
CommandError CommandAPIHost::mapped(const std::exception& error, const std::string& path) {
    if (const auto* assistant = dynamic_cast<const PodcastCore::AssistantError*>(&error)) {
        using Kind = PodcastCore::AssistantError::Kind;
        std::string message = assistant->message();
        switch (assistant->kind) {
        case Kind::notUnderstood:
        case Kind::incomplete:
        case Kind::ambiguous:
        case Kind::outOfRange:
            return CommandError::invalid(path, message);
        case Kind::missingContext:
            return CommandError(CommandErrorCode::invalidParameter, message,
                                std::vector<CommandIssue>{{path, message}});
        case Kind::notAllowed:
            return CommandError(CommandErrorCode::busy, message);
        case Kind::unavailable:
            return CommandError(CommandErrorCode::notAvailable, message);
        case Kind::failed:
            return CommandError(CommandErrorCode::failed, message);
        }
    }
    // Any other exception is blamed on the parameter at path as well. This suits code that
    // evaluates that parameter; respond() itself reports unexpected exceptions as failed instead.
    std::string message = failureText(error);
    return CommandError(CommandErrorCode::invalidParameter, message,
                        std::vector<CommandIssue>{{path, message}});
}

// Collects the tracks that have text from either kind of transcript. A set is used because one
// track may appear in both, and it must count once.
std::set<Base::UUID> CommandAPIHost::transcribed(const Session& session) {
    std::set<Base::UUID> result;
    for (const auto& t : session.transcripts)
        result.insert(t.trackID);
    // A source transcript may have no track; those are skipped.
    for (const auto& t : session.sourceTranscripts)
        if (t.sourceTrackID)
            result.insert(*t.sourceTrackID);
    return result;
}

// ---- the request road ----

void CommandAPIHost::respond(CommandRequest request, std::shared_ptr<CommandCancellation> cancellation,
                             std::string client, Responder done) {
    // Shared because a handler may answer after respond() has returned; a queued poll then keeps
    // the request alive.
    auto r = std::make_shared<Request>();
    r->request = std::move(request);
    // A missing token is replaced by a fresh one, so later steps can use it without a null test.
    r->cancellation = cancellation ? std::move(cancellation) : std::make_shared<CommandCancellation>();
    r->client = std::move(client);
    r->done = std::move(done);
    try {
        // Runs ahead of the checks and the handler, so they see jobs and plans in their swept
        // state. It is inside the try block, so a throw here still yields a response.
        sweep();
        const auto& transcriptCommands = TranscriptAccess::commands();
        // Switched-off transcript sharing is answered before the gate, so the client gets this
        // refusal and not one about its parameters or rights. An action without a descriptor falls
        // through to the gate.
        if (!sharesTranscriptText && transcriptCommands.count(r->request.action)) {
            if ((r->refusedDescriptor = CommandRegistry::descriptor(r->request.action))) {
                // Points into refusedDescriptor, which is stored in the request so that the
                // pointer is still valid when finish() reads the version.
                r->descriptor = &*r->refusedDescriptor;
                return finish(r, std::nullopt, TranscriptAccess::denied(*r->descriptor));
            }
        }
        auto prepared = CommandGate::prepare(r->request, policy_);
        if (!prepared)
            return finish(r, std::nullopt, prepared.error());
        r->prepared = std::move(prepared).value();
        // Points into r->prepared, so it must be set after the move above, and prepared must not
        // be replaced while the request lives.
        r->descriptor = &r->prepared->descriptor;
        // Done after the gate because the check needs the descriptor. A refusal here means that
        // the handler never starts.
        if (auto refused = CommandGate::checkContext(r->request, *r->descriptor, context()))
            return finish(r, std::nullopt, *refused);
        r->cancellation->check();
        dispatch(r);
    } catch (const CommandError& error) {
        // Caught ahead of the general case, so the error keeps its own code and issues instead of
        // becoming a plain failure.
        finish(r, std::nullopt, error);
    } catch (const std::exception& error) {
        finish(r, std::nullopt, CommandError(CommandErrorCode::failed, failureText(error)));
    } catch (...) {
        // Covers thrown values that aren't std::exception, so these too end in an answer.
        finish(r, std::nullopt, CommandError(CommandErrorCode::failed, "Unbekannter Fehler."));
    }
}

const CommandAPIHost::Routes& CommandAPIHost::routes() {
    // A function-local static: the table is built on the first call, exactly once even with
    // several threads, and is read-only afterwards.
    static const Routes table = [] {
        Routes rows;
        addReadRoutes(rows);
        addPlanRoutes(rows);
        addMediaRoutes(rows);
        addSessionRoutes(rows);
        addTranscriptRoutes(rows);
        addAnalysisRoutes(rows);
        addSequenceRoutes(rows);
        addEditingRoutes(rows);
        return rows;
    }();
    return table;
}

// Empty means that the command has a route. Commands known to the registry but without a handler
// get a notAvailable error with a machine-readable reason, so a client can tell this from a
// temporary refusal.
std::optional<CommandError> CommandAPIHost::unbound(const std::string& id) {
    if (routes().contains(id))
        return std::nullopt;
    return CommandError(CommandErrorCode::notAvailable,
                        "„" + id + "“ ist in dieser App noch nicht angebunden.", std::nullopt,
                        std::map<std::string, std::string>{{"reason", "not_offered"}});
}

// The throw is turned into a response by respond(). Since a missing route has been ruled out, at()
// below can't fail.
void CommandAPIHost::dispatch(const std::shared_ptr<Request>& r) {
    if (auto refusal = unbound(r->prepared->descriptor.id))
        throw *refusal;
    // An empty result means that the handler has taken over the duty to call finish(). A handler
    // that returns nothing without arranging this leaves the client waiting.
    if (std::optional<Ran> ran = routes().at(r->prepared->descriptor.id)(*this, r))
        finish(r, std::move(ran), std::nullopt);
}

void CommandAPIHost::addReadRoutes(Routes& rows) {
    using namespace Commands;
    rows[SessionGetInfo::id()] = [](CommandAPIHost& host,
                                    const std::shared_ptr<Request>&) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(host.sessionInfo()));
    };
    rows[TracksList::id()] = [](CommandAPIHost& host, const std::shared_ptr<Request>&) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(TracksList::Output{host.tracks()}));
    };
    rows[ClipsList::id()] = [](CommandAPIHost& host,
                               const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        return Ran(JSONCoding::valueOf(host.clips(r->prepared->decode<ClipsList::Input>())));
    };
    // Waiting for a job answers later, from its poll.
    rows[JobsStatus::id()] = [](CommandAPIHost& host,
                                const std::shared_ptr<Request>& r) -> std::optional<Ran> {
        // Two uses in one command: without a job id it lists recent jobs at once, with one it
        // reports that job and may wait for it.
        auto input = r->prepared->decode<JobsStatus::Input>();
        if (!input.jobID) {
            JobsStatus::Output out;
            const auto& jobs = host.work_->jobs();
            // Walks backwards because new jobs are appended, so the newest come first and the cap
            // cuts off the oldest.
            for (auto it = jobs.rbegin();
                 it != jobs.rend() && out.jobs.size() < std::size_t(CommandLimits::listedJobs); ++it)
                out.jobs.push_back(host.output(**it));
            return Ran(JSONCoding::valueOf(out));
        }
        auto job = host.work_->job(input.jobID);
        if (!job)
            throw CommandError::invalid("jobID", unknownJobText());
        // Only a positive wait on a job that isn't final moves the deadline ahead: waitSeconds 5
        // gives five seconds from now. A final job isn't waited for, since no further progress is
        // expected.
        Base::Date deadline = host.now();
        if (input.waitSeconds && *input.waitSeconds > 0 && !isFinal(job->state))
            deadline = Base::Date{Base::Date::now().secondsSinceReference + *input.waitSeconds};
        // The version at this moment is the yardstick: the poll answers as soon as the job's
        // version differs from it. The empty return tells dispatch() not to answer.
        host.pollStatus(r, job, job->version, deadline);
        return std::nullopt;
    };
}

// One look at a waited-for job; the next look is queued 0.1 s later on the GUI thread's loop.
void CommandAPIHost::pollStatus(const std::shared_ptr<Request>& r, std::shared_ptr<ExternalJob> job,
                                std::int64_t version, Base::Date deadline) {
    try {
        // Waiting goes on only while all three hold: job unchanged, time left, not cancelled. A
        // wait of 0.25 s looks at about 0, 0.1, 0.2 and 0.3 s and answers at the last one. Running
        // out of time or being cancelled isn't an error here; the client gets the job's current
        // state.
        if (job->version == version && Base::Date::now() < deadline && !r->cancellation->isCancelled()) {
            // The lambda holds shared pointers to the request and the job, so trimming the job
            // list can't pull the job away in mid-wait. With anchor_ as context, a pending look is
            // dropped once the anchor is gone.
            QTimer::singleShot(100, &anchor_, [this, r, job, version, deadline] {
                try {
                    // Sweeping first lets a change it makes to the job show up in the look that
                    // follows.
                    sweep();
                } catch (...) {
                    // the sweep never fails a request
                }
                pollStatus(r, job, version, deadline);
            });
            return;
        }
        Commands::JobsStatus::Output out{{output(*job)}};
        Ran ran(JSONCoding::valueOf(out));
        ran.job = out.jobs.front().reference(); // asked for one job by its id
        finish(r, std::move(ran), std::nullopt);
    } catch (const CommandError& error) {
        finish(r, std::nullopt, error);
    } catch (const std::exception& error) {
        finish(r, std::nullopt, CommandError(CommandErrorCode::failed, failureText(error)));
    }
}

// Takes a result, an error or neither, and an error wins over a result. The action and request id
// are echoed so that the client can match the answer to its call.
void CommandAPIHost::finish(const std::shared_ptr<Request>& r, std::optional<Ran> ran,
                            std::optional<CommandError> error) {
    CommandResponse response;
    response.action = r->request.action;
    response.requestID = r->request.requestID;
    // No descriptor exists when the gate refused the request, so the version then keeps its
    // default.
    if (r->descriptor)
        response.version = r->descriptor->version;
    // JSON has no NaN or infinity, so an output containing one is turned into an error here rather
    // than breaking the encoding later.
    if (ran && !error) {
        try {
            JSONCoding::requireFinite(ran->output);
        } catch (const std::exception& failure) {
            error = CommandError(CommandErrorCode::failed, failure.what());
        }
    }
    // Tested again because the finiteness check may have just set the error.
    if (ran && !error) {
        response.ok = true;
        response.output = std::move(ran->output);
        response.job = ran->job;
        // Only write commands report on undo; for others the field stays absent, which differs
        // from "can't be undone".
        if (r->descriptor && r->descriptor->permission == CommandPermission::write)
            response.undo = CommandResponse::Undo{undoableWrite() != nullptr};
    } else {
        // With neither result nor error the client still gets a failure, never an empty response.
        response.error = error ? std::move(*error) : CommandError(CommandErrorCode::failed, "Keine Antwort.");
    }
    // Read after the command has run, so a write's answer carries the new revision for the
    // client's next request.
    response.context = context();
    // Texts from below (file errors, the engines' reasons) may name folders; the client reads none.
    withoutPaths(response, privatePlaces(store_.workRoot()));
    // The responder is optional; calling an empty std::function would throw.
    auto done = std::move(r->done);
    if (done)
        done(std::move(response));
}

// ---- reads ----

Commands::SessionGetInfo::Output CommandAPIHost::sessionInfo() const {
    // A copy, so all the figures taken from it belong to one state of the session.
    const Session session = store_.session();
    auto visible = session.visibleAudioTracks();
    auto transcribedSet = transcribed(session);
    Commands::SessionGetInfo::Output out;
    out.projectID = store_.documentID();
    out.revision = store_.sessionRevision();
    out.title = session.title;
    if (const auto& url = store_.projectURL()) {
        // Only the part after the last slash goes out, "a/b.x" becoming "b.x", so the client
        // learns the document's name and not its folder.
        auto slash = url->find_last_of('/');
        out.documentName = slash == std::string::npos ? *url : url->substr(slash + 1);
    }
    out.unsavedChanges = store_.dirty();
    out.sessionFormatVersion = session.version;
    // Must match the constant used by seconds(), or a client converting frames itself would get
    // different times.
    out.timebase = 48000;
    // An empty session reports one frame rather than zero, so a client can divide by the duration.
    out.durationFrames = std::max<std::int64_t>(1, session.duration());
    out.durationSeconds = seconds(out.durationFrames);
    out.cursorFrames = store_.cursor();
    out.cursorSeconds = seconds(out.cursorFrames);
    out.audioTracks = static_cast<std::int64_t>(visible.size());
    out.monoTracks = session.monoCount();
    out.stereoTracks = session.stereoCount();
    // Clips and transcripts are counted over the visible tracks only, in line with the track count
    // above.
    for (const auto& t : visible) {
        out.audioClips += static_cast<std::int64_t>(t.clips.size());
        if (transcribedSet.count(t.id))
            ++out.transcribedTracks;
    }
    out.videoEnabled = session.video.enabled;
    out.videoTracks = static_cast<std::int64_t>(session.video.tracks.size());
    out.videoClips = static_cast<std::int64_t>(session.video.clips.size());
    out.chapters = static_cast<std::int64_t>(session.chapters.size());
    out.state.playing = store_.isPlaying();
    out.state.recording = store_.isRecording();
    out.state.canEdit = store_.canEdit();
    out.state.canUndo = undoCounts(store_).undoCount() > 0;
    out.state.canRedo = undoCounts(store_).redoCount() > 0;
    out.state.assistantRunning = KorvelPodcast::assistant(store_).running().has_value();
    return out;
}

std::vector<Commands::TracksList::Track> CommandAPIHost::tracks() const {
    const Session session = store_.session();
    auto edit = store_.editTrackIDs();
    auto transcribedSet = transcribed(session);
    std::vector<Commands::TracksList::Track> out;
    std::int64_t number = 0;
    // Numbers run from 1 over the visible tracks, so they follow the current order and can change
    // after an edit; the id is the stable handle.
    for (const auto& t : session.visibleAudioTracks()) {
        Commands::TracksList::Track track;
        track.id = t.id;
        track.number = ++number;
        track.name = t.name;
        track.channels = t.channels;
        track.kind = t.detachedVideoTrackID ? "videoAudio" : "audio";
        track.mute = t.mute;
        track.solo = t.solo;
        track.armed = t.armed;
        track.volumeDB = t.volumeDB;
        track.pan = t.pan;
        // Any route outside 1 to 4 leaves the subgroup absent.
        if (t.route >= 1 && t.route <= 4)
            track.subgroup = t.route;
        track.clipCount = static_cast<std::int64_t>(t.clips.size());
        // Selected here means belonging to the store's edit tracks, the same source that clips()
        // uses for its selection.
        track.selected = edit.count(t.id) > 0;
        track.transcribed = transcribedSet.count(t.id) > 0;
        out.push_back(std::move(track));
    }
    return out;
}

Commands::ClipsList::Output CommandAPIHost::clips(const Commands::ClipsList::Input& input) const {
    using Clip = Commands::ClipsList::Clip;
    const Session session = store_.session();
    auto visible = session.visibleAudioTracks();
    // Only visible audio tracks are accepted. An unknown id is an error, so the client can't
    // mistake it for a track without clips.
    if (input.trackID &&
        std::none_of(visible.begin(), visible.end(), [&](const auto& t) { return t.id == *input.trackID; }))
        throw CommandError::invalid("trackID", "Diese Audiospur gibt es nicht.");

    // Merges four sources: the multiple selections and the single selected clip, for audio and
    // video. The single ones are added separately so that a clip counts as selected even if its
    // group doesn't contain it; the set absorbs duplicates.
    std::set<Base::UUID> selected = store_.selection().selectedTimelineClips();
    selected.insert(store_.selection().selectedVideoClips().begin(),
                    store_.selection().selectedVideoClips().end());
    if (store_.selection().selectedClip())
        selected.insert(*store_.selection().selectedClip());
    if (store_.selection().selectedVideoClip())
        selected.insert(*store_.selection().selectedVideoClip());

    std::vector<Clip> listing;
    for (const auto& t : visible) {
        std::vector<PodcastCore::Clip> ordered(t.clips.begin(), t.clips.end());
        std::vector<std::pair<std::string, std::size_t>> keys;
        // Clips with equal starts are ordered by id. Without this tie-break their order could
        // differ between calls, and paging might repeat or skip a clip.
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            if (a.start != b.start)
                return a.start < b.start;
            return a.id.text() < b.id.text();
        });
        for (const auto& c : ordered) {
            Clip clip;
            clip.id = c.id;
            clip.kind = "audio";
            clip.trackID = t.id;
            clip.trackName = t.name;
            clip.name = c.name;
            clip.startFrames = c.start;
            clip.lengthFrames = c.length;
            // The end is exclusive: start 48000 and length 24000 give 72000, or 1.5 s, which is
            // also where an adjoining clip would start.
            clip.endFrames = c.start + c.length;
            clip.sourceOffsetFrames = c.offset;
            clip.startSeconds = seconds(clip.startFrames);
            clip.endSeconds = seconds(clip.endFrames);
            clip.fadeInFrames = c.fadeIn;
            clip.fadeOutFrames = c.fadeOut;
            clip.gainDB = c.gainDB;
            clip.selected = selected.count(c.id) > 0;
            listing.push_back(std::move(clip));
        }
    }
    std::vector<PodcastCore::VideoClip> videoClips = session.video.clips;
    // Grouped by track first, then ordered as the audio clips are, so the whole listing has a
    // fixed order for paging.
    std::sort(videoClips.begin(), videoClips.end(), [](const auto& a, const auto& b) {
        if (a.trackID != b.trackID)
            return a.trackID < b.trackID;
        if (a.start != b.start)
            return a.start < b.start;
        return a.id.text() < b.id.text();
    });
    for (const auto& c : videoClips) {
        Clip clip;
        clip.id = c.id;
        clip.kind = "video";
        clip.videoTrackID = c.trackID;
        // A clip whose track has no entry is still listed, under a made-up name such as "Video 3".
        auto track = std::find_if(session.video.tracks.begin(), session.video.tracks.end(),
                                  [&](const auto& v) { return v.id == c.trackID; });
        clip.trackName =
            track != session.video.tracks.end() ? track->name : "Video " + std::to_string(c.trackID);
        clip.name = c.name;
        clip.startFrames = c.start;
        clip.lengthFrames = c.length;
        clip.endFrames = c.start + c.length;
        clip.sourceOffsetFrames = c.offset;
        clip.startSeconds = seconds(clip.startFrames);
        clip.endSeconds = seconds(clip.endFrames);
        clip.selected = selected.count(c.id) > 0;
        listing.push_back(std::move(clip));
    }

    // Holds pointers into listing, which must not grow or be reordered from here on, or they would
    // dangle.
    std::vector<const Clip*> kept;
    for (const auto& clip : listing) {
        // A track filter takes precedence over includeVideo. Video clips have no trackID, so they
        // never match it and drop out by themselves.
        if (input.trackID) {
            if (clip.trackID != input.trackID)
                continue;
        } else if (input.includeVideo == false && clip.kind != "audio") {
            continue;
        }
        // These flags are optional and are compared with a definite value: leaving out
        // selectedOnly keeps unselected clips, just as leaving out includeVideo keeps video.
        if (input.selectedOnly == true && !clip.selected)
            continue;
        kept.push_back(&clip);
    }

    Commands::ClipsList::Output out;
    // Counted after filtering but before paging, so a client can work out how many pages to
    // expect.
    out.total = static_cast<std::int64_t>(kept.size());
    out.offset = input.offset.value_or(0);
    // An offset at or past the end gives an empty page, not an error. With 25 clips, offset 20 and
    // limit 10, the end is capped at 25, five clips are returned and hasMore is false; offset 10
    // returns ten and hasMore is true.
    if (out.offset < out.total) {
        std::int64_t end =
            std::min(out.total, out.offset + input.limit.value_or(CommandLimits::defaultClipPageSize));
        for (std::int64_t i = out.offset; i < end; ++i)
            out.clips.push_back(*kept[static_cast<std::size_t>(i)]);
    }
    out.hasMore = out.offset + static_cast<std::int64_t>(out.clips.size()) < out.total;

    auto& selection = out.selection;
    // The selection is built from the full listing, not from the filtered page, so it is the same
    // whichever page or filter was asked for. The set of listed ids keeps a selected clip that
    // isn't in the listing from being named as primary; audio is tried before video.
    std::set<Base::UUID> listed;
    for (const auto& clip : listing) {
        listed.insert(clip.id);
        if (clip.selected)
            selection.clipIDs.push_back(clip.id);
    }
    // The clips a clip edit would act on: not tracked by this app yet, so none.
    if (store_.selection().selectedClip() && listed.count(*store_.selection().selectedClip()))
        selection.primaryClipID = store_.selection().selectedClip();
    else if (store_.selection().selectedVideoClip() && listed.count(*store_.selection().selectedVideoClip()))
        selection.primaryClipID = store_.selection().selectedVideoClip();
    auto edit = store_.editTrackIDs();
    for (const auto& t : visible)
        if (edit.count(t.id))
            selection.trackIDs.push_back(t.id);
    selection.videoTrackIDs.assign(store_.selection().selectedVideoTracks().begin(),
                                   store_.selection().selectedVideoTracks().end());
    if (auto range = store_.editRange())
        selection.range = Commands::ClipsList::Range{range->lower, range->upper, seconds(range->lower),
                                                     seconds(range->upper)};
    selection.cursorFrames = store_.cursor();
    selection.cursorSeconds = seconds(selection.cursorFrames);
    return out;
}

// ---- records on the wire ----

std::string CommandAPIHost::isoTime(Base::Date date) {
    // Floor rounds down on both sides of the epoch: 1.9 becomes 1 and -0.5 becomes -1, where a
    // plain cast would give 0. An input of 0 prints as 1970-01-01T00:00:00Z.
    auto unix = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm utc{};
    // The reentrant form writes into the local struct, so calls on other threads can't overwrite
    // it.
    gmtime_r(&unix, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Progress is passed on only while the job runs or executes; a leftover value on a waiting or
// finished job would mislead the client.
Commands::Job CommandAPIHost::output(const ExternalJob& job) const {
    bool moving = job.state == CommandJobState::running || job.state == CommandJobState::executing;
    std::optional<Commands::PlanSummary> plan;
    // The plan is looked up by id at this moment, so its state is current. If it has been trimmed
    // from the list, the job is sent without a summary.
    if (auto kept = work_->plan(job.planID))
        plan = summary(*kept);
    return Commands::Job(job.id, job.action, job.kind, job.state, job.message,
                         moving ? job.progress : std::nullopt, isoTime(job.created), isoTime(job.updated),
                         std::move(plan), job.execution, job.synchronization, job.speakerActivity, job.error,
                         job.transcript, job.sequence, job.loudness);
}

// Gives counts instead of the changes and tracks themselves, which keeps job answers small however
// large the plan is.
Commands::PlanSummary CommandAPIHost::summary(const ExternalPlan& plan) const {
    Commands::PlanSummary s;
    s.planID = plan.id;
    s.action = plan.action;
    s.title = plan.title;
    s.summary = plan.summary;
    s.state = plan.state;
    s.risk = plan.risk;
    s.projectID = plan.projectID;
    s.expectedRevision = plan.revision;
    s.changeCount = static_cast<std::int64_t>(plan.changes.size());
    s.trackCount = static_cast<std::int64_t>(plan.tracks.size());
    s.createdAt = isoTime(plan.created);
    s.expiresAt = isoTime(plan.expires);
    return s;
}

// Lists what is new or different in the second state. It walks that state only, so a track that
// was removed doesn't appear.
std::vector<Commands::PlanTrack> CommandAPIHost::touched(const Session& from, const Session& to) {
    std::vector<Commands::PlanTrack> out;
    for (const auto& t : to.visibleAudioTracks()) {
        // Searches all of the earlier tracks, not just the visible ones, so a track isn't taken
        // for new merely because it was hidden before.
        auto before =
            std::find_if(from.tracks.begin(), from.tracks.end(), [&](const auto& f) { return f.id == t.id; });
        if (before == from.tracks.end() || !(*before == t))
            out.push_back({"audio", t.id, std::nullopt, t.name});
    }
    // Tells only whether a track has a multicam cut at all. A cut that moves in time on a track
    // with cuts before and after doesn't count as a difference.
    auto hasCut = [](const Session& s, std::int64_t track) {
        const auto& cuts = s.video.multicam.cuts;
        return std::any_of(cuts.begin(), cuts.end(), [&](const auto& c) { return c.trackID == track; });
    };
    for (const auto& v : to.video.tracks) {
        // A video track counts as touched through its clips or by gaining its first or losing its
        // last cut. A changed name alone isn't reported, unlike for audio, where the whole track
        // is compared.
        bool differs =
            !(from.video.clipsOn(v.id) == to.video.clipsOn(v.id)) || hasCut(from, v.id) != hasCut(to, v.id);
        if (differs)
            out.push_back({"video", std::nullopt, v.id, v.name});
    }
    return out;
}

} // namespace KorvelPodcast
