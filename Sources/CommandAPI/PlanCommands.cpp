/*
 * Gives the life of a planned change its JSON form: the plan with its changes and tracks, the job
 * that carries it, and the execution or error at the end. Four commands share these records:
 * edit.preview pages through a plan, edit.commit and jobs.cancel answer with a job, and
 * jobs.status lists jobs. The schema functions build on one another, job() on planSummary() and
 * that on timestamp(). Plans and jobs are not stored here; apart from the records there are client
 * texts and the page arithmetic of planPage. A member's key has to match in toJSON, fromJSON and
 * the schema.
 */
#include "CommandAPI/PlanCommands.hpp"

#include <algorithm>

namespace CommandAPI::Commands {

using JSONFields::optional;
using JSONFields::put;
using JSONFields::required;
using P = JSONSchema::Property;

namespace {

// Turns an array of enumerators into their JSON names and keeps the order. The enum coder writes
// values with the same wireName, so schema and output spell a value alike. An enumerator missing
// from the array would be missing from the schema, although the coder could still write it.
template <class E, std::size_t N> std::vector<std::string> wireNames(const std::array<E, N>& all) {
    std::vector<std::string> out;
    for (E e : all)
        out.emplace_back(Base::JSON::wireName(e));
    return out;
}

// The values become the schema's list of permitted strings. Without a second argument the
// description stays unset.
JSONSchema allowedString(std::vector<std::string> values, std::optional<std::string> description = {}) {
    return JSONSchema::string({.allowed = std::move(values), .description = std::move(description)});
}

// The anonymous namespace keeps this apart from the function of the same name in
// MediaCommands.cpp.
JSONSchema count() {
    return JSONSchema::integer({.minimum = 0});
}

} // namespace

// ---- records ----

JSONValue PlanSummary::toJSON() const {
    // None of the twelve members is optional, so a summary has the same twelve keys whatever the
    // state of its plan.
    JSONObject out;
    put(out, "planID", planID);
    put(out, "action", action);
    put(out, "title", title);
    put(out, "summary", summary);
    put(out, "state", state);
    put(out, "risk", risk);
    put(out, "projectID", projectID);
    put(out, "expectedRevision", expectedRevision);
    put(out, "changeCount", changeCount);
    put(out, "trackCount", trackCount);
    put(out, "createdAt", createdAt);
    put(out, "expiresAt", expiresAt);
    return out;
}

// state and risk are enums and are read by their wire names, so an unknown name fails here. action
// and the two times are plain strings and are taken as they come.
PlanSummary PlanSummary::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    // The entries stand in two columns but count row by row: planID, action, title, summary and so
    // on. That sequence has to be the order of the members, since the four strings would compile
    // in any order.
    return {required<Base::UUID>(in, "planID"),        required<std::string>(in, "action"),
            required<std::string>(in, "title"),        required<std::string>(in, "summary"),
            required<PlanState>(in, "state"),          required<PlanRisk>(in, "risk"),
            required<Base::UUID>(in, "projectID"),     required<std::int64_t>(in, "expectedRevision"),
            required<std::int64_t>(in, "changeCount"), required<std::int64_t>(in, "trackCount"),
            required<std::string>(in, "createdAt"),    required<std::string>(in, "expiresAt")};
}

// Members that do not apply to a change are left out: one with a kind, a description and a camera
// gives an object of three keys.
JSONValue PlanChange::toJSON() const {
    JSONObject out;
    put(out, "kind", kind);
    put(out, "description", description);
    put(out, "trackID", trackID);
    put(out, "videoTrackID", videoTrackID);
    put(out, "clipID", clipID);
    put(out, "startFrames", startFrames);
    put(out, "endFrames", endFrames);
    put(out, "startSeconds", startSeconds);
    put(out, "endSeconds", endSeconds);
    put(out, "fromFrames", fromFrames);
    put(out, "camera", camera);
    put(out, "step", step);
    return out;
}

// Accepts any combination of the ten optional members. Which of them belong to which kind is not
// checked, and kind itself is read as a plain string; the permitted kinds are listed in
// planChange().
PlanChange PlanChange::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "kind"),       required<std::string>(in, "description"),
            optional<Base::UUID>(in, "trackID"),     optional<std::int64_t>(in, "videoTrackID"),
            optional<Base::UUID>(in, "clipID"),      optional<std::int64_t>(in, "startFrames"),
            optional<std::int64_t>(in, "endFrames"), optional<double>(in, "startSeconds"),
            optional<double>(in, "endSeconds"),      optional<std::int64_t>(in, "fromFrames"),
            optional<std::int64_t>(in, "camera"),    optional<std::int64_t>(in, "step")};
}

