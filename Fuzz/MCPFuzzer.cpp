// Streams arbitrary bytes into Wendmoor's line reader in splits drawn from the input and hands each line to
// the JSON-RPC server, whose transport answers every forwarded request with a sample of the command's output.
// The lines read equal those of splitting the whole input at once (with the real cap and a small one), and
// every reply is one line of JSON. Every line is handled except tool-list requests after the first few of
// the run: that reply is the one slow one (encoding the whole catalogue took most of each input's time while
// the corpus kept the seed's list request) and takes the same path each time.

#include "FuzzSupport.hpp"
#include "Wendmoor/MCPStdio.hpp"
#include "WendmoorTests/Fixtures.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <vector>

using namespace CommandAPI;
using namespace Wendmoor;

namespace {

std::set<std::string> seedTexts; // the string arguments of the seeds' tool calls

struct AnsweringTransport : MCPCommandTransport {
    std::string_view input;
    std::variant<CommandResponse, CommandIPC::CommandIPCError> perform(const CommandRequest& request) override {
        if (request.input && request.input->objectValue())
            for (const auto& [key, value] : *request.input->objectValue())
                FuzzSupport::plantedFault(value.stringValue() && !seedTexts.contains(*value.stringValue()),
                                          reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        const auto descriptor = CommandRegistry::descriptor(request.action);
        return CommandResponse::success(request, request.version.value_or(1),
                                        descriptor ? WendmoorTest::sampleOf(descriptor->outputSchema)
                                                   : JSONValue(JSONObject{}));
    }
};

using Events = std::vector<MCPLineReader::Event>;

// The whole input split at line feeds at once.
Events expected(std::string_view input, std::int64_t limit) {
    Events events;
    for (std::size_t lf; (lf = input.find('\n')) != std::string_view::npos; input.remove_prefix(lf + 1)) {
        const auto line = input.substr(0, lf);
        if (static_cast<std::int64_t>(line.size()) > limit)
            events.push_back({MCPLineReader::Event::Kind::tooLong, {}});
        else if (const auto t = MCPLineReader::trimmed(line); !t.empty())
            events.push_back({MCPLineReader::Event::Kind::line, std::string(t)});
    }
    if (static_cast<std::int64_t>(input.size()) > limit)
        events.push_back({MCPLineReader::Event::Kind::tooLong, {}});
    return events;
}

Events streamed(std::string_view input, std::int64_t limit) {
    MCPLineReader reader(limit);
    Events events;
    std::uint64_t state = 0x9e3779b97f4a7c15u ^ input.size();
    while (!input.empty()) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const std::size_t piece = std::min<std::size_t>(input.size(), 1 + (state >> 33) % 48);
        for (auto& e : reader.feed(input.substr(0, piece)))
            events.push_back(std::move(e));
        input.remove_prefix(piece);
    }
    return events;
}

// How many tool-list requests the line carries, alone or in a batch, read as the server reads it.
std::size_t toolListRequests(std::string_view line) {
    // Most lines name no list at all: they are spared a second parse. One spelled with escapes is missed
    // and merely handled.
    if (line.find("tools/list") == std::string_view::npos)
        return 0;
    JSONValue value;
    try {
        value = JSONCoding::value(line);
    } catch (const std::exception&) {
        return 0;
    }
    auto asks = [](const JSONValue& message) {
        const JSONObject* object = message.objectValue();
        const JSONValue* method = object ? object->find("method") : nullptr;
        return method && method->stringValue() && *method->stringValue() == "tools/list" &&
               object->find("id");
    };
    if (const JSONArray* batch = value.arrayValue())
        return static_cast<std::size_t>(std::count_if(batch->begin(), batch->end(), asks));
    return asks(value) ? 1 : 0;
}

void requireReply(const std::optional<std::string>& reply) {
    if (!reply)
        return;
    FuzzSupport::require(reply->find('\n') == std::string::npos, "a reply spans lines");
    if (reply->size() > 65536) // the tool list: read back by the server's own tests
        return;
    // Most replies are the same few refusals (parse error, invalid request): bytes read back once need not
    // be read again, which took a sixth of each input's time.
    static std::unordered_set<std::string> checked;
    if (checked.contains(*reply))
        return;
    try {
        const JSONValue v = JSONCoding::value(*reply);
        FuzzSupport::require(v.objectValue() || v.arrayValue(), "a reply is no message");
    } catch (const JSONCodingError&) {
        FuzzSupport::broken("a reply is no JSON");
    }
    if (checked.size() >= 4096)
        checked.clear();
    checked.insert(*reply);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string session = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
                          R"("2025-06-18","capabilities":{},"clientInfo":{"name":"fuzz","version":"1"}}})"
                          "\n"
                          R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                          "\r\n";
    // The tool list is the one slow reply (the whole catalogue): one seed asks for it.
    std::map<std::string, std::string> seeds{
        {"batch", R"([{"jsonrpc":"2.0","id":2,"method":"ping"},3])"
                  "\n  \t\n{\n"},
        {"list", session + R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})"
                           "\n"}};
    int n = 0;
    for (const auto& t : MCPToolCatalog::tools()) {
        const auto& d = t.descriptor();
        const JSONValue arguments = WendmoorTest::sampleOf(d.inputSchema);
        if (arguments.objectValue())
            for (const auto& [key, value] : *arguments.objectValue())
                if (value.stringValue())
                    seedTexts.insert(*value.stringValue());
        const std::string call = R"({"jsonrpc":"2.0","id":)" + std::to_string(++n) +
                                 R"(,"method":"tools/call","params":{"name":")" + d.toolName() +
                                 R"(","arguments":)" + JSONCoding::data(WendmoorTest::sampleOf(d.inputSchema)) +
                                 "}}\n";
        seeds["call-" + d.toolName()] = session + call;
    }
    FuzzSupport::writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = FuzzSupport::text(data, size);
    const Events lines = streamed(input, MCPStdio::lineLimit);
    FuzzSupport::require(lines == expected(input, MCPStdio::lineLimit), "the streamed lines differ");
    FuzzSupport::require(streamed(input, 40) == expected(input, 40), "the streamed lines differ (small cap)");
    AnsweringTransport transport;
    transport.input = input;
    MCPServer server(transport, [](const std::string&) {});
    static std::size_t lists = 0; // over the whole run
    for (const auto& event : lines) {
        if (event.kind == MCPLineReader::Event::Kind::tooLong) {
            requireReply(MCPServer::lineTooLong(MCPStdio::lineLimit));
            continue;
        }
        // The tool list takes about 0.1 s under the sanitizers.
        if (const std::size_t asked = toolListRequests(event.bytes); asked > 0) {
            if (lists + asked > 16)
                continue;
            lists += asked;
        }
        const auto reply = server.handleLine(event.bytes);
        requireReply(reply);
    }
    return 0;
}
