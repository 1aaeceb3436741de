/*
 * Builds the command table once, decides which commands an access may use, and checks a request
 * before it is run. The table pairs each offered id with its definition's descriptor and adds the
 * announced commands; lookups and the catalogue read from it. A request goes through prepare,
 * which finds the descriptor, applies the policy and validates the input, and checkContext then
 * compares it with the open session. The two are separate calls: prepare knows nothing of the
 * session, and checkContext needs the descriptor that prepare found. Refusals come back as
 * CommandError values with German text for people and codes and details for programs.
 */
#include "CommandAPI/CommandRegistry.hpp"

#include "CommandAPI/AnalysisCommands.hpp"
#include "CommandAPI/Commands.hpp"
#include "CommandAPI/EditingCommands.hpp"
#include "CommandAPI/MediaCommands.hpp"
#include "CommandAPI/PlanCommands.hpp"
#include "CommandAPI/SequenceCommands.hpp"
#include "CommandAPI/SessionCommands.hpp"
#include "CommandAPI/TranscriptCommands.hpp"

#include <cstdio>
#include <cstdlib>

namespace CommandAPI {

using JSONFields::put;

// "session.get_info" becomes "session_get_info". The step cannot be undone by swapping characters
// back, because underscores that were already in the id look the same afterwards.
std::string CommandDescriptor::toolName() const {
    std::string out = id;
    for (char& c : out)
        if (c == '.')
            c = '_';
    return out;
}

// The dotted id goes out as "name" and the underscore form as "toolName", so a client can use
// either without deriving it.
JSONValue CommandDescriptor::json() const {
    JSONObject out;
    put(out, "name", id);
    put(out, "toolName", toolName());
    put(out, "version", version);
    put(out, "title", title);
    put(out, "description", summary);
    put(out, "permission", permission);
    // Derived from the permission, so the two entries cannot contradict each other.
    put(out, "mutates", mutates());
    put(out, "longRunning", longRunning);
    put(out, "requiresSession", requiresSession);
    out.set("inputSchema", inputSchema.json());
    out.set("outputSchema", outputSchema.json());
    return out;
}

// Carries no schemas or version, since an announced command has no definition to take them from.
JSONValue PlannedCommand::json() const {
    JSONObject out;
    put(out, "name", id);
    put(out, "permission", permission);
    put(out, "appStatus", appStatus);
    put(out, "note", note);
    return out;
}

namespace CommandRegistry {

// Row i here belongs to row i of sources below, and makeShared stops the program if they disagree.
// Insert, remove or move a command in both arrays at the same position, and keep the size in step
// with the declaration in the header.
const std::array<std::string_view, 28> offeredOrder = {
    "session.get_info",
    "tracks.list",
    "clips.list",
    "video.list_sources",
    "media.list",
    "tracks.rename",
    "edit.undo",
    "edit.preview",
    "edit.commit",
    "jobs.status",
    "jobs.cancel",
    "audio.synchronize",
    "audio.detect_fillers",
    "video.analyze_speaker_activity",
    "video.generate_multicam_edit",
    "transcript.generate",
    "edit.plan_sequence",
    "audio.detect_pauses",
    "audio.detect_silence",
    "audio.normalize",
    "audio.analyze_loudness",
    "session.list",
    "session.save",
    "session.open",
    "media.import",
    "export.start",
    "transcript.search",
    "transcript.get",
};

namespace {

using DescriptorSource = const CommandDescriptor& (*)();

// One entry per row of offeredOrder: the definition's descriptor.
constexpr std::array<DescriptorSource, 28> sources = {
    &Commands::SessionGetInfo::descriptor,
    &Commands::TracksList::descriptor,
    &Commands::ClipsList::descriptor,
    &Commands::VideoListSources::descriptor,
    &Commands::MediaList::descriptor,
    &Commands::TracksRename::descriptor,
    &Commands::EditUndo::descriptor,
    &Commands::EditPreview::descriptor,
    &Commands::EditCommit::descriptor,
    &Commands::JobsStatus::descriptor,
    &Commands::JobsCancel::descriptor,
    &Commands::AudioSynchronize::descriptor,
    &Commands::AudioDetectFillers::descriptor,
    &Commands::VideoAnalyzeSpeakerActivity::descriptor,
    &Commands::VideoGenerateMulticamEdit::descriptor,
    &Commands::TranscriptGenerate::descriptor,
    &Commands::EditPlanSequence::descriptor,
    &Commands::AudioDetectPauses::descriptor,
    &Commands::AudioDetectSilence::descriptor,
    &Commands::AudioNormalize::descriptor,
    &Commands::AudioAnalyzeLoudness::descriptor,
    &Commands::SessionList::descriptor,
    &Commands::SessionSave::descriptor,
    &Commands::SessionOpen::descriptor,
    &Commands::MediaImport::descriptor,
    &Commands::ExportStart::descriptor,
    &Commands::TranscriptSearch::descriptor,
    &Commands::TranscriptGet::descriptor,
};

// The notes reach clients twice: in the catalogue and at the end of the refusal that prepare gives
// for the id. An id that becomes offered should leave this list, because prepare searches the
// offered commands first and the entry would then only contradict the catalogue.
std::vector<PlannedCommand> makePlanned() {
    using P = CommandPermission;
    using S = PlannedCommand::AppStatus;
    return {
        {"session.create", P::write, S::partial,
         "Neue Sessions entstehen im Dialog „Neue Session“ mit Ordnerwahl."},
        {"session.get_state", P::read, S::exists,
         "Transport- und Editorzustand stehen in session_get_info unter „state“."},
        {"tracks.get_info", P::read, S::exists, "Alle Spurangaben liefert tracks.list."},
        {"clips.select", P::write, S::exists,
         "Clipauswahl ist in der App vorhanden, aber noch nicht über die API freigegeben."},
        {"audio.analyze", P::analyze, S::partial,
         "Analysen laufen nur innerhalb von Autopilot, Export und Lieferprüfung."},
        {"audio.create_edit_plan", P::analyze, S::partial,
         "Pausen, Stille, Füllwörter und Normalisieren haben eigene Befehle (audio.detect_pauses, "
         "audio.detect_silence, audio.detect_fillers, audio.normalize); einen allgemeinen Planbefehl gibt es "
         "nicht."},
        {"video.assign_camera", P::write, S::partial,
         "Kamerazuordnungen werden nur mit „Video folgt Audio“ gespeichert."},
        {"video.assign_speaker", P::write, S::partial,
         "Sprecherzuordnungen werden nur mit „Video folgt Audio“ gespeichert."},
        {"export.configure", P::write, S::partial,
         "Die Exporteinstellungen des Dialogs bleiben dem User; export.start nimmt Format und Normalisierung "
         "je Export entgegen."},
    };
}

// Walks both arrays in step, so the available commands keep the order of offeredOrder.
Internal::Table makeShared() {
    Internal::Table table;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // An empty row is skipped, which leaves its id out of the table; a request for it is then
        // answered as announced or unknown.
        if (sources[i] == nullptr)
            continue;
        const CommandDescriptor& d = sources[i]();
        // Catches a definition placed in the wrong row. The message counts from 1, so a mismatch
        // at index 5 is reported as row 6.
        if (d.id != offeredOrder[i]) {
            std::fprintf(stderr, "CommandRegistry: row %zu is %s, not %s\n", i + 1, d.id.c_str(),
                         std::string(offeredOrder[i]).c_str());
            // A wrong row is a programming mistake that no caller could handle, so no table is
            // handed out at all.
            std::abort();
        }
        // Stores a copy, so the table does not depend on the definition's own descriptor object.
        table.available.push_back(d);
    }
    table.planned = makePlanned();
    return table;
}

} // namespace

namespace Internal {

// The static is initialised once even when several threads arrive together. Building a descriptor
// must not call back into this function, because re-entering a static's initialisation is
// undefined behaviour.
const Table& shared() {
    static const Table table = makeShared();
    return table;
}

// A linear search for the exact id, returning a copy that the caller may change or move from, as
// prepare does.
std::optional<CommandDescriptor> descriptor(const Table& table, std::string_view id) {
    for (const auto& d : table.available)
        if (d.id == id)
            return d;
    return std::nullopt;
}

std::optional<PlannedCommand> plannedCommand(const Table& table, std::string_view id) {
    for (const auto& p : table.planned)
        if (p.id == id)
            return p;
    return std::nullopt;
}

// Commands and announced commands appear in table order, the error codes in the order of
// allCommandErrorCodes.
JSONValue catalog(const Table& table) {
    JSONObject out;
    put(out, "api", std::string(name));
    // This is the API's own version constant, not the version of a single command.
    put(out, "apiVersion", version);
    put(out, "timebase", timebase);
    JSONArray commands;
    for (const auto& d : table.available)
        commands.push_back(d.json());
    out.set("commands", std::move(commands));
    JSONArray planned;
    for (const auto& p : table.planned)
        planned.push_back(p.json());
    out.set("planned", std::move(planned));
    JSONArray codes;
    // Lists each code by its wire name, the form in which JSON carries enums.
    for (auto code : allCommandErrorCodes)
        codes.emplace_back(Base::JSON::wireName(code));
    out.set("errorCodes", std::move(codes));
    return out;
}

} // namespace Internal

// The reference stays valid for the rest of the program's normal run, as the table is a static
// that is not rebuilt.
const std::vector<CommandDescriptor>& available() {
    return Internal::shared().available;
}

const std::vector<PlannedCommand>& planned() {
    return Internal::shared().planned;
}

std::optional<CommandDescriptor> descriptor(std::string_view id) {
    return Internal::descriptor(Internal::shared(), id);
}

std::optional<PlannedCommand> plannedCommand(std::string_view id) {
    return Internal::plannedCommand(Internal::shared(), id);
}

JSONValue catalog() {
    return Internal::catalog(Internal::shared());
}

} // namespace CommandRegistry

