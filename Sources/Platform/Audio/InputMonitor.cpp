/*
 * Mixes chosen device inputs to stereo and hands them from a pushing thread to a reading thread
 * through a ring. Create validates the routes and fixes the ring size, inputs and channel counts;
 * later calls change just the atomic switches and gains. Push snapshots those, mixes into free
 * slots and advances the write position, while Read copies pending frames out and advances the
 * read position. Release stores paired with acquire loads of the positions order access to the
 * plain frames. Destroy frees the ring, so both threads must be done with the monitor first.
 */
#include "Platform/Audio/InputMonitor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t maximumRoutes = 28;
constexpr float quarterPi = 0.785398f;

struct Frame {
    float left;
    float right;
};

struct Gains {
    float left;
    float right;
};

bool validPan(float pan) {
    return std::isfinite(pan) && std::fabs(pan) <= 1.0f;
}

// A mono route is panned at constant power: pan 0 gives an angle of pi/4 and about 0.707 of the
// gain on each side, pan -1 gives angle 0 and the left side alone. A stereo route is balanced
// instead: pan 0.5 halves the left gain and leaves the right one whole.
Gains sideGains(std::uint32_t channels, float gain, float pan) {
    if (channels == 1)
        return {gain * std::cos((pan + 1.0f) * quarterPi), gain * std::sin((pan + 1.0f) * quarterPi)};
    return {pan > 0 ? gain * (1.0f - pan) : gain, pan < 0 ? gain * (1.0f + pan) : gain};
}

float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

struct alignas(64) ZBInputMonitor {
    Frame* ring = nullptr;
    std::uint32_t ringFrames = 0;
    std::uint32_t routeCount = 0;
    std::uint32_t inputs[maximumRoutes] = {};
    std::uint32_t channels[maximumRoutes] = {};
    std::atomic<bool> routeEnabled[maximumRoutes];
    std::atomic<float> leftGains[maximumRoutes];
    std::atomic<float> rightGains[maximumRoutes];
    std::uint32_t deviceInputs = 0;
    // Both positions count frames since creation and are reduced modulo ringFrames only when
    // indexing, so their difference is the pending amount and a full ring cannot look empty.
    // Separate 64-byte alignment keeps the two threads from contending for one cache line.
    alignas(64) std::atomic<std::uint64_t> writePosition{0};
    alignas(64) std::atomic<std::uint64_t> readPosition{0};
    alignas(64) std::atomic<bool> enabled{false};
};

extern "C" {

ZBInputMonitor* ZBInputMonitorCreate(const ZBMonitorChannel* routes, uint32_t count, uint32_t deviceInputs,
                                     uint32_t ringFrames) {
    if (routes == nullptr || count < 1 || count > maximumRoutes || deviceInputs == 0 || ringFrames < 64 ||
        ringFrames > 1'048'576)
        return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ZBMonitorChannel& route = routes[i];
        if ((route.channels != 1 && route.channels != 2) || route.input >= deviceInputs ||
            static_cast<std::uint64_t>(route.input) + route.channels > deviceInputs ||
            !std::isfinite(route.gain) || !validPan(route.pan))
            return nullptr;
    }
    auto* monitor = new (std::nothrow) ZBInputMonitor;
    if (monitor == nullptr)
        return nullptr;
    monitor->ring = new (std::nothrow) Frame[ringFrames]();
    if (monitor->ring == nullptr) {
        delete monitor;
        return nullptr;
    }
    monitor->ringFrames = ringFrames;
    monitor->routeCount = count;
    // Unused slots get values too, so all the atomics are set before the monitor is handed out.
    for (std::uint32_t i = 0; i < maximumRoutes; ++i) {
        const bool used = i < count;
        const Gains gains = used ? sideGains(routes[i].channels, routes[i].gain, routes[i].pan) : Gains{0, 0};
        monitor->inputs[i] = used ? routes[i].input : 0;
        monitor->channels[i] = used ? routes[i].channels : 0;
        monitor->routeEnabled[i].store(used);
        monitor->leftGains[i].store(gains.left);
        monitor->rightGains[i].store(gains.right);
    }
    monitor->deviceInputs = deviceInputs;
    return monitor;
}

void ZBInputMonitorDestroy(ZBInputMonitor* monitor) {
    if (monitor == nullptr)
        return;
    delete[] monitor->ring;
    delete monitor;
}

void ZBInputMonitorSetEnabled(ZBInputMonitor* monitor, int32_t on) {
    if (monitor != nullptr)
        monitor->enabled.store(on != 0, std::memory_order_relaxed);
}

