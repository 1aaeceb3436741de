// Applying, storing and approving customer rounds, and cutting their words by the text way and the acoustic
// way, against the word-editing studio.

#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCoreTests/Review/CustomerRoundFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

using namespace PodcastCore;
using namespace CustomerRoundFixtures;

namespace {

// The two extremes serve as suggested bounds far outside the material. Subtracting int64Min from a
// word's start would overflow a signed 64-bit number, so the check of the reserves has to refuse
// such input without wrapping round.
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// The texts from here on are compared whole with PodcastError::message(), so a new wording in the
// library needs the same change here. This one belongs to a review whose captured audio reference
// no longer fits the session.
const std::string stale = "Audiozustand seit der Schnittanalyse geändert. Bitte erneut analysieren oder "
                          "Grenzvorschläge ausschalten.";
// Expected in four cases: a proposal without words, a word without a clip id, a track that is gone
// and a clip that is gone.
const std::string missingSource = "Schnittquelle fehlt.";
// Expected when text or span differ, but also when a word id or an assessment id occurs twice and
// no single match is left.
const std::string wordsChanged = "Schnittwunsch passt nicht mehr zu den Quellwörtern.";
// The suggestion is switched on, but its assessment is missing or was made for other bounds or
// another asset.
const std::string suggestionInvalid = "Akustischer Grenzvorschlag ist nicht mehr gültig.";
// A bound may move outwards by up to 576 frames; 577, or one frame inwards, ends in this message.
const std::string beyondReserves = "Schnittvorschlag überschreitet die erlaubten Quellreserven.";
const std::string touchesKept =
    "Schnittvorschlag würde ein beibehaltenes Wort berühren. Originalgrenzen verwenden und vorhören.";
const std::string closed = "Diese Korrekturrunde wurde bereits abgeschlossen.";
const std::string badSelection = "Ungültige Kundenschnittauswahl.";
const std::string notStored = "Korrekturrunde ist nicht gespeichert.";
// One text for two conditions: the stored round is not applied yet, or one of its tasks is still
// pending.
const std::string undecided = "Zuerst die Schnittauswahl übernehmen und alle Aufgaben entscheiden.";
const std::string manifestStale =
    "Clips oder Transkript wurden seit dem Word-Export geändert. Bitte ein neues Word-Dokument exportieren.";

// The encoded text stands for the whole round in comparisons before and after. Its sets are
// written sorted, so equal rounds give equal text.
std::string encodedRound(const CustomerRevision& r) {
    return Base::JSON::encodeText(r);
}

// The operation's message; the session and the round must encode as before.
std::string refusal(const std::function<Session()>& operation, const Session& session,
                    const CustomerRevision& round) {
    // Both texts are taken before the operation runs, because the lambdas passed in work on
    // references to these same objects.
    const std::string sessionBefore = SessionDocument::encode(session);
    const std::string roundBefore = encodedRound(round);
    // Stays in place if nothing is thrown. It equals none of the expected messages, so the
    // caller's comparison then fails with a readable text. An exception of another type is not
    // caught here and fails the test by itself.
    std::string message = "(kein Fehler)";
    try {
        operation();
    } catch (const PodcastError& e) {
        message = e.message();
    }
    // A refused operation must have no effect, so a change made before the throw would show up
    // here.
    EXPECT_EQ(SessionDocument::encode(session), sessionBefore);
    EXPECT_EQ(encodedRound(round), roundBefore);
    return message;
}

// Returns copies, and an empty list for a track that the session does not have.
std::vector<Clip> clipsOf(const Session& s, const Base::UUID& track) {
    for (const auto& t : s.tracks)
        if (t.id == track)
            return std::vector<Clip>(t.clips.begin(), t.clips.end());
    return {};
}

// The kept ranges of the plain clip: [start, end) per piece.
std::vector<std::pair<std::int64_t, std::int64_t>> piecesOf(const Session& s, const Studio& studio) {
    // A cut turns the plain clip into several clips, so the pieces are found by position instead
    // of by clip id. The plain clip fills the first ten seconds of track A; a clip that starts at
    // exactly ten seconds is no longer counted.
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const Clip& c : clipsOf(s, studio.trackA))
        if (c.start < 10 * second)
            out.emplace_back(c.start, c.end());
    return out;
}

} // namespace

