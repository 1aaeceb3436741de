// The capture ring: recorded input from the audio input tap to the capture writer. One pushing thread
// (the tap) and one reading thread (the writer's queue); the selected device inputs are interleaved in
// the order given at creation. Push never blocks, allocates or locks. A push that does not fit, or input
// buffers lacking a selected channel, fail the ring for good; any thread may abort it with a code.
//
// The two positions sit on their own cache lines; the first failure code is kept for good.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBCaptureQueue ZBCaptureQueue;

// Failure codes of ZBCaptureFailed.
enum {
    ZBCaptureHealthy = 0,
    ZBCaptureOverflow = 1,
    ZBCaptureChannelLayout = 2,
    ZBCaptureEngineStopped = 3,
    ZBCaptureWriterFailed = 4,
    ZBCaptureNoInput = 5,
};

// Null when channels is null, count is outside 1 ... 64, capacity is 0, sampleRate is outside
// 8,000 ... 384,000, capacity × count exceeds 100,000,000, or memory is exhausted.
ZBCaptureQueue* ZBCaptureCreateWithRate(const uint32_t* channels, uint32_t count, uint32_t capacity,
                                        uint32_t sampleRate);
void ZBCaptureDestroy(ZBCaptureQueue* queue);

// buffers: one non-interleaved buffer per device input. 1 when stored; 0 when refused (null, failed,
// overflow, missing channel).
int32_t ZBCapturePush(ZBCaptureQueue* queue, const float* const* buffers, uint32_t bufferCount,
                      uint32_t frames);
// Copies up to maxFrames pending frames, interleaved, and returns how many.
uint32_t ZBCaptureRead(ZBCaptureQueue* queue, float* destination, uint32_t maxFrames);
// Sets the failure to code (3 for 0) unless one is set already.
void ZBCaptureAbort(ZBCaptureQueue* queue, int32_t code);
// The failure code; 2 for a null handle.
int32_t ZBCaptureFailed(const ZBCaptureQueue* queue);
uint64_t ZBCaptureWrittenFrames(const ZBCaptureQueue* queue);

// Meters by capture channel index; 0 for an index beyond the channels.
// The peak since the previous call, resetting it.
float ZBCaptureReadMeter(ZBCaptureQueue* queue, uint32_t channel);
int32_t ZBCaptureMeterOverload(const ZBCaptureQueue* queue, uint32_t channel);
void ZBCaptureClearOverloads(ZBCaptureQueue* queue);
// The sliding RMS over 300 ms.
float ZBCaptureReadRMS(const ZBCaptureQueue* queue, uint32_t channel);

#ifdef __cplusplus
}
#endif
