// Offline export into float files, checked against an independent reference mixer (python3 + numpy).
#include "AudioCore/AudioCore.h"
#include "AudioCoreTests/Renderer/RendererSupport.hpp"
#include "PodcastDSP/Cancellation.h"
#include "Support/Python.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace RendererTest;

namespace {

// Collects progress reports in order. The exporter passes the context pointer back unchanged, so
// report can be static and still reach this object.
struct Progress {
    std::vector<std::pair<int64_t, int64_t>> reports;
    static void report(void* context, int64_t done, int64_t total) {
        static_cast<Progress*>(context)->reports.emplace_back(done, total);
    }
};

// Cancels through the engine's cancellation flag after a number of polls.
struct CancelAfter {
    ZBCancellation* flag = ZBCancellationCreate();
    int polls = 0;
    int limit;
    explicit CancelAfter(int n) : limit(n) {}
    ~CancelAfter() { ZBCancellationDestroy(flag); }
    // The count goes up before the comparison, so a limit of 1 cancels on the very first poll and
    // a limit of 5 on the fifth. The count stays readable afterwards and shows how often the
    // exporter asked.
    static int32_t poll(void* context) {
        auto* self = static_cast<CancelAfter*>(context);
        if (++self->polls >= self->limit) {
            ZBCancellationCancel(self->flag);
        }
        return ZBCancellationIsCancelled(self->flag);
    }
};

// One stereo strip at unity with the source starting at frame 0; extra clips are added after it.
// The caller destroys the renderer.
ZBRenderer* stereoRenderer(const std::vector<float>& source, const std::vector<ZBClip>& extra = {}) {
    std::vector<ZBClip> clips = {clip(source, 2, 0)};
    clips.insert(clips.end(), extra.begin(), extra.end());
    const ZBChannel ch = strip(2);
    return ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), &ch, 1, 1.0f);
}

// A mono voice of noise and a stereo bed of noise, and the arrangement of two tracks the side-by-side tests
// export: the voice twice (fades, a gain, an offset) over the bed.
struct Sources {
    std::vector<float> voice = std::vector<float>(700001);
    std::vector<float> bed = std::vector<float>(2 * 1100003);

    // The fixed seed makes the noise the same on each run, and the voice is drawn before the bed,
    // so swapping the loops would change both.
    explicit Sources(unsigned seed) {
        std::mt19937 random(seed);
        std::normal_distribution<float> noise(0, 0.2f);
        for (float& v : voice) {
            v = noise(random);
        }
        for (float& v : bed) {
            v = noise(random);
        }
    }
    // The second voice clip plays 300,000 frames from source frame 333 and ends at 1,200,000, the
    // end of the arrangement. The bed ends at 1,100,003, so the two voice clips overlap it but not
    // each other.
    std::vector<ZBClip> clips() const {
        std::vector<ZBClip> c = {clip(voice, 1, 1234, 0), clip(bed, 2, 0, 1), clip(voice, 1, 900000, 0)};
        c[0].fadeInFrames = 4800;
        c[0].fadeOutFrames = 9600;
        c[0].gain = 0.7f;
        c[2].offsetFrame = 333;
        c[2].durationFrames = 300000;
        return c;
    }
};

// The reference mixer writes 64-bit samples. Whole values only are taken: leftover bytes at the
// end are dropped, and a file that cannot be opened gives an empty vector, which the size checks
// of the caller catch.
std::vector<double> readDoubles(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> out(bytes.size() / sizeof(double));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
    return out;
}

} // namespace

TEST(Export, WholeArrangementWithProgressAndLayouts) {
    TestSupport::TempFolder dir{"zb-render-test"};
    std::vector<float> source(5000 * 2);
    for (size_t i = 0; i < 5000; ++i) {
        source[2 * i] = 1.0f;
        source[2 * i + 1] = -1.0f;
    }
    ZBRenderer* r = stereoRenderer(source);
    ASSERT_NE(r, nullptr);
    Progress progress;
    const std::string stereoPath = dir / "stereo.f32";
    ASSERT_EQ(ZBExportFloatWithProgress(r, stereoPath.c_str(), 2, 0, &progress, nullptr, &Progress::report),
              0);
    struct stat st {};
    ASSERT_EQ(::stat(stereoPath.c_str(), &st), 0);
    // 5000 frames of two 4-byte floats. The mode shows that the file is readable and writable by
    // its owner alone.
    EXPECT_EQ(st.st_size, 40000);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_GE(progress.reports.size(), 2u);
    // The first report comes at 0 of the total and the last at the full total, so a progress
    // display starts empty and ends full.
    EXPECT_EQ(progress.reports.front(), std::make_pair(int64_t(0), int64_t(5000)));
    EXPECT_EQ(progress.reports.back(), std::make_pair(int64_t(5000), int64_t(5000)));
    const auto stereo = readFloats(stereoPath);
    // Frame 4999 is the last one; it would be missing or zero if the final partial block were
    // lost.
    EXPECT_EQ(stereo[2 * 4999], 1.0f);
    EXPECT_EQ(stereo[2 * 4999 + 1], -1.0f);

    const std::string monoPath = dir / "mono.f32";
    // The minimum of 6000 exceeds the 5000 frames of the arrangement, so the last 1000 frames are
    // silence added by the exporter.
    ASSERT_EQ(ZBExportFloatCancellable(r, monoPath.c_str(), 1, 6000, nullptr, nullptr), 0);
    const auto mono = readFloats(monoPath);
    ASSERT_EQ(mono.size(), 6000u) << "minimumFrames beyond the arrangement";
    EXPECT_EQ(mono[100], 0.0f) << "left 1 and right -1 mix to 0";
    EXPECT_EQ(mono[5999], 0.0f);
    ZBRendererDestroy(r);
}