// trackID is a UUID and videoTrackID a number, hence two keys. Neither is required, so a reader
// has to look at which one is present.
JSONValue PlanTrack::toJSON() const {
    JSONObject out;
    put(out, "kind", kind);
    put(out, "trackID", trackID);
    put(out, "videoTrackID", videoTrackID);
    put(out, "name", name);
    return out;
}

PlanTrack PlanTrack::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "kind"), optional<Base::UUID>(in, "trackID"),
            optional<std::int64_t>(in, "videoTrackID"), required<std::string>(in, "name")};
}

JSONValue Execution::toJSON() const {
    JSONObject out;
    put(out, "summary", summary);
    put(out, "verified", verified);
    put(out, "undoAvailable", undoAvailable);
    put(out, "revision", revision);
    // An unset files leaves the key out, while an empty list is written as []. Both read back as
    // they were.
    put(out, "files", files);
    return out;
}

Execution Execution::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<std::string>(in, "summary"), required<bool>(in, "verified"),
            required<bool>(in, "undoAvailable"), required<std::int64_t>(in, "revision"),
            optional<std::vector<std::string>>(in, "files")};
}

JSONValue JobError::toJSON() const {
    JSONObject out;
    put(out, "code", code);
    put(out, "message", message);
    return out;
}

// The code is an enum, so a name it does not know makes the record unreadable; the error path then
// ends in code.
JobError JobError::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<CommandErrorCode>(in, "code"), required<std::string>(in, "message")};
}

// The parameter order differs from the key order in toJSON: error comes before transcript,
// sequence and loudness. Callers pass by position, and action and kind, like the two times, are
// neighbours of one type, so a swap there compiles. Within the initialiser list the name in
// parentheses is the parameter and the one before it the member. Strings and larger optionals are
// taken by value and moved, which spares a second copy.
Job::Job(Base::UUID jobID, std::string action, std::string kind, CommandJobState state, std::string message,
         std::optional<double> progress, std::string createdAt, std::string updatedAt,
         std::optional<PlanSummary> plan, std::optional<Execution> execution,
         std::optional<SyncReport> synchronization, std::optional<SpeakerActivity> speakerActivity,
         std::optional<JobError> error, std::optional<TranscriptReport> transcript,
         std::optional<std::vector<SequenceStep>> sequence, std::optional<LoudnessReport> loudness)
    : jobID(jobID), action(std::move(action)), kind(std::move(kind)), state(state),
      message(std::move(message)), progress(progress), createdAt(std::move(createdAt)),
      updatedAt(std::move(updatedAt)), plan(std::move(plan)), execution(std::move(execution)),
      synchronization(std::move(synchronization)), speakerActivity(std::move(speakerActivity)),
      transcript(std::move(transcript)), sequence(std::move(sequence)), loudness(std::move(loudness)),
      error(std::move(error)) {}

CommandJobReference Job::reference() const {
    // A UUID and nullopt have no common type, so one branch must name the optional explicitly.
    // Testing plan first also keeps planID from being read out of an empty optional.
    return {jobID, state, plan ? std::optional<Base::UUID>(plan->planID) : std::nullopt};
}

// A job that has no progress, plan, result or error yet is written with seven keys, the seven that
// fromJSON requires. The other nine appear once they are set.
JSONValue Job::toJSON() const {
    JSONObject out;
    put(out, "jobID", jobID);
    put(out, "action", action);
    put(out, "kind", kind);
    put(out, "state", state);
    put(out, "message", message);
    put(out, "progress", progress);
    put(out, "createdAt", createdAt);
    put(out, "updatedAt", updatedAt);
    put(out, "plan", plan);
    put(out, "execution", execution);
    put(out, "synchronization", synchronization);
    put(out, "speakerActivity", speakerActivity);
    put(out, "transcript", transcript);
    put(out, "sequence", sequence);
    put(out, "loudness", loudness);
    put(out, "error", error);
    return out;
}

