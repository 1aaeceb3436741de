// Black frames of an export: the Part's examples, a python3 enumeration with exact fractions over random
// gap sets at every rate, and the frame times of ffmpeg's colour source.

#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoExportBlackFrames.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include "Support/CommandOutput.hpp"
#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace PodcastCore;

namespace {

const std::string invalidRange = "Ungültiger Zeitbereich für den Schwarzbild-Export.";

// Takes the plan by value, so the caller's copy keeps its place and can still be compared or
// drained again. Looking at the next value must not advance the plan: take() has to return the
// same one.
std::vector<std::int64_t> drain(VideoExportBlackFrames plan) {
    std::vector<std::int64_t> out;
    while (auto next = plan.nextPresentationValue()) {
        const auto taken = plan.take();
        EXPECT_EQ(taken, next);
        out.push_back(*taken);
    }
    // A finished plan keeps answering with nothing, and its span counter stops exactly behind the
    // last span.
    EXPECT_EQ(plan.take(), std::nullopt);
    EXPECT_EQ(plan.span, plan.spans.size());
    return out;
}

std::vector<std::int64_t> values(const std::vector<EditRange>& gaps, EditRange range, VideoFrameRate rate) {
    return drain(VideoExportBlackFrames::make(gaps, range, rate));
}

// Catches PodcastError only; another exception would leave this helper and fail the test.
std::string messageOf(const std::vector<EditRange>& gaps, EditRange range) {
    try {
        VideoExportBlackFrames::make(gaps, range, VideoFrameRate::fps25);
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

} // namespace

TEST(VideoExportBlackFrames, Examples) {
    const auto fps25 = VideoFrameRate::fps25;
    // The overlapping gaps merge and are cut to the range, giving 1,000 to 10,000. Frames count
    // from timeline position 0 and not from the start of the range: frame 1 is at 1,920 and frame
    // 5 at 9,600. The second span stays in the plan though no frame falls into it, as frames 10
    // and 11 are at 19,200 and 21,120.
    const auto plan =
        VideoExportBlackFrames::make({{0, 5'000}, {4'000, 10'000}, {20'000, 21'000}}, {1'000, 30'000}, fps25);
    EXPECT_EQ(plan.timescale, 25);
    EXPECT_EQ(plan.frameStep, 1);
    EXPECT_EQ(plan.spans, (std::vector<EditRange>{{1'000, 10'000}, {20'000, 21'000}}));
    EXPECT_EQ(drain(plan), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));

    // At 29.97 fps a frame lasts 1,601.6 samples and counts 1,001 units. Frame 6 is at 9,609.6 and
    // still inside, frame 7 at 11,211.2 is not.
    EXPECT_EQ(values({{1'000, 10'000}}, {0, 48'000}, VideoFrameRate::fps2997),
              (std::vector<std::int64_t>{1001, 2002, 3003, 4004, 5005, 6006}));
    // A frame on a span's start is in, one on its end is not.
    EXPECT_EQ(values({{1'920, 5'760}}, {0, 48'000}, fps25), (std::vector<std::int64_t>{1, 2}));
    // Touching gaps merge; their shared frame comes once.
    EXPECT_EQ(values({{0, 3'840}, {3'840, 5'761}}, {0, 48'000}, fps25),
              (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(VideoExportBlackFrames::make({{0, 3'840}, {3'840, 5'761}}, {0, 48'000}, fps25).spans,
              (std::vector<EditRange>{{0, 5'761}}));
    // The order of the gaps must not matter, so the plan has to sort them before it merges.
    EXPECT_EQ(
        VideoExportBlackFrames::make({{20'000, 21'000}, {4'000, 10'000}, {0, 5'000}}, {1'000, 30'000}, fps25),
        plan);
    EXPECT_EQ(values({}, {0, 48'000}, fps25), std::vector<std::int64_t>{});
    EXPECT_EQ(values({{50'000, 60'000}}, {0, 48'000}, fps25), std::vector<std::int64_t>{});
    // A reversed range gives no frames instead of an error.
    EXPECT_EQ(values({{0, 48'000}}, EditRange::bounds(48'000, 0), fps25), std::vector<std::int64_t>{});
}

TEST(VideoExportBlackFrames, RefusesRangesBeyondTheTimeline) {
    const std::int64_t max = VideoTimeline::maximumTime;
    EXPECT_EQ(messageOf({}, {5, 5}), invalidRange);
    // The limit may be used as an upper bound, but one sample more is refused, for the range as
    // well as for a gap.
    EXPECT_EQ(messageOf({}, {0, max + 1}), invalidRange);
    EXPECT_EQ(messageOf({{0, max + 1}}, {0, 10}), invalidRange);
    EXPECT_EQ(messageOf({{0, max}}, {0, max}), "");
    // The gap is reversed, since INT64_MAX lies above the limit, and is ignored. The range reaches
    // down to INT64_MIN, so upper − lower would overflow.
    EXPECT_EQ(messageOf({EditRange::bounds(INT64_MAX, max)}, EditRange::bounds(INT64_MIN, max)), "");

    // A whole 720-hour gap at 59.94 fps ends on the last frame before the limit.
    auto plan = VideoExportBlackFrames::make({{0, max}}, {0, max}, VideoFrameRate::fps5994);
    // The largest frame number whose time lies before the limit. The − 1 excludes a frame exactly
    // on the end, and the product, about 7.5 × 10^15, still fits in 64 bits.
    const std::int64_t last = (max * 60'000 - 1) / (1'001 * 48'000);
    // Jumps straight to the last frame; taking them one by one would need over 155 million calls.
    plan.index = last;
    EXPECT_EQ(plan.take(), last * 1'001);
    EXPECT_EQ(plan.take(), std::nullopt);
}

TEST(VideoExportBlackFrames, MatchesAnExactEnumeration) {
    TestSupport::TempFolder dir("black-frames");
    std::mt19937_64 random(4'123);
    // Starts at −2,000 so that some gaps begin before the timeline.
    const auto position = [&](std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(-2'000, hi)(random);
    };
    struct Case {
        VideoFrameRate rate;
        EditRange range;
        std::vector<EditRange> gaps;
    };
    std::vector<Case> cases;
    std::ofstream input(dir / "cases.txt");
    for (int round = 0; round < 240; ++round) {
        Case c;
        // Goes through the rates in turn, so each gets its share of the rounds whatever the
        // generator returns.
        c.rate = allVideoFrameRates[static_cast<std::size_t>(round) % allVideoFrameRates.size()];
        const std::int64_t a = std::max<std::int64_t>(position(400'000), 0);
        // The + 1 keeps the range from being empty. Gaps may start as late as 600,000, so many lie
        // partly or wholly outside it.
        c.range = EditRange(a, a + 1 + std::uniform_int_distribution<std::int64_t>(0, 200'000)(random));
        const int count = std::uniform_int_distribution<int>(0, 6)(random);
        for (int g = 0; g < count; ++g) {
            const std::int64_t lower = position(600'000);
            switch (random() % 5) {
            case 0: // touching the previous gap
                // Starts exactly at the previous gap's upper bound, the case where a shared frame
                // could be counted twice. Without a previous gap it starts at the drawn position.
                c.gaps.push_back(EditRange::bounds(c.gaps.empty() ? lower : c.gaps.back().upper,
                                                   (c.gaps.empty() ? lower : c.gaps.back().upper) + 5'000));
                break;
            case 1: // reversed: nothing
                c.gaps.push_back(EditRange::bounds(lower + 3'000, lower));
                break;
            case 2: // empty
                c.gaps.push_back(EditRange::bounds(lower, lower));
                break;
            default:
                // position() can return −2,000, so adding 2,000 keeps the length at 0 or above;
                // reversed gaps come only from their own case.
                c.gaps.push_back(EditRange::bounds(lower, lower + position(120'000) + 2'000));
            }
        }
        // One line per case: the rate as numerator and denominator, the range, then a pair of
        // bounds for each gap.
        input << numerator(c.rate) << ' ' << denominator(c.rate) << ' ' << c.range.lower << ' '
              << c.range.upper;
        for (const auto& g : c.gaps)
            input << ' ' << g.lower << ' ' << g.upper;
        input << '\n';
        cases.push_back(c);
    }
    // The file must be closed before python3 reads it, or the last lines could still be in the
    // buffer.
    input.close();

    std::istringstream expected(
        TestSupport::runPythonFile(std::string(BRISOLETTE_TEST_DIR) + "/Video/Fixtures/black_frames.py",
                                   {dir / "cases.txt"})
            .output);
    std::string line;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A case without black frames gives an empty line, which reads as an empty list. Only a
        // missing line is an error.
        ASSERT_TRUE(std::getline(expected, line)) << "python3 gave no line for case " << i;
        std::vector<std::int64_t> reference;
        std::istringstream numbers(line);
        for (std::int64_t v = 0; numbers >> v;)
            reference.push_back(v);
        EXPECT_EQ(values(cases[i].gaps, cases[i].range, cases[i].rate), reference)
            << "case " << i << ": " << line;
    }
}

TEST(VideoExportBlackFrames, MatchesFfmpegFrameTimes) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed (scripts/setup installs it)";
    // Neither bound falls on a frame at 25 fps. The source below runs for 3 s, or 144,000 samples,
    // so it covers the whole span.
    const EditRange span(12'345, 98'765);
    for (VideoFrameRate rate : allVideoFrameRates) {
        SCOPED_TRACE(std::string(wireName(rate)));
        const std::string text = TestSupport::commandOutput(
            "ffprobe -v error -f lavfi -i 'color=black:r=" + std::to_string(numerator(rate)) + "/" +
            std::to_string(denominator(rate)) + ":d=3' -show_entries stream=time_base:frame=pts -of csv=p=0");
        std::vector<std::int64_t> pts;
        __int128 baseNum = 0;
        __int128 baseDen = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // The line with a slash is the time base, the others are frame times. Telling them
            // apart by content makes the order of the output unimportant, and the times are
            // converted only after all lines are read.
            if (const auto slash = line.find('/'); slash != std::string::npos) {
                baseNum = std::stoll(line.substr(0, slash));
                baseDen = std::stoll(line.substr(slash + 1));
            } else if (!line.empty()) {
                pts.push_back(std::stoll(line));
            }
        }
        ASSERT_GT(baseDen, 0);
        ASSERT_GT(pts.size(), 50u);
        std::vector<std::int64_t> fromFfmpeg;
        for (std::int64_t p : pts) {
            // The frame's time p × num/den seconds, as a sample position and as a presentation value.
            const __int128 samples = __int128(p) * baseNum * 48'000;
            // Both sides are multiplied by baseDen instead of dividing, so no rounding can move a
            // frame across a bound.
            if (samples < __int128(span.lower) * baseDen || samples >= __int128(span.upper) * baseDen)
                continue;
            // At 29.97 fps with a time base of 1001/30000, frame 8 is at sample 12,812.8 and
            // inside the span. Its value is 8 × 1,001 × 30,000 / 30,000 = 8,008.
            const __int128 value = __int128(p) * baseNum * numerator(rate);
            ASSERT_EQ(value % baseDen, 0);
            fromFfmpeg.push_back(static_cast<std::int64_t>(value / baseDen));
        }
        // Two empty lists would be equal too, so the comparison needs at least one frame.
        EXPECT_FALSE(fromFfmpeg.empty());
        EXPECT_EQ(values({span}, {0, 200'000}, rate), fromFfmpeg);
    }
}
