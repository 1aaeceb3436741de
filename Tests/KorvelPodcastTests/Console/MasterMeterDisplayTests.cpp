// The master meter display: its stored settings read all-or-nothing and written on every assignment, and
// the edge cases of its update, reset and correlation memory as tables, with signal counts where the
// display must publish nothing.

#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace KorvelPodcast;
using PodcastCore::MeterDecay;
using PodcastCore::MeterHold;
using PodcastCore::MeterRange;
using PodcastCore::MeterSettings;
using PodcastCore::MeterViewMode;

namespace {

// The tests read and write the store directly under this key, so it has to equal the one the
// display uses. With a different key the "complete" row would come back as defaults.
constexpr const char* key = "korvel.masterMeter.settings";

// Attach this after constructing the display: signals emitted before that are not counted. `any`
// listens to `changed`, which the tests use to show that an update published nothing.
struct Spies {
    explicit Spies(MasterMeterDisplay& d)
        : values(&d, &MasterMeterDisplay::valuesChanged), source(&d, &MasterMeterDisplay::sourceChanged),
          correlation(&d, &MasterMeterDisplay::correlationChanged),
          settings(&d, &MasterMeterDisplay::settingsChanged), any(&d, &MasterMeterDisplay::changed) {}
    QSignalSpy values, source, correlation, settings, any;
    void clear() {
        // The loop goes over pointers because a QSignalSpy cannot be copied into the list.
        for (QSignalSpy* s : {&values, &source, &correlation, &settings, &any})
            s->clear();
    }
};

// Both sides get the same peak, the second pair is half of it, and the two clip flags stay off.
StereoMeterInput tone(float peak) {
    return {peak, peak, peak / 2, peak / 2, false, false};
}

// Drives the correlation to `product` over `seconds` of one-second steps from `now`.
double settle(MasterMeterDisplay& d, double product, double now, int seconds) {
    // The first update of a fresh display moves no correlation, so n steps on it give n − 1 pulls.
    // Steps stay at one second because a longer gap counts as no more than that.
    for (int i = 0; i < seconds; ++i)
        d.update(tone(0.5f), "MASTER", product, now += 1);
    // `now` was passed by value, so a caller that goes on updating has to continue from the
    // returned time.
    return now;
}

} // namespace

TEST(MasterMeterSettings, StoredBytesAreReadAllOrNothing) {
    const MeterSettings defaults;
    const std::string huge = "{\"mode\":\"rms\",\"pad\":\"" + std::string(1 << 20, 'x') + "\"}";
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        MeterSettings expected;
    };
    // One bad member discards the others too. The "unknown case" row holds a valid "fast" and
    // "ninety", which differ from the default "normal" and "sixty", so a partial read would fail
    // the comparison. Member order is free and unknown members are ignored.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, defaults},
        {"garbage", std::string("\xff{nicht json"), defaults},
        {"not an object", std::string("[\"rms\"]"), defaults},
        {"1 MiB", huge, defaults},
        {"missing member", std::string(R"({"mode":"rms","hold":"off","decay":"fast"})"), defaults},
        {"unknown case", std::string(R"({"mode":"loud","hold":"off","decay":"fast","range":"ninety"})"),
         defaults},
        {"wrong type", std::string(R"({"mode":1,"hold":"off","decay":"fast","range":"ninety"})"), defaults},
        {"complete", std::string(R"({"range":"ninety","decay":"fast","hold":"off","mode":"rms"})"),
         MeterSettings{MeterViewMode::rms, MeterHold::off, MeterDecay::fast, MeterRange::ninety}},
        {"extra members",
         std::string(R"({"mode":"samplePeak","hold":"infinite","decay":"slow","range":"sixty","x":[]})"),
         MeterSettings{MeterViewMode::samplePeak, MeterHold::infinite, MeterDecay::slow, MeterRange::sixty}},
    };
    for (const Case& c : cases) {
        Platform::MemorySettingsStore store;
        // The "absent" row leaves the key unset, so the later comparison with `nullopt` also
        // proves that construction stored nothing.
        if (c.stored)
            store.setText(key, *c.stored);
        MasterMeterDisplay display(store);
        EXPECT_EQ(display.settings(), c.expected) << c.what;
        // Reading writes nothing back.
        EXPECT_EQ(store.text(key), c.stored) << c.what;
    }
}

TEST(MasterMeterSettings, EveryAssignmentIsWritten) {
    Platform::MemorySettingsStore store;
    MasterMeterDisplay display(store);
    Spies spies(display);
    MeterSettings s = display.settings();
    s.hold = MeterHold::infinite;
    display.setSettings(s);
    // The exact text is pinned, including member order and spelling, because this is what a later
    // start reads back.
    EXPECT_EQ(store.text(key), R"({"mode":"combined","hold":"infinite","decay":"normal","range":"sixty"})");
    // Without emptying the store, the text of the first write would still be there and hide a
    // skipped second one.
    store.values.clear();
    display.setSettings(s); // the same value again
    EXPECT_TRUE(store.text(key).has_value());
    EXPECT_EQ(spies.settings.count(), 2);
    // A second display on the same store stands for a restart, as settings are read at
    // construction.
    MasterMeterDisplay again(store);
    EXPECT_EQ(again.settings(), s);
}