// Calls the constructor, so the entries follow its parameters and not the keys of toJSON. Unlike
// the entries of a braced list, function arguments have no fixed order of evaluation: with several
// bad members, it is up to the compiler which one is reported.
Job Job::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return Job(required<Base::UUID>(in, "jobID"), required<std::string>(in, "action"),
               required<std::string>(in, "kind"), required<CommandJobState>(in, "state"),
               required<std::string>(in, "message"), optional<double>(in, "progress"),
               required<std::string>(in, "createdAt"), required<std::string>(in, "updatedAt"),
               optional<PlanSummary>(in, "plan"), optional<Execution>(in, "execution"),
               optional<SyncReport>(in, "synchronization"), optional<SpeakerActivity>(in, "speakerActivity"),
               optional<JobError>(in, "error"), optional<TranscriptReport>(in, "transcript"),
               optional<std::vector<SequenceStep>>(in, "sequence"), optional<LoudnessReport>(in, "loudness"));
}

// ---- shared schemas ----

const JSONSchema& timestamp() {
    // A time with whole seconds, in the form YYYY-MM-DDTHH:MM:SSZ, has 20 characters and just
    // meets the minimum; fractions of a second make it longer. The records hold times as strings,
    // and their fromJSON does not check this form.
    static const JSONSchema s =
        JSONSchema::string({.minLength = 20, .maxLength = 40, .description = "ISO 8601, UTC."});
    return s;
}

const JSONSchema& planSummary() {
    // A local static is built on first use, so timestamp() is ready when this needs it, whatever
    // the order in which source files are initialised. The schema functions must not call each
    // other in a circle: re-entering a static that is still being built is undefined behaviour.
    static const JSONSchema s = JSONSchema::object(
        {P{"planID", JSONSchema::uuid()}, P{"action", JSONSchema::string()}, P{"title", JSONSchema::string()},
         P{"summary", JSONSchema::string()}, P{"state", allowedString(wireNames(allPlanStates))},
         P{"risk", allowedString(wireNames(allPlanRisks),
                                 "low: Namen; medium: Schnitte, Verschiebungen, Kameraschnitte; high: nimmt "
                                 "endgültig etwas weg.")},
         P{"projectID", JSONSchema::uuid("Projekt, für das der Plan gilt.")},
         P{"expectedRevision",
           JSONSchema::integer({.minimum = 0, .description = "Revision, für die der Plan gilt."})},
         P{"changeCount", count()}, P{"trackCount", count()}, P{"createdAt", timestamp()},
         P{"expiresAt", timestamp()}},
        {"planID", "action", "title", "summary", "state", "risk", "projectID", "expectedRevision",
         "changeCount", "trackCount", "createdAt", "expiresAt"});
    return s;
}

const JSONSchema& planChange() {
    // Track numbers, cameras and steps start at 1, frames and seconds at 0. Just kind and
    // description are required, as in PlanChange::fromJSON.
    static const JSONSchema s = JSONSchema::object(
        {P{"kind",
           allowedString(std::vector<std::string>(PlanChange::kinds.begin(), PlanChange::kinds.end()))},
         P{"description", JSONSchema::string()}, P{"trackID", JSONSchema::uuid()},
         P{"videoTrackID", JSONSchema::integer({.minimum = 1})}, P{"clipID", JSONSchema::uuid()},
         P{"startFrames", count()}, P{"endFrames", count()},
         P{"startSeconds", JSONSchema::number({.minimum = 0})},
         P{"endSeconds", JSONSchema::number({.minimum = 0})},
         P{"fromFrames", JSONSchema::integer({.minimum = 0, .description = "move: bisheriger Anfang."})},
         P{"camera", JSONSchema::integer({.minimum = 1, .description = "cameraCut: Kamera ab hier."})},
         P{"step",
           JSONSchema::integer(
               {.minimum = 1, .description = "Sammelauftrag: der Schritt, der diese Änderung macht."})}},
        {"kind", "description"});
    return s;
}

const JSONSchema& planTrack() {
    // The two kinds are spelled out here and not derived from an enum, so code that fills
    // PlanTrack::kind has to use exactly these words.
    static const JSONSchema s = JSONSchema::object(
        {P{"kind", allowedString({"audio", "video"})}, P{"trackID", JSONSchema::uuid()},
         P{"videoTrackID", JSONSchema::integer({.minimum = 1})}, P{"name", JSONSchema::string()}},
        {"kind", "name"});
    return s;
}

