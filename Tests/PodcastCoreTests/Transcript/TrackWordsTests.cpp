#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCoreTests/Transcript/TranscriptEditingFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PodcastCore;
using namespace TranscriptEditingFixtures;

namespace {

Studio oneClipStudio(std::int64_t start, std::int64_t offset, std::int64_t length,
                     std::vector<TranscriptWord> words) {
    Studio s = makeStudio();
    s.session.tracks[0].clips = {Clip::make(s.plainClip, s.assetA, "Eins", start, offset, length, 0, 0, 0)};
    s.session.sourceTranscripts[0].words = std::move(words);
    return s;
}

} // namespace

TEST(TrackWords, MapsWordsThroughTrimmedMovedAndRepeatedClips) {
    Studio s = makeStudio();
    ASSERT_NO_THROW(s.session.validate());
    auto tokens = TranscriptEdits::tokens(s.session, s.trackA);
    // 10 words of the plain clip, words 12-17 of the moved clip, words 0-4 of the repeat.
    ASSERT_EQ(tokens.size(), 10u + 6u + 5u);
    for (std::size_t i = 1; i < tokens.size(); ++i)
        EXPECT_LE(tokens[i - 1].start, tokens[i].start);

    auto moved = tokensOfClip(s.session, s.trackA, s.movedClip);
    ASSERT_EQ(moved.size(), 6u);
    // Word 12 begins before the clip's window: clamped to the clip start.
    EXPECT_EQ(moved[0].wordID, makeID(12, 0xB0));
    EXPECT_EQ(moved[0].start, 20 * second);
    EXPECT_EQ(moved[0].end, 20 * second + (12 * second + 36000) - (12 * second + 24000));
    EXPECT_TRUE(moved[0].partial);
    EXPECT_EQ(moved[1].start, 20 * second + (13 * second + 4800) - (12 * second + 24000));
    EXPECT_FALSE(moved[1].partial);
    EXPECT_EQ(moved[5].end, 25 * second);
    EXPECT_TRUE(moved[5].partial);

    // The same source word through two clips: two tokens with different ids.
    auto plain = tokensOfClip(s.session, s.trackA, s.plainClip);
    auto repeat = tokensOfClip(s.session, s.trackA, s.repeatClip);
    ASSERT_EQ(repeat.size(), 5u);
    EXPECT_EQ(plain[1].wordID, repeat[1].wordID);
    EXPECT_NE(plain[1].id(), repeat[1].id());
    EXPECT_EQ(repeat[1].text, "\xF0\x9F\x98\x80Hallo");
    EXPECT_EQ(repeat[1].start, 31 * second + 12000 + second + 4800);
    EXPECT_EQ(*repeat[1].assetID, s.assetA);
}

TEST(TrackWords, WindowEdgesFromTheExamples) {
    struct Case {
        std::int64_t wordStart, wordEnd;
        bool listed;
        std::int64_t start, end;
        bool partial;
    } cases[] = {
        {95000, 97000, true, 48000, 49000, true},   {100000, 110000, true, 52000, 62000, false},
        {90000, 96000, false, 0, 0, false},   // ends exactly at the offset
        {144000, 150000, false, 0, 0, false}, // starts exactly at offset + length
        {140000, 150000, true, 92000, 96000, true},
    };
    for (const auto& c : cases) {
        Studio s = oneClipStudio(48000, 96000, 48000,
                                 {TranscriptWord{makeID(1, 0xB0), "Wort", c.wordStart, c.wordEnd, 1}});
        auto tokens = TranscriptEdits::tokens(s.session, s.trackA);
        ASSERT_EQ(tokens.size(), c.listed ? 1u : 0u) << c.wordStart;
        if (c.listed) {
            EXPECT_EQ(tokens[0].start, c.start);
            EXPECT_EQ(tokens[0].end, c.end);
            EXPECT_EQ(tokens[0].partial, c.partial);
        }
    }
}

TEST(TrackWords, LongWordBeforeShortOnesIsFoundByTheWalkBack) {
    // Word 0 spans the whole window start; the index must walk back past the short words to it.
    std::vector<TranscriptWord> words{{makeID(1, 0xB0), "lang", 0, 500000, 1}};
    for (int i = 0; i < 20; ++i)
        words.push_back(
            {makeID(static_cast<std::uint8_t>(10 + i), 0xB0), "k", 1000 + i * 100, 1050 + i * 100, 1});
    Studio s = oneClipStudio(0, 400000, 48000, words);
    auto tokens = TranscriptEdits::tokens(s.session, s.trackA);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, "lang");
    EXPECT_TRUE(tokens[0].partial);
}

