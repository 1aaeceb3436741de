// The third-octave analyser: levels of known signals, ballistics, picture timing, bad samples, peak markers,
// and every picture of sox-made signals against scipy.
#include "PodcastCore/Metering/RealTimeAnalyzer.hpp"
#include "PodcastCoreTests/Metering/MeteringTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>

using namespace PodcastCore;

namespace {

// Checks the analyser from single properties up to complete pictures. Stereo audio goes in through
// process(), which updates filter registers, band powers and held values and returns true when a
// new picture is due; levels() then reads the bands in decibels. Most tests feed sines whose
// levels can be worked out by hand, while the last one records the pictures of random-sized blocks
// and compares them with a python run over the same samples. The peak markers are a separate type,
// driven with plain level lists and explicit times.
constexpr size_t k1k = 17; // index of the 1 kHz band

SpectrumSettings settings(SpectrumChannel channel, RTABallistics ballistics, bool highBand = true) {
    SpectrumSettings s;
    s.channel = channel;
    s.ballistics = ballistics;
    s.highBand = highBand;
    return s;
}

// `start` offsets the phase in frames, so a piece beginning at frame n continues the same sine
// without a jump.
std::vector<float> sine(double frequency, double amplitude, size_t frames, size_t start = 0) {
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) {
        x[i] = float(amplitude * std::sin(2 * M_PI * frequency * double(start + i) / 48000));
    }
    return x;
}

// Feeds a signal in blocks of 480 frames.
void feed(RealTimeAnalyzer& a, const std::vector<float>& left, const std::vector<float>& right) {
    for (size_t at = 0; at < left.size(); at += 480) {
        const size_t n = std::min<size_t>(480, left.size() - at);
        a.process(std::span(left).subspan(at, n), std::span(right).subspan(at, n));
    }
}

// Compares exactly, without tolerance, everything the analyser exposes as running state: the six
// registers of each band for both signal paths, the powers, the held values and the frame count
// towards the next picture. A single NaN on either side makes the result false, since NaN does not
// equal itself.
bool sameState(const RealTimeAnalyzer& a, const RealTimeAnalyzer& b) {
    auto states = [](const std::vector<RealTimeAnalyzer::State>& s) {
        std::vector<double> v;
        for (const auto& x : s) {
            v.insert(v.end(), {x.a0, x.b0, x.a1, x.b1, x.a2, x.b2});
        }
        return v;
    };
    return states(a.first()) == states(b.first()) && states(a.second()) == states(b.second()) &&
           a.power() == b.power() && a.held() == b.held() && a.pending() == b.pending();
}

} // namespace

TEST(RealTimeAnalyzer, BandsAndFrequencies) {
    EXPECT_EQ(RealTimeAnalyzer::frequencies(false).size(), 31u);
    const auto f = RealTimeAnalyzer::frequencies(true);
    ASSERT_EQ(f.size(), 32u);
    // The high band has no centre of its own; its frequency is the geometric mean of its edge and
    // 24 kHz: √(22387.21 · 24000) ≈ 23179.58.
    EXPECT_NEAR(f[31], 23179.58, 0.01);
    // Centres are 1000·10^((i − 17)/10), so index 0 is 1000·10^−1.7 = 19.9526 Hz rather than a
    // round 20.
    EXPECT_NEAR(f[0], 19.9526, 1e-4);
    EXPECT_DOUBLE_EQ(f[k1k], 1000);
    EXPECT_NEAR(RealTimeAnalyzer::highBandEdge, 22387.2113856834, 1e-9);
    EXPECT_EQ(RealTimeAnalyzer::labels.size(), 31u);
    EXPECT_EQ(RealTimeAnalyzer::labels[k1k], "1k");
    EXPECT_EQ(RealTimeAnalyzer(settings(SpectrumChannel::mid, RTABallistics::fast, false)).bandCount(), 31u);
    const RealTimeAnalyzer silent(SpectrumSettings{});
    EXPECT_EQ(silent.bandCount(), 32u);
    // −200 is the floor reported for a band without any power, so a fresh analyser shows a finite
    // number and not minus infinity.
    for (const double level : silent.levels()) {
        EXPECT_EQ(level, -200);
    }
}

