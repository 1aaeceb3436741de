// Feeds arbitrary bytes to the assistant's reader of orders, against a small studio: every order must
// end in a plan with one line per step, a question or a failure, never a throw; a chosen first option
// must read on the same way.
// With BRISOLETTE_FUZZ_SEEDS=DIR set, the first run writes seed orders into DIR.

#include "FuzzSupport.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <cstdint>
#include <string>

using namespace PodcastCore;

namespace {

AssistantContext studio() {
    AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Gast 2", ""})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.cameras = {{1, "Video 1", true}, {2, "Totale", true}};
    context.duration = 48000 * 600;
    return context;
}

void checkOutcome(const AssistantOutcome& outcome) {
    if (const auto* plan = std::get_if<AssistantPlan>(&outcome.value))
        FuzzSupport::require(plan->lines.size() == plan->steps.size(), "one line per step");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool seeded = [] {
        FuzzSupport::writeSeeds(
            {{"order.txt", "Spur 1 stumm und Fade 500 ms, dann Projekt sichern"},
             {"question.txt", "Lautstärke Spur 2, dann Wähle 1:00 bis 2:00 auf Spur „Gast“"},
             {"numbers.txt", "Gehe zu 99999999999999999999:00 und Spur 1e400 auf −∞ dB"},
             {"quotes.txt", "Kamera „Totale“ auf Spur Moderater „ und Zoom rein"},
             // A whole number far beyond the integers' range where a track number may stand.
             {"huge-number.txt", "end_" + std::string(30, '5') + "o "}});
        return true;
    }();
    (void)seeded;
    static const AssistantContext context = studio();
    const std::string_view text = FuzzSupport::text(data, size);
    AssistantOutcome outcome = AssistantInterpreter::interpret(text, context);
    FuzzSupport::plantedFault(std::holds_alternative<AssistantPlan>(outcome.value), data, size);
    checkOutcome(outcome);
    if (const auto* question = std::get_if<AssistantQuestion>(&outcome.value);
        question && !question->options.empty())
        checkOutcome(AssistantInterpreter::choose(question->options.front(), *question, context));
    checkOutcome(AssistantInterpreter::extend({AssistantStep::saveProject()}, text, "Folgeauftrag", context));
    return 0;
}
