#pragma once

// Customer review rounds built from returned Word documents (Session.customerRevisions): the documents with
// their cut plans, the tasks the studio works off, the acoustic check of the cuts and the studio's approval.

#include "Base/Base64.hpp"
#include "Base/Date.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PodcastCore {

struct EditRange;
struct ReviewMarker;

struct Session;

// A round counts as closed in any state other than pending.
enum class CustomerReviewState { pending, applied, dismissed };

enum class CustomerTaskState { pending, completed, dismissed };

inline constexpr std::array<CustomerTaskState, 3> allCustomerTaskStates{
    CustomerTaskState::pending, CustomerTaskState::completed, CustomerTaskState::dismissed};

// The German label the studio shows.
std::string_view title(CustomerTaskState state);

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::CustomerReviewState> {
    static constexpr std::pair<PodcastCore::CustomerReviewState, std::string_view> table[] = {
        {PodcastCore::CustomerReviewState::pending, "pending"},
        {PodcastCore::CustomerReviewState::applied, "applied"},
        {PodcastCore::CustomerReviewState::dismissed, "dismissed"},
    };
};

template <> struct Base::JSON::EnumNames<PodcastCore::CustomerTaskState> {
    static constexpr std::pair<PodcastCore::CustomerTaskState, std::string_view> table[] = {
        {PodcastCore::CustomerTaskState::pending, "pending"},
        {PodcastCore::CustomerTaskState::completed, "completed"},
        {PodcastCore::CustomerTaskState::dismissed, "dismissed"},
    };
};

namespace PodcastCore {

// One imported customer Word document and the plan read from it.
struct CustomerWordDocument {
    Base::UUID id;
    std::string filename; // last path component; names the document in the round's tasks
    WordCutPlan plan;

    // A new random id; the file name cut to its first 500 user-perceived characters, and further back to a
    // character boundary within 2,000 UTF-8 bytes, the most a stored round accepts.
    static CustomerWordDocument make(std::string_view filename, WordCutPlan plan);

    bool operator==(const CustomerWordDocument&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static CustomerWordDocument fromJSON(const Base::JSON::Value& in);
};

// One task of a round: a comment, a reading problem or a warned proposal to work off by hand.
struct CustomerReviewTask {
    Base::UUID id;
    std::string document; // CustomerWordDocument.filename
    std::string author;
    std::string message;
    std::optional<Base::UUID> trackID;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<TranscriptToken> tokens;
    CustomerTaskState state = CustomerTaskState::pending;

    // A new random id and state pending; checks nothing.
    static CustomerReviewTask make(std::string document, std::string author, std::string message,
                                   std::optional<Base::UUID> trackID, std::int64_t start, std::int64_t end,
                                   std::vector<TranscriptToken> tokens);

    // A marker over the task's range for previewing its spot, anchored to its first word's source audio
    // where a stored round's export lists that word and its clip; none without a track. Never throws.
    std::optional<ReviewMarker> reviewMarker(const Session& session) const;

    bool operator==(const CustomerReviewTask&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static CustomerReviewTask fromJSON(const Base::JSON::Value& in);
};

// The studio's approval of a round, tied to the audio state it approved.
struct CustomerApproval {
    Base::Date date;
    Base::Bytes audioReference; // audio-state fingerprint, 32 bytes

    // Dated now, with the session's fingerprint; throws the fingerprint's error (CustomerReview.cpp).
    static CustomerApproval make(const Session& project);
    // Whether the session's fingerprint can be taken and equals audioReference; never throws.
    bool matches(const Session& session) const;

    bool operator==(const CustomerApproval&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static CustomerApproval fromJSON(const Base::JSON::Value& in);
};

// The acoustic check of one proposed cut; `id` is the proposal's id.
struct AcousticCutAssessment {
    Base::UUID id;
    Base::UUID trackID;
    Base::UUID clipID;  // the clip of the proposal's first word
    Base::UUID assetID; // the asset that clip plays
    std::int64_t originalStart = 0;
    std::int64_t originalEnd = 0;
    std::int64_t suggestedStart = 0;
    std::int64_t suggestedEnd = 0;
    double leftRMSDBFS = 0;
    double rightRMSDBFS = 0;
    bool canUseSuggestion = false;
    std::vector<std::string> messages;

    bool changesBoundary() const { return suggestedStart != originalStart || suggestedEnd != originalEnd; }

    bool operator==(const AcousticCutAssessment&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static AcousticCutAssessment fromJSON(const Base::JSON::Value& in);
};

// The result of one acoustic check of a round's cuts.
struct AcousticReview {
    Base::Bytes audioReference; // fingerprint of the session that was measured
    std::vector<AcousticCutAssessment> assessments;
    std::set<Base::UUID> useSuggestions; // assessments whose suggested boundaries are used

    // Uses the suggestion of every assessment that may use it and actually moves a boundary.
    static AcousticReview make(Base::Bytes audioReference, std::vector<AcousticCutAssessment> assessments);
    // Whether the session still has the measured audio state; never throws (AcousticReview.cpp).
    bool matches(const Session& session) const;
    // What an audition of a cut plays: one second around the whole cut, or around each edge of a cut longer
    // than three seconds; lower ends below 0 become 0.
    static std::vector<EditRange> auditionRanges(std::int64_t start, std::int64_t end);

    bool operator==(const AcousticReview&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static AcousticReview fromJSON(const Base::JSON::Value& in);
};

// One customer correction round.
struct CustomerRevision {
    Base::UUID id;
    Base::Date created;
    std::vector<CustomerWordDocument> documents; // one to eight
    std::set<Base::UUID> selected;               // proposals chosen for cutting
    CustomerReviewState state = CustomerReviewState::pending;
    std::vector<CustomerReviewTask> tasks;
    std::int64_t appliedCuts = 0;
    std::optional<AcousticReview> acousticReview;
    std::optional<CustomerApproval> studioApproval;

    // A new pending round of one to eight documents with its tasks (comments, reading problems, warned
    // proposals) and its initial selection. Throws PodcastError.
    static CustomerRevision make(std::vector<CustomerWordDocument> documents);

    // The proposals of all documents, in document order.
    std::vector<WordCutProposal> proposals() const;
    // The proposals cutting a word that another document had in its export and kept.
    std::set<Base::UUID> conflictingProposalIDs() const;

    // ---- against a session (CustomerReview.cpp); each throws PodcastError and changes nothing ----
    // Every document's manifest still fits the session; the manifest's message otherwise.
    void validateBaseline(const Session& session) const;
    // The selected cuts made and this round stored as applied, as one new session.
    Session applying(const Session& session) const;
    // The session with this round stored as it is, at the end of the list.
    Session saved(const Session& session) const;
    // The session whose stored copy of this round carries a new approval of the session's audio.
    Session approved(const Session& session) const;

    bool operator==(const CustomerRevision&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static CustomerRevision fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
