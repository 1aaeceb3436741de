/*
 * Checks the JSON form of plan and job records, the schemas that describe them, and the commands
 * that carry them. Records go from struct to text and back, schemas judge altered copies of good
 * records, and command inputs pass through the gate before they are decoded. Many broken values
 * are copies of valid PlanFixtures records with one key changed, so a failure points at that key.
 * Findings are compared by path and German wording, so rewording a message means changing the
 * tables here. The tests keep no state between them and can run in any order.
 */
#include "CommandAPI/PlanCommands.hpp"

#include "PlanFixtures.hpp"
#include "TestDefinitions.hpp"

#include <gtest/gtest.h>

using namespace CommandAPI;
using namespace CommandAPI::Commands;

namespace {

using Issues = std::vector<CommandIssue>;

// The value must be an object, because the pointer from objectValue() is dereferenced unchecked.
// Names come out in the object's own iteration order, so the callers' alphabetical lists check
// that order as well as which keys are present.
std::vector<std::string> keys(const JSONValue& v) {
    std::vector<std::string> out;
    for (const auto& [k, e] : *v.objectValue())
        out.push_back(k);
    return out;
}

// Goes through real text, not just the value tree: struct to JSONValue, to string, parsed back,
// then decoded. A fault in the writer or the parser therefore shows up here as well as one in the
// record's own coding.
template <class T> T roundTrip(const T& record) {
    return JSONCoding::decode<T>(JSONCoding::value(JSONCoding::data(JSONCoding::valueOf(record))));
}

TEST(PlanRecords, KeysWrittenAndRoundTrips) {
    // Only kind and description are set. The ten empty optionals must leave no key behind, not
    // even one holding null.
    PlanChange bare{"gap", "Lücke", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(keys(JSONCoding::valueOf(bare)), (std::vector<std::string>{"description", "kind"}));
    EXPECT_EQ(
        keys(JSONCoding::valueOf(PlanFixtures::bareJob())),
        (std::vector<std::string>{"action", "createdAt", "jobID", "kind", "message", "state", "updatedAt"}));

    // A progress of 0 is a real value and must not be dropped like an absent one.
    Job zero = PlanFixtures::bareJob();
    zero.progress = 0.0;
    EXPECT_EQ(JSONCoding::valueOf(zero)["progress"], JSONValue(0));
    // The comma in the searched text matters: it rules out "0.0", so the double has to be written
    // as a bare 0.
    EXPECT_NE(JSONCoding::data(JSONCoding::valueOf(zero)).find("\"progress\":0,"), std::string::npos);

    // These two differ in meaning by the file list: absent in one, present but empty in the other.
    // The first must omit the key and the second must write [].
    Execution none{"Gesichert.", true, true, 3, std::nullopt};
    Execution empty{"Exportiert.", true, true, 3, std::vector<std::string>{}};
    EXPECT_FALSE(JSONCoding::valueOf(none).objectValue()->contains("files"));
    EXPECT_EQ(JSONCoding::valueOf(empty)["files"], JSONValue(JSONArray{}));
    // Levels the summaries so that files is the only remaining difference. Without this the
    // inequality below would pass on the summary text alone.
    empty.summary = none.summary;
    EXPECT_EQ(roundTrip(none), none);
    EXPECT_EQ(roundTrip(empty), empty);
    EXPECT_NE(roundTrip(empty), roundTrip(none));

    EXPECT_EQ(roundTrip(PlanFixtures::fullJob()), PlanFixtures::fullJob());
    EXPECT_EQ(roundTrip(PlanFixtures::bareJob()), PlanFixtures::bareJob());
    // The two changes fill opposite optionals, so between them a set and an unset form of most
    // fields makes the trip.
    EXPECT_EQ(roundTrip(PlanFixtures::cut()), PlanFixtures::cut());
    EXPECT_EQ(roundTrip(PlanFixtures::cameraCut()), PlanFixtures::cameraCut());
    PlanTrack video{"video", std::nullopt, 1, "Kamera 1"};
    EXPECT_EQ(roundTrip(video), video);
    // Comparing the whole text fixes what a round trip cannot see: key names, alphabetical key
    // order, upper-case UUIDs and umlauts written unescaped. It would also catch two neighbouring
    // integers swapped in the fixture or the coding, which encode and decode could swap back.
    EXPECT_EQ(
        JSONCoding::data(JSONCoding::valueOf(PlanFixtures::summary())),
        R"({"action":"audio.detect_fillers","changeCount":3,"createdAt":"2025-03-14T09:26:53Z",)"
        R"("expectedRevision":7,"expiresAt":"2025-03-14T09:41:53Z",)"
        R"("planID":"D0EFEFEF-EFEF-EFEF-EFEF-EFEFEFEFEF01","projectID":"D0EFEFEF-EFEF-EFEF-EFEF-EFEFEFEFEF02",)"
        R"("risk":"medium","state":"awaiting_confirmation","summary":"Schneidet 3 Füllwörter.",)"
        R"("title":"Füllwörter","trackCount":1})");
    // Indexing a value gives an optional, hence the arrow before the second lookup. The enum has
    // to appear as its snake_case name.
    EXPECT_EQ(JSONCoding::valueOf(PlanFixtures::fullJob())["error"]->operator[]("code"),
              JSONValue("no_session_open"));
}

TEST(PlanRecords, DecodingFailuresAndNullAsAbsent) {
    // Valid starting point; the loop below copies it for each row, so one row's damage never
    // reaches the next.
    JSONValue summary = JSONCoding::valueOf(PlanFixtures::summary());
    struct Case {
        const char* what;
        const char* key;
        JSONValue value; // null: the key is removed
    };
    const Case failing[] = {
        {"no expiresAt", "expiresAt", nullptr},     {"null expiresAt", "expiresAt", JSONValue(nullptr)},
        {"text revision", "expectedRevision", "7"}, {"fractional count", "changeCount", 1.5},
        {"unknown state", "state", "done"},         {"malformed id", "planID", "not-a-uuid"},
    };
    for (const auto& c : failing) {
        JSONValue broken = summary;
        // Both expiresAt rows hold a null, so the label decides: "no expiresAt" erases the key,
        // while "null expiresAt" stores an explicit null. Renaming a row can therefore change what
        // it tests. A required field has to fail in both forms.
        if (c.value.isNull() && std::string(c.what).starts_with("no "))
            broken.objectValue()->erase(c.key);
        else
            broken.objectValue()->set(c.key, c.value);
        EXPECT_THROW(JSONCoding::decode<PlanSummary>(broken), JSONCodingError) << c.what;
    }
    // Decoding ignores keys it does not know, so a record with later additions still reads. The
    // gate is stricter with command inputs and reports an unknown field, as the "page" row further
    // down shows.
    JSONValue extra = summary;
    extra.objectValue()->set("later", JSONArray{1});
    EXPECT_EQ(JSONCoding::decode<PlanSummary>(extra), PlanFixtures::summary());

    // For an optional field null reads the same as a missing key, unlike the required expiresAt
    // above.
    JSONValue change = JSONCoding::valueOf(PlanFixtures::cameraCut());
    change.objectValue()->set("camera", nullptr);
    EXPECT_EQ(JSONCoding::decode<PlanChange>(change).camera, std::nullopt);
    JSONValue job = JSONCoding::valueOf(PlanFixtures::fullJob());
    // The other execution fields are well-formed, so the text "ja" in place of a boolean is the
    // only cause of failure. An optional nested record that is present but malformed fails the
    // whole job instead of being read as absent.
    job.objectValue()->set(
        "execution",
        JSONObject{{"summary", "x"}, {"verified", "ja"}, {"undoAvailable", true}, {"revision", 1}});
    EXPECT_THROW(JSONCoding::decode<Job>(job), JSONCodingError);
    job.objectValue()->set("error", JSONObject{{"code", "oops"}, {"message", "x"}});
    // The broken execution from the previous step must go first, or it would cause the throw and
    // the unknown code "oops" would go untested.
    job.objectValue()->erase("execution");
    EXPECT_THROW(JSONCoding::decode<Job>(job), JSONCodingError);
}

TEST(PlanRecords, ReferenceAndConstructorOrder) {
    // The constructor takes its arguments by position and several are optional reports, so
    // comparing field by field proves that each landed in its own member.
    Job job = PlanFixtures::fullJob();
    EXPECT_EQ(job.error, (JobError{CommandErrorCode::noSessionOpen, "Keine Session."}));
    EXPECT_EQ(job.execution, PlanFixtures::exported());
    // built positionally: the two reports before `error`, the three after it, in published order
    EXPECT_EQ(job.synchronization, PlanFixtures::syncReport());
    EXPECT_EQ(job.speakerActivity, PlanFixtures::speakerActivity());
    EXPECT_EQ(job.transcript, PlanFixtures::transcriptReport());
    // Stops the test before the dereference of sequence below if either optional is empty.
    ASSERT_TRUE(job.sequence && job.loudness);
    EXPECT_EQ(job.sequence->front().action, "audio.detect_fillers");
    // The reference takes its plan ID from the embedded plan. The bare job has no plan, so its
    // reference has no planID either.
    EXPECT_EQ(job.reference(),
              (CommandJobReference{job.jobID, CommandJobState::succeeded, job.plan->planID}));
    EXPECT_EQ(PlanFixtures::bareJob().reference().planID, std::nullopt);
    // Checking both ends of the list fixes the order of kinds at its edges without repeating the
    // whole list.
    EXPECT_EQ(PlanChange::kinds.front(), "rename");
    EXPECT_EQ(PlanChange::kinds.back(), "export");
}

TEST(PlanSchemas, Findings) {
    // Shared base for the job rows; the helpers below work on copies and leave it intact.
    JSONValue job = JSONCoding::valueOf(PlanFixtures::bareJob());
    // Takes the value by copy and returns the changed copy, so rows can be built from one base and
    // calls can be nested. The value must be an object.
    auto with = [](JSONValue v, const char* key, JSONValue value) {
        v.objectValue()->set(key, std::move(value));
        return v;
    };
    // Counterpart of with() for required fields: the key is gone, not null.
    auto without = [](JSONValue v, const char* key) {
        v.objectValue()->erase(key);
        return v;
    };
    JSONValue change = JSONCoding::valueOf(PlanFixtures::cut());
    JSONValue execution = JSONCoding::valueOf(PlanFixtures::exported());
    struct Case {
        const char* what;
        const JSONSchema& schema;
        JSONValue value;
        Issues issues;
    };
    // Paths are relative to the checked value: "$" is the value itself, "plan.expiresAt" a field
    // one level down. Limits are tried at or just past the edge. The sample time has exactly 20
    // characters, so dropping its Z gives 19 and one finding. A file list of 65 exceeds the limit
    // of 64 by one. Frame 0 is a valid start, while videoTrackID and camera count from 1.
    const Case cases[] = {
        {"20 characters", timestamp(), "2025-03-14T09:26:53Z", {}},
        {"19 characters", timestamp(), "2025-03-14T09:26:53", {{"$", "Mindestens 20 Zeichen."}}},
        {"41 characters", timestamp(), std::string(41, '1'), {{"$", "Höchstens 40 Zeichen."}}},
        {"bare job", Commands::job(), job, {}},
        {"job kind", Commands::job(), with(job, "kind", "other"), {{"kind", "Erlaubt: analysis, change."}}},
        {"job state",
         Commands::job(),
         with(job, "state", "done"),
         {{"state",
           "Erlaubt: running, awaiting_confirmation, executing, succeeded, rejected, stale, expired, "
           "cancelled, failed."}}},
        {"progress 1.5", Commands::job(), with(job, "progress", 1.5), {{"progress", "Höchstens 1."}}},
        {"no updatedAt", Commands::job(), without(job, "updatedAt"), {{"updatedAt", "Pflichtfeld fehlt."}}},
        {"nested summary",
         Commands::job(),
         with(job, "plan", without(JSONCoding::valueOf(PlanFixtures::summary()), "expiresAt")),
         {{"plan.expiresAt", "Pflichtfeld fehlt."}}},
        {"video track 0", planChange(), with(change, "videoTrackID", 0), {{"videoTrackID", "Mindestens 1."}}},
        {"camera 0", planChange(), with(change, "camera", 0), {{"camera", "Mindestens 1."}}},
        {"start 0", planChange(), with(change, "startFrames", 0), {}},
        {"unknown kind", planChange(), with(change, "kind", "delete"), {}}, // message checked below
        {"65 files",
         Commands::execution(),
         with(execution, "files", JSONArray(65, "a.wav")),
         {{"files", "Höchstens 64 Einträge."}}},
        {"no files", Commands::execution(), without(execution, "files"), {}},
        {"track kind",
         planTrack(),
         JSONObject{{"kind", "midi"}, {"name", "x"}},
         {{"kind", "Erlaubt: audio, video."}}},
        {"error code", jobError(), JSONObject{{"code", "no_session_open"}, {"message", "x"}}, {}},
    };
    for (const auto& c : cases) {
        // The empty issue list in this row is not its expectation. The real message lists the
        // allowed kinds, so only its beginning is compared, and kinds added further back do not
        // break the test.
        if (std::string(c.what) == "unknown kind") {
            auto found = c.schema.validate(c.value);
            // Exactly one finding is needed before found[0] may be read.
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].path, "kind");
            EXPECT_TRUE(found[0].message.starts_with("Erlaubt: rename, cut, gap, move,")) << found[0].message;
            continue;
        }
        // Compares the complete list, so an additional finding fails a row just as a missing one
        // does.
        EXPECT_EQ(c.schema.validate(c.value), c.issues) << c.what;
    }
    // The opposite direction: records built through the structs must produce no findings under
    // their own schemas.
    for (const auto& p : PlanFixtures::published())
        EXPECT_EQ(p.schema.validate(p.value), Issues{}) << p.what;
}

