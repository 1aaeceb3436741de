/*
 * Checks the value types that travel through the command API: requests, responses, errors, job
 * references, the enumerations and the approval rule. Most tests encode a value, compare the exact
 * JSON text and decode it again, then feed in texts that decoding has to refuse with
 * JSONCodingError. The approval test runs through pairs of released and actual risk. The last test
 * covers cancellation, which can come from the flag itself or from the surrounding task.
 */
#include "CommandAPI/CommandPlans.hpp"
#include "CommandAPI/CommandTypes.hpp"

#include "Base/Tasks.hpp"
#include "Support/FixedUUID.hpp"
#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace CommandAPI;

namespace {

JSONValue read(std::string_view text) {
    return JSONCoding::value(text);
}
std::string write(const JSONValue& v) {
    return JSONCoding::data(v);
}

// Decoding is lenient about what is absent and strict about what is there: only action is
// required, but a member of the wrong type is an error and is not converted.
TEST(CommandRequestCoding, OptionalMembersAndStrictTypes) {
    auto minimal = JSONCoding::decode<CommandRequest>(read(R"({"action":"session.get_info"})"));
    EXPECT_EQ(minimal, CommandRequest{"session.get_info"});
    EXPECT_EQ(write(JSONCoding::valueOf(minimal)), R"({"action":"session.get_info"})");

    // A null counts as absent for an optional member, and unknown members are ignored, so the
    // result equals a request with nothing but the action.
    auto extra =
        JSONCoding::decode<CommandRequest>(read(R"({"action":"a","input":null,"foo":1,"version":null})"));
    EXPECT_EQ(extra, CommandRequest{"a"});

    // Three things are normalised on the way through: version 2.0 becomes 2, the lower-case
    // project ID is written in capitals, and the members come out sorted by name. The slash in the
    // name is written without an escape.
    auto full = JSONCoding::decode<CommandRequest>(read(
        R"({"action":"tracks.rename","version":2.0,"input":{"name":"a/b"},"projectID":"0000000a-0000-0000-0000-000000000001","expectedRevision":7,"requestID":"r1"})"));
    EXPECT_EQ(full.version, 2);
    EXPECT_EQ(full.expectedRevision, 7);
    EXPECT_EQ(full.input, JSONValue(JSONObject{{"name", "a/b"}}));
    EXPECT_EQ(
        write(JSONCoding::valueOf(full)),
        R"({"action":"tracks.rename","expectedRevision":7,"input":{"name":"a/b"},"projectID":"0000000A-0000-0000-0000-000000000001","requestID":"r1","version":2})");

    // Null does not help for action, as that one is required. The text "2" and the number 1.5 are
    // both refused as a version, and so is an array in place of the object.
    for (const char* text : {R"({})", R"({"action":null})", R"({"action":1})",
                             R"({"action":"a","version":"2"})", R"({"action":"a","version":1.5})",
                             R"({"action":"a","projectID":"x"})", R"({"action":"a","requestID":3})", R"([])"})
        EXPECT_THROW(JSONCoding::decode<CommandRequest>(read(text)), JSONCodingError) << text;

    CommandContext context{TestSupport::fixedID(3), 9};
    // make() copies project and revision from the context, so the new request refers to the state
    // the caller has just read. The version stays empty, as no caller has chosen one.
    auto withContext = CommandRequest::make("edit.undo", std::nullopt, context, "r");
    EXPECT_EQ(withContext.projectID, context.projectID);
    EXPECT_EQ(withContext.expectedRevision, 9);
    EXPECT_FALSE(withContext.version);
}

TEST(CommandResponseCoding, SuccessAndFailureCarryOnlyTheirMembers) {
    CommandRequest request{"jobs.status"};
    CommandContext context{TestSupport::fixedID(1), 4};
    auto success = CommandResponse::success(
        request, 1, JSONObject{{"jobs", JSONArray{}}}, context, CommandResponse::Undo{true},
        CommandJobReference{TestSupport::fixedID(2), CommandJobState::running});
    JSONValue s = JSONCoding::valueOf(success);
    EXPECT_FALSE(s["error"]);
    // The request had no requestID, so the response leaves the member out instead of writing null.
    EXPECT_FALSE(s["requestID"]);
    EXPECT_EQ(s["undo"], JSONValue(JSONObject{{"available", true}}));
    // Encoding and decoding gives an equal value, including the undo and job members.
    EXPECT_EQ(JSONCoding::decode<CommandResponse>(s), success);

    // Set only now, to show that the response takes the ID over from the request when there is
    // one.
    request.requestID = "r9";
    auto failure = CommandResponse::failure(request, std::nullopt,
                                            CommandError::invalid("steps", "Mindestens ein Schritt."));
    // A failure without a version has no version member and no result either. The message is built
    // from the first issue: its path in quotes, then its text.
    EXPECT_EQ(
        write(JSONCoding::valueOf(failure)),
        R"({"action":"jobs.status","error":{"code":"invalid_parameter","issues":[{"message":"Mindestens ein Schritt.","path":"steps"}],"message":"Ungültiger Parameter „steps“: Mindestens ein Schritt."},"ok":false,"requestID":"r9"})");
    EXPECT_EQ(JSONCoding::decode<CommandResponse>(JSONCoding::valueOf(failure)), failure);

    // Both ok and action are required. Without ok a reader could not tell whether to look for a
    // result or an error.
    EXPECT_THROW(JSONCoding::decode<CommandResponse>(read(R"({"action":"a"})")), JSONCodingError);
    EXPECT_THROW(JSONCoding::decode<CommandResponse>(read(R"({"ok":true})")), JSONCodingError);
    // Error codes are a closed set, so an unknown one such as "timeout" fails to decode and is not
    // mapped to a general code.
    EXPECT_THROW(JSONCoding::decode<CommandError>(read(R"({"code":"timeout","message":"x"})")),
                 JSONCodingError);
    auto error =
        JSONCoding::decode<CommandError>(read(R"({"code":"busy","message":"x","details":{"jobID":""}})"));
    EXPECT_EQ(error.code, CommandErrorCode::busy);
    // The message doubles as the exception text, since CommandError is also thrown.
    EXPECT_STREQ(error.what(), "x");
}

TEST(CommandEnumerations, WireTextsAndOrder) {
    // The catalogue publishes these codes in the same number, so a new code has to be added there
    // and in the fixture too.
    ASSERT_EQ(allCommandErrorCodes.size(), 13u);
    EXPECT_EQ(Base::JSON::wireName(allCommandErrorCodes.front()), "no_session_open");
    EXPECT_EQ(Base::JSON::wireName(allCommandErrorCodes.back()), "rejected");
    EXPECT_EQ(Base::JSON::wireName(allCommandPermissions[1]), "analyze");
    // Names are matched exactly, capitals included; an unknown one gives an empty optional and
    // does not throw.
    EXPECT_EQ(Base::JSON::fromWireName<CommandPermission>("Write"), std::nullopt);

    // Collects the final states in the order of the enumeration lists, so both isFinal() and the
    // order are pinned. Plans and jobs differ in two words: committed and withdrawn for a plan,
    // succeeded and cancelled for a job.
    std::vector<std::string> finalPlans, finalJobs;
    for (auto s : allPlanStates)
        if (isFinal(s))
            finalPlans.emplace_back(Base::JSON::wireName(s));
    for (auto s : allCommandJobStates)
        if (isFinal(s))
            finalJobs.emplace_back(Base::JSON::wireName(s));
    EXPECT_EQ(finalPlans,
              (std::vector<std::string>{"committed", "rejected", "stale", "expired", "withdrawn", "failed"}));
    EXPECT_EQ(finalJobs,
              (std::vector<std::string>{"succeeded", "rejected", "stale", "expired", "cancelled", "failed"}));
    EXPECT_EQ(Base::JSON::wireName(PlanState::awaitingConfirmation), "awaiting_confirmation");
    // The approval rule treats a released level as a ceiling, which depends on this order of the
    // values.
    EXPECT_TRUE(PlanRisk::low < PlanRisk::medium && PlanRisk::medium < PlanRisk::high);
}

// Confirmation is skipped only if the action itself has a released level, the risk is not above
// it, and the risk is not high.
TEST(ApprovalPolicyRule, HighAlwaysAsksAndReleasedLevelsAreCeilings) {
    struct Case {
        std::map<std::string, PlanRisk> released;
        std::string action;
        PlanRisk risk;
        bool asks;
    };
    // A release up to high lets medium through but still asks for high. A release up to low covers
    // low and asks for medium. The release belongs to one action: audio.detect_pauses does not
    // open audio.detect_silence, and without an entry even low asks.
    const Case cases[] = {
        {{{"audio.detect_pauses", PlanRisk::high}}, "audio.detect_pauses", PlanRisk::high, true},
        {{{"audio.detect_pauses", PlanRisk::high}}, "audio.detect_pauses", PlanRisk::medium, false},
        {{{"audio.detect_pauses", PlanRisk::low}}, "audio.detect_pauses", PlanRisk::low, false},
        {{{"audio.detect_pauses", PlanRisk::low}}, "audio.detect_pauses", PlanRisk::medium, true},
        {{{"audio.detect_pauses", PlanRisk::low}}, "audio.detect_silence", PlanRisk::low, true},
        {{}, "audio.detect_pauses", PlanRisk::low, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApprovalPolicy{c.released}.requiresConfirmation(c.action, c.risk), c.asks) << c.action;
    for (auto risk : allPlanRisks)
        EXPECT_TRUE(ApprovalPolicy::alwaysAsk().requiresConfirmation("x", risk));
}

TEST(CommandJobReferenceCoding, PlanIsOptionalAndStatesAreClosed) {
    CommandJobReference job{TestSupport::fixedID(1), CommandJobState::awaitingConfirmation};
    JSONValue v = JSONCoding::valueOf(job);
    // Without a plan the member is left out, so two remain; setting planID below adds the third.
    EXPECT_EQ(v.objectValue()->size(), 2u);
    EXPECT_EQ(v["state"], JSONValue("awaiting_confirmation"));
    job.planID = TestSupport::fixedID(2);
    EXPECT_EQ(JSONCoding::valueOf(job).objectValue()->size(), 3u);
    EXPECT_EQ(JSONCoding::decode<CommandJobReference>(JSONCoding::valueOf(job)), job);
    // Starts from a valid reference and changes the state alone, so the refusal can only come from
    // the unknown word "done".
    JSONObject bad = *v.objectValue();
    bad.set("state", "done");
    EXPECT_THROW(JSONCoding::decode<CommandJobReference>(bad), JSONCodingError);
    EXPECT_EQ(CommandLimits::exportTruePeakDBTP.upper, -0.1);
    // The range ends at -0.1 dBTP, so full scale at 0.0 is already outside.
    EXPECT_FALSE(CommandLimits::exportTruePeakDBTP.contains(0.0));
}

TEST(CommandCancellationFlag, FlagAndTaskHalves) {
    CommandCancellation flag;
    EXPECT_NO_THROW(flag.check());
    flag.cancel();
    // A second cancel has no further effect, so several parties may cancel without agreeing on who
    // does it.
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    try {
        flag.check();
        FAIL();
    } catch (const CommandError& e) {
        EXPECT_EQ(e, CommandError(CommandErrorCode::cancelled, "Abgebrochen."));
    }

    CommandCancellation fresh;
    std::stop_source source;
    // Makes the token visible to check() for as long as scope lives. The flag is not passed
    // anything, so check() has to find the running task by itself.
    Base::TaskScope scope(source.get_token());
    EXPECT_NO_THROW(fresh.check());
    source.request_stop();
    EXPECT_THROW(fresh.check(), CommandError);
    // A stopped task makes check() throw but leaves the flag unset. Code that asks only
    // isCancelled() does not notice the end of the task.
    EXPECT_FALSE(fresh.isCancelled());

    // One party cancels while another polls.
    CommandCancellation shared;
    // The thread holds a reference to shared, so it is joined before the test ends. The loop
    // finishes only when the cancel from the other thread becomes visible here.
    std::thread canceller([&] { shared.cancel(); });
    while (!shared.isCancelled())
        std::this_thread::yield();
    canceller.join();
}

} // namespace
