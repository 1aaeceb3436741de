// Applying, storing and approving a customer round against a session.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/AcousticReview.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace PodcastCore {

// Both values come from this one call: the fingerprint describes the session as it is now, and if
// capture throws, no half-filled approval is returned.
CustomerApproval CustomerApproval::make(const Session& project) {
    CustomerApproval approval;
    approval.audioReference = AudioVerificationReference::capture(project);
    approval.date = Base::Date::now();
    return approval;
}

bool CustomerApproval::matches(const Session& session) const {
    return AudioVerificationReference::matches(audioReference, session);
}

namespace {

// A word as the documents compare it: its clip (the track for an older word) and its word id, as bytes.
std::string wordKey(const TranscriptToken& token) {
    const Base::UUID& clip = token.clipID ? *token.clipID : token.trackID;
    // Both ids take exactly 16 bytes, so the key needs no separator and two different pairs can
    // never give the same 32 bytes. The string may contain zero bytes; hashing and comparing go by
    // its length.
    std::string key(32, '\0');
    std::memcpy(key.data(), clip.bytes.data(), 16);
    std::memcpy(key.data() + 16, token.wordID.bytes.data(), 16);
    return key;
}

// Authors "A" and "B" give "A, B"; a plan without change authors gives an empty string.
std::string joinedAuthors(const WordCutPlan& plan) {
    std::string out;
    for (const std::string& author : plan.changeAuthors)
        out += (out.empty() ? "" : ", ") + author;
    return out;
}

} // namespace

CustomerRevision CustomerRevision::make(std::vector<CustomerWordDocument> documents) {
    if (documents.empty() || documents.size() > 8)
        throw PodcastError("Bitte ein bis acht Word-Dateien gemeinsam einlesen.");
    // Proposal ids must be unique across all documents, not just within one, because the selection
    // and the conflicts are plain sets of ids: a shared id would select two proposals at once.
    std::unordered_set<Base::UUID> ids;
    for (const CustomerWordDocument& d : documents)
        for (const WordCutProposal& p : d.plan.proposals)
            if (!ids.insert(p.id).second)
                throw PodcastError("Doppelte Schnittvorschläge.");

    CustomerRevision round;
    round.id = Base::UUID::random();
    round.created = Base::Date::now();
    // The parameter is moved from here, so everything below has to read round.documents.
    round.documents = std::move(documents);
    for (const CustomerWordDocument& d : round.documents) {
        for (const WordCustomerComment& comment : d.plan.comments) {
            // A comment attached to no word still becomes a task, without a track and with the
            // range 0 to 0. reviewMarker returns nothing for such a task.
            if (comment.tokens.empty()) {
                round.tasks.push_back(CustomerReviewTask::make(d.filename, comment.author, comment.text,
                                                               std::nullopt, 0, 0, {}));
                continue;
            }
            // One task per clip, the clips in the order they first occur in the comment.
            std::vector<std::vector<TranscriptToken>> groups;
            // Maps a clip to its index in groups. The map is used only for lookup; the order of
            // the tasks comes from the vector, as the map itself sorts by id.
            std::map<Base::UUID, std::size_t> groupOf;
            for (const TranscriptToken& t : comment.tokens) {
                const Base::UUID& clip = t.clipID ? *t.clipID : t.trackID;
                // The next free index is offered before the group exists, and the group is added
                // only if the clip was new. Words from clips A, B, A get the indexes 0, 1, 0 and
                // so form two groups. Each group receives a word at once, so none is empty below.
                auto [it, fresh] = groupOf.try_emplace(clip, groups.size());
                if (fresh)
                    groups.emplace_back();
                groups[it->second].push_back(t);
            }
            for (std::vector<TranscriptToken>& group : groups) {
                // Sorting puts the earliest word first, which supplies the start and later the
                // word reviewMarker anchors to. Words with equal starts keep their order in the
                // comment.
                std::stable_sort(
                    group.begin(), group.end(),
                    [](const TranscriptToken& a, const TranscriptToken& b) { return a.start < b.start; });
                // The word that starts last need not end last: words at 0 to 900 and 100 to 400
                // must give the range 0 to 900.
                std::int64_t end = group.front().end;
                for (const TranscriptToken& t : group)
                    end = std::max(end, t.end);
                // Track and start are read before the call because the group is moved into one of
                // its arguments. The order in which arguments are evaluated is not fixed, so
                // front() inside the call could meet an emptied vector.
                const Base::UUID track = group.front().trackID;
                const std::int64_t start = group.front().start;
                round.tasks.push_back(CustomerReviewTask::make(d.filename, comment.author, comment.text,
                                                               track, start, end, std::move(group)));
            }
        }
        // Issues and warned proposals are credited to all change authors of the document together,
        // unlike comments, which carry their own author.
        const std::string authors = joinedAuthors(d.plan);
        for (const WordImportIssue& issue : d.plan.issues) {
            std::vector<TranscriptToken> tokens;
            if (issue.token)
                tokens.push_back(*issue.token);
            round.tasks.push_back(CustomerReviewTask::make(d.filename, authors, issue.message, issue.trackID,
                                                           issue.start, issue.end, std::move(tokens)));
        }
        // A warned proposal stays in its plan and gets a task in addition, whether or not it ends
        // up selected.
        for (const WordCutProposal& p : d.plan.proposals)
            if (p.warning)
                round.tasks.push_back(CustomerReviewTask::make(
                    d.filename, authors, *p.warning + " · " + p.text, p.trackID, p.start, p.end, p.tokens));
    }
    // Needs the documents in place, as it compares them with each other. Where two documents
    // disagree about a word, the cut is left out of the initial selection. Conflicts shape only
    // this starting point: applying tests canApply and does not look at them.
    const std::set<Base::UUID> conflicting = round.conflictingProposalIDs();
    for (const CustomerWordDocument& d : round.documents)
        for (const Base::UUID& id : d.plan.defaultSelection())
            if (!conflicting.contains(id))
                round.selected.insert(id);
    return round;
}

