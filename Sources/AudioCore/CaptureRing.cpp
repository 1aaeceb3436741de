/*
 * Moves audio frames from one thread to another through a fixed ring and meters them on the way
 * in. A push checks failure, room and channel layout, copies the selected inputs into interleaved
 * slots, updates each channel's peak, RMS and overload, and then advances the write position. A
 * read copies pending frames out and then advances the read position. Each side releases its own
 * position and acquires the other's, which is what makes the unlocked sample storage usable from
 * both.
 */
#include "AudioCore/CaptureRing.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace {

// The last squared samples of one channel in a circle, with their running sum. `index` is the
// oldest entry, the next to be replaced. Push alone touches it after creation, so nothing here is
// atomic.
struct RmsWindow {
    std::unique_ptr<double[]> values;
    uint64_t index = 0;
    double sum = 0.0;
};

} // namespace

struct ZBCaptureQueue {
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint64_t windowLength = 0;
    std::unique_ptr<uint32_t[]> channels;
    std::unique_ptr<float[]> storage;
    std::unique_ptr<std::atomic<float>[]> peaks;
    std::unique_ptr<std::atomic<float>[]> rms;
    std::unique_ptr<std::atomic<int32_t>[]> overloads;
    std::unique_ptr<RmsWindow[]> windows;
    // Each position on its own cache line: the two threads write one each.
    alignas(64) std::atomic<uint64_t> readPosition{0};
    // Both positions count frames since creation and are not wrapped: the slot is position %
    // capacity, and write - read is the number of pending frames.
    alignas(64) std::atomic<uint64_t> writePosition{0};
    alignas(64) std::atomic<int32_t> failure{0};
};

namespace {

void setFailure(ZBCaptureQueue& q, int32_t code) {
    int32_t expected = 0;
    // Swaps only from 0, so a later failure cannot replace the first.
    q.failure.compare_exchange_strong(expected, code, std::memory_order_seq_cst);
}

} // namespace

extern "C" ZBCaptureQueue* ZBCaptureCreateWithRate(const uint32_t* channels, uint32_t count,
                                                   uint32_t capacity, uint32_t sampleRate) {
    if (channels == nullptr || count < 1 || count > 64 || capacity == 0 || sampleRate < 8000 ||
        sampleRate > 384000 || static_cast<uint64_t>(capacity) * count > 100'000'000)
        return nullptr;
    auto* q = new (std::nothrow) ZBCaptureQueue;
    if (q == nullptr)
        return nullptr;
    q->count = count;
    q->capacity = capacity;
    // Three tenths of a second in samples, rounded to nearest: 44,100 gives 13,230, and 11,025
    // gives 3,308 (from 3,307.5).
    q->windowLength = (3ull * sampleRate + 5) / 10;
    const std::size_t samples = static_cast<std::size_t>(capacity) * count;
    q->channels.reset(new (std::nothrow) uint32_t[count]);
    q->storage.reset(new (std::nothrow) float[samples]());
    q->peaks.reset(new (std::nothrow) std::atomic<float>[count]);
    q->rms.reset(new (std::nothrow) std::atomic<float>[count]);
    q->overloads.reset(new (std::nothrow) std::atomic<int32_t>[count]);
    q->windows.reset(new (std::nothrow) RmsWindow[count]);
    bool ok = q->channels && q->storage && q->peaks && q->rms && q->overloads && q->windows;
    for (uint32_t j = 0; ok && j < count; ++j) {
        // The zeros matter: the running sum starts at 0 and subtracts these entries during the
        // first pass round the window.
        q->windows[j].values.reset(new (std::nothrow) double[q->windowLength]());
        ok = static_cast<bool>(q->windows[j].values);
    }
    if (!ok) {
        // The members own their arrays, so this also frees whichever allocations succeeded.
        delete q;
        return nullptr;
    }
    for (uint32_t j = 0; j < count; ++j) {
        q->channels[j] = channels[j];
        q->peaks[j].store(0.0f);
        q->rms[j].store(0.0f);
        q->overloads[j].store(0);
    }
    return q;
}

// Both threads must be done with the queue first; null is accepted.
extern "C" void ZBCaptureDestroy(ZBCaptureQueue* queue) {
    delete queue;
}

