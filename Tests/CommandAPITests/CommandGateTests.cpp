/*
 * Checks the gate that a command request passes before it runs, and the JSON form of the policy it
 * is judged by. One test sends requests that prepare() must refuse and compares the complete
 * error; another follows accepted requests through to their typed input. A third hands
 * checkContext() a request together with the open project and its revision, and the last one
 * encodes and decodes CommandPolicy. Apart from one call to the public gate, commands are looked
 * up in the table from TestCommands, which a helper builds once and shares between the tests.
 */
#include "CommandAPI/CommandRegistry.hpp"

#include "Support/FixedUUID.hpp"
#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

using namespace CommandAPI;

namespace {

using Details = std::map<std::string, std::string>;
using Issues = std::vector<CommandIssue>;

// Built on the first call and kept for the whole run, so the returned reference stays valid after
// the call.
const CommandRegistry::Internal::Table& table() {
    static const auto t = TestCommands::table();
    return t;
}

// Takes the internal entry point because that one accepts a table; CommandGate::prepare() has no
// such parameter and uses the real registry.
CommandResult<PreparedCommand> prepare(const CommandRequest& r, const CommandPolicy& p) {
    return CommandGate::Internal::prepare(r, p, table());
}

// The first set holds the granted levels, the second the ids of blocked commands. A level counts
// only if it is listed itself, so writeOnly does not allow reading.
const CommandPolicy readWrite{{CommandPermission::read, CommandPermission::write}, {}};
const CommandPolicy writeOnly{{CommandPermission::write}, {}};
const CommandPolicy all{{CommandPermission::read, CommandPermission::analyze, CommandPermission::write}, {}};

// Several requests break two rules at once, and the expected error shows which check comes first:
// the id, then the version, then the permission level and the block list, and the input last. A
// change of that order changes what a caller gets to see, even if the same requests are still
// refused.
TEST(CommandGatePrepare, RefusalsInTheirOrder) {
    // Grants the level that session.get_info needs and blocks that one id, so a refusal for this
    // command can only come from the block list, not from a missing level.
    const CommandPolicy blockedInfo{{CommandPermission::read}, {"session.get_info"}};
    struct Case {
        const char* what;
        CommandRequest request;
        CommandPolicy policy;
        CommandError error;
    };
    // Ids are matched exactly: a capital letter, a trailing blank or the tool name with an
    // underscore makes the action unknown, and the message quotes the id as it was sent. Planned
    // commands get their own reason, not_offered. For tracks.rename, version 1 under a read-only
    // policy reports the version, not the missing write level. The bogus member sent to
    // audio.detect_pauses goes unreported because the level is refused first. With two required
    // members missing, the message names the first and the issues list both, in schema order.
    const Case cases[] = {
        {"planned",
         {"session.create"},
         all,
         {CommandErrorCode::notAvailable,
          "„session.create“ ist über die Command API noch nicht verfügbar. Neue Sessions entstehen im Dialog "
          "„Neue Session“ mit Ordnerwahl.",
          std::nullopt, Details{{"reason", "not_offered"}, {"appStatus", "partial"}}}},
        {"unknown",
         {"session.Get_Info "},
         all,
         {CommandErrorCode::notAvailable, "Die Aktion „session.Get_Info “ gibt es nicht.", std::nullopt,
          Details{{"reason", "unknown_action"}}}},
        {"a tool name is no id",
         {"edit_preview"},
         all,
         {CommandErrorCode::notAvailable, "Die Aktion „edit_preview“ gibt es nicht.", std::nullopt,
          Details{{"reason", "unknown_action"}}}},
        {"version before policy",
         {"tracks.rename", 1},
         CommandPolicy::readOnly(),
         {CommandErrorCode::unsupportedVersion, "„tracks.rename“ gibt es in Version 2, nicht in Version 1.",
          std::nullopt, Details{{"supported", "2"}}}},
        {"version before blocked",
         {"session.get_info", 3},
         blockedInfo,
         {CommandErrorCode::unsupportedVersion,
          "„session.get_info“ gibt es in Version 1, nicht in Version 3.", std::nullopt,
          Details{{"supported", "1"}}}},
        {"analyze under read only",
         {"audio.detect_pauses", std::nullopt, JSONObject{{"bogus", 1}}},
         CommandPolicy::readOnly(),
         {CommandErrorCode::permissionDenied,
          "„Pausen finden“ braucht die Rechtestufe „Analysieren“ (Einstellungen › KI & Integrationen › "
          "Rechte externer KIs). "
          "Sie ist für diesen Zugang nicht freigegeben.",
          std::nullopt, Details{{"permission", "analyze"}}}},
        {"levels are not cumulative",
         {"session.get_info"},
         writeOnly,
         {CommandErrorCode::permissionDenied,
          "„Sessioninfo“ braucht die Rechtestufe „Nur lesen“ (Einstellungen › KI & Integrationen › Rechte "
          "externer KIs). "
          "Sie ist für diesen Zugang nicht freigegeben.",
          std::nullopt, Details{{"permission", "read"}}}},
        {"blocked although granted",
         {"session.get_info"},
         blockedInfo,
         {CommandErrorCode::permissionDenied, "„Sessioninfo“ ist für diesen Zugang gesperrt.", std::nullopt,
          Details{{"permission", "read"}}}},
        {"deny all",
         {"jobs.status"},
         CommandPolicy::denyAll(),
         {CommandErrorCode::permissionDenied,
          "„Jobstatus“ braucht die Rechtestufe „Nur lesen“ (Einstellungen › KI & Integrationen › Rechte "
          "externer KIs). "
          "Sie ist für diesen Zugang nicht freigegeben.",
          std::nullopt, Details{{"permission", "read"}}}},
        {"absent input against required members",
         {"tracks.rename"},
         readWrite,
         {CommandErrorCode::invalidParameter, "Ungültiger Parameter „trackID“: Pflichtfeld fehlt.",
          Issues{{"trackID", "Pflichtfeld fehlt."}, {"name", "Pflichtfeld fehlt."}}}},
        {"input that is no object",
         {"session.get_info", 1, JSONArray{}},
         CommandPolicy::defaultPolicy(),
         {CommandErrorCode::invalidParameter, "Ungültiger Parameter „$“: object erwartet, array erhalten.",
          Issues{{"$", "object erwartet, array erhalten."}}}},
    };
    for (const auto& c : cases) {
        auto result = prepare(c.request, c.policy);
        // Has to stop the test here, since the next line reads the error of a result that would
        // not have one.
        ASSERT_FALSE(result.ok()) << c.what;
        // Compares code, message, issues and details together, so a reworded message fails as
        // well. The wording is printed separately to make a mismatch easy to read.
        EXPECT_EQ(result.error(), c.error) << c.what << ": " << result.error().message;
    }
}

// An accepted request yields the descriptor together with the input to run on; decode() then turns
// that input into the record of the command.
TEST(CommandGatePrepare, PassesWithTheValidatedInput) {
    auto info = prepare({"session.get_info"}, CommandPolicy::readOnly());
    ASSERT_TRUE(info.ok());
    // The request had no input at all. The gate replaces it with an empty object, so code behind
    // it does not need to handle an absent input.
    EXPECT_EQ(info->input, JSONValue(JSONObject{}));
    EXPECT_EQ(info->descriptor.id, "session.get_info");
    EXPECT_NO_THROW(info->decode<Commands::NoInput>());
    // The empty input writes {} and reads anything: what such a command accepts is its schema's business.
    EXPECT_EQ(JSONCoding::valueOf(Commands::NoInput{}), JSONValue(JSONObject{}));
    // Shows that decoding alone is no check for this type: an array passes here, while the gate
    // refuses an array for session.get_info because of the schema.
    EXPECT_NO_THROW(JSONCoding::decode<Commands::NoInput>(JSONArray{1, "x"}));

    // The limit is written as 10.0 on purpose. A number with a fraction of zero counts as an
    // integer, both for the schema and for decode(), which gives 10.
    JSONValue input = JSONObject{{"planID", TestSupport::fixedID(1).text()}, {"limit", 10.0}};
    auto preview = prepare({"edit.preview", 1, input}, CommandPolicy::readOnly());
    ASSERT_TRUE(preview.ok());
    auto typed = preview->decode<Commands::EditPreview::Input>();
    EXPECT_EQ(typed.planID, TestSupport::fixedID(1));
    EXPECT_EQ(typed.limit, 10);

    // An input the record cannot hold (the schema would refuse this offset; the host must not crash on it).
    PreparedCommand huge{Commands::EditPreview::descriptor(),
                         JSONObject{{"planID", TestSupport::fixedID(1).text()}, {"offset", 1e19}}};
    // The command is put together by hand, so no schema has looked at it. 1e19 is above the
    // largest signed 64-bit value, about 9.22e18, and decode() has to answer with a CommandError.
    try {
        huge.decode<Commands::EditPreview::Input>();
        // Reached only if decode() returns normally; without it a missing exception would go
        // unnoticed.
        FAIL();
    } catch (const CommandError& e) {
        // The error names only the command. It has neither issues nor details, because the
        // comparison covers those too and the expected error leaves them empty.
        EXPECT_EQ(e, CommandError(CommandErrorCode::invalidParameter,
                                  "Die Eingabe passt nicht zu „edit.preview“."));
    }

    // The public gate reads the real registry: an offered command that is not built yet is unknown there.
    EXPECT_EQ(CommandGate::prepare({"session.create"}, CommandPolicy::readOnly()).error().details,
              (Details{{"reason", "not_offered"}, {"appStatus", "partial"}}));
}

// checkContext() returns nothing when the request may go on, otherwise the first error. The order
// is: open session, matching project, then for write commands a project ID, a revision, and a
// revision equal to the current one.
TEST(CommandGateContext, SessionProjectAndRevision) {
    const Base::UUID project = TestSupport::fixedID(0xAB);
    const Base::UUID other = TestSupport::fixedID(0xCD);
    const CommandContext current{project, 9};
    // Dereferences the lookup without a test, so an id used below has to exist in the test table.
    // It returns a copy of the descriptor.
    auto d = [](const char* id) { return *CommandRegistry::Internal::descriptor(table(), id); };
    const std::string mismatch =
        "In der App ist inzwischen eine andere Session geöffnet, oder die App wurde neu "
        "gestartet. Bitte session_get_info neu abfragen.";
    // The descriptor is looked up from id and not from the request, as checkContext() takes both
    // separately. An empty current means that no session is open; an empty error means that the
    // request passes.
    struct Case {
        const char* what;
        CommandRequest request;
        const char* id;
        std::optional<CommandContext> current;
        std::optional<CommandError> error;
    };
    // Job commands pass without a session and even with a foreign project ID. Reads may leave the
    // project ID out, but a wrong one is refused. The write with a foreign project and no revision
    // reports the project, since a revision says nothing about another project. With the project
    // at revision 9, both 7 and 12 are stale_revision: only the text differs, and both carry 9 in
    // the details so the caller can see where the project stands.
    const Case cases[] = {
        {"jobs need no session", {"jobs.status"}, "jobs.status", std::nullopt, std::nullopt},
        {"foreign project on jobs",
         {"jobs.cancel", std::nullopt, std::nullopt, other},
         "jobs.cancel",
         current,
         std::nullopt},
        {"no session",
         {"session.get_info"},
         "session.get_info",
         std::nullopt,
         CommandError(CommandErrorCode::noSessionOpen, "In Brisolette Pro ist keine Session geöffnet.")},
        {"read without project", {"session.get_info"}, "session.get_info", current, std::nullopt},
        {"read with foreign project",
         {"session.get_info", std::nullopt, std::nullopt, other},
         "session.get_info",
         current,
         CommandError(CommandErrorCode::projectMismatch, mismatch, std::nullopt,
                      Details{{"projectID", "D0EFEFEF-EFEF-EFEF-EFEF-EFEFEFEFEFAB"}})},
        {"write with foreign project and no revision",
         {"tracks.rename", std::nullopt, std::nullopt, other},
         "tracks.rename",
         current,
         CommandError(CommandErrorCode::projectMismatch, mismatch, std::nullopt,
                      Details{{"projectID", project.text()}})},
        {"write with neither",
         {"tracks.rename"},
         "tracks.rename",
         current,
         CommandError::invalid("projectID", "Schreibbefehle brauchen die Projekt-ID aus session_get_info.")},
        {"write without revision",
         {"tracks.rename", std::nullopt, std::nullopt, project},
         "tracks.rename",
         current,
         CommandError::invalid("expectedRevision", "Schreibbefehle brauchen die zuletzt gelesene Revision.")},
        {"stale",
         {"tracks.rename", std::nullopt, std::nullopt, project, 7},
         "tracks.rename",
         current,
         CommandError(CommandErrorCode::staleRevision,
                      "Das Projekt wurde seit Revision 7 geändert (jetzt 9). Bitte neu lesen und dann erneut "
                      "versuchen.",
                      std::nullopt, Details{{"revision", "9"}})},
        {"from the future",
         {"tracks.rename", std::nullopt, std::nullopt, project, 12},
         "tracks.rename",
         current,
         CommandError(CommandErrorCode::staleRevision,
                      "Revision 12 ist unbekannt: Das Projekt steht erst bei Revision 9. Bitte neu lesen und "
                      "dann erneut versuchen.",
                      std::nullopt, Details{{"revision", "9"}})},
        {"current",
         {"tracks.rename", std::nullopt, std::nullopt, project, 9},
         "tracks.rename",
         current,
         std::nullopt},
    };
    // Makes sure the lookup helper itself finds the right row before the cases rely on it.
    EXPECT_EQ(d("session.get_info").id, "session.get_info");
    for (const auto& c : cases)
        EXPECT_EQ(CommandGate::checkContext(c.request, d(c.id), c.current), c.error) << c.what;
}

TEST(CommandPolicyCoding, BothSetsAlwaysWrittenAndRequired) {
    // Both sets are filled in unsorted order, to show below that the written text does not depend
    // on it.
    CommandPolicy policy{{CommandPermission::write, CommandPermission::read}, {"b.x", "a.y"}};
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(policy)),
              R"({"blocked":["a.y","b.x"],"granted":["read","write"]})");
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(CommandPolicy::denyAll())),
              R"({"blocked":[],"granted":[]})");
    // The doubled "read" collapses into one entry, and the order in the text does not matter for
    // equality.
    EXPECT_EQ(JSONCoding::decode<CommandPolicy>(
                  JSONCoding::value(R"({"granted":["write","read","read"],"blocked":["b.x","a.y"]})")),
              policy);
    // A missing set is an error and is not read as empty. Otherwise a policy that lost its blocked
    // member would silently allow what it used to block. An unknown level such as "admin" is
    // refused too.
    for (const char* text :
         {R"({"granted":["read"]})", R"({"blocked":[]})", R"({"granted":["admin"],"blocked":[]})"})
        EXPECT_THROW(JSONCoding::decode<CommandPolicy>(JSONCoding::value(text)), JSONCodingError) << text;
    // Pins the default to reading only; widening it changes what a new access may do.
    EXPECT_EQ(CommandPolicy::defaultPolicy(), CommandPolicy::readOnly());
}

} // namespace
