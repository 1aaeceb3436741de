#pragma once

// The executor of every Command API request of the app: the gate, the dispatch, the read commands, the
// in-memory plans, jobs and calls of this run, and the approval of changes by the producer. It lives on
// the GUI thread beside the store and holds no lock; the only object shared with other threads is the
// request's CommandCancellation.
//
// respond(request, cancellation, client, done) passes the sweep, the transcript-text gate, CommandGate::prepare,
// checkContext and the cancellation flag, dispatches by id and answers through done, at once but for a jobs.status
// with waitSeconds, which looks again from a single-shot QTimer (no nested event loop); nothing escapes as an
// exception, and an output with a non-finite number is "failed".
//
// The dispatch is a table of id → handler rows (routes(), built once): each family file adds its rows
// (addReadRoutes, addPlanRoutes, addSequenceRoutes, …), so a new command family is a new file and one line in
// routes(). The analysis, sequence, editing and transcript files read the store only through the host's readings
// (session(), sessionRevision(), status(), …), so they compile without its header. A handler returns its output, or
// nothing when it answers later; an id without a row answers from unbound (reason not_offered). The external access
// service sets the host's policy when the permission changes or the server starts. Timers and queued calls hang on a
// private QObject, so none runs after the host is gone; the tests' HostFixture drives everything through respond.
//
// ExternalPlan::Work holds Rename, UndoLastWrite, Insert (the store's prepared SessionMediaInsertion, shared,
// installed unchanged through perform inside the verified undo group), Open, ExportAudio, ExportVideo and Save. The
// last four are the studio's own operations, no undo step: confirm hands them to run with a completion, and
// concluded ends plan and job the way a synchronous edit ends; completions hold a QPointer to the host's anchor.
// Save waits for the StoreJob of saveProject(false). Open polls isBusy from a QTimer on the anchor up to
// openWaitLimitMs, stoppable through the job's stopExecution (jobs.cancel).

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/Date.hpp"
#include "Base/UUID.hpp"
#include "CommandAPI/AnalysisCommands.hpp"
#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTypes.hpp"
#include "CommandAPI/Commands.hpp"
#include "CommandAPI/EditingCommands.hpp"
#include "CommandAPI/MediaCommands.hpp"
#include "CommandAPI/PlanCommands.hpp"
#include "CommandAPI/SequenceCommands.hpp"
#include "CommandAPI/SessionCommands.hpp"
#include "CommandAPI/TranscriptCommands.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/RecentSessionList.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "PodcastCore/Video/VideoExportSettings.hpp"
#endif

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace AutopilotCore {
class FillerWordRecognizing;
class TranscriptionEngine;
} // namespace AutopilotCore

namespace Platform {
class SettingsStore;
} // namespace Platform

