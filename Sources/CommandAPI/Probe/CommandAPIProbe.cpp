// commandapi-probe: prints the catalogue and the tool list, and runs the gate, a tool call or a schema check
// on JSON read from standard input. Every answer is one JSON text on standard output.
//
//   commandapi-probe catalog
//   commandapi-probe tools
//   commandapi-probe gate        < {"request": {...}, "policy": {...}?, "context": {...}?}
//   commandapi-probe tool-call   < {"tool": "tracks_rename", "arguments": ...?, "requestID": "..."?}
//   commandapi-probe validate ID < the input of command ID

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTools.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

using namespace CommandAPI;

namespace {

// Writes by length, not as a C string, so a zero byte inside the text would not cut the answer
// short; the newline closes it.
void print(const JSONValue& value) {
    std::string text = JSONCoding::data(value, true);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Reads to the end of the stream, so at a terminal it waits until input is closed. A
// JSONCodingError raised on the way is not handled here; main turns it into exit code 2.
JSONValue readInput() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return JSONCoding::value(text);
}

// Puts a refusal under the single key `error`, which a script can tell apart from the `action` and
// `input` of a passed gate.
JSONValue errorValue(const CommandError& error) {
    JSONObject out;
    out.set("error", JSONCoding::valueOf(error));
    return out;
}

// Exit code 0 means the request passed both checks, 1 that one of them refused it; the reason then
// goes to standard output like any other answer.
int gate() {
    JSONValue in = readInput();
    const JSONObject& object = JSONCoding::requireObject(in);
    auto request = JSONFields::required<CommandRequest>(object, "request");
    // A request sent without a policy is judged by the default policy, while a missing context
    // stays empty and is handed on as such.
    auto policy =
        JSONFields::optional<CommandPolicy>(object, "policy").value_or(CommandPolicy::defaultPolicy());
    auto context = JSONFields::optional<CommandContext>(object, "context");
    auto prepared = CommandGate::prepare(request, policy);
    if (!prepared) {
        print(errorValue(prepared.error()));
        return 1;
    }
    // Has to follow prepare(), because the context is checked against the descriptor that
    // prepare() found.
    if (auto refusal = CommandGate::checkContext(request, prepared->descriptor, context)) {
        print(errorValue(*refusal));
        return 1;
    }
    JSONObject out;
    out.set("action", prepared->descriptor.id);
    out.set("input", prepared->input);
    print(out);
    return 0;
}

// Turns a tool call into the command request it stands for and prints that request; the gate is
// not run on it here.
int toolCall() {
    JSONValue in = readInput();
    const JSONObject& object = JSONCoding::requireObject(in);
    auto name = JSONFields::required<std::string>(object, "tool");
    auto tool = CommandTool::named(name);
    if (!tool) {
        print(errorValue(
            CommandError(CommandErrorCode::notAvailable, "Das Werkzeug „" + name + "“ gibt es nicht.")));
        return 1;
    }
    // Missing arguments are passed as nullopt and not as an empty object, so the tool itself
    // decides what their absence means.
    const JSONValue* arguments = object.find("arguments");
    auto request = tool->request(arguments ? std::optional<JSONValue>(*arguments) : std::nullopt,
                                 JSONFields::optional<std::string>(object, "requestID"));
    if (!request) {
        print(errorValue(request.error()));
        return 1;
    }
    print(JSONCoding::valueOf(request.value()));
    return 0;
}

// Looks the ID up before touching standard input, so an unknown ID is answered without waiting for
// any. Schema issues give exit code 1, none gives 0.
int validate(const std::string& id) {
    auto descriptor = CommandRegistry::descriptor(id);
    if (!descriptor) {
        print(errorValue(
            CommandError(CommandErrorCode::notAvailable, "Die Aktion „" + id + "“ gibt es nicht.")));
        return 1;
    }
    auto issues = descriptor->inputSchema.validate(readInput());
    JSONObject out;
    JSONFields::put(out, "issues", issues);
    print(out);
    return issues.empty() ? 0 : 1;
}

} // namespace

// Exit codes: 0 for a result, 1 for a refusal or schema issues, 2 for unreadable input or wrong
// usage. The argument count must match exactly, so `catalog x` falls through to the usage line on
// standard error.
int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "catalog" && argc == 2) {
            print(CommandRegistry::catalog());
            return 0;
        }
        if (command == "tools" && argc == 2) {
            JSONArray tools;
            for (const auto& t : CommandTool::all())
                tools.push_back(t.json());
            print(tools);
            return 0;
        }
        if (command == "gate" && argc == 2)
            return gate();
        if (command == "tool-call" && argc == 2)
            return toolCall();
        if (command == "validate" && argc == 3)
            return validate(argv[2]);
    } catch (const JSONCodingError& e) {
        std::fprintf(stderr, "commandapi-probe: unlesbare Eingabe: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: commandapi-probe catalog | tools | gate | tool-call | validate ID\n");
    return 2;
}
