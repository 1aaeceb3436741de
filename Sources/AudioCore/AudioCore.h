// The ZB engine's flat interface for the renderer: clip plans, mix, inserts, meters, playback and export.
// Opaque handles; every function accepts a null handle; invalid arguments change nothing; booleans are
// 32-bit 1/0; no exception crosses this interface; the render calls neither allocate nor lock.
//
// Threads: one controlling thread configures a renderer, queues and collects plans and graphs; one render
// thread calls ZBPlayback{ReportClock,RenderBounded,RenderBoundedOutputs} (or runs an export). Mix
// parameters, bypass flags, the limit and all readers may be used while rendering; insert callbacks and
// latencies, gain automation, latency preparation, ZBPlaybackStart and destroy may not.
//
// Status codes other than booleans are named beside their declaration (ZBAudioExportDone, …), since 0 means success
// for some functions and failure for the boolean ones: compare with the names, never a bare number.
#pragma once

#include "PodcastDSP/FrameReader.h"
#include "PodcastDSP/GainPoint.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One clip to render. The sample memory must stay valid and unchanged while any clip plan holds the clip.
// A clip with `read` is read through it by the exports a stretch at a time instead of through `samples`, so
// that no source is held whole (`readContext` and its file valid and unchanged as long); playback leaves
// such a clip silent.
typedef struct ZBClip {
    const float* samples;   // interleaved, 1 or 2 channels, whole source; unused with `read`
    uint64_t sourceFrames;  // below 2^62
    uint32_t channels;      // 1 or 2, equal to the strip's
    int64_t startFrame;     // timeline frame, >= 0
    int64_t offsetFrame;    // first source frame, 0 ... sourceFrames
    int64_t durationFrames; // 1 ... sourceFrames - offsetFrame
    int64_t fadeInFrames;   // 0 ... durationFrames
    int64_t fadeOutFrames;  // 0 ... durationFrames - fadeInFrames
    float gain;             // finite; negative inverts
    float pan;              // -1 ... +1, renderer without strips only
    uint32_t route;         // 0 = master, 1 ... 4 = subgroup, renderer without strips only
    uint32_t trackIndex;    // track strip 0 ... strip count - 1
    ZBFrameReader read;     // the source's frames, called from the export's threads at once
    void* readContext;
} ZBClip;

// One track strip.
typedef struct ZBChannel {
    uint32_t channels; // 1 or 2
    float gain;        // finite, >= 0
    float pan;         // -1 ... +1
    uint32_t route;    // 0 = master, 1 ... 4 = subgroup
} ZBChannel;

// Processes one block in place on the render thread; the status is ignored.
typedef int32_t (*ZBInsertProcess)(void* context, int64_t frame, uint32_t frames, float* left, float* right,
                                   uint32_t channels);

// One effect insert of an insert graph.
typedef struct ZBLiveInsert {
    uint32_t channel;        // insert strip index 0 ... 32
    uint32_t slot;           // 0 ... 3
    void* context;           // not null
    ZBInsertProcess process; // not null
    uint32_t latency;        // frames, at most 480,000
    int32_t bypassed;        // non-zero = bypassed
} ZBLiveInsert;

// Export callbacks: cancel returns non-zero to stop; progress gets (frames done, frames in total).
typedef int32_t (*ZBExportCancel)(void* context);
typedef void (*ZBExportProgress)(void* context, int64_t done, int64_t total);

typedef struct ZBRenderer ZBRenderer;

// Renderer and clip plans. Insert strips: tracks 0 ... 11 are 0 ... 11, subgroup k (route k, 1 ... 4) is
// 11 + k, the master is 16, tracks 12 ... 27 are 17 ... 32 (the map: AudioCore/RendererState.hpp). SetChannel
// and SetDirectOut take the track position 0 ... 27.
ZBRenderer* ZBRendererCreate(const ZBClip* clips, int64_t clipCount, float masterGain);
ZBRenderer* ZBRendererCreateWithChannels(const ZBClip* clips, int64_t clipCount, const ZBChannel* channels,
                                         int64_t channelCount, float masterGain);
void ZBRendererDestroy(ZBRenderer* renderer);
int32_t ZBRendererQueueClips(ZBRenderer* renderer, const ZBClip* clips, int64_t clipCount, int64_t limit);
void ZBRendererCollectClipPlans(ZBRenderer* renderer);
void ZBRendererSetChannel(ZBRenderer* renderer, uint32_t strip, float gain, float pan, uint32_t route);
void ZBRendererSetDirectOut(ZBRenderer* renderer, uint32_t strip, uint32_t outputChannel);
void ZBRendererSetMaster(ZBRenderer* renderer, float gain);
void ZBRendererSetSubgroup(ZBRenderer* renderer, uint32_t index, float gain, float pan);
void ZBRendererSetTailFrames(ZBRenderer* renderer, int64_t frames);
int32_t ZBRendererSetGainAutomation(ZBRenderer* renderer, uint32_t insertStrip, const ZBGainPoint* points,
                                    int64_t count);
int64_t ZBRendererEnd(ZBRenderer* renderer);

// Inserts and latency compensation.
void ZBRendererSetInsert(ZBRenderer* renderer, uint32_t insertStrip, uint32_t slot, void* context,
                         ZBInsertProcess process, int32_t bypassed);
