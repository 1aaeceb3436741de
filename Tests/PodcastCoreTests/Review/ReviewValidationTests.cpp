/*
 * Checks three session validators, for autopilot data, customer rounds and delivery reports,
 * against tables of small changes to a valid session. Each table row alters its own copy of the
 * base session through a callback, and expectCases compares the outcome with the exact error text
 * or with acceptance. Many rows come in pairs around a limit, one on the last accepted value and
 * one just past it. Rows with two faults at once fix the order of the checks, because the message
 * tells which rule was reached first. The base sessions must therefore stay valid, or rows would
 * fail for reasons unrelated to their change.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/ReviewValidation.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCoreTests/Transcript/TranscriptFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

using namespace PodcastCore;
using TranscriptFixtures::samplePlan;
using TranscriptFixtures::testID;

namespace {

// A row: one change of a valid session and the message it must fail with (none: it stays valid).
struct Case {
    // Goes into the scoped trace, so a failure names its row even though all rows share the same
    // assertion lines.
    const char* name;
    // A plain function pointer, so row lambdas cannot capture. They reach their data through the
    // constants and helpers at namespace scope.
    void (*change)(Session&);
    // A null pointer means that the changed session must be accepted.
    const char* message;
};

// Runs the rows one after the other and reports failures without stopping, so one broken row does
// not hide the next. Only PodcastError counts as a refusal; an exception of another type is not
// caught here and ends the whole table.
void expectCases(const Session& base, void (*validate)(const Session&), std::span<const Case> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per row keeps changes from adding up, so rows can be reordered, added or
        // removed freely.
        Session session = base;
        c.change(session);
        try {
            validate(session);
            // Reached only when the validator did not throw, which is right just for rows without
            // a message.
            if (c.message)
                ADD_FAILURE() << "accepted, expected \"" << c.message << "\"";
        } catch (const PodcastError& e) {
            if (c.message)
                EXPECT_EQ(e.message(), c.message);
            else
                ADD_FAILURE() << "refused with \"" << e.message() << "\"";
        }
    }
}

std::string bytes(std::size_t n) {
    return std::string(n, 'x');
}
// Each "ü" takes two bytes in UTF-8, so 500 of them make 1,000 bytes but only 500 characters.
// Limits tested with this text are thereby shown to count bytes: one more ASCII letter gives 1,001
// and must be refused.
std::string umlauts(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i)
        s += "\xC3\xBC";
    return s;
}

// Length of both assets. The clips and the source range of the base session cover it completely,
// so moving any of them by one frame crosses the end.
constexpr std::int64_t assetFrames = 480'000;
const Base::UUID monoAsset = testID(1, 0x11);
const Base::UUID stereoAsset = testID(2, 0x11);
const Base::UUID speakerTrack = testID(1, 0x12);
const Base::UUID otherTrack = testID(2, 0x12);

// The random id keeps clips apart. The trailing zeros are values that the rows here never vary.
Clip clipOn(Base::UUID asset, std::int64_t start, std::int64_t offset, std::int64_t length) {
    return Clip::make(Base::UUID::random(), asset, "Clip", start, offset, length, 0, 0, 0);
}

// Builds the valid starting point for the autopilot rows. Every list that a row indexes has at
// least one element, and the helpers below rely on that.
Session autopilotSession() {
    Session s;
    s.assets = {AudioAsset::make(monoAsset, "A.f32", "Mono", assetFrames, 1, {}),
                AudioAsset::make(stereoAsset, "B.f32", "Stereo", assetFrames, 2, {})};
    s.tracks = {Track::make(speakerTrack, "Sprecher", 0, 1, 0, 0, 0, false, false, false, 0),
                Track::make(otherTrack, "Gast", 0, 1, 0, 0, 0, false, false, false, 0)};
    // Two points on different frames with gains inside the range. Rows push one gain to 36.5 or
    // one frame to -1 to get the range message.
    s.masterAutomation = {GainPoint{0, -3}, GainPoint{48000, 0}};
    s.transcripts = {TrackTranscript::make(speakerTrack, "Anna", "Lokal", "de-DE",
                                           {TranscriptWord{testID(1, 0x13), "Hallo", 0, 100, 0.5}}, false)};
    // The marker covers 10 to 20, which makes an end of 9 the nearest value that lies before its
    // start.
    ReviewMarker marker = ReviewMarker::make(AutopilotStageKind::transcription, speakerTrack, 10, 20,
                                             ReviewReason::lowWordConfidence, "Unsicheres Wort");
    // Covers the asset exactly, from 0 to 480,000. An end of 480,001 is the first one that no
    // longer fits.
    marker.sourceRange = TranscriptSourceRange{monoAsset, 0, assetFrames};
    s.reviewMarkers = {marker};

    AutopilotRun run;
    // The default preset has to pass validation by itself, since the "valid" row runs with it
    // unchanged.
    run.preset = ShowPreset{};
    // The baseline clip is deliberately looser than an aligned clip: it sits on the stereo asset
    // and starts at -5, and the base session is still valid. The same two properties are refused
    // for aligned clips, so the two clip checks must not be merged into one.
    run.baseline = {
        TrackBaseline{speakerTrack, {clipOn(stereoAsset, -5, 0, assetFrames)}, {GainPoint{0, 1}}}};
    // The aligned clip lies on the mono asset and uses all of its frames from offset 0. An offset
    // of 1 with the same length would end at 480,001 and is refused.
    run.syncEdits = {
        SyncEdit{speakerTrack, {clipOn(monoAsset, 0, 0, assetFrames)}, 100.0, 1.0, 0.9, true, true}};
    run.voiceEdits = {VoiceGainEdit{speakerTrack, {GainPoint{0, 2}}}};
    run.masterBefore = {GainPoint{0, 0}};
    run.masterResult = {GainPoint{0, -1}};
    s.autopilot = run;
    return s;
}

// The expected texts are compared in full, so a changed wording in the validators has to be
// repeated here. Gain problems use two texts: one for values out of range, including negative
// frames, and one for points that are not strictly ascending.
constexpr const char* gainRange = "Ungültige Gain-Automation.";
constexpr const char* gainOrder = "Gain-Punkte müssen streng zeitlich sortiert sein.";
constexpr const char* transcriptOrMarker = "Ungültiges Transkript oder Review-Marker.";
constexpr const char* sourceAnchor = "Ungültiger Quellanker einer Transkript-Prüfstelle.";
constexpr const char* autopilotState = "Ungültiger Autopilot-Zustand.";
constexpr const char* syncSource = "Autopilot-Syncquelle fehlt.";
constexpr const char* originalSource = "Autopilot-Originalquelle fehlt.";
constexpr const char* showPreset = "Ungültiges Show-Preset.";

// These helpers return references into the session. A reference is good only until the list that
// holds the element is cleared, replaced or grown.
TranscriptWord& firstWord(Session& s) {
    return s.transcripts[0].words[0];
}
// Needs a session that still has its autopilot record, because the optional is dereferenced
// without a test.
SyncEdit& firstSync(Session& s) {
    return s.autopilot->syncEdits[0];
}
Clip& alignedClip(Session& s) {
    return s.autopilot->syncEdits[0].alignedClips[0];
}
Clip& baselineClip(Session& s) {
    return s.autopilot->baseline[0].clips[0];
}

} // namespace

// The order that the double-fault rows establish is gain automation before transcripts, the limits
// of all markers before any source range, and sync numbers before sync sources.
TEST(ReviewValidation, AutopilotTranscriptsAndMarkers) {
    static const Case cases[] = {
        {"valid", [](Session&) {}, nullptr},
        {"empty session", [](Session& s) { s = Session{}; }, nullptr},
        {"no record", [](Session& s) { s.autopilot.reset(); }, nullptr},
        // gain automation
        {"master gain out of range", [](Session& s) { s.masterAutomation[1].gainDB = 36.5; }, gainRange},
        {"track gain unsorted",
         [](Session& s) {
             // Both points are on frame 10 with valid gains, so equal frames already count as
             // unsorted.
             s.tracks[1].gainAutomation = {GainPoint{10, 0}, GainPoint{10, 1}};
         },
         gainOrder},
        {"gain wins over transcript",
         [](Session& s) {
             // Two faults at once: a negative frame in the master automation and a negative word
             // start. The gain message must win.
             s.masterAutomation[0].frame = -1;
             firstWord(s).start = -1;
         },
         gainRange},
        // transcripts
        {"13 transcripts",
         [](Session& s) {
             // Every transcript gets a track with the same id, and the ids differ from each other.
             // Neither a missing track nor a duplicate can then be the cause, which leaves the
             // count of 13.
             s.transcripts.clear();
             s.tracks.clear();
             for (int i = 0; i < 13; ++i) {
                 auto id = testID(static_cast<std::uint8_t>(i), 0x20);
                 s.tracks.push_back(Track::make(id, "T", 0, 1, 0, 0, 0, false, false, false, 0));
                 s.transcripts.push_back(TrackTranscript::make(id, "", "", "", {}, false));
             }
         },
         transcriptOrMarker},
        {"two transcripts of one track",
         [](Session& s) {
             // Shares only the track with the existing transcript. Differing names and an empty
             // word list do not make it acceptable, because the track id alone decides.
             s.transcripts.push_back(TrackTranscript::make(speakerTrack, "", "", "", {}, true));
         },
         transcriptOrMarker},
        {"transcript of a deleted track", [](Session& s) { s.tracks.erase(s.tracks.begin()); },
         transcriptOrMarker},
        {"word start equals end", [](Session& s) { firstWord(s).end = firstWord(s).start; },
         transcriptOrMarker},
        {"word before 0", [](Session& s) { firstWord(s).start = -1; }, transcriptOrMarker},
        {"confidence 0", [](Session& s) { firstWord(s).confidence = 0; }, nullptr},
        {"confidence 1", [](Session& s) { firstWord(s).confidence = 1; }, nullptr},
        {"confidence 1.01", [](Session& s) { firstWord(s).confidence = 1.01; }, transcriptOrMarker},
        {"confidence NaN", [](Session& s) { firstWord(s).confidence = NAN; }, transcriptOrMarker},
        {"word of 1,000 bytes", [](Session& s) { firstWord(s).text = umlauts(500); }, nullptr},
        {"word of 1,001 bytes", [](Session& s) { firstWord(s).text = umlauts(500) + "a"; },
         transcriptOrMarker},
        {"200,000 words",
         [](Session& s) { s.transcripts[0].words.assign(200'000, s.transcripts[0].words[0]); }, nullptr},
        {"200,001 words",
         [](Session& s) { s.transcripts[0].words.assign(200'001, s.transcripts[0].words[0]); },
         transcriptOrMarker},
        {"words need no order",
         [](Session& s) {
             // The added word spans 0 to 1 and so overlaps the existing one at 0 to 100 while
             // standing after it in the list. Neither order nor overlap is checked, so code that
             // reads words cannot take a sorted list for granted.
             s.transcripts[0].words.push_back(TranscriptWord{{}, "", 0, 1, 1});
         },
         nullptr},
        // markers
        {"empty marker", [](Session& s) { s.reviewMarkers[0].end = s.reviewMarkers[0].start; }, nullptr},
        {"marker end before start", [](Session& s) { s.reviewMarkers[0].end = 9; }, transcriptOrMarker},
        {"marker before 0", [](Session& s) { s.reviewMarkers[0].start = -1; }, transcriptOrMarker},
        {"marker message of 4,000 bytes", [](Session& s) { s.reviewMarkers[0].message = bytes(4000); },
         nullptr},
        {"marker message of 4,001 bytes", [](Session& s) { s.reviewMarkers[0].message = bytes(4001); },
         transcriptOrMarker},
        {"100,001 markers",
         [](Session& s) { s.reviewMarkers = std::vector<ReviewMarker>(100'001, s.reviewMarkers[0]); },
         transcriptOrMarker},
        {"source range one frame too long",
         [](Session& s) { s.reviewMarkers[0].sourceRange->end = assetFrames + 1; }, sourceAnchor},
        {"source range on a missing asset",
         [](Session& s) { s.reviewMarkers[0].sourceRange->assetID = testID(9); }, sourceAnchor},
        {"empty source range",
         [](Session& s) { s.reviewMarkers[0].sourceRange->start = s.reviewMarkers[0].sourceRange->end; },
         sourceAnchor},
        {"source range before 0", [](Session& s) { s.reviewMarkers[0].sourceRange->start = -1; },
         sourceAnchor},
        {"marker limits before any source range",
         [](Session& s) {
             // The first marker gets a source range that is too long and the second a negative
             // start. Checking marker by marker would report the source anchor first; the expected
             // message shows that all markers pass their basic limits before any range is looked
             // up.
             s.reviewMarkers.push_back(s.reviewMarkers[0]);
             s.reviewMarkers[0].sourceRange->end = assetFrames + 1;
             s.reviewMarkers[1].start = -1;
         },
         transcriptOrMarker},
        {"anchors need not resolve",
         [](Session& s) {
             // A marker stays valid when its track, word or clip is not in the session. Only the
             // asset of a source range has to exist, as the missing-asset row above shows.
             s.reviewMarkers[0].trackID = testID(7);
             s.reviewMarkers[0].sourceWordID = testID(8);
             s.reviewMarkers[0].sourceClipID = testID(9);
         },
         nullptr},
        // the autopilot record
        {"record without baselines or edits",
         [](Session& s) {
             // The record may exist with all three lists empty; its preset and master automation
             // are still there.
             s.autopilot->baseline.clear();
             s.autopilot->syncEdits.clear();
             s.autopilot->voiceEdits.clear();
         },
         nullptr},
        {"invalid preset", [](Session& s) { s.autopilot->preset.targetLUFS = NAN; }, showPreset},
        {"master before", [](Session& s) { s.autopilot->masterBefore[0].gainDB = INFINITY; }, gainRange},
        {"master result",
         [](Session& s) {
             // The new point has a valid gain but repeats frame 0 of the point before it, so the
             // order is what fails.
             s.autopilot->masterResult.push_back(GainPoint{0, 0});
         },
         gainOrder},
        {"13 baselines",
         [](Session& s) {
             // One baseline exists already, so twelve more make 13. Their ids differ, which keeps
             // the rule against two baselines of one track out of play. Sync edits have no such
             // rule: twelve of the same track are accepted.
             for (int i = 0; i < 12; ++i)
                 s.autopilot->baseline.push_back(
                     TrackBaseline{testID(static_cast<std::uint8_t>(i), 0x30), {}, {}});
         },
         autopilotState},
        {"two baselines of one track",
         [](Session& s) { s.autopilot->baseline.push_back(s.autopilot->baseline[0]); }, autopilotState},
        {"13 sync edits", [](Session& s) { s.autopilot->syncEdits.assign(13, firstSync(s)); },
         autopilotState},
        {"12 sync edits of one track pass",
         [](Session& s) { s.autopilot->syncEdits.assign(12, firstSync(s)); }, nullptr},
        {"13 voice edits", [](Session& s) { s.autopilot->voiceEdits.assign(13, s.autopilot->voiceEdits[0]); },
         autopilotState},
        {"rate 0.995", [](Session& s) { firstSync(s).rateRatio = 0.995; }, nullptr},
        {"rate 1.005", [](Session& s) { firstSync(s).rateRatio = 1.005; }, nullptr},
        {"rate 1.0051", [](Session& s) { firstSync(s).rateRatio = 1.0051; }, autopilotState},
        {"rate 0", [](Session& s) { firstSync(s).rateRatio = 0; }, autopilotState},
        {"rate NaN", [](Session& s) { firstSync(s).rateRatio = NAN; }, autopilotState},
        {"infinite offset", [](Session& s) { firstSync(s).offsetSamples = -INFINITY; }, autopilotState},
        {"sync confidence 1.5", [](Session& s) { firstSync(s).confidence = 1.5; }, autopilotState},
        {"voice edit points", [](Session& s) { s.autopilot->voiceEdits[0].points[0].frame = -4; }, gainRange},
        {"aligned clip on a stereo asset", [](Session& s) { alignedClip(s).assetID = stereoAsset; },
         syncSource},
        {"aligned clip on a missing asset", [](Session& s) { alignedClip(s).assetID = testID(9); },
         syncSource},
        {"aligned clip before 0", [](Session& s) { alignedClip(s).start = -1; }, syncSource},
        {"aligned clip negative offset", [](Session& s) { alignedClip(s).offset = -1; }, syncSource},
        {"aligned clip empty", [](Session& s) { alignedClip(s).length = 0; }, syncSource},
        {"aligned clip one frame beyond its source", [](Session& s) { alignedClip(s).offset = 1; },
         syncSource},
        {"aligned clip with overflowing end",
         [](Session& s) {
             // Offset plus length does not fit into 64 bits. Wrapped around, the sum would be -2,
             // which is below 480,000 and would look like a clip inside its source, so a plain
             // comparison of the sum cannot be relied on.
             alignedClip(s).offset = std::numeric_limits<std::int64_t>::max();
             alignedClip(s).length = std::numeric_limits<std::int64_t>::max();
         },
         syncSource},
        {"sync numbers before sync sources",
         [](Session& s) {
             // The clip names a missing asset and the confidence is below 0. The state message
             // shows that the numbers of an edit are checked before its clips are resolved.
             alignedClip(s).assetID = testID(9);
             firstSync(s).confidence = -0.1;
         },
         autopilotState},
        {"baseline automation", [](Session& s) { s.autopilot->baseline[0].automation[0].gainDB = -121; },
         gainRange},
        {"baseline clip beyond its source", [](Session& s) { baselineClip(s).length = assetFrames + 1; },
         originalSource},
        {"baseline clip on a missing asset", [](Session& s) { baselineClip(s).assetID = testID(9); },
         originalSource},
        {"baseline clip empty", [](Session& s) { baselineClip(s).length = 0; }, originalSource},
        {"baseline clip with overflowing end",
         [](Session& s) {
             // The sum is exactly one more than the largest 64-bit value: 2 + (max - 1) = max + 1.
             // This is the smallest possible overflow, whereas the aligned clip above tests the
             // largest.
             baselineClip(s).offset = 2;
             baselineClip(s).length = std::numeric_limits<std::int64_t>::max() - 1;
         },
         originalSource},
    };
    expectCases(autopilotSession(), validateAutopilot, cases);
}

// ---- customer reviews ----

namespace {

// Shared by three rules over all rounds together: the number of rounds, unique round ids and the
// total of word anchors.
constexpr const char* tooManyRounds =
    "Zu viele gespeicherte Kundenkorrekturen. Alte Runden vor neuen Importen entfernen.";
constexpr const char* invalidRound = "Ungültige Korrekturrunde.";
constexpr const char* invalidWordData = "Ungültige Word-Schnittdaten.";
constexpr const char* invalidComment = "Ungültiger Kundenkommentar.";
constexpr const char* invalidAcoustic = "Ungültige akustische Schnittprüfung.";

// Builds a valid round whose round and document ids depend on n. Rounds in one session need
// different values of n, since two rounds with one id are refused. The plan must contain at least
// one proposal, which is used for both the selection and the assessment.
CustomerRevision sampleRound(std::uint8_t n) {
    CustomerRevision r;
    r.id = testID(n, 0x40);
    r.created = Base::Date{800000000};
    WordCutPlan plan = samplePlan(n);
    r.documents = {CustomerWordDocument{testID(n, 0x41), "Kunde.docx", plan}};
    r.selected = {plan.proposals[0].id};
    // Names a track although the session built from these rounds has none, so the track of a task
    // is not looked up.
    r.tasks = {CustomerReviewTask::make("Kunde.docx", "Anna", "Bitte prüfen", testID(1), 10, 20, {})};
    // Marked as usable. The row that only turns this flag off expects a refusal, so it depends on
    // the review made below already listing the assessment among its used suggestions.
    AcousticCutAssessment a{
        plan.proposals[0].id, testID(1), testID(2), testID(3), 100, 200, 90, 210, -40, -41, true,
        {"Leiser Punkt"}};
    r.acousticReview = AcousticReview::make(Base::Bytes(32, 1), {a});
    return r;
}

// Two rounds are needed for the rows about duplicate ids, foreign proposals and the order between
// rounds. No tracks or assets are added, and the session is still valid.
Session reviewSession() {
    Session s;
    s.customerRevisions = {sampleRound(1), sampleRound(2)};
    return s;
}

// The helpers all point into the first round; rows address the second by its index when they need
// both.
CustomerRevision& round(Session& s) {
    return s.customerRevisions[0];
}
WordCutProposal& proposal(Session& s) {
    return s.customerRevisions[0].documents[0].plan.proposals[0];
}
CustomerReviewTask& task(Session& s) {
    return s.customerRevisions[0].tasks[0];
}
AcousticCutAssessment& assessment(Session& s) {
    return s.customerRevisions[0].acousticReview->assessments[0];
}

// Replaces all rounds by three new ones and puts the extra anchors into the last. With 100,000 per
// round and one extra, the rounds hold 100,000, 100,000 and 100,001, so the limit of 300,000 is
// passed only by the sum.
void fillAnchors(Session& s, std::size_t perRound, std::size_t extra) {
    // Copied before the rounds are cleared, because a reference into the old plan would dangle
    // afterwards.
    const WordAnchor anchor = s.customerRevisions[0].documents[0].plan.manifest.anchors[0];
    s.customerRevisions.clear();
    for (std::uint8_t i = 0; i < 3; ++i) {
        CustomerRevision r = sampleRound(static_cast<std::uint8_t>(i + 10));
        r.documents[0].plan.manifest.anchors.assign(perRound + (i == 2 ? extra : 0), anchor);
        s.customerRevisions.push_back(r);
    }
}

} // namespace

// Double-fault rows fix the order here too: first the rules over all rounds, then one round after
// the other, and within a round its documents before its tasks.
TEST(ReviewValidation, CustomerReviews) {
    static const Case cases[] = {
        {"valid", [](Session&) {}, nullptr},
        {"no rounds", [](Session& s) { s.customerRevisions.clear(); }, nullptr},
        {"100 rounds",
         [](Session& s) {
             // The numbers 0 to 99 fit into a byte without wrapping, so every round gets its own
             // id and only the count is tested.
             s.customerRevisions.clear();
             for (int i = 0; i < 100; ++i)
                 s.customerRevisions.push_back(sampleRound(static_cast<std::uint8_t>(i)));
         },
         nullptr},
        {"101 rounds",
         [](Session& s) {
             s.customerRevisions.clear();
             for (int i = 0; i < 101; ++i)
                 s.customerRevisions.push_back(sampleRound(static_cast<std::uint8_t>(i)));
             s.customerRevisions[50].documents.clear(); // the count wins over the round's own rules
         },
         tooManyRounds},
        {"two rounds with one id", [](Session& s) { s.customerRevisions[1].id = round(s).id; },
         tooManyRounds},
        {"300,000 anchors in all", [](Session& s) { fillAnchors(s, 100'000, 0); }, nullptr},
        {"300,001 anchors in all",
         [](Session& s) {
             // Must come before the next step, because it discards the existing rounds and any
             // change made to them.
             fillAnchors(s, 100'000, 1);
             s.customerRevisions[0].tasks[0].start = -1; // anchors are counted before any round
         },
         tooManyRounds},
        // the round
        {"no documents", [](Session& s) { round(s).documents.clear(); }, invalidRound},
        {"8 documents",
         [](Session& s) {
             // Proposals are emptied so that the eight copies do not repeat them, and the
             // selection is cleared because it would name a proposal that is gone. The assessment
             // keeps the id of that proposal and the round still passes, so assessments are not
             // matched against proposals.
             auto doc = round(s).documents[0];
             doc.plan.proposals.clear();
             round(s).documents.assign(8, doc);
             round(s).selected.clear();
         },
         nullptr},
        {"9 documents", [](Session& s) { round(s).documents.assign(9, round(s).documents[0]); },
         invalidRound},
        {"20,000 tasks",
         [](Session& s) {
             // The tasks have an empty range at 0 and no track, both of which are allowed. Each
             // needs its own id from make, since duplicates would be refused well before the limit
             // of 20,000.
             round(s).tasks.clear();
             for (int i = 0; i < 20'000; ++i)
                 round(s).tasks.push_back(CustomerReviewTask::make("d", "a", "m", std::nullopt, 0, 0, {}));
         },
         nullptr},
        {"20,001 tasks",
         [](Session& s) {
             round(s).tasks.clear();
             for (int i = 0; i < 20'001; ++i)
                 round(s).tasks.push_back(CustomerReviewTask::make("d", "a", "m", std::nullopt, 0, 0, {}));
         },
         invalidRound},
        {"nothing selected", [](Session& s) { round(s).selected.clear(); }, nullptr},
        {"selected proposal of another round",
         [](Session& s) {
             // The id belongs to a real proposal, but one in the second round. A selection has to
             // be found among the documents of its own round.
             round(s).selected.insert(s.customerRevisions[1].documents[0].plan.proposals[0].id);
         },
         invalidRound},
        {"two tasks with one id", [](Session& s) { round(s).tasks.push_back(task(s)); }, invalidRound},
        // the documents
        {"file name of 2,000 bytes", [](Session& s) { round(s).documents[0].filename = umlauts(1000); },
         nullptr},
        {"file name of 2,001 bytes", [](Session& s) { round(s).documents[0].filename = umlauts(1000) + "x"; },
         invalidWordData},
        {"manifest version 0", [](Session& s) { round(s).documents[0].plan.manifest.version = 0; },
         invalidWordData},
        {"manifest version 2", [](Session& s) { round(s).documents[0].plan.manifest.version = 2; },
         invalidWordData},
        {"empty proposal", [](Session& s) { proposal(s).end = proposal(s).start; }, invalidWordData},
        {"proposal before 0",
         [](Session& s) {
             // From -1 to 0 the proposal is not empty, so only the negative start can be the
             // reason.
             proposal(s).start = -1;
             proposal(s).end = 0;
         },
         invalidWordData},
        {"proposal text of 1,000,000 bytes", [](Session& s) { proposal(s).text = bytes(1'000'000); },
         nullptr},
        {"proposal text of 1,000,001 bytes", [](Session& s) { proposal(s).text = bytes(1'000'001); },
         invalidWordData},
        // the tasks
        {"empty task range", [](Session& s) { task(s).end = task(s).start; }, nullptr},
        {"task before 0", [](Session& s) { task(s).start = -1; }, invalidComment},
        {"task end before start", [](Session& s) { task(s).end = task(s).start - 1; }, invalidComment},
        {"task message of 128,000 bytes", [](Session& s) { task(s).message = bytes(128'000); }, nullptr},
        {"task message of 128,001 bytes", [](Session& s) { task(s).message = bytes(128'001); },
         invalidComment},
        {"rounds one after the other",
         [](Session& s) {
             // The first round has a bad task and the second a bad manifest. The comment message
             // wins, so the first round is checked through to its tasks before the documents of
             // the second are looked at.
             task(s).start = -1;
             s.customerRevisions[1].documents[0].plan.manifest.version = 3;
         },
         invalidComment},
        {"documents before tasks",
         [](Session& s) {
             // Within the same round the result is the other way round: the empty proposal is
             // reported although the task is bad as well.
             task(s).start = -1;
             proposal(s).end = proposal(s).start;
         },
         invalidWordData},
        // the acoustic review
        {"no acoustic review", [](Session& s) { round(s).acousticReview.reset(); }, nullptr},
        {"empty fingerprint", [](Session& s) { round(s).acousticReview->audioReference.clear(); }, nullptr},
        {"fingerprint one byte too long",
         [](Session& s) { round(s).acousticReview->audioReference.assign(8'388'609, 0); }, invalidAcoustic},
        {"5,001 assessments",
         [](Session& s) {
             // One assessment plus 5,000 copies gives 5,001. Clearing the used suggestions and
             // renewing the ids leaves the count as the only fault.
             auto& review = *round(s).acousticReview;
             review.useSuggestions.clear();
             for (int i = 0; i < 5000; ++i) {
                 review.assessments.push_back(review.assessments[0]);
                 // Without a new id the copy would break the rule against two assessments with one
                 // id, and the row would pass without ever testing the limit.
                 review.assessments.back().id = Base::UUID::random();
             }
         },
         invalidAcoustic},
        {"two assessments with one id",
         [](Session& s) { round(s).acousticReview->assessments.push_back(assessment(s)); }, invalidAcoustic},
        {"suggestion used where it may not be", [](Session& s) { assessment(s).canUseSuggestion = false; },
         invalidAcoustic},
        {"suggestion of an unknown assessment",
         [](Session& s) { round(s).acousticReview->useSuggestions.insert(testID(9)); }, invalidAcoustic},
        {"empty original cut", [](Session& s) { assessment(s).originalEnd = assessment(s).originalStart; },
         invalidAcoustic},
        {"original cut before 0", [](Session& s) { assessment(s).originalStart = -1; }, invalidAcoustic},
        {"empty suggested cut", [](Session& s) { assessment(s).suggestedEnd = assessment(s).suggestedStart; },
         nullptr},
        {"suggested cut before 0", [](Session& s) { assessment(s).suggestedStart = -1; }, invalidAcoustic},
        {"suggested end before start", [](Session& s) { assessment(s).suggestedEnd = 0; }, invalidAcoustic},
        {"infinite level", [](Session& s) { assessment(s).leftRMSDBFS = INFINITY; }, invalidAcoustic},
        {"NaN level", [](Session& s) { assessment(s).rightRMSDBFS = NAN; }, invalidAcoustic},
        {"30 messages", [](Session& s) { assessment(s).messages.assign(30, "m"); }, nullptr},
        {"31 messages", [](Session& s) { assessment(s).messages.assign(31, "m"); }, invalidAcoustic},
        {"message of 4,001 bytes", [](Session& s) { assessment(s).messages[0] = bytes(4001); },
         invalidAcoustic},
        // not looked at
        {"state, approval and unnamed places",
         [](Session& s) {
             // None of these odd values is refused: a negative number of applied cuts, an approval
             // dated far in the past with a three-byte reference, an unknown track. Code that uses
             // these fields cannot count on this validator for their range.
             round(s).state = CustomerReviewState::dismissed;
             round(s).appliedCuts = -7;
             round(s).studioApproval = CustomerApproval{Base::Date{-1e9}, Base::Bytes(3, 0)};
             task(s).trackID = testID(99);
             proposal(s).warning = bytes(5);
         },
         nullptr},
    };
    expectCases(reviewSession(), validateCustomerReviews, cases);
}

// ---- delivery reports ----

namespace {

// One text for two rules, the count of reports and their unique ids.
constexpr const char* tooManyReports =
    "Zu viele oder doppelte Exportberichte. Alte Berichte vor weiteren Prüfungen entfernen.";
constexpr const char* invalidReport = "Ungültiger Export-Prüfbericht.";

// Builds a valid report with 96,000 decoded frames and a finding from 10 to 20 inside them. Calls
// must give different report ids, because the base session holds two of these and the 50-report
// row holds fifty.
DeliveryReport sampleReport() {
    DeliveryReport r = DeliveryReport::make(
        "/home/studio/Folge.wav", std::string(64, 'f'), 1000, 48000, 2, 96000,
        LoudnessMeasurement{-16, -1, -1.5, -70, true, 0}, 96000, 48000, 2, Base::Bytes(32, 7),
        {DeliveryFinding::make(DeliveryFindingKind::clipping, DeliverySeverity::failure, "Übersteuert", 10,
                               20)});
    return r;
}

Session reportSession() {
    Session s;
    s.deliveryReports = {sampleReport(), sampleReport()};
    return s;
}

// Changes go to the second report while the first stays valid, so a validator that stopped after
// the first one would be noticed.
DeliveryReport& report(Session& s) {
    return s.deliveryReports[1];
}
DeliveryFinding& finding(Session& s) {
    return s.deliveryReports[1].findings[0];
}

// Fills the report with findings that are valid by themselves, with an empty message and the range
// 0 to 0, so only their number can cause a refusal. The old list is dropped first to make the
// count exact.
void manyFindings(Session& s, std::size_t count) {
    auto& findings = report(s).findings;
    findings.clear();
    for (std::size_t i = 0; i < count; ++i)
        findings.push_back(
            DeliveryFinding::make(DeliveryFindingKind::format, DeliverySeverity::review, "", 0, 0));
}

// Replaces the base reports instead of adding to them, so the session holds exactly the given
// number.
void manyReports(Session& s, std::size_t count) {
    s.deliveryReports.clear();
    for (std::size_t i = 0; i < count; ++i)
        s.deliveryReports.push_back(sampleReport());
}

} // namespace

// Limits are tested from both sides where a range has two ends: sample rates of 8,000 and 192,000
// pass, 7,999 and 192,001 do not.
TEST(ReviewValidation, DeliveryReports) {
    static const Case cases[] = {
        {"valid", [](Session&) {}, nullptr},
        {"no reports", [](Session& s) { s.deliveryReports.clear(); }, nullptr},
        {"50 reports", [](Session& s) { manyReports(s, 50); }, nullptr},
        {"51 reports", [](Session& s) { manyReports(s, 51); }, tooManyReports},
        {"two reports with one id", [](Session& s) { report(s).id = s.deliveryReports[0].id; },
         tooManyReports},
        {"count before contents",
         [](Session& s) {
             // The same report has no channels and a duplicate id. The message about the list
             // wins, so ids are compared before the contents of a report.
             report(s).channels = 0;
             report(s).id = s.deliveryReports[0].id;
         },
         tooManyReports},
        {"rate 8,000", [](Session& s) { report(s).sampleRate = 8000; }, nullptr},
        {"rate 192,000", [](Session& s) { report(s).sampleRate = 192000; }, nullptr},
        {"rate 7,999", [](Session& s) { report(s).sampleRate = 7999; }, invalidReport},
        {"rate 192,001", [](Session& s) { report(s).sampleRate = 192001; }, invalidReport},
        {"0 channels", [](Session& s) { report(s).channels = 0; }, invalidReport},
        {"3 channels", [](Session& s) { report(s).channels = 3; }, invalidReport},
        {"1 channel", [](Session& s) { report(s).channels = 1; }, nullptr},
        {"nothing decoded",
         [](Session& s) {
             // The finding has to go as well: its end at 20 would lie beyond a decoded length of
             // 0, and the row would then fail for two reasons.
             report(s).decodedFrames = 0;
             report(s).findings.clear();
         },
         invalidReport},
        {"nothing expected", [](Session& s) { report(s).expectedFrames = 0; }, invalidReport},
        {"empty file", [](Session& s) { report(s).fileBytes = 0; }, invalidReport},
        {"path of 16,000 bytes", [](Session& s) { report(s).filePath = umlauts(8000); }, nullptr},
        {"path of 16,001 bytes", [](Session& s) { report(s).filePath = umlauts(8000) + "/"; }, invalidReport},
        {"upper-case digest", [](Session& s) { report(s).fileSHA256 = std::string(64, 'F'); }, invalidReport},
        {"63 digits", [](Session& s) { report(s).fileSHA256 = std::string(63, '0'); }, invalidReport},
        {"65 digits", [](Session& s) { report(s).fileSHA256 = std::string(65, '0'); }, invalidReport},
        {"digest with a line break", [](Session& s) { report(s).fileSHA256 = std::string(63, '0') + "\n"; },
         invalidReport},
        {"digest with a letter beyond f", [](Session& s) { report(s).fileSHA256[10] = 'g'; }, invalidReport},
        {"empty fingerprint", [](Session& s) { report(s).audioReference.clear(); }, nullptr},
        {"fingerprint of 8,388,608 bytes", [](Session& s) { report(s).audioReference.assign(8'388'608, 0); },
         nullptr},
        {"fingerprint of 8,388,609 bytes", [](Session& s) { report(s).audioReference.assign(8'388'609, 0); },
         invalidReport},
        {"10,020 findings", [](Session& s) { manyFindings(s, 10'020); }, nullptr},
        {"10,021 findings", [](Session& s) { manyFindings(s, 10'021); }, invalidReport},
        {"two findings with one id", [](Session& s) { report(s).findings.push_back(finding(s)); },
         invalidReport},
        {"integrated loudness -inf", [](Session& s) { report(s).measurement.integratedLUFS = -INFINITY; },
         invalidReport},
        {"noise floor NaN", [](Session& s) { report(s).measurement.noiseFloorDBFS = NAN; }, invalidReport},
        {"invalid but finite measurement",
         [](Session& s) {
             // A measurement flagged as invalid is accepted as long as its numbers are finite.
             // Infinity and NaN are refused in the rows above, so the flag does not stand in for
             // that check.
             report(s).measurement.valid = false;
             report(s).measurement.invalidSamples = 99;
         },
         nullptr},
        {"finding at 0..0",
         [](Session& s) {
             // An empty finding at the very start is allowed. The upper bound is inclusive: an end
             // equal to the decoded length passes and one frame more fails.
             finding(s).start = 0;
             finding(s).end = 0;
         },
         nullptr},
        {"finding up to the decoded end", [](Session& s) { finding(s).end = report(s).decodedFrames; },
         nullptr},
        {"finding beyond the decoded end", [](Session& s) { finding(s).end = report(s).decodedFrames + 1; },
         invalidReport},
        {"finding end before start", [](Session& s) { finding(s).end = finding(s).start - 1; },
         invalidReport},
        {"finding before 0", [](Session& s) { finding(s).start = -1; }, invalidReport},
        {"finding message of 32,000 bytes", [](Session& s) { finding(s).message = bytes(32'000); }, nullptr},
        {"finding message of 32,001 bytes", [](Session& s) { finding(s).message = bytes(32'001); },
         invalidReport},
        {"expectations not checked",
         [](Session& s) {
             // Of the expected values only the frame count has to be positive; rate and channels
             // may be 0, and the date is not limited either.
             report(s).expectedRate = 0;
             report(s).expectedChannels = 0;
             report(s).created = Base::Date{-1e12};
         },
         nullptr},
    };
    expectCases(reportSession(), validateDeliveryReports, cases);
}
