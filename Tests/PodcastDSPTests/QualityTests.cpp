/*
 * Feeds made-up signals to the quality meter and checks the silences, clicks, peaks and clipping
 * counts it reports, frame by frame. Most tests go through analyse, which takes a meter through
 * its whole life: create, push in pieces, finish once, copy the events out, destroy. The last test
 * drives the meter by hand to reach the event cap and the refused arguments.
 */
#include "PodcastDSP/Quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Run {
    ZBQualitySummary summary{};
    std::vector<ZBQualityEvent> events;
};

// Pushes pieces of 10,007 frames, so silences of seconds span several pushes and must come out
// whole. Samples are interleaved, so the position advances by frames times channels.
Run analyse(const std::vector<float>& s, uint32_t channels, const std::vector<uint64_t>& edges = {},
            double minimum = 2.0) {
    ZBQualityMeter* m =
        ZBQualityCreate(channels, 48000, edges.data(), static_cast<uint32_t>(edges.size()), -60, minimum);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
    // void.
    EXPECT_NE(m, nullptr);
    Run run;
    const size_t frames = s.size() / channels;
    for (size_t done = 0; done < frames; done += 10007) {
        const size_t n = std::min<size_t>(10007, frames - done);
        EXPECT_EQ(ZBQualityPush(m, s.data() + done * channels, static_cast<uint32_t>(n)), 1);
    }
    EXPECT_EQ(ZBQualityFinish(m, &run.summary), 1);
    // A meter finishes once. The refused call gets the same summary and must leave it as it was,
    // since the tests read it afterwards.
    EXPECT_EQ(ZBQualityFinish(m, &run.summary), 0);
    for (uint32_t i = 0; i < ZBQualityEventCount(m); ++i) {
        ZBQualityEvent e{};
        EXPECT_EQ(ZBQualityGetEvent(m, i, &e), 1);
        run.events.push_back(e);
    }
    ZBQualityEvent none{};
    EXPECT_EQ(ZBQualityGetEvent(m, ZBQualityEventCount(m), &none), 0);
    ZBQualityDestroy(m);
    return run;
}

// Mono, 220 whole cycles a second, so each full second starts at a zero crossing, far below the
// -60 dB threshold (0.001).
std::vector<float> programme(size_t frames) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * i / 48000.0));
    return s;
}

} // namespace

TEST(QualityMeter, SilencesInsideAndAtTheEnd) {
    auto s = programme(48000 * 10);
    std::fill(s.begin() + 48000 * 3, s.begin() + 48000 * 6, 0.0f);
    auto run = analyse(s, 1);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].kind, ZBQualityEventSilence);
    // The sine's zero crossing at 3 s joins the silence; the silence ends at the first audible frame.
    EXPECT_EQ(run.events[0].start, 48000u * 3);
    // Frame 288,000 is itself a zero crossing and still silent; the next one, about 0.0086, is
    // above 0.001.
    EXPECT_EQ(run.events[0].end, 48000u * 6 + 1);
    // The loudness part measures exactly like the loudness meter.
    ZBLoudnessResult alone{};
    // Measured in one call, while analyse pushed in pieces: exact equality means the piece size
    // must not change the result.
    ASSERT_EQ(ZBAnalyzeLoudness(s.data(), s.size(), 1, &alone, nullptr), 1);
    EXPECT_EQ(run.summary.loudness.integratedLUFS, alone.integratedLUFS);
    EXPECT_EQ(run.summary.loudness.truePeakDBTP, alone.truePeakDBTP);
    EXPECT_EQ(run.summary.loudness.noiseFloorDBFS, alone.noiseFloorDBFS);
    EXPECT_EQ(run.summary.loudness.frames, s.size());

    // Exactly the minimum (96,000 frames) is reported, one frame less is not.
    for (size_t length : {size_t{96000}, size_t{95999}}) {
        auto tail = programme(48000 * 4);
        tail.resize(tail.size() + length, 0.0f);
        // Make the last programme frame audible so the silence starts right after it.
        tail[48000 * 4 - 1] = 0.5f;
        run = analyse(tail, 1);
        EXPECT_EQ(run.events.size(), length == 96000 ? 1u : 0u) << length;
        if (!run.events.empty()) {
            EXPECT_EQ(run.events[0].end, tail.size());
            EXPECT_EQ(run.events[0].start, 48000u * 4);
        }
        // One past the last audible frame, set even when the silence after it is too short to be
        // an event.
        EXPECT_EQ(run.summary.audibleEnd, 48000u * 4);
        EXPECT_EQ(run.summary.endPeak, 0.0);
    }
}

