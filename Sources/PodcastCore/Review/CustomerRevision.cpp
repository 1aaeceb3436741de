/*
 * Creates the records of a customer round and converts them to and from JSON. Factories of
 * documents and tasks give new random ids, while reading keeps the stored ones. Each toJSON writes
 * an object by field name and the matching fromJSON reads the same names, with CustomerRevision at
 * the top handing nested records on to their own converters. A field added to one side therefore
 * has to be added to the other. The fromJSON functions compare no fields with each other; limits
 * and derived values belong to the factories.
 */
#include "PodcastCore/Review/CustomerRevision.hpp"

#include "Base/Unicode.hpp"

namespace PodcastCore {

using namespace Base::JSON;

std::string_view title(CustomerTaskState state) {
    switch (state) {
    case CustomerTaskState::pending:
        return "Offen";
    case CustomerTaskState::completed:
        return "Erledigt";
    case CustomerTaskState::dismissed:
        return "Verworfen";
    }
    // Reached only by a value that is none of the enumerators; the caller then gets an empty
    // label.
    return {};
}

// ---- CustomerWordDocument ----

namespace {
// Counts grapheme clusters, not bytes or code points, so a letter with its combining marks is one;
// the second limit counts UTF-8 bytes.
constexpr std::size_t filenameCharacters = 500;
constexpr std::size_t filenameBytes = 2000;

// Applies the cluster limit first and searches for a shorter prefix only if the result is still
// too long in bytes. Both cuts fall between clusters, so no character is split.
std::string cutFilename(std::string_view name) {
    std::string result = Base::Unicode::prefixGraphemes(name, filenameCharacters);
    if (result.size() <= filenameBytes)
        return result;
    // 500 clusters of combining marks can exceed what a stored round accepts: keep the most whole clusters
    // that fit.
    std::size_t low = 0, high = filenameCharacters;
    // Binary search for the largest number of clusters that fits. low always fits, as zero
    // clusters take no bytes, and everything above high is known to be too long. With 500 clusters
    // of 10 bytes each, 250 is too long, 125 fits, and the search ends at 200 clusters, exactly
    // 2000 bytes.
    while (low < high) {
        // Rounds up so that the range shrinks on every pass: with low 3 and high 4, rounding down
        // would give 3 again and low = mid would loop forever.
        std::size_t mid = (low + high + 1) / 2;
        if (Base::Unicode::prefixGraphemes(name, mid).size() <= filenameBytes)
            low = mid;
        else
            high = mid - 1;
    }
    return Base::Unicode::prefixGraphemes(name, low);
}
} // namespace

CustomerWordDocument CustomerWordDocument::make(std::string_view filename, WordCutPlan plan) {
    CustomerWordDocument d;
    d.id = Base::UUID::random();
    // Only the length is limited; a directory part in the argument would stay in the name.
    d.filename = cutFilename(filename);
    d.plan = std::move(plan);
    return d;
}

void CustomerWordDocument::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "filename", filename);
    put(out, "plan", plan);
}

CustomerWordDocument CustomerWordDocument::fromJSON(const Value& in) {
    requireObject(in);
    CustomerWordDocument d;
    d.id = required<Base::UUID>(in, "id");
    d.filename = required<std::string>(in, "filename");
    d.plan = required<WordCutPlan>(in, "plan");
    return d;
}

// ---- CustomerReviewTask ----

CustomerReviewTask CustomerReviewTask::make(std::string document, std::string author, std::string message,
                                            std::optional<Base::UUID> trackID, std::int64_t start,
                                            std::int64_t end, std::vector<TranscriptToken> tokens) {
    CustomerReviewTask t;
    t.id = Base::UUID::random();
    t.document = std::move(document);
    t.author = std::move(author);
    t.message = std::move(message);
    t.trackID = trackID;
    t.start = start;
    t.end = end;
    t.tokens = std::move(tokens);
    return t;
}

void CustomerReviewTask::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "document", document);
    put(out, "author", author);
    put(out, "message", message);
    put(out, "trackID", trackID);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "tokens", tokens);
    put(out, "state", state);
}

CustomerReviewTask CustomerReviewTask::fromJSON(const Value& in) {
    requireObject(in);
    CustomerReviewTask t;
    t.id = required<Base::UUID>(in, "id");
    t.document = required<std::string>(in, "document");
    t.author = required<std::string>(in, "author");
    t.message = required<std::string>(in, "message");
    // Tasks from comments without words have no track, so this one field is read as optional.
    t.trackID = optional<Base::UUID>(in, "trackID");
    t.start = required<std::int64_t>(in, "start");
    t.end = required<std::int64_t>(in, "end");
    t.tokens = required<std::vector<TranscriptToken>>(in, "tokens");
    t.state = required<CustomerTaskState>(in, "state");
    return t;
}

// ---- CustomerApproval ----

void CustomerApproval::toJSON(Value& out) const {
    setObject(out);
    put(out, "date", date);
    put(out, "audioReference", audioReference);
}

