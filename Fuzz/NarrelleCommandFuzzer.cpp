// Feeds arbitrary bytes to the voice helper as its standard input would: split into lines, each decoded as a
// command and read through every key, then answered with an event that must write as one JSON object. The
// same bytes as a hub file list must either fail or give only names that stay inside the model folder.

#include "FuzzSupport.hpp"
#include "Narrelle/Command.hpp"
#include "Narrelle/Frames.hpp"
#include "Narrelle/HubClient.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Runs once per input line. A line that does not decode is an accepted outcome and ends the check;
// data and size are the whole input, needed only for plantedFault.
void command(std::string_view line, const std::uint8_t* data, std::size_t size) {
    auto decoded = Narrelle::decodeCommandLine(line);
    if (!decoded)
        return;
    FuzzSupport::require(decoded->fields && decoded->fields->is_object(), "a command that is no object");
    const float t = decoded->temperature();
    // Zero is excluded and the maximum is allowed. A request of 1e39 does not fit in a float, so
    // it must not come back as infinity.
    FuzzSupport::require(std::isfinite(t) && t > 0 && t <= Narrelle::maximumTemperature,
                         "a temperature out of range");
    (void)decoded->model();
    (void)decoded->speaker();
    (void)decoded->reference();
    (void)decoded->text();
    // The command name comes from the input, so quotes or control characters in it must be escaped
    // for the event to parse again.
    const auto event = nlohmann::json{{"event", "failed"},
                                      {"line", decoded->line()},
                                      {"message", "Unbekannter Befehl \u201E" + decoded->cmd() + "\u201C."}};
    // With exceptions off, unparsable text gives a discarded value, for which is_object() is
    // false; that test must come before back["line"].
    const auto back = nlohmann::json::parse(Narrelle::eventText(event), nullptr, false);
    FuzzSupport::plantedFault(back.is_object() && decoded->line() > 1, data, size);
    FuzzSupport::require(back.is_object() && back["line"] == decoded->line(),
                         "an event that does not read back");
}

void siblings(std::string_view text) {
    // Text that is not JSON reaches selectedFiles as a discarded value. Only a HelperError counts
    // as a refusal; another exception escapes and ends the run.
    const auto info = nlohmann::json::parse(text, nullptr, false);
    try {
        for (const auto& name : Narrelle::selectedFiles(info, {"json", "safetensors"})) {
            FuzzSupport::require(Narrelle::isSafeRelativeName(name), "an unsafe listed name");
            // The added slashes make ".." match only as a whole path part, also at either end:
            // "../x" becomes "/../x/" and is caught, while "a..b" passes.
            FuzzSupport::require(name.front() != '/' && ("/" + name + "/").find("/../") == std::string::npos,
                                 "a listed name that leaves the folder");
        }
    } catch (const Narrelle::HelperError& error) {
        FuzzSupport::require(*error.what() != '\0', "a list refused without a reason");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The seeds cover a line number above 32 bits, non-object and blank lines, a fractional line
    // number, a byte invalid in UTF-8, and a path that climbs out of its folder.
    FuzzSupport::writeSeeds({
        {"speak",
         R"({"cmd":"speak","model":"customvoice-1.7b","line":4294967297,"text":"Hallo.","temperature":1e39})"
         "\n"},
        {"lines", "[1,2]\n\r\n   \n{}\n{\"cmd\":\"stop\",\"line\":1.5}\r\n"},
        {"utf8", "{\"cmd\":\"spe\xff\"}\n"},
        {"siblings", R"({"siblings":[{"rfilename":"config.json"},{"rfilename":"a/../../b.json"}]})"},
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = FuzzSupport::text(data, size);
    std::size_t start = 0;
    // The bound includes size(), so empty input and the end after a final newline each give one
    // empty line: "{}\n" yields "{}" and "".
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        std::string_view line =
            input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        command(line, data, size);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    siblings(input);
    return 0;
}