TEST(QualityMeter, SilentThroughoutClippingAndEdgePeaks) {
    std::vector<float> silent(48000 * 3, 0.0f);
    auto run = analyse(silent, 1);
    // With nothing audible, the first audible frame is the frame count and the end is 0, so the
    // first lies after the end.
    EXPECT_EQ(run.summary.firstAudibleFrame, silent.size());
    EXPECT_EQ(run.summary.audibleEnd, 0u);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].start, 0u);
    EXPECT_EQ(run.events[0].end, silent.size());

    std::vector<float> stereo(2 * 1000, 0.1f);
    stereo[0] = 0.7f;
    stereo[1] = -1.0f;    // clipped
    stereo[11] = 0.9999f; // not clipped
    stereo[101] = -1.5f;  // clipped
    stereo[1999] = 0.25f;
    run = analyse(stereo, 2);
    EXPECT_EQ(run.summary.clippedSamples, 2u);
    // Taken over both channels by absolute value: -1.0 on the right beats 0.7 on the left. The 1.5
    // at frame 50 does not count towards it.
    EXPECT_EQ(run.summary.startPeak, 1.0);
    EXPECT_DOUBLE_EQ(run.summary.endPeak, 0.25);
    EXPECT_EQ(run.summary.firstAudibleFrame, 0u);
    EXPECT_EQ(run.summary.audibleEnd, 1000u);
}

TEST(QualityMeter, ClicksAtEditEdges) {
    std::vector<float> s(48000, 0.5f);
    for (size_t i = 30000; i < s.size(); ++i)
        s[i] = -0.5f; // a jump of 1.0 at frame 30,000
    s[20000] = 0.52f; // a jump of 0.02 at 20,000 (and back at 20,001)
    // Unsorted and duplicated edges; an edge at 0 is never checked.
    auto run = analyse(s, 1, {30000, 0, 20000, 30000, 40000});
    // Only 30,000 remains: listed twice it gives one event, the 0.02 jump is too small, and
    // nothing jumps at 40,000.
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].kind, ZBQualityEventClick);
    EXPECT_EQ(run.events[0].start, 30000u);
    EXPECT_EQ(run.events[0].end, 30001u);
    // The value is not the jump itself: a jump of 1.0 gives 0.
    EXPECT_NEAR(run.events[0].value, 0.0, 1e-9);
}

TEST(QualityMeter, EventListIsCappedAndArgumentsChecked) {
    // 10,050 clicks: 10,000 stored, 50 dropped.
    std::vector<float> s(10051 * 4);
    std::vector<uint64_t> edges;
    // The sign flips every 4 frames, so each edge from 4 to 40,200 sits on a jump of 1.0.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (i / 4) % 2 ? 0.5f : -0.5f;
    for (uint64_t k = 1; k <= 10050; ++k)
        edges.push_back(4 * k);
    ZBQualityMeter* m =
        ZBQualityCreate(1, 48000, edges.data(), static_cast<uint32_t>(edges.size()), -60, 0.1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(ZBQualityPush(m, s.data(), static_cast<uint32_t>(s.size())), 1);
    ZBQualitySummary summary{};
    ASSERT_EQ(ZBQualityFinish(m, &summary), 1);
    EXPECT_EQ(ZBQualityEventCount(m), 10000u);
    EXPECT_EQ(summary.droppedEvents, 50);
    // A finished meter takes no more frames.
    EXPECT_EQ(ZBQualityPush(m, s.data(), 1), 0);
    ZBQualityDestroy(m);

    // Each call has one argument out of range: threshold, minimum (0.1 was accepted above), NaN,
    // one edge without a list, channels, sample rate.
    EXPECT_EQ(ZBQualityCreate(1, 48000, nullptr, 0, -10, 2), nullptr);
    EXPECT_EQ(ZBQualityCreate(1, 48000, nullptr, 0, -60, 0.05), nullptr);
    EXPECT_EQ(ZBQualityCreate(1, 48000, nullptr, 0, NAN, 2), nullptr);
    EXPECT_EQ(ZBQualityCreate(1, 48000, nullptr, 1, -60, 2), nullptr);
    EXPECT_EQ(ZBQualityCreate(3, 48000, nullptr, 0, -60, 2), nullptr);
    EXPECT_EQ(ZBQualityCreate(1, 7999, nullptr, 0, -60, 2), nullptr);
    std::vector<uint64_t> tooMany(300001, 5);
    EXPECT_EQ(ZBQualityCreate(1, 48000, tooMany.data(), 300001, -60, 2), nullptr);
    // All entries are the same frame, yet 300,001 are refused and 300,000 accepted: the limit
    // counts edges as given, duplicates included.
    m = ZBQualityCreate(1, 48000, tooMany.data(), 300000, -60, 2);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(ZBQualityFinish(m, &summary), 0); // no frames yet
    EXPECT_EQ(ZBQualityPush(m, nullptr, 1), 0);
    ZBQualityDestroy(m);
    // A null meter is accepted by each of these calls: nothing to destroy, no events, and a
    // refused push.
    ZBQualityDestroy(nullptr);
    EXPECT_EQ(ZBQualityEventCount(nullptr), 0u);
    EXPECT_EQ(ZBQualityPush(nullptr, s.data(), 1), 0);
}
