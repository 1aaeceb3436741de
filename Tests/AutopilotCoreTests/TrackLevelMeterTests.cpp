/*
 * Checks measured block levels in dB, one row per track and one value per 480-frame block, against
 * arithmetic on synthetic signals, the engine's region meter or a plain loop. Most tests build a
 * session folder of float media and clips, run it through the local measure helper and inspect the
 * rows, the progress reports or the error text. Sources reads the media through the session and
 * its root folder, so a test changes a session copy, the session or the media file before
 * measuring to reach a given case. Uncovered blocks read -200, and blocks holding a non-finite
 * sample read 0.
 */
#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"
#include "Base/Tasks.hpp"
#include "MediaFixture.hpp"
#include "PodcastCore/PodcastError.hpp"

#include "PodcastDSP/CutAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sched.h>

using namespace AutopilotCore;
using AutopilotFixture::SessionFolder;
using AutopilotFixture::sine;
using PodcastCore::Clip;

namespace {

// Turns the outcome of body into text, so that one EXPECT_EQ checks both the kind of exception and
// its message. An empty string means nothing was thrown. The "other: " prefix keeps an unexpected
// standard exception from passing as a PodcastError that happens to carry the same message.
std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const PodcastCore::PodcastError& e) {
        return e.message();
    } catch (const Base::CancellationError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

// Measures in 480-frame blocks with a new Sources for each call, so edits made to the session or
// its files between two calls take effect. Progress values are appended to reports if one is
// given; the vector is not cleared first.
std::vector<std::vector<float>> measure(const PodcastCore::Session& session,
                                        const std::filesystem::path& root, std::int64_t origin,
                                        std::int64_t end, const PipelineCancellation& cancel,
                                        std::vector<double>* reports = nullptr) {
    TrackLevelMeter::Sources sources(session, root);
    return TrackLevelMeter::measure(session.tracks.items(), origin, end, 480, sources, cancel,
                                    "Pegel nicht gemessen.", [&](double f) {
                                        if (reports)
                                            reports->push_back(f);
                                    });
}

} // namespace

// Each of the six tracks isolates one rule over five blocks, frames 0 to 2400. The 1 kHz sine has
// a period of 48 frames, so a full block holds ten whole periods and its mean power is exactly
// half the squared amplitude.
TEST(TrackLevelMeter, BlockLevelsFollowTheClipsAndTheirGain) {
    SessionFolder s;
    const auto full = s.addAsset(1, sine(4800, 1, 1.0), 1);
    const auto silent = s.addAsset(2, std::vector<float>(4800, 0.0F), 1);
    auto bad = sine(4800, 1, 0.001);
    // Frame 1500 falls in block 3 (1440 to 1919) and frame 2000 in block 4 (1920 to 2399), so the
    // two kinds of non-finite value are seen separately while block 0 still measures normally.
    bad[1500] = std::numeric_limits<float>::quiet_NaN();
    bad[2000] = std::numeric_limits<float>::infinity();
    const auto broken = s.addAsset(3, bad, 1);
    // Stereo: the louder channel counts.
    std::vector<float> stereo;
    for (float x : sine(4800, 1, 0.5)) {
        stereo.push_back(x * 0.1F);
        stereo.push_back(x);
    }
    const auto wide = s.addAsset(4, stereo, 2);

    s.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, full, 0, 0, 4800, -6)};
    // Digital silence measures -200 and the clip gain is added on top, so blocks 1 and 2 come out
    // at -194. That tells a covered silent block from one without a clip, which stays at -200.
    s.addTrack(2, 1).clips = std::vector<Clip>{SessionFolder::clip(2, silent, 480, 0, 960, 6)};
    // The last 100 frames of block 1, then a louder clip overlapping a quieter one in block 3.
    s.addTrack(3, 1).clips = std::vector<Clip>{SessionFolder::clip(3, full, 860, 0, 100, 0),
                                               SessionFolder::clip(4, silent, 1440, 0, 480, 0),
                                               SessionFolder::clip(5, full, 1440, 0, 480, -10)};
    s.addTrack(4, 1).clips = std::vector<Clip>{SessionFolder::clip(6, broken, 0, 0, 2400, 0)};
    s.addTrack(5, 2).clips = std::vector<Clip>{SessionFolder::clip(7, wide, 0, 0, 480, 0)};
    s.addTrack(6, 1);

    PipelineCancellation cancel;
    const auto rows = measure(s.session, s.root, 0, 2400, cancel);
    ASSERT_EQ(rows.size(), 6U);
    for (const auto& row : rows)
        ASSERT_EQ(row.size(), 5U);
    // Mean power of a full-scale sine in dB, about -3.01. With the clip gain of -6 the first track
    // reads about -9.01 in all five blocks.
    const double halfPower = 10 * std::log10(0.5);
    for (float v : rows[0])
        EXPECT_NEAR(v, halfPower - 6, 0.01);
    EXPECT_EQ(rows[1], (std::vector<float>{-200, -194, -194, -200, -200}));
    // A partly covered block is averaged over its covered frames only. Dividing the energy of
    // these 100 frames by 480 instead would read about 6.8 dB lower. The sum is computed
    // explicitly because 100 frames are not a whole number of 48-frame periods.
    double rms100 = 0;
    for (int i = 0; i < 100; ++i)
        rms100 += std::pow(std::sin(2 * M_PI * 1000 * i / 48000.0), 2);
    EXPECT_NEAR(rows[2][1], 10 * std::log10(rms100 / 100), 0.01);
    // Of two overlapping clips the louder level counts: -200 from the silent one against about
    // -13.01 from the sine at -10 dB.
    EXPECT_NEAR(rows[2][3], halfPower - 10, 0.01);
    EXPECT_EQ(rows[2][0], -200);
    EXPECT_NEAR(rows[3][0], halfPower - 60, 0.05);
    EXPECT_EQ(rows[3][3], 0.0F); // the NaN sample
    EXPECT_EQ(rows[3][4], 0.0F); // the infinite one
    // Amplitude 0.5 gives about -6.02 dB, plus -3.01 for the sine, so about -9.03. The other
    // channel is 20 dB lower and must not pull the result down.
    EXPECT_NEAR(rows[4][0], 20 * std::log10(0.5) + halfPower, 0.01);
    EXPECT_EQ(rows[5], std::vector<float>(5, -200));
}

