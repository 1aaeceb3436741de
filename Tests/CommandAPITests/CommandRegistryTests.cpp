/*
 * Checks the command registry: its fixed order, the planned rows, the rendering of descriptors and
 * the catalogue as a whole. The real catalogue is compared with a fixture file and with the output
 * of the commandapi-probe program, so the three have to change together. Structure and lookups are
 * mostly tried on the table from TestCommands, whose content does not move with the real registry.
 * A recursive walk checks the published schemas, and the last test has eight threads build the
 * shared constants at the same time in a process of their own.
 */
#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/CommandTools.hpp"

#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"
#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace CommandAPI;

namespace {

TEST(CommandRegistryRows, FixedOrderPlannedRowsAndLookups) {
    const auto& order = CommandRegistry::offeredOrder;
    // The set drops duplicates, so 28 entries here also prove that no id is listed twice.
    EXPECT_EQ(std::set<std::string_view>(order.begin(), order.end()).size(), 28u);
    EXPECT_EQ(order[7], "edit.preview");
    EXPECT_EQ(order.back(), "transcript.get");

    // Whatever definitions exist come in the fixed order.
    std::size_t next = 0;
    // Walks both lists with one index that never goes back. Ids without a definition are skipped;
    // a command placed too early or too late lets the index run to the end, and so does an id that
    // offeredOrder does not contain.
    for (const auto& d : CommandRegistry::available()) {
        while (next < order.size() && order[next] != d.id)
            ++next;
        ASSERT_LT(next, order.size()) << d.id << " is out of order";
    }

    const auto& planned = CommandRegistry::planned();
    // Stops on a wrong count, because front() and back() below must not be called on an empty
    // list.
    ASSERT_EQ(planned.size(), 9u);
    EXPECT_EQ(planned.front().id, "session.create");
    EXPECT_EQ(planned.back().id, "export.configure");
    auto select = CommandRegistry::plannedCommand("clips.select");
    ASSERT_TRUE(select);
    EXPECT_EQ(select->permission, CommandPermission::write);
    EXPECT_EQ(select->appStatus, PlannedCommand::AppStatus::exists);
    // An id that is not planned gives an empty result, not a default row.
    EXPECT_FALSE(CommandRegistry::plannedCommand("clips.list"));
    EXPECT_EQ(
        JSONCoding::data(select->json()),
        R"({"appStatus":"exists","name":"clips.select","note":"Clipauswahl ist in der App vorhanden, aber noch nicht über die API freigegeben.","permission":"write"})");

    auto t = TestCommands::table();
    EXPECT_EQ(CommandRegistry::Internal::descriptor(t, "edit.preview")->title, "Plan ansehen");
    // The lookup knows only the exact dotted id. Neither other capitals nor the tool name find the
    // command.
    EXPECT_FALSE(CommandRegistry::Internal::descriptor(t, "Edit.Preview"));
    EXPECT_FALSE(CommandRegistry::Internal::descriptor(t, "edit_preview"));
}

TEST(CommandDescriptorRendering, ElevenMembers) {
    const auto& rename = TestCommands::TracksRename::descriptor();
    JSONValue r = rename.json();
    // Counts the members so that a new one cannot slip into the published form without a change
    // here.
    EXPECT_EQ(r.objectValue()->size(), 11u);
    EXPECT_EQ(r["version"], JSONValue(2));
    EXPECT_EQ(r["permission"], JSONValue("write"));
    EXPECT_EQ(r["mutates"], JSONValue(true));
    EXPECT_EQ(r["toolName"], JSONValue("tracks_rename"));
    EXPECT_EQ(r["description"], JSONValue("Testbefehl."));
    EXPECT_EQ(r["inputSchema"], rename.inputSchema.json());

    // The permission level does not decide mutates: cancelling a job needs analyze, yet it is not
    // reported as changing the project and needs no open session.
    auto cancel = *CommandRegistry::Internal::descriptor(TestCommands::table(), "jobs.cancel");
    JSONValue c = cancel.json();
    EXPECT_EQ(c["permission"], JSONValue("analyze"));
    EXPECT_EQ(c["mutates"], JSONValue(false));
    EXPECT_EQ(c["requiresSession"], JSONValue(false));

    // The tool name is the id with its dot turned into an underscore. Underscores already present
    // stay, and an id without a dot comes back unchanged.
    CommandDescriptor d;
    d.id = "video.analyze_speaker_activity";
    EXPECT_EQ(d.toolName(), "video_analyze_speaker_activity");
    d.id = "nodot";
    EXPECT_EQ(d.toolName(), "nodot");
    // Checked when the file is compiled, so a definition that no longer meets the concept breaks
    // the build.
    static_assert(CommandDefinition<TestCommands::TracksRename>);
    EXPECT_EQ(commandID<TestCommands::TracksRename>(), "tracks.rename");
}

TEST(CommandCatalogue, SixMembersAndTheGoldenText) {
    JSONValue test = CommandRegistry::Internal::catalog(TestCommands::table());
    EXPECT_EQ(test.objectValue()->size(), 6u);
    EXPECT_EQ(test["commands"]->arrayValue()->size(), 12u);
    EXPECT_EQ((*test["commands"]->arrayValue())[0]["name"], JSONValue("session.get_info"));
    EXPECT_EQ(test["planned"]->arrayValue()->size(), 9u);
    ASSERT_EQ(test["errorCodes"]->arrayValue()->size(), 13u);
    EXPECT_EQ(test["errorCodes"]->arrayValue()->front(), JSONValue("no_session_open"));

    // The fixture holds the full text of the real catalogue with a final line break. Any change to
    // a command, a description or a schema needs a new fixture, which makes the change visible.
    std::string golden = TestSupport::readFile(std::string(BRISOLETTE_TEST_DIR) + "/Fixtures/catalog.json");
    EXPECT_EQ(JSONCoding::data(CommandRegistry::catalog(), true) + "\n", golden);
}

// Runs the built program through the shell, so it has to exist in BRISOLETTE_BIN_DIR before this
// test starts. Its exit codes are 0 for success, 1 for a refused request and 2 for input that is
// not JSON.
TEST(CommandCatalogue, ProbePrintsTheSameCatalogue) {
    TestSupport::TempFolder folder("commandapi-probe");
    std::string out = folder / "catalog.json";
    std::string command = std::string(BRISOLETTE_BIN_DIR) + "/commandapi-probe catalog > " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(TestSupport::readFile(out), JSONCoding::data(CommandRegistry::catalog(), true) + "\n");

    std::string bad =
        std::string("echo '[1,' | " + std::string(BRISOLETTE_BIN_DIR) + "/commandapi-probe gate 2>/dev/null");
    // The shell reports the status of the last program in a pipe, so this is the code of the probe
    // and not that of echo.
    EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 2);
    std::string gate = "echo '{\"request\":{\"action\":\"clips.select\"}}' | " +
                       std::string(BRISOLETTE_BIN_DIR) + "/commandapi-probe gate > " + out;
    EXPECT_EQ(WEXITSTATUS(std::system(gate.c_str())), 1);
    // A refusal is still written to standard output as JSON. The action is a planned one, hence
    // not_available.
    EXPECT_EQ(JSONCoding::value(TestSupport::readFile(out))["error"]->operator[]("code"),
              JSONValue("not_available"));
}