// Works in two passes: first the words each document kept, then each proposal against the kept
// words of the others. If document 0 cuts words 3 to 5 and document 1 lists words 1 to 10 but cuts
// only 4 and 5, word 3 was kept there, so the proposal of document 0 conflicts. The one of
// document 1 does not, since document 0 cuts 4 and 5 too.
std::set<Base::UUID> CustomerRevision::conflictingProposalIDs() const {
    std::set<Base::UUID> out;
    if (documents.size() < 2)
        return out;
    std::vector<std::unordered_set<std::string>> kept(documents.size());
    for (std::size_t h = 0; h < documents.size(); ++h) {
        const WordCutPlan& plan = documents[h].plan;
        // Every proposal counts as a cut here, including those that cannot be applied or are not
        // selected.
        std::unordered_set<std::string> cut;
        for (const WordCutProposal& p : plan.proposals)
            for (const TranscriptToken& t : p.tokens)
                cut.insert(wordKey(t));
        // Kept means listed in the export and not cut. A word missing from a document's anchors is
        // neither, so that document cannot cause a conflict over it.
        for (const WordAnchor& anchor : plan.manifest.anchors) {
            std::string key = wordKey(anchor.token);
            if (!cut.contains(key))
                kept[h].insert(std::move(key));
        }
    }
    for (std::size_t d = 0; d < documents.size(); ++d)
        for (const WordCutProposal& p : documents[d].plan.proposals) {
            bool conflicting = false;
            for (std::size_t i = 0; i < p.tokens.size() && !conflicting; ++i) {
                const std::string key = wordKey(p.tokens[i]);
                for (std::size_t h = 0; h < documents.size() && !conflicting; ++h)
                    conflicting = h != d && kept[h].contains(key);
            }
            if (conflicting)
                out.insert(p.id);
        }
    return out;
}

std::optional<ReviewMarker> CustomerReviewTask::reviewMarker(const Session& session) const {
    if (!trackID)
        return std::nullopt;
    ReviewMarker marker = ReviewMarker::make(AutopilotStageKind::transcription, trackID, start, end,
                                             ReviewReason::analysis, message);
    // Without a word, or without an asset for it, there is no source audio to anchor to, and the
    // marker keeps only its track and range.
    if (tokens.empty() || !tokens.front().assetID)
        return marker;
    const TranscriptToken& first = tokens.front();
    for (const CustomerRevision& round : session.customerRevisions)
        for (const CustomerWordDocument& d : round.documents) {
            const WordProjectReference& reference = d.plan.manifest.reference;
            // The whole token is compared with its own equality, not by wordKey as in the conflict
            // check.
            if (std::find(reference.tokens.begin(), reference.tokens.end(), first) == reference.tokens.end())
                continue;
            // Only the first document that lists the word is asked for its clip.
            if (!first.clipID)
                return marker;
            for (const WordTrackReference& track : reference.tracks)
                for (const WordClipReference& clip : track.clips)
                    if (clip.id == *first.clipID) {
                        marker.sourceClipID = clip.id;
                        // Moves the range from the session's timeline into the source: subtract
                        // where the clip starts, add the clip's offset. With clip.start 1000 and
                        // offset 5000, a task at 1200 to 1500 gives 5200 to 5500. Values that
                        // would fall below 0 become 0.
                        marker.sourceRange = TranscriptSourceRange{
                            *first.assetID, std::max<std::int64_t>(0, start - clip.start + clip.offset),
                            std::max<std::int64_t>(0, end - clip.start + clip.offset)};
                        return marker;
                    }
            return marker;
        }
    return marker;
}

