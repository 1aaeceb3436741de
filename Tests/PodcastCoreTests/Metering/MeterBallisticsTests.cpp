// Meter settings, their stored record, and the ballistics against the rules and a python reference.
#include "PodcastCore/Metering/CorrelationMeter.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCoreTests/Metering/MeteringTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>

using namespace PodcastCore;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Feeds both channels the same readings, so a test can check the left side and simply compare the
// right one with it. The order is peak left and right, RMS left and right, then the two clip
// flags.
StereoMeterInput both(float peak, float rms = 0, bool clip = false) {
    return StereoMeterInput{peak, peak, rms, rms, clip, clip};
}

// View mode and range keep their defaults; only hold and decay vary in the ballistics tests.
MeterSettings with(MeterHold hold, MeterDecay decay = MeterDecay::normal) {
    MeterSettings s;
    s.hold = hold;
    s.decay = decay;
    return s;
}

} // namespace

TEST(MeterSettings, TitlesRawValuesAndScale) {
    EXPECT_EQ(title(MeterViewMode::rms), "RMS 300 ms");
    EXPECT_EQ(title(MeterHold::infinite), "Unbegrenzt");
    EXPECT_EQ(title(MeterDecay::slow), "12 dB/s");
    EXPECT_EQ(title(MeterDecay::fast), "40 dB/s");
    // The titles use the true minus sign U+2212, not a hyphen, so an edit that types "-" fails
    // here.
    EXPECT_EQ(title(MeterRange::sixty), "\u221260 bis 0 dBFS");
    EXPECT_EQ(title(MeterRange::ninety), "\u221290 bis 0 dBFS");
    // Wire names are case-sensitive, and an unknown name gives no value rather than a default.
    EXPECT_EQ(Base::JSON::fromWireName<MeterHold>("threeSeconds"), MeterHold::threeSeconds);
    EXPECT_EQ(Base::JSON::fromWireName<MeterHold>("ThreeSeconds"), std::nullopt);

    // The position is linear in decibels and limited to 0 to 1: −30 on the 60 dB scale and −45 on
    // the 90 dB scale are both 0.5. NaN goes to the bottom, and the infinities go to their own
    // end.
    struct Case {
        MeterRange range;
        double dB, position;
    };
    for (const Case c :
         {Case{MeterRange::sixty, -60, 0}, Case{MeterRange::sixty, -75, 0}, Case{MeterRange::sixty, -30, 0.5},
          Case{MeterRange::sixty, 6, 1}, Case{MeterRange::ninety, -45, 0.5}, Case{MeterRange::sixty, kNaN, 0},
          Case{MeterRange::sixty, kInf, 1}, Case{MeterRange::sixty, -kInf, 0}}) {
        EXPECT_EQ(position(c.range, c.dB), c.position) << c.dB;
    }
}

TEST(MeterSettings, RecordIsWrittenInOrderAndReadAsAWhole) {
    // Compared as text, so the order of the members is part of the stored format, although reading
    // accepts them in another order.
    EXPECT_EQ(MeterSettings().encoded(),
              R"({"mode":"combined","hold":"threeSeconds","decay":"normal","range":"sixty"})");
    // Each of the four fields differs from its default, so a field lost in writing or reading
    // shows up.
    MeterSettings s;
    s.mode = MeterViewMode::rms;
    s.hold = MeterHold::off;
    s.decay = MeterDecay::fast;
    s.range = MeterRange::ninety;
    EXPECT_EQ(MeterSettings::decode(s.encoded()), s);
    EXPECT_EQ(MeterSettings::decode(R"({"range":"ninety","decay":"fast","hold":"off","mode":"rms","x":[1]})"),
              s)
        << "any order, extra members ignored";

    // One unknown name, missing member, wrong type or trailing text spoils the whole record; good
    // members are not kept on their own. decode reports this with no value, while readStored turns
    // it into the defaults, the same as when nothing is stored.
    for (const char* bad : {R"({"mode":"rms","hold":"off","decay":"fast","range":"hundred"})",
                            R"({"mode":"rms","hold":"off","range":"ninety"})",
                            R"({"mode":"rms","hold":"off","decay":3,"range":"ninety"})",
                            R"({"mode":"rms","hold":null,"decay":"fast","range":"ninety"})", R"(["rms"])",
                            R"("rms")", "", "{", "{\"mode\":\"rms\"}garbage"}) {
        EXPECT_EQ(MeterSettings::decode(bad), std::nullopt) << bad;
        EXPECT_EQ(MeterSettings::readStored(std::string_view(bad)), MeterSettings()) << bad;
    }
    EXPECT_EQ(MeterSettings::readStored(std::nullopt), MeterSettings());
}

