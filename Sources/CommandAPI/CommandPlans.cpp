/*
 * Decides when a plan or job has ended and whether a plan must ask the user, and turns a job
 * handle into JSON and back.
 */
#include "CommandAPI/CommandPlans.hpp"

namespace CommandAPI {

// Names the open states, so a newly added state counts as final until it is listed here too.
bool isFinal(PlanState state) {
    return state != PlanState::proposed && state != PlanState::awaitingConfirmation &&
           state != PlanState::executing;
}

bool isFinal(CommandJobState state) {
    return state != CommandJobState::running && state != CommandJobState::awaitingConfirmation &&
           state != CommandJobState::executing;
}

const ApprovalPolicy& ApprovalPolicy::alwaysAsk() {
    static const ApprovalPolicy policy{};
    return policy;
}

bool ApprovalPolicy::requiresConfirmation(std::string_view action, PlanRisk risk) const {
    if (risk == PlanRisk::high || released.empty())
        return true;
    auto it = released.find(std::string(action));
    // With "tracks.rename" released at medium, low and medium plans run unasked; an id without an
    // entry asks. High never gets this far.
    return it == released.end() || it->second < risk;
}

JSONValue CommandJobReference::toJSON() const {
    JSONObject out;
    JSONFields::put(out, "jobID", jobID);
    JSONFields::put(out, "state", state);
    JSONFields::put(out, "planID", planID);
    return out;
}

CommandJobReference CommandJobReference::fromJSON(const JSONValue& value) {
    const JSONObject& in = JSONCoding::requireObject(value);
    return {JSONFields::required<Base::UUID>(in, "jobID"), JSONFields::required<CommandJobState>(in, "state"),
            JSONFields::optional<Base::UUID>(in, "planID")};
}

} // namespace CommandAPI