namespace KorvelPodcast {

class StudioStore;
struct SessionMediaInsertion;

// The German word for a plan state, as the activity list and the approval panel show it.
std::string planStateWord(CommandAPI::PlanState state);
// The German word for a job state, as the activity list shows an analysis outcome.
std::string jobStateWord(CommandAPI::CommandJobState state);

// One proposed change and everything needed to show, confirm, re-check and execute it. Shared: the plan
// list, the waiting slot and running work see the same object.
class ExternalPlan final {
  public:
    struct Rename {
        Base::UUID trackID;
        std::string name;
        bool operator==(const Rename&) const = default;
    };
    struct UndoLastWrite {
        bool operator==(const UndoLastWrite&) const = default;
    };
    // A pool medium placed on the timeline: the store's prepared insertion, installed unchanged.
    struct Insert {
        std::shared_ptr<const SessionMediaInsertion> insertion;
        bool operator==(const Insert&) const = default;
    };
    struct Open {
        Base::UUID sessionID;
        std::string url;
        bool operator==(const Open&) const = default;
    };
    struct ExportAudio {
        AudioFileSupport::AudioExportSettings settings;
        bool operator==(const ExportAudio&) const = default;
    };
    struct ExportVideo {
        PodcastCore::VideoExportSettings settings;
        bool operator==(const ExportVideo&) const = default;
    };
    struct Save {
        bool operator==(const Save&) const = default;
    };
    // The analyses' edits: the session to install and the status after it.
    struct Fillers {
        PodcastCore::Session next;
        std::string message;
        bool ripple = false; // some removal closes its gap
        bool operator==(const Fillers&) const = default;
    };
    struct Pauses {
        PodcastCore::Session next;
        std::string message;
        bool operator==(const Pauses&) const = default;
    };
    struct Silence {
        PodcastCore::Session next;
        std::string message;
        bool operator==(const Silence&) const = default;
    };
    // New clip gains (dB) towards a peak target (dBFS).
    struct Gains {
        std::map<Base::UUID, double> gains;
        double targetDB = -1;
        bool operator==(const Gains&) const = default;
    };
    // The chosen sync proposals, applied again at execution; resync pieces get ids named after `pieces`
    // (the plan's id), so that the result is the one planned.
    struct Sync {
        PodcastCore::MediaSyncPlan plan;
        std::set<Base::UUID> selected;
        bool editGroup = true;
        bool resyncDrift = true;
        Base::UUID pieces;
        bool operator==(const Sync&) const = default;
    };
    // Camera cuts that follow the speaker: the planner's outcome, whose session is installed as it is.
    struct SpeakerFollow {
        PodcastCore::SpeakerFollowOutcome outcome;
        bool operator==(const SpeakerFollow&) const = default;
    };
    // New source transcripts of the tracks, in place of theirs for those assets.
    struct Transcript {
        std::vector<PodcastCore::AssetTranscript> result;
        std::vector<Base::UUID> tracks;
        std::set<Base::UUID> assetIDs;
        bool operator==(const Transcript&) const = default;
    };
    struct Step;
    // The steps of a batch, performed in order inside one undo step.
    struct Sequence {
        std::vector<Step> steps;
        bool operator==(const Sequence& other) const;
    };
    using Work = std::variant<Rename, UndoLastWrite, Insert, Open, ExportAudio, ExportVideo, Save, Fillers,
                              Pauses, Silence, Gains, Sync, Sequence, SpeakerFollow, Transcript>;
    // One step of a batch: its work and the session it must leave.
    struct Step {
        std::int64_t number = 1;
        std::string action;
        std::string title;
        std::string done;
        Work work;
        PodcastCore::Session expected;
        bool operator==(const Step&) const = default;
    };

    ExternalPlan(std::string action, std::string title, std::string summary, std::string done,
                 CommandAPI::PlanRisk risk, Base::UUID projectID, std::int64_t revision,
                 PodcastCore::Session base, PodcastCore::Session expected, Work work,
                 std::vector<CommandAPI::Commands::PlanChange> changes,
                 std::vector<CommandAPI::Commands::PlanTrack> tracks, std::vector<std::string> notes,
                 Base::Date created, std::string client);

    // Takes over the content of the same change planned again; identity, state and times stay.
    void adopt(const ExternalPlan& other);

    const Base::UUID id;
    const std::string action;
    const std::string title;
    std::string summary;
    std::string done;
    const CommandAPI::PlanRisk risk;
    const Base::UUID projectID;
    std::int64_t revision;
    PodcastCore::Session base;
    PodcastCore::Session expected;
    Work work;
    std::vector<CommandAPI::Commands::PlanChange> changes;
    std::vector<CommandAPI::Commands::PlanTrack> tracks;
    std::vector<std::string> notes;
    CommandAPI::PlanState state = CommandAPI::PlanState::proposed;
    const Base::Date created;
    const Base::Date expires;
    const std::string client;
    std::optional<Base::UUID> confirmation;
    std::optional<std::string> notice;
    std::vector<CommandAPI::Commands::SequenceStep> steps;
    std::function<std::shared_ptr<ExternalPlan>()> rebuild;
};

// One analysis that runs, or one change that waits for the producer and is then executed.
class ExternalJob final {
  public:
    ExternalJob(std::string action, std::string kind, std::string client, CommandAPI::CommandJobState state,
                std::string message, Base::Date at);