TEST(TrackLevelMeter, RangesWithoutBlocksOrTracks) {
    SessionFolder s;
    const auto id = s.addAsset(1, sine(4800, 1, 1.0), 1);
    s.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, id, 0, 0, 4800)};
    PipelineCancellation cancel;
    // An empty or reversed range still yields one row for the track, with no blocks in it. Without
    // tracks there are no rows at all, as the last check shows.
    EXPECT_EQ(measure(s.session, s.root, 1000, 1000, cancel), std::vector<std::vector<float>>{{}});
    EXPECT_EQ(measure(s.session, s.root, 2000, 1000, cancel), std::vector<std::vector<float>>{{}});
    // A partial last block counts; an origin inside the clip shifts the grid.
    const auto rows = measure(s.session, s.root, 100, 1100, cancel);
    // 1000 frames from the origin at 100 make blocks of 480, 480 and 40 frames.
    ASSERT_EQ(rows[0].size(), 3U);
    s.session.tracks = std::vector<PodcastCore::Track>{};
    EXPECT_TRUE(measure(s.session, s.root, 0, 4800, cancel).empty());
}

// Covers an unknown asset ID, a recorded length that differs from the file, a filename leading out
// of the media folder, and a file cut in the middle of a sample.
TEST(TrackLevelMeter, SourcesRefuseMissingUnsafeAndMisfitMedia) {
    SessionFolder s;
    const auto id = s.addAsset(1, sine(4800, 1, 1.0), 1);
    s.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, id, 0, 0, 4800)};
    PipelineCancellation cancel;
    {
        TrackLevelMeter::Sources sources(s.session, s.root);
        EXPECT_EQ(errorOf([&] { sources.audio(TestSupport::fixedID(77)); }), "Analysequelle fehlt.");
        // Mapped once: the same object comes back.
        EXPECT_EQ(&sources.audio(id), &sources.audio(id));
    }
    auto shortened = s.session;
    // One frame more than the file holds is enough to be refused; the length must match exactly,
    // even though the clip itself needs only 4800 frames.
    shortened.assets.mutableItems()[0].frames = 4801;
    EXPECT_EQ(errorOf([&] { measure(shortened, s.root, 0, 4800, cancel); }),
              "Analysequelle hat eine unerwartete Länge.");
    auto escaping = s.session;
    escaping.assets.mutableItems()[0].filename = "../asset1.f32";
    EXPECT_EQ(errorOf([&] { measure(escaping, s.root, 0, 4800, cancel); }), "Analysequelle fehlt.");
    // Leaves 19198 bytes, which is no multiple of the four bytes of a float. This is reported with
    // a text of its own, ahead of the mismatch with the asset's recorded length.
    std::filesystem::resize_file(s.root / "Media" / "asset1.f32", 4800 * 4 - 2);
    EXPECT_EQ(errorOf([&] { measure(s.session, s.root, 0, 4800, cancel); }), "Float-Cache beschädigt.");
}