TEST(PlanSchemas, SharedValuesEmbeddedUnchanged) {
    // Linear search by name that returns a copy of the property's schema. A missing name throws
    // with that name as the message, so the test fails by itself instead of comparing against an
    // empty schema.
    auto property = [](const JSONSchema& s, const std::string& name) {
        for (const auto& p : s.properties)
            if (p.name == name)
                return p.schema;
        throw std::runtime_error(name);
    };
    EXPECT_EQ(property(Commands::job(), "plan"), planSummary());
    EXPECT_EQ(property(Commands::job(), "execution"), Commands::execution());
    EXPECT_EQ(property(Commands::job(), "error"), jobError());
    EXPECT_EQ(property(planSummary(), "createdAt"), timestamp());
    // Commit and cancel answer with the plain job schema, while status wraps it in the items of a
    // "jobs" list.
    EXPECT_EQ(EditCommit::descriptor().outputSchema, Commands::job());
    EXPECT_EQ(JobsCancel::descriptor().outputSchema, Commands::job());
    EXPECT_EQ(property(JobsStatus::descriptor().outputSchema, "jobs").items(), Commands::job());
    const JSONSchema& preview = EditPreview::descriptor().outputSchema;
    EXPECT_EQ(property(preview, "plan"), planSummary());
    EXPECT_EQ(property(preview, "tracks").items(), planTrack());
    EXPECT_EQ(property(preview, "changes").items(), planChange());
    // Ties the published array limit to the constant for the page size, so the two cannot drift
    // apart.
    EXPECT_EQ(property(preview, "changes").maxItems, CommandLimits::planChangePageSize);
    // Equal addresses, not just equal contents: repeated calls hand out one shared schema.
    EXPECT_EQ(&Commands::job(), &Commands::job());
}

