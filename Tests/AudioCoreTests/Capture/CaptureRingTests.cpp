/*
 * Drives the capture ring through its C interface. One side pushes blocks of separate device
 * inputs, the other reads interleaved frames of the selected inputs. A push also feeds the peak,
 * RMS and overload meters, which are read per selected channel and not per device input. The first
 * failure code sticks and refuses later pushes, while frames already queued can still be read. The
 * tests go from creation limits and null handles to exact sample order, failures, meters and
 * finally a run with separate pushing, reading and metering threads.
 */
#include "AudioCore/CaptureRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct RingDeleter {
    void operator()(ZBCaptureQueue* q) const { ZBCaptureDestroy(q); }
};
using Ring = std::unique_ptr<ZBCaptureQueue, RingDeleter>;

// The order of the channel list is the order of samples inside an output frame, so {2, 0} puts
// input 2 first. A refused creation gives an empty Ring, which is why callers assert on it before
// use.
Ring makeRing(std::vector<uint32_t> channels, uint32_t capacity, uint32_t rate = 48000) {
    return Ring(
        ZBCaptureCreateWithRate(channels.data(), static_cast<uint32_t>(channels.size()), capacity, rate));
}

// Device input k carries base + k * 1000 + frame number.
struct Input {
    // The pointers below refer to the heap buffers of these inner vectors, so the data has to live
    // as long as the pointers are used. The tests push from a temporary, which lasts until the
    // push returns.
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
    Input(uint32_t inputs, uint32_t frames, float base) : data(inputs, std::vector<float>(frames)) {
        for (uint32_t k = 0; k < inputs; ++k) {
            for (uint32_t i = 0; i < frames; ++i)
                data[k][i] = base + static_cast<float>(k * 1000 + i);
            pointers.push_back(data[k].data());
        }
    }
    // The frame count comes from the first input, so an Input needs at least one input, and all of
    // its inputs have the same length.
    int32_t push(ZBCaptureQueue* q) const {
        return ZBCapturePush(q, pointers.data(), static_cast<uint32_t>(pointers.size()),
                             static_cast<uint32_t>(data[0].size()));
    }
};

TEST(CaptureRing, CreationLimits) {
    struct Case {
        uint32_t count, capacity, rate;
        bool made;
    };
    // The rows sit on both sides of each limit: 64 channels pass and 65 do not, and rates pass
    // from 8000 to 384000. The size limit applies to channels times capacity: 4 * 25,000,001 =
    // 100,000,004 samples are refused, just like 100,000,001 on one channel.
    const Case cases[] = {
        {65, 16, 48000, false},        {64, 16, 48000, true},
        {1, 0, 48000, false},          {1, 16, 7999, false},
        {1, 16, 8000, true},           {1, 16, 384000, true},
        {1, 16, 384001, false},        {1, 100'000'001, 48000, false},
        {4, 25'000'001, 48000, false}, {0, 16, 48000, false},
    };
    // All entries name input 0, so the accepted row with 64 channels also shows that the same
    // input may be selected more than once.
    std::vector<uint32_t> channels(65, 0);
    for (const Case& c : cases) {
        Ring ring(ZBCaptureCreateWithRate(channels.data(), c.count, c.capacity, c.rate));
        EXPECT_EQ(ring != nullptr, c.made) << c.count << " " << c.capacity << " " << c.rate;
    }
    EXPECT_EQ(ZBCaptureCreateWithRate(nullptr, 1, 16, 48000), nullptr);
}

