/*
 * Turns the call contract into JSON and back and builds its requests, responses and errors. Each
 * toJSON writes named fields into a JSONObject, and the matching fromJSON reads them through
 * required or optional, so a key string has to change in both at once. Incoming values go through
 * requireObject before a field is read. The two response factories copy action and requestID from
 * the request, which ties an answer to its call. Cancellation stands apart: a flag behind a mutex
 * that running work polls through check.
 */
#include "CommandAPI/CommandTypes.hpp"

#include "Base/Tasks.hpp"

namespace CommandAPI {

using namespace JSONFields;

JSONValue CommandIssue::toJSON() const {
    JSONObject out;
    put(out, "path", path);
    put(out, "message", message);
    return out;
}

// Both fields are mandatory, so an issue without a path or a message is not accepted; a finding
// about the whole input still needs its root path.
CommandIssue CommandIssue::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "path"), required<std::string>(in, "message")};
}

CommandError::CommandError(CommandErrorCode code_, std::string message_,
                           std::optional<std::vector<CommandIssue>> issues_,
                           std::optional<std::map<std::string, std::string>> details_)
    : code(code_), message(std::move(message_)), issues(std::move(issues_)), details(std::move(details_)) {}

// The path and text end up twice, once in the sentence for people and once in the issue for
// programs. For path "limit" and text "zu groß" the message reads: Ungültiger Parameter „limit“:
// zu groß.
CommandError CommandError::invalid(std::string path, std::string text) {
    // Built before the return statement because path and text are moved into the issue there;
    // composing the sentence afterwards would read emptied strings.
    std::string message = "Ungültiger Parameter „" + path + "“: " + text;
    return CommandError(CommandErrorCode::invalidParameter, std::move(message),
                        std::vector<CommandIssue>{{std::move(path), std::move(text)}});
}

JSONValue CommandError::toJSON() const {
    JSONObject out;
    put(out, "code", code);
    put(out, "message", message);
    put(out, "issues", issues);
    put(out, "details", details);
    return out;
}

// Only code and message must be present. Issues and details stay unset when absent, which compares
// unequal to an empty list or map.
CommandError CommandError::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return CommandError(required<CommandErrorCode>(in, "code"), required<std::string>(in, "message"),
                        optional<std::vector<CommandIssue>>(in, "issues"),
                        optional<std::map<std::string, std::string>>(in, "details"));
}

JSONValue CommandContext::toJSON() const {
    JSONObject out;
    put(out, "projectID", projectID);
    put(out, "revision", revision);
    return out;
}

CommandContext CommandContext::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "projectID"), required<std::int64_t>(in, "revision")};
}

// With a context at revision 7 the request gets expectedRevision 7 and that context's projectID.
// The braces fill the members by position, and the nullopt in second place is the version.
CommandRequest CommandRequest::make(std::string action, std::optional<JSONValue> input,
                                    const CommandContext& context, std::optional<std::string> requestID) {
    return {std::move(action), std::nullopt,     std::move(input),
            context.projectID, context.revision, std::move(requestID)};
}

JSONValue CommandRequest::toJSON() const {
    JSONObject out;
    put(out, "action", action);
    put(out, "version", version);
    put(out, "input", input);
    put(out, "projectID", projectID);
    put(out, "expectedRevision", expectedRevision);
    put(out, "requestID", requestID);
    return out;
}

// An action alone makes a readable request. Project and revision are optional at this level, so
// whether a command needs them has to be decided after parsing.
CommandRequest CommandRequest::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "action"),
            optional<std::int64_t>(in, "version"),
            optional<JSONValue>(in, "input"),
            optional<Base::UUID>(in, "projectID"),
            optional<std::int64_t>(in, "expectedRevision"),
            optional<std::string>(in, "requestID")};
}

JSONValue CommandResponse::Undo::toJSON() const {
    JSONObject out;
    put(out, "available", available);
    return out;
}

CommandResponse::Undo CommandResponse::Undo::fromJSON(const JSONValue& value) {
    return {required<bool>(JSONCoding::requireObject(value), "available")};
}

// The version is a plain number here, so a successful response always names one, while failure may
// leave it out. The error member stays unset.
CommandResponse CommandResponse::success(const CommandRequest& request, std::int64_t version,
                                         JSONValue output, std::optional<CommandContext> context,
                                         std::optional<Undo> undo, std::optional<CommandJobReference> job) {
    CommandResponse r;
    r.ok = true;
    r.action = request.action;
    r.version = version;
    r.requestID = request.requestID;
    r.output = std::move(output);
    r.context = std::move(context);
    r.undo = undo;
    r.job = std::move(job);
    return r;
}

// Output, undo and job keep their unset defaults. The request is needed even for a refusal, since
// action and requestID come from it.
CommandResponse CommandResponse::failure(const CommandRequest& request, std::optional<std::int64_t> version,
                                         CommandError error, std::optional<CommandContext> context) {
    CommandResponse r;
    r.ok = false;
    r.action = request.action;
    r.version = version;
    r.requestID = request.requestID;
    r.error = std::move(error);
    r.context = std::move(context);
    return r;
}

JSONValue CommandResponse::toJSON() const {
    JSONObject out;
    put(out, "ok", ok);
    put(out, "action", action);
    put(out, "version", version);
    put(out, "requestID", requestID);
    put(out, "output", output);
    put(out, "error", error);
    put(out, "context", context);
    put(out, "undo", undo);
    put(out, "job", job);
    return out;
}

// Fields are read one by one and not checked against each other: ok is taken as sent, whether or
// not an output or error comes with it.
CommandResponse CommandResponse::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    CommandResponse r;
    r.ok = required<bool>(in, "ok");
    r.action = required<std::string>(in, "action");
    r.version = optional<std::int64_t>(in, "version");
    r.requestID = optional<std::string>(in, "requestID");
    r.output = optional<JSONValue>(in, "output");
    r.error = optional<CommandError>(in, "error");
    r.context = optional<CommandContext>(in, "context");
    r.undo = optional<Undo>(in, "undo");
    r.job = optional<CommandJobReference>(in, "job");
    return r;
}

// Nothing in this class sets the flag back, so a cancelled request stays cancelled and calling
// this twice changes nothing.
void CommandCancellation::cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
}

bool CommandCancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

// Work stops only where it calls this, so long loops need a call in each round.
void CommandCancellation::check() const {
    // isCancelled releases the lock before returning, so neither the task query nor the throw
    // happens while the mutex is held.
    bool cancelled = isCancelled();
    if (cancelled || Base::isTaskCancelled())
        throw CommandError(CommandErrorCode::cancelled, "Abgebrochen.");
}

} // namespace CommandAPI