// ---- policy ----

const CommandPolicy& CommandPolicy::readOnly() {
    // The first braces are the granted levels, the second the blocked ids: read is granted and no
    // id is blocked.
    static const CommandPolicy policy{{CommandPermission::read}, {}};
    return policy;
}

// Returns the very same object as readOnly, so a change there changes the default too.
const CommandPolicy& CommandPolicy::defaultPolicy() {
    return readOnly();
}

// With no level granted, check refuses each command without needing any blocked ids.
const CommandPolicy& CommandPolicy::denyAll() {
    static const CommandPolicy policy{};
    return policy;
}

// An empty result means allowed. Blocking a single id is tested first and so outweighs a granted
// level.
std::optional<CommandError> CommandPolicy::check(const CommandDescriptor& descriptor) const {
    std::string level(Base::JSON::wireName(descriptor.permission));
    std::map<std::string, std::string> details{{"permission", level}};
    if (blocked.count(descriptor.id))
        return CommandError(CommandErrorCode::permissionDenied,
                            "„" + descriptor.title + "“ ist für diesen Zugang gesperrt.", std::nullopt,
                            details);
    // Only the exact level counts: a policy that grants just write refuses "tracks.list" if its
    // descriptor asks for read.
    if (granted.count(descriptor.permission))
        return std::nullopt;
    // The level as the settings name it; the wire value stays in the details for the client.
    const char* shown = descriptor.permission == CommandPermission::read      ? "Nur lesen"
                        : descriptor.permission == CommandPermission::analyze ? "Analysieren"
                                                                              : "Ändern";
    return CommandError(
        CommandErrorCode::permissionDenied,
        "„" + descriptor.title + "“ braucht die Rechtestufe „" + shown +
            "“ (Einstellungen › KI & Integrationen › Rechte externer KIs). Sie ist für diesen "
            "Zugang nicht freigegeben.",
        std::nullopt, details);
}

