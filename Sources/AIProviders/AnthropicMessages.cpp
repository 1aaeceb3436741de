/*
 * Translates between the provider-neutral chat types and the JSON that Anthropic's Messages API
 * speaks, working only from arguments and constants. On the way out, a history grows through
 * appending(), body() turns it into the JSON request, and request() wraps the serialized text in
 * an HTTP call. On the way back, reply() either throws a ProviderError, mostly built by error(),
 * or returns texts, tool calls, notices and token usage. Its items hold the assistant turn in wire
 * form, and results() builds the user turn that answers the tool calls. body() and request() have
 * to be given the same configuration, because a JSON field and a header depend on each other.
 */
#include "AIProviders/AnthropicMessages.hpp"

#include "AIProviders/WireParts.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace AIProviders {

using CommandAPI::JSONArray;
using CommandAPI::JSONObject;
using CommandAPI::JSONValue;
using Kind = ProviderError::Kind;
using namespace WireParts;

namespace WireParts {

// Turns a parser exception into an empty optional, so error() can still build a message from the
// status alone when the body is not JSON.
std::optional<JSONValue> parsed(const std::string& data) {
    try {
        return CommandAPI::JSONCoding::value(data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Joins with one space; a missing or empty provider message leaves the text as it was, without a
// trailing blank.
std::string withMessage(std::string text, const std::optional<std::string>& message) {
    if (message && !message->empty())
        text += " " + *message;
    return text;
}

// Reads error.message and passes it through the redaction together with the secret before it goes
// into an error text. error() hands in null when the body could not be parsed, which then gives no
// message.
std::optional<std::string> providerMessage(const JSONValue* answer,
                                           const std::optional<std::string>& secret) {
    const std::string* message = text(member(member(answer, "error"), "message"));
    if (message == nullptr)
        return std::nullopt;
    return ProviderRedaction::clean(*message, secret);
}

} // namespace WireParts

namespace {

// The limit is written out in words here, so this text has to change together with
// maxResponseBytes, which reply() compares against.
const std::string tooLarge = "Die Antwort von Anthropic ist größer als 16 MiB.";

// Lower-cases with the root locale so the match does not depend on the machine's language: under
// Turkish rules "CREDIT" would get a dotless i and be missed. A match at the very start has index
// 0, hence the comparison with >= 0.
bool mentionsCreditBalance(const std::string& message) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(message);
    text.toLower(icu::Locale::getRoot());
    return text.indexOf(icu::UnicodeString::fromUTF8("credit balance")) >= 0;
}

} // namespace

// Needs both the switch and a model from the list. body() and request() both ask here, so the
// "fallbacks" field and its beta header appear together or not at all.
bool AnthropicMessages::usesFallback(const ProviderChatConfiguration& configuration) {
    return configuration.modelFallback && std::find(fallbackModels.begin(), fallbackModels.end(),
                                                    configuration.model) != fallbackModels.end();
}

std::optional<std::string> AnthropicMessages::checkedModel(std::string_view text) {
    return ProviderModelName::checked(text);
}

JSONValue AnthropicMessages::tool(const CommandAPI::CommandTool& tool) {
    return JSONObject{
        {"name", tool.name()}, {"description", tool.description}, {"input_schema", tool.inputSchema.json()}};
}

// The content is an array of blocks rather than a plain string, because appending() can only add
// to an array.
JSONValue AnthropicMessages::userMessage(const std::string& text) {
    return JSONObject{{"role", "user"}, {"content", JSONArray{JSONObject{{"type", "text"}, {"text", text}}}}};
}

// Adds the text as one more block when the history already ends with a user message, so that two
// user turns do not follow each other. After results(), for example, the new text lands behind the
// tool_result blocks in the same message.
std::vector<JSONValue> AnthropicMessages::appending(const std::string& message,
                                                    const std::vector<JSONValue>& history) {
    std::vector<JSONValue> out = history;
    if (!out.empty()) {
        JSONObject* last = out.back().objectValue();
        const std::string* role = last ? text(last->find("role")) : nullptr;
        JSONValue* content = last ? last->find("content") : nullptr;
        // An entry that is not an object, has another role or carries its content as a plain
        // string is left alone, and the text becomes a message of its own.
        if (role && *role == "user" && content && content->arrayValue()) {
            content->arrayValue()->push_back(JSONObject{{"type", "text"}, {"text", message}});
            return out;
        }
    }
    out.push_back(userMessage(message));
    return out;
}

JSONValue AnthropicMessages::body(const std::vector<JSONValue>& history,
                                  const ProviderChatConfiguration& configuration) {
    JSONArray tools;
    tools.reserve(configuration.tools.size());
    for (const auto& t : configuration.tools)
        tools.push_back(tool(t));
    // The model may decide whether to use a tool, but is asked for at most one call per answer.
    // reply() still collects calls in a list and does not rely on that.
    JSONObject out{{"model", configuration.model},
                   {"max_tokens", configuration.maxOutputTokens},
                   {"system", configuration.instructions},
                   {"messages", JSONArray(history)},
                   {"tools", std::move(tools)},
                   {"tool_choice", JSONObject{{"type", "auto"}, {"disable_parallel_tool_use", true}}},
                   {"cache_control", JSONObject{{"type", "ephemeral"}}}};
    if (usesFallback(configuration))
        out.set("fallbacks", "default");
    return out;
}

// Expects the body already serialized. The key travels in a header only, not in the URL or the
// body.
HTTPRequest AnthropicMessages::request(const std::string& body,
                                       const ProviderChatConfiguration& configuration,
                                       const std::string& apiKey) {
    HTTPRequest out;
    out.method = "POST";
    out.url = std::string(endpoint);
    out.headers = {{"Content-Type", "application/json"},
                   {"Accept", "application/json"},
                   {"anthropic-version", std::string(version)},
                   {"x-api-key", apiKey}};
    // Must follow the same condition as the "fallbacks" field in body().
    if (usesFallback(configuration))
        out.headers.emplace_back("anthropic-beta", std::string(fallbackBeta));
    out.body = body;
    // The transport is made with this provider's time-out; leaving it to the transport lets tests shorten it.
    return out;
}

std::optional<ProviderUsage> AnthropicMessages::usage(const std::optional<JSONValue>& usage) {
    if (!usage)
        return std::nullopt;
    const JSONValue* u = &*usage;
    // Cache counts are optional and count as 0 when missing, unlike the input and output counts,
    // without which there is no usage at all.
    auto part = [](const JSONValue* from, std::string_view key) {
        return count(member(from, key)).value_or(0);
    };
    auto one = [&](const JSONValue* from) -> std::optional<ProviderUsage> {
        auto input = count(member(from, "input_tokens"));
        auto output = count(member(from, "output_tokens"));
        if (!input || !output)
            return std::nullopt;
        std::int64_t read = part(from, "cache_read_input_tokens");
        std::int64_t written = part(from, "cache_creation_input_tokens");
        // Anthropic reports cached tokens apart from input_tokens, so the total input is the sum
        // of all three: 100 new, 2000 read and 300 written give 2400. The addition saturates, so
        // absurd counts cannot overflow.
        return ProviderUsage{saturatingAdd(saturatingAdd(*input, read), written), read, written, *output, 1};
    };
    // When the answer lists its iterations, their sum is used in place of the top-level numbers.
    const JSONValue* iterations = member(u, "iterations");
    if (iterations && iterations->arrayValue() && !iterations->arrayValue()->empty()) {
        ProviderUsage sum;
        bool complete = true;
        for (const JSONValue& element : *iterations->arrayValue()) {
            auto step = one(&element);
            // One unreadable step discards the whole sum, so a partial total is not reported as if
            // it were complete.
            if (!step) {
                complete = false;
                break;
            }
            sum += *step;
        }
        if (complete)
            return sum;
    }
    // Reached when iterations are missing, empty or not fully readable.
    return one(u);
}

// Picks the kind and the German text from the status and, for two cases, from the body. The order
// matters: the overload check comes first because reply() also calls this with a 2xx status when
// the body itself is an error.
ProviderError AnthropicMessages::error(std::int64_t status, const std::string& data,
                                       const std::optional<std::string>& secret) {
    std::optional<JSONValue> answer = parsed(data);
    const JSONValue* root = answer ? &*answer : nullptr;
    const std::string* type = text(member(member(root, "error"), "type"));
    // The unredacted text serves only for the credit search below; what is shown comes from the
    // cleaned message. Both pointers reach into answer, which has to outlive them.
    const std::string* raw = text(member(member(root, "error"), "message"));
    std::optional<std::string> message = providerMessage(root, secret);
    std::string code = std::to_string(status);
    auto make = [&](Kind kind, std::string text) { return ProviderError(kind, std::move(text), status); };

    // A 529 would also end up as a server error in the range check further down; catching it here
    // gives it the more precise text.
    if ((type && *type == "overloaded_error") || status == 529)
        return make(Kind::server,
                    withMessage("Anthropic ist gerade überlastet (" + code + "). Bitte gleich noch einmal.",
                                message));
    // An exhausted balance can arrive as an ordinary 400 that only its wording gives away, so the
    // message is searched before the request is called bad.
    if (status == 400 || status == 409 || status == 422) {
        if (raw && mentionsCreditBalance(*raw))
            return make(
                Kind::quotaExceeded,
                withMessage("Das Guthaben des Anthropic-Kontos reicht nicht (" + code + ").", message));
        return make(Kind::badRequest,
                    withMessage("Anthropic hat die Anfrage abgewiesen (" + code + ").", message));
    }
    switch (status) {
    // This is the one case that leaves the provider's own message out.
    case 401:
        return make(Kind::unauthorized, "Anthropic hat den API-Schlüssel abgelehnt (401). Bitte unter "
                                        "Einstellungen › KI & Integrationen prüfen.");
    case 402:
        return make(Kind::quotaExceeded,
                    withMessage("Das Anthropic-Konto kann gerade nicht abrechnen (402).", message));
    case 403:
        return make(Kind::forbidden, withMessage("Anthropic verweigert den Zugriff (403).", message));
    case 404:
        return make(Kind::badRequest,
                    withMessage("Anthropic kennt das Modell oder den Endpunkt nicht (404).", message));
    case 413:
        return make(Kind::badRequest, withMessage("Die Anfrage ist für Anthropic zu groß (413).", message));
    case 429:
        return make(
            Kind::rateLimited,
            withMessage("Anthropic begrenzt gerade die Anfragen (429). Bitte gleich noch einmal.", message));
    default:
        break;
    }
    if (status >= 500 && status <= 599)
        return make(Kind::server,
                    withMessage("Anthropic ist gerade nicht erreichbar (" + code + ").", message));
    // Takes whatever is left, including a 2xx status whose body is an error other than an
    // overload.
    return make(Kind::invalidResponse,
                withMessage("Unerwartete Antwort von Anthropic (" + code + ").", message));
}

ProviderReply AnthropicMessages::reply(std::int64_t status, const std::string& data,
                                       const std::optional<std::string>& secret) {
    // Checked before the status and before parsing, so an oversized error body is reported as too
    // large as well. Exactly maxResponseBytes is still accepted.
    if (data.size() > maxResponseBytes)
        throw ProviderError(Kind::invalidResponse, tooLarge, status);
    if (status < 200 || status > 299)
        throw error(status, data, secret);
    std::optional<JSONValue> answer = parsed(data);
    if (!answer || !answer->objectValue())
        throw ProviderError(Kind::invalidResponse, "Anthropic hat kein gültiges JSON geantwortet.", status);
    // Every pointer taken below reaches into answer, so answer must stay alive and unchanged until
    // the function returns.
    const JSONValue* root = &*answer;
    if (const std::string* type = text(member(root, "type")); type && *type == "error")
        throw error(status, data, secret);
    const JSONValue* contentValue = member(root, "content");
    if (!contentValue || !contentValue->arrayValue())
        throw ProviderError(Kind::invalidResponse, "Der Antwort von Anthropic fehlt „content“.", status);
    const JSONArray& content = *contentValue->arrayValue();
    const std::string* stopReason = text(member(root, "stop_reason"));
    const JSONValue* usageValue = member(root, "usage");

    ProviderReply out;
    // Read before the refusal branch returns, so a declined answer still reports its tokens.
    out.usage = usage(usageValue ? std::optional<JSONValue>(*usageValue) : std::nullopt);

    // Model names come from the provider, so they are cleaned like its other texts.
    bool fallbackBlock = false;
    // Each fallback block gives one notice; a missing model name is replaced by a general phrase.
    for (const JSONValue& block : content) {
        const std::string* type = text(member(&block, "type"));
        if (!type || *type != "fallback")
            continue;
        fallbackBlock = true;
        const std::string* from = text(member(member(&block, "from"), "model"));
        const std::string* to = text(member(member(&block, "to"), "model"));
        out.notices.push_back(ProviderRedaction::clean((from ? *from : std::string("Das Modell")) +
                                                           " hat abgelehnt; " +
                                                           (to ? *to : std::string("ein anderes Modell")) +
                                                           " hat übernommen (Ausweichen bei Anthropic).",
                                                       secret));
    }
    // Second way to notice a switch of model, tried only without fallback blocks so the same
    // switch is not told twice. However many iterations match, there is one notice.
    if (!fallbackBlock) {
        const std::string* model = text(member(root, "model"));
        const JSONValue* iterations = member(usageValue, "iterations");
        if (model && iterations && iterations->arrayValue()) {
            bool fellBack = std::any_of(iterations->arrayValue()->begin(), iterations->arrayValue()->end(),
                                        [](const JSONValue& element) {
                                            const std::string* type = text(member(&element, "type"));
                                            return type && *type == "fallback_message";
                                        });
            if (fellBack)
                out.notices.push_back(ProviderRedaction::clean(
                    "Diese Antwort kam von " + *model + " (Ausweichen bei Anthropic).", secret));
        }
    }

    // Returns before the content is read: a declined reply keeps its usage and notices but has no
    // texts, no calls and no items.
    if (stopReason && *stopReason == "refusal") {
        const JSONValue* details = member(root, "stop_details");
        std::string refusal = "Anthropic hat die Anfrage abgelehnt";
        if (const std::string* category = text(member(details, "category")))
            refusal += " (Kategorie " + ProviderRedaction::clean(*category, secret) + ")";
        if (const std::string* explanation = text(member(details, "explanation")))
            refusal += ": " + ProviderRedaction::clean(*explanation, secret);
        else
            refusal += ".";
        out.refusals = {std::move(refusal)};
        out.declined = true;
        return out;
    }

    // Has to be set before the loop below, which marks tool calls by it. Other stop reasons leave
    // it empty.
    if (stopReason && (*stopReason == "max_tokens" || *stopReason == "model_context_window_exceeded" ||
                       *stopReason == "pause_turn"))
        out.incompleteReason = *stopReason;

    // Keeps the order of the blocks within texts and within calls. Types not handled here are
    // skipped, but stay in the items because those take the content whole.
    for (const JSONValue& block : content) {
        const std::string* type = text(member(&block, "type"));
        if (!type)
            continue;
        if (*type == "text") {
            if (const std::string* t = text(member(&block, "text")); t && !t->empty())
                out.texts.push_back(*t);
        } else if (*type == "tool_use") {
            const std::string* id = text(member(&block, "id"));
            const std::string* name = text(member(&block, "name"));
            // A call without an id could not be answered by results(), so the whole reply is given
            // up rather than just this block.
            if (!id || !name)
                throw ProviderError(Kind::invalidResponse,
                                    "Anthropic hat einen Werkzeugaufruf ohne id oder name geschickt.",
                                    status);
            ProviderToolCall call{*id, *name, std::nullopt, std::nullopt};
            if (const JSONValue* input = member(&block, "input"))
                call.arguments = *input;
            // The input of a cut-off answer may be incomplete, so the call is passed on with a
            // problem attached. It is not dropped, because its tool_use block stays in the items
            // and the API expects a tool_result for it.
            if (out.incompleteReason)
                call.problem = CommandAPI::CommandError(
                    CommandAPI::CommandErrorCode::failed,
                    "Die Antwort von Anthropic wurde abgeschnitten (" + *out.incompleteReason +
                        "); das Werkzeug lief nicht.",
                    std::nullopt, std::map<std::string, std::string>{{"reason", "truncated"}});
            out.calls.push_back(std::move(call));
        }
    }

    // Keeps the assistant turn with its content as received. Nothing is kept for empty content, or
    // for a cut-off answer that gave neither text nor call, such as one stopped by max_tokens with
    // a single empty text block.
    if (!content.empty() && (!out.incompleteReason || !out.texts.empty() || !out.calls.empty()))
        out.items = {JSONObject{{"role", "assistant"}, {"content", content}}};
    return out;
}

// Puts all outputs, in order, into a single user message, each tied to its call by the call's id.
// No outputs give an empty list rather than a message without content.
std::vector<JSONValue> AnthropicMessages::results(const std::vector<ProviderToolOutput>& outputs) {
    if (outputs.empty())
        return {};
    JSONArray blocks;
    for (const ProviderToolOutput& output : outputs) {
        JSONObject block{
            {"type", "tool_result"}, {"tool_use_id", output.call.callID}, {"content", output.output}};
        // Present only for failed tools; a successful result carries no such field.
        if (!output.ok)
            block.set("is_error", true);
        blocks.emplace_back(std::move(block));
    }
    JSONObject message;
    message.set("role", "user");
    message.set("content", std::move(blocks));
    std::vector<JSONValue> out;
    out.emplace_back(std::move(message));
    return out;
}

} // namespace AIProviders
