// Peak meters, overloads, master RMS, correlation, spectrum capture and the playback clock.
#include "AudioCore/AudioCore.h"
#include "AudioCore/RendererState.hpp"
#include "AudioCoreTests/Renderer/RendererSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace RendererTest;

namespace {

// One stereo track playing a source; the master meter sees the source as it is.
struct Fixture {
    // Held as a member so that the samples a ZBClip points to last as long as the renderer; the
    // destructor body destroys r before this vector is freed.
    std::vector<float> source;
    ZBRenderer* r = nullptr;
    explicit Fixture(std::vector<float> stereo) : source(std::move(stereo)) {
        // Built from the member, because the constructor's parameter has been moved from by now.
        std::vector<ZBClip> clips = {clip(source, 2, 0)};
        const ZBChannel ch = strip(2);
        r = ZBRendererCreateWithChannels(clips.data(), 1, &ch, 1, 1.0f);
        ZBPlaybackStart(r, 0);
    }
    ~Fixture() { ZBRendererDestroy(r); }
};

std::vector<float> stereo(size_t frames, float left, float right) {
    std::vector<float> v(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        v[2 * i] = left;
        v[2 * i + 1] = right;
    }
    return v;
}

} // namespace

TEST(Meters, PeaksOverloadsAndReadResets) {
    struct Case {
        float value;
        uint32_t overload;
    };
    // The threshold includes full scale itself: 1.0 raises the flag, 0.999 does not, and -1.5 does
    // because the magnitude counts.
    for (const Case c : {Case{1.0f, 1}, Case{0.999f, 0}, Case{-1.5f, 1}}) {
        Fixture f(stereo(256, c.value, 0.25f));
        pull(f.r, 256, 256);
        EXPECT_EQ(ZBRendererMeterOverload(f.r, 16, 0), c.overload) << c.value;
        // The right side carries 0.25, so its flag must stay down even when the left side
        // overloads; the flags are kept per channel.
        EXPECT_EQ(ZBRendererMeterOverload(f.r, 0, 1), 0u);
        EXPECT_FLOAT_EQ(ZBRendererReadMeter(f.r, 0, 0), std::fabs(c.value));
        EXPECT_EQ(ZBRendererReadMeter(f.r, 0, 0), 0.0f) << "a read takes the peak";
        // Strip 16 is the master, whose right peak is still there because the reads above took the
        // peak of strip 0 alone.
        EXPECT_FLOAT_EQ(ZBRendererReadMeter(f.r, 16, 1), 0.25f);
        EXPECT_EQ(ZBRendererMeterOverload(f.r, 16, 0), c.overload) << "reading keeps the flag";
        ZBRendererClearOverloads(f.r);
        EXPECT_EQ(ZBRendererMeterOverload(f.r, 16, 0), 0u);
        // Strip 33 and channel 2 are out of range, and such queries answer 0.
        EXPECT_EQ(ZBRendererReadMeter(f.r, 33, 0), 0.0f);
        EXPECT_EQ(ZBRendererMeterOverload(f.r, 0, 2), 0u);
    }
}

TEST(Meters, NaNBlockLeavesTheMeterAloneAndRMSFollowsTheWindow) {
    // Twice 14400 frames: the left side is 0.5 in the first half and silent in the second, while
    // the right side is silent throughout.
    std::vector<float> source = stereo(14400 * 2, 0.0f, 0.0f);
    for (size_t i = 0; i < 14400; ++i) {
        source[2 * i] = 0.5f;
    }
    Fixture f(source);
    pull(f.r, 14400, 480);
    // The window now holds nothing but 0.5, so the result is sqrt(0.25) = 0.5. After 14400 more
    // silent frames it must be exactly 0, with no residue of the loud half.
    EXPECT_FLOAT_EQ(ZBRendererReadMasterRMS(f.r, 0), 0.5f);
    EXPECT_EQ(ZBRendererReadMasterRMS(f.r, 1), 0.0f);
    pull(f.r, 14400, 480);
    EXPECT_EQ(ZBRendererReadMasterRMS(f.r, 0), 0.0f);
    EXPECT_EQ(ZBRendererReadMasterRMS(f.r, 2), 0.0f);

    // A block of only NaN leaves an earlier peak as it was.
    float nan[64], quiet[64];
    for (int i = 0; i < 64; ++i) {
        nan[i] = NAN;
        quiet[i] = 0.3f;
    }
    // Calls the metering step directly on strip 5, which the one-track session does not use, so no
    // rendered audio disturbs the peak.
    AudioCore::meterChannel(*f.r, 5, quiet, quiet, 64);
    AudioCore::meterChannel(*f.r, 5, nan, nan, 64);
    EXPECT_FLOAT_EQ(ZBRendererReadMeter(f.r, 5, 0), 0.3f);
    // The read above emptied the meter, so a NaN block that left anything behind would show up
    // here.
    AudioCore::meterChannel(*f.r, 5, nan, nan, 64);
    EXPECT_EQ(ZBRendererReadMeter(f.r, 5, 0), 0.0f);
}

