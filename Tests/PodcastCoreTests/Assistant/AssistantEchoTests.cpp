// The assistant's own line heard back by the microphone: in-order alignment with look-ahead and misses,
// approximate endings of long words, exact short and number words, leading long words, pending tails,
// and the feedback test; with empty and oversized inputs.

#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace PodcastCore;
using AssistantEcho::Split;

namespace {

struct Case {
    std::string transcript;
    std::string line;
    Split expected;
};

TEST(AssistantEcho, SplitTable) {
    const std::string line = "Soll ich die Pausen kürzen?";
    const std::vector<Case> cases{
        {"", line, {"", false, 0, 0}},
        {" ?! … ", line, {"", false, 0, 0}},
        {"  Ja, bitte. ", "", {"Ja, bitte.", false, 0, 0}},
        {"Soll ich die Pausen kürzen?", line, {"", false, 5, 3}},
        {"soll ich die pausen kurzen ja", line, {"ja", false, 5, 3}},
        // the beginning of the line ending in short words: may still be echo
        {"Pausen in der", "Pausen in der Mitte kürzen", {"in der", true, 1, 1}},
        // a short word that leaves the line belongs to the user
        {"Pausen in ja", "Pausen in der Mitte kürzen", {"ja", false, 1, 1}},
        // the first word must hit one of the line's first six
        {"Also soll ich die Pausen kürzen", line, {"Also soll ich die Pausen kürzen", false, 0, 0}},
        // not aligned, but leading long words of the line are cut away in any order
        {"Pausen Soll und dann",
         "eins zwei drei vier fünf sechs sieben Soll Pausen",
         {"und dann", false, 0, 0}},
        // endings: up to three more characters match, four or a different ending do not
        {"Pausenzug ja", "Pausen", {"ja", false, 1, 1}},
        {"Pausenzeit ja", "Pausen", {"Pausenzeit ja", false, 0, 0}},
        {"Pausan ja", "Pausen", {"Pausan ja", false, 0, 0}},
        // number words match only exactly
        {"dreie Spuren", "drei Spuren anlegen", {"dreie Spuren", false, 0, 0}},
        {"drei Spuren anlegen", "drei Spuren anlegen", {"", false, 3, 2}},
        // a line without long words is never recognised
        {"ja so ist es", "ja so ist es", {"ja so ist es", false, 0, 0}},
        // the recogniser drops a word and splits another
        {"Soll die Pausen kür zen", line, {"kür zen", false, 3, 2}},
        {"„Gast“ umbenennen? Nein", "Spur „Gast“ umbenennen?", {"Nein", false, 2, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistantEcho::split(c.transcript, c.line), c.expected)
            << c.transcript << " / " << c.line << " → " << AssistantEcho::split(c.transcript, c.line).rest;
    EXPECT_TRUE(AssistantEcho::isEcho("", line));
    EXPECT_TRUE(AssistantEcho::isEcho("Pausen in der", "Pausen in der Mitte kürzen"));
    EXPECT_FALSE(AssistantEcho::isEcho("soll ich die pausen kurzen ja", line));
    EXPECT_EQ(AssistantEcho::strip("soll ich die pausen kurzen ja", line), "ja");
}

TEST(AssistantEcho, Feedback) {
    const std::string line = "Ich habe die Pausen auf zwei Spuren gekürzt";
    EXPECT_TRUE(AssistantEcho::isFeedback("ich habe die pausen", line));  // 4 in order, 2 long
    EXPECT_FALSE(AssistantEcho::isFeedback("ich habe die", line));        // 3 in order
    EXPECT_FALSE(AssistantEcho::isFeedback("die Pausen auf zwei", line)); // 1 long, ordered 2
}

TEST(AssistantEcho, LargeAndBrokenInput) {
    std::string many;
    for (int i = 0; i < 5000; ++i)
        many += "Pausen ";
    const Split manyHeard = AssistantEcho::split(many, "Pausen kürzen jetzt");
    EXPECT_FALSE(manyHeard.pending);
    EXPECT_EQ(manyHeard.rest, ""); // every word is a leading long word of the line
    const Split manySaid = AssistantEcho::split("Pausen kürzen ja", many);
    EXPECT_EQ(manySaid.rest, "kürzen ja"); // a long word that leaves the line
    EXPECT_EQ(AssistantEcho::split("\xff\xfe Pausen", "Pausen").rest, "");
    EXPECT_EQ(AssistantEcho::split("„Pausen ja", "Pausen").rest, "ja"); // an unclosed quote is a symbol
}

TEST(AssistantFirstUse, EchoFromEightThreads) {
    std::vector<std::thread> threads;
    std::vector<std::string> out(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&out, i] { out[i] = AssistantEcho::strip("drei Spuren anlegen ja", "drei Spuren anlegen"); });
    for (auto& t : threads)
        t.join();
    for (const auto& s : out)
        EXPECT_EQ(s, "ja");
}

} // namespace
