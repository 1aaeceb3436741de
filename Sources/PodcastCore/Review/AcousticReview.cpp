/*
 * Turns the selected word proposals of a customer round into audio cuts, and works out which
 * stretches to play around a pair of boundaries. With no suggestion in use, the distinct words go
 * straight to the text cut. Otherwise each selected proposal is checked against the audio
 * fingerprint, the current words, its clip and the kept words, and its range is filed under that
 * clip. The session is copied and its clips replaced only after all proposals have passed, so a
 * failed check leaves no half-cut result. Words and kept intervals are cached per track for one
 * call.
 */
#include "PodcastCore/Review/AcousticReview.hpp"

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/DeliveryReview.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace PodcastCore {

bool AcousticReview::matches(const Session& session) const {
    return AudioVerificationReference::matches(audioReference, session);
}

// Up to three seconds apart, both boundaries are heard in one stretch with a second of lead-in and
// tail: 480000 to 528000 gives 432000 to 576000. Further apart, each boundary gets its own
// two-second window: 100000 and 300000 give 52000 to 148000 and 252000 to 348000.
std::vector<EditRange> AcousticReview::auditionRanges(std::int64_t start, std::int64_t end) {
    constexpr std::int64_t second = 48'000;
    constexpr std::int64_t threeSeconds = 144'000;
    // Positions near the integer ends keep their order instead of wrapping.
    auto plus = [](std::int64_t a, std::int64_t b) {
        std::int64_t r = 0;
        return __builtin_add_overflow(a, b, &r) ? (b < 0 ? INT64_MIN : INT64_MAX) : r;
    };
    std::int64_t span = 0;
    if (!__builtin_sub_overflow(end, start, &span) && span > threeSeconds)
        return {EditRange(plus(start, -second), plus(start, second)),
                EditRange(plus(end, -second), plus(end, second))};
    return {EditRange(plus(start, -second), plus(end, second))};
}

namespace AcousticCutEdits {

namespace {

const char* const stale = "Audiozustand seit der Schnittanalyse geändert. Bitte erneut analysieren oder "
                          "Grenzvorschläge ausschalten.";
const char* const missingSource = "Schnittquelle fehlt.";
const char* const wordsChanged = "Schnittwunsch passt nicht mehr zu den Quellwörtern.";
const char* const suggestionInvalid = "Akustischer Grenzvorschlag ist nicht mehr gültig.";
const char* const beyondReserves = "Schnittvorschlag überschreitet die erlaubten Quellreserven.";
const char* const touchesKept =
    "Schnittvorschlag würde ein beibehaltenes Wort berühren. Originalgrenzen verwenden und vorhören.";
const char* const clipMissing = "Schnittclip fehlt.";

// Proposals may share words, so each id is handed on once, in order of first appearance. If no
// words are selected, the result is an unchanged copy of the session.
Session textWay(const std::vector<const WordCutProposal*>& selected, const Session& session) {
    std::vector<TranscriptToken> tokens;
    std::unordered_set<std::string> seen;
    for (const WordCutProposal* p : selected)
        for (const TranscriptToken& t : p->tokens)
            if (seen.insert(t.id()).second)
                tokens.push_back(t);
    if (tokens.empty())
        return session;
    return TranscriptEdits::deleting(tokens, session);
}

// The current words of one track, found by their id; computed once per track.
struct TrackWords {
    // Must not change once filled: byID holds indices into it and the intervals in kept are built
    // from pointers to its elements.
    std::vector<TranscriptToken> tokens;
    std::unordered_map<std::string, std::size_t> byID;
    bool repeated = false; // an id occurs twice: no lookup can be trusted
    std::map<Base::UUID, std::unique_ptr<TranscriptWordImport::WordRetainedIntervals>> kept; // per clip
};

// Both bounds of a cut must lie within [clip start, clip end] and at most the widening limit outside the
// proposal; stored bounds are untrusted, so every difference is computed without overflow.
bool withinReserves(std::int64_t cutStart, std::int64_t cutEnd, const WordCutProposal& p, const Clip& clip) {
    // With a proposal starting at 10000, a cut may start at 9424 (576 frames out) but not at 9423.
    // A bound inside the proposal gives a negative difference and passes here, so the caller has
    // to rule that out itself.
    std::int64_t clipEnd = 0, before = 0, after = 0;
    if (__builtin_add_overflow(clip.start, clip.length, &clipEnd))
        return false;
    if (cutStart < clip.start || cutEnd > clipEnd)
        return false;
    if (__builtin_sub_overflow(p.start, cutStart, &before) || __builtin_sub_overflow(cutEnd, p.end, &after))
        return false;
    return before <= wideningLimit && after <= wideningLimit;
}

} // namespace

Session deleting(const CustomerRevision& revision, const Session& session) {
    const std::vector<WordCutProposal> proposals = revision.proposals();
    // The pointers in selected refer to elements of this vector, so it must stay alive and
    // unchanged until the function ends.
    std::vector<const WordCutProposal*> selected;
    for (const WordCutProposal& p : proposals)
        if (revision.selected.contains(p.id))
            selected.push_back(&p);

    const std::optional<AcousticReview>& review = revision.acousticReview;
    // The fingerprint is not consulted on this path: a review whose suggestions are all unused
    // cannot block a cut at the words' own boundaries.
    if (!review || review->useSuggestions.empty())
        return textWay(selected, session);

    if (!review->matches(session))
        throw PodcastError(stale);
    std::unordered_map<Base::UUID, const AcousticCutAssessment*> assessments;
    for (const AcousticCutAssessment& a : review->assessments)
        if (!assessments.emplace(a.id, &a).second)
            throw PodcastError(wordsChanged); // doubled ids: which one was meant cannot be told
    // Collected over all selected proposals before any is checked, so that a word removed by one
    // proposal does not count as a kept word when another is cut beside it.
    std::unordered_set<std::string> removed;
    for (const WordCutProposal* p : selected)
        for (const TranscriptToken& t : p->tokens)
            removed.insert(t.id());

    std::map<Base::UUID, TrackWords> words;
    // The returned reference stays valid while further tracks are added, because a std::map does
    // not move its elements.
    auto wordsOf = [&](const Base::UUID& trackID) -> TrackWords& {
        auto [it, fresh] = words.try_emplace(trackID);
        if (fresh) {
            TrackWords& w = it->second;
            w.tokens = TranscriptEdits::tokens(session, trackID);
            // The emplace stands before the || on purpose: the other way round, it would be
            // skipped for every word after the first repeated id.
            for (std::size_t i = 0; i < w.tokens.size(); ++i)
                w.repeated = !w.byID.emplace(w.tokens[i].id(), i).second || w.repeated;
        }
        return it->second;
    };

    std::map<Base::UUID, std::vector<EditRange>> cuts;
    for (const WordCutProposal* p : selected) {
        // Source: the clip of the first word on the proposal's track.
        if (p->tokens.empty() || !p->tokens.front().clipID)
            throw PodcastError(missingSource);
        const Base::UUID clipID = *p->tokens.front().clipID;
        const Track* track = nullptr;
        for (const Track& t : session.tracks)
            if (t.id == p->trackID) {
                track = &t;
                break;
            }
        const Clip* clip = nullptr;
        if (track != nullptr)
            for (const Clip& c : track->clips)
                if (c.id == clipID) {
                    clip = &c;
                    break;
                }
        if (clip == nullptr)
            throw PodcastError(missingSource);

        // Words and span unchanged.
        TrackWords& current = wordsOf(track->id);
        if (current.repeated)
            throw PodcastError(wordsChanged);
        // The proposal must span exactly its words, whatever their order: words at 1000 to 1500
        // and 1600 to 2000 require a proposal from 1000 to 2000.
        std::int64_t first = p->tokens.front().start, last = p->tokens.front().end;
        for (const TranscriptToken& t : p->tokens) {
            auto it = current.byID.find(t.id());
            // The whole token is compared, since a matching id alone does not show that the word
            // is still the same.
            if (it == current.byID.end() || !(current.tokens[it->second] == t))
                throw PodcastError(wordsChanged);
            first = std::min(first, t.start);
            last = std::max(last, t.end);
        }
        if (first != p->start || last != p->end)
            throw PodcastError(wordsChanged);

        // Boundaries.
        std::int64_t cutStart = p->start, cutEnd = p->end;
        // A proposal without a chosen suggestion keeps its own bounds but still goes through the
        // reserve and kept-word checks below.
        if (review->useSuggestions.contains(p->id)) {
            auto it = assessments.find(p->id);
            const AcousticCutAssessment* a = it == assessments.end() ? nullptr : it->second;
            if (a == nullptr || !a->canUseSuggestion || a->originalStart != p->start ||
                a->originalEnd != p->end || a->clipID != clip->id || a->assetID != clip->assetID)
                throw PodcastError(suggestionInvalid);
            cutStart = a->suggestedStart;
            cutEnd = a->suggestedEnd;
            // A suggestion may only widen. For words from 1000 to 2000, 900 to 2100 is accepted,
            // while 1100 to 2100 is refused because the start of the first word would remain.
            if (cutStart > p->start || cutEnd < p->end)
                throw PodcastError(beyondReserves);
        }
        if (!withinReserves(cutStart, cutEnd, *p, *clip))
            throw PodcastError(beyondReserves);

        // Kept words of the same clip may touch the cut but not reach into it.
        auto& kept = current.kept[clip->id];
        // Built once per clip and reused by later proposals on it; this works because removed is
        // already complete.
        if (!kept) {
            std::vector<const TranscriptToken*> keptWords;
            for (const TranscriptToken& t : current.tokens)
                if (t.clipID == clip->id && !removed.contains(t.id()))
                    keptWords.push_back(&t);
            kept = std::make_unique<TranscriptWordImport::WordRetainedIntervals>(std::move(keptWords));
        }
        if (kept->overlaps(cutStart, cutEnd))
            throw PodcastError(touchesKept);

        // Filed by clip rather than cut at once, so that ranges from several proposals can be
        // merged first.
        cuts[clip->id].push_back(EditRange(cutStart, cutEnd));
    }

    Session result = session;
    for (auto& [cutClip, ranges] : cuts) {
        // A copy: clang 14 cannot capture a structured binding in the lambda below.
        const auto clipID = cutClip;
        Track* track = nullptr;
        std::size_t position = 0;
        // Searched afresh in the copy for each clip: the pointers found earlier lead into the
        // session passed in, and replacing one clip by several pieces shifts the positions of
        // those after it.
        for (Track& t : result.tracks.mutableItems()) {
            const auto& clips = std::as_const(t).clips;
            auto it = std::find_if(clips.begin(), clips.end(), [&](const Clip& c) { return c.id == clipID; });
            if (it != clips.end()) {
                track = &t;
                position = static_cast<std::size_t>(it - clips.begin());
                break;
            }
        }
        if (track == nullptr)
            throw PodcastError(clipMissing);

        // Merging looks only at the last merged range, which requires ascending starts. Touching
        // ranges are joined too: 100 to 200, 200 to 300 and 250 to 400 become a single cut from
        // 100 to 400.
        std::stable_sort(ranges.begin(), ranges.end(),
                         [](const EditRange& a, const EditRange& b) { return a.lower < b.lower; });
        std::vector<EditRange> merged;
        for (const EditRange& r : ranges) {
            if (!merged.empty() && r.lower <= merged.back().upper)
                merged.back() = EditRange(merged.back().lower, std::max(merged.back().upper, r.upper));
            else
                merged.push_back(r);
        }

        // The clip is cut alone on a temporary track, so the deletion cannot reach other clips
        // that lie in the same range on the real one.
        Track piece;
        piece.id = Base::UUID::random();
        piece.name = "Akustischer Textschnitt";
        piece.channels = track->channels;
        piece.clips = std::vector<Clip>{std::as_const(track->clips)[position]};
        // Working from the last range to the first keeps the positions of the remaining ranges
        // valid, whatever a cut does to the audio behind it.
        for (auto it = merged.rbegin(); it != merged.rend(); ++it)
            piece = Edits::deleteRange(*it, piece, false);

        std::vector<Clip>& clips = track->clips.mutableItems();
        // The remaining pieces take the clip's old place in the list, so the order of its
        // neighbours is kept. If nothing remains, the clip simply disappears.
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(position));
        const auto& pieces = std::as_const(piece).clips;
        clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(position), pieces.begin(), pieces.end());
    }
    result.validate();
    return result;
}

} // namespace AcousticCutEdits

} // namespace PodcastCore
