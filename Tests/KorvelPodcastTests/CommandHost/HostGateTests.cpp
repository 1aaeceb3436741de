// The request road through `respond`: each gate's refusal and the shape of the response it gives.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcastTests/CommandHost/HostFixture.hpp"

#include "PodcastCore/Assistant/AssistantTypes.hpp"

#include <cmath>
#include <limits>

using namespace AppTest;
using namespace CommandAPI;

using HostGate = HostTest;

TEST_F(HostGate, EachGateRefusesWithItsCodeAndShape) {
    auto ctx = *host->context();
    std::string project = ctx.projectID.text();
    std::string rev = std::to_string(ctx.revision);
    std::string renameInput = "{\"trackID\":\"" + monoTrack.text() + "\",\"name\":\"Gast\"}";
    struct Case {
        const char* what;
        std::string request;
        std::string code;
        std::string message;         // empty: not compared
        std::optional<bool> version; // none: the schema or the decoding may refuse it
        std::optional<std::string> reason;
    };
    std::vector<Case> cases = {
        {"unknown id", R"({"action":"session.teleport","requestID":"r1"})", "not_available",
         "Die Aktion „session.teleport“ gibt es nicht.", false, "unknown_action"},
        {"planned id", R"({"action":"session.create"})", "not_available",
         "„session.create“ ist über die Command API noch nicht verfügbar. Neue Sessions entstehen im Dialog "
         "„Neue Session“ mit Ordnerwahl.",
         false, "not_offered"},
        {"wrong version", R"({"action":"tracks.list","version":7})", "unsupported_version", "", false, {}},
        {"schema", R"({"action":"clips.list","input":{"limit":0}})", "invalid_parameter", "", false, {}},
        {"fractional frames",
         R"({"action":"clips.list","input":{"offset":1.5}})",
         "invalid_parameter",
         "",
         {},
         {}},
        {"non-UUID track",
         R"({"action":"clips.list","input":{"trackID":"spur-1"}})",
         "invalid_parameter",
         "",
         {},
         {}},
        {"no projectID",
         R"({"action":"tracks.rename","expectedRevision":)" + rev + R"(,"input":)" + renameInput + "}",
         "invalid_parameter",
         "Ungültiger Parameter „projectID“: Schreibbefehle brauchen die Projekt-ID aus session_get_info.",
         true,
         {}},
        {"no expectedRevision",
         R"({"action":"tracks.rename","projectID":")" + project + R"(","input":)" + renameInput + "}",
         "invalid_parameter",
         "",
         true,
         {}},
        {"stale",
         R"({"action":"tracks.rename","projectID":")" + project + R"(","expectedRevision":)" +
             std::to_string(ctx.revision - 1) + R"(,"input":)" + renameInput + "}",
         "stale_revision",
         "Das Projekt wurde seit Revision " + std::to_string(ctx.revision - 1) + " geändert (jetzt " + rev +
             "). Bitte neu lesen und dann erneut versuchen.",
         true,
         {}},
        {"foreign project",
         R"({"action":"tracks.list","projectID":")" + Base::UUID::random().text() + R"("})",
         "project_mismatch",
         "",
         true,
         {}},
        {"transcript text off, even with a wrong version",
         R"({"action":"transcript.get","version":9,"input":{"startFrames":-3}})", "permission_denied", "",
         true, "transcript_text_off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = callText(c.request);
        EXPECT_FALSE(a.response.ok);
        EXPECT_EQ(a.code(), c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(a.message(), c.message);
        }
        if (c.version) {
            EXPECT_EQ(a.response.version.has_value(), *c.version);
        }
        EXPECT_TRUE(a.response.context.has_value());
        EXPECT_FALSE(a.response.undo.has_value());
        EXPECT_FALSE(a.response.job.has_value());
        EXPECT_FALSE(a.response.output.has_value());
        EXPECT_EQ(a.text.find("null"), std::string::npos) << a.text;
        if (c.reason) {
            ASSERT_TRUE(a.response.error->details);
            EXPECT_EQ(a.response.error->details->at("reason"), *c.reason);
        }
    }
    // Gates that fail name their field.
    Answer noProject = callText(R"({"action":"tracks.rename","expectedRevision":)" + rev + R"(,"input":)" +
                                renameInput + "}");
    ASSERT_TRUE(noProject.response.error->issues);
    EXPECT_EQ(noProject.response.error->issues->front().path, "projectID");
    EXPECT_EQ(callText(R"({"action":"session.teleport","requestID":"r1"})").response.requestID, "r1");
    EXPECT_EQ(host->work().jobs().size(), 0u);
}

// Every offered command reaches its handler; a registry id without one is refused as not offered.
TEST(HostRoutes, OfferedCommandsAreBoundAndTheRestAreRefusedAsNotOffered) {
    for (const auto& descriptor : CommandRegistry::available())
        EXPECT_FALSE(KorvelPodcast::CommandAPIHost::unbound(descriptor.id)) << descriptor.id;
    const auto refusal = KorvelPodcast::CommandAPIHost::unbound("video.picture_in_picture");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, CommandErrorCode::notAvailable);
    EXPECT_EQ(refusal->message, "„video.picture_in_picture“ ist in dieser App noch nicht angebunden.");
    ASSERT_TRUE(refusal->details);
    EXPECT_EQ(refusal->details->at("reason"), "not_offered");
}