TEST(RealTimeAnalyzer, SineLevelsByChannel) {
    // One second is eight time constants of the fast ballistics, leaving the power e^−8 or about
    // 0.0015 dB short of its final value, well within the 0.01 dB tolerance.
    const auto tone = sine(1000, 1.0, 48000);
    const std::vector<float> quiet(tone.size(), 0.0f);
    struct Case {
        SpectrumChannel channel;
        bool leftOnly;
        double level;
    };
    // A full-scale sine reads 0 dB. Stereo averages the two powers, so one silent side costs
    // 10·log10(1/2) = −3.01 dB. Mid and side halve the sum or difference of the samples, so one
    // silent side halves the amplitude: 20·log10(1/2) = −6.02 dB. Equal sides cancel in the side
    // signal, which drops to the floor.
    for (const Case c :
         {Case{SpectrumChannel::stereo, false, 0.0}, Case{SpectrumChannel::stereo, true, -3.0103},
          Case{SpectrumChannel::left, true, 0.0}, Case{SpectrumChannel::right, true, -200},
          Case{SpectrumChannel::mid, false, 0.0}, Case{SpectrumChannel::mid, true, -6.0206},
          Case{SpectrumChannel::side, false, -200}, Case{SpectrumChannel::side, true, -6.0206}}) {
        RealTimeAnalyzer a(settings(c.channel, RTABallistics::fast));
        feed(a, tone, c.leftOnly ? quiet : tone);
        const auto levels = a.levels();
        EXPECT_NEAR(levels[k1k], c.level, 0.01) << int(c.channel) << " " << c.leftOnly;
        if (c.level == 0.0) {
            // The neighbour's centre is a tenth of a decade away, about 2.01 times its half-width
            // on the filter's scale, so a third-order skirt gives 10·log10(1 + 2.01^6) ≈ 18.3 dB.
            EXPECT_NEAR(levels[k1k - 1], -18.3, 0.1);
            EXPECT_NEAR(levels[k1k + 1], -18.3, 0.1);
            EXPECT_LT(levels[31], -100) << "the high band";
        }
    }
}

TEST(RealTimeAnalyzer, RiseAndFallOfEachBallistics) {
    // Rise: 63 % of the power (−2.0 dB) after one time constant.
    struct Rise {
        RTABallistics b;
        size_t frames;
    };
    // The frame counts are the time constants, 1 s and 0.125 s. The power has then reached 1 −
    // e^−1 = 0.632 of its final value, which is −1.99 dB.
    for (const Rise r : {Rise{RTABallistics::slow, 48000}, Rise{RTABallistics::fast, 6000}}) {
        RealTimeAnalyzer a(settings(SpectrumChannel::left, r.b));
        const auto tone = sine(1000, 1.0, r.frames);
        feed(a, tone, tone);
        EXPECT_NEAR(a.levels()[k1k], -2.0, 0.1) << int(r.b); // a little later: the band filter's delay
    }
    // Fall after a loud band goes silent, measured between 0.5 s and 1 s of silence.
    struct Fall {
        RTABallistics b;
        double dBPerSecond;
    };
    // Fast and slow fall exponentially, which is a straight line in decibels: 10·log10(e) = 4.343
    // dB per time constant, so 4.343 dB/s for slow and 4.343 / 0.125 = 34.74 dB/s for fast. Peak
    // and impulse fall at fixed rates.
    for (const Fall f : {Fall{RTABallistics::impulse, 2.9}, Fall{RTABallistics::peak, 40.0 / 3},
                         Fall{RTABallistics::fast, 34.74}, Fall{RTABallistics::slow, 4.343}}) {
        RealTimeAnalyzer a(settings(SpectrumChannel::stereo, f.b));
        const auto tone = sine(1000, 1.0, 48000 * 2);
        feed(a, tone, tone);
        // Half a second of silence, fed twice. The first half lets the band filter ring out, so
        // that the slope between the two readings is the ballistics' own.
        const std::vector<float> quiet(24000, 0.0f);
        feed(a, quiet, quiet);
        const double early = a.levels()[k1k];
        feed(a, quiet, quiet);
        const double late = a.levels()[k1k];
        // The readings lie 0.5 s apart, so doubling their difference gives decibels per second.
        // Only the slope counts, so it does not matter that slow has not settled after 2 s of
        // tone.
        EXPECT_NEAR((early - late) * 2, f.dBPerSecond, 0.01) << int(f.b);
    }
}