const JSONSchema& execution() {
    // files is missing from the required list because Execution::fromJSON reads it with optional.
    // The other four are present in each execution, even when verified or undoAvailable is false.
    static const JSONSchema s = JSONSchema::object(
        {P{"summary", JSONSchema::string()},
         P{"verified", JSONSchema::boolean("Das Projekt entspricht nach der Änderung genau dem Plan.")},
         P{"undoAvailable", JSONSchema::boolean("edit_undo nähme diese Änderung jetzt zurück.")},
         P{"revision", count()},
         P{"files",
           JSONSchema::array(JSONSchema::string(), 64,
                             "Export: Namen der geschriebenen Dateien in „Bounced Files“, nie ein Pfad.")}},
        {"summary", "verified", "undoAvailable", "revision"});
    return s;
}

const JSONSchema& jobError() {
    static const JSONSchema s = JSONSchema::object(
        {P{"code", allowedString(wireNames(allCommandErrorCodes))}, P{"message", JSONSchema::string()}},
        {"code", "message"});
    return s;
}

const JSONSchema& job() {
    // Describes the whole answer of edit.commit and jobs.cancel and one element of the list from
    // jobs.status, so a change here reaches three commands. The required list has to stay equal to
    // the members that Job::fromJSON reads with required.
    static const JSONSchema s = JSONSchema::object(
        {P{"jobID", JSONSchema::uuid()}, P{"action", JSONSchema::string()},
         P{"kind", allowedString({"analysis", "change"})},
         P{"state", allowedString(wireNames(allCommandJobStates),
                                  "awaiting_confirmation: wartet auf „Ausführen“ in Brisolette Pro.")},
         P{"message", JSONSchema::string()},
         P{"progress",
           JSONSchema::number(
               {.minimum = 0, .maximum = 1, .description = "Analyse oder laufender Export: 0 bis 1."})},
         P{"createdAt", timestamp()}, P{"updatedAt", timestamp()}, P{"plan", planSummary()},
         P{"execution", execution()}, P{"synchronization", SyncReport::schema()},
         P{"speakerActivity", SpeakerActivity::schema()}, P{"transcript", TranscriptReport::schema()},
         P{"sequence", JSONSchema::array(SequenceStep::schema(), CommandLimits::sequenceSteps,
                                         "Sammelauftrag: jeder Schritt mit Änderungen und Schnitten.")},
         P{"loudness", LoudnessReport::schema()}, P{"error", jobError()}},
        {"jobID", "action", "kind", "state", "message", "createdAt", "updatedAt"});
    return s;
}

// Tells the client why the id is unknown and what to do next, namely to ask for the session again
// and make a new plan. unknownJobText differs just in its first words, so a change of wording
// belongs in both.
std::string unknownPlanText() {
    return "Diesen Plan gibt es nicht (mehr). Pläne und Jobs gelten nur, solange Brisolette Pro läuft; nach "
           "einem "
           "Neustart der App sind sie verworfen. Bitte session_get_info neu abfragen und neu planen.";
}

std::string unknownJobText() {
    return "Diesen Job gibt es nicht (mehr). Pläne und Jobs gelten nur, solange Brisolette Pro läuft; nach "
           "einem "
           "Neustart der App sind sie verworfen. Bitte session_get_info neu abfragen und neu planen.";
}

// ---- edit.preview ----

JSONValue EditPreview::Input::toJSON() const {
    JSONObject out;
    put(out, "planID", planID);
    put(out, "offset", offset);
    put(out, "limit", limit);
    return out;
}

// planID alone is enough. offset and limit stay nullopt when omitted, the form in which planPage
// takes them and applies its defaults.
EditPreview::Input EditPreview::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<Base::UUID>(in, "planID"), optional<std::int64_t>(in, "offset"),
            optional<std::int64_t>(in, "limit")};
}

JSONValue EditPreview::Output::toJSON() const {
    JSONObject out;
    put(out, "plan", plan);
    put(out, "tracks", tracks);
    put(out, "changes", changes);
    put(out, "total", total);
    put(out, "offset", offset);
    put(out, "hasMore", hasMore);
    // notes is written even when it is empty, because the reader requires it; steps below is an
    // optional and is left out when unset.
    put(out, "notes", notes);
    put(out, "steps", steps);
    return out;
}

// One malformed change makes the whole answer fail. A fifth change without a kind is reported at
// changes[4].kind.
EditPreview::Output EditPreview::Output::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {required<PlanSummary>(in, "plan"),
            required<std::vector<PlanTrack>>(in, "tracks"),
            required<std::vector<PlanChange>>(in, "changes"),
            required<std::int64_t>(in, "total"),
            required<std::int64_t>(in, "offset"),
            required<bool>(in, "hasMore"),
            required<std::vector<std::string>>(in, "notes"),
            optional<std::vector<SequenceStep>>(in, "steps")};
}