// A clip that reads outside its media, past the end or before frame 0, fails with the message
// handed to measure. A cancelled run must surface as CancellationError and not be turned into that
// message.
TEST(TrackLevelMeter, UnmeasurablePiecesFailWithTheCallersTextOrAsCancellation) {
    SessionFolder s;
    const auto id = s.addAsset(1, sine(4800, 1, 1.0), 1);
    // Reaches 480 frames past the end of its media.
    s.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, id, 0, 480, 4800)};
    PipelineCancellation cancel;
    EXPECT_EQ(errorOf([&] { measure(s.session, s.root, 0, 4800, cancel); }), "Pegel nicht gemessen.");
    auto before = s.session;
    before.tracks.mutableItems()[0].clips = std::vector<Clip>{SessionFolder::clip(1, id, 0, -10, 480)};
    EXPECT_EQ(errorOf([&] { measure(before, s.root, 0, 480, cancel); }), "Pegel nicht gemessen.");
    // Puts a valid clip back first, so that the cancellation is the only reason left for the run
    // to fail.
    s.session.tracks.mutableItems()[0].clips = std::vector<Clip>{SessionFolder::clip(1, id, 0, 0, 4800)};
    cancel.cancel();
    EXPECT_EQ(errorOf([&] { measure(s.session, s.root, 0, 4800, cancel); }), "cancelled");
}

TEST(TrackLevelMeter, ProgressStepsAreAtLeastTwoPercentApart) {
    SessionFolder s;
    const auto id = s.addAsset(1, sine(48000, 1, 0.5), 1);
    s.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, id, 0, 0, 48000)};
    s.addTrack(2, 1).clips = std::vector<Clip>{SessionFolder::clip(2, id, 10000, 0, 20000)};
    PipelineCancellation cancel;
    std::vector<double> reports;
    measure(s.session, s.root, 0, 48000, cancel, &reports);
    ASSERT_FALSE(reports.empty());
    // The first report obeys the same minimum step, counted from 0. The 1e-12 below only absorbs
    // rounding in the subtraction.
    EXPECT_GE(reports.front(), 0.02);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i] - reports[i - 1], 0.02 - 1e-12);
    EXPECT_LE(reports.back(), 1.0);
    // The last report need not be 1.0: a remainder smaller than the 0.02 step may go unreported.
    EXPECT_GT(reports.back(), 0.97);
    // Needed because the helper appends. The range that follows lies behind both clips, so there
    // is nothing to measure and no progress to report.
    reports.clear();
    measure(s.session, s.root, 60000, 70000, cancel, &reports);
    EXPECT_TRUE(reports.empty());
}

TEST(TrackLevelMeter, LevelsEqualTheEngineRegionMeterForEveryPiece) {
    // Random mono and stereo media of a wide level range, clips at odd offsets and lengths, so that
    // pieces of every length from 1 to 480 frames occur.
    SessionFolder s;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-60, 0);
    std::normal_distribution<float> noise(0, 1);
    std::vector<std::vector<float>> media;
    for (int channels : {1, 2}) {
        std::vector<float> samples(static_cast<size_t>(20000 * channels));
        // Every sample draws its own level between -60 and 0 dB, so neighbouring pieces differ and
        // a piece read from a shifted position would show up in the comparison.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::pow(10.0F, level(random) / 20) * noise(random);
        media.push_back(samples);
        const auto asset = s.addAsset(static_cast<std::uint8_t>(channels), samples, channels);
        s.addTrack(static_cast<std::uint8_t>(channels), channels).clips =
            std::vector<Clip>{SessionFolder::clip(1, asset, 101 * channels, 37, 15013, -1.5)};
    }
    PipelineCancellation cancel;
    const auto rows = measure(s.session, s.root, 7, 16000, cancel);
    for (size_t t = 0; t < 2; ++t) {
        const auto channels = static_cast<std::uint32_t>(t + 1);
        const Clip& clip = s.session.tracks[t].clips[0];
        for (size_t j = 0; j < rows[t].size(); ++j) {
            // The piece of the clip inside block j, on a grid that starts at 7 and is cut off at
            // 16000. On the first track, block 0 spans 7 to 487 and the clip starts at 101, so the
            // piece is 101 to 487, which is media frames 37 to 423 after the clip offset of 37.
            const std::int64_t a = std::max<std::int64_t>(clip.start, 7 + static_cast<std::int64_t>(j) * 480);
            const std::int64_t b =
                std::min<std::int64_t>({7 + static_cast<std::int64_t>(j + 1) * 480, clip.end(), 16000});
            if (a >= b) {
                EXPECT_EQ(rows[t][j], -200.0F);
                continue;
            }
            ZBCutRegion region{};
            ASSERT_EQ(ZBMeasureCutRegion(media[t].data(), 20000, channels,
                                         static_cast<std::uint64_t>(clip.offset + a - clip.start),
                                         static_cast<std::uint64_t>(clip.offset + b - clip.start), &region,
                                         cancel.handle()),
                      1);
            // The region meter sees the raw media, so the clip gain of -1.5 dB is added here.
            EXPECT_NEAR(rows[t][j], static_cast<float>(region.rmsDB - 1.5), 1e-5) << t << " " << j;
        }
    }
}

