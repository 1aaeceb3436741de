/*
 * Checks ZBPrepareAudio and ZBMapAudio, which write a range of interleaved float samples as raw
 * floats after channel mapping, gain and, where the rate differs from 48000, resampling. The tests
 * feed computed signals, read the output file back and compare it with exact values, an analytic
 * sine or a second evaluation of the resampling kernel. Expected statuses are 0 for success, -1
 * for bad arguments, a taken destination or a failed write, -2 for cancellation and -3 for a
 * non-finite result. Failed calls must leave no new file behind.
 */
#include "AudioCodec/ExportAudio.h"
#include "TestSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace TestSupport;

namespace {

// The output has no header, so its byte count divided by four is the sample count across all
// channels.
std::vector<float> readFloats(const std::string& path) {
    const auto bytes = readBytes(path);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

int32_t prepare(const std::vector<float>& in, uint32_t channels, uint64_t start, uint64_t end, uint32_t rate,
                double gain, uint32_t mode, const std::string& path, const ZBCancellation* cancel = nullptr) {
    // The start and end arguments count input frames and end is exclusive, whereas the vector
    // holds frames × channels samples.
    return ZBPrepareAudio(in.data(), in.size() / channels, channels, start, end, rate, gain, mode,
                          path.c_str(), cancel);
}

} // namespace

TEST(PrepareAudio, SameRateCopiesAndMapsChannels) {
    TestSupport::TempFolder dir{"exp-codec"};
    std::vector<float> stereo;
    for (int i = 0; i < 5000; ++i)
        stereo.insert(stereo.end(), {0.001f * i, -0.002f * i});
    ASSERT_EQ(prepare(stereo, 2, 0, 5000, 48000, 1.0, 0, dir / "copy.f32"), 0);
    // Compares bytes, not values: with equal rates and gain 1 the samples must pass through bit
    // for bit, even though they reach about 5 and -10.
    EXPECT_EQ(readBytes(dir / "copy.f32"),
              std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(stereo.data()),
                                   reinterpret_cast<const uint8_t*>(stereo.data() + stereo.size())));

    const std::vector<float> opposite = {0.5f, -0.5f, 0.5f, -0.5f};
    // Opposite channels tell the mono modes apart: 1 averages to zero, 2 takes the left channel
    // and 3 the right.
    const struct {
        uint32_t mode;
        float value;
    } modes[] = {{1, 0.0f}, {2, 0.5f}, {3, -0.5f}};
    for (const auto& m : modes) {
        const std::string path = dir / ("mode" + std::to_string(m.mode));
        ASSERT_EQ(ZBMapAudio(opposite.data(), 2, 2, m.mode, path.c_str(), nullptr, 1.0), 0);
        EXPECT_EQ(readFloats(path), std::vector<float>(2, m.value)) << m.mode;
    }
    const std::vector<float> mono = {0.25f, -0.75f};
    ASSERT_EQ(ZBMapAudio(mono.data(), 2, 1, 0, (dir / "dup").c_str(), nullptr, 2.0), 0);
    // Mode 0 yields two channels, so each mono sample appears twice, here after doubling by the
    // gain.
    EXPECT_EQ(readFloats(dir / "dup"), (std::vector<float>{0.5f, 0.5f, -1.5f, -1.5f}));
    ASSERT_EQ(ZBMapAudio(mono.data(), 2, 1, 1, (dir / "avg").c_str(), nullptr, 1.0), 0);
    EXPECT_EQ(readFloats(dir / "avg"), mono);
    // Values beyond full scale pass; the writers decide about clipping.
    ASSERT_EQ(ZBMapAudio(mono.data(), 2, 1, 2, (dir / "hot").c_str(), nullptr, 3.0), 0);
    EXPECT_EQ(readFloats(dir / "hot")[1], -2.25f);
    ASSERT_EQ(ZBMapAudio(mono.data(), 2, 1, 2, (dir / "silent").c_str(), nullptr, 0.0), 0);
    EXPECT_EQ(readFloats(dir / "silent")[1], 0.0f);
}

