/*
 * Translates between the chat's neutral types and the JSON of OpenAI's Responses API, in both
 * directions, without keeping any state. On the way out, the history and configuration become a
 * body, and the encoded body plus the key become a POST request. On the way back, reply checks
 * size, status and JSON in that order, then sorts the output items into texts, refusals and tool
 * calls; error turns a status outside 200 to 299 into a ProviderError. The items of a reply and
 * the outputs made by results are meant to be put back into the history for the next request.
 */
#include "AIProviders/OpenAIResponses.hpp"

#include "AIProviders/WireParts.hpp"
#include "Base/Unicode.hpp"

namespace AIProviders {

using CommandAPI::JSONArray;
using CommandAPI::JSONObject;
using CommandAPI::JSONValue;
using Kind = ProviderError::Kind;
using namespace WireParts;

std::optional<std::string> OpenAIResponses::checkedModel(std::string_view text) {
    return ProviderModelName::checked(text);
}

JSONValue OpenAIResponses::tool(const CommandAPI::CommandTool& tool) {
    // With strict off the API does not hold the model to the schema, so arguments can arrive that
    // do not fit it and must be checked before a tool runs.
    return JSONObject{{"type", "function"},
                      {"name", tool.name()},
                      {"description", tool.description},
                      {"parameters", tool.inputSchema.json()},
                      {"strict", false}};
}

JSONValue OpenAIResponses::userMessage(const std::string& text) {
    return JSONObject{{"type", "message"}, {"role", "user"}, {"content", text}};
}

JSONValue OpenAIResponses::functionCallOutput(const std::string& callID, const std::string& output) {
    // The call_id must be the one the model sent with its function_call, because the API pairs the
    // two items by it.
    return JSONObject{{"type", "function_call_output"}, {"call_id", callID}, {"output", output}};
}

// Builds the request object from its separate parts; the overload taking a configuration ends here
// too. The input list is copied, so the caller's history stays usable for the next round.
JSONValue OpenAIResponses::body(const std::string& model, const std::string& instructions,
                                const std::vector<JSONValue>& input,
                                const std::vector<CommandAPI::CommandTool>& tools) {
    JSONArray definitions;
    definitions.reserve(tools.size());
    for (const auto& t : tools)
        definitions.push_back(tool(t));
    // The model may answer with text or a tool call ("auto"), and it is asked for one call at a
    // time. reply still accepts several calls in one answer.
    return JSONObject{{"model", model},
                      {"instructions", instructions},
                      {"input", JSONArray(input)},
                      {"tools", std::move(definitions)},
                      {"tool_choice", "auto"},
                      {"parallel_tool_calls", false},
                      {"store", false}};
}

// Parses the argument text into a value. A parse failure is recorded in the call instead of
// thrown, so one malformed call does not end the whole send and the model can be told about it.
// Traced: "" gives neither arguments nor problem, "{}" gives an empty object as arguments, and a
// cut-off text such as "{" gives a problem.
ProviderToolCall OpenAIResponses::call(const std::string& callID, const std::string& name,
                                       const std::string& arguments) {
    // Arguments and problem both start out absent; at most one of them is set below.
    ProviderToolCall out{callID, name, std::nullopt, std::nullopt};
    if (Base::Unicode::isBlank(arguments))
        return out;
    try {
        out.arguments = CommandAPI::JSONCoding::value(arguments);
    } catch (const std::exception&) {
        out.problem = CommandAPI::CommandError::invalid("$", "Die Argumente sind kein gültiges JSON.");
    }
    return out;
}

// Works on a copy, so the history passed in is unchanged and the new message stands last, where
// the API expects the latest turn.
std::vector<JSONValue> OpenAIResponses::appending(const std::string& message,
                                                  const std::vector<JSONValue>& history) {
    std::vector<JSONValue> out = history;
    out.push_back(userMessage(message));
    return out;
}

JSONValue OpenAIResponses::body(const std::vector<JSONValue>& history,
                                const ProviderChatConfiguration& configuration) {
    return body(configuration.model, configuration.instructions, history, configuration.tools);
}

// The configuration is not read here, since model, instructions and tools are already inside the
// encoded body. The key travels in the Authorization header and is not added to the body. The body
// is copied, so the caller may release its own string afterwards.
HTTPRequest OpenAIResponses::request(const std::string& body, const ProviderChatConfiguration&,
                                     const std::string& apiKey) {
    HTTPRequest out;
    out.method = "POST";
    out.url = std::string(endpoint);
    out.headers = {{"Content-Type", "application/json"},
                   {"Accept", "application/json"},
                   {"Authorization", "Bearer " + apiKey}};
    out.body = body;
    // The transport is made with this provider's time-out; leaving it to the transport lets tests shorten it.
    return out;
}

// Gives a usage only when both token counts are there, so a partial report is dropped rather than
// counted as zero. A missing cached count does become 0. For 1200 input tokens with 1000 of them
// cached and 50 output tokens the result is {1200, 1000, 0, 50, 1}.
std::optional<ProviderUsage> OpenAIResponses::usage(const std::optional<JSONValue>& usage) {
    if (!usage)
        return std::nullopt;
    const JSONValue* u = &*usage;
    auto input = count(member(u, "input_tokens"));
    auto output = count(member(u, "output_tokens"));
    if (!input || !output)
        return std::nullopt;
    // OpenAI includes the cached tokens in input_tokens, so this number is a share of the input
    // and must not be added to it.
    std::int64_t cached = count(member(member(u, "input_tokens_details"), "cached_tokens")).value_or(0);
    return ProviderUsage{*input, cached, 0, *output, 1};
}

// Returns the error instead of throwing it; reply does the throwing. The HTTP status picks the
// kind, and the body adds the provider's own message and, for 429, the distinction between two
// kinds.
ProviderError OpenAIResponses::error(std::int64_t status, const std::string& data,
                                     const std::optional<std::string>& secret) {
    std::optional<JSONValue> answer = parsed(data);
    // An error body need not be JSON, for example when a proxy answers. The root is then null and
    // the status still decides the kind.
    const JSONValue* root = answer ? &*answer : nullptr;
    const JSONValue* err = member(root, "error");
    const std::string* code = text(member(err, "code"));
    const std::string* type = text(member(err, "type"));
    std::optional<std::string> message = providerMessage(root, secret);
    std::string number = std::to_string(status);
    // Puts the HTTP status into every error built below, whatever its kind.
    auto make = [&](Kind kind, std::string text) { return ProviderError(kind, std::move(text), status); };

    switch (status) {
    case 401:
        // This is the one case that leaves out the provider's message; the user gets a fixed text
        // pointing to the settings.
        return make(Kind::unauthorized, "OpenAI hat den API-Schlüssel abgelehnt (401). Bitte unter "
                                        "Einstellungen › KI & Integrationen prüfen.");
    case 403:
        return make(Kind::forbidden, withMessage("OpenAI verweigert den Zugriff (403).", message));
    case 404:
        return make(Kind::badRequest,
                    withMessage("OpenAI kennt das Modell oder den Endpunkt nicht (404).", message));
    case 429:
        // OpenAI uses 429 both for too many requests and for an exhausted account. Waiting helps
        // with the first but not with the second, so they get different kinds. The marker counts
        // in either field, code or type.
        if ((code && *code == "insufficient_quota") || (type && *type == "insufficient_quota"))
            return make(Kind::quotaExceeded,
                        withMessage("Das Kontingent des OpenAI-Kontos ist erschöpft (429).", message));
        return make(
            Kind::rateLimited,
            withMessage("OpenAI begrenzt gerade die Anfragen (429). Bitte gleich noch einmal.", message));
    case 400:
    case 409:
    case 413:
    case 422:
        return make(Kind::badRequest,
                    withMessage("OpenAI hat die Anfrage abgewiesen (" + number + ").", message));
    default:
        break;
    }
    // Statuses that reach the end are those not named in the switch: 503 becomes a server error
    // here, while 302 or 418 falls through to invalidResponse.
    if (status >= 500 && status <= 599)
        return make(Kind::server,
                    withMessage("OpenAI ist gerade nicht erreichbar (" + number + ").", message));
    return make(Kind::invalidResponse,
                withMessage("Unerwartete Antwort von OpenAI (" + number + ").", message));
}

// Turns one HTTP answer into a ProviderReply or throws a ProviderError. Nothing partial is
// returned: a throw in the middle of the items discards what was collected before it.
ProviderReply OpenAIResponses::reply(std::int64_t status, const std::string& data,
                                     const std::optional<std::string>& secret) {
    // Checked before parsing, so an oversized body is not also expanded into a JSON tree. A body
    // of exactly 16 MiB still passes.
    if (data.size() > maxResponseBytes)
        throw ProviderError(Kind::invalidResponse, "Die Antwort von OpenAI ist größer als 16 MiB.", status);
    if (status < 200 || status > 299)
        throw error(status, data, secret);
    std::optional<JSONValue> answer = parsed(data);
    // The answer must be an object; "[]" or "3" is valid JSON but is refused here as well.
    if (!answer || !answer->objectValue())
        throw ProviderError(Kind::invalidResponse, "OpenAI hat kein gültiges JSON geantwortet.", status);
    const JSONValue* root = &*answer;

    ProviderReply out;
    // An incomplete answer is no error at this level. The reason is handed on, and the caller
    // decides with the texts and calls at hand.
    if (const std::string* reason = text(member(member(root, "incomplete_details"), "reason")))
        out.incompleteReason = *reason;
    if (const JSONValue* u = member(root, "usage"))
        out.usage = usage(*u);

    // A failed response comes with HTTP status 200, so the status check above lets it through.
    // This has to stand before the check for output, or the user would read about a missing field
    // instead of the provider's reason.
    if (const std::string* state = text(member(root, "status")); state && *state == "failed") {
        const std::string* why = text(member(member(root, "error"), "message"));
        throw ProviderError(Kind::server,
                            "OpenAI konnte die Antwort nicht erzeugen: " +
                                ProviderRedaction::clean(why ? *why : std::string("ohne Begründung"), secret),
                            status);
    }
    const JSONValue* output = member(root, "output");
    if (!output || !output->arrayValue())
        throw ProviderError(Kind::invalidResponse, "Der Antwort von OpenAI fehlt „output“.", status);
    // The items are kept whole, including types the loop below does not handle, because they go
    // back to the provider as history.
    out.items = *output->arrayValue();

    for (const JSONValue& item : out.items) {
        const std::string* type = text(member(&item, "type"));
        // An item without a type, or with one not handled here, is skipped for display but remains
        // in out.items.
        if (!type)
            continue;
        if (*type == "message") {
            const JSONValue* content = member(&item, "content");
            if (!content || !content->arrayValue())
                continue;
            for (const JSONValue& part : *content->arrayValue()) {
                const std::string* kind = text(member(&part, "type"));
                if (!kind)
                    continue;
                if (*kind == "output_text") {
                    if (const std::string* t = text(member(&part, "text")); t && !t->empty())
                        out.texts.push_back(*t);
                } else if (*kind == "refusal") {
                    // Refusals are provider texts shown to the user, so they are cleaned like its errors.
                    if (const std::string* t = text(member(&part, "refusal")); t && !t->empty())
                        out.refusals.push_back(ProviderRedaction::clean(*t, secret));
                }
            }
        } else if (*type == "function_call") {
            const std::string* id = text(member(&item, "call_id"));
            const std::string* name = text(member(&item, "name"));
            // Without the call_id no output could be matched to the call, and without the name no
            // tool could be found, so the whole reply is rejected.
            if (!id || !name)
                throw ProviderError(Kind::invalidResponse,
                                    "OpenAI hat einen Werkzeugaufruf ohne call_id oder name geschickt.",
                                    status);
            const std::string* arguments = text(member(&item, "arguments"));
            // Missing arguments are treated like empty ones, which call accepts as a call without
            // arguments.
            out.calls.push_back(call(*id, *name, arguments ? *arguments : std::string()));
        }
    }
    return out;
}

// Makes one item for each output, in the same order. The ok flag is not sent as a field of its
// own; the model sees only the output text.
std::vector<JSONValue> OpenAIResponses::results(const std::vector<ProviderToolOutput>& outputs) {
    std::vector<JSONValue> out;
    out.reserve(outputs.size());
    for (const ProviderToolOutput& output : outputs)
        out.push_back(functionCallOutput(output.call.callID, output.output));
    return out;
}

} // namespace AIProviders
