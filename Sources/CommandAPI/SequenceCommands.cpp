/*
 * Defines the batch command that plans several production steps as one job, and decides whether a
 * given batch is acceptable. A batch arrives as JSON, is decoded into Input::Step records with
 * their inputs still raw, and then goes through CommandSequence::check, which tests the steps one
 * by one and afterwards their order. The first refusal ends the check; otherwise the caller gets
 * the steps back with descriptor and input, in batch order. The `steps` list is shared by the
 * descriptor texts, the check and its error message, while `before` holds the order rules. No step
 * is run here.
 */
#include "CommandAPI/SequenceCommands.hpp"

#include "CommandAPI/PlanCommands.hpp"

#include <algorithm>

namespace CommandAPI::Commands {

using JSONFields::optional;
using JSONFields::put;
using JSONFields::required;
using P = JSONSchema::Property;

namespace {

// Lists the permitted commands as "audio.synchronize, transcript.generate, ...", with a comma
// before each entry but the first. Taken from `steps`, so the descriptor text follows when that
// list changes.
std::string joinedSteps() {
    std::string out;
    for (std::size_t i = 0; i < CommandSequence::steps.size(); ++i)
        out += (i > 0 ? ", " : "") + std::string(CommandSequence::steps[i]);
    return out;
}

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. All eight properties are also required, so a new field has to be entered twice here, and
// in toJSON and fromJSON as well.
const JSONSchema& SequenceStep::schema() {
    static const JSONSchema s = JSONSchema::object(
        {P{"step", JSONSchema::integer({.minimum = 1})}, P{"action", JSONSchema::string()},
         P{"title", JSONSchema::string()},
         P{"state",
           JSONSchema::string({.allowed = std::vector<std::string>(states.begin(), states.end()),
                               .description = "changes: ändert das Projekt; nothing_to_do: nichts zu "
                                              "ändern, läuft nicht mit; report: misst nur (Lautheit), "
                                              "läuft nicht mit."})},
         P{"summary", JSONSchema::string()}, P{"changeCount", JSONSchema::integer({.minimum = 0})},
         P{"cutCount",
           JSONSchema::integer(
               {.minimum = 0,
                .description = "Schnitte dieses Schritts: Füllwörter, Kameraschnitte, Nachsync-Schnitte."})},
         P{"notes", JSONSchema::array(JSONSchema::string())}},
        {"step", "action", "title", "state", "summary", "changeCount", "cutCount", "notes"});
    return s;
}

JSONValue SequenceStep::toJSON() const {
    JSONObject out;
    put(out, "step", step);
    put(out, "action", action);
    put(out, "title", title);
    put(out, "state", state);
    put(out, "summary", summary);
    put(out, "changeCount", changeCount);
    put(out, "cutCount", cutCount);
    put(out, "notes", notes);
    return out;
}

// The values are matched to the fields by position, not by name. Swapping two neighbours of the
// same type, such as `action` and `title`, would still compile and silently exchange them. The
// reads run from left to right, so with several fields missing the leftmost is met first. `state`
// is read as plain text; the list of allowed words is applied by the schema, not here.
SequenceStep SequenceStep::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::int64_t>(in, "step"),     required<std::string>(in, "action"),
            required<std::string>(in, "title"),     required<std::string>(in, "state"),
            required<std::string>(in, "summary"),   required<std::int64_t>(in, "changeCount"),
            required<std::int64_t>(in, "cutCount"), required<std::vector<std::string>>(in, "notes")};
}

JSONValue EditPlanSequence::Input::Step::toJSON() const {
    JSONObject out;
    put(out, "action", action);
    put(out, "input", input);
    return out;
}

// `input` stays raw JSON because its shape depends on `action`; CommandSequence::check later holds
// it against the schema of the named command. It may be absent, `action` may not.
EditPlanSequence::Input::Step EditPlanSequence::Input::Step::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "action"), optional<JSONValue>(in, "input")};
}

JSONValue EditPlanSequence::Input::toJSON() const {
    JSONObject out;
    put(out, "steps", steps);
    return out;
}

EditPlanSequence::Input EditPlanSequence::Input::fromJSON(const JSONValue& value) {
    return {required<std::vector<Step>>(JSONCoding::requireObject(value), "steps")};
}