TEST(PrepareAudio, ResamplesWithTheWindowedSinc) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::size_t frames = 48000;
    std::vector<float> tone(frames);
    for (std::size_t i = 0; i < frames; ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    const std::string path = dir / "44k.f32";
    ASSERT_EQ(prepare(tone, 1, 0, frames, 44100, 1.0, 1, path), 0);
    const auto out = readFloats(path);
    ASSERT_EQ(out.size(), 44100u);
    double worst = 0;
    // The kernel reaches 48 input frames to each side, about 44 output frames at this rate.
    // Skipping 200 keeps the repeated border samples out of the comparison with the ideal sine.
    for (std::size_t n = 200; n < out.size() - 200; ++n)
        worst = std::max(worst, std::fabs(out[n] - 0.5 * std::sin(2 * M_PI * 1000.0 * n / 44100.0)));
    EXPECT_LT(worst, 1e-3);

    // A constant keeps its value everywhere, the borders included.
    const std::vector<float> dc(3000, 0.3f);
    for (uint32_t rate : {8000u, 22050u, 44100u, 96000u, 192000u}) {
        const std::string dcPath = dir / ("dc" + std::to_string(rate));
        ASSERT_EQ(prepare(dc, 1, 0, 3000, rate, 1.0, 0, dcPath), 0);
        const auto values = readFloats(dcPath);
        // The length is rounded to the nearest frame: 3000 frames at 44100 Hz give 2756.25, hence
        // 2756. Mode 0 doubles the mono input, which explains the factor 2.
        EXPECT_EQ(values.size(), 2 * static_cast<std::size_t>(std::llround(3000.0 * rate / 48000)));
        for (float v : values)
            ASSERT_NEAR(v, 0.3f, 2e-7f) << rate;
    }
}

// The kernel written out once more, term by term, to check that blocks computed side by side give the
// values of direct evaluation.
double directLeft(const std::vector<float>& in, uint64_t start, uint64_t end, uint32_t rate, uint64_t n) {
    // Output frame n falls at this fractional input position. With start 100 and rate 44100, n = 1
    // lands at about 101.088.
    const double p = static_cast<double>(start) + static_cast<double>(n) * (48000.0 / rate);
    // When the rate goes down the cutoff goes down with it, to keep content above the new Nyquist
    // limit from folding back. At 44100 Hz it is 0.94 × 0.91875, about 0.8636.
    const double fc = 0.94 * std::min(1.0, rate / 48000.0);
    const int64_t b = static_cast<int64_t>(std::floor(p));
    double sumL = 0, sumW = 0;
    // These 96 taps keep |d| within 48, the reach of the window, whose value at exactly 48 is 0.42
    // - 0.5 + 0.08 = 0.
    for (int64_t k = b - 47; k <= b + 48; ++k) {
        const double d = p - static_cast<double>(k);
        const double x = fc * d;
        // The sinc is 1 at zero, where the quotient would be 0 / 0.
        const double s = std::fabs(x) < 1e-12 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double w =
            fc * s * (0.42 + 0.5 * std::cos(M_PI * d / 48.0) + 0.08 * std::cos(2 * M_PI * d / 48.0));
        // Taps outside the range repeat its first or last sample. For n = 0 and start 100, the
        // taps 53 to 99 all read sample 100.
        const int64_t kk = std::clamp<int64_t>(k, static_cast<int64_t>(start), static_cast<int64_t>(end) - 1);
        sumL += w * static_cast<double>(in[static_cast<std::size_t>(kk)]);
        sumW += w;
    }
    // Dividing by the weight sum gives a constant input unit gain at any fractional position. A
    // sum near zero is not used as divisor.
    return std::fabs(sumW) > 1e-10 ? sumL / sumW : sumL;
}

TEST(PrepareAudio, ParallelBlocksEqualDirectEvaluation) {
    TestSupport::TempFolder dir{"exp-codec"};
    std::vector<float> in(48000 * 2);
    uint32_t noise = 7;
    for (float& v : in) {
        // Unsigned arithmetic wraps modulo 2^32, so the noise is the same on each run; the next
        // step scales it to between -0.5 and 0.5.
        noise = noise * 1664525u + 1013904223u;
        v = static_cast<float>(noise) / 4294967296.0f - 0.5f;
    }
    const std::string path = dir / "p.f32";
    ASSERT_EQ(prepare(in, 1, 100, in.size() - 50, 44100, 0.75, 2, path), 0);
    const auto out = readFloats(path);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(std::llround((in.size() - 150) * 44100.0 / 48000)));
    // Takes the first and last output frames, one from the middle, and 4095 and 4096, which
    // straddle a multiple of 4096. The comparison is exact, so the kernel must use the same order
    // of double operations, and the gain must be applied before the conversion to float.
    for (uint64_t n :
         {uint64_t{0}, uint64_t{4095}, uint64_t{4096}, uint64_t{40000}, uint64_t{out.size() - 1}})
        EXPECT_EQ(out[n], static_cast<float>(directLeft(in, 100, in.size() - 50, 44100, n) * 0.75)) << n;
}

