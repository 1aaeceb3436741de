/*
 * Checks the transcript exports as exact strings, so a change in line layout, rounding or word
 * order fails here. One hand-built session with awkward word times goes through both the plain
 * text and the SRT export, which must agree on order and start times. Further cases cover a
 * session without tracks, words reached through a clip, and the frame-to-time conversion alone.
 * Times are in frames at 48 per millisecond.
 */
#include "AutopilotCore/Stages/TranscriptExport.hpp"
#include "MediaFixture.hpp"

#include <gtest/gtest.h>

using namespace AutopilotCore;
using namespace PodcastCore;
using AutopilotFixture::SessionFolder;

namespace {

// Start and end go in unchecked, so a test can pass reversed, negative or zero-length times.
TranscriptWord word(std::uint8_t n, std::string text, std::int64_t start, std::int64_t end) {
    return TranscriptWord{TestSupport::fixedID(n, 0x70), std::move(text), start, end, 0.9};
}

// Ben's transcript is stored before Anna's although Anna's track comes first, so storage order
// cannot pass for track order when two words start together.
Session twoSpeakers() {
    Session s;
    s.tracks = std::vector<Track>{};
    for (std::uint8_t n : {1, 2}) {
        s.tracks.mutableItems().push_back(Track::make(TestSupport::fixedID(n, 0xB0), n == 1 ? "Anna" : "Ben",
                                                      0, 1, 0, 0, 0, false, false, false, 0));
    }
    // Older per-track transcripts: their words are placed as they stand, swapped and clamped.
    s.transcripts = std::vector<TrackTranscript>{
        TrackTranscript::make(s.tracks[1].id, "Ben", "E", "de-DE",
                              {word(3, "Hi", 48000, 60000), word(4, "Ja", 24, 48), word(5, "so", 5000, 4000)},
                              false),
        TrackTranscript::make(
            s.tracks[0].id, "Anna", "E", "de-DE",
            {word(1, "Hallo", 48000, 72000), word(2, "früh", -100, -50), word(6, "Ende", 8988000, 8988000)},
            false)};
    return s;
}

} // namespace

TEST(TranscriptExport, WordsInTimelineOrderWithTrackOrderOnEqualStarts) {
    const Session s = twoSpeakers();
    // "so" runs from 5000 to 4000: swapped, it starts at 4000 / 48 = 83.3, shown as 83 ms. "früh"
    // lies wholly before zero and is clamped to 0.
    EXPECT_EQ(TranscriptExport::text(s), "[00:00.000] Anna: früh\n"
                                         "[00:00.001] Ben: Ja\n"
                                         "[00:00.083] Ben: so\n"
                                         "[00:01.000] Anna: Hallo\n"
                                         "[00:01.000] Ben: Hi\n"
                                         "[03:07.250] Anna: Ende\n");
    // Words whose start and end coincide still get a numbered entry. A blank line separates
    // entries, with none after the last.
    EXPECT_EQ(TranscriptExport::srt(s), "1\n00:00:00,000 --> 00:00:00,000\nAnna: früh\n"
                                        "\n2\n00:00:00,001 --> 00:00:00,001\nBen: Ja\n"
                                        "\n3\n00:00:00,083 --> 00:00:00,104\nBen: so\n"
                                        "\n4\n00:00:01,000 --> 00:00:01,500\nAnna: Hallo\n"
                                        "\n5\n00:00:01,000 --> 00:00:01,250\nBen: Hi\n"
                                        "\n6\n00:03:07,250 --> 00:03:07,250\nAnna: Ende\n");
}

TEST(TranscriptExport, EmptySessionAndClipPlacement) {
    Session empty;
    empty.tracks = std::vector<Track>{};
    EXPECT_EQ(TranscriptExport::text(empty), "\n");
    EXPECT_EQ(TranscriptExport::srt(empty), "");

    // A source transcript heard through a trimmed, moved clip: times are those of the timeline, and a
    // word outside the clip is not heard.
    SessionFolder f;
    const Base::UUID asset = f.addAsset(1, std::vector<float>(480000, 0.0F), 1);
    // The clip starts at 960000 and plays its source from 96000 on, so "da" lands at 960000 +
    // 144000 - 96000 = 1008000, which is 21 s. "weg" ends at 4800, before the clip's first source
    // frame.
    f.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, asset, 960000, 96000, 96000)};
    f.session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(asset, "E", "de-DE", {word(1, "weg", 0, 4800), word(2, "da", 144000, 168000)},
                              false, {}, std::nullopt)};
    EXPECT_EQ(TranscriptExport::text(f.session), "[00:21.000] Spur 1: da\n");
}

TEST(TranscriptExport, SubtitleTimesRoundHalvesUpAndKeepAllHours) {
    // 24 frames are exactly half a millisecond and round up, 23 round down. 479999999 carries
    // through seconds and minutes alike. 17280000000 exceeds 32 bits and needs a third hour digit.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00,000"},         {-48000, "00:00:00,000"},       {23, "00:00:00,000"},
        {24, "00:00:00,001"},        {48, "00:00:00,001"},           {2880024, "00:01:00,001"},
        {172800000, "01:00:00,000"}, {17280000000, "100:00:00,000"}, {479999999, "02:46:40,000"}};
    for (const auto& [frames, expected] : cases)
        EXPECT_EQ(TranscriptExport::srtTime(frames), expected) << frames;
}
