/*
 * Checks when the next camera of a multicam timeline starts warming up for its cut. Both queries
 * read the cut list: boundaries gives the positions where a warm-up starts, warmingCamera the
 * camera that is warming at one position. They share a lead of 19,200 samples before the cut, so
 * the boundary at 28,800 is also the first position where warmingCamera names camera 2.
 */
#include "PodcastCore/Video/VideoDecodeSchedule.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace PodcastCore;

namespace {

VideoTimeline withCuts(std::vector<std::pair<std::int64_t, std::int64_t>> cuts, bool enabled = true) {
    VideoTimeline t;
    t.multicam.enabled = enabled;
    t.multicam.cameraTracks = {1, 2, 3};
    for (auto [frame, track] : cuts)
        t.multicam.cuts.push_back(CameraCut{std::nullopt, Base::UUID::random(), frame, track});
    return t;
}

using Positions = std::vector<std::int64_t>;

} // namespace

TEST(VideoDecodeSchedule, Boundaries) {
    EXPECT_EQ(VideoDecodeSchedule::boundaries(withCuts({{0, 1}, {48'000, 2}, {60'000, 3}}), 100'000),
              (Positions{28'800, 40'800}));
    // Both warm-ups would start below 0 (5,000 − 19,200 and 10,000 − 19,200), so they are held at
    // 0 and listed once. The cut at frame 0 adds none.
    EXPECT_EQ(VideoDecodeSchedule::boundaries(withCuts({{0, 1}, {5'000, 2}, {10'000, 3}}), 100'000),
              (Positions{0}));
    // A cut has to lie before the end, so 60,000 drops out at a duration of 60,000.
    EXPECT_EQ(VideoDecodeSchedule::boundaries(withCuts({{0, 1}, {48'000, 2}, {60'000, 3}}), 60'000),
              (Positions{28'800}));
    EXPECT_EQ(VideoDecodeSchedule::boundaries(withCuts({{0, 1}, {48'000, 2}}, false), 100'000), Positions{});
    // An unchecked list: unordered, repeated, negative and far frames.
    const auto unchecked = withCuts(
        {{60'000, 3}, {-5, 1}, {48'000, 2}, {60'000, 2}, {std::numeric_limits<std::int64_t>::max(), 1}});
    EXPECT_EQ(VideoDecodeSchedule::boundaries(unchecked, std::numeric_limits<std::int64_t>::max()),
              (Positions{28'800, 40'800}));
}

TEST(VideoDecodeSchedule, WarmingCamera) {
    const auto t = withCuts({{0, 1}, {48'000, 2}, {60'000, 3}});
    // The warm-up includes its first position and excludes the cut: at 48,000 camera 2 is done and
    // camera 3, due at 60,000, is already warming. The lowest integer is listed because cut − at
    // would overflow there.
    struct Case {
        std::int64_t at;
        std::optional<std::int64_t> camera;
    } cases[] = {
        {28'800, 2},
        {28'799, std::nullopt},
        {47'999, 2},
        {48'000, 3},
        {59'999, 3},
        {60'000, std::nullopt},
        {1'000'000, std::nullopt},
        {-19'200, 1},
        {std::numeric_limits<std::int64_t>::min(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoDecodeSchedule::warmingCamera(t, c.at), c.camera) << c.at;
    // With multicam on, 40,000 would give camera 2, only 8,000 before its cut.
    EXPECT_EQ(VideoDecodeSchedule::warmingCamera(withCuts({{0, 1}, {48'000, 2}}, false), 40'000),
              std::nullopt);
    EXPECT_EQ(VideoDecodeSchedule::warmingCamera(withCuts({}), 0), std::nullopt);

    // Unordered cuts give some answer from inside the list, never a read past it.
    const auto unchecked =
        withCuts({{90'000, 1}, {10, 2}, {5, 3}, {std::numeric_limits<std::int64_t>::max(), 1}});
    for (std::int64_t at : {std::numeric_limits<std::int64_t>::min(), std::int64_t{0}, std::int64_t{80'000},
                            std::numeric_limits<std::int64_t>::max()}) {
        const auto camera = VideoDecodeSchedule::warmingCamera(unchecked, at);
        EXPECT_TRUE(!camera || (*camera >= 1 && *camera <= 3)) << at;
    }
}
