// Feeds arbitrary lines to the assistant's conversation as one typed or spoken reply each, keeping the shown
// outcome as the panel keeps it; a line "#run" finishes a run (end, then the follow-up offer), "#back" takes
// an answer back. No reply may throw, and after every line the turns stay within 24, the assistant never
// says the same line twice in a row and an agreement never outlives the decisions it counted.
// With BRISOLETTE_FUZZ_SEEDS=DIR set, the first run writes seed conversations into DIR.

#include "FuzzSupport.hpp"
#include "PodcastCore/Assistant/AssistantDialogue.hpp"

#include <cstdint>
#include <optional>
#include <string>

using namespace PodcastCore;

namespace {

AssistantContext studio() {
    AssistantContext c;
    const char* names[] = {"Moderator", "Gast", "Musik"};
    for (int i = 0; i < 3; ++i)
        c.tracks.push_back({*Base::UUID::parse("00000000-0000-0000-0000-00000000000" + std::to_string(i + 1)),
                            names[i], 1, true, false});
    c.selectedTracks = {c.tracks[1].id};
    c.hasSelection = true;
    c.duration = 28'800'000;
    c.monoCount = 3;
    c.trackCount = 3;
    c.hasAudio = true;
    c.hasVideo = true;
    c.canSynchronize = true;
    c.cameras = {{1, "Video 1", true}, {2, "Totale", true}};
    return c;
}

// The number of decisions an agreement counted: the fewest with which it still holds.
std::optional<std::size_t> agreedCount(const AssistantDialogue& dialogue) {
    if (!dialogue.agreed())
        return std::nullopt;
    for (std::size_t k = 0; k < dialogue.decisions.size(); ++k) {
        AssistantDialogue copy = dialogue;
        copy.decisions.resize(k);
        if (copy.agreed())
            return k;
    }
    return dialogue.decisions.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool seeded = [] {
        FuzzSupport::writeSeeds(
            {{"fade.txt", "Fade\nWie bitte?\n200 ms\nNein, 300 ms\nZurück\nAusführen\n#run"},
             {"offer.txt",
              "Bearbeite die Folge\nJa, und kürze danach die Pausen\nüber 2 s auf 0,5 s\n#run\nJa"},
             {"narrow.txt",
              "Füllwörter entfernen auf Spur 1, dann Spur 1 stumm\nnur Spur 2\nJa, nur Spur 3\n#back"}});
        return true;
    }();
    (void)seeded;
    static const AssistantContext context = studio();
    const std::string_view text = FuzzSupport::text(data, size);

    AssistantDialogue dialogue;
    std::optional<AssistantOutcome> shown;
    std::optional<AssistantPlan> ran;
    std::size_t start = 0;
    bool spoken = false;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        spoken = !spoken;
        const auto counted = agreedCount(dialogue);
        if (line == "#run") {
            dialogue.end();
            if (auto q = dialogue.followUp(ran.value_or(AssistantPlan{}), {"Kamera 2"}, context))
                shown = AssistantOutcome::question(*q);
            else
                shown.reset();
            FuzzSupport::require(dialogue.proposals.empty(), "the follow-up takes every pending offer");
        } else if (line == "#back") {
            if (auto q = dialogue.back())
                shown = AssistantOutcome::question(*q);
        } else {
            auto move = dialogue.respond(
                line, spoken ? AssistantDialogue::Channel::spoken : AssistantDialogue::Channel::typed, shown,
                context);
            using Kind = AssistantDialogue::Move::Kind;
            FuzzSupport::require(move.result.has_value() ==
                                     (move.kind == Kind::outcome || move.kind == Kind::order),
                                 "outcome moves carry an outcome");
            if (move.kind == Kind::outcome || move.kind == Kind::order) {
                shown = *move.result;
                if (const auto* plan = std::get_if<AssistantPlan>(&shown->value))
                    ran = *plan;
                if (dialogue.startsDirectly(*shown))
                    dialogue.said(dialogue.understood(std::get<AssistantPlan>(shown->value), context).text);
            } else if (move.kind != Kind::info) {
                shown.reset();
            }
            FuzzSupport::plantedFault(move.kind == Kind::info, data, size);
        }
        FuzzSupport::require(dialogue.turns.size() <= AssistantDialogue::keptTurns, "at most 24 turns");
        for (std::size_t i = 1; i < dialogue.turns.size(); ++i)
            FuzzSupport::require(dialogue.turns[i].speaker != AssistantDialogue::Speaker::assistant ||
                                     dialogue.turns[i - 1].speaker != AssistantDialogue::Speaker::assistant ||
                                     dialogue.turns[i].text != dialogue.turns[i - 1].text,
                                 "no assistant line twice in a row");
        if (counted && dialogue.decisions.size() < *counted)
            FuzzSupport::require(!dialogue.agreed(), "an agreement ends with the decisions it counted");
    }
    return 0;
}
