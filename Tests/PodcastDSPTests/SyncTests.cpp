#include "PodcastDSP/MediaSync.h"
#include "PodcastDSP/Sync.h"
#include "PodcastDSP/SyncKernels.hpp"
#include "Support.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace TestSupport;

namespace {

// Speech-like 48 kHz mono: noise syllables of 80 ... 330 ms with pauses and changing loudness.
std::vector<float> recording(double seconds, uint32_t seed) {
    std::vector<float> s(static_cast<size_t>(seconds * 48000));
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    size_t i = 0;
    double low = 0;
    while (i < s.size()) {
        const size_t syllable = static_cast<size_t>((0.08 + 0.25 * next()) * 48000);
        const size_t pause = static_cast<size_t>((0.02 + 0.3 * next()) * 48000);
        const double level = 0.05 + 0.3 * next();
        for (size_t k = 0; k < syllable && i < s.size(); ++k, ++i) {
            const double env = std::sin(M_PI * k / syllable);
            low = 0.9 * low + 0.1 * (next() * 2 - 1);
            s[i] = static_cast<float>(level * env * low * 3);
        }
        for (size_t k = 0; k < pause && i < s.size(); ++k, ++i)
            s[i] = static_cast<float>(0.001 * (next() * 2 - 1));
    }
    return s;
}

// The reference delayed and stretched by sox: target position = reference position x ratio + delay.
std::vector<float> soxShifted(const TestSupport::TempFolder& dir, const std::vector<float>& ref,
                              double delaySeconds, double ratio) {
    writeFloats(dir / "ref-in.f32", ref);
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.12f", 1.0 / ratio);
    run("sox -t f32 -r 48000 -c 1 " + dir / "ref-in.f32" + " -t f32 " + dir / "tgt-out.f32" +
        " speed " + speed + " rate -v 48000 pad " + std::to_string(delaySeconds));
    auto out = readFloats(dir / "tgt-out.f32");
    ::unlink((dir / "ref-in.f32").c_str());
    ::unlink((dir / "tgt-out.f32").c_str());
    return out;
}

// Target position = reference position x ratio + offset, by linear interpolation (0 outside the reference).
std::vector<float> stretched(const std::vector<float>& ref, double ratio, double offset) {
    std::vector<float> tgt(ref.size());
    for (size_t j = 0; j < tgt.size(); ++j) {
        const double p = (static_cast<double>(j) - offset) / ratio;
        const long long k = static_cast<long long>(std::floor(p));
        tgt[j] = (k < 0 || k + 1 >= static_cast<long long>(ref.size()))
                     ? 0.0f
                     : static_cast<float>(ref[k] + (p - k) * (ref[k + 1] - ref[k]));
    }
    return tgt;
}

ZBMediaSyncMatch matchRecordings(const TestSupport::TempFolder& dir, const std::vector<float>& ref,
                                 const std::vector<float>& tgt, uint32_t channels = 1) {
    const std::string a = dir / "a.sync", b = dir / "b.sync";
    ::unlink(a.c_str());
    ::unlink(b.c_str());
    EXPECT_EQ(ZBPrepareMediaSyncPCM(ref.data(), ref.size() / channels, channels, a.c_str(), nullptr), 1);
    EXPECT_EQ(ZBPrepareMediaSyncPCM(tgt.data(), tgt.size() / channels, channels, b.c_str(), nullptr), 1);
    ZBMediaSyncMatch m{};
    EXPECT_EQ(ZBMatchMediaSyncFiles(a.c_str(), b.c_str(), &m, nullptr), 1);
    return m;
}

// The interpolation as first written (a sin and a cos per tap), kept as the measure of the faster one.
double formulaFrame(const std::vector<float>& x, double h) {
    const uint64_t frames = x.size();
    if (!(h >= 0 && h < static_cast<double>(frames)))
        return 0;
    const long long base = static_cast<long long>(std::floor(h));
    double sum = 0, weights = 0;
    for (long long k = base - 15; k <= base + 16; ++k) {
        if (k < 0 || k >= static_cast<long long>(frames))
            continue;
        const double d = h - static_cast<double>(k);
        if (std::fabs(d) >= 16)
            continue;
        const double sinc = std::fabs(d) < 0.000000001 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
        const double weight = sinc * (0.5 + 0.5 * std::cos(M_PI * d / 16));
        sum += weight * x[k];
        weights += weight;
    }
    return std::fabs(weights) <= 0.000000001 ? 0.0 : sum / weights;
}

// Output frames from .. to - 1 of the original resampler, bit for bit.
void expectFormulaFrames(const std::vector<float>& x, const std::vector<float>& out, double offset,
                         double ratio, uint64_t from, uint64_t to) {
    for (uint64_t j = from; j < to && j < out.size(); ++j) {
        const float want = static_cast<float>(formulaFrame(x, static_cast<double>(j) * ratio + offset));
        uint32_t a, b;
        std::memcpy(&a, &out[j], 4);
        std::memcpy(&b, &want, 4);
        ASSERT_EQ(a, b) << "frame " << j << " offset " << offset << " ratio " << ratio << ": " << out[j]
                        << " vs " << want;
    }
}

std::vector<float> noise(size_t n, uint32_t seed, float scale) {
    std::vector<float> s(n);
    for (auto& v : s) {
        seed = seed * 1664525u + 1013904223u;
        v = scale * static_cast<float>((seed >> 8) / 8388608.0 - 1);
    }
    return s;
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

TEST(MediaSync, FindsADelayAndItsPolarityInverse) {
    TestSupport::TempFolder dir{"dsp-test"};
    const auto ref = recording(40, 11);
    std::vector<float> tgt(48000, 0.0f);
    tgt.insert(tgt.end(), ref.begin(), ref.end());
    auto m = matchRecordings(dir, ref, tgt);
    EXPECT_EQ(m.matched, 1);
    EXPECT_EQ(m.driftNegligible, 1);
    EXPECT_NEAR(m.offsetFrames, 48000, 1.0);
    EXPECT_NEAR(m.driftPPM, 0, 1.0);
    EXPECT_EQ(m.plannedWindows, 7);
    EXPECT_GE(m.windows, 3);
    EXPECT_GT(m.confidence, 0.3);
    EXPECT_NEAR(m.overlapSeconds, 40, 0.01);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "a.sync").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, static_cast<off_t>(4 * ((ref.size() + 5) / 6)));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    for (auto& x : tgt)
        x = -x;
    const auto inverted = matchRecordings(dir, ref, tgt);
    EXPECT_EQ(inverted.matched, 1);
    EXPECT_NEAR(inverted.offsetFrames, 48000, 1.0);
}

