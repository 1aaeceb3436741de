#include "PodcastCore/Video/VideoTimeline.hpp"

#include "PodcastCoreTests/Video/VideoFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace PodcastCore;
using namespace VideoFixtures;

namespace {

std::vector<Base::UUID> idsOf(const std::vector<VideoClip>& clips) {
    std::vector<Base::UUID> ids;
    for (const auto& c : clips)
        ids.push_back(c.id);
    return ids;
}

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
    Scene() { t.assets = {cam, logo}; }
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
    EXPECT_EQ(idsOf(s.t.clipsOn(1)), (std::vector{uuid(3, 0xC0), uuid(1, 0xC0), uuid(4, 0xC0)}));
    EXPECT_EQ(idsOf(s.t.clipsOn(2)), (std::vector{uuid(2, 0xC0)}));
    EXPECT_TRUE(s.t.clipsOn(7).empty());
}

TEST(VideoTimelineQueries, EndCountsEveryClip) {
    Scene s;
    EXPECT_EQ(s.t.end(), 0);
    s.add(1, s.cam, 1, 0, 1000);
    s.t.tracks[2].isVisible = false;
    s.add(2, s.logo, 3, 5000, 48'000); // a still on an invisible track still counts
    s.add(3, s.cam, 2, 100, 10);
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
    EXPECT_EQ(s.t.clip(0), std::nullopt); // no cuts: nothing anywhere
    s.t.multicam.cuts = {CameraCut{std::nullopt, uuid(1, 0xE0), 0, 2},
                         CameraCut{true, uuid(2, 0xE0), 48'000, 1}};
    EXPECT_EQ(idOf(s.t.clip(0)), uuid(2, 0xC0));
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
    EXPECT_EQ(idsOf(s.t.overlays(999)), (std::vector{uuid(3, 0xC0), uuid(5, 0xC0), uuid(1, 0xC0)}));
    EXPECT_EQ(idsOf(s.t.overlays(1000)), (std::vector{uuid(5, 0xC0)}));
    // Independent of multicam.
    s.t.multicam.enabled = true;
    EXPECT_EQ(idsOf(s.t.overlays(0)), (std::vector{uuid(3, 0xC0), uuid(1, 0xC0)}));
    // A clip of a missing asset is never an overlay.
    s.t.clips[0].assetID = uuid(12345);
    EXPECT_EQ(idsOf(s.t.overlays(0)), (std::vector{uuid(3, 0xC0)}));
}

TEST(VideoTimelineQueries, AddTrackTakesTheSmallestFreeID) {
    VideoTimeline t;
    EXPECT_EQ(t.addTrack(), 4);
    EXPECT_TRUE(t.enabled);
    EXPECT_EQ(t.tracks.back(), VideoTrack::make(4));
    t.tracks.erase(t.tracks.begin() + 1);
    EXPECT_EQ(t.addTrack(), 2);
    EXPECT_EQ(t.tracks.back().id, 2);
    EXPECT_EQ(t.tracks.back().name, "Video 2");
    while (t.tracks.size() < 16)
        t.addTrack();
    EXPECT_EQ(t.tracks.back().id, 16);
    EXPECT_EQ(validationMessage(t), "");
    const VideoTimeline full = t;
    EXPECT_EQ(messageOf([&] { t.addTrack(); }), "Maximal 16 Videospuren sind möglich.");
    EXPECT_EQ(t, full);

    // Ids outside 1 to 16 in an unchecked timeline do not push the new one out of range.
    VideoTimeline odd;
    odd.tracks.clear();
    for (std::int64_t i = 0; i < 15; ++i)
        odd.tracks.push_back(VideoTrack::make(100 + i));
    EXPECT_EQ(odd.addTrack(), 1);
}
