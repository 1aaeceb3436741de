#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/TranscriptionDiagnostics.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace PodcastCore;
using namespace TranscriptEditingFixtures;

namespace {

// Track A plays asset A from source 0.5-2 s at 1,000,000 and again from source 0-1.5 s at 0.
Studio issueStudio(bool madeForTrackB = false) {
    Studio s = makeStudio();
    s.session.tracks[0].clips = {Clip::make(s.plainClip, s.assetA, "a", 1000000, 24000, 72000, 0, 0, 0),
                                 Clip::make(s.repeatClip, s.assetA, "b", 0, 0, 72000, 0, 0, 0)};
    s.session.tracks[1].clips = {Clip::make(s.otherClip, s.assetA, "c", 500000, 48000, 48000, 0, 0, 0)};
    auto& transcript = s.session.sourceTranscripts[0];
    if (madeForTrackB)
        transcript.sourceTrackID = s.trackB;
    transcript.issues = {TranscriptionIssue{0, 48000, "Unverständlich"},
                         TranscriptionIssue{10, 24000, "Rauschen"}};
    return s;
}

} // namespace

TEST(ReviewAnchors, OneMarkerForEveryPlaceThePassageIsHeard) {
    Studio s = issueStudio();
    ASSERT_NO_THROW(s.session.validate());
    auto markers = s.session.sourceTranscriptionReviewMarkers({s.assetA});
    // Issue 1: both clips of track A; the clip of track B starts at source 48,000 (touching: none).
    // Issue 2 ends where the first clip's source begins: only through the repeat clip.
    ASSERT_EQ(markers.size(), 3u);
    const ReviewMarker& first = markers[0];
    EXPECT_EQ(first.stage, AutopilotStageKind::transcription);
    EXPECT_EQ(first.reason, ReviewReason::unavailableTranscription);
    EXPECT_EQ(first.trackID, s.trackA);
    EXPECT_EQ(first.start, 1000000);
    EXPECT_EQ(first.end, 1024000);
    EXPECT_EQ(first.sourceClipID, s.plainClip);
    EXPECT_EQ(first.sourceRange, (TranscriptSourceRange{s.assetA, 0, 48000}));
    EXPECT_EQ(first.message, "Unverständlich");
    EXPECT_EQ(first.decision, ReviewDecision::pending);
    EXPECT_FALSE(first.sourceWordID);
    EXPECT_EQ(markers[1].sourceClipID, s.repeatClip);
    EXPECT_EQ(markers[1].start, 0);
    EXPECT_EQ(markers[1].end, 48000);
    EXPECT_EQ(markers[2].message, "Rauschen");
    EXPECT_EQ(markers[2].start, 10);
    EXPECT_NE(markers[0].id, markers[1].id);

    // Resolving prefers the marker's own clip even though the other one is nearer.
    ReviewMarker m = markers[0];
    m.start = 0;
    EXPECT_EQ(s.session.resolvedReviewRange(m), EditRange::bounds(1000000, 1024000));
    m.sourceClipID.reset();
    EXPECT_EQ(s.session.resolvedReviewRange(m), EditRange::bounds(0, 48000));

    // A transcript made for track B is anchored there only; track B's clip shows source 48,000-96,000.
    Studio t = issueStudio(true);
    t.session.sourceTranscripts[0].issues = {TranscriptionIssue{40000, 60000, "x"}};
    auto onB = t.session.sourceTranscriptionReviewMarkers({t.assetA, t.assetB});
    ASSERT_EQ(onB.size(), 1u);
    EXPECT_EQ(onB[0].trackID, t.trackB);
    EXPECT_EQ(onB[0].start, 500000);
    EXPECT_EQ(onB[0].end, 512000);
    EXPECT_TRUE(t.session.sourceTranscriptionReviewMarkers({t.assetB}).empty());
}