TEST(PrepareAudio, RangeIsNeverReadOutside) {
    TestSupport::TempFolder dir{"exp-codec"};
    // NaN everywhere outside [1000, 3000): reading any of it would make the output non-finite (-3).
    std::vector<float> in(4000 * 2, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t i = 1000 * 2; i < 3000 * 2; ++i)
        in[i] = 0.1f;
    for (uint32_t rate : {48000u, 44100u, 96000u}) {
        const std::string path = dir / ("mid" + std::to_string(rate));
        ASSERT_EQ(prepare(in, 2, 1000, 3000, rate, 1.0, 0, path), 0) << rate;
        // At 44100 Hz this is 1837.5 frames, which llround takes up to 1838.
        EXPECT_EQ(readFloats(path).size(), 2 * static_cast<std::size_t>(std::llround(2000.0 * rate / 48000)));
    }
    // Starting one frame earlier brings a single NaN frame into the range, which shows that the
    // poison is detected.
    EXPECT_EQ(prepare(in, 2, 999, 3000, 44100, 1.0, 0, dir / "nan"), -3);
    EXPECT_FALSE(exists(dir / "nan"));
}

TEST(PrepareAudio, RefusesBadArgumentsAndCleansUp) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::vector<float> in(100, 0.5f);
    const std::string path = dir / "out";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        uint32_t channels;
        uint64_t start, end;
        uint32_t rate;
        double gain;
        uint32_t mode;
        int32_t expected;
    };
    // The limits are probed one step outside. Three channels come with end 33 because 100 samples
    // hold 33 such frames. One frame at 8 kHz rounds from 1/6 to zero output frames. A gain of
    // 1e39 is a finite double, but 0.5 × 1e39 exceeds the float range, hence -3 and not -1.
    const Case cases[] = {
        {"mode 7", 1, 0, 100, 48000, 1, 7, -1},
        {"empty range", 1, 10, 10, 48000, 1, 0, -1},
        {"end beyond", 1, 0, 101, 48000, 1, 0, -1},
        {"rate 7999", 1, 0, 100, 7999, 1, 0, -1},
        {"rate 192001", 1, 0, 100, 192001, 1, 0, -1},
        {"negative gain", 1, 0, 100, 48000, -1, 0, -1},
        {"NaN gain", 1, 0, 100, 48000, nan, 0, -1},
        {"infinite gain", 1, 0, 100, 48000, INFINITY, 0, -1},
        {"three channels", 3, 0, 33, 48000, 1, 0, -1},
        {"one frame at 8 kHz", 1, 0, 1, 8000, 1, 0, -1},
        {"float overflow", 1, 0, 100, 48000, 1e39, 0, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZBPrepareAudio(in.data(), in.size() / c.channels, c.channels, c.start, c.end, c.rate,
                                 c.gain, c.mode, path.c_str(), nullptr),
                  c.expected)
            << c.name;
        EXPECT_FALSE(exists(path)) << c.name;
    }
    EXPECT_EQ(ZBPrepareAudio(nullptr, 100, 1, 0, 100, 48000, 1, 0, path.c_str(), nullptr), -1);
    EXPECT_EQ(ZBMapAudio(in.data(), 0, 1, 0, path.c_str(), nullptr, 1), -1);
    // The range 0 to 100 would fit the buffer, yet the claimed 2^60 frames are refused on their
    // own.
    EXPECT_EQ(ZBPrepareAudio(in.data(), uint64_t{1} << 60, 1, 0, 100, 48000, 1, 0, path.c_str(), nullptr),
              -1);

    writeBytes(path, "keep", 4);
    EXPECT_EQ(prepare(in, 1, 0, 100, 48000, 1.0, 0, path), -1);
    EXPECT_EQ(text(readBytes(path), 0, 4), "keep");
}

TEST(PrepareAudio, CancellationAndFullDisk) {
    TestSupport::TempFolder dir{"exp-codec"};
    const std::vector<float> in(48000 * 2 * 20, 0.25f);
    ZBCancellation* flag = ZBCancellationCreate();
    ZBCancellationCancel(flag);
    // The flag is set before the call, so not even a short output may remain.
    EXPECT_EQ(prepare(in, 2, 0, in.size() / 2, 44100, 1.0, 0, dir / "c", flag), -2);
    EXPECT_FALSE(exists(dir / "c"));
    ZBCancellationDestroy(flag);

    const std::string full = dir / "full";
    // The output would take 7680000 bytes against a limit of 102400, so a write fails partway in
    // the child process.
    EXPECT_EQ(inChildWithFileLimit(100 * 1024,
                                   [&] { return prepare(in, 2, 0, in.size() / 2, 48000, 1.0, 0, full); }),
              -1);
    EXPECT_FALSE(exists(full));
}
