#pragma once

// The records of edit plans and jobs with their shared schemas, and the commands that page through a plan,
// put it before the user, report jobs and cancel them. The host fills the records and runs the commands;
// what lives here is the contract and the few pure rules the host calls.
//
// The shared schemas (Commands::job() and friends) are copied into every job-answering descriptor;
// EditPreview::planPage is the paging helper.

#include "CommandAPI/AnalysisCommands.hpp"
#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTypes.hpp"
#include "CommandAPI/JSONSchema.hpp"
#include "CommandAPI/JSONValue.hpp"
#include "CommandAPI/SequenceCommands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CommandAPI::Commands {

struct PlanSummary {
    Base::UUID planID;
    std::string action;
    std::string title;
    std::string summary;
    PlanState state = PlanState::proposed;
    PlanRisk risk = PlanRisk::low;
    Base::UUID projectID;
    std::int64_t expectedRevision = 0;
    std::int64_t changeCount = 0;
    std::int64_t trackCount = 0;
    std::string createdAt;
    std::string expiresAt;

    bool operator==(const PlanSummary&) const = default;
    JSONValue toJSON() const;
    static PlanSummary fromJSON(const JSONValue& value);
};

struct PlanChange {
    // The kinds the change schema admits; the record itself takes any text.
    static constexpr std::array<std::string_view, 14> kinds = {
        "rename", "cut",        "gap",  "move",   "marker", "editGroup", "cameraCut",
        "undo",   "transcript", "gain", "insert", "save",   "open",      "export"};

    std::string kind;
    std::string description;
    std::optional<Base::UUID> trackID;
    std::optional<std::int64_t> videoTrackID;
    std::optional<Base::UUID> clipID;
    std::optional<std::int64_t> startFrames;
    std::optional<std::int64_t> endFrames;
    std::optional<double> startSeconds;
    std::optional<double> endSeconds;
    std::optional<std::int64_t> fromFrames;
    std::optional<std::int64_t> camera;
    std::optional<std::int64_t> step;

    bool operator==(const PlanChange&) const = default;
    JSONValue toJSON() const;
    static PlanChange fromJSON(const JSONValue& value);
};

struct PlanTrack {
    std::string kind; // "audio" or "video"
    std::optional<Base::UUID> trackID;
    std::optional<std::int64_t> videoTrackID;
    std::string name;

    bool operator==(const PlanTrack&) const = default;
    JSONValue toJSON() const;
    static PlanTrack fromJSON(const JSONValue& value);
};

struct Execution {
    std::string summary;
    bool verified = false;
    bool undoAvailable = false;
    std::int64_t revision = 0;
    std::optional<std::vector<std::string>> files; // empty and absent are different answers

    bool operator==(const Execution&) const = default;
    JSONValue toJSON() const;
    static Execution fromJSON(const JSONValue& value);
};

struct JobError {
    CommandErrorCode code = CommandErrorCode::failed;
    std::string message;

    bool operator==(const JobError&) const = default;
    JSONValue toJSON() const;
    static JobError fromJSON(const JSONValue& value);
};

struct Job {
    Base::UUID jobID;
    std::string action;
    std::string kind; // "analysis" or "change"
    CommandJobState state = CommandJobState::running;
    std::string message;
    std::optional<double> progress;
    std::string createdAt;
    std::string updatedAt;
    std::optional<PlanSummary> plan;
    std::optional<Execution> execution;
    std::optional<SyncReport> synchronization;
    std::optional<SpeakerActivity> speakerActivity;
    std::optional<TranscriptReport> transcript;
    std::optional<std::vector<SequenceStep>> sequence;
    std::optional<LoudnessReport> loudness;
    std::optional<JobError> error;

    Job() = default;
    // Every field at once, in the published order: `error` comes before the last three.
    Job(Base::UUID jobID, std::string action, std::string kind, CommandJobState state, std::string message,
        std::optional<double> progress, std::string createdAt, std::string updatedAt,
        std::optional<PlanSummary> plan, std::optional<Execution> execution,
        std::optional<SyncReport> synchronization, std::optional<SpeakerActivity> speakerActivity,
        std::optional<JobError> error, std::optional<TranscriptReport> transcript,
        std::optional<std::vector<SequenceStep>> sequence, std::optional<LoudnessReport> loudness);

    CommandJobReference reference() const;

    bool operator==(const Job&) const = default;
    JSONValue toJSON() const;
    static Job fromJSON(const JSONValue& value);
};

