// Applying, storing and approving a customer round against a session.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/AcousticReview.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace PodcastCore {

CustomerApproval CustomerApproval::make(const Session& project) {
    CustomerApproval approval;
    approval.audioReference = AudioVerificationReference::capture(project);
    approval.date = Base::Date::now();
    return approval;
}

bool CustomerApproval::matches(const Session& session) const {
    return AudioVerificationReference::matches(audioReference, session);
}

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
    for (const Base::UUID& id : selected)
        if (!applicable.contains(id))
            throw PodcastError("Ungültige Kundenschnittauswahl.");
    std::int64_t cuts = 0;
    for (const WordCutProposal& p : all)
        if (selected.contains(p.id))
            ++cuts;

    Session result = cuts > 0 ? AcousticCutEdits::deleting(*this, session) : session;
    CustomerRevision applied = *this;
    applied.state = CustomerReviewState::applied;
    applied.appliedCuts = cuts;
    store(applied, result);
    return result;
}

Session CustomerRevision::saved(const Session& session) const {
    validateBaseline(session);
    Session result = session;
    store(*this, result);
    return result;
}

Session CustomerRevision::approved(const Session& session) const {
    const auto& rounds = session.customerRevisions;
    auto it =
        std::find_if(rounds.begin(), rounds.end(), [&](const CustomerRevision& r) { return r.id == id; });
    if (it == rounds.end())
        throw PodcastError("Korrekturrunde ist nicht gespeichert.");
    const std::size_t index = static_cast<std::size_t>(it - rounds.begin());
    const bool undecided = std::any_of(it->tasks.begin(), it->tasks.end(), [](const CustomerReviewTask& t) {
        return t.state == CustomerTaskState::pending;
    });
    if (it->state != CustomerReviewState::applied || undecided)
        throw PodcastError("Zuerst die Schnittauswahl übernehmen und alle Aufgaben entscheiden.");
    CustomerApproval approval = CustomerApproval::make(session);
    Session result = session;
    result.customerRevisions[index].studioApproval = std::move(approval);
    checkEncodable(result);
    return result;
}

} // namespace PodcastCore