// Three minutes with a DC offset, measured without it: long enough that the clip's blocks and the offset's
// one-second pieces are measured side by side. Every block equals the level computed here in one pass (the
// offset the median of the finite samples' one-second means) within float rounding, a non-finite sample
// gives 0 dB, and the rows are the same to the bit on one core as on all.
TEST(TrackLevelMeter, LongClipsMeasuredSideBySideEqualOnePass) {
    SessionFolder s;
    const std::int64_t frames = 180 * 48000 + 333;
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 1);
    std::vector<float> samples(static_cast<size_t>(frames));
    // One second in three is loud, the others carry noise of 0.001 on an offset of 0.02. In those
    // quiet seconds the offset is about 26 dB above the noise, so a level measured without
    // removing it would be far off.
    for (std::int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] =
            0.02F + ((i / 48000) % 3 == 0 ? 0.3F : 0.001F) * noise(random);
    // Media frame 1234567 plays at timeline frame 1235990 (less the clip offset 17, plus the start
    // 1440), so block 2574 is the one expected to read 0.
    samples[1234567] = std::numeric_limits<float>::quiet_NaN();
    const auto asset = s.addAsset(1, samples, 1);
    s.addTrack(1, 1).clips = std::vector<Clip>{SessionFolder::clip(1, asset, 480 * 3, 17, frames - 17)};
    const std::int64_t end = frames - 17 + 480 * 3;

    std::vector<double> means;
    // Only whole seconds count, which leaves out the last 333 frames. Of the 180 means the one at
    // index 90 is taken, the upper of the two middle values, so the reference must keep this
    // choice to match.
    for (std::int64_t first = 0; first + 48000 <= frames; first += 48000) {
        double sum = 0;
        int finite = 0;
        for (std::int64_t k = first; k < first + 48000; ++k)
            if (std::isfinite(samples[static_cast<size_t>(k)]))
                sum += samples[static_cast<size_t>(k)], ++finite;
        means.push_back(sum / finite);
    }
    std::nth_element(means.begin(), means.begin() + static_cast<std::ptrdiff_t>(means.size() / 2), means.end());
    const double offset = means[means.size() / 2];

    // Measures with the calling thread bound to the first permitted cores, or unbound for 0;
    // threads started from it inherit the mask. The old mask is put back before returning, since
    // otherwise the run on two cores would find only the single core left by the run before it.
    const auto rowsOn = [&](unsigned cores) {
        cpu_set_t before, bound;
        CPU_ZERO(&bound);
        ::sched_getaffinity(0, sizeof before, &before);
        for (unsigned c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; ++c) {
            if (CPU_ISSET(c, &before)) {
                CPU_SET(c, &bound);
                ++taken;
            }
        }
        if (cores > 0)
            ::sched_setaffinity(0, sizeof bound, &bound);
        TrackLevelMeter::Sources sources(s.session, s.root);
        PipelineCancellation cancel;
        auto rows = TrackLevelMeter::measure(s.session.tracks.items(), 0, end, 480, sources, cancel,
                                             "Pegel nicht gemessen.", {}, true);
        ::sched_setaffinity(0, sizeof before, &before);
        return rows;
    };
    const auto rows = rowsOn(0);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), static_cast<size_t>((end + 479) / 480));
    for (size_t j = 0; j < rows[0].size(); ++j) {
        // Blocks 0 to 2 lie before the clip's start at 1440 and must read -200. The last block is
        // a partial one of 316 frames, averaged over just those.
        const std::int64_t a = std::max<std::int64_t>(480 * 3, static_cast<std::int64_t>(j) * 480);
        const std::int64_t b = std::min<std::int64_t>(static_cast<std::int64_t>(j + 1) * 480, end);
        if (a >= b) {
            EXPECT_EQ(rows[0][j], -200.0F) << j;
            continue;
        }
        double sum = 0;
        bool finite = true;
        for (std::int64_t k = a; k < b; ++k) {
            const float x = samples[static_cast<size_t>(17 + k - 480 * 3)];
            finite = finite && std::isfinite(x);
            sum += (x - offset) * (x - offset);
        }
        if (!finite) {
            EXPECT_EQ(rows[0][j], 0.0F) << j;
            continue;
        }
        EXPECT_NEAR(rows[0][j], 10 * std::log10(sum / static_cast<double>(b - a)), 1e-4) << j;
    }
    // Compared without a tolerance, so splitting the work differently must not change the order in
    // which rounded sums are combined.
    EXPECT_EQ(rowsOn(1), rows);
    EXPECT_EQ(rowsOn(2), rows);
}