    const Base::UUID id;
    const std::string action;
    const std::string kind; // "analysis" or "change"
    const std::string client;
    CommandAPI::CommandJobState state;
    std::string message;
    std::optional<double> progress;
    const Base::Date created;
    Base::Date updated;
    std::optional<Base::UUID> planID;
    std::optional<CommandAPI::Commands::Execution> execution;
    std::optional<CommandAPI::Commands::SyncReport> synchronization;
    std::optional<CommandAPI::Commands::SpeakerActivity> speakerActivity;
    std::optional<CommandAPI::Commands::TranscriptReport> transcript;
    std::optional<std::vector<CommandAPI::Commands::SequenceStep>> sequence;
    std::optional<CommandAPI::Commands::LoudnessReport> loudness;
    std::optional<CommandAPI::Commands::JobError> error;
    std::shared_ptr<AutopilotCore::PipelineCancellation> cancellation;
    // The running analysis' subscription to the recording flag; releasing it ends the subscription.
    std::shared_ptr<void> recordingWatch;
    std::function<void()> stopExecution;
    // Raised by every writer of state, message or results; jobs.status waits for it to move.
    std::int64_t version = 0;
};

// The plans and jobs of this run. Keeps 60 jobs and 30 plans, dropping only finished ones.
class ExternalWork final : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t keptJobs = 60;
    static constexpr std::size_t keptPlans = 30;

    void add(std::shared_ptr<ExternalJob> job);
    void add(std::shared_ptr<ExternalPlan> plan);
    std::shared_ptr<ExternalJob> job(const std::optional<Base::UUID>& id) const;
    std::shared_ptr<ExternalPlan> plan(const std::optional<Base::UUID>& id) const;
    // A plan came to an end: it leaves the waiting slot and becomes the last decided one.
    void decided(const std::shared_ptr<ExternalPlan>& plan);

    const std::shared_ptr<ExternalPlan>& awaiting() const { return awaiting_; }
    void setAwaiting(std::shared_ptr<ExternalPlan> plan);
    const std::shared_ptr<ExternalPlan>& last() const { return last_; }
    void setLast(std::shared_ptr<ExternalPlan> plan);
    std::int64_t revision() const { return revision_; }
    void setRevision(std::int64_t value);
    void bump() { setRevision(revision_ + 1); }

    const std::vector<std::shared_ptr<ExternalPlan>>& plans() const { return plans_; }
    const std::vector<std::shared_ptr<ExternalJob>>& jobs() const { return jobs_; }

  signals:
    void awaitingChanged();
    void lastChanged();
    void revisionChanged();

  private:
    std::shared_ptr<ExternalPlan> awaiting_;
    std::shared_ptr<ExternalPlan> last_;
    std::int64_t revision_ = 0;
    std::vector<std::shared_ptr<ExternalPlan>> plans_;
    std::vector<std::shared_ptr<ExternalJob>> jobs_;
};

// The calls clients made, newest first, at most 200; repeated calls merge into one entry.
class ExternalActivityLog final : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t limit = 200;

    struct Entry {
        Base::UUID id;
        Base::Date time;
        std::string client;
        std::string action;
        std::string result;
        bool ok = false;
        std::int64_t count = 1;
        bool operator==(const Entry&) const = default;
    };

    // Logged at the current system time.
    void record(const std::string& client, const CommandAPI::CommandRequest& request,
                const CommandAPI::CommandResponse& response);
    // Stores one entry, merging it with the newest when client, action and result repeat.
    void note(const std::string& client, const std::string& action, const std::string& result, bool ok,
              Base::Date time);

    const std::vector<Entry>& entries() const { return entries_; }

  signals:
    void aboutToChange();
    void entriesChanged();

  private:
    std::vector<Entry> entries_;
};

class CommandAPIHost final {
  public:
    // One executed API change that edit.undo can take back exactly.
    struct Write {
        const Base::UUID projectID;
        const std::string action;
        const std::string summary;
        const PodcastCore::Session before;
        const PodcastCore::Session after;
    };
    // What a dispatched command produced.
    struct Ran {
        CommandAPI::JSONValue output;
        std::optional<CommandAPI::CommandJobReference> job;
        explicit Ran(const CommandAPI::Commands::Job& job);
        explicit Ran(CommandAPI::JSONValue output) : output(std::move(output)) {}
    };
    using Responder = std::function<void(CommandAPI::CommandResponse)>;

    static constexpr std::size_t keptWrites = 50;
    static constexpr const char* appClient = "Brisolette Pro";

