/*
 * Checks how sample positions at 48,000 per second become ruler and counter text, and how workflow
 * preferences are defaulted, encoded, decoded and normalised. Decoding and normalising are
 * separate steps: decodeText keeps a stored frame rate of 120, and normalize then turns it into
 * 60. Two cases hand text to python3 through runPython3 as an independent check and end as skipped
 * when it is missing.
 */
#include "PodcastCore/Editing/TimelineRulerUnit.hpp"
#include "PodcastCore/Editing/WorkflowPreferences.hpp"

#include "PodcastCoreTests/Support/Python3.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace PodcastCore;

TEST(TimelineRulerUnit, NamesTitlesAndLabels) {
    std::vector<std::string_view> raws, titles;
    for (auto u : allTimelineRulerUnits) {
        raws.push_back(rawValue(u));
        titles.push_back(title(u));
        EXPECT_EQ(timelineRulerUnitFromRawValue(rawValue(u)), u);
    }
    EXPECT_EQ(raws, (std::vector<std::string_view>{"minutesSeconds", "timecode", "samples"}));
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Min:Sek", "Timecode", "Samples"}));
    EXPECT_EQ(timelineRulerUnitFromRawValue("Samples"), std::nullopt);

    using U = TimelineRulerUnit;
    using R = VideoFrameRate;
    struct Row {
        U unit;
        std::int64_t frame;
        R rate;
        std::string text;
    };
    // Timecode counts whole elapsed frames and splits them by the nominal rate, without dropping
    // frame numbers. 175,752,000 samples are 3,661.5 s; at 30000/1001 that is 109,735 frames, and
    // dividing by 30 gives 3,657 s and 25 frames, so 01:00:57:25. Minutes and seconds round to the
    // millisecond, timecode rounds down, and negative positions read as zero.
    const Row rows[] = {
        {U::minutesSeconds, 4'000'000, R::fps25, "01:23.333"},
        {U::minutesSeconds, -5, R::fps25, "00:00.000"},
        {U::minutesSeconds, 2'879'980, R::fps25, "01:00.000"}, // 59.9996 s: rounded first, never "00:60.000"
        {U::timecode, 175'752'000, R::fps25, "01:01:01:12"},
        {U::timecode, 175'752'000, R::fps2997, "01:00:57:25"},
        {U::timecode, 90'000LL * 48'000, R::fps25, "25:00:00:00"},
        {U::timecode, -1, R::fps60, "00:00:00:00"},
        {U::timecode, 1'999, R::fps24, "00:00:00:00"},
        {U::timecode, 2'000, R::fps24, "00:00:00:01"},
        {U::timecode, 48'000, R::fps23976, "00:00:00:23"},
        {U::timecode, 124'416'000'000, R::fps5994, "719:16:50:35"},
        {U::samples, -5, R::fps25, "0"},
        {U::samples, 124'416'000'000, R::fps25, "124416000000"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(label(r.unit, r.frame, r.rate), r.text) << rawValue(r.unit) << " " << r.frame;
    // No overflow at the ends of the frame range.
    EXPECT_FALSE(label(U::timecode, INT64_MAX, R::fps60).empty());
    EXPECT_EQ(label(U::samples, INT64_MIN, R::fps60), "0");
}

TEST(WorkflowPreferences, DefaultsScrollModesAndNormalize) {
    WorkflowPreferences p;
    EXPECT_EQ(p.rulerUnit, std::nullopt);
    EXPECT_FALSE(p.insertionFollowsPlayback);
    EXPECT_EQ(p.scrollMode, TimelineScrollMode::page);
    EXPECT_EQ(p.displayFPS, 60);
    std::vector<std::string_view> titles;
    for (auto m : allTimelineScrollModes) {
        titles.push_back(title(m));
        EXPECT_EQ(timelineScrollModeFromRawValue(rawValue(m)), m);
    }
    EXPECT_EQ(titles, (std::vector<std::string_view>{"Aus", "Seitenweise", "Fortlaufend"}));
    // Of the stored rates in this table 30 and 60 are kept and the others become 60; the scroll
    // mode set before the call is left alone.
    for (auto [stored, normal] : {std::pair<std::int64_t, std::int64_t>{120, 60},
                                  {0, 60},
                                  {-30, 60},
                                  {30, 30},
                                  {60, 60},
                                  {INT64_MIN, 60}}) {
        WorkflowPreferences q;
        q.displayFPS = stored;
        q.scrollMode = TimelineScrollMode::off;
        q.normalize();
        EXPECT_EQ(q.displayFPS, normal) << stored;
        EXPECT_EQ(q.scrollMode, TimelineScrollMode::off);
    }
}

TEST(WorkflowPreferencesCoding, WrittenInOrder) {
    // An unset ruler unit is left out of the text instead of being written as null, so the default
    // record has three keys.
    EXPECT_EQ(WorkflowPreferences().encodeText(),
              R"({"insertionFollowsPlayback":false,"scrollMode":"page","displayFPS":60})");
    WorkflowPreferences p;
    p.rulerUnit = TimelineRulerUnit::timecode;
    p.insertionFollowsPlayback = true;
    p.scrollMode = TimelineScrollMode::continuous;
    p.displayFPS = 30;
    std::string text = p.encodeText();
    EXPECT_EQ(WorkflowPreferences::decodeText(text), p);
    // object_pairs_hook receives the keys in file order, so the printed lists show both the order
    // and the types, such as True for a JSON boolean.
    auto out = TestSupport::runPython3(R"PY(
import json, sys
json.load(open(sys.argv[1]), object_pairs_hook=lambda items: print([k for k, _ in items], [v for _, v in items]))
)PY",
                                       text);
    // The C++ round trip has been checked by now; without python3 just the key order and types
    // stay unchecked.
    if (!out)
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(*out, "['rulerUnit', 'insertionFollowsPlayback', 'scrollMode', 'displayFPS'] "
                    "['timecode', True, 'continuous', 30]\n");
}

TEST(WorkflowPreferencesCoding, HandEditedRecords) {
    struct Row {
        std::string text;
        std::optional<std::int64_t> displayFPS; // absent: fails to decode
        std::optional<TimelineRulerUnit> ruler = std::nullopt;
    };
    // rulerUnit may be missing or null, and an unknown key such as extra is ignored. The other
    // three keys are required with their exact type: 1 is no boolean, 59.5 and a quoted 60 are no
    // integers, and Page is no scroll mode. A frame rate of 0 or 120 still decodes.
    const Row rows[] = {
        {R"({"insertionFollowsPlayback":true,"scrollMode":"off","displayFPS":120})", 120},
        {R"({"insertionFollowsPlayback":true,"scrollMode":"off","displayFPS":0})", 0},
        {R"({"rulerUnit":"samples","insertionFollowsPlayback":true,"scrollMode":"off","displayFPS":30})", 30,
         TimelineRulerUnit::samples},
        {R"({"rulerUnit":null,"insertionFollowsPlayback":true,"scrollMode":"off","displayFPS":30,"extra":1})",
         30},
        {R"({"insertionFollowsPlayback":true,"displayFPS":60})", std::nullopt},
        {R"({"insertionFollowsPlayback":true,"scrollMode":"Page","displayFPS":60})", std::nullopt},
        {R"({"insertionFollowsPlayback":true,"scrollMode":"page","displayFPS":60,"rulerUnit":"frames"})",
         std::nullopt},
        {R"({"insertionFollowsPlayback":true,"scrollMode":"page"})", std::nullopt},
        {R"({"insertionFollowsPlayback":true,"scrollMode":"page","displayFPS":59.5})", std::nullopt},
        {R"({"insertionFollowsPlayback":true,"scrollMode":"page","displayFPS":"60"})", std::nullopt},
        {R"({"insertionFollowsPlayback":1,"scrollMode":"page","displayFPS":60})", std::nullopt},
        {R"({"scrollMode":"page","displayFPS":60})", std::nullopt},
        {R"([])", std::nullopt},
        {R"({"insertionFollowsPlayback":true,)", std::nullopt},
    };
    for (const auto& r : rows) {
        if (!r.displayFPS) {
            EXPECT_THROW(WorkflowPreferences::decodeText(r.text), Base::JSON::DecodingError) << r.text;
            continue;
        }
        auto p = WorkflowPreferences::decodeText(r.text);
        EXPECT_EQ(p.displayFPS, *r.displayFPS) << "decoding does not normalise";
        EXPECT_EQ(p.rulerUnit, r.ruler);
        // Normalising has to follow the comparison with the stored value, since it would hide what
        // decoding returned.
        p.normalize();
        EXPECT_EQ(p.displayFPS, *r.displayFPS == 30 ? 30 : 60);
    }
}

TEST(PlaybackInsertion, FollowsOrStays) {
    // With false the first position is used and the range is kept; with true the second is used
    // and the range is cleared. A negative choice becomes 0.
    EXPECT_EQ(PlaybackInsertion(48'000, 96'000, false).position, 48'000);
    EXPECT_FALSE(PlaybackInsertion(48'000, 96'000, false).clearRange);
    EXPECT_EQ(PlaybackInsertion(48'000, 96'000, true).position, 96'000);
    EXPECT_TRUE(PlaybackInsertion(48'000, 96'000, true).clearRange);
    EXPECT_EQ(PlaybackInsertion(48'000, -5, true).position, 0);
    EXPECT_EQ(PlaybackInsertion(-5, 96'000, false).position, 0);
}

TEST(SelectionCounter, OrdersClampsAndFormats) {
    // The ends may come in either order and are held at zero, so 96,000 and -5 give 0 to 96,000,
    // and two negative ends give an empty selection.
    SelectionCounter s(96'000, -5);
    EXPECT_EQ(s.start, 0);
    EXPECT_EQ(s.end, 96'000);
    EXPECT_EQ(s.length(), 96'000);
    EXPECT_EQ(SelectionCounter(-9, -2).length(), 0);
    // The counter cuts off part milliseconds where the ruler rounds them: a millisecond is 48
    // samples, so 47 shows .000 and 172,799,999 stays at 00:59:59.999. Hours simply grow past two
    // digits.
    for (auto [frames, text] : {std::pair<std::int64_t, const char*>{0, "00:00:00.000"},
                                {-1, "00:00:00.000"},
                                {72'000, "00:00:01.500"},
                                {47, "00:00:00.000"},
                                {172'800'000, "01:00:00.000"},
                                {172'799'999, "00:59:59.999"},
                                {17'280'000'000, "100:00:00.000"},
                                {INT64_MAX, "53375995583:39:01.162"}})
        EXPECT_EQ(SelectionCounter::formatted(frames), text) << frames;
}

TEST(SelectionCounter, FormattedAgreesWithPython) {
    std::mt19937_64 random(17);
    std::vector<std::int64_t> frames = {0, 1, 47, 48, 2'879'999, INT64_MAX};
    for (int i = 0; i < 2'000; ++i) {
        // Shifting right by one keeps the value within the non-negative int64 range, so neither
        // the cast nor the later negation overflows. Two of three values are reduced below 10^12,
        // which is under 5,788 hours; the others use the full range.
        auto r = static_cast<std::int64_t>(random() >> 1);
        frames.push_back(i % 3 == 0 ? r : r % 1'000'000'000'000);
        if (i % 50 == 0)
            frames.push_back(-r);
    }
    std::ostringstream input, ours;
    for (auto f : frames) {
        input << f << "\n";
        ours << SelectionCounter::formatted(f) << "\n";
    }
    // Python integers have no upper limit, so the same divisions hold at INT64_MAX. Negative lines
    // are raised to 0 first, as formatted does.
    auto out = TestSupport::runPython3(R"PY(
import sys
for line in open(sys.argv[1]):
    f = max(int(line), 0)
    print("%02d:%02d:%02d.%03d" % (f // 172800000, f // 2880000 % 60, f // 48000 % 60, f // 48 % 1000))
)PY",
                                       input.str());
    if (!out)
        GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(*out, ours.str());
}
