#include "AUHost/AUHost.h"
#include "AUHostTests/TestUnit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace AUTest;

namespace {

// unique_ptr skips its deleter for a null pointer, so a refused creation never reaches
// ZBAUDestroy.
struct Destroy {
    void operator()(ZBAUProcessor* p) const { ZBAUDestroy(p); }
};
using Processor = std::unique_ptr<ZBAUProcessor, Destroy>;

// The buffer starts with a marker text, so a creation that wrote no message would show up as
// "untouched" rather than as random bytes. The unit is handed over by address and has to outlive
// the returned processor.
Processor create(TestUnit& unit, std::uint32_t channels, std::string* error = nullptr, double rate = 48000) {
    char buffer[2048] = "untouched";
    Processor p(ZBAUCreate(&unit, channels, buffer, sizeof buffer, rate));
    if (error)
        *error = buffer;
    return p;
}

// Neighbouring samples differ by 0.0001, so audio shifted by a frame or taken from the wrong slice
// changes the values, which a constant signal would hide.
std::vector<float> ramp(std::size_t n, float base) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = base + float(i) * 1e-4f;
    return v;
}

} // namespace

TEST(AUProcessorCreation, FailuresNameTheStepAndStatus) {
    struct Case {
        const char* what;
        std::uint32_t type;
        std::uint32_t channels;
        double rate;
        // Key into TestUnit::failures, 1 to 5 in the order listed there. With 0 every setup call
        // succeeds and the refusal has to come from the type, channels, rate or latency of the
        // row.
        int failingStep;
        // NaN has its own row because every ordering comparison with it is false: a bare test for
        // more than 10 seconds would let it through.
        double latency;
        const char* text;
    };
    const Case cases[] = {
        {"generator", fourCC("augn"), 2, 48000, 0, 0, "Nur Audioeffekte erlaubt (AU -50)"},
        {"three channels", effectType, 3, 48000, 0, 0, "Ungültiges Audioformat (AU -50)"},
        {"44.1 kHz", effectType, 2, 44100, 0, 0, "Ungültiges Audioformat (AU -50)"},
        {"input format", effectType, 2, 48000, 1, 0, "Eingangsformat nicht unterstützt (AU -10868)"},
        {"output format", effectType, 1, 48000, 2, 0, "Ausgangsformat nicht unterstützt (AU -10868)"},
        {"slice", effectType, 2, 48000, 3, 0, "Renderpuffer nicht unterstützt (AU -10868)"},
        {"callback", effectType, 2, 48000, 4, 0, "Eingangs-Callback fehlt (AU -10868)"},
        {"initialise", effectType, 2, 48000, 5, 0, "Audio Unit kann nicht initialisiert werden (AU -10868)"},
        {"latency NaN", effectType, 2, 48000, 0, NAN, "AU-Latenz über 10 Sekunden oder ungültig (AU -50)"},
        {"latency negative", effectType, 2, 48000, 0, -0.001,
         "AU-Latenz über 10 Sekunden oder ungültig (AU -50)"},
        {"latency 10.001 s", effectType, 2, 48000, 0, 10.001,
         "AU-Latenz über 10 Sekunden oder ungültig (AU -50)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUnit unit;
        unit.type = c.type;
        unit.latencySeconds = c.latency;
        if (c.failingStep)
            unit.failures[c.failingStep] = -10868;
        std::string error;
        EXPECT_EQ(create(unit, c.channels, &error, c.rate), nullptr);
        EXPECT_EQ(error, c.text);
        // A failed creation leaves the unit without our callback and uninitialised.
        EXPECT_EQ(unit.input, nullptr);
        EXPECT_FALSE(unit.initialized);
        EXPECT_TRUE(unit.listeners.empty());
    }
    // Room for seven bytes of text and the terminator, so the message has to be cut to fit and
    // still end properly.
    char small[8];
    EXPECT_EQ(ZBAUCreate(nullptr, 2, small, sizeof small, 48000), nullptr);
    EXPECT_EQ(std::string(small), "Ungült"); // 7 bytes: "Ung", the two bytes of ü, "lt"
    // A caller may decline the message with a null buffer of size 0; the refusal is then only the
    // null result.
    EXPECT_EQ(ZBAUCreate(nullptr, 2, nullptr, 0, 48000), nullptr);
}

TEST(AUProcessorCreation, SetsFormatsListenersAndDestroyUndoesThem) {
    TestUnit unit;
    auto p = create(unit, 1);
    ASSERT_NE(p, nullptr);
    StreamFormat expected{48000, linearPCM, 41, 4, 1, 4, 1, 32};
    EXPECT_EQ(unit.inputFormat, expected);
    EXPECT_EQ(unit.outputFormat, expected);
    EXPECT_EQ(unit.maximumFrames, 4096u);
    EXPECT_TRUE(unit.initialized);
    EXPECT_EQ(unit.listeners.size(), 2u);
    EXPECT_EQ(ZBAUDirtyVersion(p.get()), 1);
    // Runs ZBAUDestroy while the unit is still alive, so its fields can show what was undone.
    p.reset();
    EXPECT_FALSE(unit.initialized);
    EXPECT_EQ(unit.input, nullptr);
    EXPECT_TRUE(unit.listeners.empty());
}

TEST(AUProcessorCreation, MeasuresLatencyAndTail) {
    struct Case {
        double latency, tail;
        int latencyFrames, tailFrames;
    };
    // At 48 kHz latency goes to the nearest frame: 0.00001 s is 0.48 frames and gives 0, 0.00003 s
    // is 1.44 and gives 1. Tail rounds up, so 0.48 gives 1, and 30 s is held at 10 s, 480000
    // frames. A negative, NaN or infinite tail counts as none and does not prevent creation,
    // unlike a bad latency.
    const Case cases[] = {{10, 30, 480000, 480000}, {0.00001, 0, 0, 0}, {0.5, -1, 24000, 0},
                          {0.00003, NAN, 1, 0},     {0, 0.00001, 0, 1}, {0, INFINITY, 0, 0}};
    for (const Case& c : cases) {
        TestUnit unit;
        unit.latencySeconds = c.latency;
        unit.tailSeconds = c.tail;
        auto p = create(unit, 2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ZBAULatency(p.get()), c.latencyFrames) << c.latency;
        EXPECT_EQ(ZBAUTail(p.get()), c.tailFrames) << c.tail;
    }
    // A null processor reads as failed, while the other queries answer 0.
    EXPECT_EQ(ZBAUFailure(nullptr), 1);
    EXPECT_EQ(ZBAULatency(nullptr), 0);
    EXPECT_EQ(ZBAUDirtyVersion(nullptr), 0);
    EXPECT_EQ(ZBAUReset(nullptr), 0);
}

TEST(AUProcessorRender, SlicesPullsAndCopiesBack) {
    for (bool inPlace : {false, true}) {
        TestUnit unit;
        unit.pullInPlace = inPlace;
        auto p = create(unit, 2);
        auto left = ramp(5000, 0.1f), right = ramp(5000, -0.2f);
        // Processing overwrites the buffers it is given, so the input is copied first for the
        // comparison.
        auto l0 = left, r0 = right;
        ZBAUProcess(p.get(), 1000, 5000, left.data(), right.data(), 2);
        ASSERT_EQ(unit.slices.size(), 2u);
        EXPECT_EQ(unit.slices[0], std::make_pair(1000.0, 4096u));
        // The remainder after one full slice: 5000 - 4096 = 904 frames, starting at 1000 + 4096 =
        // 5096.
        EXPECT_EQ(unit.slices[1], std::make_pair(5096.0, 904u));
        // Visits 0, 997 and so on up to 4985; that last index lies in the second slice, so its
        // copy back is covered too.
        for (std::size_t i = 0; i < 5000; i += 997) {
            EXPECT_FLOAT_EQ(left[i], 2 * l0[i]);
            EXPECT_FLOAT_EQ(right[i], 2 * r0[i]);
        }
        EXPECT_EQ(ZBAUFailure(p.get()), 0);
    }
}

TEST(AUProcessorRender, MonoUnitFillsBothSides) {
    TestUnit unit;
    auto p = create(unit, 1);
    auto left = ramp(300, 0.3f);
    // 9 cannot come out of the ramp, so equality with the left side proves that the right side was
    // written.
    std::vector<float> right(300, 9.0f);
    ZBAUProcess(p.get(), 0, 300, left.data(), right.data(), 1);
    EXPECT_EQ(left, right);
    EXPECT_FLOAT_EQ(left[0], 0.6f);
    // A channel count other than the unit's is not processed at all.
    std::vector<float> l2(10, 1.0f), r2(10, 1.0f);
    ZBAUProcess(p.get(), 0, 10, l2.data(), r2.data(), 2);
    EXPECT_EQ(l2, std::vector<float>(10, 1.0f));
    EXPECT_TRUE(unit.slices.size() == 1);
}

TEST(AUProcessorRender, SilenceFlagZeroesOnlyThatSlice) {
    TestUnit unit;
    unit.silentSlice = 0;
    auto p = create(unit, 2);
    std::vector<float> left(5000, 0.25f), right(5000, 0.25f);
    ZBAUProcess(p.get(), 0, 5000, left.data(), right.data(), 2);
    // The unit still writes doubled samples into the slice it flags, so zeros here can only come
    // from the host obeying the flag. Frames 4095 and 4096 are the two sides of the slice
    // boundary.
    EXPECT_EQ(left[4095], 0.0f);
    EXPECT_EQ(right[0], 0.0f);
    EXPECT_EQ(left[4096], 0.5f);
    EXPECT_EQ(right[4999], 0.5f);
    EXPECT_EQ(ZBAUFailure(p.get()), 0);
}

TEST(AUProcessorRender, FailuresSilenceFromTheSliceOnUntilReset) {
    struct Case {
        const char* what;
        Status render;
        int nanSlice;
        double pullOffset;
        // 1 stands for an error returned by render, including one passed on from the pull, and 3
        // for NaN in the output. A changed latency gives 2, in the polling test below.
        int failure;
    };
    const Case cases[] = {
        {"render error", -1, -1, 0, 1},
        {"NaN in the second slice", 0, 1, 0, 3},
        {"pull half a frame late", 0, -1, 0.5, 1},
        {"pull beyond the slice", 0, -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestUnit unit;
        unit.renderStatus = c.render;
        unit.nanSlice = c.nanSlice;
        unit.pullOffset = c.pullOffset;
        auto p = create(unit, 2);
        std::vector<float> left(5000, 0.25f), right(5000, 0.25f);
        ZBAUProcess(p.get(), 0, 5000, left.data(), right.data(), 2);
        EXPECT_EQ(ZBAUFailure(p.get()), c.failure);
        if (c.pullOffset != 0) {
            EXPECT_EQ(unit.lastPullStatus, paramErr);
        }
        // Frames finished before the failing slice keep their audio: with NaN in slice 1 the first
        // 4096 frames stay at 0.5. The other rows fail in slice 0, so everything is silent.
        std::size_t from = c.nanSlice == 1 ? 4096 : 0;
        if (from > 0) {
            EXPECT_EQ(left[from - 1], 0.5f);
        }
        for (std::size_t i = from; i < 5000; ++i)
            ASSERT_TRUE(left[i] == 0 && right[i] == 0) << i;
        // A failed processor stays silent without calling the unit.
        std::size_t rendered = unit.slices.size();
        // Filled with ones, so zeros afterwards show that silence is written and the input is not
        // just left in place.
        std::vector<float> more(100, 1.0f), moreRight(100, 1.0f);
        ZBAUProcess(p.get(), 5000, 100, more.data(), moreRight.data(), 2);
        EXPECT_EQ(more, std::vector<float>(100, 0.0f));
        EXPECT_EQ(unit.slices.size(), rendered);
        unit.renderStatus = noErr;
        unit.nanSlice = -1;
        unit.pullOffset = 0;
        EXPECT_EQ(ZBAUReset(p.get()), 1);
        EXPECT_EQ(ZBAUFailure(p.get()), 0);
    }
}

TEST(AUProcessorRender, PullAtAWholeFrameOffsetReadsFromThere) {
    TestUnit unit;
    unit.pullOffset = 4;
    auto p = create(unit, 2);
    // The unit asks for as many frames as the slice has, 4 frames in: that exceeds the slice.
    std::vector<float> left(8, 1.0f), right(8, 1.0f);
    ZBAUProcess(p.get(), 0, 8, left.data(), right.data(), 2);
    EXPECT_EQ(unit.lastPullStatus, paramErr);
    // 4 frames from offset 4 of an 8-frame slice are its last four samples.
    struct Capture : TestUnit {
        // Pulls four frames fewer than the slice, starting four frames in, and passes them on
        // undoubled. The count is unsigned, so a slice shorter than four frames would wrap around.
        Status render(std::uint32_t&, const TimeStamp& time, std::uint32_t, std::uint32_t frames,
                      BufferList& list) override {
            BufferList in;
            in.count = 1;
            in.buffers[0] = Buffer{1, 4096 * 4, scratch[0]};
            // The slice starts at 77, so this asks for time 81; the callback has to take the
            // offset relative to the slice, not to zero.
            TimeStamp t{time.sampleTime + 4, sampleTimeValid};
            lastPullStatus = input(inputContext, nullptr, &t, 0, frames - 4, &in);
            for (std::uint32_t i = 0; i < frames - 4; ++i)
                list.buffers[0].data[i] = in.buffers[0].data[i];
            for (std::uint32_t i = frames - 4; i < frames; ++i)
                list.buffers[0].data[i] = 0;
            // Succeeds whatever the pull returned, so the pull's own status is checked separately
            // through lastPullStatus.
            return noErr;
        }
    } capture;
    auto r = create(capture, 1);
    std::vector<float> l{1, 2, 3, 4, 5, 6, 7, 8}, rr(8, 0.0f);
    ZBAUProcess(r.get(), 77, 8, l.data(), rr.data(), 1);
    EXPECT_EQ(capture.lastPullStatus, noErr);
    EXPECT_EQ(l, (std::vector<float>{5, 6, 7, 8, 0, 0, 0, 0}));
}

TEST(AUProcessorChanges, PollFindsLatencyChangesAndResetClearsThem) {
    TestUnit unit;
    unit.latencySeconds = 0.01; // 480 frames
    auto p = create(unit, 2);
    unit.notify(Property::classInfo);
    EXPECT_EQ(ZBAUDirtyVersion(p.get()), 2);
    ZBAUMarkDirty(p.get());
    EXPECT_EQ(ZBAUDirtyVersion(p.get()), 3);

    // 480.4 frames. What counts is the change in whole frames, not in seconds.
    unit.latencySeconds = 0.01 + 0.4 / 48000; // still rounds to 480
    unit.notify(Property::latency);
    ZBAUPoll(p.get());
    EXPECT_EQ(ZBAUFailure(p.get()), 0);

    unit.latencySeconds = 0.02;
    unit.notify(Property::latency);
    EXPECT_EQ(ZBAUFailure(p.get()), 0); // only the poll looks
    ZBAUPoll(p.get());
    EXPECT_EQ(ZBAUFailure(p.get()), 2);
    // The old value stays in force until a reset succeeds, even though the poll has seen 960
    // frames.
    EXPECT_EQ(ZBAULatency(p.get()), 480);

    unit.resetStatus = -1;
    EXPECT_EQ(ZBAUReset(p.get()), 0);
    EXPECT_EQ(ZBAUFailure(p.get()), 2);
    unit.resetStatus = noErr;
    // Above the 10 second limit that creation applies as well, so the reset is refused although
    // the unit's own reset succeeds.
    unit.latencySeconds = 11;
    EXPECT_EQ(ZBAUReset(p.get()), 0);
    unit.latencySeconds = 0.02;
    EXPECT_EQ(ZBAUReset(p.get()), 1);
    EXPECT_EQ(ZBAUFailure(p.get()), 0);
    // The successful reset measured again: 0.02 s at 48 kHz is 960 frames.
    EXPECT_EQ(ZBAULatency(p.get()), 960);
}