    explicit CommandAPIHost(StudioStore& store);
    ~CommandAPIHost();
    CommandAPIHost(const CommandAPIHost&) = delete;
    CommandAPIHost& operator=(const CommandAPIHost&) = delete;

    StudioStore& store() const { return store_; }

    const CommandAPI::CommandPolicy& policy() const { return policy_; }
    // Losing write withdraws waiting plans and running analyses; losing analyze stops the analyses.
    void setPolicy(CommandAPI::CommandPolicy policy);
    bool sharesTranscriptText = false;
    CommandAPI::ApprovalPolicy approvalPolicy = CommandAPI::ApprovalPolicy::alwaysAsk();
    ExternalWork& work() { return *work_; }
    ExternalActivityLog& activity() { return *activity_; }
    std::function<void()> presentApproval;
    std::function<Base::Date()> now = Base::Date::now;
    const std::vector<std::shared_ptr<const Write>>& writes() const { return writes_; }
    bool watching() const { return watch_.isActive(); }

    std::optional<CommandAPI::CommandContext> context() const;
    std::shared_ptr<const Write> undoableWrite() const;
    void requireFreeEditor() const;

    // The one entry of a request. Answers through `done` on the GUI thread, at once for every command
    // but a waiting jobs.status; never lets an exception out.
    void respond(CommandAPI::CommandRequest request,
                 std::shared_ptr<CommandAPI::CommandCancellation> cancellation, std::string client,
                 Responder done);

    static CommandAPI::CommandError mapped(const std::exception& error, const std::string& path);
    // The refusal of a registry command this app has no route for; none for a routed one.
    static std::optional<CommandAPI::CommandError> unbound(const std::string& id);
    static std::set<Base::UUID> transcribed(const PodcastCore::Session& session);

    // ---- reads ----
    CommandAPI::Commands::SessionGetInfo::Output sessionInfo() const;
    std::vector<CommandAPI::Commands::TracksList::Track> tracks() const;
    CommandAPI::Commands::ClipsList::Output clips(const CommandAPI::Commands::ClipsList::Input& input) const;

    // ---- records on the wire ----
    static std::string isoTime(Base::Date date);
    CommandAPI::Commands::Job output(const ExternalJob& job) const;
    CommandAPI::Commands::PlanSummary summary(const ExternalPlan& plan) const;
    static std::vector<CommandAPI::Commands::PlanTrack> touched(const PodcastCore::Session& from,
                                                                const PodcastCore::Session& to);

    // ---- approval ----
    void requireNothingWaiting() const;
    std::shared_ptr<ExternalJob> ask(const std::shared_ptr<ExternalPlan>& plan);
    void confirm(const Base::UUID& planID, bool automatic = false);
    void reject(const Base::UUID& planID);
    void stopExecution(const Base::UUID& planID);
    void withdrawAll(const std::string& reason);
    void withdraw(const std::set<std::string>& clients, const std::string& reason);
    void sweep();
    void end(const std::shared_ptr<ExternalPlan>& plan, CommandAPI::PlanState state,
             const std::optional<CommandAPI::CommandError>& error, const std::optional<std::string>& message);
    bool stillApplies(ExternalPlan& plan) const;

    // ---- execution ----
    CommandAPI::Commands::Execution execute(ExternalPlan& plan, ExternalJob& job);
    static PodcastCore::Session normalized(PodcastCore::Session session);

    // ---- rename and undo ----
    CommandAPI::Commands::Job planRename(const CommandAPI::Commands::TracksRename::Input& input,
                                         const std::string& client,
                                         const CommandAPI::CommandCancellation& cancellation);
    std::string checkedName(const Base::UUID& trackID, const std::string& name) const;
    std::shared_ptr<ExternalPlan> renamePlan(const Base::UUID& trackID, const std::string& name,
                                             const std::string& client) const;
    CommandAPI::Commands::Job planUndo(const std::string& client);
    std::shared_ptr<ExternalPlan> undoPlan(const Write& write, const std::string& client) const;
    CommandAPI::Commands::Execution undoLast();