// Each row has to get past the checks before its own, so its round is valid up to that point.
// Several rows change the session after the export and still get their own message, not the one
// about a stale export: deleting() leaves that comparison to applying(), saved() and
// validateBaseline().
TEST(AcousticCutEdits, RefusesInTheOrderOfItsChecks) {
    struct Row {
        const char* name;
        std::string message;
        // Builds the round and the session it is cut from.
        std::function<std::pair<CustomerRevision, Session>(Bench&)> build;
    };
    // Word 4's proposal widened by 100 frames on each side.
    auto widened = [](Bench& b,
                      const std::function<void(CustomerRevision&, Session&, WordCutProposal&)>& change) {
        // The change is made to copies of the session and the round, and it may touch either of
        // them.
        WordCutProposal p = Bench::proposal({b.plain(4)});
        Session s = b.studio.session;
        CustomerRevision r = b.round({p});
        change(r, s, r.documents[0].plan.proposals[0]);
        // Looked up again after the change, because inserting a proposal can move the vector's
        // elements and leave the earlier reference dangling. If one was inserted at the front, the
        // assessment is made for that one.
        const WordCutProposal& q = r.documents[0].plan.proposals[0];
        // The audio reference is captured from the session as changed. Captured earlier, it would
        // no longer fit, and the rows would stop at the stale message instead of reaching their
        // own check.
        CustomerRevision reviewed = b.reviewed(r, {b.assessment(q, q.start - 100, q.end + 100)}, s);
        return std::make_pair(reviewed, s);
    };
    const std::vector<Row> rows = {
        {"audio changed since the analysis", stale,
         [](Bench& b) {
             // Moving the start by one frame is enough for make() to switch the suggestion on.
             // Without a suggestion that is on, the review would not be consulted at all.
             WordCutProposal p = Bench::proposal({b.plain(4)});
             CustomerRevision r =
                 b.reviewed(b.round({p}), {b.assessment(p, p.start - 1, p.end)}, b.studio.session);
             Session louder = b.studio.session;
             // The reference was captured before this, so a changed clip gain alone makes the
             // review stale.
             louder.tracks[0].clips[0].gainDB = 2;
             return std::make_pair(r, louder);
         }},
        {"proposal without words", missingSource,
         [&](Bench& b) {
             return widened(b, [](CustomerRevision& r, Session&, WordCutProposal&) {
                 // Has an id, a track and a span but no tokens, and is selected below. The same
                 // proposal is simply passed over when no suggestion is on.
                 WordCutProposal empty;
                 empty.id = Base::UUID::random();
                 empty.trackID = r.documents[0].plan.proposals[0].trackID;
                 empty.start = 0;
                 empty.end = 1;
                 r.documents[0].plan.proposals.insert(r.documents[0].plan.proposals.begin(), empty);
                 r.selected.insert(empty.id);
             });
         }},
        {"first word without clip", missingSource,
         [&](Bench& b) {
             return widened(
                 b, [](CustomerRevision&, Session&, WordCutProposal& p) { p.tokens[0].clipID.reset(); });
         }},
        {"track removed", missingSource,
         [&](Bench& b) {
             return widened(b, [](CustomerRevision&, Session& s, WordCutProposal&) {
                 // The first track is the one that holds the plain clip, so the proposal's words
                 // lose their track.
                 s.tracks.mutableItems().erase(s.tracks.mutableItems().begin());
             });
         }},
        {"clip removed", missingSource,
         [&](Bench& b) {
             return widened(b, [](CustomerRevision&, Session& s, WordCutProposal&) {
                 // Here the track stays and only the plain clip goes.
                 s.tracks[0].clips.mutableItems().erase(s.tracks[0].clips.mutableItems().begin());
             });
         }},
        {"word text differs", wordsChanged,
         [&](Bench& b) {
             return widened(
                 b, [](CustomerRevision&, Session&, WordCutProposal& p) { p.tokens[0].text = "anders"; });
         }},
        {"span differs", wordsChanged,
         [&](Bench& b) {
             // The words still match, but the proposal now ends one frame after its last word. The
             // assessment is made from the changed proposal and agrees with it, so the span is the
             // only thing wrong.
             return widened(b, [](CustomerRevision&, Session&, WordCutProposal& p) { p.end += 1; });
         }},
        {"repeated word ids on the track", wordsChanged,
         [&](Bench& b) {
             return widened(b, [](CustomerRevision&, Session& s, WordCutProposal&) {
                 // A second clip of the same id plays the same words again.
                 Clip again = s.tracks[0].clips[0];
                 // At 40 seconds the copy does not lie over the original; the repeated ids alone
                 // cause the refusal.
                 again.start = 40 * second;
                 s.tracks[0].clips.mutableItems().push_back(again);
             });
         }},
        {"repeated assessment ids", wordsChanged,
         [](Bench& b) {
             // Both assessments carry the proposal's id, so looking one up by id would be
             // ambiguous. The first one moves a bound and thereby switches the suggestion on.
             WordCutProposal p = Bench::proposal({b.plain(4)});
             CustomerRevision r = b.reviewed(
                 b.round({p}), {b.assessment(p, p.start - 1, p.end), b.assessment(p, p.start, p.end)},
                 b.studio.session);
             return std::make_pair(r, b.studio.session);
         }},
        {"suggestion without assessment", suggestionInvalid,
         [](Bench& b) {
             // The only assessment belongs to word 6, which is not in the round. Word 4's id is
             // then put into useSuggestions by hand, since make() takes ids only from the
             // assessments it is given.
             WordCutProposal p = Bench::proposal({b.plain(4)});
             WordCutProposal other = Bench::proposal({b.plain(6)});
             CustomerRevision r = b.reviewed(b.round({p}), {b.assessment(other, other.start - 1, other.end)},
                                             b.studio.session);
             r.acousticReview->useSuggestions.insert(p.id);
             return std::make_pair(r, b.studio.session);
         }},
        {"assessment made for other bounds", suggestionInvalid,
         [](Bench& b) {
             WordCutProposal p = Bench::proposal({b.plain(4)});
             AcousticCutAssessment a = b.assessment(p, p.start - 1, p.end);
             // One frame off the proposal's end: the suggestion is on, but it was calculated for a
             // different cut.
             a.originalEnd -= 1;
             CustomerRevision r = b.reviewed(b.round({p}), {a}, b.studio.session);
             return std::make_pair(r, b.studio.session);
         }},
        {"assessment made for another asset", suggestionInvalid,
         [](Bench& b) {
             WordCutProposal p = Bench::proposal({b.plain(4)});
             AcousticCutAssessment a = b.assessment(p, p.start - 1, p.end);
             a.assetID = b.studio.assetB;
             CustomerRevision r = b.reviewed(b.round({p}), {a}, b.studio.session);
             return std::make_pair(r, b.studio.session);
         }},
        {"suggestion one frame inside", beyondReserves,
         [](Bench& b) {
             // The end moves outwards by an acceptable 10 frames, so the start, one frame inside
             // the word, must be what is refused.
             WordCutProposal p = Bench::proposal({b.plain(4)});
             return std::make_pair(
                 b.reviewed(b.round({p}), {b.assessment(p, p.start + 1, p.end + 10)}, b.studio.session),
                 b.studio.session);
         }},
        {"widened by 577 frames", beyondReserves,
         [](Bench& b) {
             // One frame more than the 576 that the widening test accepts, which fixes the limit
             // from both sides.
             WordCutProposal p = Bench::proposal({b.plain(4)});
             return std::make_pair(
                 b.reviewed(b.round({p}), {b.assessment(p, p.start - 577, p.end)}, b.studio.session),
                 b.studio.session);
         }},
        {"suggested start at INT64_MIN", beyondReserves,
         [](Bench& b) {
             // The distance from the original start does not fit into 64 bits and must not wrap to
             // a small or negative number that would pass.
             WordCutProposal p = Bench::proposal({b.plain(4)});
             return std::make_pair(
                 b.reviewed(b.round({p}), {b.assessment(p, int64Min, p.end)}, b.studio.session),
                 b.studio.session);
         }},
        {"suggested end at INT64_MAX", beyondReserves,
         [](Bench& b) {
             WordCutProposal p = Bench::proposal({b.plain(4)});
             return std::make_pair(
                 b.reviewed(b.round({p}), {b.assessment(p, p.start, int64Max)}, b.studio.session),
                 b.studio.session);
         }},
        {"words running into the next clip", beyondReserves,
         [](Bench& b) {
             // The moved clip's first words and the repeat clip's first word: the cut leaves its clip.
             std::vector<TranscriptToken> tokens;
             // The size conditions let each loop take one word only: the first of the moved clip,
             // then the first of the repeat clip.
             for (const auto& w : b.words)
                 if (w.clipID == b.studio.movedClip && tokens.empty())
                     tokens.push_back(w);
             for (const auto& w : b.words)
                 if (w.clipID == b.studio.repeatClip && tokens.size() == 1)
                     tokens.push_back(w);
             WordCutProposal p = Bench::proposal(tokens);
             // This proposal is here for its suggestion, which sends the whole round the acoustic
             // way. The proposal across two clips has no assessment and is checked with its
             // original bounds.
             WordCutProposal q = Bench::proposal({b.plain(2)});
             CustomerRevision r =
                 b.reviewed(b.round({p, q}), {b.assessment(q, q.start - 5, q.end)}, b.studio.session);
             return std::make_pair(r, b.studio.session);
         }},
        {"widening into a kept word", touchesKept,
         [](Bench& b) {
             Session s = b.studio.session;
             // Word 3 ends 100 frames before word 4 starts.
             s.sourceTranscripts[0].words[3].end = s.sourceTranscripts[0].words[4].start - 100;
             // Read from the edited session, so that the proposal is made of the words that the
             // cut will find there.
             const TranscriptToken four = TranscriptEdits::tokens(s, b.studio.trackA)[4];
             WordCutProposal p = Bench::proposal({four});
             return std::make_pair(b.reviewed(b.round({p}), {b.assessment(p, p.start - 101, p.end)}, s), s);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new bench for each row, because the builders receive it by mutable reference.
        Bench bench;
        auto [round, session] = row.build(bench);
        // The init-captures give the lambda ordinary references; C++17 does not allow structured
        // bindings to be captured directly.
        const auto deleting = [&, &round = round, &session = session] {
            return AcousticCutEdits::deleting(round, session);
        };
        EXPECT_EQ(refusal(deleting, session, round), row.message);
    }
}

// Three cuts in the plain clip leave four pieces. Only p is widened, by the full 576 frames (12 ms
// at 48,000 per second) on both sides; the others are cut at their word bounds.
TEST(AcousticCutEdits, WidensToChosenSuggestionsWithinTheReserves) {
    Bench b;
    const WordCutProposal p = Bench::proposal({b.plain(4)});
    const WordCutProposal q = Bench::proposal({b.plain(6)});
    const WordCutProposal plain = Bench::proposal({b.plain(8)});
    // 576 frames on both sides of p; q with its suggestion switched off; plain without an assessment.
    CustomerRevision r = b.reviewed(
        b.round({p, q, plain}),
        {b.assessment(p, p.start - 576, p.end + 576), b.assessment(q, q.start - 9, q.end)}, b.studio.session);
    // Removes the choice but keeps the assessment, which must then have no influence.
    r.acousticReview->useSuggestions.erase(q.id);
    const Session before = b.studio.session;
    const Session cut = AcousticCutEdits::deleting(r, before);
    EXPECT_EQ(
        piecesOf(cut, b.studio),
        (std::vector<std::pair<std::int64_t, std::int64_t>>{
            {0, p.start - 576}, {p.end + 576, q.start}, {q.end, plain.start}, {plain.end, 10 * second}}));
    // Clips after the cut, and the other track, keep their places; transcripts stay.
    const auto after = clipsOf(cut, b.studio.trackA);
    // Counted from the end, since the number of pieces in front of these two clips depends on the
    // cuts. Being equal to the originals, they have not moved up to close the gaps.
    EXPECT_EQ(after[after.size() - 2], clipsOf(before, b.studio.trackA)[1]);
    EXPECT_EQ(after.back(), clipsOf(before, b.studio.trackA)[2]);
    EXPECT_EQ(clipsOf(cut, b.studio.trackB), clipsOf(before, b.studio.trackB));
    EXPECT_EQ(cut.sourceTranscripts, before.sourceTranscripts);
    EXPECT_EQ(before, b.studio.session);
}

// With a distance of 0 the first cut ends where the next begins, and no empty clip may remain.
// With 1, a clip of a single frame has to survive.
TEST(AcousticCutEdits, TouchingCutsMergeAndCutsOneFrameApartLeaveAPiece) {
    for (std::int64_t apart : {0, 1}) {
        SCOPED_TRACE(apart);
        // Word 3 starts `apart` frames after word 2 ends; a kept word 5 ends where word 6's cut starts.
        Bench b([&](Studio& s) {
            auto& w = s.session.sourceTranscripts[0].words;
            w[3].start = w[2].end + apart;
            w[5].end = w[6].start;
        });
        const WordCutProposal p = Bench::proposal({b.plain(2)});
        const WordCutProposal q = Bench::proposal({b.plain(3)});
        const WordCutProposal touching = Bench::proposal({b.plain(6)});
        // The proposals are given out of time order on purpose, and the result must not depend on
        // it. The suggestion of 3 frames sends the round the acoustic way.
        CustomerRevision r =
            b.reviewed(b.round({q, p, touching}), {b.assessment(p, p.start - 3, p.end)}, b.studio.session);
        const Session cut = AcousticCutEdits::deleting(r, b.studio.session);
        std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{0, p.start - 3}};
        if (apart == 1)
            expected.emplace_back(p.end, q.start);
        // Word 5 ends at the very frame where this cut starts. Ranges exclude their end, so that
        // does not count as touching a kept word.
        expected.emplace_back(q.end, touching.start);
        expected.emplace_back(touching.end, 10 * second);
        EXPECT_EQ(piecesOf(cut, b.studio), expected);
    }
}

TEST(AcousticCutEdits, TextWayCutsEachWordOnceAndIgnoresProposalsWithoutWords) {
    Bench b;
    // Word 3 is asked for by two proposals and must still be cut once.
    const WordCutProposal p = Bench::proposal({b.plain(2), b.plain(3)});
    const WordCutProposal twice = Bench::proposal({b.plain(3)});
    WordCutProposal empty;
    empty.id = Base::UUID::random();
    empty.trackID = b.studio.trackA;
    empty.end = 1;
    // A review whose suggestions are all off is not consulted, not even for its fingerprint.
    CustomerRevision r =
        b.reviewed(b.round({p, twice, empty}), {b.assessment(p, p.start - 5, p.end)}, b.studio.session);
    r.acousticReview->useSuggestions.clear();
    Session changed = b.studio.session;
    // With a suggestion switched on, this change of volume would be up against the captured audio
    // reference.
    changed.tracks[1].volumeDB = -6;
    const Session cut = AcousticCutEdits::deleting(r, changed);
    // The comparison passes the words in reverse order, so neither way may depend on the order of
    // the list.
    EXPECT_EQ(piecesOf(cut, b.studio),
              piecesOf(TranscriptEdits::deleting({b.plain(3), b.plain(2)}, changed), b.studio));
    EXPECT_EQ(piecesOf(cut, b.studio).size(), 2u); // neighbouring words go as one run

    // With no words to cut, the session comes back equal in all its parts.
    CustomerRevision nothing = b.round({empty});
    EXPECT_EQ(AcousticCutEdits::deleting(nothing, changed), changed);
}

TEST(CustomerRevision, ApplyingStoresTheRoundAsAppliedWithItsCuts) {
    Bench b;
    WordCutProposal warned = Bench::proposal({b.plain(5)});
    warned.warning = "Wort überlappt";
    const WordCutProposal p = Bench::proposal({b.plain(2)});
    CustomerRevision r = b.round({p, warned});
    // The default selection leaves out the proposal with a warning; without this check the
    // insertion below would prove nothing.
    ASSERT_EQ(r.selected, (std::set<Base::UUID>{p.id}));
    r.selected.insert(warned.id); // warned or conflicting proposals may be chosen by hand

    // Returns a new session that holds the cuts and the stored round together; the bench's session
    // stays as it was and is used again below.
    const Session applied = r.applying(b.studio.session);
    ASSERT_EQ(applied.customerRevisions.size(), 1u);
    const CustomerRevision& stored = applied.customerRevisions[0];
    EXPECT_EQ(stored.state, CustomerReviewState::applied);
    EXPECT_EQ(stored.appliedCuts, 2);
    EXPECT_EQ(stored.documents, r.documents);
    EXPECT_EQ(piecesOf(applied, b.studio),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{
                  {0, p.start}, {p.end, warned.start}, {warned.end, 10 * second}}));
    // Applying it again, stored or not.
    EXPECT_EQ(refusal([&] { return stored.applying(applied); }, applied, stored), closed);
    EXPECT_EQ(refusal([&] { return stored.applying(b.studio.session); }, b.studio.session, stored), closed);

    // A second customer kept word 2: the proposal conflicts, and chosen by hand it is cut all the same.
    CustomerRevision twoCustomers = b.round({p});
    // round({}) gives a document with the same manifest and no proposals. The selection was worked
    // out before it was added, so p is still selected although it now conflicts.
    twoCustomers.documents.push_back(b.round({}).documents[0]);
    const Session conflicting = twoCustomers.applying(b.studio.session);
    EXPECT_EQ(piecesOf(conflicting, b.studio),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, p.start}, {p.end, 10 * second}}));
    EXPECT_EQ(conflicting.customerRevisions[0].appliedCuts, 1);

    // An empty selection stores the round without touching the audio.
    CustomerRevision none = b.round({p});
    // Accepting nothing is a valid decision: the round closes with 0 cuts.
    none.selected.clear();
    const Session kept = none.applying(b.studio.session);
    EXPECT_EQ(kept.tracks, b.studio.session.tracks);
    EXPECT_EQ(kept.customerRevisions[0].appliedCuts, 0);
    EXPECT_EQ(kept.customerRevisions[0].state, CustomerReviewState::applied);
}

