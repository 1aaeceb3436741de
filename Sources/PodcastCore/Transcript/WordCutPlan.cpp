#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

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

// ---- applying ----

namespace {

// What makes two markers the same for the dedupe: message, start and track.
std::string markerKey(const ReviewMarker& marker) {
    std::string key = marker.message;
    key.push_back('\0');
    key += std::to_string(marker.start);
    key.push_back('\0');
    key += marker.trackID ? marker.trackID->text() : std::string();
    return key;
}

} // namespace

Session WordCutPlan::applying(const Session& session, const std::set<Base::UUID>& selected,
                              bool saveReviewMarkers) const {
    manifest.validate(session);

    std::unordered_set<Base::UUID> applicable;
    for (const auto& proposal : proposals)
        if (proposal.canApply())
            applicable.insert(proposal.id);
    for (const auto& id : selected)
        if (applicable.count(id) == 0)
            throw PodcastError("Ungültige Word-Schnittauswahl.");

    std::vector<TranscriptToken> cuts;
    for (const auto& proposal : proposals)
        if (selected.count(proposal.id) > 0)
            cuts.insert(cuts.end(), proposal.tokens.begin(), proposal.tokens.end());
    Session result = cuts.empty() ? session : TranscriptEdits::deleting(cuts, session);

    if (saveReviewMarkers) {
        const std::string prefix = "Word " + exportID.text() + ": ";
        std::unordered_set<std::string> present;
        for (const auto& marker : std::as_const(result.reviewMarkers))
            present.insert(markerKey(marker));
        auto append = [&](ReviewMarker marker) {
            if (present.insert(markerKey(marker)).second)
                result.reviewMarkers.push_back(std::move(marker));
        };
        auto marker = [&](std::optional<Base::UUID> trackID, std::int64_t start, std::int64_t end,
                          const std::string& text) {
            std::string message = prefix + text;
            // A text of at most 900 bytes has at most 900 graphemes: no need to count them.
            if (message.size() > 900)
                message = Base::Unicode::prefixGraphemes(message, 900);
            return ReviewMarker::make(AutopilotStageKind::transcription, trackID, start, end,
                                      ReviewReason::analysis, std::move(message));
        };
        std::unordered_map<Base::UUID, const WordClipReference*> referenceClips;
        for (const auto& track : manifest.reference.tracks)
            for (const auto& c : track.clips)
                referenceClips.emplace(c.id, &c);
        for (const auto& issue : issues) {
            ReviewMarker m = marker(issue.trackID, issue.start, issue.end, issue.message);
            if (issue.token) {
                m.sourceWordID = issue.token->wordID;
                m.sourceClipID = issue.token->clipID;
            }
            append(std::move(m));
        }
        for (const auto& proposal : proposals) {
            if (!proposal.warning || selected.count(proposal.id) > 0)
                continue;
            ReviewMarker m = marker(proposal.trackID, proposal.start, proposal.end,
                                    *proposal.warning + " · " + proposal.text);
            if (!proposal.tokens.empty() && proposal.tokens.front().assetID) {
                const TranscriptToken& first = proposal.tokens.front();
                const WordClipReference* clip = nullptr;
                if (first.clipID)
                    if (auto found = referenceClips.find(*first.clipID); found != referenceClips.end())
                        clip = found->second;
                if (clip != nullptr) {
                    m.sourceClipID = clip->id;
                    m.sourceRange =
                        TranscriptSourceRange{*first.assetID, clip->offset + proposal.start - clip->start,
                                              clip->offset + proposal.end - clip->start};
                }
            }
            append(std::move(m));
        }
    }

    result.validate();
    return result;
}

} // namespace PodcastCore