    // ---- media, video sources, transcripts ----
    CommandAPI::Commands::VideoListSources::Output videoSources() const;
    CommandAPI::Commands::MediaList::Output media(const CommandAPI::Commands::MediaList::Input& input) const;
    CommandAPI::Commands::TranscriptSearch::Output
    searchTranscript(const CommandAPI::Commands::TranscriptSearch::Input& input) const;
    CommandAPI::Commands::TranscriptGet::Output
    readTranscript(const CommandAPI::Commands::TranscriptGet::Input& input) const;
    // The normal form both sides of a transcript search are compared in.
    static std::string searchable(const std::string& text);
    // The last word a match of `query` that begins inside word `from` reaches into.
    static std::optional<std::size_t> match(const std::string& query, const std::vector<std::string>& words,
                                            std::size_t from);
    // The optional frame range of a request; both absent gives none.
    std::optional<PodcastCore::EditRange> range(std::optional<std::int64_t> start,
                                                std::optional<std::int64_t> end) const;

    // ---- sessions ----
    CommandAPI::Commands::SessionList::Output recentSessions() const;
    CommandAPI::Commands::Job planSave(const std::string& client);
    CommandAPI::Commands::Job planOpen(const CommandAPI::Commands::SessionOpen::Input& input,
                                       const std::string& client);
    // How long an open may keep the store busy before its run gives up.
    int openWaitLimitMs = 300'000;

    // ---- media import and export ----
    CommandAPI::Commands::Job planImport(const CommandAPI::Commands::MediaImport::Input& input,
                                         const std::string& client);
    CommandAPI::Commands::Job planExport(const CommandAPI::Commands::ExportStart::Input& input,
                                         const std::string& client);
    AudioFileSupport::AudioExportSettings
    audioSettings(const CommandAPI::Commands::ExportStart::Audio& audio) const;
    PodcastCore::VideoExportSettings
    videoSettings(const CommandAPI::Commands::ExportStart::Video& video) const;
    // The next free file in the session folder's "Bounced Files"; creates nothing.
    std::string bounceDestination(const std::string& fileExtension) const;
    // The file name part the session title gives an export.
    static std::string exportBaseName(const std::string& title);
    // One pass of the export's progress follower: true when the job's progress was written.
    static bool publishProgress(ExternalJob& job, double fraction);

    // ---- analysis jobs ----
    // What an analysis captures from the store before its job starts.
    struct AnalysisBase {
        PodcastCore::Session session;
        std::string root;
        std::int64_t revision = 0;
        Base::UUID projectID;
        std::string client;
    };
    // What an analysis' work returns: its message, the proposed plan and the reports the job carries.
    struct Finding {
        std::string message;
        std::shared_ptr<ExternalPlan> plan;
        std::optional<CommandAPI::Commands::SyncReport> synchronization;
        std::optional<CommandAPI::Commands::SpeakerActivity> speakerActivity;
        std::optional<CommandAPI::Commands::TranscriptReport> transcript;
        std::optional<std::vector<CommandAPI::Commands::SequenceStep>> sequence;
        std::optional<CommandAPI::Commands::LoudnessReport> loudness;
    };
    using Progress = std::function<void(double)>;
    // Called once with the finding, or with the failure that ended the work.
    using FindingEnd = std::function<void(std::optional<Finding>, std::exception_ptr)>;
    // Runs on the GUI thread, hands heavy parts to `detached` and ends through the FindingEnd.
    using AnalysisWork =
        std::function<void(std::shared_ptr<AutopilotCore::PipelineCancellation>, Progress, FindingEnd)>;
    struct LoudnessRequest {
        double targetLUFS = -16;
        double ceilingDBTP = -1;
        std::optional<PodcastCore::EditRange> range;
    };
    struct NormalizeRequest {
        std::set<Base::UUID> clipIDs;
        double targetDB = -1;
    };
    struct FillerRequest {
        PodcastCore::FillerSettings settings;
        std::shared_ptr<AutopilotCore::FillerWordRecognizing> recognizer;
        std::string locale;
    };
    struct SyncRequest {
        std::vector<PodcastCore::MediaSyncSource> sources;
        Base::UUID reference;
        bool clap = true;
        std::optional<double> window;
        bool editGroup = true;
        bool resyncDrift = true;
    };

