/*
 * Exercises the read queries of VideoTimeline and its addTrack against small hand-built layouts.
 * Scene supplies a default timeline with one movie and one still; the tests append numbered clips
 * and compare the IDs that come back. Clips behave as half-open ranges from start to start plus
 * length, and in these layouts the lower track ID lies on top. Several tests keep changing the
 * same timeline between expectations, so later expectations depend on earlier changes. One test
 * compares the order per track and the validation with a plain reference calculation on
 * pseudo-random layouts.
 */
#include "PodcastCore/Video/VideoTimeline.hpp"

#include "PodcastCoreTests/Video/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>

using namespace PodcastCore;
using namespace VideoFixtures;

namespace {

// Keeps the list order, so comparing the results checks the sorting as well as the selection.
std::vector<Base::UUID> idsOf(const std::vector<VideoClip>& clips) {
    std::vector<Base::UUID> ids;
    for (const auto& c : clips)
        ids.push_back(c.id);
    return ids;
}

// An empty result stays empty, so a query that finds nothing fails the ID comparison instead of
// dereferencing an empty optional.
std::optional<Base::UUID> idOf(const std::optional<VideoClip>& c) {
    if (!c)
        return std::nullopt;
    return c->id;
}

// Tracks 1 to 3; a movie and a still per track where a test needs them.
struct Scene {
    VideoTimeline t;
    VideoAsset cam = movie(1, 480'000);
    VideoAsset logo = still(2);
    // Only the assets are replaced. The three default tracks stay, all visible, so tracks[0] to
    // tracks[2] hold the IDs 1 to 3.
    Scene() { t.assets = {cam, logo}; }
    // The tests expect the clip numbered n under the ID uuid(n, 0xC0). The returned reference
    // points into the vector, so a further add may invalidate it.
    const VideoClip& add(std::uint32_t n, const VideoAsset& a, std::int64_t track, std::int64_t start,
                         std::int64_t length) {
        t.clips.push_back(clip(n, a, track, start, length));
        return t.clips.back();
    }
};

} // namespace

TEST(VideoTimelineQueries, AssetFindsTheFirstWithTheID) {
    Scene s;
    VideoAsset twin = s.cam;
    // The twin shares the ID and differs in its name, which is therefore what tells the two apart
    // in the result.
    twin.name = "Zweite";
    s.t.assets.push_back(twin);
    ASSERT_TRUE(s.t.asset(s.cam.id));
    EXPECT_EQ(s.t.asset(s.cam.id)->name, s.cam.name);
    EXPECT_FALSE(s.t.asset(uuid(9999)));
}

TEST(VideoTimelineQueries, ClipsOnATrackAreStablySortedByStart) {
    Scene s;
    s.add(1, s.cam, 1, 5000, 10);
    s.add(2, s.cam, 2, 100, 10);
    s.add(3, s.cam, 1, 0, 10);
    s.add(4, s.cam, 1, 5000, 10);
    // Clip 3 starts at 0 and comes first; clips 1 and 4 both start at 5000 and keep the order in
    // which they were added.
    EXPECT_EQ(idsOf(s.t.clipsOn(1)), (std::vector{uuid(3, 0xC0), uuid(1, 0xC0), uuid(4, 0xC0)}));
    EXPECT_EQ(idsOf(s.t.clipsOn(2)), (std::vector{uuid(2, 0xC0)}));
    EXPECT_TRUE(s.t.clipsOn(7).empty());
}

// The one-pass order per track and the per-track overlap check against the whole-list stable sort they
// replaced, on layouts that are sorted, shuffled, with equal starts, overlaps and an unknown track.
TEST(VideoTimelineQueries, ClipOrderAndValidationMatchTheWholeListSort) {
    // Reference for the validation: walks all clips by start and remembers per track where the
    // last one ended.
    const auto wholeListValid = [](const VideoTimeline& t) {
        std::vector<std::size_t> order(t.clips.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t l, std::size_t r) { return t.clips[l].start < t.clips[r].start; });
        // A track without an entry reads as 0, so a first clip with a negative start is refused
        // too.
        std::map<std::int64_t, std::int64_t> lastEnd;
        for (std::size_t i : order) {
            const VideoClip& c = t.clips[i];
            // Touching clips are valid: with a length of 10, starts 0 and 10 pass, while 0 and 5
            // fail because 5 < 10.
            if (c.trackID < 1 || c.trackID > 3 || c.start < lastEnd[c.trackID])
                return false;
            lastEnd[c.trackID] = c.start + c.length;
        }
        return true;
    };
    // The fixed seed and the raw engine output, without a library distribution, give the same
    // layouts on every run and platform.
    std::mt19937 random(91);
    for (int layout = 0; layout < 60; ++layout) {
        Scene s;
        // Layouts 0, 7, 14 and so on have no clips and cover the empty timeline; the others have 1
        // to 40.
        const int count = layout % 7 == 0 ? 0 : 1 + int(random() % 40);
        const bool sparse = layout % 2 == 0; // far apart, so that most layouts are valid
        for (int i = 0; i < count; ++i) {
            // In layouts 4, 9, 14 and so on the middle clip goes to track 9, which the timeline
            // lacks: it must still be ordered, but the layout is invalid.
            const std::int64_t track = layout % 5 == 4 && i == count / 2 ? 9 : 1 + std::int64_t(random() % 3);
            // Layouts divisible by three are already sorted and free of overlaps. The others draw
            // from eight starts, so equal starts are common and the stability of the sort matters.
            const std::int64_t start =
                layout % 3 == 0 ? std::int64_t(i) * 1000 : std::int64_t(random() % 8) * (sparse ? 1000 : 5);
            s.add(std::uint32_t(i + 1), s.cam, track, start, 10);
        }
        SCOPED_TRACE(layout);
        const auto order = s.t.clipOrder();
        std::set<std::int64_t> tracks;
        for (const auto& c : s.t.clips)
            tracks.insert(c.trackID);
        // Equal sizes here and a successful at() for each used track below together prove that the
        // order has exactly the tracks in use as keys.
        EXPECT_EQ(order.size(), tracks.size());
        for (std::int64_t track : tracks) {
            std::vector<VideoClip> expected;
            for (const auto& c : s.t.clips)
                if (c.trackID == track)
                    expected.push_back(c);
            std::stable_sort(expected.begin(), expected.end(),
                             [](const VideoClip& l, const VideoClip& r) { return l.start < r.start; });
            std::vector<VideoClip> ordered;
            // The order holds indices into t.clips, not clips, so it is only usable as long as
            // that list is unchanged.
            for (std::size_t i : order.at(track))
                ordered.push_back(s.t.clips[i]);
            EXPECT_EQ(ordered, expected);
            EXPECT_EQ(s.t.clipsOn(track), expected);
        }
        // Only valid against invalid is compared; the reference knows nothing of the wording of
        // the message.
        EXPECT_EQ(validationMessage(s.t).empty(), wholeListValid(s.t));
    }
}

