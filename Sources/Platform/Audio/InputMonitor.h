// Software input monitoring: the input tap pushes the routed inputs, mixed to stereo, into a lock-free ring
// and the output engine's render thread reads them. The two devices' clocks drift apart, so the reader
// skips ahead when more than half the ring is pending. One pushing and one reading thread; the switches
// and mixes may be changed from a third. Push and read neither allocate nor lock.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBMonitorChannel {
    uint32_t input;    // first device input of the route, 0-based
    uint32_t channels; // 1 (mono) or 2 (inputs input and input + 1)
    float gain;        // linear
    float pan;         // -1 ... +1
} ZBMonitorChannel;

typedef struct ZBInputMonitor ZBInputMonitor;

// Null for a null route list, 0 or more than 28 routes, no device inputs, a ring outside 64 ... 1,048,576
// frames, a route outside the device, a non-finite gain, or a pan that is not finite or beyond +-1.
ZBInputMonitor* ZBInputMonitorCreate(const ZBMonitorChannel* routes, uint32_t count, uint32_t deviceInputs,
                                     uint32_t ringFrames);
void ZBInputMonitorDestroy(ZBInputMonitor* monitor);
void ZBInputMonitorSetEnabled(ZBInputMonitor* monitor, int32_t on);
void ZBInputMonitorSetChannelEnabled(ZBInputMonitor* monitor, uint32_t route, int32_t on);
// Ignored for a route out of range, a negative or non-finite gain, or a bad pan.
void ZBInputMonitorSetChannelMix(ZBInputMonitor* monitor, uint32_t route, float gain, float pan);
// buffers: one per device input; ignored unless bufferCount equals the monitor's device inputs.
void ZBInputMonitorPush(ZBInputMonitor* monitor, const float* const* buffers, uint32_t bufferCount,
                        uint32_t frames);
// Fills both outputs, silence where nothing is pending; returns the frames taken from the ring.
uint32_t ZBInputMonitorRead(ZBInputMonitor* monitor, float* left, float* right, uint32_t frames);

#ifdef __cplusplus
}
#endif