TEST(ReviewAnchors, MarkersFollowEditsAndVanishWithTheirAudio) {
    Studio s = issueStudio();
    ReviewMarker marker = s.session.sourceTranscriptionReviewMarkers({s.assetA})[0];

    Session moved = s.session;
    moved.tracks[0].clips[0].start += 480000;
    EXPECT_EQ(moved.resolvedReviewRange(marker), EditRange::bounds(1480000, 1504000));

    Session trimmed = s.session;
    trimmed.tracks[0].clips = {Clip::make(s.plainClip, s.assetA, "a", 1000000, 48000, 48000, 0, 0, 0)};
    EXPECT_FALSE(trimmed.resolvedReviewRange(marker));

    ReviewMarker noTrack = marker;
    noTrack.trackID.reset();
    EXPECT_FALSE(s.session.resolvedReviewRange(noTrack));

    // Word anchor: follows the word, gone once the word is cut from the track.
    auto tokens = tokensOfClip(s.session, s.trackA, s.plainClip);
    ASSERT_FALSE(tokens.empty());
    ReviewMarker word = ReviewMarker::make(AutopilotStageKind::transcription, s.trackA, 0, 0,
                                           ReviewReason::lowWordConfidence, "Unsicher");
    word.sourceWordID = tokens[0].wordID;
    word.sourceClipID = s.plainClip;
    EXPECT_EQ(s.session.resolvedReviewRange(word), EditRange::bounds(tokens[0].start, tokens[0].end));
    Session cut = TranscriptEdits::deleting({tokens[0]}, s.session);
    // The same word is still heard through the repeat clip: the nearest occurrence is chosen.
    auto again = cut.resolvedReviewRange(word);
    ASSERT_TRUE(again);
    EXPECT_LT(again->upper, 72000);
    cut.tracks[0].clips.pop_back();
    EXPECT_FALSE(cut.resolvedReviewRange(word));
}

TEST(ReviewAnchors, SyncAndUnanchoredMarkers) {
    Studio s = issueStudio();
    ReviewMarker sync = ReviewMarker::make(AutopilotStageKind::sync, s.trackA, 5, 6,
                                           ReviewReason::uncertainSync, "Audio Sync · Kamera 1");
    sync.sourceClipID = s.repeatClip;
    EXPECT_EQ(s.session.resolvedReviewRange(sync), EditRange::bounds(0, 72000));
    sync.sourceClipID = makeID(77, 0xC0);
    EXPECT_FALSE(s.session.resolvedReviewRange(sync));
    // Another message prefix is not a sync anchor: without other anchors it resolves to its own range.
    sync.message = "Sync · Kamera 1";
    EXPECT_EQ(s.session.resolvedReviewRange(sync), EditRange::bounds(5, 6));

    struct Case {
        AutopilotStageKind stage;
        std::optional<Base::UUID> track;
        std::int64_t start, end;
        EditRange expected;
    } cases[] = {
        {AutopilotStageKind::leveling, std::nullopt, 900, 100,
         EditRange::bounds(100, 900)}, // start after end
        {AutopilotStageKind::export_, std::nullopt, -50, -10, EditRange::bounds(0, 0)},
        {AutopilotStageKind::transcription, s.trackA, 300, 300, EditRange::bounds(300, 301)},
        {AutopilotStageKind::transcription, s.trackA, 900, 100, EditRange::bounds(900, 901)},
        {AutopilotStageKind::transcription, s.trackA, std::numeric_limits<std::int64_t>::max(), 0,
         EditRange::bounds(std::numeric_limits<std::int64_t>::max(),
                           std::numeric_limits<std::int64_t>::max())},
    };
    for (const auto& c : cases) {
        ReviewMarker m = ReviewMarker::make(c.stage, c.track, c.start, c.end, ReviewReason::analysis, "m");
        EXPECT_EQ(s.session.resolvedReviewRange(m), c.expected) << c.start << " " << c.end;
    }
}