TEST(MasterMeterDisplay, UpdateEdgeCases) {
    Platform::MemorySettingsStore store;

    // Two identical readings: once hold and fall have settled, the second publishes nothing.
    {
        MasterMeterDisplay d(store);
        Spies spies(d);
        d.update(tone(0.5f), "MASTER", std::nullopt, 10);
        EXPECT_EQ(spies.values.count(), 1);
        spies.clear();
        // The time is again 10, so nothing has elapsed that could let a level fall or a hold
        // expire.
        d.update(tone(0.5f), "MASTER", std::nullopt, 10);
        EXPECT_EQ(spies.any.count(), 0);
        // A silent, steady meter publishes nothing at all.
        MasterMeterDisplay quiet(store);
        Spies q(quiet);
        // The first update counts too: neither the initial source name nor silence may register as
        // a change.
        for (int i = 0; i < 10; ++i)
            quiet.update({}, "MASTER", std::nullopt, 1 + i / 60.0);
        EXPECT_EQ(q.any.count(), 0);
    }

    // A new source starts the levels from silence but keeps the correlation.
    {
        MasterMeterDisplay d(store);
        // Nine effective pulls each leave about 0.12 of the remaining distance, so the value is
        // practically 0.8, shown as 8 tenths.
        double now = settle(d, 0.8, 0, 10);
        d.update({1.0f, 1.0f, 0.5f, 0.5f, true, true}, "MASTER", 0.8, now += 0.1);
        ASSERT_TRUE(d.values().left().clipped);
        const auto correlation = d.correlation();
        ASSERT_EQ(correlation.live, 8);
        Spies spies(d);
        // Over 0.01 s the pull is 1 − e^(−0.01/0.47) ≈ 0.02. Even towards 0 that takes 0.8 to
        // about 0.78, which still rounds to 8.
        d.update(tone(0.1f), "REC IN MAX", std::nullopt, now += 0.01);
        EXPECT_EQ(spies.source.count(), 1);
        EXPECT_EQ(d.source(), "REC IN MAX");
        EXPECT_FALSE(d.values().left().clipped);
        // 20·log10(0.1) = −20 dB. A maximum carried over from the full-scale reading before would
        // be 0 dB.
        EXPECT_NEAR(d.values().left().maximumDB, -20, 1e-4) << "the maximum of the new source only";
        EXPECT_EQ(d.correlation(), correlation) << "0.01 s pulls the correlation by less than a tenth";
    }

    // The first update advances no correlation; a 5-s gap counts as 1 s.
    {
        MasterMeterDisplay d(store);
        d.update(tone(0.5f), "MASTER", 1.0, 100);
        EXPECT_EQ(d.correlation().live, 0);
        MasterMeterDisplay gap(store);
        MasterMeterDisplay second(store);
        gap.update(tone(0.5f), "MASTER", 1.0, 100);
        second.update(tone(0.5f), "MASTER", 1.0, 100);
        gap.update(tone(0.5f), "MASTER", 1.0, 105);
        second.update(tone(0.5f), "MASTER", 1.0, 101);
        EXPECT_EQ(gap.correlation(), second.correlation());
        // 1 − e^(−1/0.47) ≈ 0.88 rounds to 9 tenths.
        EXPECT_EQ(gap.correlation().live, 9);
    }

    // A non-finite time keeps the ballistics, and the next step advances no correlation.
    {
        MasterMeterDisplay d(store);
        d.update(tone(0.5f), "MASTER", 0.5, 1);
        const auto values = d.values();
        // The peak is louder than before, so levels that did react to this reading would differ
        // from the saved ones.
        d.update(tone(1.0f), "MASTER", 1.0, std::numeric_limits<double>::quiet_NaN());
        EXPECT_EQ(d.values(), values);
        // Time 2 is one second after the last finite time, and counting that second would move the
        // correlation to about 9 tenths. Staying at 0 shows that the NaN also dropped the
        // reference time.
        d.update(tone(0.5f), "MASTER", 1.0, 2);
        EXPECT_EQ(d.correlation().live, 0);
        d.update(tone(0.5f), "MASTER", 1.0, std::numeric_limits<double>::infinity());
        EXPECT_EQ(d.correlation().live, 0);
    }
}

TEST(MasterMeterDisplay, ResetAndCorrelationMemory) {
    Platform::MemorySettingsStore store;
    MasterMeterDisplay d(store);
    Spies spies(d);
    d.reset(); // silent: still publishes the levels once
    EXPECT_EQ(spies.values.count(), 1);
    EXPECT_EQ(spies.correlation.count(), 0);

    double now = settle(d, -0.8, 0, 15);
    // The memory keeps the lowest value reached, so it stays at −8 while the live value climbs to
    // −3.
    now = settle(d, -0.3, now, 15);
    ASSERT_EQ(d.correlation().live, -3);
    ASSERT_EQ(d.correlation().memory, -8);
    // Sets a peak and a left clip for the clearing to leave alone. One millisecond at an unchanged
    // product keeps the correlation where it is.
    d.update({1.0f, 0.5f, 0.5f, 0.25f, true, false}, "MASTER", -0.3, now += 0.001);
    const auto levels = d.values();
    spies.clear();
    // The memory restarts from the live value, not from 0, so it goes from −8 to −3.
    d.clearCorrelationMemory();
    EXPECT_EQ(d.correlation().memory, -3);
    EXPECT_EQ(d.correlation().live, -3);
    EXPECT_EQ(spies.correlation.count(), 1);
    EXPECT_EQ(spies.values.count(), 0);
    EXPECT_EQ(d.values(), levels) << "peaks, maxima and clips stay";
    spies.clear();
    d.clearCorrelationMemory(); // nothing changes: nothing published
    EXPECT_EQ(spies.any.count(), 0);

    // Switched on before the reset to show that this choice survives it, whereas the levels return
    // to their initial state.
    d.setShowCorrelationMinimum(true);
    d.reset();
    EXPECT_EQ(d.values(), PodcastCore::MeterBallistics());
    EXPECT_TRUE(d.showCorrelationMinimum());
    EXPECT_EQ(d.source(), "MASTER");
}