// Two results are told apart: 4 for arguments or a renderer that cannot be exported, and 1 for an
// export that fails on the file or is cancelled.
TEST(Export, RefusalsAndFailuresLeaveNoFileAndNeverTouchAnExistingOne) {
    TestSupport::TempFolder dir{"zb-render-test"};
    std::vector<float> source(2000 * 2, 0.25f);
    ZBRenderer* r = stereoRenderer(source);
    ASSERT_NE(r, nullptr);
    const std::string existing = dir / "existing.f32";
    writeFloats(existing, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(ZBExportFloatWithProgress(r, existing.c_str(), 2, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(readFloats(existing), (std::vector<float>{1.0f, 2.0f, 3.0f}));

    const std::string path = dir / "out.f32";
    EXPECT_EQ(ZBExportFloatWithProgress(r, path.c_str(), 3, 0, nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(ZBExportFloatWithProgress(r, path.c_str(), 2, -1, nullptr, nullptr, nullptr), 4);
    // A minimum of 2^60 frames is refused up front as an argument, before a file appears.
    EXPECT_EQ(ZBExportFloatWithProgress(r, path.c_str(), 2, int64_t(1) << 60, nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(ZBExportFloatWithProgress(r, nullptr, 2, 0, nullptr, nullptr, nullptr), 4);
    // A range may hold at most 1,440,000 frames; this one is a single frame longer. The two ranges
    // after it are an empty one and one with a negative start.
    EXPECT_EQ(ZBExportFloatRangeCancellable(r, path.c_str(), 2, 0, 1440001, nullptr, nullptr), 4);
    EXPECT_EQ(ZBExportFloatRangeCancellable(r, path.c_str(), 2, 10, 10, nullptr, nullptr), 4);
    EXPECT_EQ(ZBExportFloatRangeCancellable(r, path.c_str(), 2, -1, 10, nullptr, nullptr), 4);
    // One check covers the refusals above: none of them created the path.
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
    EXPECT_EQ(
        ZBExportFloatWithProgress(r, (dir / "missing/out.f32").c_str(), 2, 0, nullptr, nullptr, nullptr),
        1);

    CancelAfter cancelAtOnce(1);
    EXPECT_EQ(ZBExportFloatCancellable(r, path.c_str(), 2, 0, &cancelAtOnce, &CancelAfter::poll), 1);
    EXPECT_EQ(::access(path.c_str(), F_OK), -1) << "a cancelled export leaves no file";

    // Without clips and with a minimum of 0 there is nothing to write, which counts as a refusal,
    // not as an empty file. The temporary strip vector lives until the create call has returned.
    ZBRenderer* empty =
        ZBRendererCreateWithChannels(nullptr, 0, std::vector<ZBChannel>{strip(1)}.data(), 1, 1.0f);
    EXPECT_EQ(ZBExportFloatWithProgress(empty, path.c_str(), 2, 0, nullptr, nullptr, nullptr), 4);
    ZBRendererDestroy(empty);

    // A single frame of latency is enough for a range export to be refused. The insert is set
    // first, then its latency, and PrepareLatency is called last.
    DelayInsert fx(1, 1.0f);
    ZBRendererSetInsert(r, 0, 0, &fx, &DelayInsert::process, 0);
    ASSERT_EQ(ZBRendererSetInsertLatency(r, 0, 0, 1), 1);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    EXPECT_EQ(ZBExportFloatRangeCancellable(r, path.c_str(), 2, 0, 100, nullptr, nullptr), 4)
        << "a range export needs a renderer without insert latency";
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
    ZBRendererDestroy(r);
}

TEST(Export, CancelDuringThePreRollRemovesTheFile) {
    TestSupport::TempFolder dir{"zb-render-test"};
    std::vector<float> source(2000 * 2, 0.25f);
    ZBRenderer* r = stereoRenderer(source);
    ASSERT_NE(r, nullptr);
    // Strip 16 is the master, so its 100,000 frames of delay apply to the whole mix and have to be
    // run through before the first output frame.
    DelayInsert fx(100000, 1.0f);
    ZBRendererSetInsert(r, 16, 0, &fx, &DelayInsert::process, 0);
    ASSERT_EQ(ZBRendererSetInsertLatency(r, 16, 0, 100000), 1);
    ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
    // At 256 frames a chunk the pre-roll takes about 390 polls, so the fifth is far from its end
    // and no part of the arrangement has been written.
    CancelAfter cancel(5);
    const std::string path = dir / "out.f32";
    EXPECT_EQ(ZBExportFloatCancellable(r, path.c_str(), 2, 0, &cancel, &CancelAfter::poll), 1);
    // Exactly five also means that the exporter does not poll again after it has been told to
    // stop.
    EXPECT_EQ(cancel.polls, 5) << "polled once per 256-frame pre-roll chunk";
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);

    // The next export primes again and is complete and aligned.
    ASSERT_EQ(ZBExportFloatCancellable(r, path.c_str(), 2, 0, nullptr, nullptr), 0);
    const auto out = readFloats(path);
    // 2000 stereo frames, with no extra ones for the latency. The first sample is already 0.25:
    // the silence the delay puts out at first was discarded.
    ASSERT_EQ(out.size(), 4000u);
    EXPECT_EQ(out[0], 0.25f);
    ZBRendererDestroy(r);
}

TEST(Export, RangeMatchesTheWholeExport) {
    TestSupport::TempFolder dir{"zb-render-test"};
    std::vector<float> source(30000 * 2);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = std::sin(float(i) * 0.01f) * 0.5f;
    }
    ZBRenderer* r = stereoRenderer(source);
    ASSERT_NE(r, nullptr);
    const std::string whole = dir / "whole.f32", range = dir / "range.f32";
    ASSERT_EQ(ZBExportFloatCancellable(r, whole.c_str(), 2, 0, nullptr, nullptr), 0);
    // Neither end lies on a multiple of 256, so the range starts and stops inside a block of that
    // size.
    ASSERT_EQ(ZBExportFloatRangeCancellable(r, range.c_str(), 2, 12345, 23456, nullptr, nullptr), 0);
    const auto a = readFloats(whole), b = readFloats(range);
    // The end is exclusive: 23456 - 12345 = 11,111 frames. Sample i of the range is compared for
    // equality with sample 2 * 12345 + i of the whole file, with no tolerance.
    ASSERT_EQ(b.size(), size_t(23456 - 12345) * 2);
    for (size_t i = 0; i < b.size(); ++i) {
        ASSERT_EQ(b[i], a[12345 * 2 + i]) << i;
    }
    ZBRendererDestroy(r);
}

// Random small sessions: strips, pans, routes, fades, automation and delay inserts, mixed by the engine and
// by the python reference mixer; the float exports must agree within 1e-6.
TEST(Export, AgreesWithTheReferenceMixer) {
    TestSupport::TempFolder dir{"zb-render-test"};
    const std::string script = std::string(BRISOLETTE_TEST_DIR) + "/Renderer/reference_mixer.py";
    // What a seed leaves behind once its renderer is gone: the paths of three files and the number
    // of samples expected. All comparisons wait until the reference mixer has handled the sessions
    // in one run.
    struct Mixed {
        uint32_t seed;
        std::string description, engine, reference;
        size_t values;
    };
    std::vector<Mixed> sessions;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        // All random choices of a session come from this one generator, so the order of the draws
        // is part of the session. Adding or moving a draw changes everything drawn after it for
        // the same seed.
        std::mt19937 rng(seed);
        auto uniform = [&](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(rng);
        };
        auto integer = [&](int64_t lo, int64_t hi) {
            return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
        };
        // Gives zero to four points. Each step is at least one frame, so frames rise strictly and
        // no two points share a frame. The empty curve is a case of its own and is passed on as
        // such.
        auto curve = [&](double lo, double hi) {
            std::vector<ZBGainPoint> points;
            int64_t frame = integer(0, 3000);
            for (int64_t n = integer(0, 4); n > 0; --n) {
                points.push_back({frame, float(uniform(lo, hi))});
                frame += integer(1, 9000);
            }
            return points;
        };
        auto pointsJSON = [](const std::vector<ZBGainPoint>& points) {
            nlohmann::json j = nlohmann::json::array();
            for (const auto& p : points) {
                j.push_back({p.frame, double(p.gain)});
            }
            return j;
        };
        // Owns the effects of the session, while the lists hold plain pointers. Growing the vector
        // moves only the owning pointers, so the effects keep their addresses. The vector outlives
        // the renderer, which is destroyed at the end of the loop body.
        std::vector<std::unique_ptr<DelayInsert>> inserts;
        auto insertsFor = [&](int64_t maxCount) {
            std::vector<DelayInsert*> list;
            for (int64_t n = integer(0, maxCount); n > 0; --n) {
                // The gain is drawn first: the order of a call's arguments is the compiler's choice.
                const float gain = float(uniform(0.5, 1.5));
                inserts.push_back(std::make_unique<DelayInsert>(uint32_t(integer(0, 600)), gain));
                list.push_back(inserts.back().get());
            }
            return list;
        };
        auto insertsJSON = [](const std::vector<DelayInsert*>& list) {
            nlohmann::json j = nlohmann::json::array();
            for (const auto* fx : list) {
                j.push_back({fx->latency, double(fx->gain)});
            }
            return j;
        };

        nlohmann::json desc;
        const uint32_t stripCount = uint32_t(integer(1, 14)); // beyond 12 exercises insert strips 17 and up
        std::vector<ZBChannel> channels;
        std::vector<std::vector<ZBGainPoint>> curves;
        std::vector<std::vector<DelayInsert*>> stripInserts;
        for (uint32_t i = 0; i < stripCount; ++i) {
            channels.push_back(ZBChannel{uint32_t(integer(1, 2)), float(uniform(0.5, 1.2)),
                                         float(uniform(-1, 1)), uint32_t(integer(0, 4))});
            curves.push_back(curve(0.2, 1.5));
            stripInserts.push_back(insertsFor(2));
            // Gains and pans are written from the stored floats, not from the doubles drawn, so
            // the reference mixer works with exactly the values the engine got.
            desc["strips"].push_back({{"channels", channels[i].channels},
                                      {"gain", double(channels[i].gain)},
                                      {"pan", double(channels[i].pan)},
                                      {"route", channels[i].route},
                                      {"curve", pointsJSON(curves[i])},
                                      {"inserts", insertsJSON(stripInserts[i])}});
        }
        // Growing the outer vector moves the inner ones, which keeps their sample buffers at the
        // same addresses for clips made earlier.
        std::vector<std::vector<float>> sources;
        std::vector<ZBClip> clips;
        for (int64_t n = integer(1, 10); n > 0; --n) {
            const uint32_t track = uint32_t(integer(0, stripCount - 1));
            const uint32_t ch = channels[track].channels;
            const int64_t frames = integer(500, 12000);
            std::vector<float> s(size_t(frames) * ch);
            for (float& x : s) {
                x = float(uniform(-0.5, 0.5));
            }
            // One sample in each source is not a number. It goes to both mixers through the same
            // data, so they have to agree on how it is treated.
            s[size_t(integer(0, int64_t(s.size()) - 1))] = NAN;
            sources.push_back(std::move(s));
            const std::string file =
                dir / ("source" + std::to_string(seed) + "-" + std::to_string(clips.size()) + ".f32");
            writeFloats(file, sources.back());
            ZBClip c = clip(sources.back(), ch, integer(0, 20000), track);
            // The limits build on each other so that a clip stays inside its source and its fades
            // do not overlap. With 1000 source frames and an offset of 250, the duration is at
            // most 750; a fade-in of 375 then leaves at most 375 for the fade-out.
            c.offsetFrame = integer(0, frames / 4);
            c.durationFrames = integer(1, frames - c.offsetFrame);
            c.fadeInFrames = integer(0, c.durationFrames / 2);
            c.fadeOutFrames = integer(0, c.durationFrames - c.fadeInFrames);
            // About one clip in ten has gain 0, and the others are inverted about half the time,
            // so both silent and negative gains are covered.
            c.gain = integer(0, 9) == 0 ? 0.0f : float(uniform(0.5, 1.0) * (integer(0, 1) ? 1 : -1));
            clips.push_back(c);
            desc["clips"].push_back({{"file", file},
                                     {"channels", ch},
                                     {"start", c.startFrame},
                                     {"offset", c.offsetFrame},
                                     {"duration", c.durationFrames},
                                     {"fadeIn", c.fadeInFrames},
                                     {"fadeOut", c.fadeOutFrames},
                                     {"gain", double(c.gain)},
                                     {"track", track}});
        }
        const float masterGain = float(uniform(0.5, 1.2));
        ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels.data(),
                                                     stripCount, masterGain);
        ASSERT_NE(r, nullptr);
        for (uint32_t i = 0; i < stripCount; ++i) {
            // Insert strips 12 to 15 are the subgroups and 16 is the master, so channel strips
            // from 12 on skip these five numbers: strip 11 stays 11, strip 12 becomes 17 and strip
            // 13 becomes 18.
            const uint32_t insertStrip = i < 12 ? i : i + 5;
            ASSERT_EQ(
                ZBRendererSetGainAutomation(r, insertStrip, curves[i].data(), int64_t(curves[i].size())), 1);
            // Slots 0 and 2 are used, so a strip with two effects has an empty slot between them,
            // which must not break the chain or its latency.
            for (uint32_t k = 0; k < stripInserts[i].size(); ++k) {
                DelayInsert* fx = stripInserts[i][k];
                ZBRendererSetInsert(r, insertStrip, k * 2, fx, &DelayInsert::process, 0);
                ASSERT_EQ(ZBRendererSetInsertLatency(r, insertStrip, k * 2, fx->latency), 1);
            }
        }
        for (uint32_t k = 0; k < 4; ++k) {
            const float gain = float(uniform(0.5, 1.5));
            const float pan = float(uniform(-1.0, 1.0));
            ZBRendererSetSubgroup(r, k, gain, pan);
            // At most one effect per subgroup, placed in slot 3 with nothing before it.
            auto list = insertsFor(1);
            for (DelayInsert* fx : list) {
                ZBRendererSetInsert(r, 12 + k, 3, fx, &DelayInsert::process, 0);
                ASSERT_EQ(ZBRendererSetInsertLatency(r, 12 + k, 3, fx->latency), 1);
            }
            desc["subgroups"].push_back(
                {{"gain", double(gain)}, {"pan", double(pan)}, {"inserts", insertsJSON(list)}});
        }
        auto masterList = insertsFor(2);
        for (uint32_t k = 0; k < masterList.size(); ++k) {
            ZBRendererSetInsert(r, 16, k, masterList[k], &DelayInsert::process, 0);
            ASSERT_EQ(ZBRendererSetInsertLatency(r, 16, k, masterList[k]->latency), 1);
        }
        const auto masterCurve = curve(0.5, 1.5);
        ASSERT_EQ(ZBRendererSetGainAutomation(r, 16, masterCurve.data(), int64_t(masterCurve.size())), 1);
        // Comes after the latencies of strips, subgroups and master are all set, because the
        // compensation depends on the whole set.
        ASSERT_EQ(ZBRendererPrepareLatency(r), 1);
        ZBRendererSetTailFrames(r, integer(0, 2000));
        const int64_t minimum = integer(0, 1) ? integer(0, 40000) : 0;
        // Seeds 3 and 6 export mono, the others stereo.
        const uint32_t outChannels = seed % 3 == 0 ? 1 : 2;
        // Read after the tail is set. The longer of the renderer's end and the requested minimum
        // is the file length that both mixers have to produce.
        const int64_t total = std::max(ZBRendererEnd(r), minimum);

        desc["frames"] = total;
        desc["channels"] = outChannels;
        desc["masterGain"] = double(masterGain);
        desc["masterCurve"] = pointsJSON(masterCurve);
        desc["masterInserts"] = insertsJSON(masterList);
        const std::string descPath = dir / ("session" + std::to_string(seed) + ".json");
        // The temporary stream is closed at the end of the statement, so the description is
        // complete on disk before the script starts.
        std::ofstream(descPath) << desc.dump(1);

        const std::string enginePath = dir / ("engine" + std::to_string(seed) + ".f32");
        const std::string referencePath = dir / ("reference" + std::to_string(seed) + ".f64");
        ASSERT_EQ(ZBExportFloatCancellable(r, enginePath.c_str(), outChannels, minimum, nullptr, nullptr), 0);
        sessions.push_back({seed, descPath, enginePath, referencePath, size_t(total) * outChannels});
        ZBRendererDestroy(r);
    }
    // The script is started once, with a pair of paths for each session: the description to read
    // and the file to write.
    std::string command = TestSupport::python3Program() + " '" + script + "'";
    for (const Mixed& m : sessions) {
        command += " '" + m.description + "' '" + m.reference + "'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Mixed& m : sessions) {
        SCOPED_TRACE(testing::Message() << "seed " << m.seed);
        const auto engine = readFloats(m.engine);
        const auto reference = readDoubles(m.reference);
        // Lengths are checked first, since the loop below indexes both vectors by the size of the
        // engine's.
        ASSERT_EQ(engine.size(), m.values);
        ASSERT_EQ(reference.size(), engine.size());
        double worst = 0.0, loudest = 0.0;
        for (size_t i = 0; i < engine.size(); ++i) {
            worst = std::max(worst, std::fabs(double(engine[i]) - reference[i]));
            loudest = std::max(loudest, std::fabs(reference[i]));
        }
        EXPECT_LE(worst, 1e-6) << "loudest sample " << loudest;
        // Two silent mixes would agree perfectly, so the session must also reach a level that
        // makes the comparison mean something.
        EXPECT_GT(loudest, 0.05) << "the session is not silent";
    }
}

// A mono voice with fades and automation, a stereo bed through a subgroup and an automated master over
// more chunks than workers: the side-by-side file (and what its observer sees) is the single renderer's, in
// both layouts.
TEST(Export, SideBySideRenderersWriteTheSingleRenderersFile) {
    TestSupport::TempFolder dir{"zb-render-test"};
    const Sources sources(67);
    std::vector<ZBClip> clips = sources.clips();
    const ZBChannel channels[] = {strip(1, 0.8f, -0.3f, 0), strip(2, 0.5f, 0.2f, 2)};
    std::vector<ZBGainPoint> master, track;
    // A point every 480 frames gives 2709 points, with gains running from 0.5 to about 0.93 in a
    // cycle of seven. The gain therefore keeps moving across the borders between the workers'
    // chunks, where a wrong starting value would show.
    for (int64_t f = 0; f < 1300000; f += 480) {
        master.push_back(ZBGainPoint{f, 0.5f + 0.5f * float((f / 480) % 7) / 7});
    }
    // The track curve moves between 1.5 and 0.25 with points 48,000 frames apart, long ramps that
    // a chunk usually enters midway.
    for (int64_t f = 0; f < 1300000; f += 48000) {
        track.push_back(ZBGainPoint{f, (f / 48000) % 2 ? 0.25f : 1.5f});
    }
    // Each worker needs a renderer of its own, and the files can match only if all are set up
    // alike, so they come from one function.
    auto make = [&] {
        ZBRenderer* r = ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels, 2, 0.9f);
        ZBRendererSetSubgroup(r, 1, 0.6f, -0.1f);
        EXPECT_EQ(ZBRendererSetGainAutomation(r, 0, track.data(), int64_t(track.size())), 1);
        EXPECT_EQ(ZBRendererSetGainAutomation(r, 16, master.data(), int64_t(master.size())), 1);
        return r;
    };
    ZBRenderer* single = make();
    std::vector<ZBRenderer*> several = {make(), make(), make(), make()};
    // The same renderers serve both layouts, so the second pass also shows that nothing left over
    // from the first export leaks into the next.
    for (const uint32_t layout : {2u, 1u}) {
        SCOPED_TRACE(layout);
        const std::string one = dir / ("one-" + std::to_string(layout) + ".f32");
        const std::string side = dir / ("side-" + std::to_string(layout) + ".f32");
        // The arrangement ends at 1,200,000, so the file closes with 100,001 frames of padding,
        // and its odd length leaves an uneven last chunk.
        ASSERT_EQ(ZBExportFloatCancellable(single, one.c_str(), layout, 1300001, nullptr, nullptr), 0);
        // The observer sees the file's frames in order, as they are written.
        struct Seen {
            std::vector<float> samples;
            uint32_t layout;
            // Copies the samples, since the pointer is only good for the call. Returning 1 lets
            // the export go on.
            static int32_t take(void* self, const float* data, int64_t frames) {
                auto* s = static_cast<Seen*>(self);
                s->samples.insert(s->samples.end(), data, data + frames * s->layout);
                return 1;
            }
        } seen{{}, layout};
        ASSERT_EQ(ZBExportFloatSideBySideObserved(several.data(), 4, side.c_str(), layout, 1300001, nullptr,
                                                  nullptr, &seen, &Seen::take),
                  0);
        const auto a = readFloats(one), b = readFloats(side);
        ASSERT_EQ(a.size(), size_t(1300001) * layout);
        ASSERT_EQ(a.size(), b.size());
        // Compares bytes, which is stricter than ==: even the sign of a zero has to match.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        ASSERT_EQ(seen.samples.size(), a.size());
        EXPECT_EQ(std::memcmp(a.data(), seen.samples.data(), a.size() * sizeof(float)), 0);
    }
    // An observer that refuses the second round (a meter out of memory) fails the export: no file is left.
    struct Refuse {
        int rounds = 0;
        static int32_t take(void* self, const float*, int64_t) {
            // The count reaches 1 in the first round, which is accepted, and 2 in the second,
            // which is refused.
            return ++static_cast<Refuse*>(self)->rounds < 2;
        }
    } refuse;
    const std::string refused = dir / "refused.f32";
    EXPECT_EQ(ZBExportFloatSideBySideObserved(several.data(), 4, refused.c_str(), 2, 1300001, nullptr,
                                              nullptr, &refuse, &Refuse::take),
              1);
    // After a refusal the observer is not called again, although more rounds would follow.
    EXPECT_EQ(refuse.rounds, 2);
    struct stat none {};
    EXPECT_NE(::stat(refused.c_str(), &none), 0);
    // Cancelled in the second round: no file is left.
    CancelAfter cancel(2);
    const std::string cancelled = dir / "cancelled.f32";
    EXPECT_EQ(ZBExportFloatSideBySide(several.data(), 4, cancelled.c_str(), 2, 1300001, &cancel,
                                      &CancelAfter::poll),
              1);
    struct stat st {};
    EXPECT_NE(::stat(cancelled.c_str(), &st), 0);
    // Bad arguments give 4 here too, as in the single export, apart from the 1 for a cancelled or
    // refused run.
    EXPECT_EQ(ZBExportFloatSideBySide(nullptr, 4, cancelled.c_str(), 2, 0, nullptr, nullptr), 4);
    EXPECT_EQ(ZBExportFloatSideBySide(several.data(), 4, cancelled.c_str(), 3, 0, nullptr, nullptr), 4);
    for (ZBRenderer* r : several) {
        ZBRendererDestroy(r);
    }
    ZBRendererDestroy(single);
}

// Clips read through their readers (sources never held whole by the renderer) give every export form the
// file the same clips give through their samples; a source that cannot be read fails the export.
TEST(Export, ClipsReadThroughReadersGiveTheFileOfTheirSamples) {
    TestSupport::TempFolder dir{"zb-render-test"};
    Sources sources(71);
    std::vector<float>& voice = sources.voice;
    const std::vector<float>& bed = sources.bed;
    voice[5000] = std::numeric_limits<float>::quiet_NaN(); // read as silence either way
    struct Source {
        const std::vector<float>* samples;
        uint32_t channels;
        // The longest single read so far, in frames. Both counters are atomic because side-by-side
        // renderers may call read from several threads.
        std::atomic<uint64_t> largest{0};
        std::atomic<int> failAfter{-1}; // reads before one fails; -1: none fails
        static int32_t read(void* self, uint64_t first, uint64_t frames, float* into) {
            auto* s = static_cast<Source*>(self);
            // Set to 1, the first read passes and lowers the counter to 0; the second sees 0,
            // fails and leaves it at -1, so later reads succeed again. One failed read has to be
            // enough to fail the export.
            if (s->failAfter.load() >= 0 && s->failAfter.fetch_sub(1) == 0) {
                return 0;
            }
            if ((first + frames) * s->channels > s->samples->size()) {
                ADD_FAILURE() << "read beyond the source";
                return 0;
            }
            // Keeps the maximum without a lock. When another thread changes the value first, the
            // exchange reloads seen, and the loop ends once the stored value is at least as large
            // as this read.
            uint64_t seen = s->largest.load();
            while (frames > seen && !s->largest.compare_exchange_weak(seen, frames)) {
            }
            std::memcpy(into, s->samples->data() + first * s->channels, frames * s->channels * sizeof(float));
            return 1;
        }
    } voiceSource{&voice, 1}, bedSource{&bed, 2};
    std::vector<ZBClip> clips = sources.clips();
    // The bed now starts inside its source and ends at source frame 1,077,777, before its end at
    // 1,100,003. A reader that ignored the offset would give other samples.
    clips[1].offsetFrame = 77777;
    clips[1].durationFrames = 1000000;
    clips[2].fadeInFrames = 300;
    std::vector<ZBClip> read = clips;
    for (ZBClip& c : read) {
        c.read = &Source::read;
        c.readContext = c.channels == 1 ? static_cast<void*>(&voiceSource) : &bedSource;
        // With no samples left in the clip, the renderer can get the audio only through the
        // reader.
        c.samples = nullptr;
    }
    const ZBChannel channels[] = {strip(1, 0.8f, -0.3f, 0), strip(2, 0.5f, 0.2f, 2)};
    std::vector<ZBGainPoint> master;
    for (int64_t f = 0; f < 1300000; f += 480) {
        master.push_back(ZBGainPoint{f, 0.5f + 0.5f * float((f / 480) % 7) / 7});
    }
    auto make = [&](const std::vector<ZBClip>& with) {
        ZBRenderer* r = ZBRendererCreateWithChannels(with.data(), int64_t(with.size()), channels, 2, 0.9f);
        EXPECT_NE(r, nullptr);
        ZBRendererSetSubgroup(r, 1, 0.6f, -0.1f);
        EXPECT_EQ(ZBRendererSetGainAutomation(r, 16, master.data(), int64_t(master.size())), 1);
        return r;
    };
    std::vector<ZBRenderer*> mapped = {make(clips), make(clips), make(clips)};
    std::vector<ZBRenderer*> readers = {make(read), make(read), make(read)};
    // The three forms are a single stereo export, a mono export by three renderers, and a stereo
    // range. The range has exactly the largest accepted length, 1,440,000 frames, and runs past
    // the end of the arrangement at 1,200,000.
    const std::function<int32_t(const std::vector<ZBRenderer*>&, const std::string&)> forms[] = {
        [](const auto& r, const std::string& to) {
            return ZBExportFloatCancellable(r[0], to.c_str(), 2, 1300001, nullptr, nullptr);
        },
        [](const auto& r, const std::string& to) {
            return ZBExportFloatSideBySide(r.data(), 3, to.c_str(), 1, 1300001, nullptr, nullptr);
        },
        [](const auto& r, const std::string& to) {
            return ZBExportFloatRangeCancellable(r[0], to.c_str(), 2, 890000, 890000 + 1440000, nullptr,
                                                 nullptr);
        },
    };
    int form = 0;
    for (const auto& exportWith : forms) {
        SCOPED_TRACE(form);
        const std::string expected = dir / ("mapped-" + std::to_string(form) + ".f32");
        const std::string got = dir / ("read-" + std::to_string(form) + ".f32");
        ++form;
        ASSERT_EQ(exportWith(mapped, expected), 0);
        // Reset for each form, so the limits below speak of this export alone.
        voiceSource.largest = bedSource.largest = 0;
        ASSERT_EQ(exportWith(readers, got), 0);
        const auto a = readFloats(expected), b = readFloats(got);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
        // A stretch at a time, never a source whole.
        EXPECT_GT(voiceSource.largest.load(), 0U);
        // Compare 262,144 frames with the 700,001 of the voice and the 1,100,003 of the bed:
        // neither can have been fetched in one read.
        EXPECT_LE(voiceSource.largest.load(), 262144U);
        EXPECT_LE(bedSource.largest.load(), 262144U);
        // A read that fails (a file cut short under the export) fails it and leaves no file.
        const std::string failed = dir / ("failed-" + std::to_string(form) + ".f32");
        // The first read succeeds and the second fails, so the export has already begun when the
        // error arrives.
        voiceSource.failAfter = 1;
        EXPECT_EQ(exportWith(readers, failed), 1);
        // Back to no failures before the next form exports through the same source.
        voiceSource.failAfter = -1;
        struct stat none {};
        EXPECT_NE(::stat(failed.c_str(), &none), 0);
    }
    // Playback has no window of such a clip: it stays silent there instead of reading through a null.
    std::vector<float> left(4096, 1.0f), right(4096, 1.0f);
    // The buffers start at 1.0, so zeros prove that playback wrote silence and did not just leave
    // them alone. The bed covers frame 0 and the voice enters at 1234, so there would be sound
    // here if the clips had samples.
    ZBPlaybackStart(readers[0], 0);
    ZBPlaybackRenderBounded(readers[0], 4096, left.data(), right.data());
    EXPECT_EQ(std::count(left.begin(), left.end(), 0.0f), 4096);
    EXPECT_EQ(std::count(right.begin(), right.end(), 0.0f), 4096);
    for (ZBRenderer* r : mapped) {
        ZBRendererDestroy(r);
    }
    for (ZBRenderer* r : readers) {
        ZBRendererDestroy(r);
    }
}

// Many rounds behind an observer slower than the workers: the buffers it has not seen yet are not filled
// again, so it still sees the file's frames in order, and the file is the single renderer's.
TEST(Export, ASlowObserverSeesEveryRoundAsWritten) {
    TestSupport::TempFolder dir{"zb-render-test"};
    std::mt19937 random(68);
    std::normal_distribution<float> noise(0, 0.2f);
    std::vector<float> voice(1000003);
    for (float& v : voice) {
        v = noise(random);
    }
    std::vector<ZBClip> clips;
    // Five clips start at 0, 900,000 and so on to 3,600,000. Each is 1,000,003 frames long and
    // overlaps the next by 100,003, and the gains rise from 0.3 to 0.7, so exchanged rounds would
    // be audible as well as unequal.
    for (int64_t start = 0; start < 4500000; start += 900000) {
        clips.push_back(clip(voice, 1, start, 0));
        clips.back().gain = 0.3f + float(start / 900000) * 0.1f;
    }
    const ZBChannel channels[] = {strip(1, 0.8f, 0.25f, 0)};
    auto make = [&] {
        return ZBRendererCreateWithChannels(clips.data(), int64_t(clips.size()), channels, 1, 1.0f);
    };
    ZBRenderer* single = make();
    // With only two renderers the same workers come round many times, which is what puts pressure
    // on the buffers waiting for the observer.
    std::vector<ZBRenderer*> several = {make(), make()};
    const std::string one = dir / "one.f32", side = dir / "side.f32";
    ASSERT_EQ(ZBExportFloatCancellable(single, one.c_str(), 2, 0, nullptr, nullptr), 0);
    struct Slow {
        std::vector<float> samples;
        int rounds = 0;
        static int32_t take(void* self, const float* data, int64_t frames) {
            auto* s = static_cast<Slow*>(self);
            // Sleeps on every other round, starting with the first, so the observer falls behind
            // and then catches up instead of keeping a steady pace.
            if (s->rounds++ % 2 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            // The copy is taken after the sleep, so a buffer filled again in the meantime would
            // put wrong samples here.
            s->samples.insert(s->samples.end(), data, data + frames * 2);
            return 1;
        }
    } slow;
    ASSERT_EQ(ZBExportFloatSideBySideObserved(several.data(), 2, side.c_str(), 2, 0, nullptr, nullptr, &slow,
                                              &Slow::take),
              0);
    // A run of few rounds might never need a buffer twice, so the test insists on at least eight.
    EXPECT_GE(slow.rounds, 8);
    const auto a = readFloats(one), b = readFloats(side);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    ASSERT_EQ(slow.samples.size(), a.size());
    // The file and the observed samples are both compared with the single export, since either
    // could be right while the other is not.
    EXPECT_EQ(std::memcmp(a.data(), slow.samples.data(), a.size() * sizeof(float)), 0);
    for (ZBRenderer* r : several) {
        ZBRendererDestroy(r);
    }
    ZBRendererDestroy(single);
}