TEST(MediaSync, FindsDelayAndDriftOfASoxResampledCopy) {
    TestSupport::TempFolder dir{"dsp-test"};
    const auto ref = recording(120, 5);
    for (auto [ppm, negligible] : {std::pair{100.0, 1}, std::pair{250.0, 0}}) {
        SCOPED_TRACE(ppm);
        const auto tgt = soxShifted(dir, ref, 1.0, 1.0 + ppm / 1e6);
        const auto m = matchRecordings(dir, ref, tgt);
        EXPECT_EQ(m.matched, 1);
        EXPECT_NEAR(m.offsetFrames, 48000, 6.0);
        EXPECT_NEAR(m.driftPPM, ppm, 10);
        // Over 120 s, 100 ppm accumulate 12 ms (negligible, at most 20 ms), 250 ppm 30 ms.
        EXPECT_EQ(m.driftNegligible, negligible);
        EXPECT_LE(m.residualFrames, 48 * 6);
    }
}

TEST(MediaSync, ShortRecordingsRepeatedPatternsAndStereoChoice) {
    TestSupport::TempFolder dir{"dsp-test"};
    // Shorter than 100 hops of envelope: ran, no match, all fields 0.
    const auto tiny = recording(1.9, 3);
    auto m = matchRecordings(dir, tiny, tiny);
    EXPECT_EQ(m.matched, 0);
    EXPECT_EQ(m.offsetFrames, 0.0);
    EXPECT_EQ(m.plannedWindows, 0);

    // A pattern repeated every second: two equally good candidates 1 s apart are ambiguous.
    const auto beat = recording(1.0, 9);
    std::vector<float> repeated;
    for (int i = 0; i < 20; ++i)
        repeated.insert(repeated.end(), beat.begin(), beat.end());
    std::vector<float> shifted(repeated.begin() + 24000, repeated.end());
    m = matchRecordings(dir, repeated, shifted);
    EXPECT_EQ(m.matched, 0);
    EXPECT_EQ(m.driftNegligible, 0);

    // Stereo whose right channel is the inverted left: prepared from the left alone.
    const auto mono = recording(20, 4);
    std::vector<float> stereo(2 * mono.size()), same(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        stereo[2 * i] = mono[i];
        stereo[2 * i + 1] = -mono[i];
        same[2 * i] = same[2 * i + 1] = mono[i];
    }
    const std::string fromMono = dir / "mono.sync", fromStereo = dir / "stereo.sync",
                      fromSame = dir / "same.sync";
    ASSERT_EQ(ZBPrepareMediaSyncPCM(mono.data(), mono.size(), 1, fromMono.c_str(), nullptr), 1);
    ASSERT_EQ(ZBPrepareMediaSyncPCM(stereo.data(), mono.size(), 2, fromStereo.c_str(), nullptr), 1);
    ASSERT_EQ(ZBPrepareMediaSyncPCM(same.data(), mono.size(), 2, fromSame.c_str(), nullptr), 1);
    EXPECT_EQ(readBytes(fromMono), readBytes(fromStereo));
    EXPECT_EQ(readBytes(fromMono), readBytes(fromSame));
}

