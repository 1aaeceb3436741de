// The engine's flat interface to one hosted VST3 effect: creation, the render callback, polling and reset,
// parameters and state, and the maker's editor. Null handles are accepted everywhere; no exception crosses
// this interface. ZBVSTProcess runs on the render thread, everything else on the main thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBVSTPlugin ZBVSTPlugin;

typedef struct ZBVSTParameterInfo {
    uint32_t id;
    char title[256]; // UTF-8, cut at a character boundary, zero-terminated
    char units[128];
    double value; // normalised 0 ... 1
    int32_t stepCount;
    int32_t flags;
} ZBVSTParameterInfo;

typedef void (*ZBVSTResizeCallback)(void* context, int32_t width, int32_t height);

ZBVSTPlugin* ZBVSTCreate(const char* bundlePath, const char* classID, uint32_t channels, char* error,
                         uint32_t errorSize, double sampleRate);
void ZBVSTDestroy(ZBVSTPlugin* plugin);
// Insert callback (AudioCore's ZBInsertProcess): processes in place; the status is always 0.
int32_t ZBVSTProcess(void* plugin, int64_t frame, uint32_t frames, float* left, float* right,
                     uint32_t channels);
int32_t ZBVSTProcessingChannels(ZBVSTPlugin* plugin);
uint32_t ZBVSTPlannedLatency(ZBVSTPlugin* plugin);
uint32_t ZBVSTTail(ZBVSTPlugin* plugin);
// 0 healthy, 1 process failed, 2 latency changed, 3 invalid audio, 4 must be created anew.
int32_t ZBVSTFailure(ZBVSTPlugin* plugin);
void ZBVSTPollChanges(ZBVSTPlugin* plugin);
int32_t ZBVSTResetProcessing(ZBVSTPlugin* plugin);

int32_t ZBVSTParameterCount(ZBVSTPlugin* plugin);
int32_t ZBVSTGetParameter(ZBVSTPlugin* plugin, int32_t index, ZBVSTParameterInfo* info);
int32_t ZBVSTSetParameter(ZBVSTPlugin* plugin, uint32_t id, double value);
int32_t ZBVSTDirtyVersion(ZBVSTPlugin* plugin);
// 0 also when the component could not give its state: the previous capture is then kept.
int32_t ZBVSTCaptureState(ZBVSTPlugin* plugin);
uint32_t ZBVSTStateSize(ZBVSTPlugin* plugin, uint32_t index);
int32_t ZBVSTCopyState(ZBVSTPlugin* plugin, uint32_t index, uint8_t* destination, uint32_t length);
int32_t ZBVSTRestoreState(ZBVSTPlugin* plugin, uint32_t index, const uint8_t* bytes, uint32_t length);

// Editor. The parent is an X11 window id (X11EmbedWindowID).
int32_t ZBVSTEditorSize(ZBVSTPlugin* plugin, int32_t* width, int32_t* height);
int32_t ZBVSTAttachEditor(ZBVSTPlugin* plugin, uintptr_t parentWindow, ZBVSTResizeCallback callback,
                          void* context);
void ZBVSTDetachEditor(ZBVSTPlugin* plugin);
void ZBVSTCopyEditorError(ZBVSTPlugin* plugin, char* buffer, uint32_t size);

// The editor's run loop (Linux::IRunLoop): the app watches the descriptors and timers the plug-in
// registered and calls back into it. The generation grows with every registration change.
uint32_t ZBVSTRunLoopGeneration(ZBVSTPlugin* plugin);
int32_t ZBVSTRunLoopFileDescriptors(ZBVSTPlugin* plugin, int32_t* fds, int32_t capacity);
void ZBVSTRunLoopFileDescriptorReady(ZBVSTPlugin* plugin, int32_t fd);
int32_t ZBVSTRunLoopTimers(ZBVSTPlugin* plugin, uint64_t* ids, uint32_t* intervals, int32_t capacity);
void ZBVSTRunLoopTimerFired(ZBVSTPlugin* plugin, uint64_t id);

#ifdef __cplusplus
}
#endif