TEST(MeterBallistics, DecibelsFloorAtMinus120) {
    struct Case {
        float linear;
        double dB;
    };
    // The reading is 20 · log10 of the input, with −120 as its lowest value: 1e-7 would be −140
    // and is raised to −120. Zero, negative and non-finite inputs give the floor too, so no
    // infinity or NaN gets into the later arithmetic.
    for (const Case c :
         {Case{1.0f, 0.0}, Case{0.0f, -120}, Case{-0.5f, -120}, Case{1e-7f, -120},
          Case{std::numeric_limits<float>::infinity(), -120},
          Case{std::numeric_limits<float>::quiet_NaN(), -120},
          Case{std::numeric_limits<float>::denorm_min(), -120}, Case{2.0f, 6.020599913279624}}) {
        EXPECT_EQ(MeterBallistics::decibels(c.linear), c.dB) << c.linear;
    }
    EXPECT_NEAR(MeterBallistics::decibels(0.5f), -6.0206, 1e-4);
}

TEST(MeterBallistics, PeakFallsAtTheDecayRateAndHoldWaitsThreeSeconds) {
    // A 0 dBFS peak at 10 s, then silence every half second.
    struct Tick {
        double time, peak, hold;
    };
    // The normal decay is 20 dB/s, so half a second takes 10 dB off the peak. The hold set at 10 s
    // lasts until 13 s; at 13.5 s it has been falling for half a second and stands at −10. Later
    // the peak stops at −120 while the hold is still on its way down.
    MeterBallistics b;
    const MeterSettings s = with(MeterHold::threeSeconds);
    b.update(both(1.0f), 10, s);
    for (const Tick t : {Tick{10.5, -10, 0}, Tick{11, -20, 0}, Tick{12, -40, 0}, Tick{13, -60, 0},
                         Tick{13.5, -70, -10}, Tick{14, -80, -20}, Tick{16, -120, -60}}) {
        b.update(both(0), t.time, s);
        EXPECT_DOUBLE_EQ(b.left().peakDB, std::max(t.peak, -120.0)) << t.time;
        EXPECT_DOUBLE_EQ(b.left().holdDB, t.hold) << t.time;
        EXPECT_EQ(b.left().maximumDB, 0.0);
        EXPECT_EQ(b.right(), b.left());
    }
    EXPECT_TRUE(b.left().clipped) << "a linear peak of 1.0 latches the lamp";
    // A quiet signal long after the peak neither puts the lamp out nor lowers the maximum; in this
    // test only reset clears them.
    b.update(both(0.001f), 20, s);
    EXPECT_TRUE(b.left().clipped);
    EXPECT_EQ(b.left().maximumDB, 0.0) << "the maximum never falls";
    b.reset();
    // Equal to a fresh object, the previous time included, so the next update starts without an
    // elapsed time.
    EXPECT_EQ(b, MeterBallistics());
    EXPECT_FALSE(b.previousTime().has_value());

    // The hold deadline in the middle of an update: only the time after it counts (rate × min(now − until,
    // dt)).
    MeterBallistics c;
    // The deadline is 3 s and the updates come at 2.5 s and 4 s. The step is 1.5 s long, but only
    // 1 s of it lies past the deadline, so the hold falls by 20 dB and not by 30.
    c.update(both(1.0f), 0, s);
    c.update(both(0), 2.5, s);
    c.update(both(0), 4, s);
    EXPECT_DOUBLE_EQ(c.left().holdDB, -20) << "1 s past the deadline at 20 dB/s";
    // In 96 s the hold would fall far below −20 dB; the peak arriving in the same update stops it
    // at that peak's level.
    c.update(both(0.1f), 100, s);
    EXPECT_EQ(c.left().holdDB, MeterBallistics::decibels(0.1f)) << "not below the current peak";
}

