// Analyser settings: lists, repair, the stored record, ballistics constants and the weighting curves.
#include "PodcastCore/Metering/SpectrumSettings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PodcastCore;

// Pins down the analyser settings as a value type: display texts and constants, the stored JSON
// record, the repair of values and the weighting curves. A stored text passes through two stages
// that are tested apart: decode() replaces members it cannot read by their defaults, and
// normalize() then replaces numbers that are not on the offered lists. restored() gives the result
// of both and also clears the freeze flag. The curves are free functions of frequency, checked
// against tables.
TEST(SpectrumSettings, TitlesAndConstants) {
    EXPECT_EQ(title(SpectrumChannel::side), "Seite (L\u2212R)/2");
    EXPECT_EQ(title(SpectrumChannel::stereo), "Stereo \u00b7 Leistung");
    EXPECT_EQ(shortTitle(SpectrumChannel::stereo), "L/R");
    EXPECT_EQ(title(RTABallistics::peak), "Peak (10 ms)");
    EXPECT_EQ(fallDBPerSecond(RTABallistics::peak), 13.333333333333334);
    EXPECT_EQ(fallDBPerSecond(RTABallistics::slow), std::nullopt);
    EXPECT_EQ(riseSeconds(RTABallistics::impulse), 0.035);
    SpectrumSettings s;
    s.scalingDB = 6;
    EXPECT_EQ(s.topDB(), 6);
    EXPECT_EQ(s.bottomDB(), -24);
}

TEST(SpectrumSettings, RecordIsByteExactAndReadMemberByMember) {
    // Member order and number format are part of the record: whole numbers carry no decimal point,
    // as in 9 and −18.
    const std::string defaults =
        R"({"enabled":false,"freeze":false,"peakHold":true,"highBand":true,"channel":"stereo",)"
        R"("ballistics":"fast","weighting":"linear","scalingDB":9,"referenceDBFS":-18,"holdSeconds":4})";
    EXPECT_EQ(SpectrumSettings().encoded(), defaults);
    EXPECT_EQ(SpectrumSettings::decode("{}"), SpectrumSettings());
    EXPECT_EQ(SpectrumSettings::decode(defaults), SpectrumSettings());

    SpectrumSettings odd;
    odd.enabled = true;
    odd.channel = SpectrumChannel::side;
    odd.ballistics = RTABallistics::impulse;
    odd.weighting = RTAWeighting::c;
    odd.referenceDBFS = -17.25;
    odd.holdSeconds = 0;
    // Not a value on the scaling list; encode and decode must carry it unchanged, since only
    // normalize() looks at the lists.
    odd.scalingDB = 1e-7;
    EXPECT_EQ(
        odd.encoded(),
        R"({"enabled":true,"freeze":false,"peakHold":true,"highBand":true,"channel":"side",)"
        R"("ballistics":"impulse","weighting":"c","scalingDB":1e-07,"referenceDBFS":-17.25,"holdSeconds":0})");
    EXPECT_EQ(SpectrumSettings::decode(odd.encoded()), odd);

    SpectrumSettings unwritable;
    // JSON has no notation for NaN or infinity, so the writer has to put something else in their
    // place.
    unwritable.scalingDB = std::numeric_limits<double>::quiet_NaN();
    unwritable.holdSeconds = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(SpectrumSettings::decode(unwritable.encoded()), SpectrumSettings())
        << "non-finite numbers are written as the defaults the reader would take";

    // An unknown name and a number given as text fall back to their defaults, while the good
    // `enabled` beside them is kept.
    auto decoded = SpectrumSettings::decode(R"({"channel":"quad","scalingDB":"nine","enabled":true})");
    SpectrumSettings expected;
    expected.enabled = true;
    EXPECT_EQ(decoded, expected);

    // Types and spelling are strict: 1 is not taken as a boolean, true not as a number, and "Fast"
    // does not match "fast". Unknown members are ignored.
    decoded = SpectrumSettings::decode(
        R"({"freeze":1,"peakHold":"no","highBand":null,"ballistics":"Fast","weighting":["a"],)"
        R"("holdSeconds":true,"referenceDBFS":{},"extra":5,"weighting2":"a"})");
    EXPECT_EQ(decoded, SpectrumSettings()) << "each unreadable member takes its default";

    EXPECT_EQ(SpectrumSettings::decode(R"({"enabled":true,"scalingDB":1e999})"), std::nullopt)
        << "the JSON reader refuses a number beyond a double, so that text is no readable object";
    // A text that is no JSON object gives nullopt, unlike {}, which gives the defaults; text after
    // a complete object is refused as well.
    for (const char* notObject : {"[]", "3", "\"x\"", "null", "", "{", "{\"enabled\":true} x"}) {
        EXPECT_EQ(SpectrumSettings::decode(notObject), std::nullopt) << notObject;
    }
}