void ZBInputMonitorSetChannelEnabled(ZBInputMonitor* monitor, uint32_t route, int32_t on) {
    if (monitor != nullptr && route < monitor->routeCount)
        monitor->routeEnabled[route].store(on != 0, std::memory_order_relaxed);
}

void ZBInputMonitorSetChannelMix(ZBInputMonitor* monitor, uint32_t route, float gain, float pan) {
    if (monitor == nullptr || route >= monitor->routeCount || !std::isfinite(gain) || gain < 0 ||
        !validPan(pan))
        return;
    const Gains gains = sideGains(monitor->channels[route], gain, pan);
    monitor->leftGains[route].store(gains.left, std::memory_order_relaxed);
    monitor->rightGains[route].store(gains.right, std::memory_order_relaxed);
}

void ZBInputMonitorPush(ZBInputMonitor* monitor, const float* const* buffers, uint32_t bufferCount,
                        uint32_t frames) {
    if (monitor == nullptr || buffers == nullptr || bufferCount != monitor->deviceInputs)
        return;
    const std::uint32_t count = monitor->routeCount;
    // Checked before any frame is written: one missing buffer drops the whole block, even when its
    // route is switched off.
    for (std::uint32_t r = 0; r < count; ++r)
        if (buffers[monitor->inputs[r]] == nullptr ||
            (monitor->channels[r] == 2 && buffers[monitor->inputs[r] + 1] == nullptr))
            return;
    bool on[maximumRoutes];
    float left[maximumRoutes];
    float right[maximumRoutes];
    // One snapshot per block, so a switch or mix change made during the sample loop waits for the
    // next push.
    for (std::uint32_t r = 0; r < count; ++r) {
        on[r] = monitor->routeEnabled[r].load(std::memory_order_relaxed);
        left[r] = monitor->leftGains[r].load(std::memory_order_relaxed);
        right[r] = monitor->rightGains[r].load(std::memory_order_relaxed);
    }
    const std::uint64_t write = monitor->writePosition.load(std::memory_order_relaxed);
    // Acquire pairs with the release in Read: the slots counted as free have already been copied
    // out. With a ring of 1024 and 1000 frames pending, a push of 256 stores 24 and drops the
    // other 232.
    const std::uint64_t read = monitor->readPosition.load(std::memory_order_acquire);
    const std::uint64_t used = write - read;
    const std::uint64_t free = used >= monitor->ringFrames ? 0 : monitor->ringFrames - used;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(free, frames));
    for (std::uint32_t i = 0; i < n; ++i) {
        float l = 0;
        float rr = 0;
        for (std::uint32_t r = 0; r < count; ++r) {
            if (!on[r])
                continue;
            const float x = finiteOrZero(buffers[monitor->inputs[r]][i]);
            const float y = monitor->channels[r] == 2 ? finiteOrZero(buffers[monitor->inputs[r] + 1][i]) : x;
            l += left[r] * x;
            rr += right[r] * y;
        }
        monitor->ring[(write + i) % monitor->ringFrames] = Frame{l, rr};
    }
    monitor->writePosition.store(write + n, std::memory_order_release);
}

uint32_t ZBInputMonitorRead(ZBInputMonitor* monitor, float* left, float* right, uint32_t frames) {
    if (left == nullptr || right == nullptr)
        return 0;
    // Cleared before the monitor is checked, so a null monitor still yields silence.
    std::memset(left, 0, sizeof(float) * frames);
    std::memset(right, 0, sizeof(float) * frames);
    if (monitor == nullptr)
        return 0;
    const std::uint64_t write = monitor->writePosition.load(std::memory_order_acquire);
    const std::uint64_t read = monitor->readPosition.load(std::memory_order_relaxed);
    const std::uint64_t half = monitor->ringFrames / 2;
    const std::uint64_t keep = std::min<std::uint64_t>(half, 1'024);
    // With a ring of 4096 and 3000 frames pending, more than 2048 wait, so reading starts 1024
    // frames behind the writer and 1976 old frames are dropped. Exactly half pending is not
    // skipped.
    const std::uint64_t start = write - read > half ? write - keep : read;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(write - start, frames));
    // While disabled the frames are still consumed and counted, so enabling later starts with
    // recent input and not with a backlog.
    if (monitor->enabled.load(std::memory_order_relaxed)) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const Frame frame = monitor->ring[(start + i) % monitor->ringFrames];
            left[i] = frame.left;
            right[i] = frame.right;
        }
    }
    // Stored after the copy, because it also gives the slots, including the skipped ones, back to
    // Push.
    monitor->readPosition.store(start + n, std::memory_order_release);
    return n;
}

} // extern "C"