TEST(CustomerRevision, RefusesSelectionsAndSessionsThatDoNotFit) {
    Bench b;
    const WordCutProposal p = Bench::proposal({b.plain(2)});
    WordCutProposal noAsset = Bench::proposal({b.plain(3)});
    // A word without an asset cannot be cut, so its proposal may be part of the plan but not of
    // the selection.
    noAsset.tokens[0].assetID.reset();
    CustomerRevision unappliable = b.round({p, noAsset});
    unappliable.selected.insert(noAsset.id);
    CustomerRevision unknown = b.round({p});
    // An id that belongs to no proposal of the round.
    unknown.selected.insert(Base::UUID::random());
    const Session& s = b.studio.session;
    EXPECT_EQ(refusal([&] { return unappliable.applying(s); }, s, unappliable), badSelection);
    EXPECT_EQ(refusal([&] { return unknown.applying(s); }, s, unknown), badSelection);

    Session moved = s;
    // The proposal's word lies in the first clip and is unaffected; the manifest covers the whole
    // export, so moving another clip is enough for a refusal.
    moved.tracks[0].clips[1].start += second;
    const CustomerRevision r = b.round({p});
    EXPECT_EQ(refusal([&] { return r.applying(moved); }, moved, r), manifestStale);
    EXPECT_EQ(refusal([&] { return r.saved(moved); }, moved, r), manifestStale);
    EXPECT_EQ(refusal(
                  [&] {
                      // This method gives no session back, so the lambda returns one itself to fit
                      // the signature that refusal() expects.
                      r.validateBaseline(moved);
                      return moved;
                  },
                  moved, r),
              manifestStale);
}

