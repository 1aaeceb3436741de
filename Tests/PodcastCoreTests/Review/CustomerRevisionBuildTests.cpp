// Building a customer round from its documents: refusals, tasks, conflicts between customers and the initial
// selection, and a task's preview marker, against the word-editing studio.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCoreTests/Review/CustomerRoundFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace PodcastCore;
using namespace CustomerRoundFixtures;

namespace {

// Returns the refusal's text, or an empty string when f runs through. Other exception types pass
// on to the test framework.
std::string failure(const std::function<void()>& f) {
    try {
        f();
        return "";
    } catch (const PodcastError& error) {
        return error.message();
    }
}

// Builds one customer's answer to the bench's export. Manifest and export ID come from the same
// source, so they agree. An empty proposal list stands for a customer who received the words and
// cut none.
CustomerWordDocument document(const Bench& bench, std::vector<WordCutProposal> proposals,
                              const std::string& name = "Kunde.docx") {
    WordCutPlan plan;
    plan.proposals = std::move(proposals);
    plan.manifest = bench.manifest;
    plan.exportID = bench.manifest.exportID;
    return CustomerWordDocument::make(name, std::move(plan));
}

// The same cut under another ID, as a second customer would propose it.
WordCutProposal copyWithNewID(WordCutProposal p) {
    p.id = Base::UUID::random();
    return p;
}

} // namespace

TEST(CustomerRevisionBuild, RefusesNoDocumentsNineDocumentsAndDuplicateProposals) {
    Bench bench;
    const std::string count = "Bitte ein bis acht Word-Dateien gemeinsam einlesen.";
    EXPECT_EQ(failure([] { CustomerRevision::make({}); }), count);
    // The documents carry no proposals, so their number is the only reason to refuse them. Eight
    // copies pass below, which makes the upper limit inclusive.
    EXPECT_EQ(failure([&] { CustomerRevision::make(std::vector(9, document(bench, {}))); }), count);
    EXPECT_EQ(CustomerRevision::make(std::vector(8, document(bench, {}))).documents.size(), 8u);

    const auto cut = Bench::proposal({bench.plain(1)});
    // The repeat is found by proposal ID, whether it lies in two documents or, as in the last
    // case, twice within one.
    const auto twice = document(bench, {cut});
    EXPECT_EQ(failure([&] { CustomerRevision::make({twice, twice}); }), "Doppelte Schnittvorschläge.");
    EXPECT_EQ(failure([&] {
                  CustomerRevision::make({document(bench, {cut, cut})});
              }),
              "Doppelte Schnittvorschläge.");
}

// Five tasks result: one from the comment without words, two from the comment spanning two clips,
// one from the import issue and one from the warned proposal. The plain cut needs no attention and
// gives no task.
TEST(CustomerRevisionBuild, TasksComeFromCommentsPerClipThenIssuesThenWarnedProposals) {
    Bench bench;
    auto doc = document(bench, {}, "Anna.docx");
    WordCutPlan& plan = doc.plan;
    plan.changeAuthors = {"Anna", "Bert"};
    // The words are handed over as late, other, early, so the sorted result below cannot come from
    // the input order.
    const auto& late = bench.plain(4);
    const auto& early = bench.plain(2);
    const auto other = TranscriptEdits::tokens(bench.studio.session, bench.studio.trackB).front();
    plan.comments = {
        WordCustomerComment{Base::UUID::random(), "Kundin", "Allgemein", {}},
        WordCustomerComment{Base::UUID::random(), "Kundin", "Zwei Spuren", {late, other, early}}};
    plan.issues = {
        WordImportIssue{Base::UUID::random(), std::nullopt, 0, 0, "Eingefügter Text", std::nullopt}};
    auto warned = Bench::proposal({bench.plain(6)});
    warned.warning = "Wort geändert";
    const auto plainCut = Bench::proposal({bench.plain(8)});
    plan.proposals = {warned, plainCut};

    const CustomerRevision round = CustomerRevision::make({doc});
    ASSERT_EQ(round.tasks.size(), 5u);
    EXPECT_EQ(round.state, CustomerReviewState::pending);
    EXPECT_FALSE(round.tasks[0].trackID);
    EXPECT_EQ(round.tasks[0].message, "Allgemein");
    // The comment over two clips: its words of track A sorted by time, then track B's word.
    EXPECT_EQ(round.tasks[1].tokens, (std::vector<TranscriptToken>{early, late}));
    EXPECT_EQ(round.tasks[1].start, early.start);
    EXPECT_EQ(round.tasks[1].end, late.end);
    EXPECT_EQ(round.tasks[2].message, "Zwei Spuren");
    EXPECT_EQ(round.tasks[2].trackID, other.trackID);
    // The issue names no author, so the task lists the document's change authors, joined by a
    // comma.
    EXPECT_EQ(round.tasks[3].author, "Anna, Bert");
    EXPECT_TRUE(round.tasks[3].tokens.empty());
    // The warning comes first, then the proposal's own text, so the reader sees what was changed.
    EXPECT_EQ(round.tasks[4].message, "Wort geändert · " + warned.text);
    EXPECT_EQ(round.tasks[4].document, "Anna.docx");
    for (const auto& task : round.tasks)
        EXPECT_EQ(task.state, CustomerTaskState::pending);
    // A proposal with a warning starts unselected; the customer's cut is not applied by default
    // until someone has looked at it.
    EXPECT_EQ(round.selected, std::set<Base::UUID>{plainCut.id});
}