TEST(TrackWords, TranscriptChoiceAndFallback) {
    Studio s = makeStudio();
    // A track's own transcript of the asset wins over the whole-asset one, on that track only.
    auto own =
        AssetTranscript::make(s.assetA, "Eigen", "de-DE", {wordAt(0xB7, 1, "eigen")}, false, {}, s.trackA);
    s.session.sourceTranscripts.push_back(own);
    s.session.tracks[1].clips.push_back(
        Clip::make(makeID(9, 0xC0), s.assetA, "x", 30 * second, 0, 2 * second, 0, 0, 0));
    auto a = TranscriptEdits::tokens(s.session, s.trackA);
    ASSERT_EQ(a.size(), 2u); // word 1 through the plain clip and through the repeat
    EXPECT_EQ(a[0].text, "eigen");
    EXPECT_EQ(a[1].text, "eigen");
    // Another track playing the same asset hears the whole-asset words.
    auto b = tokensOfClip(s.session, s.trackB, makeID(9, 0xC0));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].text, "\xF0\x9F\x98\x80Hallo");

    // An indexed asset with no words in the window hides the per-track transcript.
    Studio t = oneClipStudio(0, 50 * second, second, {wordAt(0xB0, 1, "weit weg")});
    t.session.transcripts = std::vector<TrackTranscript>{TrackTranscript::make(
        t.trackA, "Anna", "alt", "de-DE", {TranscriptWord{makeID(1, 0xE0), "alt", 10, 20, 1}}, false)};
    EXPECT_TRUE(TranscriptEdits::tokens(t.session, t.trackA).empty());

    // Without clips the per-track transcript is used: legacy tokens keyed by the track.
    t.session.tracks[0].clips.clear();
    auto legacy = TranscriptEdits::tokens(t.session, t.trackA);
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_TRUE(legacy[0].isLegacy());
    EXPECT_FALSE(legacy[0].partial);
    EXPECT_EQ(legacy[0].id().substr(0, 36), t.trackA.text());
    EXPECT_EQ(legacy[0].start, 10);

    // An autopilot run without the transcription stage hides it; one with it maps through the sync edit.
    AutopilotRun run;
    run.enabled = {AutopilotStageKind::sync};
    run.syncEdits = {SyncEdit{t.trackA, {}, 48000, 1.001, 1, true, true}};
    t.session.autopilot = run;
    EXPECT_TRUE(TranscriptEdits::tokens(t.session, t.trackA).empty());
    t.session.autopilot->enabled.insert(AutopilotStageKind::transcription);
    t.session.transcripts[0].words = {TranscriptWord{makeID(1, 0xE0), "alt", 96000, 144000, 1}};
    legacy = TranscriptEdits::tokens(t.session, t.trackA);
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].start, 47952);
    EXPECT_EQ(legacy[0].end, 95904);

    EXPECT_TRUE(TranscriptEdits::tokens(t.session, makeID(77, 0x77)).empty());
}

TEST(TrackWords, EqualStartsAreOrderedByIdNotByClipOrder) {
    Studio s = makeStudio();
    auto& clips = s.session.tracks[0].clips;
    // Two clips playing the same source at the same place, stored in both orders.
    clips = {Clip::make(makeID(0xF0, 0xC0), s.assetA, "b", 0, 0, second, 0, 0, 0),
             Clip::make(makeID(0x10, 0xC0), s.assetA, "a", 0, 0, second, 0, 0, 0)};
    auto first = TranscriptEdits::tokens(s.session, s.trackA);
    std::swap(clips[0], clips[1]);
    auto second_ = TranscriptEdits::tokens(s.session, s.trackA);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first, second_);
    EXPECT_EQ(*first[0].clipID, makeID(0x10, 0xC0));
}

TEST(TranscriptRange, FollowsTheSyncEditInForce) {
    Session s = Session::podcast();
    Base::UUID track = std::as_const(s.tracks)[0].id;
    TranscriptWord w{makeID(1, 0xE0), "x", 96000, 144000, 1};
    EXPECT_EQ(s.transcriptRange(w, track), EditRange::bounds(96000, 144000));
    EXPECT_EQ(s.transcriptRange(TranscriptWord{w.id, "x", 500, -20, 1}, track), EditRange::bounds(0, 500));

    AutopilotRun run;
    run.enabled = {AutopilotStageKind::sync};
    run.syncEdits = {SyncEdit{track, {}, 1, 2, 1, true, false}, SyncEdit{track, {}, 1, 3, 1, false, true},
                     SyncEdit{track, {}, 48000, 1.001, 1, true, true},
                     SyncEdit{track, {}, 0, 1, 1, true, true}};
    s.autopilot = run;
    EXPECT_EQ(s.transcriptRange(w, track), EditRange::bounds(47952, 95904));
    // Before the synchronised start: raised to 0.
    EXPECT_EQ(s.transcriptRange(TranscriptWord{w.id, "x", 0, 96000, 1}, track), EditRange::bounds(0, 47952));
    // Halves round away from zero: (48001 - 48000) / 2 = 0.5.
    s.autopilot->syncEdits = {SyncEdit{track, {}, 48000, 2, 1, true, true}};
    EXPECT_EQ(s.transcriptRange(TranscriptWord{w.id, "x", 48001, 48003, 1}, track), EditRange::bounds(1, 2));

    // Degenerate stored ratios never leave the frame range.
    for (double ratio : {0.0, 1e-300, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        s.autopilot->syncEdits = {SyncEdit{track, {}, -1e300, ratio, 1, true, true}};
        EditRange r = s.transcriptRange(w, track);
        EXPECT_GE(r.lower, 0);
        EXPECT_LE(r.upper, 124416000000);
    }
    s.autopilot->enabled = {AutopilotStageKind::transcription};
    EXPECT_EQ(s.transcriptRange(w, track), EditRange::bounds(96000, 144000));
}
