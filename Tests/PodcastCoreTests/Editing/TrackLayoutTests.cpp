/*
 * Checks the arithmetic of the track area with tables of inputs and expected results: which device
 * inputs and output pairs are offered, and how lanes are sized, stacked and hit. Extreme integers
 * and non-finite heights stand in the same tables as ordinary values. Lane heights are clamped
 * first, then TrackVerticalLayout stacks them into rows, and hit testing, crossing and reordering
 * work on those rows. The cases share only constants and the trackOf helper.
 */
#include "PodcastCore/Editing/TrackLayout.hpp"

#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PodcastCore;
using TestSupport::fixedID;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double notANumber = std::nan("");

Track trackOf(std::uint8_t n, double height) {
    Track t = Track::make(fixedID(n, 0x71), "Spur", 0, 1, 0, 0, 0, false, false, false, 0);
    t.displayHeight = height;
    return t;
}

} // namespace

TEST(TrackInputs, Starts) {
    using V = std::vector<std::int64_t>;
    struct Row {
        std::int64_t channels, available, current;
        V expected;
    };
    // Mono and stereo tracks step by their channel count, and all channels must fit: with 2
    // channels and 7 inputs, a start of 6 would need an eighth input, so the list ends at 4. Zero
    // and the current start are kept even if they do not fit, sorted and without duplicates.
    // Channel counts below one act as one.
    const Row rows[] = {
        {1, 8, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {2, 8, 0, {0, 2, 4, 6}},
        {2, 8, 3, {0, 2, 3, 4, 6}},
        {2, 1, 0, {0}},
        {2, 0, 5, {0, 5}},
        {2, 7, 0, {0, 2, 4}},
        {6, 8, 0, {0, 1, 2}}, // wider tracks step by one
        {0, 3, 0, {0, 1, 2}},
        {-4, 2, -1, {-1, 0, 1}},
        {1, -5, 0, {0}},
        {INT64_MAX, INT64_MAX, 0, {0}},
        {1, INT64_MIN, INT64_MIN, {INT64_MIN, 0}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(TrackInputs::starts(r.channels, r.available, r.current), r.expected)
            << r.channels << " " << r.available << " " << r.current;
    // A device reporting absurd numbers of inputs offers no more than a session accepts.
    auto many = TrackInputs::starts(1, INT64_MAX, 0);
    EXPECT_EQ(many.size(), 256u);
    EXPECT_EQ(many.back(), 255);
}

TEST(TrackOutputs, PairsValidityAndTitles) {
    using V = std::vector<std::int64_t>;
    // The pair at 0 is left out, so three outputs offer nothing, and an odd last output is
    // dropped. The list stops at 62 even for 128 outputs, which makes 31 pairs.
    EXPECT_EQ(TrackOutputs::pairs(2), V{});
    EXPECT_EQ(TrackOutputs::pairs(3), V{});
    EXPECT_EQ(TrackOutputs::pairs(4), V{2});
    EXPECT_EQ(TrackOutputs::pairs(5), V{2});
    EXPECT_EQ(TrackOutputs::pairs(8), (V{2, 4, 6}));
    EXPECT_EQ(TrackOutputs::pairs(INT64_MIN), V{});
    auto wide = TrackOutputs::pairs(128);
    EXPECT_EQ(wide.size(), 31u);
    EXPECT_EQ(wide.back(), 62);
    for (auto o : wide)
        EXPECT_TRUE(TrackOutputs::isValid(o));

    // No output at all is valid, but a given one has to be an even number from 2 to 62.
    for (std::optional<std::int64_t> ok :
         {std::optional<std::int64_t>{}, std::optional<std::int64_t>{2}, std::optional<std::int64_t>{62}})
        EXPECT_TRUE(TrackOutputs::isValid(ok));
    for (std::int64_t bad : std::vector<std::int64_t>{0, 1, 3, 63, 64, -2, INT64_MIN, INT64_MAX})
        EXPECT_FALSE(TrackOutputs::isValid(bad)) << bad;

    // Titles count from one, so output 2 reads 3–4 and takes the names at indexes 2 and 3. An
    // empty or absent name is dropped together with the slash.
    EXPECT_EQ(TrackOutputs::title(2, {"L", "R", "A", "B"}), "3–4 · A / B");
    EXPECT_EQ(TrackOutputs::title(2, {"L", "R", "A", ""}), "3–4 · A");
    EXPECT_EQ(TrackOutputs::title(2, {"L", "R", "", "B"}), "3–4 · B");
    EXPECT_EQ(TrackOutputs::title(2, {"L", "R", "A"}), "3–4 · A");
    EXPECT_EQ(TrackOutputs::title(2, {"L", "R"}), "3–4");
    EXPECT_EQ(TrackOutputs::title(2, {"L", "R", "Monitor L", "Monitor R"}), "3–4 · Monitor L / Monitor R");
    EXPECT_EQ(TrackOutputs::title(-1, {"L", "R"}), "0–1 · L");
    // The shown numbers are one and two above the start, which for INT64_MAX no longer fits a
    // signed 64-bit integer.
    EXPECT_EQ(TrackOutputs::title(INT64_MAX, {"L"}), "9223372036854775808–9223372036854775809");
    EXPECT_EQ(TrackOutputs::title(INT64_MIN, {"L"}), "-9223372036854775807–-9223372036854775806");
}

TEST(TrackHeight, LaneGeometry) {
    struct Row {
        double h;
        double clamped, clipInset, clipHeight, waveformTop, waveformBottom, fadeTop;
    };
    // The height is held to 64 to 640, with 222 for non-finite input. The inset is 8 percent of
    // that, at most 9, so 100 gives 8 and a clip height of 100 - 16 = 84. The last three columns
    // follow the unclamped height: 1000 puts the waveform bottom at 988, not 628. The bottom stays
    // at least one below the top, as 20 and 21 show.
    const Row rows[] = {
        {20, 64, 5.12, 53.76, 20, 21, 22},
        {64, 64, 5.12, 53.76, 20, 57.6, 22},
        {100, 100, 8, 84, 20, 90, 25},
        {112.5, 112.5, 9, 94.5, 22.5, 101.25, 28.125},
        {200, 200, 9, 182, 38, 188, 30},
        {300, 300, 9, 282, 38, 288, 30},
        {640, 640, 9, 622, 38, 628, 30},
        {1000, 640, 9, 622, 38, 988, 30},
        {-50, 64, 5.12, 53.76, 20, 21, 22},
        {notANumber, 222, 9, 204, 20, 21, 22},
        {inf, 222, 9, 204, 38, std::numeric_limits<double>::max(), 30},
        {-inf, 222, 9, 204, 20, 21, 22},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.h);
        EXPECT_DOUBLE_EQ(TrackHeight::clamped(r.h), r.clamped);
        EXPECT_DOUBLE_EQ(TrackHeight::clipInset(r.h), r.clipInset);
        EXPECT_DOUBLE_EQ(TrackHeight::clipHeight(r.h), r.clipHeight);
        EXPECT_DOUBLE_EQ(TrackHeight::waveformTop(r.h), r.waveformTop);
        EXPECT_DOUBLE_EQ(TrackHeight::waveformBottom(r.h), r.waveformBottom);
        EXPECT_DOUBLE_EQ(TrackHeight::fadeTop(r.h), r.fadeTop);
    }
}

TEST(TrackHeightPreset, Cases) {
    std::vector<std::string_view> raws, titles;
    std::vector<double> heights;
    for (auto p : allTrackHeightPresets) {
        raws.push_back(rawValue(p));
        titles.push_back(title(p));
        heights.push_back(height(p));
        // Each preset must survive the trip through its raw value; the lookup is case-sensitive
        // and gives nullopt for unknown text.
        EXPECT_EQ(trackHeightPresetFromRawValue(rawValue(p)), p);
    }
    EXPECT_EQ(raws, (std::vector<std::string_view>{"small", "medium", "large"}));
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Klein", "Mittel", "Groß"}));
    EXPECT_EQ(heights, (std::vector<double>{96, 222, 360}));
    EXPECT_EQ(trackHeightPresetFromRawValue("Small"), std::nullopt);
    EXPECT_EQ(trackHeightPresetFromRawValue(""), std::nullopt);
}

TEST(TrackVerticalLayout, StacksAndFindsLanes) {
    const auto a = fixedID(1, 0x71), b = fixedID(2, 0x71), c = fixedID(3, 0x71);
    // The override for c replaces its stored 300 and is then clamped from 50 to 64, so the rows
    // run 0 to 96, 96 to 318 and 318 to 382.
    TrackVerticalLayout layout({trackOf(1, 96), trackOf(2, 222), trackOf(3, 300)}, {{c, 50}});
    ASSERT_EQ(layout.rows.size(), 3u);
    EXPECT_EQ(layout.rows[0], (TrackVerticalFrame{a, 0, 96}));
    EXPECT_EQ(layout.rows[1], (TrackVerticalFrame{b, 96, 222}));
    EXPECT_EQ(layout.rows[2], (TrackVerticalFrame{c, 318, 64}));
    EXPECT_EQ(layout.height(), 382);
    EXPECT_EQ(layout.rows[1].bottom(), 318);
    EXPECT_EQ(layout.rows[0].center(), 48);
    EXPECT_EQ(layout.row(b), layout.rows[1]);
    EXPECT_EQ(layout.row(fixedID(9)), std::nullopt);

    struct Hit {
        double y;
        std::optional<Base::UUID> id;
    };
    // A row owns its top edge but not its bottom, so 96 already belongs to b. Finite positions
    // outside the stack go to the nearest end row, non-finite ones to none.
    for (const auto& h :
         {Hit{96, b}, Hit{95.999, a}, Hit{-40, a}, Hit{0, a}, Hit{317.9, b}, Hit{318, c}, Hit{5000, c},
          Hit{inf, std::nullopt}, Hit{-inf, std::nullopt}, Hit{notANumber, std::nullopt}})
        EXPECT_EQ(layout.track(h.y), h.id) << h.y;

    using V = std::vector<Base::UUID>;
    EXPECT_EQ(layout.crossed(300, 10), (V{a, b}));
    EXPECT_EQ(layout.crossed(10, 300), (V{a, b}));
    EXPECT_EQ(layout.crossed(-5, 1e9), (V{a, b, c}));
    EXPECT_EQ(layout.crossed(100, 100), (V{b}));
    EXPECT_EQ(layout.crossed(notANumber, 100), V{});

    EXPECT_EQ(layout.destination(a, 150), b); // centre 48 moves to 198
    // The moved centre is looked up: 48 + 47 = 95 is still in a, while 48 + 48 = 96 is in b.
    EXPECT_EQ(layout.destination(a, 47), a);
    EXPECT_EQ(layout.destination(a, 48), b);
    EXPECT_EQ(layout.destination(c, -1e6), a);
    EXPECT_EQ(layout.destination(a, 1e6), c);
    EXPECT_EQ(layout.destination(a, notANumber), std::nullopt);
    EXPECT_EQ(layout.destination(fixedID(9), 0), std::nullopt);

    TrackVerticalLayout empty({}, {});
    EXPECT_EQ(empty.height(), 0);
    EXPECT_EQ(empty.track(10), std::nullopt);
    EXPECT_TRUE(empty.crossed(0, 100).empty());

    // Stored heights that are not numbers fall back to the standard lane.
    TrackVerticalLayout odd({trackOf(1, notANumber), trackOf(2, inf)}, {{b, -inf}});
    EXPECT_EQ(odd.rows[0].height, 222);
    EXPECT_EQ(odd.rows[1].height, 222);
}
