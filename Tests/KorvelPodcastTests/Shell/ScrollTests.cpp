// The timeline's viewport state and scroll bridge against a fake scroll area with double offsets far past
// Qt's int range: reports coalesced per turn, following per mode until a hand scroll, jumps and clamps.

#include "KorvelPodcast/Timeline/TimelineScroll.hpp"
#include "KorvelPodcastTests/Support/AppRig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace AppTest;
using KorvelPodcast::TimelineScrollBridge;
using KorvelPodcast::TimelineViewportState;
using Mode = PodcastCore::TimelineScrollMode;

namespace {

// Stands in for the scroll area: it records each requested x and moves its own clip, so later
// calls to bounds() see the new offset.
struct FakeSurface final : KorvelPodcast::TimelineScrollSurface {
    QRectF clip{0, 0, 1000, 400};
    std::optional<double> document = 1e10; // wider than any int offset
    std::vector<double> scrolls;
    // While null, scrollTo() is silent. When set, each scroll is reported back at once, as a real
    // scroll area would do.
    TimelineScrollBridge* bridge = nullptr;

    QRectF bounds() const override { return clip; }
    std::optional<double> documentWidth() const override { return document; }
    void scrollTo(double x, double y) override {
        // The clip must move before the report, or the bridge would read the old offset.
        scrolls.push_back(x);
        clip.moveTo(x, y);
        if (bridge != nullptr)
            bridge->reportOffset();
    }
};

} // namespace

// Normalising clamps a negative x to 0, sets y to 0 and turns a negative height into 0. Rectangles
// with no width or with an infinite value are dropped, and the last good one stays.
TEST(TimelineViewportState, StoresNormalRectanglesAndPublishesChangesOnce) {
    TimelineViewportState state;
    int published = 0;
    QObject::connect(&state, &TimelineViewportState::visibleRectChanged, [&] { ++published; });
    const double inf = std::numeric_limits<double>::infinity();
    state.setVisibleRect(QRectF(-30, 12, 800, 300));
    EXPECT_EQ(state.visibleRect(), QRectF(0, 0, 800, 300));
    for (QRectF ignored : {QRectF(10, 0, 0, 10), QRectF(inf, 0, 800, 10), QRectF(10, 0, inf, 10)})
        state.setVisibleRect(ignored);
    state.setVisibleRect(QRectF(0, 99, 800, 300)); // same after normalising
    // Only the first rectangle counted: three were dropped and one normalised to the same value.
    EXPECT_EQ(published, 1);
    state.setVisibleRect(QRectF(3e9 + 0.5, 0, 800, -4));
    EXPECT_EQ(state.visibleRect(), QRectF(3e9 + 0.5, 0, 800, 0));
    // The drawing area starts on a multiple of 256 and has one spare step. Here 3e9 + 0.5 goes
    // down to 3e9, and the width of 800 goes up to 1024 plus 256, which still covers the right
    // edge at 3e9 + 800.5.
    EXPECT_EQ(state.drawing().rect(), QRectF(std::floor((3e9 + 0.5) / 256) * 256, 0, 1024 + 256, 0));
}

TEST(TimelineScrollBridge, ReportsOnePerTurnAndOffsetsOnlyOnHorizontalMoves) {
    TimelineScrollBridge bridge;
    FakeSurface surface;
    std::vector<QRectF> rects;
    std::vector<double> offsets;
    bridge.onVisibleRect = [&](const QRectF& r) { rects.push_back(r); };
    bridge.onHorizontalOffset = [&](double x) { offsets.push_back(x); };
    // The inputs are position, scale in points per second, focus, revision, follow and mode.
    // Positions count 48,000 to the second.
    bridge.update({0, 60, 0, 0, false, Mode::page}, &surface);
    drainMainQueue(std::chrono::milliseconds(20));
    ASSERT_EQ(rects.size(), 1u);
    rects.clear();
    offsets.clear();
    // Five moves within one turn of the event loop give one report with the last offset. The
    // offset of 2.5e9 is past the int limit of about 2.1e9, so passing through an int would
    // corrupt it.
    for (int i = 1; i <= 5; ++i) {
        surface.clip.moveTo(2.5e9 + i, 0);
        bridge.reportOffset();
    }
    drainMainQueue(std::chrono::milliseconds(20));
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(offsets, std::vector<double>{2.5e9 + 5});
    surface.clip.moveTo(2.5e9 + 5, 80); // vertical only
    bridge.reportOffset();
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_EQ(rects.size(), 2u);
    EXPECT_EQ(offsets.size(), 1u);
    // After dismantling, a queued report is dropped.
    surface.clip.moveTo(10, 0);
    bridge.reportOffset();
    // Runs before the queued report has had its turn.
    bridge.dismantle();
    drainMainQueue(std::chrono::milliseconds(20));
    EXPECT_EQ(rects.size(), 2u);
}

