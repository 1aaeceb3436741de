/*
 * Reads and writes the parts of a cut plan as JSON and turns a plan into a new session. The steps
 * of applying build on each other: manifest and selection are checked first, then the chosen words
 * are cut in one call, then markers are added to the result, which is validated last. New markers
 * wait in a list of their own until the end, because the set that finds duplicates holds pointers
 * to markers. A failed check throws, so the caller gets either the finished session or none.
 */
#include "PodcastCore/Transcript/WordCutPlan.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/FlatHashSet.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string_view>
#include <unordered_set>

namespace PodcastCore {

using namespace Base::JSON;

// ---- WordCutProposal ----

bool WordCutProposal::canApply() const {
    // A single word without clip or asset blocks the whole proposal; applying then refuses its id
    // in a selection.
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
    // The one key here that is read as optional; a proposal without a warning can be selected by
    // default.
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
    // min_element would return the end iterator for an empty list, which must not be dereferenced.
    if (tokens.empty())
        return 0;
    // Searches all tokens, so the result does not depend on their order.
    return std::min_element(
               tokens.begin(), tokens.end(),
               [](const TranscriptToken& a, const TranscriptToken& b) { return a.start < b.start; })
        ->start;
}

std::int64_t WordCustomerComment::end() const {
    if (tokens.empty())
        return start();
    // The word that starts last need not end last: words at 0 to 50 and 10 to 30 give 50.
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
    // Each id collected here passes the check in applying, since selectedByDefault includes
    // canApply.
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

// What makes two markers the same for the dedupe: message, start and track. Compared in place, so that
// thousands of markers build no key texts.
struct SameMarkerHash {
    // Must use no field that SameMarker ignores; otherwise equal markers could get different
    // hashes and a duplicate would be missed. An absent track adds nothing.
    std::size_t operator()(const ReviewMarker* m) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(m->message);
        h ^= std::hash<std::int64_t>{}(m->start) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        if (m->trackID)
            h ^= std::hash<Base::UUID>{}(*m->trackID) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h;
    }
};

// The end is left out: markers with the same message, start and track count as one even if they
// end at 40 and at 80.
struct SameMarker {
    bool operator()(const ReviewMarker* a, const ReviewMarker* b) const {
        return a->start == b->start && a->trackID == b->trackID && a->message == b->message;
    }
};

} // namespace

Session WordCutPlan::applying(const Session& session, const std::set<Base::UUID>& selected,
                              bool saveReviewMarkers) const {
    // Comes first because the tokens and clip references used below describe the session as it was
    // exported.
    manifest.validate(session);

    FlatHashSet<Base::UUID> applicable(proposals.size());
    for (const auto& proposal : proposals)
        if (proposal.canApply())
            applicable.insert(proposal.id);
    // An id that is not in the plan and one whose proposal cannot be applied are refused alike.
    // One such id fails the whole call instead of being skipped.
    for (const auto& id : selected)
        if (!applicable.contains(id))
            throw PodcastError("Ungültige Word-Schnittauswahl.");

    // Hash lookups: a tree search per proposal grows with the size of the selection.
    FlatHashSet<Base::UUID> chosen(selected.size());
    for (const auto& id : selected)
        chosen.insert(id);
    std::vector<bool> isChosen(proposals.size());
    std::vector<TranscriptToken> cuts;
    // Walks the proposals rather than the selection, so the cuts are gathered in plan order, not
    // in the order of the ids.
    for (std::size_t i = 0; i < proposals.size(); ++i)
        if (chosen.contains(proposals[i].id)) {
            isChosen[i] = true;
            cuts.insert(cuts.end(), proposals[i].tokens.begin(), proposals[i].tokens.end());
        }
    // The tokens carry the frames of the export, so they all go into one call against the given
    // session. Cutting proposal by proposal would apply them to a session already altered by the
    // cut before.
    Session result = cuts.empty() ? session : TranscriptEdits::deletingUnchecked(cuts, session);

    if (saveReviewMarkers) {
        // With the export's id in the message, applying the same plan again to a session that has
        // these markers adds no second copy at the same place, while the same remark from another
        // export stays a marker of its own.
        const std::string prefix = "Word " + exportID.text() + ": ";
        // New markers gather here first; the reserve keeps the set's pointers into it valid.
        std::vector<ReviewMarker> added;
        // Each issue and each proposal adds at most one marker, so the room is never exceeded: 3
        // issues and 5 proposals need at most 8 places.
        added.reserve(issues.size() + proposals.size());
        FlatHashSet<const ReviewMarker*, SameMarkerHash, SameMarker> present(result.reviewMarkers.size() +
                                                                             added.capacity());
        // The set now points into the result's own list too, so that list must stay untouched
        // until the last append.
        for (const auto& marker : std::as_const(result.reviewMarkers))
            present.insert(&marker);
        auto append = [&](ReviewMarker marker) {
            // Stored before the test because the set keeps the address of the element. If an equal
            // marker is present, the set has not taken this address and the element can be removed
            // again.
            added.push_back(std::move(marker));
            if (!present.insert(&added.back()))
                added.pop_back();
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
        // Pointers into the manifest, which does not change during this call. Should a clip id
        // occur twice, emplace keeps the first.
        std::unordered_map<Base::UUID, const WordClipReference*> referenceClips;
        for (const auto& track : manifest.reference.tracks)
            for (const auto& c : track.clips)
                referenceClips.emplace(c.id, &c);
        for (const auto& issue : issues) {
            ReviewMarker m = marker(issue.trackID, issue.start, issue.end, issue.message);
            // With word and track known, Session::resolvedReviewRange can find the word again
            // after edits; the clip id tells copies of the word apart.
            if (issue.token) {
                m.sourceWordID = issue.token->wordID;
                m.sourceClipID = issue.token->clipID;
            }
            append(std::move(m));
        }
        for (std::size_t i = 0; i < proposals.size(); ++i) {
            const WordCutProposal& proposal = proposals[i];
            // Words of a chosen proposal are cut out, so nothing is left to mark. An unchosen one
            // without a warning is dropped without a trace.
            if (!proposal.warning || isChosen[i])
                continue;
            ReviewMarker m = marker(proposal.trackID, proposal.start, proposal.end,
                                    *proposal.warning + " · " + proposal.text);
            // The first token stands for the run, whose words share one track and clip.
            if (!proposal.tokens.empty() && proposal.tokens.front().assetID) {
                const TranscriptToken& first = proposal.tokens.front();
                const WordClipReference* clip = nullptr;
                if (first.clipID)
                    if (auto found = referenceClips.find(*first.clipID); found != referenceClips.end())
                        clip = found->second;
                // Uses the clip as exported, because the proposal's frames belong to that state
                // and the cuts may have changed the clips in the result. Clip start 1000, offset
                // 200: a proposal from 1050 to 1080 covers source frames 250 to 280. Without a
                // known clip the marker keeps just its session frames.
                if (clip != nullptr) {
                    m.sourceClipID = clip->id;
                    m.sourceRange =
                        TranscriptSourceRange{*first.assetID, clip->offset + proposal.start - clip->start,
                                              clip->offset + proposal.end - clip->start};
                }
            }
            append(std::move(m));
        }
        // The list is opened for change only if there is something to add. Growing it can
        // invalidate the pointers in the set, which is therefore not used after this point.
        if (!added.empty()) {
            auto& markers = result.reviewMarkers.mutableItems();
            markers.insert(markers.end(), std::make_move_iterator(added.begin()),
                           std::make_move_iterator(added.end()));
        }
    }

    // Last, so that it covers both the cuts and the added markers.
    result.validate();
    return result;
}

} // namespace PodcastCore