const CommandDescriptor& EditPreview::descriptor() {
    // The default page size in the text comes from the constant that planPage uses, so the
    // description follows when the constant changes. The maximum of limit and the bound on changes
    // share a constant in the same way.
    static const CommandDescriptor d{
        "edit.preview",
        1,
        "Plan ansehen",
        "Zeigt einen Bearbeitungsplan: was sich ändert, welche Spuren und Clips, wie viele Schnitte, für "
        "welches "
        "Projekt und welche Revision, bis wann er gilt. Ändert nichts.",
        CommandPermission::read,
        false,
        true,
        JSONSchema::object(
            {P{"planID", JSONSchema::uuid("planID aus der Antwort einer Analyse oder eines Schreibbefehls.")},
             P{"offset", JSONSchema::integer({.minimum = 0, .maximum = 1000000})},
             P{"limit",
               JSONSchema::integer(
                   {.minimum = 1,
                    .maximum = static_cast<double>(CommandLimits::planChangePageSize),
                    .description =
                        "Standard " + std::to_string(CommandLimits::defaultPlanChangePageSize) + "."})}},
            {"planID"}),
        JSONSchema::object(
            {P{"plan", planSummary()}, P{"tracks", JSONSchema::array(planTrack())},
             P{"changes", JSONSchema::array(planChange(), CommandLimits::planChangePageSize)},
             P{"total", count()}, P{"offset", count()}, P{"hasMore", JSONSchema::boolean()},
             P{"notes", JSONSchema::array(JSONSchema::string())},
             P{"steps", JSONSchema::array(SequenceStep::schema(), CommandLimits::sequenceSteps,
                                          "Nur Sammelaufträge: die Schritte in ihrer Reihenfolge.")}},
            {"plan", "tracks", "changes", "total", "offset", "hasMore", "notes"})};
    return d;
}

// Works out the half-open range from begin to end of the changes to show. With 250 changes and a
// limit of 100, offset 0 gives 0 to 100 with hasMore true, and offset 200 gives 200 to 250 with
// hasMore false. It relies on the minimums of the schema, offset at least 0 and limit at least 1,
// and does not clamp either value.
EditPreview::Page EditPreview::planPage(std::int64_t total, std::optional<std::int64_t> offset,
                                        std::optional<std::int64_t> limit) {
    Page page;
    page.offset = offset.value_or(0);
    // Past this test total - page.offset is at least 1, so the comparison below works with a
    // positive remainder.
    if (page.offset < total) {
        // An omitted limit means the default page size, not the rest of the plan.
        std::int64_t size = limit.value_or(CommandLimits::defaultPlanChangePageSize);
        page.begin = page.offset;
        // limit <= total - offset keeps offset + limit from overflowing
        page.end = size >= total - page.offset ? total : page.offset + size;
    } else {
        // An offset at or past the end is no error but an empty page. begin may then lie beyond
        // the last change, so it must not be used as an index unless begin is less than end. A
        // plan without changes also ends up here, with 0 and 0.
        page.begin = page.end = page.offset;
    }
    // Adds the length of the page to the offset. For offset 300 of 250 changes that is 300 + 0 <
    // 250, which is false, so a client that pages until hasMore is false stops.
    page.hasMore = page.offset + (page.end - page.begin) < total;
    return page;
}

// ---- edit.commit ----

JSONValue EditCommit::Input::toJSON() const {
    JSONObject out;
    put(out, "planID", planID);
    return out;
}

// The plan's id is the one thing read, and other keys are ignored, so a client cannot alter parts
// of a plan while committing it.
EditCommit::Input EditCommit::Input::fromJSON(const JSONValue& value) {
    return {required<Base::UUID>(JSONCoding::requireObject(value), "planID")};
}