TEST(CustomerRevision, SavingReplacesTheStoredCopyAtTheEndOfTheList) {
    Bench b;
    const CustomerRevision first = b.round({Bench::proposal({b.plain(2)})});
    // The local name hides the fixtures' time constant within this test.
    const CustomerRevision second = b.round({Bench::proposal({b.plain(3)})});
    Session s = second.saved(first.saved(b.studio.session));
    // The list goes from first, second to second, first: the copy with the same id is removed and
    // the new one appended, so the size stays 2.
    s = first.saved(s);
    ASSERT_EQ(s.customerRevisions.size(), 2u);
    EXPECT_EQ(s.customerRevisions[0], second);
    EXPECT_EQ(s.customerRevisions[1], first);
    EXPECT_EQ(s.tracks, b.studio.session.tracks);
}

TEST(CustomerRevision, StorageLimitsRefuseTheResult) {
    Bench b;
    const CustomerRevision r = b.round({Bench::proposal({b.plain(2)})});
    Session full = b.studio.session;
    std::vector<CustomerRevision> rounds;
    for (int i = 0; i < 100; ++i) {
        CustomerRevision old = r;
        // Each stored round needs its own id, different from that of r. Saving r then has to add
        // entry 101 instead of replacing one.
        old.id = Base::UUID::random();
        rounds.push_back(old);
    }
    full.customerRevisions = rounds;
    EXPECT_EQ(refusal([&] { return r.saved(full); }, full, r),
              "Zu viele gespeicherte Kundenkorrekturen. Alte Runden vor neuen Importen entfernen.");
    EXPECT_EQ(refusal([&] { return r.applying(full); }, full, r),
              "Zu viele gespeicherte Kundenkorrekturen. Alte Runden vor neuen Importen entfernen.");

    // A document of more than 50 MB: long comments in a stored round.
    CustomerRevision heavy = r;
    // With the id of r, this round would be replaced on saving and its size would vanish with it.
    heavy.id = Base::UUID::random();
    // 450 messages of 120,000 characters come to 54,000,000 bytes, over the limit before anything
    // else is counted.
    for (int i = 0; i < 450; ++i)
        heavy.tasks.push_back(
            CustomerReviewTask::make("Kunde.docx", "Anna", std::string(120000, 'x'), std::nullopt, 0, 0, {}));
    Session large = b.studio.session;
    large.customerRevisions = std::vector<CustomerRevision>{heavy};
    EXPECT_EQ(refusal([&] { return r.saved(large); }, large, r),
              "Projektbeschreibung überschreitet 50 MB. Alte Korrekturrunden oder Prüfberichte entfernen und "
              "erneut sichern.");
}