int32_t ZBRendererSetInsertLatency(ZBRenderer* renderer, uint32_t insertStrip, uint32_t slot,
                                   uint32_t latency);
void ZBRendererSetInsertBypass(ZBRenderer* renderer, uint32_t insertStrip, uint32_t slot, int32_t bypassed);
int32_t ZBRendererPrepareLatency(ZBRenderer* renderer);
uint32_t ZBRendererTotalLatency(ZBRenderer* renderer);
uint64_t ZBRendererQueueInsertGraph(ZBRenderer* renderer, const ZBLiveInsert* inserts, int64_t count,
                                    int64_t tailFrames);
void ZBRendererCollectInsertGraphs(ZBRenderer* renderer);
uint64_t ZBRendererAppliedInsertRevision(ZBRenderer* renderer);

// Meters, correlation, spectrum and the playback clock.
float ZBRendererReadMeter(ZBRenderer* renderer, uint32_t insertStrip, uint32_t side);
uint32_t ZBRendererMeterOverload(ZBRenderer* renderer, uint32_t insertStrip, uint32_t side);
void ZBRendererClearOverloads(ZBRenderer* renderer);
float ZBRendererReadMasterRMS(ZBRenderer* renderer, uint32_t side);
float ZBPlaybackPeak(ZBRenderer* renderer);
float ZBPlaybackSubgroupPeak(ZBRenderer* renderer, uint32_t index);
int32_t ZBRendererReadCorrelationTotals(ZBRenderer* renderer, double* products, uint64_t* frames);
void ZBRendererEnableSpectrum(ZBRenderer* renderer, int32_t on);
uint32_t ZBRendererReadSpectrum(ZBRenderer* renderer, uint64_t* cursor, float* left, float* right,
                                uint32_t maxFrames);
void ZBPlaybackReportClock(ZBRenderer* renderer, uint64_t hostTime);
// clock[0] receives the host time, clock[1] the position.
int32_t ZBPlaybackCopyClock(ZBRenderer* renderer, uint64_t* clock);

// Real-time playback.
void ZBPlaybackStart(ZBRenderer* renderer, int64_t startFrame);
int64_t ZBPlaybackPosition(ZBRenderer* renderer);
void ZBPlaybackSetLimit(ZBRenderer* renderer, int64_t frame);
void ZBPlaybackRenderBounded(ZBRenderer* renderer, uint32_t frames, float* left, float* right);
void ZBPlaybackRenderBoundedOutputs(ZBRenderer* renderer, uint32_t frames, float* const* outputs,
                                    uint32_t count);

// Offline export to a new headerless float file (0600).
enum {
    ZBRenderExportDone = 0,
    ZBRenderExportFailed = 1, // failed or cancelled; the partial file is removed
    ZBRenderExportInvalid = 4,
};
// After a failed export: the errno of the file's failure (ENOSPC for a full disk), or 0 when the file was not
// what failed (cancelled, invalid, a callback's refusal).
int32_t ZBRendererExportFileError(ZBRenderer* renderer);
int32_t ZBExportFloatWithProgress(ZBRenderer* renderer, const char* path, uint32_t channels,
                                  int64_t minimumFrames, void* context, ZBExportCancel cancel,
                                  ZBExportProgress progress);
int32_t ZBExportFloatCancellable(ZBRenderer* renderer, const char* path, uint32_t channels,
                                 int64_t minimumFrames, void* context, ZBExportCancel cancel);
// The same file from several renderers of the same arrangement, each taking its own blocks on a thread;
// a mix with latency is rendered by the first alone.
int32_t ZBExportFloatSideBySide(ZBRenderer* const* renderers, uint32_t count, const char* path,
                                uint32_t channels, int64_t minimumFrames, void* context,
                                ZBExportCancel cancel);
// As ZBExportFloatSideBySide, and each piece is handed to `written` in order once it is in the file (on
// the calling thread, while the workers render the next); a 0 from it fails the export. With a single
// renderer or latency the file is rendered in one pass and `written` is never called.
typedef int32_t (*ZBExportWritten)(void* observer, const float* samples, int64_t frames);
int32_t ZBExportFloatSideBySideObserved(ZBRenderer* const* renderers, uint32_t count, const char* path,
                                        uint32_t channels, int64_t minimumFrames, void* context,
                                        ZBExportCancel cancel, void* observer, ZBExportWritten written);
// As ZBExportFloatWithProgress, and each block is handed to `written` in order once it is in the file, on the
// calling thread (an encoder can take it while the next renders); a 0 from it fails the export. A null path
// with `written` writes no file: the blocks go to `written` alone.
int32_t ZBExportFloatWithProgressObserved(ZBRenderer* renderer, const char* path, uint32_t channels,
                                          int64_t minimumFrames, void* context, ZBExportCancel cancel,
                                          ZBExportProgress progress, void* observer, ZBExportWritten written);
int32_t ZBExportFloatRangeCancellable(ZBRenderer* renderer, const char* path, uint32_t channels,
                                      int64_t startFrame, int64_t endFrame, void* context,
                                      ZBExportCancel cancel);

#ifdef __cplusplus
}
#endif