TEST(MediaSync, BadInputLeavesNoFileAndNeverTouchesAnExistingOne) {
    TestSupport::TempFolder dir{"dsp-test"};
    const auto s = recording(2, 1);
    const std::string path = dir / "x.sync";
    EXPECT_EQ(ZBPrepareMediaSyncPCM(s.data(), 5, 1, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZBPrepareMediaSyncPCM(s.data(), 6, 3, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZBPrepareMediaSyncPCM(nullptr, 6, 1, path.c_str(), nullptr), 0);
    EXPECT_EQ(ZBPrepareMediaSyncPCM(s.data(), 1036800001ull, 1, path.c_str(), nullptr), 0);
    EXPECT_FALSE(exists(path));
    auto broken = s;
    broken[50000] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(ZBPrepareMediaSyncPCM(broken.data(), broken.size(), 1, path.c_str(), nullptr), 0);
    EXPECT_FALSE(exists(path));
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBPrepareMediaSyncPCM(s.data(), s.size(), 1, path.c_str(), flag), 0);
    EXPECT_FALSE(exists(path));
    writeBytes(path, "keep", 4);
    EXPECT_EQ(ZBPrepareMediaSyncPCM(s.data(), s.size(), 1, path.c_str(), nullptr), 0);
    EXPECT_EQ(readBytes(path).size(), 4u);

    // Matching: unreadable sizes, missing files, null arguments, cancellation.
    const std::string good = dir / "good.sync";
    ASSERT_EQ(ZBPrepareMediaSyncPCM(s.data(), s.size(), 1, good.c_str(), nullptr), 1);
    writeBytes(dir / "odd.sync", "12345", 5);
    writeBytes(dir / "empty.sync", "", 0);
    ZBMediaSyncMatch m{};
    EXPECT_EQ(ZBMatchMediaSyncFiles(good.c_str(), (dir / "odd.sync").c_str(), &m, nullptr), 0);
    EXPECT_EQ(ZBMatchMediaSyncFiles(good.c_str(), (dir / "empty.sync").c_str(), &m, nullptr), 0);
    EXPECT_EQ(ZBMatchMediaSyncFiles(good.c_str(), (dir / "missing.sync").c_str(), &m, nullptr), 0);
    EXPECT_EQ(ZBMatchMediaSyncFiles(good.c_str(), good.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(ZBMatchMediaSyncFiles(nullptr, good.c_str(), &m, nullptr), 0);
    EXPECT_EQ(ZBMatchMediaSyncFiles(good.c_str(), good.c_str(), &m, flag), 0);
    // A non-finite sample in a sync file gives an empty envelope: ran, no match.
    auto floats = readFloats(good);
    floats[100] = std::numeric_limits<float>::infinity();
    writeFloats(dir / "inf.sync", floats);
    EXPECT_EQ(ZBMatchMediaSyncFiles(good.c_str(), (dir / "inf.sync").c_str(), &m, nullptr), 1);
    EXPECT_EQ(m.matched, 0);
    ZBCancellationDestroy(flag);
}

TEST(AlignMono, FindsOffsetAndDriftWithinTheLimits) {
    TestSupport::TempFolder dir{"dsp-test"};
    const auto ref = recording(600, 21);
    const auto tgt = soxShifted(dir, ref, 0.5, 1.0001);
    ZBAlignment a{};
    ASSERT_EQ(ZBAlignMono(ref.data(), ref.size(), tgt.data(), tgt.size(), &a, nullptr, 2.0, 0.3, 200), 1);
    EXPECT_EQ(a.plannedWindows, 9);
    EXPECT_GE(a.windows, 3);
    EXPECT_NEAR(a.ratio, 1.0001, 0.00001);
    EXPECT_NEAR(a.offset, 24000, 12);
    EXPECT_EQ(a.accepted, 1);
    ASSERT_EQ(ZBAlignMono(ref.data(), ref.size(), tgt.data(), tgt.size(), &a, nullptr, 2.0, 0.3, 50), 1);
    EXPECT_EQ(a.accepted, 0);
}

// The show preset's values (2 s, 0.65, 500 ppm) on ten minutes: every window is kept and the drift put in is
// found with its offset, whichever its sign, up to the limit. At the limit itself acceptance turns on the
// estimate's last digits, so it is not asked for there.
TEST(AlignMono, PresetKeepsItsWindowsUnderDriftUpToItsLimit) {
    const auto ref = recording(600, 41);
    const struct {
        double ppm, offset;
        bool withinLimit;
    } cases[] = {{-500, 24000, false}, {-250, 30000, true}, {0, 4800, true},
                 {100, -24000, true},  {250, 0, true},      {500, 4800, false}};
    for (const auto& c : cases) {
        const double ratio = 1 + c.ppm / 1000000;
        const auto tgt = stretched(ref, ratio, c.offset);
        ZBAlignment a{};
        ASSERT_EQ(ZBAlignMono(ref.data(), ref.size(), tgt.data(), tgt.size(), &a, nullptr, 2.0, 0.65, 500),
                  1);
        // Read a window at a time, the same estimate to the bit.
        TestSupport::Frames refFrames{ref, 1}, tgtFrames{tgt, 1};
        ZBAlignment r{};
        ASSERT_EQ(ZBAlignMonoFromReaders(&refFrames, ref.size(), &tgtFrames, tgt.size(),
                                         &TestSupport::Frames::read, &r, nullptr, 2.0, 0.65, 500),
                  1);
        // Field by field: the struct's tail padding holds whatever the stack held.
        const auto bits = [](const ZBAlignment& x) {
            return std::vector<double>{x.offset, x.ratio, x.confidence, x.residual, double(x.windows),
                                       double(x.plannedWindows), double(x.accepted)};
        };
        const auto got = bits(r), want = bits(a);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0) << c.ppm << " ppm";
        EXPECT_EQ(a.windows, 9) << c.ppm << " ppm";
        EXPECT_NEAR(a.ratio, ratio, 0.0000001) << c.ppm << " ppm";
        EXPECT_NEAR(a.offset, c.offset, 2) << c.ppm << " ppm";
        if (c.withinLimit) {
            EXPECT_EQ(a.accepted, 1) << c.ppm << " ppm";
        }
    }
}

TEST(AlignMono, ShortRecordingsAndArguments) {
    const auto ref = recording(0.9, 2);
    ZBAlignment a{};
    a.windows = 5;
    ASSERT_EQ(ZBAlignMono(ref.data(), ref.size(), ref.data(), ref.size(), &a, nullptr, 2, 0.3, 200), 1);
    EXPECT_EQ(a.offset, 0.0);
    EXPECT_EQ(a.ratio, 1.0);
    EXPECT_EQ(a.accepted, 0);
    EXPECT_EQ(a.windows, 0);
    EXPECT_EQ(ZBAlignMono(ref.data(), ref.size(), ref.data(), ref.size(), &a, nullptr, 10.5, 0.3, 200), 0);
    EXPECT_EQ(ZBAlignMono(ref.data(), ref.size(), ref.data(), ref.size(), &a, nullptr, 0, 0.3, 200), 0);
    EXPECT_EQ(ZBAlignMono(ref.data(), ref.size(), ref.data(), ref.size(), &a, nullptr, 2, 0.05, 200), 0);
    EXPECT_EQ(ZBAlignMono(ref.data(), ref.size(), ref.data(), ref.size(), &a, nullptr, 2, 0.3, 6000), 0);
    EXPECT_EQ(ZBAlignMono(ref.data(), ref.size(), ref.data(), ref.size(), &a, nullptr, NAN, 0.3, 200), 0);
    EXPECT_EQ(ZBAlignMono(nullptr, 1, ref.data(), ref.size(), &a, nullptr, 2, 0.3, 200), 0);
    // One window for recordings no longer than the window; the same recording aligns at 0.
    const auto mid = recording(5, 8);
    ASSERT_EQ(ZBAlignMono(mid.data(), mid.size(), mid.data(), mid.size(), &a, nullptr, 2, 0.3, 200), 1);
    EXPECT_EQ(a.plannedWindows, 1);
    EXPECT_EQ(a.windows, 1);
    EXPECT_NEAR(a.offset, 0, 0.01);
    EXPECT_EQ(a.accepted, 1);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBAlignMono(mid.data(), mid.size(), mid.data(), mid.size(), &a, flag, 1, 0.3, 200), 0);
    ZBCancellationDestroy(flag);
    // A window that cannot be read fails the estimate.
    const auto take = recording(60, 9);
    TestSupport::Frames whole{take, 1}, failing{take, 1, 2000000};
    EXPECT_EQ(ZBAlignMonoFromReaders(&whole, take.size(), &failing, take.size(), &TestSupport::Frames::read,
                                     &a, nullptr, 2, 0.3, 200),
              0);
    EXPECT_EQ(ZBAlignMonoFromReaders(&whole, take.size(), &whole, take.size(), nullptr, &a, nullptr, 2, 0.3,
                                     200),
              0);
}

TEST(ResampleMono, IdentityShiftLimitsAndCleanUp) {
    TestSupport::TempFolder dir{"dsp-test"};
    const auto src = recording(1, 6);
    const std::string path = dir / "out.f32";
    ASSERT_EQ(ZBResampleMonoFile(src.data(), src.size(), path.c_str(), src.size() + 100, nullptr, 0, 1), 1);
    auto out = readFloats(path);
    ASSERT_EQ(out.size(), src.size() + 100);
    for (size_t i = 0; i < src.size(); ++i)
        ASSERT_NEAR(out[i], src[i], 1e-6) << i;
    for (size_t i = src.size(); i < out.size(); ++i)
        EXPECT_EQ(out[i], 0.0f);
    // An integer offset moves the samples; negative positions are 0.
    const std::string moved = dir / "moved.f32";
    ASSERT_EQ(ZBResampleMonoFile(src.data(), src.size(), moved.c_str(), 1000, nullptr, -10, 1), 1);
    out = readFloats(moved);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], 0.0f);
    EXPECT_NEAR(out[500], src[490], 1e-6);

    const std::string bad = dir / "bad.f32";
    EXPECT_EQ(ZBResampleMonoFile(src.data(), src.size(), bad.c_str(), 1000, nullptr, 0, 1.006), 0);
    EXPECT_EQ(ZBResampleMonoFile(src.data(), src.size(), bad.c_str(), 1000, nullptr, NAN, 1), 0);
    EXPECT_EQ(ZBResampleMonoFile(src.data(), src.size(), path.c_str(), 1000, nullptr, 0, 1), 0); // exists
    auto broken = src;
    broken[20000] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ZBResampleMonoFile(broken.data(), broken.size(), bad.c_str(), broken.size(), nullptr, 0, 1), 0);
    EXPECT_FALSE(exists(bad));
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    EXPECT_EQ(ZBResampleMonoFile(src.data(), src.size(), bad.c_str(), 1000, flag, 0, 1), 0);
    EXPECT_FALSE(exists(bad));
    ZBCancellationDestroy(flag);
}