// Without a ring, counts, levels and overload flags read as zero and a push is refused, but the
// failure query answers 2 rather than 0, so a missing ring does not look like a healthy one. The
// last two calls return nothing; the test is that they come back.
TEST(CaptureRing, NullHandleAnswers) {
    float out[4];
    const float* buffers[1] = {out};
    EXPECT_EQ(ZBCapturePush(nullptr, buffers, 1, 1), 0);
    EXPECT_EQ(ZBCaptureRead(nullptr, out, 4), 0u);
    EXPECT_EQ(ZBCaptureFailed(nullptr), 2);
    EXPECT_EQ(ZBCaptureWrittenFrames(nullptr), 0u);
    EXPECT_EQ(ZBCaptureReadMeter(nullptr, 0), 0.0f);
    EXPECT_EQ(ZBCaptureReadRMS(nullptr, 0), 0.0f);
    EXPECT_EQ(ZBCaptureMeterOverload(nullptr, 0), 0);
    ZBCaptureAbort(nullptr, 3);
    ZBCaptureClearOverloads(nullptr);
}

TEST(CaptureRing, InterleavesSelectedInputsInPushOrderAcrossTheWrap) {
    // Five frames of room force the second push to wrap. Input 2 comes first in each output frame,
    // so frame 0 reads as 2000, 0.
    Ring ring = makeRing({2, 0}, 5);
    ASSERT_TRUE(ring);
    ASSERT_EQ(Input(3, 3, 0).push(ring.get()), 1);
    std::vector<float> out(20, -1);
    ASSERT_EQ(ZBCaptureRead(ring.get(), out.data(), 2), 2u);
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 4)), (std::vector<float>{2000, 0, 2001, 1}));
    // One frame is still unread, so these four fill the ring exactly: 1 + 4 = 5 is accepted, not
    // an overflow.
    ASSERT_EQ(Input(3, 4, 100).push(ring.get()), 1); // slots 3, 4, 0, 1
    // The count is a running total of pushed frames, 3 + 4, and reading does not lower it.
    EXPECT_EQ(ZBCaptureWrittenFrames(ring.get()), 7u);
    // Asking for more than is queued returns what is there. The first frame out is the one left
    // over from the first push, 2002 and 2.
    ASSERT_EQ(ZBCaptureRead(ring.get(), out.data(), 10), 5u);
    EXPECT_EQ((std::vector<float>(out.begin(), out.begin() + 10)),
              (std::vector<float>{2002, 2, 2100, 100, 2101, 101, 2102, 102, 2103, 103}));
    EXPECT_EQ(ZBCaptureRead(ring.get(), out.data(), 10), 0u);
}

TEST(CaptureRing, FailuresAreFirstCodeWinsAndStopEveryLaterPush) {
    { // overflow is tested before the channels
        Ring ring = makeRing({0, 5}, 4);
        // This push is wrong in two ways: five frames exceed the room of four, and selected input
        // 5 is not among the two inputs. The reported code shows which test comes first.
        EXPECT_EQ(Input(2, 5, 0).push(ring.get()), 0);
        EXPECT_EQ(ZBCaptureFailed(ring.get()), ZBCaptureOverflow);
        // This block would fit and does have input 5, so only the earlier failure can refuse it.
        EXPECT_EQ(Input(6, 1, 0).push(ring.get()), 0);
        ZBCaptureAbort(ring.get(), 5);
        EXPECT_EQ(ZBCaptureFailed(ring.get()), ZBCaptureOverflow);
    }
    { // a missing input stores nothing
        Ring ring = makeRing({0, 3}, 8);
        // Input 0 is present and only input 3 is missing, yet the written count stays 0: a push
        // stores whole frames or nothing.
        EXPECT_EQ(Input(2, 2, 0).push(ring.get()), 0);
        EXPECT_EQ(ZBCaptureFailed(ring.get()), ZBCaptureChannelLayout);
        EXPECT_EQ(ZBCaptureWrittenFrames(ring.get()), 0u);
    }
    { // a null buffer pointer counts as missing
        Ring ring = makeRing({1}, 8);
        float a[1] = {0};
        const float* buffers[2] = {a, nullptr};
        EXPECT_EQ(ZBCapturePush(ring.get(), buffers, 2, 1), 0);
        EXPECT_EQ(ZBCaptureFailed(ring.get()), ZBCaptureChannelLayout);
    }
    { // abort 0 is the engine code; frames before a failure still drain
        Ring ring = makeRing({0}, 8);
        ASSERT_EQ(Input(1, 3, 0).push(ring.get()), 1);
        ZBCaptureAbort(ring.get(), 0);
        // The second abort must not replace the code the first one set.
        ZBCaptureAbort(ring.get(), 7);
        EXPECT_EQ(ZBCaptureFailed(ring.get()), ZBCaptureEngineStopped);
        EXPECT_EQ(Input(1, 1, 0).push(ring.get()), 0);
        float out[8];
        EXPECT_EQ(ZBCaptureRead(ring.get(), out, 8), 3u);
    }
}