// Goes through the refusals in the order of the work: not stored, stored but not applied, applied
// with an open task.
TEST(CustomerRevision, ApprovalNeedsTheStoredRoundAppliedAndDecided) {
    Bench b;
    CustomerRevision r = b.round({Bench::proposal({b.plain(2)})});
    r.tasks = {CustomerReviewTask::make("Kunde.docx", "Anna", "Bitte prüfen", std::nullopt, 0, 0, {})};
    const Session& s = b.studio.session;
    EXPECT_EQ(refusal([&] { return r.approved(s); }, s, r), notStored);

    const Session pendingStored = r.saved(s);
    EXPECT_EQ(refusal([&] { return r.approved(pendingStored); }, pendingStored, r), undecided);
    const Session applied = r.applying(s);
    // The stored copy's task is still pending, whatever the value passed in says.
    CustomerRevision decided = applied.customerRevisions[0];
    decided.tasks[0].state = CustomerTaskState::completed;
    // The decided value is not written back; approved() looks the round up in the session and goes
    // by the stored copy.
    EXPECT_EQ(refusal([&] { return decided.approved(applied); }, applied, decided), undecided);

    Session ready = applied;
    // A dismissed task counts as decided, just as a completed one would.
    ready.customerRevisions[0].tasks[0].state = CustomerTaskState::dismissed;
    // r itself still has a pending state and a pending task, so it only tells approved() which
    // stored round is meant.
    const Session approved = r.approved(ready);
    const CustomerRevision& stored = approved.customerRevisions[0];
    ASSERT_TRUE(stored.studioApproval);
    EXPECT_EQ(stored.studioApproval->audioReference, AudioVerificationReference::capture(ready));
    // The approval is part of the session it vouches for, so adding it must not alter the captured
    // audio reference.
    EXPECT_TRUE(stored.studioApproval->matches(approved));
    EXPECT_EQ(stored.state, CustomerReviewState::applied);
    // With the approval taken off again, the stored round must equal the earlier one: approving
    // changes nothing else in it.
    CustomerRevision withoutApproval = stored;
    withoutApproval.studioApproval.reset();
    EXPECT_EQ(withoutApproval, ready.customerRevisions[0]);
    // Approving again replaces the approval, in place.
    const Session again = r.approved(approved);
    EXPECT_EQ(again.customerRevisions.size(), 1u);
    // Not strictly greater, since two calls in quick succession may read the same time.
    EXPECT_GE(again.customerRevisions[0].studioApproval->date.secondsSinceReference,
              stored.studioApproval->date.secondsSinceReference);
}