// Built once on first use. The step list is inserted twice, in the description and in the text of
// `action`, both times through joinedSteps(). The schema for `input` admits any object, since one
// schema cannot describe the inputs of all the commands; the real test of each input happens in
// CommandSequence::check. The answer has the shared job() schema because the batch is worked off
// as a job.
const CommandDescriptor& EditPlanSequence::descriptor() {
    static const CommandDescriptor d{
        "edit.plan_sequence",
        1,
        "Sammelauftrag planen",
        "Plant mehrere Produktionsschritte als einen Auftrag, zum Beispiel „Synchronisiere alle Dateien, "
        "erstelle "
        "eine Transkription, entferne Füllwörter, kürze Pausen, erstelle einen Multicam-Schnitt und miss die "
        "Lautheit“. Schritte: " +
            joinedSteps() +
            "; input jedes Schritts wie beim gleichnamigen Werkzeug. Die App prüft Reihenfolge und "
            "Abhängigkeiten, "
            "rechnet alle Schritte nacheinander lokal als einen Job (jobs_status, jobs_cancel) und macht "
            "daraus einen "
            "gemeinsamen Plan mit Änderungen und Schnitten je Schritt. Ändert nichts; edit_commit bittet den "
            "User um "
            "Bestätigung, und ein „Ausführen“ führt alle Schritte als einen Rückgängig-Schritt aus. "
            "Scheitert ein "
            "Schritt, bleibt das Projekt wie vorher.",
        CommandPermission::analyze,
        true,
        true,
        JSONSchema::object(
            {P{"steps", JSONSchema::array(
                            JSONSchema::object(
                                {P{"action", JSONSchema::string({.minLength = 1,
                                                                 .maxLength = 64,
                                                                 .description = "Befehl des Schritts: " +
                                                                                joinedSteps() + "."})},
                                 P{"input", JSONSchema::anyObject(
                                                "Eingabe wie beim gleichnamigen Werkzeug (z. B. "
                                                "audio_synchronize); die App prüft sie mit dessen Schema. "
                                                "Standard: leer.")}},
                                {"action"}),
                            CommandLimits::sequenceSteps,
                            "Die Schritte in der Reihenfolge, in der sie laufen sollen. " +
                                std::string(CommandSequence::rules))}},
            {"steps"}),
        job()};
    return d;
}

} // namespace CommandAPI::Commands