TEST(PlanCommandDescriptors, RowsAndComposedTexts) {
    struct Row {
        const CommandDescriptor& d;
        const char* id;
        CommandPermission permission;
        bool requiresSession;
        const char* title;
    };
    // jobs.cancel needs analyze rather than write, and the two job commands work without an open
    // session.
    const Row rows[] = {
        {EditPreview::descriptor(), "edit.preview", CommandPermission::read, true, "Plan ansehen"},
        {EditCommit::descriptor(), "edit.commit", CommandPermission::write, true, "Plan übernehmen"},
        {JobsStatus::descriptor(), "jobs.status", CommandPermission::read, false, "Jobstatus"},
        {JobsCancel::descriptor(), "jobs.cancel", CommandPermission::analyze, false, "Job abbrechen"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.d.id, r.id);
        EXPECT_EQ(r.d.version, 1);
        EXPECT_EQ(r.d.permission, r.permission) << r.id;
        EXPECT_EQ(r.d.requiresSession, r.requiresSession) << r.id;
        EXPECT_FALSE(r.d.longRunning);
        EXPECT_EQ(r.d.title, r.title);
        // Looks the command up by ID and compares by content, so a registry row that differs in
        // any compared field is noticed.
        EXPECT_EQ(CommandRegistry::descriptor(r.id), r.d) << "the registry holds the definition's own row";
    }
    // The numbers 20 and 25 are part of this text. The upper wait bound of 25 is also tested at
    // the gate below, so the sentence and the schema have to change together.
    EXPECT_EQ(
        JobsStatus::descriptor().summary,
        "Stand von Analysen und von Änderungen, die auf die Bestätigung in Brisolette Pro warten. Mit jobID "
        "genau dieser Job; ohne die letzten 20, neueste zuerst. waitSeconds wartet bis zu 25 s, bis sich der "
        "Job ändert.");
    // Reads the description and the bounds from one emitted property, so the default of 200 in the
    // text and the maximum of 1000 are checked in the form a client receives.
    EXPECT_EQ(
        JSONCoding::data(*EditPreview::descriptor().inputSchema.json()["properties"]->operator[]("limit")),
        R"({"description":"Standard 200.","maximum":1000,"minimum":1,"type":"integer"})");
    // The argument is inserted as it stands between the fixed sentences.
    EXPECT_EQ(
        EditCommit::waitingText("3 Schnitte"),
        "In Brisolette Pro wartet schon eine Änderung auf Bestätigung: 3 Schnitte. Erst danach eine neue.");
    // The text for an unknown plan must fit the ordinary invalid-parameter error as a single
    // issue.
    EXPECT_EQ(CommandError::invalid("planID", unknownPlanText()).issues->size(), 1u);
}