JSONValue CommandPolicy::toJSON() const {
    JSONObject out;
    put(out, "granted", granted);
    put(out, "blocked", blocked);
    return out;
}

// Both sets are required fields, so a policy without "blocked" is not read as one that blocks
// nothing.
CommandPolicy CommandPolicy::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {JSONFields::required<std::set<CommandPermission>>(in, "granted"),
            JSONFields::required<std::set<std::string>>(in, "blocked")};
}

// Only builds the error; PreparedCommand::decode throws it in place of the JSONCodingError.
CommandError PreparedCommand::decodingFailure() const {
    return CommandError(CommandErrorCode::invalidParameter,
                        "Die Eingabe passt nicht zu „" + descriptor.id + "“.");
}

// ---- gate ----

namespace CommandGate {

namespace Internal {

// The cheap identity checks run first, and the policy comes before the input, so a caller without
// the right level is told about the level and not about its parameters.
CommandResult<PreparedCommand> prepare(const CommandRequest& request, const CommandPolicy& policy,
                                       const CommandRegistry::Internal::Table& table) {
    auto descriptor = CommandRegistry::Internal::descriptor(table, request.action);
    if (!descriptor) {
        // Both answers use notAvailable; the "reason" detail separates an announced command from
        // one that does not exist.
        if (auto planned = CommandRegistry::Internal::plannedCommand(table, request.action))
            return CommandError(CommandErrorCode::notAvailable,
                                "„" + planned->id + "“ ist über die Command API noch nicht verfügbar. " +
                                    planned->note,
                                std::nullopt,
                                std::map<std::string, std::string>{
                                    {"reason", "not_offered"},
                                    {"appStatus", std::string(Base::JSON::wireName(planned->appStatus))}});
        return CommandError(CommandErrorCode::notAvailable,
                            "Die Aktion „" + request.action + "“ gibt es nicht.", std::nullopt,
                            std::map<std::string, std::string>{{"reason", "unknown_action"}});
    }
    // A request without a version accepts whatever version is offered; a given one must match
    // exactly, newer or older.
    if (request.version && *request.version != descriptor->version)
        return CommandError(
            CommandErrorCode::unsupportedVersion,
            "„" + descriptor->id + "“ gibt es in Version " + std::to_string(descriptor->version) +
                ", nicht in Version " + std::to_string(*request.version) + ".",
            std::nullopt,
            std::map<std::string, std::string>{{"supported", std::to_string(descriptor->version)}});
    if (auto refusal = policy.check(*descriptor))
        return *refusal;
    // Missing input is treated as {}, so a command with required fields still reports them through
    // its schema instead of passing unchecked.
    JSONValue input = request.input ? *request.input : JSONValue(JSONObject{});
    std::vector<CommandIssue> issues = descriptor->inputSchema.validate(input, "");
    if (!issues.empty()) {
        // The message copies from the first issue, so it has to be built before the list is moved
        // into the error on the next line.
        std::string message = "Ungültiger Parameter „" + issues.front().path + "“: " + issues.front().message;
        return CommandError(CommandErrorCode::invalidParameter, std::move(message), std::move(issues));
    }
    // A batch passes only with the steps, order and permissions its own check admits, whichever road it
    // came by (the schema alone lets an empty list through).
    if (descriptor->id == Commands::EditPlanSequence::descriptor().id) {
        // Decoding can still throw on input that the schema let through; the catch turns that into
        // an ordinary refusal.
        try {
            auto batch = JSONCoding::decode<Commands::EditPlanSequence::Input>(input);
            // Gets the same policy and table as the batch itself, so a step is judged by the rules
            // of this call and not by the shared registry. The decoded batch is used for this
            // check only.
            auto checked = CommandSequence::Internal::check(batch.steps, policy, table);
            if (!checked)
                return checked.error();
        } catch (const JSONCodingError& e) {
            // An error without a path is reported against "steps".
            return CommandError::invalid(e.path.empty() ? "steps" : e.path, e.reason);
        }
    }
    // The descriptor is this function's own copy, so moving it out leaves the table intact.
    return PreparedCommand{std::move(*descriptor), std::move(input)};
}

} // namespace Internal

CommandResult<PreparedCommand> prepare(const CommandRequest& request, const CommandPolicy& policy) {
    return Internal::prepare(request, policy, CommandRegistry::Internal::shared());
}

std::optional<CommandError> checkContext(const CommandRequest& request, const CommandDescriptor& descriptor,
                                         const std::optional<CommandContext>& current) {
    // For a command without a session the rest is skipped, including any projectID or revision the
    // request carries.
    if (!descriptor.requiresSession)
        return std::nullopt;
    if (!current)
        return CommandError(CommandErrorCode::noSessionOpen, "In Brisolette Pro ist keine Session geöffnet.");
    // Applies to reading and analysing commands too, but only if they name a project; leaving it
    // out means whichever session is open.
    if (request.projectID && *request.projectID != current->projectID)
        return CommandError(CommandErrorCode::projectMismatch,
                            "In der App ist inzwischen eine andere Session geöffnet, oder die App wurde neu "
                            "gestartet. Bitte session_get_info neu abfragen.",
                            std::nullopt,
                            std::map<std::string, std::string>{{"projectID", current->projectID.text()}});
    // Only write commands must prove which state they are based on, because they would otherwise
    // change a project the caller has not seen in its present form.
    if (descriptor.permission == CommandPermission::write) {
        if (!request.projectID)
            return CommandError::invalid("projectID",
                                         "Schreibbefehle brauchen die Projekt-ID aus session_get_info.");
        if (!request.expectedRevision)
            return CommandError::invalid("expectedRevision",
                                         "Schreibbefehle brauchen die zuletzt gelesene Revision.");
        // With the project at revision 7, a request for 7 passes, 5 is told the project has
        // changed, and 9 is told the revision is unknown. Both refusals use staleRevision and
        // carry 7 in the details.
        if (*request.expectedRevision != current->revision)
            return CommandError(
                CommandErrorCode::staleRevision,
                // A revision ahead of the project's was never handed out: it is not one that went stale.
                (*request.expectedRevision > current->revision
                     ? "Revision " + std::to_string(*request.expectedRevision) +
                           " ist unbekannt: Das Projekt steht erst bei Revision " +
                           std::to_string(current->revision) + "."
                     : "Das Projekt wurde seit Revision " + std::to_string(*request.expectedRevision) +
                           " geändert (jetzt " + std::to_string(current->revision) + ").") +
                    " Bitte neu lesen und dann erneut versuchen.",
                std::nullopt,
                std::map<std::string, std::string>{{"revision", std::to_string(current->revision)}});
    }
    return std::nullopt;
}

} // namespace CommandGate

} // namespace CommandAPI