TEST(Meters, CorrelationProductsFollowThePhaseOfTheSides) {
    // Plays a sine on the left and the same sine times sign on the right, and returns the mean
    // correlation product per frame.
    auto mean = [](float sign) {
        std::vector<float> v(9600 * 2);
        for (size_t i = 0; i < 9600; ++i) {
            const float x = 0.5f * std::sin(float(i) * 0.05f);
            v[2 * i] = x;
            v[2 * i + 1] = sign * x;
        }
        Fixture f(v);
        pull(f.r, 9600, 480);
        double products = 0;
        uint64_t frames = 0;
        EXPECT_EQ(ZBRendererReadCorrelationTotals(f.r, &products, &frames), 1);
        EXPECT_EQ(frames, 9600u);
        EXPECT_EQ(ZBRendererReadCorrelationTotals(f.r, nullptr, &frames), 0);
        return products / double(frames);
    };
    // The raw product of two 0.5 sines never exceeds 0.25, so a mean above 0.95 shows that the
    // products are normalised by level. With sign 0 the right side is silent and the mean must
    // come out as 0, not NaN.
    EXPECT_GT(mean(1.0f), 0.95);
    EXPECT_LT(mean(-1.0f), -0.95);
    EXPECT_NEAR(mean(0.0f), 0.0, 1e-9);
}

TEST(Meters, SpectrumReaderGetsOnlyTheNewestFrames) {
    std::vector<float> source(40000 * 2);
    for (size_t i = 0; i < 40000; ++i) {
        // Each sample carries its own frame number, negated on the right, so a value read back
        // tells which source frame it was.
        source[2 * i] = float(i);
        source[2 * i + 1] = -float(i);
    }
    Fixture f(source);
    std::vector<float> l(16384), rr(16384);
    uint64_t cursor = 0;
    EXPECT_EQ(ZBRendererReadSpectrum(f.r, &cursor, l.data(), rr.data(), 8192), 0u) << "capture is off";
    pull(f.r, 1000, 500);
    ZBRendererEnableSpectrum(f.r, 1);
    EXPECT_EQ(ZBRendererReadSpectrum(f.r, &cursor, l.data(), rr.data(), 8192), 0u)
        << "nothing older than the switch";
    pull(f.r, 20000, 500);
    // Frames 1000 to 20999 were captured, but a reader this far behind gets the last 8192 of them
    // although it asked for 16384. The first is 21000 - 8192 = 12808.
    EXPECT_EQ(ZBRendererReadSpectrum(f.r, &cursor, l.data(), rr.data(), 16384), 8192u);
    EXPECT_EQ(l[0], float(21000 - 8192));
    EXPECT_EQ(rr[8191], -float(20999));
    // The cursor counts frames captured since the switch, not timeline frames, and jumps over
    // those that were dropped.
    EXPECT_EQ(cursor, 20000u);
    pull(f.r, 100, 100);
    // With 100 unread frames and room for 30, the oldest unread ones come first, starting at frame
    // 21000.
    EXPECT_EQ(ZBRendererReadSpectrum(f.r, &cursor, l.data(), rr.data(), 30), 30u);
    EXPECT_EQ(l[0], 21000.0f);
    EXPECT_EQ(ZBRendererReadSpectrum(f.r, nullptr, l.data(), rr.data(), 30), 0u);
    EXPECT_EQ(ZBRendererReadSpectrum(f.r, &cursor, l.data(), rr.data(), 0), 0u);
}

TEST(Meters, PlaybackClockAppearsWithTheFirstCallbackAndFreezesAtTheLimit) {
    Fixture f(stereo(4096, 0.1f, 0.1f));
    uint64_t clock[2] = {0, 0};
    EXPECT_EQ(ZBPlaybackCopyClock(f.r, clock), 0);
    ZBPlaybackReportClock(f.r, 0);
    EXPECT_EQ(ZBPlaybackCopyClock(f.r, clock), 0) << "a host time of 0 is ignored";
    ZBPlaybackSetLimit(f.r, 1000);
    ZBPlaybackReportClock(f.r, 111);
    pull(f.r, 512, 512);
    ASSERT_EQ(ZBPlaybackCopyClock(f.r, clock), 1);
    // The pair is a host time and the timeline frame that belongs to it: 111 goes with frame 0,
    // where the first callback began.
    EXPECT_EQ(clock[0], 111u);
    EXPECT_EQ(clock[1], 0u);
    ZBPlaybackReportClock(f.r, 222);
    // This callback starts at 512 and would end at 1024, so it stops at the limit of 1000; the
    // later report of 333 must not replace the pair 222 and 512.
    pull(f.r, 512, 512);
    ZBPlaybackReportClock(f.r, 333);
    ASSERT_EQ(ZBPlaybackCopyClock(f.r, clock), 1);
    EXPECT_EQ(clock[0], 222u) << "frozen once the position reached the limit";
    EXPECT_EQ(clock[1], 512u);
    // A new start discards the old pair, so a reader cannot mistake it for the new run.
    ZBPlaybackStart(f.r, 0);
    EXPECT_EQ(ZBPlaybackCopyClock(f.r, clock), 0);
}
