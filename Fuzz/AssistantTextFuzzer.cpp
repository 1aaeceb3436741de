// Feeds arbitrary bytes to the assistant's readers of typed and spoken lines: the tokenizer, the keys and
// the short-reply reading. Every function must answer; token ranges must ascend inside the text and the
// order after a yes must be a trimmed piece of the (repaired) input.
// With BRISOLETTE_FUZZ_SEEDS=DIR set, the first run writes seed orders and replies into DIR.

#include "FuzzSupport.hpp"
#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <cstdint>
#include <string>

using namespace PodcastCore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool seeded = [] {
        FuzzSupport::writeSeeds(
            {{"order.txt", "Kürze Pausen über 1,5 s auf 0,5 s, dann Spur 2 „Gäste“ auf −3 dB"},
             {"yes.txt", "Ja, und dann kürze die Pausen"},
             {"clock.txt", "Wähle 1:00 bis 2:00:30,5 auf Spur-1 & 3-fach 'Intro' 5--3"},
             {"quotes.txt", "„Moderator's Spur“ \"\" „ ＯＫ Straße"}});
        return true;
    }();
    (void)seeded;
    const std::string_view text = FuzzSupport::text(data, size);

    const auto tokens = AssistantInterpreter::tokens(text);
    std::size_t previous = 0;
    for (const auto& t : tokens) {
        FuzzSupport::require(previous <= t.range.lower && t.range.lower < t.range.upper &&
                                 t.range.upper <= text.size(),
                             "token ranges ascend inside the text");
        previous = t.range.upper;
    }
    FuzzSupport::plantedFault(!tokens.empty(), data, size);
    (void)AssistantInterpreter::norm(text);
    (void)assistantKeyForm(text);
    (void)AssistantConfirmation::read(text, std::nullopt);
    (void)AssistantConfirmation::read(
        text, std::vector{AssistantStep::shortenPauses({}), AssistantStep::speakerFollow({})});
    (void)AssistantConfirmation::yesNo(text);
    if (auto order = AssistantConfirmation::yesAnd(text))
        FuzzSupport::require(!order->empty() && order->size() <= text.size() + 2 * size,
                             "the order after a yes is a piece of the input");
    // The voice rules read the same lines: spoken forms, interruptions, the wake phrase and the echo of
    // the first half against the second.
    (void)AssistantSpeechWording::spoken(text);
    (void)AssistantSpeechWording::result(text);
    (void)AssistantInterruption::read(text);
    (void)AssistantInterruption::endsWithStop(text);
    if (auto command = AssistantWakeWord::command(text))
        FuzzSupport::require(command->size() <= text.size(), "the command is a piece of the input");
    const auto echo = AssistantEcho::split(text.substr(0, text.size() / 2), text.substr(text.size() / 2));
    FuzzSupport::require(echo.rest.size() <= text.size() && echo.orderedLong <= echo.ordered,
                         "the echo rest is a piece of the input");
    (void)AssistantTurnTaking::words(text, 1);
    return 0;
}