// Shared schemas, built once on first use; descriptors copy them.
const JSONSchema& timestamp();
const JSONSchema& planSummary();
const JSONSchema& planChange();
const JSONSchema& planTrack();
const JSONSchema& execution();
const JSONSchema& jobError();
const JSONSchema& job();

// The text of a plan or job that the app no longer holds.
std::string unknownPlanText();
std::string unknownJobText();

struct EditPreview : CommandIdentity<EditPreview> {
    struct Input {
        Base::UUID planID;
        std::optional<std::int64_t> offset = std::nullopt;
        std::optional<std::int64_t> limit = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    struct Output {
        PlanSummary plan;
        std::vector<PlanTrack> tracks;
        std::vector<PlanChange> changes;
        std::int64_t total = 0;
        std::int64_t offset = 0;
        bool hasMore = false;
        std::vector<std::string> notes;
        std::optional<std::vector<SequenceStep>> steps = std::nullopt; // batch plans only

        bool operator==(const Output&) const = default;
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    static const CommandDescriptor& descriptor();

    // One page of a plan's listed changes: [begin, end) of `total`, the offset echoed even past the end.
    struct Page {
        std::int64_t offset = 0;
        std::int64_t begin = 0;
        std::int64_t end = 0;
        bool hasMore = false;
        bool operator==(const Page&) const = default;
    };
    static Page planPage(std::int64_t total, std::optional<std::int64_t> offset,
                         std::optional<std::int64_t> limit);
};

struct EditCommit : CommandIdentity<EditCommit> {
    struct Input {
        Base::UUID planID;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();

    // The fixed answers of a commit by plan state.
    struct Text {
        static constexpr std::string_view otherSessionJob =
            "Inzwischen ist eine andere Session offen. Der Plan gilt nicht mehr.";
        static constexpr std::string_view otherSession = "Der Plan gehört zu einer anderen Session.";
        static constexpr std::string_view changedSinceAnalysis =
            "Das Projekt hat sich seit der Analyse geändert. Der Plan gilt nicht mehr; bitte neu "
            "analysieren.";
        static constexpr std::string_view recording = "Während der Aufnahme sind Änderungen gesperrt.";
        static constexpr std::string_view otherOperation =
            "Gerade läuft ein anderer Vorgang. Danach erneut versuchen.";
        static constexpr std::string_view noJob = "Der Plan hat keinen Auftrag.";
        static constexpr std::string_view rejected = "Der User hat diesen Plan abgelehnt. Bitte neu planen.";
        static constexpr std::string_view stale =
            "Der Plan gilt nicht mehr, weil sich das Projekt geändert hat. Bitte neu planen.";
        static constexpr std::string_view expired = "Der Plan ist abgelaufen. Bitte neu planen.";
        static constexpr std::string_view ended =
            "Dieser Plan kann nicht mehr übernommen werden. Bitte neu planen.";
    };
    // "In Brisolette Pro wartet schon eine Änderung auf Bestätigung: {summary}. Erst danach eine neue."
    static std::string waitingText(std::string_view summary);
};

struct JobsStatus : CommandIdentity<JobsStatus> {
    struct Input {
        std::optional<Base::UUID> jobID = std::nullopt;
        std::optional<double> waitSeconds = std::nullopt;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    struct Output {
        std::vector<Job> jobs;

        bool operator==(const Output&) const = default;
        JSONValue toJSON() const;
        static Output fromJSON(const JSONValue& value);
    };
    static const CommandDescriptor& descriptor();
};

struct JobsCancel : CommandIdentity<JobsCancel> {
    struct Input {
        Base::UUID jobID;

        bool operator==(const Input&) const = default;
        JSONValue toJSON() const;
        static Input fromJSON(const JSONValue& value);
    };
    using Output = Job;
    static const CommandDescriptor& descriptor();

    // The fixed answers of a cancel by job state.
    struct Text {
        static constexpr std::string_view cancelledMessage = "Abgebrochen; nichts wurde geändert.";
        static constexpr std::string_view cancelledError = "Vom Client abgebrochen.";
        static constexpr std::string_view withdrawn = "Vom Client zurückgezogen; nichts wurde geändert.";
        static constexpr std::string_view executing =
            "Die Änderung läuft bereits und lässt sich nicht mehr abbrechen.";
    };
};

} // namespace CommandAPI::Commands