// Shifts, fractional shifts and drifts as the sync stage hands them over: every output frame equals the
// original interpolation's to the bit, near the ends, across silence, at tiny and large levels.
TEST(ResampleMono, FramesEqualTheFormulaExactly) {
    TestSupport::TempFolder dir{"dsp-test"};
    auto speech = recording(2, 21);
    // Digital silence, a denormal-sized stretch and loud samples inside the speech.
    std::fill(speech.begin() + 20000, speech.begin() + 26000, 0.0f);
    std::fill(speech.begin() + 40000, speech.begin() + 40100, 1e-30f);
    for (size_t i = 60000; i < 60050; ++i)
        speech[i] = (i % 2 ? 40.0f : -40.0f);
    const std::vector<std::vector<float>> signals = {speech, noise(96000, 7, 1.0f)};
    const std::pair<double, double> moves[] = {
        {0.37, 1},         {-1234.625, 1}, {12000.1, 1},  {1e-12, 1},        {-0.5, 1},       {3.3, 1.0001},
        {-2000.7, 0.9999}, {0.5, 1.005},   {-100, 0.995}, {17.25, 1 + 1e-9}, {12000, 1.0001}, {-7, 0.99999},
    };
    int file = 0;
    for (const auto& x : signals)
        for (auto [offset, ratio] : moves) {
            std::vector<float> first;
            // Every frame kernel the processor has: the first is checked against the formula, the others
            // against the first.
            for (int kernel = PodcastDSP::useSyncKernel(2); kernel >= 0; --kernel) {
                ASSERT_EQ(PodcastDSP::useSyncKernel(kernel), kernel);
                const std::string path = dir / ("f" + std::to_string(file++) + ".f32");
                ASSERT_EQ(ZBResampleMonoFile(x.data(), x.size(), path.c_str(), x.size() + 300, nullptr,
                                             offset, ratio),
                          1);
                const auto out = readFloats(path);
                ASSERT_EQ(out.size(), x.size() + 300);
                if (first.empty()) {
                    expectFormulaFrames(x, out, offset, ratio, 0, out.size());
                    first = out;
                } else {
                    ASSERT_EQ(std::memcmp(out.data(), first.data(), out.size() * sizeof(float)), 0)
                        << "kernel " << kernel << " offset " << offset << " ratio " << ratio;
                }
                // The source read a block's reach at a time.
                const std::string read = dir / ("r" + std::to_string(file++) + ".f32");
                TestSupport::Frames source{x, 1};
                ASSERT_EQ(ZBResampleMonoFileFromReader(&source, &TestSupport::Frames::read, x.size(),
                                                       read.c_str(), x.size() + 300, nullptr, offset, ratio),
                          1);
                ASSERT_EQ(readFloats(read), first)
                    << "kernel " << kernel << " offset " << offset << " ratio " << ratio;
            }
        }
    PodcastDSP::useSyncKernel(2);
}