CustomerApproval CustomerApproval::fromJSON(const Value& in) {
    requireObject(in);
    CustomerApproval a;
    a.date = required<Base::Date>(in, "date");
    a.audioReference = required<Base::Bytes>(in, "audioReference");
    return a;
}

// ---- AcousticCutAssessment ----

void AcousticCutAssessment::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "trackID", trackID);
    put(out, "clipID", clipID);
    put(out, "assetID", assetID);
    put(out, "originalStart", originalStart);
    put(out, "originalEnd", originalEnd);
    put(out, "suggestedStart", suggestedStart);
    put(out, "suggestedEnd", suggestedEnd);
    put(out, "leftRMSDBFS", leftRMSDBFS);
    put(out, "rightRMSDBFS", rightRMSDBFS);
    // changesBoundary is not written; it follows from the four boundary values above.
    put(out, "canUseSuggestion", canUseSuggestion);
    put(out, "messages", messages);
}

AcousticCutAssessment AcousticCutAssessment::fromJSON(const Value& in) {
    requireObject(in);
    AcousticCutAssessment a;
    a.id = required<Base::UUID>(in, "id");
    a.trackID = required<Base::UUID>(in, "trackID");
    a.clipID = required<Base::UUID>(in, "clipID");
    a.assetID = required<Base::UUID>(in, "assetID");
    a.originalStart = required<std::int64_t>(in, "originalStart");
    a.originalEnd = required<std::int64_t>(in, "originalEnd");
    a.suggestedStart = required<std::int64_t>(in, "suggestedStart");
    a.suggestedEnd = required<std::int64_t>(in, "suggestedEnd");
    a.leftRMSDBFS = required<double>(in, "leftRMSDBFS");
    a.rightRMSDBFS = required<double>(in, "rightRMSDBFS");
    a.canUseSuggestion = required<bool>(in, "canUseSuggestion");
    a.messages = required<std::vector<std::string>>(in, "messages");
    return a;
}

// ---- AcousticReview ----

AcousticReview AcousticReview::make(Base::Bytes audioReference,
                                    std::vector<AcousticCutAssessment> assessments) {
    AcousticReview r;
    r.audioReference = std::move(audioReference);
    r.assessments = std::move(assessments);
    // Reads the member because the parameter has been moved from. A cut at 1000 to 2000 with a
    // usable suggestion of 990 to 2000 is preselected; one whose suggestion equals the original is
    // not, as using it would change nothing.
    for (const auto& a : r.assessments)
        if (a.canUseSuggestion && a.changesBoundary())
            r.useSuggestions.insert(a.id);
    return r;
}

void AcousticReview::toJSON(Value& out) const {
    setObject(out);
    put(out, "audioReference", audioReference);
    put(out, "assessments", assessments);
    put(out, "useSuggestions", useSuggestions);
}

AcousticReview AcousticReview::fromJSON(const Value& in) {
    requireObject(in);
    AcousticReview r;
    r.audioReference = required<Base::Bytes>(in, "audioReference");
    r.assessments = required<std::vector<AcousticCutAssessment>>(in, "assessments");
    // Read back as stored rather than derived again as in make, so a choice that differs from the
    // initial one survives saving and loading.
    r.useSuggestions = required<std::set<Base::UUID>>(in, "useSuggestions");
    return r;
}

// ---- CustomerRevision ----

std::vector<WordCutProposal> CustomerRevision::proposals() const {
    std::vector<WordCutProposal> result;
    for (const auto& d : documents)
        result.insert(result.end(), d.plan.proposals.begin(), d.plan.proposals.end());
    return result;
}

void CustomerRevision::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "created", created);
    put(out, "documents", documents);
    // Only the selected ids are stored. Conflicts are not, since conflictingProposalIDs works them
    // out from the documents.
    put(out, "selected", selected);
    put(out, "state", state);
    put(out, "tasks", tasks);
    put(out, "appliedCuts", appliedCuts);
    put(out, "acousticReview", acousticReview);
    put(out, "studioApproval", studioApproval);
}

CustomerRevision CustomerRevision::fromJSON(const Value& in) {
    requireObject(in);
    CustomerRevision r;
    r.id = required<Base::UUID>(in, "id");
    r.created = required<Base::Date>(in, "created");
    r.documents = required<std::vector<CustomerWordDocument>>(in, "documents");
    r.selected = required<std::set<Base::UUID>>(in, "selected");
    r.state = required<CustomerReviewState>(in, "state");
    r.tasks = required<std::vector<CustomerReviewTask>>(in, "tasks");
    r.appliedCuts = required<std::int64_t>(in, "appliedCuts");
    // Both are optional because a round exists before its cuts have been checked acoustically and
    // before the studio has approved it.
    r.acousticReview = optional<AcousticReview>(in, "acousticReview");
    r.studioApproval = optional<CustomerApproval>(in, "studioApproval");
    return r;
}

} // namespace PodcastCore