TEST(VideoTimelineQueries, EndCountsEveryClip) {
    Scene s;
    EXPECT_EQ(s.t.end(), 0);
    s.add(1, s.cam, 1, 0, 1000);
    s.t.tracks[2].isVisible = false;
    s.add(2, s.logo, 3, 5000, 48'000); // a still on an invisible track still counts
    s.add(3, s.cam, 2, 100, 10);
    // The clips end at 1000, 53,000 and 110. The largest end wins, not that of the last clip in
    // the list.
    EXPECT_EQ(s.t.end(), 53'000);
    // Unchecked extremes saturate instead of overflowing.
    s.t.clips[0].start = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(s.t.end(), std::numeric_limits<std::int64_t>::max());
}

TEST(VideoTimelineQueries, ProgramClipWithoutMulticamIsTheTopMostVisibleMovie) {
    Scene s;
    s.add(1, s.logo, 1, 0, 48'000);
    s.add(2, s.cam, 2, 0, 48'000);
    s.add(3, s.cam, 1, 10'000, 1000);
    s.add(4, s.cam, 3, 0, 96'000);
    EXPECT_EQ(idOf(s.t.clip(0)), uuid(2, 0xC0)); // the still on track 1 never is the program
    EXPECT_EQ(idOf(s.t.clip(10'000)), uuid(3, 0xC0));
    EXPECT_EQ(idOf(s.t.clip(10'999)), uuid(3, 0xC0));
    EXPECT_EQ(idOf(s.t.clip(11'000)), uuid(2, 0xC0)); // the end belongs to the next clip
    // Track 2 has ended at 48,000, so the movie on track 3, hidden beneath it until now, takes
    // over.
    EXPECT_EQ(idOf(s.t.clip(48'000)), uuid(4, 0xC0));
    EXPECT_EQ(s.t.clip(96'000), std::nullopt);
    EXPECT_EQ(s.t.clip(-1), std::nullopt);
    s.t.tracks[0].isVisible = false;
    EXPECT_EQ(idOf(s.t.clip(10'500)), uuid(2, 0xC0));
    // A clip whose asset is missing counts as a movie.
    s.t.clips[1].assetID = uuid(777);
    EXPECT_EQ(idOf(s.t.clip(0)), uuid(2, 0xC0));
}

TEST(VideoTimelineQueries, ProgramClipWithMulticamFollowsTheCutInForce) {
    Scene s;
    s.add(1, s.cam, 1, 0, 96'000);
    s.add(2, s.cam, 2, 0, 96'000);
    s.t.multicam.enabled = true;
    s.t.multicam.cameraTracks = {1, 2};
    // Both tracks have a visible movie here, yet with multicam on there is no fallback to the
    // topmost one.
    EXPECT_EQ(s.t.clip(0), std::nullopt); // no cuts: nothing anywhere
    s.t.multicam.cuts = {CameraCut{std::nullopt, uuid(1, 0xE0), 0, 2},
                         CameraCut{true, uuid(2, 0xE0), 48'000, 1}};
    EXPECT_EQ(idOf(s.t.clip(0)), uuid(2, 0xC0));
    // A cut holds until the next one starts: 47,999 still belongs to track 2, 48,000 already to
    // track 1.
    EXPECT_EQ(idOf(s.t.clip(47'999)), uuid(2, 0xC0));
    EXPECT_EQ(idOf(s.t.clip(48'000)), uuid(1, 0xC0));
    EXPECT_EQ(s.t.clip(-1), std::nullopt); // before the first cut
    EXPECT_EQ(s.t.clip(96'000), std::nullopt);
    s.t.tracks[0].isVisible = false;
    EXPECT_EQ(s.t.clip(48'000), std::nullopt); // no other track stands in
    EXPECT_EQ(idOf(s.t.clip(1)), uuid(2, 0xC0));
    // A cut naming a track that does not exist shows nothing.
    s.t.multicam.cuts[0].trackID = 9;
    EXPECT_EQ(s.t.clip(1), std::nullopt);
    // An unchecked, unordered cut list is searched without reading outside it.
    s.t.multicam.cuts = {CameraCut{std::nullopt, uuid(3, 0xE0), 90'000, 2},
                         CameraCut{std::nullopt, uuid(4, 0xE0), 0, 2},
                         CameraCut{std::nullopt, uuid(5, 0xE0), std::numeric_limits<std::int64_t>::min(), 2}};
    for (std::int64_t t : {std::numeric_limits<std::int64_t>::min(), std::int64_t{0}, std::int64_t{95'000},
                           std::numeric_limits<std::int64_t>::max()})
        (void)s.t.clip(t);
}

TEST(VideoTimelineQueries, OverlaysAreTheVisibleStillsBottomTrackFirst) {
    Scene s;
    s.add(1, s.logo, 1, 0, 1000);
    s.add(2, s.logo, 2, 0, 1000);
    s.add(3, s.logo, 3, 0, 1000);
    s.add(4, s.cam, 3, 0, 1000);
    s.add(5, s.logo, 3, 500, 1000);
    s.t.tracks[1].isVisible = false;
    EXPECT_EQ(idsOf(s.t.overlays(0)), (std::vector{uuid(3, 0xC0), uuid(1, 0xC0)}));
    // Clips 3 and 5 share track 3 and overlap from 500 to 1000; both are returned, the earlier
    // start first.
    EXPECT_EQ(idsOf(s.t.overlays(999)), (std::vector{uuid(3, 0xC0), uuid(5, 0xC0), uuid(1, 0xC0)}));
    EXPECT_EQ(idsOf(s.t.overlays(1000)), (std::vector{uuid(5, 0xC0)}));
    // Independent of multicam.
    s.t.multicam.enabled = true;
    EXPECT_EQ(idsOf(s.t.overlays(0)), (std::vector{uuid(3, 0xC0), uuid(1, 0xC0)}));
    // A clip of a missing asset is never an overlay.
    s.t.clips[0].assetID = uuid(12345);
    // This is the opposite of the program clip, where a missing asset counts as a movie.
    EXPECT_EQ(idsOf(s.t.overlays(0)), (std::vector{uuid(3, 0xC0)}));
}

TEST(VideoTimelineQueries, AddTrackTakesTheSmallestFreeID) {
    VideoTimeline t;
    EXPECT_EQ(t.addTrack(), 4);
    // Adding a track also switches the video on, which is off in a default timeline.
    EXPECT_TRUE(t.enabled);
    EXPECT_EQ(t.tracks.back(), VideoTrack::make(4));
    t.tracks.erase(t.tracks.begin() + 1);
    EXPECT_EQ(t.addTrack(), 2);
    // The reused ID 2 is appended at the end, so the list order and the ID order differ from here
    // on; the full list still validates below.
    EXPECT_EQ(t.tracks.back().id, 2);
    EXPECT_EQ(t.tracks.back().name, "Video 2");
    while (t.tracks.size() < 16)
        t.addTrack();
    EXPECT_EQ(t.tracks.back().id, 16);
    EXPECT_EQ(validationMessage(t), "");
    const VideoTimeline full = t;
    EXPECT_EQ(messageOf([&] { t.addTrack(); }), "Maximal 16 Videospuren sind möglich.");
    // The limit is checked before anything changes, so a refused call leaves the timeline as it
    // was.
    EXPECT_EQ(t, full);

    // Ids outside 1 to 16 in an unchecked timeline do not push the new one out of range.
    VideoTimeline odd;
    odd.tracks.clear();
    // Fifteen tracks leave room for one more below the limit of 16.
    for (std::int64_t i = 0; i < 15; ++i)
        odd.tracks.push_back(VideoTrack::make(100 + i));
    EXPECT_EQ(odd.addTrack(), 1);
}
