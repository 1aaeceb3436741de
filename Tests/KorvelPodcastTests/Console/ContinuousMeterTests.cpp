// The level bar's mapping and ramp, the meter rail of a channel (width by channel count, overload caps, the
// click that clears, the accessible level, no repaint while nothing changes) and the channel fader around
// it, drawn into images offscreen.

#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcastTests/Console/ConsoleTestSupport.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KorvelPodcast;
using namespace ConsoleTest;
using PodcastCore::InsertChannel;

namespace {

// Gives a display with an entry for one channel. A rail of another channel finds no entry and
// shows silence.
PlaybackDisplay levels(const std::string& key, ChannelLevel level) {
    PlaybackDisplay d;
    d.channels[key] = level;
    return d;
}

bool reddish(QColor c) {
    return c.red() > 200 && c.green() < 120 && c.blue() < 120;
}

} // namespace

TEST(ContinuousLevelBar, LevelToFraction) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float level;
        float fraction;
    };
    for (Case c : std::vector<Case>{{0.001f, 0},
                                    {0.0005f, 0},
                                    {0, 0},
                                    {-1, 0},
                                    {1, 1},
                                    {2, 1},
                                    {0.1f, 2.0f / 3},
                                    {0.5f, 0.89966f},
                                    {0.25f, 0.7993f},
                                    {std::numeric_limits<float>::quiet_NaN(), 0},
                                    {inf, 0},
                                    {-inf, 0}})
        EXPECT_NEAR(ContinuousLevelBar::fraction(c.level), c.fraction, 1e-4) << c.level;
}

