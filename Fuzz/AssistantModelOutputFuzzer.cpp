// Feeds arbitrary bytes, as the language model helper's generated text, to the strict reading of the reply.
// A reply it takes has a count of 0 to 12, exactly that many steps and only catalogue templates; anything
// else is refused with std::runtime_error, never with another exception or a crash.
// With BRISOLETTE_FUZZ_SEEDS=DIR set, the first run writes seed replies into DIR.

#include "FuzzSupport.hpp"
#include "Platform/Speech/LocalAssistantModel.hpp"

#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool seeded = [] {
        FuzzSupport::writeSeeds(
            {{"reply.json",
              R"({"count":2,"steps":[{"quote":"Fade","template":"Fade {Millisekunden} ms",)"
              R"("values":["250"]},{"quote":"speichern","template":"Projekt sichern","values":[]}]})"},
             {"empty.json", R"({"count":0,"steps":[]})"},
             {"spaced.json",
              "{ \"count\" :1, \"steps\"\n\n :[{ \"quote\" : \"x\", \"template\" : \"Projekt sichern\", "
              "\"values\" :[]}]}"}});
        return true;
    }();
    (void)seeded;
    try {
        const auto reply = Platform::AssistantModelOutput::parse(FuzzSupport::text(data, size));
        FuzzSupport::plantedFault(true, data, size);
        FuzzSupport::require(reply.count >= 0 && reply.count <= 12, "count outside 0 ... 12");
        FuzzSupport::require(static_cast<std::int64_t>(reply.steps.size()) == reply.count,
                             "steps unlike count");
        for (const auto& step : reply.steps)
            FuzzSupport::require(PodcastCore::AssistantModelTemplates::find(step.templateText) != nullptr,
                                 "template outside the catalogue");
    } catch (const std::runtime_error&) {
        // Refused: no reply.
    }
    return 0;
}
