/*
 * Compares the German texts shown to the user with literal strings: grouped numbers, the usage
 * line, one line per tool response and the name of each job state. The last test takes the
 * instruction text apart, first into lines to check its layout and then into words to check that
 * the tools it names exist in CommandTool::all().
 */
#include "AIProviders/ProviderSupport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace AIProviders;
using namespace CommandAPI;

TEST(ProviderText, CountsGroupThousandsTheGermanWay) {
    // Covers both sides of the first separator, 999 and 1000, and a value with two separators.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {16000, "16.000"}, {1234567, "1.234.567"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(ProviderText::count(value), text) << value;
}

TEST(ProviderText, UsageLine) {
    // The total is 12.000 + 300 = 12.300. The 8.000 cached tokens are already part of the input,
    // and the third field, 500, does not appear in the line.
    EXPECT_EQ(ProviderText::usage({12000, 8000, 500, 300, 2}),
              "12.300 Tokens · Eingabe 12.000 (davon 8.000 aus dem Cache) · Ausgabe 300 · 2 Anfragen");
    // With no cached tokens the bracket is left out, and exactly one request takes the singular.
    EXPECT_EQ(ProviderText::usage({1500, 0, 0, 20, 1}),
              "1.520 Tokens · Eingabe 1.500 · Ausgabe 20 · 1 Anfrage");
    EXPECT_EQ(ProviderText::usage({}), "0 Tokens · Eingabe 0 · Ausgabe 0 · 0 Anfragen");
    // The request count is written plainly.
    EXPECT_EQ(ProviderText::usage({0, 0, 0, 0, 1200}), "0 Tokens · Eingabe 0 · Ausgabe 0 · 1200 Anfragen");
}

TEST(ProviderText, ToolLinesAndJobStates) {
    CommandResponse plain;
    plain.ok = true;
    plain.action = "session.get_info";
    EXPECT_EQ(ProviderText::line(plain), "session.get_info: erledigt");

    CommandResponse withContext = plain;
    withContext.context = CommandContext{Base::UUID(), 7};
    EXPECT_EQ(ProviderText::line(withContext), "session.get_info: erledigt · Revision 7");

    CommandResponse job = withContext;
    job.action = "tracks.rename";
    // The response is still ok, but with a job attached the job's state replaces "erledigt", so a
    // job waiting for confirmation does not read as done.
    job.job = CommandJobReference{Base::UUID(), CommandJobState::awaitingConfirmation, std::nullopt};
    EXPECT_EQ(ProviderText::line(job),
              "tracks.rename: wartet auf Bestätigung in Brisolette Pro · Revision 7");

    CommandResponse failed = job;
    // The copy still carries its context and job. The error wins over both: no action, state or
    // revision is shown.
    failed.ok = false;
    failed.error = CommandError(CommandErrorCode::notAvailable, "Keine Session offen.");
    EXPECT_EQ(ProviderText::line(failed), "Fehler (not_available): Keine Session offen.");

    const std::vector<std::pair<CommandJobState, std::string>> states = {
        {CommandJobState::running, "Analyse läuft"},
        {CommandJobState::awaitingConfirmation, "wartet auf Bestätigung in Brisolette Pro"},
        {CommandJobState::executing, "wird ausgeführt"},
        {CommandJobState::succeeded, "erledigt"},
        {CommandJobState::rejected, "vom User abgelehnt"},
        {CommandJobState::stale, "veraltet"},
        {CommandJobState::expired, "abgelaufen"},
        {CommandJobState::cancelled, "abgebrochen"},
        {CommandJobState::failed, "gescheitert"}};
    for (const auto& [state, text] : states)
        EXPECT_EQ(ProviderText::state(state), text);
}

TEST(ProviderInstructions, EighteenLinesNamingOnlyOfferedTools) {
    const std::string text(ProviderInstructions::text);
    // Has to stop the test, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    // Checked on the text itself, since getline yields the same lines with or without a final
    // newline.
    EXPECT_NE(text.back(), '\n');
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 18u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].empty(), i == 1 || i == 12 || i == 16) << "line " << i + 1;
    EXPECT_EQ(lines[0].rfind(
                  "Du arbeitest in Brisolette Pro, einem Podcast-Editor auf dem Computer des Users. ", 0),
              0u);
    EXPECT_EQ(lines[2], "Ablauf:");
    EXPECT_EQ(lines[13], "Sicherheit:");
    EXPECT_EQ(text.find("Mac"), std::string::npos);
    EXPECT_EQ(text.find_first_of("{}%$"), std::string::npos) << "a placeholder";

    // Every tool the text names is one the chat offers.
    std::set<std::string> offered;
    for (const auto& tool : CommandTool::all())
        offered.insert(tool.name());
    // Codes with an underscore that the text mentions but that are not tools. A new code of this
    // kind in the text has to be added here, or it counts as an unknown tool.
    std::set<std::string> notTools = {"stale_revision", "project_mismatch", "permission_denied",
                                      "awaiting_confirmation"};
    // Words of lower-case letters joined by "_" (std::regex trips the sanitizer build's warnings).
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never reach the list.
    for (char c : text + " ") {
        if ((c >= 'a' && c <= 'z') || c == '_') {
            word += c;
            continue;
        }
        // The search for "_" comes first and fails on an empty word, so front() and back() are not
        // called on one. "tracks_list" is kept, while "tracks" or "_list" is dropped.
        if (word.find('_') != std::string::npos && word.front() != '_' && word.back() != '_')
            words.push_back(word);
        word.clear();
    }
    int named = 0;
    for (const std::string& w : words) {
        if (notTools.count(w))
            continue;
        ++named;
        EXPECT_TRUE(offered.count(w)) << w;
    }
    // Guards against the loop passing because it found nothing. Repeated mentions count each time,
    // so this is no count of different tools.
    EXPECT_GT(named, 20);
}