// Far into an hour the fraction of j + offset rounds differently at each power of two; the taps follow.
TEST(ResampleMono, FramesEqualTheFormulaAcrossPowersOfTwo) {
    TestSupport::TempFolder dir{"dsp-test"};
    const auto x = noise((1u << 23) + 4096, 3, 0.5f);
    int file = 0;
    for (auto [offset, ratio] : {std::pair{0.3, 1.0}, std::pair{-0.1, 1.0}, std::pair{0.3, 1.00001}}) {
        const std::string path = dir / ("p" + std::to_string(file++) + ".f32");
        ASSERT_EQ(ZBResampleMonoFile(x.data(), x.size(), path.c_str(), x.size(), nullptr, offset, ratio), 1);
        const auto out = readFloats(path);
        for (uint64_t edge : {1ull << 21, 1ull << 22, 1ull << 23})
            expectFormulaFrames(x, out, offset, ratio, edge - 3000, edge + 3000);
        expectFormulaFrames(x, out, offset, ratio, out.size() - 2000, out.size());
    }
}

// A shift by whole frames copies the source: the interpolation gives the same within the rounding of its
// weights at whole distances, and it refuses the same non-finite neighbours.
TEST(ResampleMono, WholeFrameShiftCopies) {
    TestSupport::TempFolder dir{"dsp-test"};
    const auto x = recording(2, 8);
    int file = 0;
    for (double offset : {0.0, -10.0, 12000.0, 95990.0}) {
        const std::string path = dir / ("c" + std::to_string(file++) + ".f32");
        ASSERT_EQ(ZBResampleMonoFile(x.data(), x.size(), path.c_str(), x.size(), nullptr, offset, 1), 1);
        const auto out = readFloats(path);
        for (size_t j = 0; j < out.size(); ++j) {
            const double h = static_cast<double>(j) + offset;
            const float want = h >= 0 && h < static_cast<double>(x.size()) ? x[static_cast<size_t>(h)] : 0.0f;
            ASSERT_EQ(out[j], want) << j;
            ASSERT_NEAR(out[j], formulaFrame(x, h), 1e-12) << j;
        }
    }
    // Output frames 0 .. 999 reach source frames up to 1014 (a distance of 16 has no weight).
    auto broken = x;
    broken[1015] = NAN;
    const std::string kept = dir / "kept.f32";
    EXPECT_EQ(ZBResampleMonoFile(broken.data(), broken.size(), kept.c_str(), 1000, nullptr, 0, 1), 1);
    broken[1014] = NAN;
    const std::string refused = dir / "refused.f32";
    EXPECT_EQ(ZBResampleMonoFile(broken.data(), broken.size(), refused.c_str(), 1000, nullptr, 0, 1), 0);
    EXPECT_FALSE(exists(refused));
    // The same neighbour refuses a fractional shift and a drift.
    EXPECT_EQ(ZBResampleMonoFile(broken.data(), broken.size(), refused.c_str(), 1000, nullptr, 0.5, 1), 0);
    EXPECT_EQ(ZBResampleMonoFile(broken.data(), broken.size(), refused.c_str(), 1000, nullptr, 0, 1.0001), 0);
    EXPECT_FALSE(exists(refused));
    // Read a block's reach at a time: the same neighbours, a shift whose blocks reach it from the second
    // block on, and a source that cannot be read.
    const auto fromReader = [&](const std::vector<float>& source, const std::string& path, uint64_t frames,
                                double offset, uint64_t failAt = UINT64_MAX) {
        TestSupport::Frames read{source, 1, failAt};
        return ZBResampleMonoFileFromReader(&read, &TestSupport::Frames::read, source.size(), path.c_str(),
                                            frames, nullptr, offset, 1);
    };
    broken[1014] = 0;
    EXPECT_EQ(fromReader(broken, dir / "kept-read.f32", 1000, 0), 1);
    EXPECT_EQ(readFloats(dir / "kept-read.f32"), readFloats(kept));
    broken[1014] = NAN;
    EXPECT_EQ(fromReader(broken, refused, 1000, 0), 0);
    EXPECT_EQ(fromReader(broken, refused, 70000, -66000), 0);
    EXPECT_EQ(fromReader(x, refused, x.size(), 0, 70000), 0);
    EXPECT_FALSE(exists(refused));
}