// Each input at its bounds and just outside, through the real registry's gate.
TEST(PlanCommandInputs, BoundariesAtTheGate) {
    const std::string id = TestSupport::fixedID(1).text();
    // Grants all three permissions used by these commands, so a refusal in the table can only come
    // from the input.
    const CommandPolicy all{{CommandPermission::read, CommandPermission::analyze, CommandPermission::write},
                            {}};
    struct Case {
        const char* action;
        JSONValue input;
        std::optional<CommandIssue> first; // absent: admitted
    };
    // The accepted ranges are offset 0 to 1000000, limit 1 to 1000 and waitSeconds 0 to 25, each
    // tried at both ends and beyond. limit takes whole numbers only, so 10.5 fails by type
    // although it is in range. waitSeconds allows fractions, so 25.5 fails by its maximum.
    // edit.commit refuses the offset that edit.preview accepts.
    const Case cases[] = {
        {"edit.preview", JSONObject{{"planID", id}}, {}},
        {"edit.preview", JSONObject{{"planID", id}, {"offset", 0}, {"limit", 1}}, {}},
        {"edit.preview", JSONObject{{"planID", id}, {"offset", 1000000}, {"limit", 1000}}, {}},
        {"edit.preview", JSONObject{{"planID", id}, {"offset", -1}}, CommandIssue{"offset", "Mindestens 0."}},
        {"edit.preview", JSONObject{{"planID", id}, {"offset", 1000001}},
         CommandIssue{"offset", "Höchstens 1000000."}},
        {"edit.preview", JSONObject{{"planID", id}, {"limit", 0}}, CommandIssue{"limit", "Mindestens 1."}},
        {"edit.preview", JSONObject{{"planID", id}, {"limit", 1001}},
         CommandIssue{"limit", "Höchstens 1000."}},
        {"edit.preview", JSONObject{{"planID", id}, {"limit", 10.5}},
         CommandIssue{"limit", "Ganze Zahl erwartet."}},
        {"edit.preview", JSONObject{{"planID", "D0EFEFEF"}}, CommandIssue{"planID", "Keine gültige UUID."}},
        {"edit.preview", JSONObject{}, CommandIssue{"planID", "Pflichtfeld fehlt."}},
        {"edit.preview", JSONObject{{"planID", id}, {"page", 2}}, CommandIssue{"page", "Unbekanntes Feld."}},
        {"edit.commit", JSONObject{{"planID", id}}, {}},
        {"edit.commit", JSONObject{{"planID", id}, {"offset", 0}},
         CommandIssue{"offset", "Unbekanntes Feld."}},
        {"jobs.status", JSONObject{}, {}},
        {"jobs.status", JSONObject{{"waitSeconds", 0}}, {}},
        {"jobs.status", JSONObject{{"jobID", id}, {"waitSeconds", 25}}, {}},
        {"jobs.status", JSONObject{{"waitSeconds", 25.5}}, CommandIssue{"waitSeconds", "Höchstens 25."}},
        {"jobs.status", JSONObject{{"waitSeconds", -1}}, CommandIssue{"waitSeconds", "Mindestens 0."}},
        {"jobs.cancel", JSONObject{{"jobID", id}}, {}},
        {"jobs.cancel", JSONObject{}, CommandIssue{"jobID", "Pflichtfeld fehlt."}},
        {"jobs.cancel", JSONObject{{"jobID", nullptr}},
         CommandIssue{"jobID", "Wert fehlt (null ist hier nicht erlaubt)."}},
    };
    for (const auto& c : cases) {
        auto result = CommandGate::prepare({c.action, std::nullopt, c.input}, all);
        // Action and input together identify the row in a failure message, since rows have no
        // label of their own.
        std::string what = std::string(c.action) + " " + JSONCoding::data(c.input);
        if (!c.first) {
            EXPECT_TRUE(result.ok()) << what;
            continue;
        }
        // Must stop here on an admitted input, because error() is read next.
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error().code, CommandErrorCode::invalidParameter) << what;
        ASSERT_TRUE(result.error().issues) << what;
        // Only the first issue is compared, so a row stays valid if the gate reports more.
        EXPECT_EQ(result.error().issues->front(), *c.first) << what;
    }
    // The typed inputs read what the gate admitted; an empty status input is not the same as a wait of 0.
    auto status = CommandGate::prepare({"jobs.status", std::nullopt, JSONObject{{"waitSeconds", 0}}}, all);
    // The wait is present as 0.0 and the job ID is absent. The next line confirms that this
    // differs from an input with neither.
    EXPECT_EQ(status->decode<JobsStatus::Input>(), (JobsStatus::Input{std::nullopt, 0.0}));
    EXPECT_NE(status->decode<JobsStatus::Input>(), JobsStatus::Input{});
    // A read-only client may not cancel.
    EXPECT_EQ(CommandGate::prepare({"jobs.cancel", std::nullopt, JSONObject{{"jobID", id}}},
                                   CommandPolicy::readOnly())
                  .error()
                  .code,
              CommandErrorCode::permissionDenied);
}