// No schema may publish string keywords on a kind the validator does not check them on.
void expectStringKeywordsOnStringsOnly(const JSONSchema& s, const std::string& where) {
    // For any other kind the four string keywords have to be empty; a client would otherwise read
    // a rule that nobody enforces.
    if (s.kind != JSONSchema::Kind::string) {
        EXPECT_TRUE(!s.allowed && !s.minLength && !s.maxLength && !s.format) << where;
    }
    // The path grows with each level, for example "tracks.rename input.name", so a failure names
    // the exact place in a nested schema.
    for (const auto& p : s.properties)
        expectStringKeywordsOnStringsOnly(p.schema, where + "." + p.name);
    for (const auto& i : s.itemSchemas)
        expectStringKeywordsOnStringsOnly(i, where + "[]");
}

TEST(CommandSchemas, StringKeywordsOnlyOnStrings) {
    for (const auto* table : {&CommandRegistry::Internal::shared()}) {
        for (const auto& d : table->available) {
            expectStringKeywordsOnStringsOnly(d.inputSchema, d.id + " input");
            expectStringKeywordsOnStringsOnly(d.outputSchema, d.id + " output");
        }
    }
    // Goes through CommandTool and not the bare descriptor, so the context fields that write tools
    // add are checked as well.
    for (const auto& d : TestCommands::table().available)
        expectStringKeywordsOnStringsOnly(CommandTool(d).inputSchema, d.id);
}

// The first use of the shared constants, raced by eight threads in a fresh process.
TEST(CommandRegistryThreads, FirstUseFromEightThreads) {
    // This style starts the test program anew for the child. A plain fork would inherit constants
    // that earlier tests have already built, and there would be no first use left to race.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<std::string> texts(8);
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&texts, i] {
                    // Each thread writes only its own element of a vector that was sized
                    // beforehand, so the texts need no lock. They are compared after all threads
                    // have been joined.
                    JSONArray tools;
                    for (const auto& t : CommandTool::all())
                        tools.push_back(t.json());
                    // Joins catalogue, tools and both row counts into one text, so a half-built
                    // constant seen by one thread shows up as a difference.
                    texts[i] = JSONCoding::data(CommandRegistry::catalog()) + JSONCoding::data(tools) +
                               std::to_string(CommandRegistry::available().size()) +
                               std::to_string(CommandRegistry::planned().size());
                });
            for (auto& t : threads)
                t.join();
            bool same = std::all_of(texts.begin(), texts.end(), [&](const auto& t) { return t == texts[0]; });
            std::exit(same && !texts[0].empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