// The worst drift the sync stage meets, 500 ppm (1.8 s over the hour), on a one-hour take: the alignment
// finds what it finds on the first ten minutes, the hour's file begins with the ten minutes' file byte for
// byte, and frames throughout the hour (each power of two, the end) equal the formula's.
TEST(SyncHour, FiveHundredPPMOverAnHourAsOverTenMinutes) {
    TestSupport::TempFolder dir{"dsp-test"};
    const size_t tenMinutes = 48000u * 600u, hour = 6 * tenMinutes;
    const auto part = recording(600, 31);
    std::vector<float> ref(hour);
    for (size_t i = 0; i < hour; ++i)
        ref[i] = part[i % tenMinutes];
    // 0.1 s late at the start, 1.9 s at the end, within the preset's 2 s.
    const auto tgt = stretched(ref, 1.0005, 4800);
    ZBAlignment whole{}, first{};
    // The show preset's lag and confidence; its 500 ppm limit would turn on the estimate's last digits.
    ASSERT_EQ(ZBAlignMono(ref.data(), hour, tgt.data(), hour, &whole, nullptr, 2.0, 0.65, 1000), 1);
    ASSERT_EQ(ZBAlignMono(ref.data(), tenMinutes, tgt.data(), tenMinutes, &first, nullptr, 2.0, 0.65, 1000),
              1);
    for (const auto& a : {whole, first}) {
        EXPECT_EQ(a.accepted, 1);
        EXPECT_GE(a.windows, 3);
        EXPECT_NEAR(a.ratio, 1.0005, 0.00001);
        EXPECT_NEAR(a.offset, 4800, 24);
    }
    ref = {};

    const std::string hourFile = dir / "hour.f32", shortFile = dir / "short.f32";
    ASSERT_EQ(
        ZBResampleMonoFile(tgt.data(), hour, hourFile.c_str(), hour, nullptr, whole.offset, whole.ratio), 1);
    // Ten minutes of output read the target up to about frame 28,819,200.
    const size_t shortSource = tenMinutes + 40000;
    ASSERT_EQ(ZBResampleMonoFile(tgt.data(), shortSource, shortFile.c_str(), tenMinutes, nullptr,
                                 whole.offset, whole.ratio),
              1);
    const auto framesOf = [&](uint64_t from, uint64_t to) {
        std::vector<float> frames(to - from);
        std::ifstream in(hourFile, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from * 4));
        in.read(reinterpret_cast<char*>(frames.data()), static_cast<std::streamsize>(frames.size() * 4));
        EXPECT_TRUE(in.good());
        return frames;
    };
    const auto shortFrames = readFloats(shortFile);
    ASSERT_EQ(shortFrames.size(), tenMinutes);
    ASSERT_EQ(std::memcmp(framesOf(0, tenMinutes).data(), shortFrames.data(), tenMinutes * 4), 0);

    std::vector<std::pair<uint64_t, uint64_t>> ranges = {{0, 3000}, {hour - 3000, hour}};
    for (uint64_t edge = 1u << 20; edge < hour; edge *= 2)
        ranges.push_back({edge - 3000, edge + 3000});
    for (auto [from, to] : ranges) {
        const auto frames = framesOf(from, to);
        for (uint64_t j = from; j < to; ++j) {
            const double h = static_cast<double>(j) * whole.ratio + whole.offset;
            const float want = static_cast<float>(formulaFrame(tgt, h));
            uint32_t a, b;
            std::memcpy(&a, &frames[j - from], 4);
            std::memcpy(&b, &want, 4);
            ASSERT_EQ(a, b) << "frame " << j << ": " << frames[j - from] << " vs " << want;
        }
    }
}