TEST(TimelineScrollBridge, FollowsThePlayheadUntilTheUserScrolls) {
    TimelineScrollBridge bridge;
    FakeSurface surface;
    // The bridge hears of its own scrolls here, and must not take them for a hand scroll that
    // stops following.
    surface.bridge = &bridge;
    TimelineScrollBridge::Inputs in{0, 100, 0, 0, true, Mode::continuous};
    bridge.update(in, &surface); // the first update always jumps
    drainMainQueue(std::chrono::milliseconds(20));
    surface.scrolls.clear();
    // Continuous keeps the playhead in the middle: 100 pt/s × 60 s = 6000 pt.
    in.position = 60 * 48'000;
    bridge.update(in, &surface);
    ASSERT_EQ(surface.scrolls.size(), 1u);
    // With the playhead at 6000 in the middle of a view 1000 wide, this is about 5500.
    double followed = surface.scrolls.back();
    // A move of less than 0.25 points does not scroll.
    in.position += 100; // 0.208 points
    bridge.update(in, &surface);
    EXPECT_EQ(surface.scrolls.size(), 1u);
    // A hand scroll suspends following in this mode ...
    bridge.userScrollStarted();
    in.position = 120 * 48'000;
    bridge.update(in, &surface);
    EXPECT_EQ(surface.scrolls.size(), 1u);
    // ... until the mode changes,
    in.mode = Mode::page;
    bridge.update(in, &surface);
    // At 120 s the playhead is at 12,000 points, far outside the view, so page mode has to scroll.
    EXPECT_EQ(surface.scrolls.size(), 2u);
    // or following goes off and on again.
    bridge.userScrollStarted();
    in.position = 300 * 48'000;
    in.follow = false;
    // The bridge must see following switched off in an update of its own; setting the flag back
    // before the call would change nothing for it.
    bridge.update(in, &surface);
    in.follow = true;
    bridge.update(in, &surface);
    EXPECT_EQ(surface.scrolls.size(), 3u);
    EXPECT_GT(surface.scrolls.back(), followed);
}

// Two focus changes arrive before the queue runs, and only the one with the newer revision is
// carried out. At 1000 s and 60 points per second the focus lies at 60,000, so centring it gives
// 59,500.
TEST(TimelineScrollBridge, JumpsGoToTheNewestFocusOnceAndScalesAreClamped) {
    TimelineScrollBridge bridge;
    FakeSurface surface;
    TimelineScrollBridge::Inputs in{0, 60, 48'000 * 10, 1, false, Mode::off};
    bridge.update(in, &surface);
    in.focus = 48'000 * 1000;
    in.revision = 2;
    bridge.update(in, &surface);
    drainMainQueue(std::chrono::milliseconds(20));
    ASSERT_EQ(surface.scrolls.size(), 1u);
    EXPECT_DOUBLE_EQ(surface.scrolls[0],
                     PodcastCore::TimelineNavigation::centeredOffset(in.focus, 60, 1000, *surface.document));

    struct Case {
        double scale;
        double clamped;
    };
    // Scales are held between 0.5 and 768,000, and NaN falls to the lower end. At 4000 s the
    // playhead is then at 2000 or at 3.072e9 points, both inside the document.
    for (Case c : {Case{0, 0.5}, Case{1'000'000, 768'000}, Case{std::nan(""), 0.5}}) {
        FakeSurface clampSurface;
        clampSurface.clip.moveTo(0, 0);
        TimelineScrollBridge follower;
        TimelineScrollBridge::Inputs f{48'000 * 4000, c.scale, 0, -1, true, Mode::continuous};
        follower.update(f, &clampSurface);
        double playhead = c.clamped / 48'000 * f.position;
        // Checked without draining the queue, so this scroll was made within update() itself.
        ASSERT_EQ(clampSurface.scrolls.size(), 1u) << c.scale;
        EXPECT_DOUBLE_EQ(clampSurface.scrolls[0],
                         PodcastCore::TimelineNavigation::offset(playhead, 0, 1000, *clampSurface.document,
                                                                 Mode::continuous));
    }
}