TEST(AcousticReview, AuditionRangesAroundTheCutOrEachEdge) {
    using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        std::int64_t start, end;
        Ranges ranges;
    };
    // The margin is 48,000 frames on each side. Up to a length of 144,000 there is one range:
    // 100,000 - 48,000 = 52,000 to 244,000 + 48,000 = 292,000. One frame longer, and each edge
    // gets its own range, 52,000 to 148,000 and 196,001 to 292,001. Results below 0 become 0, and
    // an end that would overflow becomes INT64_MAX. The reversed pair is not swapped: 50,000 -
    // 48,000 and 40,000 + 48,000 are already in order.
    const std::vector<Case> cases = {
        {100'000, 244'000, {{52'000, 292'000}}},                     // exactly three seconds: one range
        {100'000, 244'001, {{52'000, 148'000}, {196'001, 292'001}}}, // one frame more: two
        {10'000, 20'000, {{0, 68'000}}},                             // before the start is 0
        {19'200, 163'200, {{0, 211'200}}},                           // 0.4 s in, 3 s long
        {19'200, 163'201, {{0, 67'200}, {115'201, 211'201}}},
        {50'000, 40'000, {{2'000, 88'000}}},                            // reversed: one range, ordered
        {INT64_MAX - 10, INT64_MAX, {{INT64_MAX - 48'010, INT64_MAX}}}, // saturated at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " … " << c.end);
        // Turned into pairs so that number, order and bounds of the ranges are compared in one
        // step.
        Ranges got;
        for (const auto& r : PodcastCore::AcousticReview::auditionRanges(c.start, c.end))
            got.emplace_back(r.lower, r.upper);
        EXPECT_EQ(got, c.ranges);
    }
}