// Stops at the first document whose manifest does not fit, so only that message is reported.
void CustomerRevision::validateBaseline(const Session& session) const {
    for (const CustomerWordDocument& d : documents)
        d.plan.manifest.validate(session);
}

namespace {

// The last check of every result: valid and below the document limit. The bytes are dropped.
void checkEncodable(const Session& session) {
    (void)ProjectFiles::sessionData(session);
}

// Replaces every stored round of the same id by this one, at the end of the list.
void store(const CustomerRevision& round, Session& session) {
    std::vector<CustomerRevision> rounds;
    rounds.reserve(session.customerRevisions.size() + 1);
    for (const CustomerRevision& r : std::as_const(session.customerRevisions))
        if (r.id != round.id)
            rounds.push_back(r);
    rounds.push_back(round);
    session.customerRevisions = std::move(rounds);
    // The check runs after the list has been replaced, so a throw leaves the passed session
    // changed. Callers therefore hand in their own copy, never the session they were given.
    checkEncodable(session);
}

} // namespace

Session CustomerRevision::applying(const Session& session) const {
    if (state != CustomerReviewState::pending)
        throw PodcastError("Diese Korrekturrunde wurde bereits abgeschlossen.");
    validateBaseline(session);
    const std::vector<WordCutProposal> all = proposals();
    std::unordered_set<Base::UUID> applicable;
    for (const WordCutProposal& p : all)
        if (p.canApply())
            applicable.insert(p.id);
    // An unknown id or one that cannot be applied rejects the whole call instead of being skipped,
    // before any cut is made.
    for (const Base::UUID& id : selected)
        if (!applicable.contains(id))
            throw PodcastError("Ungültige Kundenschnittauswahl.");
    std::int64_t cuts = 0;
    for (const WordCutProposal& p : all)
        if (selected.contains(p.id))
            ++cuts;

    // With nothing selected the session is copied as it is, and the round is still closed as
    // applied with 0 cuts.
    Session result = cuts > 0 ? AcousticCutEdits::deleting(*this, session) : session;
    // This object stays pending; only the copy stored in the result is marked applied. Calling
    // applying again on this object would pass the state check, so callers should go on with the
    // stored round.
    CustomerRevision applied = *this;
    applied.state = CustomerReviewState::applied;
    applied.appliedCuts = cuts;
    store(applied, result);
    return result;
}

// Accepts a round in any state. The stored copy is replaced whole, including its tasks, selection
// and approval, so this object must carry everything that is to be kept.
Session CustomerRevision::saved(const Session& session) const {
    validateBaseline(session);
    Session result = session;
    store(*this, result);
    return result;
}

// Only the id of this object is used. State and tasks are read from the stored copy, so changes
// must go through saved before they count here.
Session CustomerRevision::approved(const Session& session) const {
    const auto& rounds = session.customerRevisions;
    auto it =
        std::find_if(rounds.begin(), rounds.end(), [&](const CustomerRevision& r) { return r.id == id; });
    if (it == rounds.end())
        throw PodcastError("Korrekturrunde ist nicht gespeichert.");
    const std::size_t index = static_cast<std::size_t>(it - rounds.begin());
    // A round without tasks has nothing undecided. Completed and dismissed tasks both count as
    // decided.
    const bool undecided = std::any_of(it->tasks.begin(), it->tasks.end(), [](const CustomerReviewTask& t) {
        return t.state == CustomerTaskState::pending;
    });
    if (it->state != CustomerReviewState::applied || undecided)
        throw PodcastError("Zuerst die Schnittauswahl übernehmen und alle Aufgaben entscheiden.");
    CustomerApproval approval = CustomerApproval::make(session);
    Session result = session;
    // The iterator belongs to the list of the passed session, so the copy is reached through the
    // index. An earlier approval of the round is overwritten.
    result.customerRevisions[index].studioApproval = std::move(approval);
    checkEncodable(result);
    return result;
}

} // namespace PodcastCore