TEST(MeterBallistics, HoldModesAndRearming) {
    const float half = 0.5f;
    const double halfDB = MeterBallistics::decibels(half);
    // An equal peak re-arms the deadline.
    MeterBallistics b;
    // Fast decay is 40 dB/s, so half a second past the deadline costs 20 dB.
    const MeterSettings three = with(MeterHold::threeSeconds, MeterDecay::fast);
    b.update(both(half), 0, three);
    // Without the new deadline, the hold would end at 3 s and would already have dropped by the
    // update at 4.5 s.
    b.update(both(half), 2, three);
    b.update(both(0), 4.5, three);
    EXPECT_EQ(b.left().holdDB, halfDB) << "deadline moved to 5 s";
    b.update(both(0), 5.5, three);
    EXPECT_DOUBLE_EQ(b.left().holdDB, halfDB - 20);

    // Off follows the peak; infinite only rises.
    MeterBallistics off;
    // With the hold off, the mark takes the reading of the update itself. After 0.1 s the decaying
    // peak is only down to −2 dB, yet the hold is already at the new −6.02 dB.
    off.update(both(1.0f), 0, with(MeterHold::off));
    off.update(both(half), 0.1, with(MeterHold::off));
    EXPECT_EQ(off.left().holdDB, halfDB);
    MeterBallistics forever;
    forever.update(both(half), 0, with(MeterHold::infinite));
    // A thousand seconds of silence do not lower an infinite hold.
    forever.update(both(0), 1000, with(MeterHold::infinite));
    EXPECT_EQ(forever.left().holdDB, halfDB);

    // Infinite to three seconds keeps the level and waits afresh from the update that sees the change.
    forever.update(both(0), 1001, three);
    EXPECT_EQ(forever.left().holdDB, halfDB);
    // The update at 1001 s is the first to see the new setting, so the deadline is 1001 + 3 =
    // 1004. Without a fresh deadline, the level kept so long would start to fall at once.
    EXPECT_EQ(forever.left().holdUntil, 1004);
    EXPECT_EQ(forever.right().holdUntil, 1004);
    // Exactly at the deadline no time has passed beyond it, so the level still stands.
    forever.update(both(0), 1004, three);
    EXPECT_EQ(forever.left().holdDB, halfDB);
    forever.update(both(0), 1004.5, three);
    EXPECT_DOUBLE_EQ(forever.left().holdDB, halfDB - 20);
}

TEST(MeterBallistics, BadTimesAndInputs) {
    MeterBallistics b;
    const MeterSettings s;
    // Sets a known state at 5 s that the bad times below must leave alone.
    b.update(both(0.5f, 0.25f), 5, s);
    const MeterBallistics before = b;
    for (const double t : {kNaN, kInf, -kInf}) {
        b.update(both(1.0f, 1.0f, true), t, s);
        EXPECT_EQ(b, before) << "a non-finite time changes nothing: " << t;
    }
    // An earlier time counts as the previous one: nothing falls, peaks are still taken.
    b.update(both(0.9f), 4, s);
    // The stored time does not go back to 4. If it did, the next update would count the second
    // between 4 and 5 twice and let the levels fall too far.
    EXPECT_EQ(b.previousTime(), 5.0);
    EXPECT_EQ(b.left().peakDB, MeterBallistics::decibels(0.9f));
    b.update(both(0), 3, s);
    EXPECT_EQ(b.left().peakDB, MeterBallistics::decibels(0.9f)) << "dt = 0";
    // The RMS reading has no decay of its own: it takes the input at once, even when no time has
    // passed.
    EXPECT_EQ(b.left().rmsDB, -120);

    // Invalid linear inputs read as −120 and never latch the lamp, except the clip flag.
    MeterBallistics c;
    // The left side gets NaN as peak and infinity as RMS, the right side negative values. Only the
    // right side carries the clip flag, which latches the lamp although its reading is invalid.
    c.update(StereoMeterInput{std::numeric_limits<float>::quiet_NaN(), -3.0f,
                              std::numeric_limits<float>::infinity(), -1.0f, false, true},
             0, s);
    EXPECT_EQ(c.left().peakDB, -120);
    EXPECT_EQ(c.left().rmsDB, -120);
    EXPECT_FALSE(c.left().clipped);
    EXPECT_TRUE(c.right().clipped);
    EXPECT_EQ(c.right().peakDB, -120);
    // An infinite peak is no valid reading but is at or above full scale: the lamp latches.
    c.update(StereoMeterInput{std::numeric_limits<float>::infinity(), 0, 0, 0, false, false}, 1, s);
    // The lamp is decided on the linear input and not on the decibel reading, which is −120 here.
    EXPECT_TRUE(c.left().clipped);
    EXPECT_EQ(c.left().peakDB, -120);
}