namespace CommandAPI::CommandSequence {

// Written out so that the list is a constant before any descriptor is built; each entry equals its
// command's descriptor id (checked by the tests).
const std::array<std::string_view, 8> steps = {"audio.synchronize",
                                               "transcript.generate",
                                               "audio.normalize",
                                               "audio.detect_fillers",
                                               "audio.detect_pauses",
                                               "audio.detect_silence",
                                               "video.generate_multicam_edit",
                                               "audio.analyze_loudness"};

// The order rules in prose, for the reader of the descriptor. The check does not read this text
// but works from the `before` table and its own test for duplicates, so a change to either calls
// for a look at the other.
const std::string_view rules = "Abhängigkeiten: audio.synchronize zuerst; transcript.generate vor "
                               "audio.detect_fillers, audio.detect_pauses und "
                               "audio.detect_silence; audio.normalize vor allen Schnitten; "
                               "audio.detect_fillers vor audio.detect_pauses vor "
                               "audio.detect_silence; video.generate_multicam_edit nach allen Tonschnitten; "
                               "audio.analyze_loudness zuletzt. "
                               "Jeder Befehl höchstens einmal.";

namespace {
// Shared by the two rules that put normalizing before fillers and before pauses. A view of a
// literal, so the rules can hold it for the whole run.
constexpr std::string_view normalizeBeforeCuts = "Normalisieren kommt vor den Schnitten: Es misst den "
                                                 "Spitzenpegel ganzer Clips; nach Schnitten bekäme jedes "
                                                 "Teilstück einen eigenen Pegel.";
}

// Each entry says that `first` must precede `then`, and why, in words for the user. A rule applies
// only if the batch holds both commands, and the check follows no chains. That is why fillers
// before silence is listed although it also follows from fillers before pauses before silence: in
// a batch without pauses, only the direct pair catches the wrong order. The position in the table
// matters too, as the first broken rule is the one reported. The count is part of the type and
// must grow with the list.
const std::array<Rule, 18> before = {{
    {"audio.synchronize", "transcript.generate",
     "Audio Sync kommt zuerst: Das Transkript legt seine Prüfmarken an die ausgerichteten Positionen."},
    {"audio.synchronize", "audio.detect_fillers",
     "Audio Sync kommt zuerst: Es vergleicht ganze Clips, nach Füllwort-Schnitten ginge das nicht mehr."},
    {"audio.synchronize", "video.generate_multicam_edit",
     "Audio Sync kommt vor dem Multicam-Schnitt: Kameraschnitte folgen dem ausgerichteten Ton."},
    {"transcript.generate", "audio.detect_fillers",
     "Das Transkript kommt vor den Füllwörtern: Seine Wörter schützen Wörter vor dem Schnitt."},
    {"audio.detect_fillers", "video.generate_multicam_edit",
     "Füllwörter kommen vor dem Multicam-Schnitt: Kameraschnitte folgen dem fertigen Tonschnitt."},
    {"audio.synchronize", "audio.detect_pauses",
     "Audio Sync kommt zuerst: Es vergleicht ganze Clips, nach Pausenschnitten ginge das nicht mehr."},
    {"audio.synchronize", "audio.detect_silence",
     "Audio Sync kommt zuerst: Es vergleicht ganze Clips, nach „Stille entfernen“ ginge das nicht mehr."},
    {"transcript.generate", "audio.detect_pauses",
     "Das Transkript kommt vor den Pausen: Seine Wörter werden beim Kürzen nie angeschnitten."},
    {"transcript.generate", "audio.detect_silence",
     "Das Transkript kommt vor „Stille entfernen“: Seine Wörter schützen leise Wörter."},
    {"audio.normalize", "audio.detect_fillers", normalizeBeforeCuts},
    {"audio.normalize", "audio.detect_pauses", normalizeBeforeCuts},
    {"audio.normalize", "audio.detect_silence",
     "Normalisieren kommt vor den Schnitten: Es misst den Spitzenpegel ganzer Clips; nach „Stille entfernen“ "
     "bekäme jedes Teilstück einen eigenen Pegel."},
    {"audio.normalize", "video.generate_multicam_edit",
     "Normalisieren kommt vor dem Multicam-Schnitt: Kameraschnitte folgen dem fertigen Ton."},
    {"audio.detect_fillers", "audio.detect_pauses",
     "Füllwörter kommen vor den Pausen: Erst nach ihrem Entfernen steht fest, welche Pausen bleiben."},
    {"audio.detect_fillers", "audio.detect_silence",
     "Füllwörter kommen vor „Stille entfernen“: Die Füllwortsuche braucht die ungeschnittenen Clips."},
    {"audio.detect_pauses", "audio.detect_silence",
     "Pausen kommen vor „Stille entfernen“: Erst rücken die Pausen zusammen, dann wird der Rest an Ort und "
     "Stelle "
     "bereinigt."},
    {"audio.detect_pauses", "video.generate_multicam_edit",
     "Pausen kommen vor dem Multicam-Schnitt: Kameraschnitte folgen dem fertigen Tonschnitt."},
    {"audio.detect_silence", "video.generate_multicam_edit",
     "„Stille entfernen“ kommt vor dem Multicam-Schnitt: Kameraschnitte folgen dem bereinigten Ton."},
}};

namespace {

using Details = std::map<std::string, std::string>;

// Builds a refusal that points at the `action` of one step. `i` counts from 0, as the path does,
// while the messages and the `step` detail count from 1: for i = 1 the path is "steps[1].action"
// and the text speaks of "Schritt 2".
CommandError actionError(CommandErrorCode code, std::string message, std::size_t i, std::string issue,
                         Details details) {
    std::string path = "steps[" + std::to_string(i) + "].action";
    return CommandError(code, std::move(message),
                        std::vector<CommandIssue>{{std::move(path), std::move(issue)}}, std::move(details));
}

} // namespace

namespace Internal {

// Takes the registry table as a parameter instead of reaching for the shared one. Each step
// passes, in this order, the tests for known and permitted command, duplicate, policy and input
// schema; the order rules come last, once every step has passed. An accepted batch has at most
// eight steps, because `steps` has eight entries and none may be used twice.
CommandResult<std::vector<Checked>> check(const std::vector<Commands::EditPlanSequence::Input::Step>& batch,
                                          const CommandPolicy& policy,
                                          const CommandRegistry::Internal::Table& table) {
    // With no step to blame, the issue is attached to the field `steps` itself.
    if (batch.empty())
        return CommandError::invalid("steps", "Mindestens ein Schritt.");
    std::vector<Checked> checked;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const auto& step = batch[i];
        const std::string n = std::to_string(i + 1);
        const std::string prefix = "Schritt " + n + ": ";
        // Two separate conditions: the command must be in the `steps` list, and the table must
        // have a descriptor for it. Being registered is not enough, so a batch cannot contain
        // edit.plan_sequence itself.
        bool permitted = std::find(steps.begin(), steps.end(), step.action) != steps.end();
        auto descriptor = CommandRegistry::Internal::descriptor(table, step.action);
        if (!permitted || !descriptor) {
            // From here on the step is refused, and the branches only choose the reason. A planned
            // command is looked for first, so its note and app status reach the client instead of
            // a bare "unknown".
            if (auto planned = CommandRegistry::Internal::plannedCommand(table, step.action))
                return actionError(CommandErrorCode::notAvailable,
                                   prefix + "„" + step.action +
                                       "“ ist über die Command API noch nicht verfügbar. " + planned->note,
                                   i, "Nicht verfügbar.",
                                   {{"reason", "not_offered"},
                                    {"appStatus", std::string(Base::JSON::wireName(planned->appStatus))},
                                    {"step", n}});
            // The command exists but cannot be part of a batch. That is an invalid parameter, not
            // a missing command, so the answer names the commands that are possible.
            if (descriptor) {
                std::string list;
                for (std::size_t k = 0; k < steps.size(); ++k)
                    list += (k > 0 ? ", " : "") + std::string(steps[k]);
                return actionError(
                    CommandErrorCode::invalidParameter,
                    prefix + "„" + step.action +
                        "“ kann kein Schritt eines Sammelauftrags sein. Möglich: " + list + ".",
                    i, "Kein Schritt eines Sammelauftrags.", {{"reason", "not_a_step"}, {"step", n}});
            }
            return actionError(CommandErrorCode::notAvailable,
                               prefix + "Die Aktion „" + step.action + "“ gibt es nicht.", i,
                               "Unbekannte Aktion.", {{"reason", "unknown_action"}, {"step", n}});
        }
        // Besides refusing the repeat, this makes each id unique in `checked`, which the order
        // check below relies on when it looks a step up by id. It runs before the schema test, so
        // a repeated step with a bad input is reported as a duplicate.
        for (const auto& earlier : checked)
            if (earlier.action() == step.action)
                return actionError(CommandErrorCode::invalidParameter,
                                   prefix + "„" + step.action +
                                       "“ steht schon im Auftrag. Jeder Befehl höchstens einmal.",
                                   i, "Doppelt.", {{"reason", "duplicate_step"}, {"step", n}});
        // The refusal is copied so that the step number can be put before its message. The `step`
        // detail is added only where the policy supplied details; a refusal without them stays
        // without.
        if (auto refusal = policy.check(*descriptor)) {
            CommandError error = *refusal;
            error.message = prefix + error.message;
            if (error.details)
                (*error.details)["step"] = n;
            return error;
        }
        // A step without input is treated as if it had sent {}, so the schema decides whether the
        // command can do without parameters.
        JSONValue input = step.input ? *step.input : JSONValue(JSONObject{});
        // The policy test above had to come first, as the descriptor is handed over to `current`
        // here; the code below reads the title from there.
        Checked current{static_cast<std::int64_t>(i), std::move(*descriptor), std::move(input)};
        std::vector<CommandIssue> issues;
        current.descriptor.inputSchema.check(current.input, current.path(), issues);
        if (!issues.empty()) {
            // Quotes only the first issue, while the whole list travels with the error. The text
            // is finished before the return because it reads `issues.front()`, and the list is
            // moved away in the call that follows.
            std::string message = "Schritt " + n + " („" + current.descriptor.title +
                                  "“): Ungültiger Parameter „" + issues.front().path +
                                  "“: " + issues.front().message;
            return CommandError(CommandErrorCode::invalidParameter, std::move(message), std::move(issues),
                                Details{{"step", n}});
        }
        checked.push_back(std::move(current));
    }
    // Gives nullptr for a command the batch does not contain. The pointers refer into `checked`,
    // which stays valid because nothing is added to it after the loop.
    auto find = [&](std::string_view id) -> const Checked* {
        for (const auto& c : checked)
            if (c.action() == id)
                return &c;
        return nullptr;
    };
    for (const auto& rule : before) {
        const Checked* a = find(rule.first);
        const Checked* b = find(rule.then);
        // A rule is met if either command is absent or the order is already right. The strict
        // comparison is enough, since two different steps never share an index.
        if (a == nullptr || b == nullptr || b->index > a->index)
            continue;
        // With audio.detect_fillers as step 1 and transcript.generate as step 2, `a` has index 1
        // and `b` index 0, so the message says step 1 must come after step 2. The issue points at
        // the step that came too early, steps[0].action, and `requires` names transcript.generate.
        std::string numberA = std::to_string(a->index + 1), numberB = std::to_string(b->index + 1);
        return actionError(CommandErrorCode::invalidParameter,
                           "Reihenfolge: Schritt " + numberB + " („" + b->descriptor.title +
                               "“) muss nach Schritt " + numberA + " („" + a->descriptor.title +
                               "“) kommen. " + std::string(rule.why),
                           static_cast<std::size_t>(b->index), "Muss nach Schritt " + numberA + " kommen.",
                           {{"reason", "order"}, {"step", numberB}, {"requires", std::string(rule.first)}});
    }
    return checked;
}

} // namespace Internal

// The same check against the shared registry table, for callers that have no table of their own.
CommandResult<std::vector<Checked>> check(const std::vector<Commands::EditPlanSequence::Input::Step>& batch,
                                          const CommandPolicy& policy) {
    return Internal::check(batch, policy, CommandRegistry::Internal::shared());
}

} // namespace CommandAPI::CommandSequence
