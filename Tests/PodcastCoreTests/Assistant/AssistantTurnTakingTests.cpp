// When the assistant listens, how a heard transcript is read in the three modes (wake phrase, stop orders,
// the assistant's own voice), the words of a running transcript and the interruption table.

#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <gtest/gtest.h>

using namespace PodcastCore;
using namespace PodcastCore::AssistantTurnTaking;

namespace {

// Starts from a default Situation, where nothing is listened to, and switches on the three flags
// that give wake listening. Later cases are copies with a few fields changed.
TEST(AssistantTurnTaking, ListenTable) {
    Situation base;
    EXPECT_EQ(listen(base), Listen::off);
    base.speechInput = base.panelShown = base.handsFree = true;
    EXPECT_EQ(listen(base), Listen::wake);
    // An answer is heard only with both flags set on top of base. The table drops awaiting and the
    // headphones case drops answerOpen, and each falls back to wake.
    Situation answer = base;
    answer.answerOpen = answer.awaiting = true;
    EXPECT_EQ(listen(answer), Listen::answer);
    struct Row {
        const char* name;
        // A pointer to member lets a row name the single flag it changes, so a new condition needs
        // only a new row.
        bool Situation::*field;
        bool value;
        Listen expected;
    };
    // Rows are measured against the answer situation, not base. That is why switching hands-free
    // off still expects answer: an open question is heard without it, whereas playback reduces
    // listening to the wake phrase.
    const std::vector<Row> rows{
        {"playing", &Situation::playing, true, Listen::wake},
        {"awaiting off", &Situation::awaiting, false, Listen::wake},
        {"speaking on loudspeakers", &Situation::speaking, true, Listen::off},
        {"recording", &Situation::recording, true, Listen::off},
        {"micMissing", &Situation::micMissing, true, Listen::off},
        {"panel hidden", &Situation::panelShown, false, Listen::off},
        {"speech input off", &Situation::speechInput, false, Listen::off},
        {"hands-free off", &Situation::handsFree, false, Listen::answer},
    };
    for (const auto& row : rows) {
        // A fresh copy for each row keeps one row's change from leaking into the next.
        Situation s = answer;
        s.*row.field = row.value;
        EXPECT_EQ(listen(s), row.expected) << row.name;
    }
    // With headphones on, speaking no longer closes the microphone, unlike the loudspeaker row
    // above, which expects off.
    Situation headphones = answer;
    headphones.speaking = headphones.headphones = true;
    EXPECT_EQ(listen(headphones), Listen::answer);
    headphones.answerOpen = false;
    EXPECT_EQ(listen(headphones), Listen::wake);

    // This call is the one that opens the window. The calls below change one argument at a time,
    // so each shows that its value alone keeps the window shut; zero and negative seconds count as
    // no window.
    EXPECT_TRUE(opensAnswerWindow(8, true, true, false, false));
    for (double seconds : {0.0, -1.0})
        EXPECT_FALSE(opensAnswerWindow(seconds, true, true, false, false));
    EXPECT_FALSE(opensAnswerWindow(8, false, true, false, false));
    EXPECT_FALSE(opensAnswerWindow(8, true, false, false, false));
    EXPECT_FALSE(opensAnswerWindow(8, true, true, true, false));
    EXPECT_FALSE(opensAnswerWindow(8, true, true, false, true));
    EXPECT_EQ(defaultAnswerSeconds, 8.0);
    EXPECT_EQ(answerChoices[4], 20.0);
}

TEST(AssistantTurnTaking, HeardAndCommandInTheThreeModes) {
    const std::optional<std::string> none;
    const std::optional<std::string> line = "Soll ich die Pausen kürzen?";
    const std::optional<std::string> shortLine = "ja so ist es";
    struct Row {
        std::string text;
        Listen mode;
        bool speaking;
        std::optional<std::string> echo;
        Heard expected;
    };
    // A lone wake phrase is a turn with empty text, which differs from nothing. Stop words count
    // only while speaking is true: "und jetzt stopp" stops the voice in one row and is ignored in
    // the other. A wake phrase inside an answer discards what came before it, leaving "lauter". An
    // echoed line is cut from the front, leaving "Ja", but the four-word line is kept as a turn
    // although it matches completely.
    const std::vector<Row> rows{
        {"Hey Brisolette, Spur 2 stumm", Listen::wake, false, none, Heard::turn("Spur 2 stumm")},
        {"Hey Brisolette", Listen::wake, false, none, Heard::turn("")},
        {"und jetzt stopp", Listen::wake, true, none, Heard::stopVoice()},
        {"ach sei still", Listen::wake, true, none, Heard::stopVoice()},
        {"und jetzt stopp", Listen::wake, false, none, Heard::nothing()},
        {"Spur 2 stumm", Listen::wake, false, none, Heard::nothing()},
        {"  ja  ", Listen::answer, false, none, Heard::turn("ja")},
        {" \n\t", Listen::answer, false, none, Heard::nothing()},
        {"ja, hey Brisolette, lauter", Listen::answer, false, none, Heard::turn("lauter")},
        {"Soll ich die Pausen kürzen?", Listen::answer, true, line, Heard::nothing()},
        {"soll ich die", Listen::answer, true, line, Heard::nothing()}, // pending: may still be echo
        {"Soll ich die Pausen kürzen? Ja", Listen::answer, true, line, Heard::turn("Ja")},
        {"ja so ist es", Listen::answer, true, shortLine, Heard::turn("ja so ist es")},
        {"Hey Brisolette, lauter", Listen::off, false, none, Heard::nothing()},
    };
    for (const auto& row : rows) {
        const Heard got = heard(row.text, row.mode, row.speaking, row.echo);
        EXPECT_EQ(got, row.expected) << row.text << " → " << static_cast<int>(got.kind) << " " << got.text;
    }

    // Unlike heard, command accepts text in off mode, with or without the wake phrase. In wake
    // mode text without the phrase still gives an empty command.
    EXPECT_EQ(command(" Spur 2 stumm ", Listen::off, none), "Spur 2 stumm");
    EXPECT_EQ(command("Hey Brisolette: lauter", Listen::off, none), "lauter");
    EXPECT_EQ(command("Spur 2 stumm", Listen::wake, none), "");
    EXPECT_EQ(command("Soll ich die Pausen kürzen? Ja", Listen::answer, line), "Ja");
    EXPECT_EQ(command("", Listen::answer, std::optional<std::string>("")), "");
}

TEST(AssistantTurnTaking, WordsOfARunningTranscript) {
    const std::string text = "eins zwei  drei";
    EXPECT_EQ(wordCount(text), 3);
    // The number is how many leading words to skip. The rest is joined with single spaces, so the
    // double space before "drei" disappears; skipping past the end gives an empty string and a
    // negative number skips nothing.
    EXPECT_EQ(words(text, 1), "zwei drei");
    EXPECT_EQ(words(text, 3), "");
    EXPECT_EQ(words(text, 7), "");
    EXPECT_EQ(words(text, -2), "eins zwei drei");
    EXPECT_EQ(words("", 0), "");
    EXPECT_EQ(wordCount(""), 0);
    EXPECT_EQ(wordCount("a\tb\nc\u2003d\u00A0e"), 5); // tabs, line breaks and Unicode spaces separate
    EXPECT_EQ(words("a\tb\nc", 0), "a b c");
    // These bytes never occur in valid UTF-8, yet each must still count as a word, split by the
    // plain space.
    EXPECT_EQ(wordCount("\xff \xfe"), 2);
}

TEST(AssistantTurnTaking, InterruptTable) {
    using I = AssistantInterruption;
    const auto reply = [](std::string_view r) { return std::optional<std::string>(r); };
    // The flags are set by position: speaking, job, reading, open. Reordering the members of Now
    // would still compile but change what each row means.
    const Now nothing{}, speaking{true, false, false, false}, job{false, true, false, false},
        reading{false, false, true, false}, open{false, false, false, true},
        speakingJob{true, true, false, false}, speakingOpen{true, false, false, true};
    struct Row {
        I order;
        Now now;
        Interrupt expected;
    };
    // The first expected flag is set exactly in the rows that are speaking. Dropping the dialogue
    // leaves a running job alone, even with all four flags set; only stopJob sets the third flag.
    // With nothing going on, stopSpeaking stays silent while the other two orders answer with a
    // sentence.
    const std::vector<Row> rows{
        {I::stopSpeaking, speakingJob, {true, false, false, std::nullopt}},
        {I::stopSpeaking, job, {false, false, false, reply(Reply::jobGoesOn)}},
        {I::stopSpeaking, open, {false, false, false, reply(Reply::stillOpen)}},
        {I::stopSpeaking, nothing, {}},
        {I::dropDialogue, Now{true, true, true, true}, {true, true, false, reply(Reply::dropped)}},
        {I::dropDialogue, job, {false, false, false, reply(Reply::jobGoesOn)}},
        {I::dropDialogue, speakingOpen, {true, true, false, reply(Reply::dropped)}},
        {I::dropDialogue, speaking, {true, false, false, std::nullopt}},
        {I::dropDialogue, nothing, {false, false, false, reply("Gerade ist nichts offen.")}},
        {I::stopJob, speakingJob, {true, false, true, std::nullopt}},
        {I::stopJob, reading, {false, true, false, reply(Reply::dropped)}},
        {I::stopJob, nothing, {false, false, false, reply("Gerade läuft keine Bearbeitung.")}},
    };
    // Rows are numbered from one in failure messages, matching their position in the table.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(interrupt(rows[i].order, rows[i].now), rows[i].expected) << "row " << i + 1;
}

} // namespace
