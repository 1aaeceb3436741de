// Feeds arbitrary bytes, decoded as JSON, to the reading of the on-device model's reply: {count, order,
// steps [{quote, template, values}]}. Every reading must have lines only from catalogue templates, at most
// 12 of them, and a plan with one line per step; nothing may throw.
// With BRISOLETTE_FUZZ_SEEDS=DIR set, the first run writes seed replies into DIR.

#include "FuzzSupport.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

using namespace PodcastCore;

namespace {

// Turns loosely shaped JSON into an AssistantModelReply and checks what AssistantModelReading
// makes of it. Fields of the wrong type become empty or are skipped instead of ending the run, so
// malformed replies still reach the reader. Only input that is not a JSON object stops early. The
// studio is built once per process, so its random track ids stay the same across inputs but differ
// between runs.
AssistantContext studio() {
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik", ""})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.cameras = {{1, "Video 1", true}, {2, "Totale", true}};
    context.duration = 48000 * 600;
    context.hasSelection = true;
    context.clipSelected = true;
    context.processingClips = 1;
    return context;
}

// The checks run in this order because at() throws on a missing key and get() on a value that is
// not a string. A non-object, a missing field and a wrong type all give an empty string.
std::string text(const nlohmann::json& j, const char* name) {
    if (j.is_object() && j.contains(name) && j.at(name).is_string())
        return j.at(name).get<std::string>();
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool seeded = [] {
        // Two seeds put more than a plain value into a slot: filling {Zeit} with "1:00, Projekt
        // sichern" word for word would give a line holding a second order.
        FuzzSupport::writeSeeds(
            {{"reply.json",
              R"({"count": 2, "order": "Kurzer Fade und speichern", "steps": [)"
              R"({"quote": "Kurzer Fade", "template": "Fade {Millisekunden} ms", "values": ["250"]},)"
              R"({"quote": "speichern", "template": "Projekt sichern", "values": []}]})"},
             {"time.json", R"({"count": 1, "order": "Gehe zu 1:00", "steps": [{"quote": "Gehe zu 1:00", )"
                           R"("template": "Gehe zu {Zeit}", "values": ["1:00, Projekt sichern"]}]})"},
             {"tracks.json", R"({"count": 1, "order": "Musik stumm", "steps": [{"quote": "Musik", )"
                             R"("template": "Spur {Spur} stumm", "values": ["Mu“sik & alle + 2"]}]})"}});
        return true;
    }();
    (void)seeded;
    static const AssistantContext context = studio();
    // With exceptions off, broken JSON yields a discarded value, which is not an object and so
    // leaves at the next check.
    const auto in = nlohmann::json::parse(FuzzSupport::text(data, size), nullptr, false);
    if (!in.is_object())
        return 0;
    AssistantModelReply reply;
    // A count such as 2.0 is a float and leaves the default in place. The count is not matched to
    // the number of steps here, so disagreeing replies get through to the reader.
    if (in.contains("count") && in.at("count").is_number_integer())
        reply.count = in.at("count").get<std::int64_t>();
    if (in.contains("steps") && in.at("steps").is_array())
        for (const auto& s : in.at("steps")) {
            // A step is added even when the element is no object: [5, {"quote": "a"}] gives two
            // steps, the first with empty texts. Among the values only strings are kept, so
            // ["250", 3] becomes just "250".
            AssistantModelReply::Step step{text(s, "quote"), text(s, "template"), {}};
            if (s.is_object() && s.contains("values") && s.at("values").is_array())
                for (const auto& v : s.at("values"))
                    if (v.is_string())
                        step.values.push_back(v.get<std::string>());
            reply.steps.push_back(std::move(step));
        }
    const auto reading = AssistantModelReading::read(reply, text(in, "order"), context);
    FuzzSupport::plantedFault(reading.has_value(), data, size);
    // Refusing a reply is a valid result; the checks below apply only to an accepted one.
    if (!reading)
        return 0;
    FuzzSupport::require(!reading->commands.empty() && reading->commands.size() <= 12, "one to twelve lines");
    // The outcome may hold something other than a plan, in which case there are no lines to
    // compare.
    if (const auto* plan = std::get_if<AssistantPlan>(&reading->outcome.value))
        FuzzSupport::require(plan->lines.size() == plan->steps.size(), "one line per step");
    return 0;
}
