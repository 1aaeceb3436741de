// The assistant's constant tables and word sets are built once on first use; eight threads that touch
// them at the same time all see the same tables (the thread-sanitizer build runs this test).

#include "PodcastCore/Assistant/AssistantConfirmation.hpp"
#include "PodcastCore/Assistant/AssistantDialogue.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace PodcastCore;

// Each thread makes one of four different first calls, picked by i % 4, and then runs the same
// nine reads, storing the results in its own Seen slot. The main thread joins all of them before
// it looks at a slot, then compares each one with fixed values and with the table addresses it
// gets itself. An equal address shows that a thread was handed the one shared table and not a copy
// of its own.
TEST(AssistantFirstUse, EightThreadsSeeTheSameTables) {
    struct Seen {
        const AssistantCommandSpec* record = nullptr;
        std::size_t commands = 0;
        const AssistantInterruption::KeySet* stop = nullptr;
        std::optional<AssistantConfirmation> read;
        std::optional<bool> yes;
        std::optional<std::string> order;
        std::size_t tokens = 0;
        std::optional<AssistantDialogueQuery> query;
        std::optional<std::string> corrected;
    };
    // Sized before the first thread starts, so no element moves and thread i writes only seen[i];
    // the slots need no lock.
    std::vector<Seen> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            Seen& s = seen[i];
            // Each thread starts somewhere else, so that every table can be touched first by anyone.
            switch (i % 4) {
            case 0:
                s.record = &AssistantRegistry::spec(AssistantCommandID::record);
                break;
            case 1:
                s.read = AssistantConfirmation::read("Nein, stopp", std::nullopt);
                break;
            case 2:
                s.order = AssistantConfirmation::yesAnd("Ja, dann Spur 2 „Gast“ stumm");
                break;
            default:
                s.stop = &AssistantInterruption::stopWords();
                s.query = AssistantDialogueQuery::read("Welche Spuren gibt es?");
                break;
            }
            // From here all threads make the same calls and overwrite what the switch stored, so
            // every slot ends fully filled whichever case came first.
            s.record = &AssistantRegistry::spec(AssistantCommandID::record);
            s.commands = AssistantRegistry::commands().size();
            s.stop = &AssistantInterruption::stopWords();
            s.read = AssistantConfirmation::read("Kürzen", std::vector{AssistantStep::shortenPauses({})});
            s.yes = AssistantConfirmation::yesNo("ＯＫ");
            s.order = AssistantConfirmation::yesAnd("Ja, dann Spur 2 „Gast“ stumm");
            s.tokens = AssistantInterpreter::tokens("Übergänge 1:30 „Gäste“ −5 dB").size();
            s.query = AssistantDialogueQuery::read("Was kann ich wählen?");
            s.corrected = AssistantDialogueQuery::corrected("Nein, ich meinte 300 ms");
        });
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen) {
        // Compares addresses: spec() has to refer into the list commands() returns, where record
        // stands at index 23. Adding a command before it shifts that index.
        EXPECT_EQ(s.record, &AssistantRegistry::commands()[23]);
        EXPECT_EQ(s.commands, 49u);
        EXPECT_EQ(s.stop, &AssistantInterruption::stopWords());
        EXPECT_EQ(s.read, AssistantConfirmation::run);
        EXPECT_EQ(s.yes, true);
        EXPECT_EQ(s.order, "Spur 2 „Gast“ stumm");
        EXPECT_EQ(s.tokens, 5u);
        EXPECT_EQ(s.query, AssistantDialogueQuery::options);
        EXPECT_EQ(s.corrected, "300 ms");
    }
}
