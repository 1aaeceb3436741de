#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include <algorithm>

namespace PodcastCore {

using namespace Base::JSON;

// ---- WordCutProposal ----

bool WordCutProposal::canApply() const {
    return std::all_of(tokens.begin(), tokens.end(), [](const TranscriptToken& t) {
        return t.clipID.has_value() && t.assetID.has_value();
    });
}

void WordCutProposal::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "trackID", trackID);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "text", text);
    put(out, "warning", warning);
    put(out, "tokens", tokens);
}

WordCutProposal WordCutProposal::fromJSON(const Value& in) {
    requireObject(in);
    WordCutProposal p;
    p.id = required<Base::UUID>(in, "id");
    p.trackID = required<Base::UUID>(in, "trackID");
    p.start = required<std::int64_t>(in, "start");
    p.end = required<std::int64_t>(in, "end");
    p.text = required<std::string>(in, "text");
    p.warning = optional<std::string>(in, "warning");
    p.tokens = required<std::vector<TranscriptToken>>(in, "tokens");
    return p;
}

// ---- WordImportIssue ----

void WordImportIssue::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "trackID", trackID);
    put(out, "start", start);
    put(out, "end", end);
    put(out, "message", message);
    put(out, "token", token);
}

WordImportIssue WordImportIssue::fromJSON(const Value& in) {
    requireObject(in);
    WordImportIssue i;
    i.id = required<Base::UUID>(in, "id");
    i.trackID = optional<Base::UUID>(in, "trackID");
    i.start = required<std::int64_t>(in, "start");
    i.end = required<std::int64_t>(in, "end");
    i.message = required<std::string>(in, "message");
    i.token = optional<TranscriptToken>(in, "token");
    return i;
}

// ---- WordCustomerComment ----

std::optional<Base::UUID> WordCustomerComment::trackID() const {
    if (tokens.empty())
        return std::nullopt;
    return tokens.front().trackID;
}

std::int64_t WordCustomerComment::start() const {
    if (tokens.empty())
        return 0;
    return std::min_element(
               tokens.begin(), tokens.end(),
               [](const TranscriptToken& a, const TranscriptToken& b) { return a.start < b.start; })
        ->start;
}

std::int64_t WordCustomerComment::end() const {
    if (tokens.empty())
        return start();
    return std::max_element(tokens.begin(), tokens.end(),
                            [](const TranscriptToken& a, const TranscriptToken& b) { return a.end < b.end; })
        ->end;
}

void WordCustomerComment::toJSON(Value& out) const {
    setObject(out);
    put(out, "id", id);
    put(out, "author", author);
    put(out, "text", text);
    put(out, "tokens", tokens);
}

WordCustomerComment WordCustomerComment::fromJSON(const Value& in) {
    requireObject(in);
    WordCustomerComment c;
    c.id = required<Base::UUID>(in, "id");
    c.author = required<std::string>(in, "author");
    c.text = required<std::string>(in, "text");
    c.tokens = required<std::vector<TranscriptToken>>(in, "tokens");
    return c;
}

// ---- WordCutPlan ----

std::set<Base::UUID> WordCutPlan::defaultSelection() const {
    std::set<Base::UUID> result;
    for (const auto& p : proposals)
        if (p.selectedByDefault())
            result.insert(p.id);
    return result;
}

void WordCutPlan::toJSON(Value& out) const {
    setObject(out);
    put(out, "proposals", proposals);
    put(out, "issues", issues);
    put(out, "exportID", exportID);
    put(out, "comments", comments);
    put(out, "changeAuthors", changeAuthors);
    put(out, "manifest", manifest);
}

WordCutPlan WordCutPlan::fromJSON(const Value& in) {
    requireObject(in);
    WordCutPlan p;
    p.proposals = required<std::vector<WordCutProposal>>(in, "proposals");
    p.issues = required<std::vector<WordImportIssue>>(in, "issues");
    p.exportID = required<Base::UUID>(in, "exportID");
    p.comments = required<std::vector<WordCustomerComment>>(in, "comments");
    p.changeAuthors = required<std::vector<std::string>>(in, "changeAuthors");
    p.manifest = required<WordManifest>(in, "manifest");
    return p;
}

} // namespace PodcastCore
