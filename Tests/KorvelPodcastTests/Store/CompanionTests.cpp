// The store's companions and small display objects: meter fall-back of the transport state under a
// clock the test moves, the import display's tokens, the diagnostic event list.

#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace KorvelPodcast;

namespace {

// TransportState reads this through a lambda that captures it by reference, so a new value of
// `now`, in seconds, applies from the next call.
struct Clock {
    double now = 500;
};

// A reading with the one channel "master"; `overload` sets the left flag, the right one stays
// false.
std::map<std::string, ChannelLevel> reading(float left, float right, bool overload = false) {
    return {{"master", ChannelLevel{left, right, overload, false}}};
}

} // namespace

TEST(TransportStateTest, LevelsFallTwentyDecibelsPerSecond) {
    Clock clock;
    TransportState transport([&] { return clock.now; });
    PlaybackDisplay display;
    display.channels["master"] = ChannelLevel{0.5f, 0.5f, false, false};
    transport.setDisplay(display);

    // The first call counts 1/60 s.
    auto first = transport.smooth(reading(0, 0));
    // Twenty decibels are a factor of ten in amplitude, so t seconds of decay multiply the level
    // by 10^-t; for 1/60 s, 0.5 becomes about 0.481.
    EXPECT_NEAR(first["master"].left, 0.5 * std::pow(10.0, -1.0 / 60), 1e-6);

    struct Row {
        const char* name;
        double elapsed;
        float reading;
        float expected;
    };
    // The larger of decayed level and new reading is shown. After 0.1 s, 0.5 has fallen to 0.397,
    // which beats 0.2 but loses to 0.9. Elapsed time is held between zero and one second: 1.5 s
    // gives 0.05 and not 0.0158, and -0.3 s leaves 0.5.
    const Row rows[] = {
        {"0.1 s", 0.1, 0.2f, 0.5f * 0.794328f},
        {"a higher reading shows unchanged", 0.1, 0.9f, 0.9f},
        {"more than a second", 1.5, 0.0f, 0.05f},
        {"uptime backwards: no decay", -0.3, 0.0f, 0.5f},
    };
    for (const auto& row : rows) {
        // Puts the level back to 0.5, from which the row's decay starts.
        transport.setDisplay(display);
        clock.now += 10; // keep each row apart from the previous call
        // This call only moves the time of the last reading up to now, so that exactly `elapsed`
        // lies before the next one; its result is dropped.
        transport.smooth({});
        clock.now += row.elapsed;
        auto shown = transport.smooth(reading(row.reading, row.reading));
        EXPECT_NEAR(shown["master"].left, row.expected, 1e-4) << row.name;
    }
}

TEST(TransportStateTest, ChannelsComeAndGoAndOverloadsHold) {
    Clock clock;
    TransportState transport([&] { return clock.now; });
    PlaybackDisplay display;
    display.position = 4800;
    display.channels["alt"] = ChannelLevel{0.3f, 0.3f, false, false};
    display.channels["master"] = ChannelLevel{0.1f, 0.1f, true, false};
    transport.setDisplay(display);
    // The reading decides which channels exist: "alt" is missing from it and goes, "neu" enters
    // with its own values. The overload of "master" stays set although the reading no longer
    // reports it.
    auto shown = transport.smooth(
        {{"master", ChannelLevel{0, 0, false, false}}, {"neu", ChannelLevel{0.2f, 0.1f, false, true}}});
    EXPECT_FALSE(shown.count("alt"));
    EXPECT_TRUE(shown["master"].leftOverload);
    EXPECT_EQ(shown["neu"], (ChannelLevel{0.2f, 0.1f, false, true}));

    display.channels = shown;
    display.masterPeak = 0.7f;
    display.subgroupPeaks = {0.1f, 0.2f, 0.3f, 0.4f};
    transport.setDisplay(display);
    QSignalSpy published(&transport, &TransportState::displayChanged);
    // Clearing zeroes levels and peaks in one publication but keeps the overload flags, the play
    // position and the number of subgroup peaks.
    transport.clearMeters();
    EXPECT_EQ(published.count(), 1);
    const auto& cleared = transport.display();
    EXPECT_EQ(cleared.channels.at("master").left, 0);
    EXPECT_TRUE(cleared.channels.at("master").leftOverload);
    EXPECT_TRUE(cleared.channels.at("neu").rightOverload);
    EXPECT_EQ(cleared.masterPeak, 0);
    EXPECT_EQ(cleared.subgroupPeaks, (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(cleared.position, 4800);
}

TEST(MediaImportDisplayTest, OnlyItsOwnTokenEndsAnImport) {
    MediaImportDisplay display;
    EXPECT_FALSE(display.token().has_value());
    // A total of zero is raised to one, so the display starts at item 1 of 1.
    Base::UUID token = display.begin(0);
    EXPECT_EQ(display.total(), 1);
    EXPECT_EQ(display.current(), 1);
    EXPECT_EQ(display.phase(), "Import vorbereiten …");
    ASSERT_NE(display.cancellation(), nullptr);
    // A foreign token is ignored, so a late finish() from another import cannot end the one now
    // shown.
    display.finish(Base::UUID::random());
    EXPECT_EQ(display.token(), token);
    display.finish(token);
    EXPECT_FALSE(display.token().has_value());
    EXPECT_EQ(display.cancellation(), nullptr);
}

TEST(ProductionDisplayTest, KeepsTheLastTwoHundredEvents) {
    ProductionDisplay production;
    // With 205 events and room for 200, the oldest five, e0 to e4, drop out.
    for (int i = 0; i < 205; ++i)
        production.event("e" + std::to_string(i));
    ASSERT_EQ(production.events().size(), 200u);
    EXPECT_EQ(production.events().front().code, "e5");
    EXPECT_EQ(production.events().back().code, "e204");
}