TEST(RealTimeAnalyzer, EachBandIsAloneWhateverItsNeighbours) {
    // Bands run two at a time; the 20 kHz band has the high band beside it with 32 bands and none with 31.
    const auto left = sine(19000, 0.7, 3000), right = sine(15000, 0.4, 3000);
    for (const SpectrumChannel ch : {SpectrumChannel::stereo, SpectrumChannel::side}) {
        // The same samples go through both analysers in one block, so the band count is the only
        // difference between them.
        RealTimeAnalyzer with(settings(ch, RTABallistics::peak, true));
        RealTimeAnalyzer without(settings(ch, RTABallistics::peak, false));
        with.process(left, right);
        without.process(left, right);
        const auto a = with.levels(), b = without.levels();
        ASSERT_EQ(a.size(), 32u);
        // Exact equality: a band's result may not depend in even the last bit on what is computed
        // beside it.
        EXPECT_EQ(std::vector<double>(a.begin(), a.begin() + 31), b);
        // 19 kHz lies inside the 20 kHz band; this makes sure the comparison covered real signal
        // there and not two floors.
        EXPECT_GT(a[30], -40);
    }
}

TEST(RealTimeAnalyzer, PicturesAreDueEvery1600Frames) {
    struct Case {
        std::vector<size_t> blocks;
        std::vector<bool> due;
        int64_t pending;
    };
    // A picture is due each 1600 frames, 30 a second, and the remainder carries over: 1000 + 1000
    // leaves 400. One call reports at most one picture however many periods it spans: 8192 frames
    // hold five periods, return true once and leave 192. An empty block returns false and leaves
    // the count alone.
    const Case cases[] = {
        {{1000, 1000}, {false, true}, 400},
        {{8192}, {true}, 192},
        {{3200}, {true}, 0},
        {{1599, 1}, {false, true}, 0},
        {{0}, {false}, 0},
        {{1000, 0, 700}, {false, false, true}, 100},
    };
    for (const Case& c : cases) {
        RealTimeAnalyzer a(SpectrumSettings{});
        for (size_t k = 0; k < c.blocks.size(); ++k) {
            const std::vector<float> x(c.blocks[k], 0.25f);
            EXPECT_EQ(a.process(x, x), c.due[k]) << k;
        }
        EXPECT_EQ(a.pending(), c.pending);
    }
    // Unequal lengths are cut to the shorter; an empty side consumes nothing and changes nothing.
    RealTimeAnalyzer a(SpectrumSettings{});
    const std::vector<float> longer(1700, 0.5f), shorter(1500, 0.5f), none;
    EXPECT_FALSE(a.process(longer, shorter));
    EXPECT_EQ(a.pending(), 1500);
    // A copy taken as a snapshot, so the empty call can be shown to leave registers and powers
    // untouched as well as the count.
    const RealTimeAnalyzer before = a;
    EXPECT_FALSE(a.process(longer, none));
    EXPECT_TRUE(sameState(a, before));
    // The shorter side again sets the length: 1500 + 1500 = 3000, less one period of 1600, leaves
    // 1400.
    EXPECT_TRUE(a.process(shorter, longer));
    EXPECT_EQ(a.pending(), 1400);
}

TEST(RealTimeAnalyzer, BadSamplesActExactlyLikeZerosAndNothingStaysSubnormal) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    for (const RTABallistics b : allRTABallistics) {
        for (const SpectrumChannel ch : allSpectrumChannels) {
            RealTimeAnalyzer a(settings(ch, b));
            const auto tone = sine(700, 0.8, 4000), other = sine(3000, 0.5, 4000);
            // Starting from a loud signal gives the registers real content, so a bad sample that
            // leaked in, or a reset in its place, would show up in the comparison.
            feed(a, tone, other);
            // The copy shares the whole history up to this point; from here on the two differ only
            // in receiving bad samples or zeros.
            RealTimeAnalyzer zeros = a;
            const std::vector<float> z(777, 0.0f);
            std::vector<float> badLeft(777), badRight(777);
            for (size_t i = 0; i < 777; ++i) {
                // The right side is one step ahead in the list, so different kinds meet in a
                // frame. At i = 1 the left is inf and the right −inf, whose sum is NaN, so
                // cleaning must hold for mid and side too.
                const float pick[] = {nan, inf, -inf, tiny, -tiny, -nan};
                badLeft[i] = pick[i % 6];
                badRight[i] = pick[(i + 1) % 6];
            }
            // Both calls must also agree on whether a picture is due: 4000 frames leave 800
            // pending, and 800 + 777 = 1577 stays below 1600.
            EXPECT_EQ(a.process(badLeft, badRight), zeros.process(z, z));
            EXPECT_TRUE(sameState(a, zeros)) << int(b) << " " << int(ch);
            EXPECT_EQ(a.levels(), zeros.levels());
        }
    }
    // A long silence after a loud signal flushes every register, power and held value to exactly 0 (the
    // quickest ballistics of each kind: slow and impulse take a minute or more of audio to get there).
    for (const RTABallistics b : {RTABallistics::fast, RTABallistics::peak}) {
        RealTimeAnalyzer a(settings(SpectrumChannel::stereo, b));
        const auto noise = sine(20000, 1.0, 4800);
        // 20 kHz on one side and 40 Hz on the other load registers at both ends of the band range.
        feed(a, noise, sine(40, 1.0, 4800));
        const std::vector<float> quiet(8192, 0.0f);
        // At 13.3 dB/s the peak ballistics fall only about 341 dB in this time, while doubles
        // reach down to about −3077 dB of power. Decay alone would therefore not end at zero;
        // small values have to be cut off.
        for (int k = 0; k < 150; ++k) { // 25.6 s
            a.process(quiet, quiet);
        }
        for (size_t band = 0; band < a.bandCount(); ++band) {
            for (const auto* s : {&a.first()[band], &a.second()[band]}) {
                for (const double v : {s->a0, s->b0, s->a1, s->b1, s->a2, s->b2}) {
                    // For the registers the check is that none is subnormal, as arithmetic on such
                    // values can be very slow; power and held value must be exactly 0.
                    EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL);
                }
            }
            EXPECT_EQ(a.power()[band], 0.0) << band;
            EXPECT_EQ(a.held()[band], 0.0) << band;
            EXPECT_EQ(a.levels()[band], -200);
        }
    }
}