TEST(CustomerRevisionBuild, AWordOneCustomerCutsAndAnotherKeptConflictsAndStartsUnselected) {
    Bench bench;
    const auto w = Bench::proposal({bench.plain(3)});
    const auto single = CustomerRevision::make({document(bench, {w})});
    EXPECT_TRUE(single.conflictingProposalIDs().empty());
    EXPECT_EQ(single.selected, std::set<Base::UUID>{w.id});

    // The second customer kept the word.
    const auto disagree = CustomerRevision::make({document(bench, {w}), document(bench, {})});
    // A conflict arises when another document's manifest lists the word but its proposals do not
    // cut it. The disputed cut is then left out of the initial selection.
    EXPECT_EQ(disagree.conflictingProposalIDs(), std::set<Base::UUID>{w.id});
    EXPECT_TRUE(disagree.selected.empty());

    // Both cut it.
    const auto other = copyWithNewID(w);
    const auto agree = CustomerRevision::make({document(bench, {w}), document(bench, {other})});
    EXPECT_TRUE(agree.conflictingProposalIDs().empty());
    // Two proposals for one word remain separate entries, and both are selected.
    EXPECT_EQ(agree.selected, (std::set<Base::UUID>{w.id, other.id}));

    // The second export did not hold the word at all.
    auto narrow = document(bench, {});
    // Takes the word out of the second manifest. A customer who was not shown the word cannot have
    // kept it, so there is no conflict.
    std::erase_if(narrow.plan.manifest.anchors,
                  [&](const WordAnchor& a) { return a.token == bench.plain(3); });
    EXPECT_TRUE(CustomerRevision::make({document(bench, {w}), narrow}).conflictingProposalIDs().empty());
}

TEST(CustomerRevisionBuild, ATaskMarkerIsAnchoredThroughTheFirstStoredExportListingItsWord) {
    Bench bench;
    Session session = bench.studio.session;
    const TranscriptToken& w = bench.plain(2);
    // The task's times are chosen by hand and do not follow the word's own, which makes the
    // arithmetic below easy to trace.
    auto task = CustomerReviewTask::make("K.docx", "Kundin", "Hier", w.trackID, 50000, 52000, {w});

    auto round = CustomerRevision::make({document(bench, {})});
    // Alters the clip in the stored manifest and not in the session, so the result shows that the
    // marker uses the clip as it was at export.
    auto& clip = round.documents[0].plan.manifest.reference.tracks[0].clips;
    for (auto& c : clip)
        if (c.id == *w.clipID) {
            c.start = 48000;
            c.offset = 96000;
        }
    session.customerRevisions = {round};
    auto marker = task.reviewMarker(session);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->stage, AutopilotStageKind::transcription);
    EXPECT_EQ(marker->reason, ReviewReason::analysis);
    EXPECT_EQ(marker->message, "Hier");
    EXPECT_EQ(marker->sourceClipID, w.clipID);
    ASSERT_TRUE(marker->sourceRange);
    // Source position is the task's time less the clip's start plus its offset: 50000 - 48000 +
    // 96000 = 98000, and 52000 gives 100000.
    EXPECT_EQ(marker->sourceRange->start, 98000);
    EXPECT_EQ(marker->sourceRange->end, 100000);
    EXPECT_FALSE(marker->sourceWordID);

    // Bounds before the clip's start are raised to 0.
    task.start = 1000;
    task.end = 2000;
    for (auto& c : session.customerRevisions[0].documents[0].plan.manifest.reference.tracks[0].clips)
        if (c.id == *w.clipID) {
            c.start = 5000;
            c.offset = 0;
        }
    EXPECT_EQ(task.reviewMarker(session)->sourceRange->end, 0);

    // A word that differs in its confidence finds no export; no track gives no marker at all.
    task.tokens[0].confidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(task.reviewMarker(session)->sourceRange);
    task.trackID.reset();
    EXPECT_FALSE(task.reviewMarker(session));

    // The first export listing the word decides, even without the clip.
    auto withoutClip = round;
    withoutClip.id = Base::UUID::random();
    // Only the clips go; the manifest still lists the word. The search therefore stops at this
    // round and does not fall back to the second one, which does have the clip.
    for (auto& t : withoutClip.documents[0].plan.manifest.reference.tracks)
        t.clips.clear();
    session.customerRevisions = {withoutClip, round};
    // A new task, because the earlier one has lost its track and holds the NaN confidence.
    auto first = CustomerReviewTask::make("K.docx", "", "x", w.trackID, w.start, w.end, {w});
    EXPECT_FALSE(first.reviewMarker(session)->sourceRange);
}