TEST(CaptureRing, MetersSkipNonFiniteSamplesAndFlagFullScale) {
    Ring ring = makeRing({0, 1, 2}, 64);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Channel 0 peaks on a negative sample, channel 1 touches full scale exactly, and channel 2
    // stays just under it beside an infinity. Each channel thus checks a different meter rule.
    std::vector<float> a{0.25f, nan, -0.5f}, b{1.0f, 0.0f, 0.0f}, c{0.99999f, -inf, 0.0f};
    const float* buffers[3] = {a.data(), b.data(), c.data()};
    ASSERT_EQ(ZBCapturePush(ring.get(), buffers, 3, 3), 1);
    float out[9];
    ASSERT_EQ(ZBCaptureRead(ring.get(), out, 3), 3u);
    // Three channels per frame put frame 1 at indices 3 to 5, so index 3 is the NaN of channel 0
    // and index 5 the infinity of channel 2. Only the meters skip them.
    EXPECT_TRUE(std::isnan(out[3])); // stored as it came
    EXPECT_TRUE(std::isinf(out[5]));
    EXPECT_EQ(ZBCaptureReadMeter(ring.get(), 0), 0.5f);
    EXPECT_EQ(ZBCaptureReadMeter(ring.get(), 0), 0.0f); // a read resets the peak
    EXPECT_EQ(ZBCaptureReadMeter(ring.get(), 1), 1.0f);
    EXPECT_EQ(ZBCaptureReadMeter(ring.get(), 2), 0.99999f);
    EXPECT_EQ(ZBCaptureMeterOverload(ring.get(), 0), 0);
    EXPECT_EQ(ZBCaptureMeterOverload(ring.get(), 1), 1);
    EXPECT_EQ(ZBCaptureMeterOverload(ring.get(), 2), 0);
    // Index 3 is past the three selected channels and reads as silence.
    EXPECT_EQ(ZBCaptureReadMeter(ring.get(), 3), 0.0f);
    EXPECT_EQ(ZBCaptureReadRMS(ring.get(), 3), 0.0f);
    // the NaN adds nothing to the window of 14,400 frames
    EXPECT_FLOAT_EQ(ZBCaptureReadRMS(ring.get(), 0), std::sqrt((0.0625f + 0.25f) / 14400.0f));
    std::vector<float> neg{-1.0f};
    const float* negative[3] = {neg.data(), neg.data(), neg.data()};
    // Clearing comes before the next push so that the flag of channel 1 can be seen to drop. The
    // push of -1.0 then flags channel 2, which had stayed clear at 0.99999: overload goes by
    // magnitude, not sign.
    ZBCaptureClearOverloads(ring.get());
    EXPECT_EQ(ZBCaptureMeterOverload(ring.get(), 1), 0);
    ASSERT_EQ(ZBCapturePush(ring.get(), negative, 3, 1), 1);
    EXPECT_EQ(ZBCaptureMeterOverload(ring.get(), 2), 1);
}