TEST_F(HostGate, PolicyTranscriptSwitchAndCancellation) {
    host->setPolicy(CommandPolicy::readOnly());
    Answer denied = rename(monoTrack, "Gast");
    EXPECT_EQ(denied.code(), "permission_denied");
    EXPECT_FALSE(denied.response.version);

    host->sharesTranscriptText = true;
    Answer reaches = callText(R"({"action":"transcript.get","version":9})");
    EXPECT_EQ(reaches.code(), "unsupported_version");

    host->setPolicy(everything());
    auto flag = std::make_shared<CommandCancellation>();
    flag->cancel();
    Answer cancelled = callText(R"({"action":"tracks.list"})", flag);
    EXPECT_EQ(cancelled.code(), "cancelled");
    EXPECT_EQ(cancelled.message(), "Abgebrochen.");
    EXPECT_EQ(cancelled.response.version, 1);
}

TEST_F(HostGate, NoSessionReadyLeavesOutTheContext) {
    startup(*store).setSessionReady(false);
    Answer status = run("jobs.status");
    EXPECT_TRUE(status.response.ok);
    EXPECT_FALSE(status.response.context);
    EXPECT_EQ(run("tracks.list").code(), "no_session_open");
}

TEST_F(HostGate, SuccessShapesOfReadAndWrite) {
    Answer read = run("tracks.list");
    ASSERT_TRUE(read.response.ok);
    EXPECT_FALSE(read.response.undo);
    EXPECT_FALSE(read.response.job);
    EXPECT_EQ(read.response.version, 1);
    EXPECT_EQ(read.response.context, host->context());

    Answer write = rename(monoTrack, "Gast");
    ASSERT_TRUE(write.response.ok) << write.text;
    ASSERT_TRUE(write.response.undo);
    EXPECT_FALSE(write.response.undo->available);
    ASSERT_TRUE(write.response.job);
    EXPECT_EQ(write.response.job->state, CommandJobState::awaitingConfirmation);
    EXPECT_EQ(write.response.job->planID, waiting()->id);
    EXPECT_EQ(write.text.find("null"), std::string::npos);
}

TEST_F(HostGate, NonFiniteOutputFailsInsteadOfWritingNull) {
    PodcastCore::Session s = store->session();
    s.tracks[0].volumeDB = std::numeric_limits<double>::quiet_NaN();
    store->setSession(s);
    Answer a = run("tracks.list");
    EXPECT_FALSE(a.response.ok);
    EXPECT_EQ(a.code(), "failed");
    EXPECT_EQ(a.text.find("null"), std::string::npos);
}

TEST(HostMapped, AssistantErrorsByKind) {
    using PodcastCore::AssistantError;
    using K = AssistantError::Kind;
    auto range =
        KorvelPodcast::CommandAPIHost::mapped(AssistantError(K::outOfRange, "Zu weit."), "startFrames");
    EXPECT_EQ(range.code, CommandErrorCode::invalidParameter);
    EXPECT_EQ(range.message, "Ungültiger Parameter „startFrames“: Zu weit.");
    ASSERT_TRUE(range.issues);
    EXPECT_EQ(range.issues->front(), (CommandIssue{"startFrames", "Zu weit."}));
    auto busy = KorvelPodcast::CommandAPIHost::mapped(AssistantError(K::notAllowed, "Gesperrt."), "name");
    EXPECT_EQ(busy.code, CommandErrorCode::busy);
    EXPECT_EQ(busy.message, "Gesperrt.");
    EXPECT_FALSE(busy.issues);
    auto context = KorvelPodcast::CommandAPIHost::mapped(AssistantError(K::missingContext, "Fehlt."), "name");
    EXPECT_EQ(context.message, "Fehlt.");
    EXPECT_TRUE(context.issues);
    auto other = KorvelPodcast::CommandAPIHost::mapped(std::runtime_error("kaputt"), "x");
    EXPECT_EQ(other.code, CommandErrorCode::invalidParameter);
    EXPECT_FALSE(other.details);
}
