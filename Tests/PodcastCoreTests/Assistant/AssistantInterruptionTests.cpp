// The short interruption orders and the wake phrase, read from typed and recognised lines: list words,
// phrases, fillers, the four-word limit, trailing stop orders and the command after "Hey Brisolette".
//
// The wake names: no multilingual whisper model is installed on the build machine (only pocketsphinx's
// en-us model, which writes no German name), so besides "Brisolette" the set holds plain German spellings of
// how the name sounds: "Brisolett", "Brisolete", "Brissolette", "Prisolette", "Brisolet".

#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace PodcastCore;

namespace {

using Read = std::optional<AssistantInterruption>;

TEST(AssistantInterruption, ReadTable) {
    const Read none = std::nullopt, speak = AssistantInterruption::stopSpeaking,
               drop = AssistantInterruption::dropDialogue, job = AssistantInterruption::stopJob;
    const std::vector<std::pair<std::string, Read>> cases{
        {"", none},
        {"  ", none},
        {"?!…", none},
        {"bitte jetzt", none},
        {"Stopp!", speak},
        {"STOPP", speak},
        {"stopp bitte", speak},
        {"halt", speak},
        {"stopp stopp halt ruhe", speak},
        {"stopp stopp halt ruhe still", none},
        {"Hör auf", speak},
        {"Hoer auf", speak},
        {"hör bitte auf", speak},
        {"Hör auf zu reden!", speak},
        {"stopp die Ansage", speak},
        {"Shut up", speak},
        {"brich die Bearbeitung ab", job},
        {"Bearbeitung abbrechen", job},
        {"Analyse stoppen, bitte", job},
        {"Bearbeitung", none},
        {"brich ab", none},
        {"abbrechen", drop},
        {"Abbrechen, bitte", drop},
        {"vergiss es", drop},
        {"lass es sein", drop},
        {"Never mind", drop},
        {"stopp die Aufnahme von Spur 2", none},
        {"die stopp", none}, // articles count only beside a job noun and a stop verb
        {"a\xff stopp", none},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AssistantInterruption::read(text), expected) << text;

    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "stopp ";
    EXPECT_EQ(AssistantInterruption::read(fifty), none);
    EXPECT_EQ(AssistantInterruption::read(std::string(10000, '!')), none);
}

TEST(AssistantInterruption, EndsWithStop) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"", false},
        {"Schneide die Pause raus, stopp", true},
        {"und dann stopp bitte", true},
        {"und dann stopp bitte jetzt", true},
        {"und dann stopp bitte jetzt sofort", false}, // only the last three words are read
        {"lauter bitte still", true},
        {"ach sei still", true},
        {"stopp die Musik", false},
        {"jetzt abbrechen", false},
        {"bitte", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AssistantInterruption::endsWithStop(text), expected) << text;
    std::string fifty;
    for (int i = 0; i < 50; ++i)
        fifty += "stopp ";
    EXPECT_TRUE(AssistantInterruption::endsWithStop(fifty));
}

TEST(AssistantWakeWord, CommandAfterTheLastWakePhrase) {
    using Out = std::optional<std::string>;
    EXPECT_EQ(AssistantWakeWord::phrase, "Hey Brisolette");
    const std::vector<std::pair<std::string, Out>> cases{
        {"Schneide die Pause raus", std::nullopt},
        {"hey, schneide", std::nullopt},
        {"Brisolette schneide", std::nullopt},
        {"Hey Brisolette", ""},
        {"Hey Brisolette! ", ""},
        {"Hey Brisolette  Spur 2 stumm  \n", "Spur 2 stumm"},
        {"hi, Brisolett: Spur 2 Stumm", "Spur 2 Stumm"},
        {"Hej — Prisolette, Pausen kürzen", "Pausen kürzen"},
        {"Hey Brisolette lauter, hey Brisolette leiser", "leiser"},
        {"ey brisolete „Gast“ umbenennen", "„Gast“ umbenennen"},
        {"Hey Brisolette \xff", ""}, // U+FFFD is a symbol
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AssistantWakeWord::command(text), expected) << text;
    for (const auto& name : AssistantWakeWord::names())
        EXPECT_EQ(name.find_first_of(" -'"), std::string::npos) << name;
    EXPECT_EQ(AssistantWakeWord::names().size(), 6u);
    EXPECT_EQ(AssistantWakeWord::greetings().size(), 7u);
}

TEST(AssistantFirstUse, InterruptionAndWakeFromEightThreads) {
    std::vector<std::thread> threads;
    std::vector<int> out(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&out, i] {
            out[i] =
                (AssistantInterruption::read("Bearbeitung abbrechen") == AssistantInterruption::stopJob) +
                (AssistantInterruption::endsWithStop("sei still") ? 1 : 0) +
                (AssistantWakeWord::command("hey brisolette los") == "los" ? 1 : 0);
        });
    for (auto& t : threads)
        t.join();
    for (int v : out)
        EXPECT_EQ(v, 3);
}

} // namespace