extern "C" int32_t ZBCapturePush(ZBCaptureQueue* queue, const float* const* buffers, uint32_t bufferCount,
                                 uint32_t frames) {
    if (queue == nullptr || buffers == nullptr || queue->failure.load() != 0)
        return 0;
    ZBCaptureQueue& q = *queue;
    const uint64_t write = q.writePosition.load(std::memory_order_relaxed);
    const uint64_t read = q.readPosition.load(std::memory_order_acquire);
    // Pending never exceeds capacity, so the subtraction cannot wrap. With capacity 4,800, write
    // 10,000 and read 6,000, 800 frames are free: a push of 800 fits, one of 801 fails the ring.
    if (q.capacity - (write - read) < frames) {
        setFailure(q, ZBCaptureOverflow);
        return 0;
    }
    // Every channel is checked before a sample is copied, so a refused push leaves audio and
    // meters as they were.
    for (uint32_t j = 0; j < q.count; ++j)
        if (q.channels[j] >= bufferCount || buffers[q.channels[j]] == nullptr) {
            setFailure(q, ZBCaptureChannelLayout);
            return 0;
        }
    const uint32_t C = q.count;
    uint64_t slot = write % q.capacity;
    for (uint32_t i = 0; i < frames; ++i) {
        float* frame = q.storage.get() + slot * C;
        for (uint32_t j = 0; j < C; ++j)
            frame[j] = buffers[q.channels[j]][i];
        if (++slot == q.capacity)
            slot = 0;
    }
    for (uint32_t j = 0; j < C; ++j) {
        const float* x = buffers[q.channels[j]];
        RmsWindow& w = q.windows[j];
        float p = 0.0f;
        for (uint32_t i = 0; i < frames; ++i) {
            float a = std::fabs(x[i]);
            double e = 0.0;
            // False for NaN and infinity, which then count as silence in the meters but are stored
            // in the ring unchanged. Once in the running sum, either would spoil it for good.
            if (a <= std::numeric_limits<float>::max()) {
                if (a > p)
                    p = a;
                e = static_cast<double>(x[i]) * static_cast<double>(x[i]);
            }
            // The leaving value is subtracted before its entry is overwritten.
            w.sum = w.sum + e - w.values[w.index];
            w.values[w.index] = e;
            if (++w.index == q.windowLength)
                w.index = 0;
        }
        // Rounding can take the running sum slightly below zero, hence the clamp before the root.
        // The divisor is the full window even while it fills: a constant 1.0 reads about 0.707
        // after half a window.
        q.rms[j].store(
            static_cast<float>(std::sqrt(std::fmax(w.sum, 0.0) / static_cast<double>(q.windowLength))),
            std::memory_order_relaxed);
        float current = q.peaks[j].load(std::memory_order_relaxed);
        // A meter read may reset the peak in between; a failed exchange reloads `current`, and the
        // comparison is made again.
        while (p > current && !q.peaks[j].compare_exchange_weak(current, p, std::memory_order_relaxed)) {
        }
        if (p >= 1.0f)
            q.overloads[j].store(1, std::memory_order_relaxed);
    }
    // Comes after the copying, so a reader that sees the new position also sees the samples.
    q.writePosition.store(write + frames, std::memory_order_release);
    return 1;
}

// Does not look at the failure code, so frames stored before a failure can still be drained.
extern "C" uint32_t ZBCaptureRead(ZBCaptureQueue* queue, float* destination, uint32_t maxFrames) {
    if (queue == nullptr || destination == nullptr)
        return 0;
    ZBCaptureQueue& q = *queue;
    const uint64_t read = q.readPosition.load(std::memory_order_relaxed);
    const uint64_t write = q.writePosition.load(std::memory_order_acquire);
    const uint64_t pending = write - read;
    const uint32_t n = pending < maxFrames ? static_cast<uint32_t>(pending) : maxFrames;
    const uint32_t C = q.count;
    uint64_t slot = read % q.capacity;
    for (uint32_t k = 0; k < n; ++k) {
        const float* frame = q.storage.get() + slot * C;
        for (uint32_t j = 0; j < C; ++j)
            destination[static_cast<std::size_t>(k) * C + j] = frame[j];
        if (++slot == q.capacity)
            slot = 0;
    }
    // Hands the slots back only after the copy; any earlier, a push could overwrite frames still
    // being read.
    q.readPosition.store(read + n, std::memory_order_release);
    return n;
}

extern "C" void ZBCaptureAbort(ZBCaptureQueue* queue, int32_t code) {
    if (queue != nullptr)
        setFailure(*queue, code != 0 ? code : ZBCaptureEngineStopped);
}

extern "C" int32_t ZBCaptureFailed(const ZBCaptureQueue* queue) {
    return queue == nullptr ? ZBCaptureChannelLayout : queue->failure.load();
}

extern "C" uint64_t ZBCaptureWrittenFrames(const ZBCaptureQueue* queue) {
    return queue == nullptr ? 0 : queue->writePosition.load(std::memory_order_acquire);
}

extern "C" float ZBCaptureReadMeter(ZBCaptureQueue* queue, uint32_t channel) {
    if (queue == nullptr || channel >= queue->count)
        return 0.0f;
    // Reading and resetting in one step loses no peak raised by a push at the same moment.
    return queue->peaks[channel].exchange(0.0f, std::memory_order_relaxed);
}

extern "C" int32_t ZBCaptureMeterOverload(const ZBCaptureQueue* queue, uint32_t channel) {
    if (queue == nullptr || channel >= queue->count)
        return 0;
    return queue->overloads[channel].load(std::memory_order_relaxed);
}

extern "C" void ZBCaptureClearOverloads(ZBCaptureQueue* queue) {
    if (queue == nullptr)
        return;
    for (uint32_t j = 0; j < queue->count; ++j)
        queue->overloads[j].store(0, std::memory_order_relaxed);
}

extern "C" float ZBCaptureReadRMS(const ZBCaptureQueue* queue, uint32_t channel) {
    if (queue == nullptr || channel >= queue->count)
        return 0.0f;
    return queue->rms[channel].load(std::memory_order_relaxed);
}