// Each band keeps its own peak and the time it was set. A level at or above the peak replaces it
// and restarts the wait; a lower one replaces it only once the hold time has fully passed. Times
// are handed in by the caller, so the test needs no clock.
TEST(RTAPeakHold, HoldsDropsAndRestarts) {
    RTAPeakHold h;
    h.update({-10, -20}, 10, 4);
    EXPECT_EQ(h.peaks, (std::vector<double>{-10, -20}));
    EXPECT_EQ(h.times, (std::vector<double>{10, 10}));
    struct Step {
        double now;
        std::vector<double> levels, peaks;
    };
    // Band 2's equal level at 11 s restarts its wait: it drops at 15 s, band 1 at 14 s.
    for (const Step& s : {Step{11, {-30, -20}, {-10, -20}}, Step{12, {-30, -25}, {-10, -20}},
                          Step{13.9, {-40, -30}, {-10, -20}}, Step{14, {-40, -30}, {-40, -20}},
                          Step{15, {-5, -50}, {-5, -50}}}) {
        h.update(s.levels, s.now, 4);
        EXPECT_EQ(h.peaks, s.peaks) << s.now;
    }
    // An equal level restarts the wait.
    RTAPeakHold e;
    e.update({-10}, 10, 4);
    e.update({-10}, 12, 4);
    // Five seconds after the first update but only three after the equal one, so the peak still
    // stands; at 16 s the four seconds are full.
    e.update({-20}, 15, 4);
    EXPECT_EQ(e.peaks, (std::vector<double>{-10}));
    e.update({-20}, 16, 4);
    EXPECT_EQ(e.peaks, (std::vector<double>{-20}));
    // Zero hold: until cleared. A new band count restarts at the levels.
    RTAPeakHold manual;
    manual.update({0}, 0, 0);
    // Even 1e9 seconds later the peak stays, since a hold of 0 switches the drop off instead of
    // making it immediate.
    manual.update({-100}, 1e9, 0);
    EXPECT_EQ(manual.peaks, (std::vector<double>{0}));
    // Going from one band to two discards the old peak: band 1 becomes −1 although 0 was held.
    manual.update({-1, -2}, 5, 0);
    EXPECT_EQ(manual.peaks, (std::vector<double>{-1, -2}));
    EXPECT_EQ(manual.times, (std::vector<double>{5, 5}));
    manual.clear();
    EXPECT_EQ(manual, RTAPeakHold());
    // After clear() there are no bands, so the next update counts as a new band count and takes
    // even a low level as the peak.
    manual.update({-7}, 6, 0);
    EXPECT_EQ(manual.peaks, (std::vector<double>{-7}));
}