TEST(SpectrumSettings, RepairAndRestore) {
    auto s = *SpectrumSettings::decode(R"({"referenceDBFS":-17,"holdSeconds":0})");
    EXPECT_EQ(s.referenceDBFS, -17) << "decoding does not check the lists";
    s.normalize();
    EXPECT_EQ(s.referenceDBFS, -18);
    EXPECT_EQ(s.holdSeconds, 0);

    struct Case {
        double scaling, reference, hold;
        double scalingAfter, referenceAfter, holdAfter;
    };
    // NaN compares unequal to every list entry, so it is replaced like any other value off the
    // list.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A value off the list becomes the default, not the nearest entry: 6.0000001 turns into 9
    // although 6 is so close, and −9.5 into −18 rather than −9. Negative zero equals 0 and is
    // kept.
    for (const Case c :
         {Case{12, -20, 5, 9, -20, 4}, Case{3, -9, 30, 3, -9, 30}, Case{nan, nan, nan, 9, -18, 4},
          Case{6.0000001, -24, -0.0, 9, -24, -0.0}, Case{-9, -9.5, 1, 9, -18, 1}}) {
        SpectrumSettings t;
        t.scalingDB = c.scaling;
        t.referenceDBFS = c.reference;
        t.holdSeconds = c.hold;
        t.normalize();
        EXPECT_EQ(t.scalingDB, c.scalingAfter) << c.scaling;
        EXPECT_EQ(t.referenceDBFS, c.referenceAfter) << c.reference;
        EXPECT_EQ(t.holdSeconds, c.holdAfter) << c.hold;
    }

    const SpectrumSettings restored =
        SpectrumSettings::restored(std::string_view(R"({"freeze":true,"enabled":true,"scalingDB":7})"));
    EXPECT_TRUE(restored.enabled);
    EXPECT_FALSE(restored.freeze) << "the display never starts frozen";
    // 7 is readable but not on the list, so this shows that restoring repairs as well as decodes.
    EXPECT_EQ(restored.scalingDB, 9);
    EXPECT_EQ(SpectrumSettings::restored(std::string_view("[1]")), SpectrumSettings());
    EXPECT_EQ(SpectrumSettings::restored(std::nullopt), SpectrumSettings());
}

TEST(SpectrumSettings, WeightingCurvesMatchTheStandard) {
    // IEC 61672-1 table at the base-ten third-octave frequencies 1000·10^(k/10), k = −20 … 13.
    const double aTable[] = {-70.4, -63.4, -56.7, -50.5, -44.7, -39.4, -34.6, -30.2, -26.2,
                             -22.5, -19.1, -16.1, -13.4, -10.9, -8.6,  -6.6,  -4.8,  -3.2,
                             -1.9,  -0.8,  0.0,   0.6,   1.0,   1.2,   1.3,   1.2,   1.0,
                             0.5,   -0.1,  -1.1,  -2.5,  -4.3,  -6.6,  -9.3};
    const double cTable[] = {-14.3, -11.2, -8.5, -6.2, -4.4, -3.0, -2.0, -1.3, -0.8, -0.5, -0.3, -0.2,
                             -0.1,  0.0,   0.0,  0.0,  0.0,  0.0,  0.0,  0.0,  0.0,  0.0,  -0.1, -0.2,
                             -0.3,  -0.5,  -0.8, -1.3, -2.0, -3.0, -4.4, -6.2, -8.5, -11.2};
    // k + 20 turns the exponent into a table index: k = −20 is 10 Hz at index 0, and k = 0 is 1000
    // Hz at index 20, where both curves are 0.
    for (int k = -20; k <= 13; ++k) {
        const double f = 1000 * std::pow(10.0, k / 10.0);
        EXPECT_NEAR(decibels(RTAWeighting::a, f), aTable[k + 20], 0.1) << f;
        EXPECT_NEAR(decibels(RTAWeighting::c, f), cTable[k + 20], 0.1) << f;
        EXPECT_EQ(decibels(RTAWeighting::linear, f), 0.0);
    }
    struct Case {
        RTAWeighting w;
        double f, dB;
    };
    // These are nominal frequencies, slightly off the exact ones above: 31.5 Hz instead of 31.62
    // gives −39.5 dB for A, where the table has −39.4.
    for (const Case c : {Case{RTAWeighting::a, 31.5, -39.5}, Case{RTAWeighting::a, 100, -19.1},
                         Case{RTAWeighting::a, 1000, 0.0}, Case{RTAWeighting::a, 10000, -2.5},
                         Case{RTAWeighting::a, 20000, -9.3}, Case{RTAWeighting::c, 31.5, -3.0},
                         Case{RTAWeighting::c, 100, -0.3}, Case{RTAWeighting::c, 1000, 0.0},
                         Case{RTAWeighting::c, 10000, -4.4}}) {
        EXPECT_NEAR(decibels(c.w, c.f), c.dB, 0.05) << c.f;
    }
    // 1000 Hz is the reference point of both curves, so it gets a much tighter bound; an offset
    // here would shift every weighted level.
    EXPECT_NEAR(decibels(RTAWeighting::a, 1000), 0.0, 0.002);
    EXPECT_NEAR(decibels(RTAWeighting::c, 1000), 0.0, 0.002);
}