TEST(ContinuousLevelBar, RampIsFixedToTheFrame) {
    const auto& stops = ContinuousMeterStyle::gradient();
    ASSERT_EQ(stops.size(), 5);
    EXPECT_EQ(stops[1].second, MeterPanelStyle::green());
    EXPECT_EQ(stops[2].second, MeterPanelStyle::yellow());
    EXPECT_EQ(stops[4].second, MeterPanelStyle::red());
    // A low level is teal and green only; a full bar reaches red at its far end.
    auto draw = [](double fraction) {
        QImage image(200, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        ContinuousLevelBar::paint(p, QRectF(0, 0, 200, 10), fraction, false);
        return image;
    };
    // At 0.3 the fill covers 60 of 200 pixels, so 50 and 58 lie inside it and 150 beyond. Were the
    // ramp stretched over the fill instead of the frame, pixel 58 would be red.
    const QImage low = draw(0.3);
    EXPECT_GT(low.pixelColor(50, 5).green(), 120);
    EXPECT_LT(low.pixelColor(150, 5).green(), 40) << "empty past the fill";
    const QImage full = draw(1.0);
    EXPECT_TRUE(reddish(full.pixelColor(196, 5)));
    EXPECT_FALSE(reddish(low.pixelColor(58, 5)));
    // A fraction that is not a number has to paint an empty bar, not a full or random one.
    const QImage broken = draw(std::numeric_limits<double>::quiet_NaN());
    EXPECT_LT(broken.pixelColor(100, 5).green(), 40);
}

TEST(ChannelMeterRail, WidthOverloadsClickAndAccessibleLevel) {
    TransportState transport;
    const InsertChannel channel = InsertChannel::subgroup(2);
    int clears = 0;
    // Exactly two channels give the wide rail; 0 and 6 fall back to the narrow one, as mono has
    // it.
    for (auto [channels, width] : std::vector<std::pair<int, int>>{{1, 4}, {0, 4}, {6, 4}, {2, 9}}) {
        ChannelMeterRail rail(transport, channel, channels, [] {});
        EXPECT_EQ(rail.width(), width) << channels;
    }
    ChannelMeterRail rail(transport, channel, 1, [&] { ++clears; });
    rail.setFixedHeight(100);
    EXPECT_EQ(accessibleText(rail, QAccessible::Name), QStringLiteral("Kanalpegel"));
    EXPECT_EQ(accessibleText(rail, QAccessible::Value), QStringLiteral("−120,0 dBFS"))
        << "no entry is silence";

    // A mono rail ignores the right side's overload; a stereo one caps that bar red.
    transport.setDisplay(levels(channel.key(), {0.5f, 0.25f, false, true}));
    // Level 0.5 is −6.02 dB, read out with one decimal. The right side's 0.25 would read −12,0.
    EXPECT_EQ(accessibleText(rail, QAccessible::Value), QStringLiteral("−6,0 dBFS"));
    QImage mono = rail.grab().toImage();
    // The caps sit at the top of the rail, so row 1 is where an overload would show.
    EXPECT_FALSE(reddish(mono.pixelColor(2, 1)));
    rail.setChannels(2);
    EXPECT_EQ(rail.width(), 9);
    QImage stereo = rail.grab().toImage();
    // x 1 lies in the left bar and x 7 in the right one, and the overload flag is set for the
    // right side alone.
    EXPECT_FALSE(reddish(stereo.pixelColor(1, 1)));
    EXPECT_TRUE(reddish(stereo.pixelColor(7, 1)));
    // The bar fills from the bottom: −6 dBFS shows at 0.9 of the height, nothing above it.
    EXPECT_GT(stereo.pixelColor(1, 95).alpha(), 0);
    EXPECT_GT(stereo.pixelColor(1, 95).green(), 100);

    press(rail, {2, 50});
    release(rail, {2, 50});
    EXPECT_EQ(clears, 1);
    // x 40 is far outside the rail, which is 9 wide by now. The count stays at 1, so a press on
    // its own clears nothing.
    press(rail, {2, 50});
    release(rail, {40, 50}); // released outside: no click
    EXPECT_EQ(clears, 1);
}

TEST(ChannelMeterRail, RepaintsOnlyWhenItsDrawingChanges) {
    TransportState transport;
    const InsertChannel channel = InsertChannel::master();
    ChannelMeterRail rail(transport, channel, 2, [] {});
    rail.resize(9, 80);
    rail.show();
    // Lets the first paint happen before the count is taken; otherwise it would later pass for a
    // change.
    QApplication::processEvents();
    const int before = rail.repaints();
    for (int i = 0; i < 20; ++i) {
        transport.setDisplay(PlaybackDisplay{}); // a silent, steady tick
        // Qt merges pending updates into one paint, so the events have to run in each round for
        // needless repaints to be counted tick by tick.
        QApplication::processEvents();
    }
    EXPECT_EQ(rail.repaints(), before);
    transport.setDisplay(levels(channel.key(), {0.5f, 0.5f, false, false}));
    QApplication::processEvents();
    EXPECT_EQ(rail.repaints(), before + 1);
    PlaybackDisplay other = levels(channel.key(), {0.5f, 0.5f, false, false});
    other.channels["subgroup1"] = {0.9f, 0.9f, true, true}; // another channel moves
    // The display as a whole differs from the last one, but the entry of this rail's channel is
    // the same, and that alone decides about a repaint.
    transport.setDisplay(other);
    QApplication::processEvents();
    EXPECT_EQ(rail.repaints(), before + 1);
}

TEST(ChannelFader, LayoutResetAndClearAreApart) {
    TransportState transport;
    double level = -6;
    int resets = 0;
    int clears = 0;
    ChannelFader strip(
        {[&] { return level; }, [&](double v) { level = v; }}, [&] { ++resets; }, transport,
        InsertChannel::master(), 2, 128, [&] { ++clears; }, false);
    EXPECT_EQ(strip.fader()->height(), 128);
    EXPECT_EQ(strip.rail()->height(), 128);
    EXPECT_EQ(strip.height(), 128);
    // The strip is not shown on screen, so isVisible() would be false in any case. isVisibleTo
    // asks whether the readout would appear together with its parent.
    EXPECT_FALSE(strip.readout()->isVisibleTo(&strip));
    // Fader, gap and rail stand side by side: 56 + 3 + 9 = 68.
    EXPECT_EQ(strip.width(), 56 + 3 + 9);
    strip.setShowsValue(true);
    EXPECT_TRUE(strip.readout()->isVisibleTo(&strip));
    // The readout lies under the fader at the fader's width, again with a gap of 3: 128 + 3 = 131.
    EXPECT_EQ(strip.readout()->geometry(), QRect(0, 131, 56, 16));
    EXPECT_EQ(strip.readout()->text(), QStringLiteral("−6,0"));

    doubleClick(*strip.fader(), {14, 60});
    // The reset callback here counts and leaves level alone, so the two counters show which part
    // of the strip took the gesture.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(clears, 0);
    press(*strip.rail(), {3, 60});
    release(*strip.rail(), {3, 60});
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(resets, 1);
    // A drag shows the new level in the readout at once.
    const auto g = ConsoleFader::geometry(128);
    // x 45 lies beside the cap, so the press jumps to −20 wherever the cap stood before.
    press(*strip.fader(), {45, g.capCentreY(-20)});
    release(*strip.fader(), {45, g.capCentreY(-20)});
    EXPECT_NEAR(level, -20, 1e-9);
    EXPECT_EQ(strip.readout()->text(), QStringLiteral("−20,0"));
}