const CommandDescriptor& EditCommit::descriptor() {
    // The output is a job and not an execution: the answer arrives while the change still waits
    // for the user, and the result is read later through jobs.status.
    static const CommandDescriptor d{
        "edit.commit",
        1,
        "Plan übernehmen",
        "Bittet den User in Brisolette Pro, einen Plan zu bestätigen. Erst sein „Ausführen“ ändert das "
        "Projekt, als "
        "ein normaler Rückgängig-Schritt; danach prüft die App das Ergebnis. Die Antwort kommt sofort mit "
        "state "
        "awaiting_confirmation; jobs_status mit jobID zeigt das Ergebnis.",
        CommandPermission::write,
        false,
        true,
        JSONSchema::object({P{"planID", JSONSchema::uuid("planID des Plans, der übernommen werden soll.")}},
                           {"planID"}),
        job()};
    return d;
}

std::string EditCommit::waitingText(std::string_view summary) {
    // The summary is wrapped in a std::string because + does not join a string and a string_view.
    // It is inserted unchanged and the next literal begins with a full stop, so the summary should
    // not end in one.
    return "In Brisolette Pro wartet schon eine Änderung auf Bestätigung: " + std::string(summary) +
           ". Erst danach eine neue.";
}

// ---- jobs.status ----

JSONValue JobsStatus::Input::toJSON() const {
    JSONObject out;
    put(out, "jobID", jobID);
    put(out, "waitSeconds", waitSeconds);
    return out;
}

// The two members are read independently, so waitSeconds without a jobID decodes as well; that it
// applies to a single job is stated in the schema text. Fractions of a second are allowed.
JobsStatus::Input JobsStatus::Input::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {optional<Base::UUID>(in, "jobID"), optional<double>(in, "waitSeconds")};
}

JSONValue JobsStatus::Output::toJSON() const {
    JSONObject out;
    put(out, "jobs", jobs);
    return out;
}

// The list must be there even when it holds no jobs: an empty jobs array reads as an empty list,
// an object without the key fails.
JobsStatus::Output JobsStatus::Output::fromJSON(const JSONValue& value) {
    return {required<std::vector<Job>>(JSONCoding::requireObject(value), "jobs")};
}

const CommandDescriptor& JobsStatus::descriptor() {
    // Adjacent literals are merged before the additions, so each + has a std::string on one side.
    // Both limits appear twice, in the text and in a schema: statusWaitSeconds as the maximum wait
    // and listedJobs as the bound on the list. Taking them from the constants keeps text and
    // schema equal.
    static const CommandDescriptor d{
        "jobs.status",
        1,
        "Jobstatus",
        "Stand von Analysen und von Änderungen, die auf die Bestätigung in Brisolette Pro warten. Mit jobID "
        "genau "
        "dieser Job; ohne die letzten " +
            std::to_string(CommandLimits::listedJobs) + ", neueste zuerst. waitSeconds wartet bis zu " +
            std::to_string(CommandLimits::statusWaitSeconds) + " s, bis sich der Job ändert.",
        CommandPermission::read,
        false,
        false,
        JSONSchema::object(
            {P{"jobID", JSONSchema::uuid("jobID aus der Antwort, die den Job gestartet hat.")},
             P{"waitSeconds",
               JSONSchema::number(
                   {.minimum = 0,
                    .maximum = static_cast<double>(CommandLimits::statusWaitSeconds),
                    .description = "Nur mit jobID: so lange warten, bis der Job einen neuen Stand hat."})}},
            {}),
        JSONSchema::object({P{"jobs", JSONSchema::array(job(), CommandLimits::listedJobs)}}, {"jobs"})};
    return d;
}

// ---- jobs.cancel ----

JSONValue JobsCancel::Input::toJSON() const {
    JSONObject out;
    put(out, "jobID", jobID);
    return out;
}

// Unlike in jobs.status, the id is required here: leaving it out is an error and does not mean the
// latest jobs.
JobsCancel::Input JobsCancel::Input::fromJSON(const JSONValue& value) {
    return {required<Base::UUID>(JSONCoding::requireObject(value), "jobID")};
}

const CommandDescriptor& JobsCancel::descriptor() {
    // Asks for the analyze permission where edit.commit asks for write. The answer is the job
    // itself, in the same form as from edit.commit, so a client can read its state without a
    // further call.
    static const CommandDescriptor d{
        "jobs.cancel",
        1,
        "Job abbrechen",
        "Bricht eine laufende Analyse ab oder zieht eine Änderung zurück, die noch auf die "
        "Bestätigung wartet. Ändert das Projekt nie.",
        CommandPermission::analyze,
        false,
        false,
        JSONSchema::object({P{"jobID", JSONSchema::uuid()}}, {"jobID"}),
        job()};
    return d;
}

} // namespace CommandAPI::Commands