// Speech in three stereo pairs, ticks at 60 and 30 per second with jitter and one backward time, settings
// changing on the way; the python reference takes the readings from the signal and applies the rules.
TEST(MeterBallistics, SpeechAgainstTheReference) {
    TestSupport::TempFolder dir("meter-reference");
    const std::vector<float> voice =
        MeteringTest::speech(dir, "Guten Abend, hier ist die Sendung über Klang und Sprache.", 1.05);
    // More than one second of speech, so that each run has enough ticks for the changes of
    // settings and the backward time below.
    ASSERT_GT(voice.size(), 48000u);
    // A room tone under the voice keeps the correlation of the pairs steady between the words.
    const std::vector<float> room = MeteringTest::readFloats(MeteringTest::sox(
        dir, "room.f32", 1, "synth " + std::to_string(double(voice.size()) / 48000) + " pinknoise vol 0.02"));
    // The length goes to sox in seconds with six decimals, so rounding may cost one sample.
    ASSERT_GE(room.size(), voice.size() - 1);
    std::vector<float> voiced = voice;
    // Runs only to the end of the shorter signal, because the two lengths may differ.
    for (size_t i = 0; i < std::min(voice.size(), room.size()); ++i) {
        voiced[i] += room[i];
    }

    // The gain of the right channel sets the expected correlation: the same signal inverted gives
    // lamp −10, a silent right channel gives 0, and an identical one gives 10.
    struct Pair {
        const char* name;
        float rightGain;
        int64_t lamp;
    };
    // Three seconds comes between the other modes, so the run passes into and out of both off and
    // infinite.
    const MeterHold holds[] = {MeterHold::threeSeconds, MeterHold::off, MeterHold::threeSeconds,
                               MeterHold::infinite, MeterHold::threeSeconds};
    const MeterDecay decays[] = {MeterDecay::normal, MeterDecay::fast, MeterDecay::slow};
    // Keeps the times and settings sent to the reference, so the meters are later driven by the
    // very same values.
    struct Run {
        std::string name;
        int64_t lamp;
        std::vector<double> times;
        std::vector<MeterSettings> settings;
    };
    std::vector<Run> runs;
    nlohmann::json jobs = nlohmann::json::array();
    for (const Pair pair :
         {Pair{"inverted", -1.0f, -10}, Pair{"single", 0.0f, 0}, Pair{"identical", 1.0f, 10}}) {
        std::vector<float> stereo(voiced.size() * 2);
        for (size_t i = 0; i < voiced.size(); ++i) {
            stereo[2 * i] = voiced[i];
            stereo[2 * i + 1] = voiced[i] * pair.rightGain;
        }
        const std::string signal = dir / (std::string(pair.name) + ".f32");
        MeteringTest::writeFloats(signal, stereo);
        for (const double tickRate : {60.0, 30.0}) {
            Run run{std::string(pair.name) + " at " + std::to_string(int(tickRate)), pair.lamp, {}, {}};
            // Seeded from the number of runs so far: each run gets its own jitter, and a repeated
            // test gets the same one.
            std::mt19937 random(unsigned(runs.size() + 7));
            std::uniform_real_distribution<double> jitter(-0.3, 0.3);
            nlohmann::json job;
            job["signal"] = signal;
            const double duration = double(voiced.size()) / 48000;
            for (double t = 0; t < duration;) {
                // Each step is 0.7 to 1.3 tick lengths long, so time moves forward here; the last
                // tick may lie just past the end of the signal.
                t += (1 + jitter(random)) / tickRate;
                run.times.push_back(t);
            }
            // The tick a third of the way through is placed 20 ms before the one ahead of it,
            // which tests the rule that an earlier time counts as the previous one.
            run.times[run.times.size() / 3] = run.times[run.times.size() / 3 - 1] - 0.02; // one from the past
            for (size_t k = 0; k < run.times.size(); ++k) {
                MeterSettings s;
                // Splits the run into five equal phases: with 300 ticks, tick 60 gives 60 · 5 /
                // 300 = 1, the second mode. The index stays below 5 because k is below the number
                // of ticks. The decay changes every 40 ticks, so the two do not switch in step.
                s.hold = holds[(k * 5) / run.times.size()];
                s.decay = decays[(k / 40) % 3];
                run.settings.push_back(s);
                job["ticks"].push_back({{"time", run.times[k]},
                                        {"hold", std::string(Base::JSON::wireName(s.hold))},
                                        {"decay", std::string(Base::JSON::wireName(s.decay))}});
            }
            // Jobs and runs are added together and in the same order, because the results are
            // matched to the runs by index alone.
            jobs.push_back(job);
            runs.push_back(std::move(run));
        }
    }
    const std::string jobPath = dir / "jobs.json";
    const std::string outPath = dir / "expected.json";
    TestSupport::writeFile(jobPath, jobs.dump());
    // Each path is quoted as a shell word. ASSERT stops the test here, before an output file that
    // was not written would be read.
    ASSERT_TRUE(MeteringTest::run(TestSupport::python3Program() + " " +
                                  TestSupport::shellWord(MeteringTest::referenceScript()) + " ballistics " +
                                  TestSupport::shellWord(jobPath) + " " + TestSupport::shellWord(outPath)));
    const auto expectedRuns = nlohmann::json::parse(TestSupport::readFile(outPath));
    ASSERT_EQ(expectedRuns.size(), runs.size());

    for (size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const auto& expected = expectedRuns[r];
        SCOPED_TRACE(run.name);
        ASSERT_EQ(expected.size(), run.times.size());
        // New meters for each run, because the levels, holds and memory carry over from tick to
        // tick.
        MeterBallistics meter;
        CorrelationMeter correlation;
        bool clippedSomewhere = false;
        auto failures = [] {
            return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        };
        // The count before the loop matters because an earlier run may have recorded a failure
        // without ending the test.
        const int failuresBefore = failures();
        for (size_t k = 0; k < run.times.size(); ++k) {
            const auto& e = expected[k];
            // The meter is fed the reference's own readings, so a difference points to the
            // ballistics and not to how the levels were measured.
            const StereoMeterInput input{e["input"][0].get<float>(), e["input"][1].get<float>(),
                                         e["input"][2].get<float>(), e["input"][3].get<float>(),
                                         e["clip"][0].get<bool>(),   e["clip"][1].get<bool>()};
            meter.update(input, run.times[k], run.settings[k]);
            if (k > 0) { // the console does not advance the meter on its first tick
                // A null product means there is no correlation for this tick; the meter then
                // decays towards zero.
                const std::optional<double> product =
                    e["product"].is_null() ? std::nullopt : std::optional<double>(e["product"].get<double>());
                // The step is limited to one second. On the backward tick it is negative, and
                // advance leaves the value and memory unchanged for such a step.
                correlation.advance(product, std::min(run.times[k] - run.times[k - 1], 1.0));
            }
            for (int side = 0; side < 2; ++side) {
                const MeterChannelDisplay& d = side == 0 ? meter.left() : meter.right();
                const auto& x = e["display"][side];
                // Levels may differ by rounding only, 1e-9 dB here and 1e-12 for the correlation;
                // the clip lamp and the correlation lamps must match exactly.
                EXPECT_NEAR(d.peakDB, x[0].get<double>(), 1e-9) << k;
                EXPECT_NEAR(d.rmsDB, x[1].get<double>(), 1e-9) << k;
                EXPECT_NEAR(d.holdDB, x[2].get<double>(), 1e-9) << k;
                EXPECT_NEAR(d.maximumDB, x[3].get<double>(), 1e-9) << k;
                EXPECT_EQ(d.clipped, e["clipped"][side].get<bool>()) << k;
                clippedSomewhere = clippedSomewhere || d.clipped;
            }
            EXPECT_NEAR(correlation.value, e["correlation"].get<double>(), 1e-12) << k;
            EXPECT_NEAR(correlation.memory, e["memory"].get<double>(), 1e-12) << k;
            EXPECT_EQ(correlation.display(),
                      CorrelationDisplay(e["lamps"][0].get<int64_t>(), e["lamps"][1].get<int64_t>()))
                << k;
            // The state carries over, so one wrong tick would make the following ones fail as
            // well. Stopping after the first keeps the report short and shows where the two part.
            if (failures() > failuresBefore) {
                FAIL() << "first difference at tick " << k;
            }
        }
        // Without a clipped tick, the comparison of the clip flags would only ever have seen
        // false.
        EXPECT_TRUE(clippedSomewhere) << "the speech is scaled to clip";
        // Checks the end state against the lamp known from the way the pair was built, which would
        // also catch a mistake that meter and reference share.
        EXPECT_EQ(correlation.display().live, run.lamp);
    }
}