    // One analysis at a time, none while recording or while the editor is taken.
    void requireAnalysisAllowed() const;
    AnalysisBase analysisBase(const std::string& client) const;
    CommandAPI::Commands::Job startAnalysis(const std::string& action, const std::string& client,
                                            const std::string& message, PodcastCore::Session snapshot,
                                            AnalysisWork work);
    // "38 %" for 0.375.
    static std::string percent(double fraction);
    // The thread pool the analyses measure on.
    QThreadPool& analysisPool() const;
    // Turns a failure of detached work into the cancellation error or a CommandError (never returns).
    [[noreturn]] static void rethrowDetached(const std::string& label,
                                             const AutopilotCore::PipelineCancellation& token,
                                             std::exception_ptr failure);
    // True while the host still exists; analysis coroutines check it after every wait.
    std::weak_ptr<int> life() const { return life_; }

    CommandAPI::Commands::Job detectPauses(const CommandAPI::Commands::AudioDetectPauses::Input& input,
                                           const std::string& client);
    PodcastCore::PauseSettings
    pauseSettings(const CommandAPI::Commands::AudioDetectPauses::Input& input) const;
    std::shared_ptr<ExternalPlan> pausePlan(const PodcastCore::PauseAnalysisResult& result,
                                            PodcastCore::Session next, const AnalysisBase& base) const;
    CommandAPI::Commands::Job detectSilence(const CommandAPI::Commands::AudioDetectSilence::Input& input,
                                            const std::string& client);
    PodcastCore::SilenceSettings
    silenceSettings(const CommandAPI::Commands::AudioDetectSilence::Input& input) const;
    CommandAPI::Commands::Job normalize(const CommandAPI::Commands::AudioNormalize::Input& input,
                                        const std::string& client);
    NormalizeRequest normalizeRequest(const CommandAPI::Commands::AudioNormalize::Input& input) const;
    CommandAPI::Commands::Job analyzeLoudness(const CommandAPI::Commands::AudioAnalyzeLoudness::Input& input,
                                              const std::string& client);
    LoudnessRequest loudnessRequest(const CommandAPI::Commands::AudioAnalyzeLoudness::Input& input) const;
    CommandAPI::Commands::Job synchronize(const CommandAPI::Commands::AudioSynchronize::Input& input,
                                          const std::string& client);
    SyncRequest syncRequest(const CommandAPI::Commands::AudioSynchronize::Input& input) const;
    std::shared_ptr<ExternalPlan> syncPlan(const PodcastCore::MediaSyncPlan& result,
                                           const CommandAPI::Commands::SyncReport& report,
                                           const std::set<Base::UUID>& safe, PodcastCore::Session next,
                                           const SyncRequest& request, const AnalysisBase& base) const;
    // Gives the clips a drift resync cut off `base`'s clips ids named after `seed`, the cut clip and the
    // piece's place, and re-links their camera sound.
    static void namePieces(PodcastCore::Session& next, const PodcastCore::Session& base,
                           const Base::UUID& seed);
    // The last level measurement of the speaker analyses: the session measured, the tracks wanted, the
    // windows.
    struct SpeakerLevels {
        PodcastCore::Session session;
        std::set<Base::UUID> tracks;
        std::vector<PodcastCore::SpeakerLevelWindow> windows;
    };
    std::optional<SpeakerLevels> speakerLevels;
    // `cutList` goes on from the measurement to a camera-cut plan (video.generate_multicam_edit).
    CommandAPI::Commands::Job analyzeSpeakers(const CommandAPI::Commands::SpeakerInput& input,
                                              const std::string& client, bool cutList);
    PodcastCore::SpeakerFollowSettings speakerSettings(const CommandAPI::Commands::SpeakerInput& input) const;
    static CommandAPI::Commands::SpeakerActivity
    activity(const std::vector<PodcastCore::SpeakerLevelWindow>& windows,
             const PodcastCore::SpeakerFollowSettings& settings, const PodcastCore::Session& session);
    std::shared_ptr<ExternalPlan> multicamPlan(const PodcastCore::SpeakerFollowOutcome& outcome,
                                               const AnalysisBase& base) const;
    // The tracks to transcribe and the app's transcription settings when the command came.
    struct TranscriptRequest {
        std::vector<Base::UUID> trackIDs;
        std::string locale;
        bool suppressBleed = true;
        std::shared_ptr<AutopilotCore::TranscriptionEngine> engine;
    };
    CommandAPI::Commands::Job generateTranscript(const CommandAPI::Commands::TranscriptGenerate::Input& input,
                                                 const std::string& client);
    TranscriptRequest transcriptRequest(const CommandAPI::Commands::TranscriptGenerate::Input& input) const;
    using SequenceRequest =
        std::variant<SyncRequest, FillerRequest, NormalizeRequest, PodcastCore::PauseSettings,
                     PodcastCore::SilenceSettings, LoudnessRequest, PodcastCore::SpeakerFollowSettings,
                     TranscriptRequest>;
    struct SequenceStep {
        CommandAPI::CommandSequence::Checked step;
        SequenceRequest request;
    };
    CommandAPI::Commands::Job planSequence(const CommandAPI::Commands::EditPlanSequence::Input& input,
                                           const std::string& client);
    SequenceRequest sequenceRequest(const CommandAPI::CommandSequence::Checked& step) const;
    static CommandAPI::CommandError inStep(const CommandAPI::CommandError& error,
                                           const CommandAPI::CommandSequence::Checked& step);
    void requireWordProtection(const std::vector<SequenceStep>& steps) const;
    // Shows a batch step's text as the running batch job's message.
    void announce(const std::string& text);
    Finding
    sequenceFinding(const std::vector<std::pair<CommandAPI::CommandSequence::Checked, Finding>>& results,
                    const AnalysisBase& base) const;
    // Performs a confirmed batch's steps in order, each checked against its expected session.
    void runSequence(const std::vector<ExternalPlan::Step>& steps);
    CommandAPI::Commands::Job detectFillers(const CommandAPI::Commands::AudioDetectFillers::Input& input,
                                            const std::string& client);
    PodcastCore::FillerSettings
    fillerSettings(const CommandAPI::Commands::AudioDetectFillers::Input& input) const;