TEST(PlanPreviewPaging, Table) {
    struct Case {
        std::int64_t total;
        // Empty means the client left the field out, which leads to the defaults of offset 0 and
        // limit 200.
        std::optional<std::int64_t> offset, limit;
        EditPreview::Page page;
    };
    // The last two numbers of a page bound its slice, end exclusive, and the flag says whether
    // changes follow. For 450 changes from offset 400, 400 + 200 = 600 is cut to 450 and nothing
    // follows. With 1001 changes and a limit of 1000 one is left, so the flag is true. An offset
    // past the end is kept and gives an empty slice, 10000 to 10000. The final row would overflow
    // if offset and limit were simply added.
    const Case cases[] = {
        {450, {}, {}, {0, 0, 200, true}},
        {450, 0, {}, {0, 0, 200, true}},
        {450, 400, {}, {400, 400, 450, false}},
        {450, 200, 200, {200, 200, 400, true}},
        {450, 250, 200, {250, 250, 450, false}},
        {450, 450, {}, {450, 450, 450, false}},
        {450, 10000, {}, {10000, 10000, 10000, false}},
        {1000, 0, 1000, {0, 0, 1000, false}},
        {1001, 0, 1000, {0, 0, 1000, true}},
        {0, {}, {}, {0, 0, 0, false}},
        {5, 1000000, 1000, {1000000, 1000000, 1000000, false}},
        {INT64_MAX, INT64_MAX - 1, 1000, {INT64_MAX - 1, INT64_MAX - 1, INT64_MAX, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditPreview::planPage(c.total, c.offset, c.limit), c.page)
            << c.total << " " << c.offset.value_or(-1) << " " << c.limit.value_or(-1);
}

TEST(PlanCommandRecords, InputsAndOutputsRoundTrip) {
    // Offset 0 was given and must be written; the absent limit must leave no key.
    EditPreview::Input preview{TestSupport::fixedID(1), 0, std::nullopt};
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(preview)),
              R"({"offset":0,"planID":"D0EFEFEF-EFEF-EFEF-EFEF-EFEFEFEFEF01"})");
    EXPECT_EQ(roundTrip(preview), preview);
    // Empty lists are part of the round trip, but steps is optional and has to disappear from the
    // output when unset.
    EditPreview::Output page{PlanFixtures::summary(), {}, {PlanFixtures::cut()}, 1, 0, false, {}};
    EXPECT_EQ(roundTrip(page), page);
    EXPECT_FALSE(JSONCoding::valueOf(page).objectValue()->contains("steps"));
    // An empty job list is still written as [], and decoding insists on the key: a missing "jobs"
    // is an error, not an empty list.
    JobsStatus::Output none{};
    EXPECT_EQ(JSONCoding::data(JSONCoding::valueOf(none)), R"({"jobs":[]})");
    EXPECT_THROW(JSONCoding::decode<JobsStatus::Output>(JSONObject{}), JSONCodingError);
    // A number is not converted to an ID, even though the key is present.
    EXPECT_THROW(JSONCoding::decode<EditCommit::Input>(JSONObject{{"planID", 1}}), JSONCodingError);
    EXPECT_EQ(roundTrip(JobsCancel::Input{TestSupport::fixedID(2)}).jobID, TestSupport::fixedID(2));
}

} // namespace
