// Reads arbitrary bytes as a Command API value; an accepted value written compact and pretty reads back
// equal, and its compact text is a fixed point of reading and writing.

#include "CommandAPI/JSONValue.hpp"
#include "FuzzSupport.hpp"

#include <optional>

using namespace CommandAPI;

namespace {

// Turns a refused text into an empty optional, so the target can tell ordinary bad input from a
// failed check; an exception of another type passes through and ends the run as a crash.
std::optional<JSONValue> read(std::string_view text) {
    try {
        return JSONCoding::value(text);
    } catch (const JSONCodingError&) {
        return std::nullopt;
    }
}

// Counts nesting levels by recursion: a scalar or an empty container is 1, so [[],{}] gives 2.
std::size_t depth(const JSONValue& v) {
    std::size_t deepest = 0;
    if (const auto* a = v.arrayValue())
        for (const auto& e : *a)
            deepest = std::max(deepest, depth(e));
    if (const auto* o = v.objectValue())
        for (const auto& [key, e] : *o)
            deepest = std::max(deepest, depth(e));
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Many keys out of NFC (each checked against the others) and exponents beyond double's range.
    std::string decomposed = "{";
    // The number in front of the letter keeps the hundred keys distinct even once they are
    // composed.
    for (int i = 0; i < 100; ++i)
        decomposed += (i ? ",\"k" : "\"k") + std::to_string(i) + "a\xCC\x88\":" + std::to_string(i);
    decomposed += "}";
    FuzzSupport::writeSeeds({
        {"decomposed-keys.json", decomposed},
        {"overflowing.json", "[0.1e999,1e-999,-0.0e999,1e308]"},
        {"object.json", R"({"action":"session.get_info","input":{"ids":[1,2.5,-0,1e300,null,true,false]},)"
                        R"("requestID":"a/b","text":"\u00e4\ud83d\ude00\n"})"},
        {"keys.json", "{\"\xC3\xA4\":1,\"a\xCC\x88\":2,\"b\":{\"c\":[[],{}]}}"},
        {"numbers.json", "[0,-1,9007199254740993,1.5e-320,123456789012345678901234567890,0.1e2]"},
        {"deep.json", std::string(200, '[') + std::string(200, ']')},
        {"text.json", "\"plain \\\"quoted\\\" \\\\ \\/ \\t\""},
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = read(FuzzSupport::text(data, size));
    if (!value)
        return 0;
    // Both conditions must hold: the object.json seed reaches depth 4 (number, ids, input, outer
    // object) but has four keys, so it does not trigger this.
    FuzzSupport::plantedFault(value->objectValue() && value->objectValue()->size() == 3 && depth(*value) > 3,
                              data, size);
    std::string compact;
    std::string pretty;
    try {
        compact = JSONCoding::data(*value);
        pretty = JSONCoding::data(*value, true);
    } catch (const JSONCodingError&) {
        // Does not return, so both texts are complete below.
        FuzzSupport::broken("an accepted value cannot be written");
    }
    const auto again = read(compact);
    FuzzSupport::require(again && *again == *value, "the compact text reads back different");
    // Dereferencing is valid here because the check above aborts when the text was refused.
    // Comparing texts also catches a spelling that changes between writes although the values
    // compare equal.
    FuzzSupport::require(JSONCoding::data(*again) == compact, "writing the value read back differs");
    const auto fromPretty = read(pretty);
    FuzzSupport::require(fromPretty && *fromPretty == *value, "the pretty text reads back different");
    return 0;
}
