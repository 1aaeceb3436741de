// Checks arbitrary values against the catalogue's schemas: the first byte picks a command and whether its
// input or output schema, the rest is the value's text. The check answers with findings, never by throwing;
// an input that passes its schema also passes the gate, but a batch, which its step check may still refuse.

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/SequenceCommands.hpp"
#include "FuzzSupport.hpp"
#include "WendmoorTests/Fixtures.hpp"

using namespace CommandAPI;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::map<std::string, std::string> seeds;
    const auto& commands = CommandRegistry::available();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        for (int output = 0; output < 2; ++output) {
            const auto& schema = output ? commands[i].outputSchema : commands[i].inputSchema;
            seeds[commands[i].toolName() + (output ? ".output" : ".input")] =
                std::string(1, char(i * 2 + output)) + JSONCoding::data(WendmoorTest::sampleOf(schema));
        }
    }
    FuzzSupport::writeSeeds(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const auto& commands = CommandRegistry::available();
    const auto& command = commands[(data[0] / 2) % commands.size()];
    const bool output = data[0] % 2 == 1;
    JSONValue value;
    try {
        value = JSONCoding::value(FuzzSupport::text(data + 1, size - 1));
    } catch (const JSONCodingError&) {
        return 0;
    }
    const auto issues = (output ? command.outputSchema : command.inputSchema).validate(value);
    for (const auto& issue : issues)
        FuzzSupport::require(!issue.message.empty(), "a finding without a message");
    FuzzSupport::plantedFault(issues.empty() && !(value == WendmoorTest::sampleOf(output ? command.outputSchema
                                                                                      : command.inputSchema)),
                              data, size);
    if (output || !issues.empty() || !value.objectValue())
        return 0;
    CommandRequest request;
    request.action = command.id;
    request.version = command.version;
    request.input = value;
    CommandPolicy everything;
    everything.granted = {allCommandPermissions.begin(), allCommandPermissions.end()};
    const auto prepared = CommandGate::prepare(request, everything);
    // A batch also runs its own step check after the schema (an empty or out-of-order list is refused).
    if (command.id != Commands::EditPlanSequence::descriptor().id)
        FuzzSupport::require(prepared.ok(), "the gate refuses an input its schema accepts");
    return 0;
}
