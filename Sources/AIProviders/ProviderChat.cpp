/*
 * Holds the non-template half of the chat: message checks, result encoding, user notices, error
 * mapping, key removal and the factory that picks a wire. ProviderChat calls these helpers around
 * each step of its loop. They share no state; what they need, such as limit, provider name or key,
 * comes in as a parameter. Detailed failures go to standard error after cleaning, while the caller
 * gets a ProviderError with a German text.
 */
#include "AIProviders/ProviderChat.hpp"

#include "Base/Unicode.hpp"

#include <iostream>

namespace AIProviders {

using CommandAPI::JSONValue;
using Kind = ProviderError::Kind;

namespace {

// Walks a JSON value in place and replaces the secret in its string values at any depth. The
// secret must not be empty: an empty search text matches at the same position again and again, and
// the loop would not end. scrub checks this before calling.
void replaceSecret(JSONValue& value, const std::string& secret) {
    if (const std::string* text = value.stringValue()) {
        if (text->find(secret) == std::string::npos)
            return;
        std::string out;
        std::size_t from = 0;
        // Copies the stretch before each hit, adds the marker and goes on behind the hit. With
        // secret "abc" and text "key=abc!" the hit is at 4, "key=" and the marker are appended,
        // from becomes 7, and the line after the loop adds "!".
        for (std::size_t at; (at = text->find(secret, from)) != std::string::npos; from = at + secret.size())
            out.append(*text, from, at - from).append("[Schlüssel]");
        out.append(*text, from, std::string::npos);
        // Must come last, because text points into the value that is overwritten here.
        value = JSONValue(std::move(out));
    } else if (CommandAPI::JSONArray* array = value.arrayValue()) {
        for (JSONValue& element : *array)
            replaceSecret(element, secret);
    } else if (CommandAPI::JSONObject* object = value.objectValue()) {
        // The loop yields its members as const, so each one is looked up again by key to get a
        // slot that can be changed.
        for (const auto& [key, member] : *object) {
            (void)member;
            if (JSONValue* slot = object->find(key))
                replaceSecret(*slot, secret);
        }
    }
}

// Falls back to a fixed JSON text when encoding throws, so a tool call still gets an answer that
// can be parsed and the conversation can go on.
std::string text(const CommandAPI::CommandResponse& response) {
    try {
        return CommandAPI::JSONCoding::data(CommandAPI::JSONCoding::valueOf(response));
    } catch (const std::exception&) {
        return "{\"ok\":false}";
    }
}

} // namespace

namespace ProviderChatParts {

// Trims first, so surrounding blanks count neither against the limit nor as content. The length is
// measured in graphemes, what a reader sees as characters: an "e" with a combining accent counts
// once, although it takes several bytes.
std::string checkedMessage(const std::string& message) {
    std::string text(Base::Unicode::trimWhitespace(message));
    if (text.empty())
        throw ProviderError(Kind::badRequest, "Die Nachricht ist leer.");
    if (static_cast<std::int64_t>(Base::Unicode::graphemeCount(text)) >
        ProviderChatConfiguration::messageLimit)
        throw ProviderError(Kind::badRequest, "Die Nachricht ist länger als " +
                                                  std::to_string(ProviderChatConfiguration::messageLimit) +
                                                  " Zeichen.");
    return text;
}

// Compares the size of the whole encoded response in bytes; exactly limitBytes still passes.
std::string encoded(const CommandAPI::CommandResponse& response, std::int64_t limitBytes) {
    std::string full = text(response);
    if (static_cast<std::int64_t>(full.size()) <= limitBytes)
        return full;
    // Starts from a copy, so ok, action, requestID and error survive and the model still learns
    // whether the command worked. Only the output is exchanged for the note, which tells the model
    // how to ask for smaller pages. With a limit of 65536 the note says 64 KiB.
    CommandAPI::CommandResponse shortened = response;
    shortened.output = CommandAPI::JSONObject{
        {"omitted", true},
        {"bytes", static_cast<std::int64_t>(full.size())},
        {"note",
         "Das Ergebnis ist größer als " + std::to_string(limitBytes / 1024) +
             " KiB und wurde nicht übertragen. Mit limit und offset (clips_list, media_list, edit_preview) "
             "kleinere Seiten abfragen."}};
    return text(shortened);
}

CommandAPI::CommandResponse failed(std::string action, std::optional<std::int64_t> version,
                                   std::optional<std::string> requestID, CommandAPI::CommandError error) {
    CommandAPI::CommandResponse response;
    response.ok = false;
    response.action = std::move(action);
    response.version = version;
    response.requestID = std::move(requestID);
    response.error = std::move(error);
    return response;
}

// The first tool with the name wins, and nullptr means there is none. The pointer leads into the
// given vector, which must outlive it and stay unchanged.
const CommandAPI::CommandTool* findTool(const std::vector<CommandAPI::CommandTool>& tools,
                                        std::string_view name) {
    for (const auto& tool : tools)
        if (tool.name() == name)
            return &tool;
    return nullptr;
}

std::string roundLimitNotice(std::int64_t maxRounds, const std::string& provider) {
    return "Nach " + std::to_string(maxRounds) + " Anfragen an " + provider +
           " angehalten. Eine neue Nachricht setzt den Auftrag fort.";
}

// The used number can lie above the limit, because the chat compares only after a round has
// finished.
std::string tokenLimitNotice(std::int64_t limit, std::int64_t used) {
    return "Token-Grenze von " + ProviderText::count(limit) + " je Nachricht erreicht (" +
           ProviderText::count(used) + " verbraucht). Eine neue Nachricht setzt den Auftrag fort.";
}

std::string incompleteNotice(const std::string& provider, const std::string& reason) {
    return "Die Antwort von " + provider + " ist unvollständig (" + reason + ").";
}

// Rethrows the stored exception to sort it by type. The handlers go from specific to general, as
// the first one that fits is taken. The pointer must hold an exception; rethrowing a null one is
// undefined.
ProviderError mapped(std::exception_ptr failure, const std::string& provider, double timeout,
                     const std::string& secret) {
    using Reason = ProviderTransportError::Reason;
    try {
        std::rethrow_exception(failure);
    } catch (const ProviderError& error) {
        // Already in the form the caller expects, so kind, text and status pass through unchanged.
        return error;
    } catch (const ProviderTransportError& error) {
        switch (error.reason) {
        case Reason::cancelled:
            return ProviderError(Kind::cancelled, "Gestoppt.");
        case Reason::timedOut:
            // The cast drops the fraction, so 120.0 reads as "120 s" and not as "120.000000 s".
            return ProviderError(Kind::network, provider + " hat nicht innerhalb von " +
                                                    std::to_string(static_cast<long long>(timeout)) +
                                                    " s geantwortet.");
        case Reason::other:
            // The technical detail goes to the log only; the user's text is built from the
            // separate message field.
            if (!error.detail.empty())
                std::cerr << "KI-Client (" << provider
                          << "): " << ProviderRedaction::clean(error.detail, secret) << "\n";
            return ProviderError(Kind::network, "Keine Verbindung zu " + provider + ": " + error.message);
        }
    } catch (const std::exception& error) {
        std::cerr << "KI-Client (" << provider << "): " << ProviderRedaction::clean(error.what(), secret)
                  << "\n";
    } catch (...) {
        std::cerr << "KI-Client (" << provider << "): unbekannter Fehler\n";
    }
    // Reached after the two logging handlers above. The user gets a general text, and the cause is
    // found in the log.
    return ProviderError(Kind::invalidResponse, "Unerwarteter Fehler im KI-Client.");
}

// Changes the reply in place. It has to run before any event is sent and before the items join the
// history, which is why the chat calls it directly after post.
void scrub(ProviderReply& reply, const std::string& secret) {
    for (std::string& text : reply.texts)
        text = ProviderRedaction::masked(text, secret);
    for (std::string& text : reply.refusals)
        text = ProviderRedaction::masked(text, secret);
    for (std::string& text : reply.notices)
        text = ProviderRedaction::masked(text, secret);
    // Guards the replacement loop, which would not end with an empty secret.
    if (secret.empty())
        return;
    for (JSONValue& item : reply.items)
        replaceSecret(item, secret);
    // The parsed arguments are a separate copy of what stands in the items, so cleaning the items
    // does not reach them. Without this step a tool could be run with the key in its arguments.
    for (ProviderToolCall& call : reply.calls)
        if (call.arguments)
            replaceSecret(*call.arguments, secret);
}

} // namespace ProviderChatParts

JSONValue tool(ProviderKind kind, const CommandAPI::CommandTool& tool) {
    return kind == ProviderKind::openAI ? OpenAIResponses::tool(tool) : AnthropicMessages::tool(tool);
}

// The kind is turned into a template instance once, here; callers then see only the common
// interface. Any kind other than openAI gets the Anthropic wire, so a third kind would need its
// own branch here and in tool above.
std::unique_ptr<ProviderConversation> conversation(ProviderKind kind, ProviderChatConfiguration configuration,
                                                   std::shared_ptr<ProviderHTTPTransport> transport) {
    if (kind == ProviderKind::openAI)
        return std::make_unique<ProviderChat<OpenAIResponses>>(std::move(configuration),
                                                               std::move(transport));
    return std::make_unique<ProviderChat<AnthropicMessages>>(std::move(configuration), std::move(transport));
}

} // namespace AIProviders