    // ---- plan and job commands ----
    CommandAPI::Commands::EditPreview::Output
    preview(const CommandAPI::Commands::EditPreview::Input& input) const;
    CommandAPI::Commands::Job commit(const CommandAPI::Commands::EditCommit::Input& input,
                                     const std::string& client);
    CommandAPI::Commands::Job cancelJob(const CommandAPI::Commands::JobsCancel::Input& input);

  private:
    struct Request {
        CommandAPI::CommandRequest request;
        std::shared_ptr<CommandAPI::CommandCancellation> cancellation;
        std::string client;
        Responder done;
        std::optional<CommandAPI::CommandDescriptor> refusedDescriptor; // the transcript gate's
        std::optional<CommandAPI::PreparedCommand> prepared;
        const CommandAPI::CommandDescriptor* descriptor = nullptr;
    };
    // One row per offered command id; each family file adds its own rows. A handler returns what the
    // command produced, or nothing when it answers later through `finish` itself (a waiting jobs.status).
    using Handler = std::optional<Ran> (*)(CommandAPIHost& host, const std::shared_ptr<Request>& request);
    using Routes = std::unordered_map<std::string, Handler>;
    static const Routes& routes();
    static void addReadRoutes(Routes& routes);
    static void addPlanRoutes(Routes& routes);
    static void addMediaRoutes(Routes& routes);
    static void addSessionRoutes(Routes& routes);
    static void addTranscriptRoutes(Routes& routes);
    static void addAnalysisRoutes(Routes& routes);
    static void addSequenceRoutes(Routes& routes);
    static void addEditingRoutes(Routes& routes);
    void stopForRecording(const std::shared_ptr<ExternalJob>& job);
    void endAnalysis(const std::shared_ptr<ExternalJob>& job, const PodcastCore::Session& snapshot,
                     const Base::UUID& document, std::optional<Finding> finding, std::exception_ptr failure);
    // What a run that ends later reports: its record, or the error that ended it; `checked` when the
    // result was checked (an export without a passed delivery check is not).
    struct Outcome {
        std::optional<CommandAPI::Commands::Execution> execution;
        std::optional<CommandAPI::CommandError> error;
        bool checked = true;
    };
    using Ended = std::function<void(Outcome)>;
    // Whether the work is the studio's own operation, run outside an undo step and finished later.
    static bool isRun(const ExternalPlan::Work& work);
    void run(const std::shared_ptr<ExternalPlan>& plan, const std::shared_ptr<ExternalJob>& job, Ended ended);
    void concluded(const std::shared_ptr<ExternalPlan>& plan, const std::shared_ptr<ExternalJob>& job,
                   Outcome outcome, bool automatic);
    void runSave(const std::shared_ptr<ExternalPlan>& plan, Ended ended);
    void runOpen(const std::shared_ptr<ExternalPlan>& plan, const std::string& url,
                 const std::shared_ptr<ExternalJob>& job, Ended ended);
    struct ExportRun;
    void runExport(ExportRun how, const std::shared_ptr<ExternalJob>& job, Ended ended);
    void runAudioExport(const AudioFileSupport::AudioExportSettings& settings,
                        const std::shared_ptr<ExternalJob>& job, Ended ended);
    void runVideoExport(const PodcastCore::VideoExportSettings& settings,
                        const std::shared_ptr<ExternalJob>& job, Ended ended);
    std::shared_ptr<QTimer> follow(const std::shared_ptr<ExternalJob>& job, std::function<double()> fraction);
    std::shared_ptr<ExternalPlan> savePlan(const std::string& client) const;
    std::shared_ptr<ExternalPlan> openPlan(const Base::UUID& sessionID, const std::string& client) const;
    PodcastCore::RecentSession openableSession(const Base::UUID& sessionID) const;
    void requireSaved() const;
    std::shared_ptr<ExternalPlan> importPlan(const CommandAPI::Commands::MediaImport::Input& input,
                                             const std::string& client) const;
    std::shared_ptr<ExternalPlan> exportPlan(const CommandAPI::Commands::ExportStart::Input& input,
                                             const std::string& client) const;
    struct TranscriptTrack {
        Base::UUID id;
        std::string name;
        std::vector<PodcastCore::TranscriptToken> tokens;
    };
    std::vector<TranscriptTrack> transcriptTracks(const std::optional<std::vector<Base::UUID>>& ids) const;
    // What the route files read of the store, so that they need not include it (its header reaches most of
    // the app): the open session and the few fields beside it.
    const PodcastCore::Session& session() const;
    std::int64_t sessionRevision() const;
    const Base::UUID& documentID() const;
    const std::string& workRoot() const;
    const std::string& status() const;
    bool isRecording() const;
    bool hasAudio() const;
    const AudioFileSupport::AudioExportSettings& exportSettings() const;
    std::shared_ptr<AutopilotCore::FillerWordRecognizing> fillerRecognizer() const;
    Platform::SettingsStore& settingsStore() const;
    // Calls `changed` on the host's anchor whenever recording starts or stops.
    QMetaObject::Connection watchRecording(std::function<void()> changed);
    void dispatch(const std::shared_ptr<Request>& request);
    void finish(const std::shared_ptr<Request>& request, std::optional<Ran> ran,
                std::optional<CommandAPI::CommandError> error);
    void pollStatus(const std::shared_ptr<Request>& request, std::shared_ptr<ExternalJob> job,
                    std::int64_t version, Base::Date deadline);
    void apply(ExternalPlan& plan, const std::function<void()>& body);
    void perform(const ExternalPlan::Work& work);
    std::shared_ptr<ExternalPlan> rebuilt(const ExternalPlan& plan) const;
    void startWatch();
    void recordWrite(const ExternalPlan& plan, const PodcastCore::Session& before);
    void cancelRunning(const std::shared_ptr<ExternalJob>& job, const std::string& reason);

    StudioStore& store_;
    CommandAPI::CommandPolicy policy_ = CommandAPI::CommandPolicy::defaultPolicy();
    std::unique_ptr<ExternalWork> work_;
    std::unique_ptr<ExternalActivityLog> activity_;
    std::vector<std::shared_ptr<const Write>> writes_;
    // Timers and queued calls hang on this object, so that none runs after the host is gone.
    QObject anchor_;
    QTimer watch_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
    // The analysis whose work has not returned yet, also when the job was stopped meanwhile: a new one
    // waits until it has, so that two never measure at once.
    std::shared_ptr<ExternalJob> inFlight_;
};

} // namespace KorvelPodcast