TEST(CaptureRing, RmsRisesOverOneFullWindow) {
    for (uint32_t rate : {48000u, 44100u}) {
        Ring ring = makeRing({0}, 1 << 16, rate);
        // The window is three tenths of a second in whole frames: 14,400 at 48000 and 13,230 at
        // 44100.
        const uint32_t window = (3 * rate + 5) / 10;
        std::vector<float> block(window / 2, 0.5f);
        const float* buffers[1] = {block.data()};
        std::vector<float> sink(block.size());
        ASSERT_EQ(ZBCapturePush(ring.get(), buffers, 1, window / 2), 1);
        // Half the window holds 0.5 and the rest still counts as zero, so the mean square is 0.25
        // / 2 and the RMS about 0.354. The meter does not average over only the frames seen so
        // far.
        EXPECT_NEAR(ZBCaptureReadRMS(ring.get(), 0), 0.5 * std::sqrt(0.5), 1e-6) << rate;
        ZBCaptureRead(ring.get(), sink.data(), window / 2);
        ASSERT_EQ(ZBCapturePush(ring.get(), buffers, 1, window - window / 2), 1);
        EXPECT_NEAR(ZBCaptureReadRMS(ring.get(), 0), 0.5, 1e-6) << rate;
        // This asks for a whole window although the sink holds half of one. It fits because the
        // earlier read emptied the ring, leaving only the second half queued.
        ZBCaptureRead(ring.get(), sink.data(), window);
        ASSERT_EQ(ZBCapturePush(ring.get(), buffers, 1, window / 2), 1); // the window slides, stays at 0.5
        EXPECT_NEAR(ZBCaptureReadRMS(ring.get(), 0), 0.5, 1e-6) << rate;
    }
}

// One tap thread and one reader thread: every frame arrives once, in order, while meters are read by a
// third thread.
TEST(CaptureRing, TwoThreadsHandOverEveryFrameInOrder) {
    // The run carries 4000 * 96 = 384,000 frames, well below 2^24, so each frame number is exact
    // as a float and can be compared with ==.
    constexpr uint32_t capacity = 1024, block = 96, blocks = 4000;
    Ring ring = makeRing({1, 0}, capacity);
    std::atomic<uint64_t> taken{0};
    std::atomic<bool> done{false};
    std::thread tap([&] {
        std::vector<float> a(block), b(block);
        const float* buffers[2] = {a.data(), b.data()};
        for (uint32_t n = 0; n < blocks; ++n) {
            for (uint32_t i = 0; i < block; ++i) {
                a[i] = static_cast<float>(n * block + i);
                b[i] = -a[i];
            }
            // Waits until the block fits: with at most 1024 - 96 = 928 frames outstanding, 96 more
            // cannot overflow. An overflow would stick and refuse the rest of the run.
            while (ZBCaptureWrittenFrames(ring.get()) - taken.load() > capacity - block)
                std::this_thread::yield();
            ASSERT_EQ(ZBCapturePush(ring.get(), buffers, 2, block), 1);
        }
    });
    std::thread meters([&] {
        while (!done.load())
            (void)ZBCaptureReadMeter(ring.get(), 0);
    });
    std::vector<float> out(2 * 300);
    uint64_t next = 0;
    // One flag gathers the result of all comparisons, so a single expectation after the joins
    // covers the run. The ring selects {1, 0}, so the negated input comes first in each pair.
    bool ordered = true;
    while (next < uint64_t{blocks} * block) {
        uint32_t n = ZBCaptureRead(ring.get(), out.data(), 300);
        for (uint32_t k = 0; k < n; ++k, ++next)
            ordered = ordered && out[2 * k] == -static_cast<float>(next) &&
                      out[2 * k + 1] == static_cast<float>(next);
        // Published only after the read has returned, so the tap may underestimate the free room
        // but never overestimates it.
        taken.store(next);
        if (n == 0)
            std::this_thread::yield();
    }
    tap.join();
    // The meter thread is told to stop only once the tap has finished, so meter reads overlap the
    // whole transfer.
    done.store(true);
    meters.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(ZBCaptureFailed(ring.get()), 0);
}

} // namespace