// sox signals in blocks of random sizes through every channel and ballistics; every picture after 0.2 s
// agrees with scipy's sections through sosfilt, lfilter and the held decay.
TEST(RealTimeAnalyzer, PicturesAgreeWithScipy) {
    TestSupport::TempFolder dir("rta-reference");
    // The second signal has its right side inverted, so mid cancels while side carries everything;
    // the third has independent noise on each side.
    const std::pair<const char*, const char*> signals[] = {
        {"sweep-pink", "synth 1 sine 20:22000 pinknoise vol 0.5"},
        {"inverted", "synth 1 pinknoise remix 1 1v-1 vol 0.7"},
        {"independent", "synth 1 whitenoise whitenoise vol 0.3"},
        {"sines", "synth 1 sine 22000 sine 50 vol 0.9"},
    };
    // A fixed seed makes the block sizes repeat from run to run.
    std::mt19937 random(19);
    // Sizes are drawn evenly on a logarithmic scale from 1 to 8192, so tiny blocks are as common
    // as large ones. exp() of at least 0 rounds to at least 1, so the loop below always advances.
    std::uniform_real_distribution<double> logSize(0, std::log(8192.0));
    struct Picture {
        int64_t frames;
        std::vector<double> levels;
    };
    struct Run {
        std::string name;
        std::vector<Picture> pictures;
    };
    // Stays in the same order as the runs written to the jobs: signal, then channel, then
    // ballistics. The reference answers with bare numbers, so this order is the only link between
    // the two.
    std::vector<Run> runs;
    nlohmann::json jobs = nlohmann::json::array();
    for (const auto& [name, effects] : signals) {
        std::vector<float> left, right;
        MeteringTest::deinterleave(
            MeteringTest::readFloats(MeteringTest::sox(dir, std::string(name) + ".f32", 2, effects)), left,
            right);
        ASSERT_GE(left.size(), 47000u) << name;
        const std::string leftPath = dir / (std::string(name) + "-l.f32");
        const std::string rightPath = dir / (std::string(name) + "-r.f32");
        MeteringTest::writeFloats(leftPath, left);
        MeteringTest::writeFloats(rightPath, right);

        nlohmann::json job;
        job["left"] = leftPath;
        job["right"] = rightPath;
        for (const SpectrumChannel ch : allSpectrumChannels) {
            for (const RTABallistics b : allRTABallistics) {
                // Alternates over the combinations so that both 31 and 32 bands are covered
                // without doubling the number of runs.
                const bool highBand = (int(ch) + int(b)) % 2 == 0;
                RealTimeAnalyzer a(settings(ch, b, highBand));
                Run run{std::string(name) + " " + std::string(Base::JSON::wireName(ch)) + " " +
                            std::string(Base::JSON::wireName(b)),
                        {}};
                nlohmann::json at = nlohmann::json::array();
                size_t done = 0;
                while (done < left.size()) {
                    const size_t n =
                        std::min(left.size() - done, size_t(std::lround(std::exp(logSize(random)))));
                    if (a.process(std::span(left).subspan(done, n), std::span(right).subspan(done, n))) {
                        // Stores the total frames consumed, because levels() reflects the end of
                        // the block and not the multiple of 1600 inside it. The reference gets the
                        // same positions.
                        run.pictures.push_back({int64_t(done + n), a.levels()});
                        at.push_back(done + n);
                    }
                    done += n;
                }
                job["runs"].push_back({{"channel", std::string(Base::JSON::wireName(ch))},
                                       {"ballistics", std::string(Base::JSON::wireName(b))},
                                       {"highBand", highBand},
                                       {"pictures", at}});
                runs.push_back(std::move(run));
            }
        }
        jobs.push_back(job);
    }
    const std::string jobPath = dir / "jobs.json";
    const std::string outPath = dir / "levels.f64";
    TestSupport::writeFile(jobPath, jobs.dump());
    ASSERT_TRUE(MeteringTest::run(TestSupport::python3Program() + " " +
                                  TestSupport::shellWord(MeteringTest::referenceScript()) + " analyser " +
                                  TestSupport::shellWord(jobPath) + " " + TestSupport::shellWord(outPath)));
    const std::vector<double> expected = MeteringTest::readDoubles(outPath);
    size_t at = 0, compared = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        for (const Picture& p : run.pictures) {
            // `at` walks through the flat list of reference levels and advances for the early
            // pictures too, since their values are present in the output even though they are not
            // compared.
            for (size_t band = 0; band < p.levels.size(); ++band, ++at) {
                // Checked before each read, so a short reference file ends the test instead of
                // reading past the vector.
                ASSERT_LT(at, expected.size());
                if (p.frames >= 9600) { // once 0.2 s have passed
                    ++compared;
                    ASSERT_NEAR(p.levels[band], expected[at], 0.01) << "band " << band << " at " << p.frames;
                }
            }
        }
    }
    // Leftover values would mean the two sides disagree about the number of pictures or bands.
    EXPECT_EQ(at, expected.size());
    // Guards against a pass with few or no comparisons.
    EXPECT_GT(compared, 30000u);
}
