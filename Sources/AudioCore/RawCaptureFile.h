// A raw take file: headerless little-endian float32 samples, frames interleaved, grown by appends and
// synchronised to disk by the capture writer. Created exclusively with mode 0600; never removed here.
// One thread at a time; no allocation after creation.
//
// ZBRawCaptureFileSyncData touches no file state, so a third thread may sync the take files while the file thread
// appends. The take file layer asks Base::FileIO's fault hook before each append and sync (tests stall or fail the
// disk there).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZBRawCaptureFile ZBRawCaptureFile;

// Null for a null path, channels other than 1 or 2, maxFrames outside 1 ... 65,536, exhausted memory, or
// a file that cannot be created (it exists, the folder is missing, no permission).
ZBRawCaptureFile* ZBRawCaptureFileCreate(const char* path, uint32_t channels, uint32_t maxFrames);
// Writes channels floats from each source frame, starting at float `offset` of the frame (stride floats
// per frame). 1 when all frames were written; 0 when refused or after a write error.
int32_t ZBRawCaptureFileAppend(ZBRawCaptureFile* file, const float* source, uint32_t stride, uint32_t offset,
                               uint32_t frames);
// Appends and syncs ask Base::FileIO's fault hook first (tests fail or stall them).
// Whole frames written so far.
uint64_t ZBRawCaptureFileFrames(const ZBRawCaptureFile* file);
// 1 when the data reached the disk and the file never failed.
int32_t ZBRawCaptureFileSync(ZBRawCaptureFile* file);
// Synchronises the open file's data without touching its state, so that a thread other than the appending
// one may call it while appends go on (not while it is closed); 1 on success.
int32_t ZBRawCaptureFileSyncData(const ZBRawCaptureFile* file);
// Syncs and closes; 1 when the file was written, synced and closed without any error in its life.
int32_t ZBRawCaptureFileClose(ZBRawCaptureFile* file);
// Closes without syncing when still open, and frees.
void ZBRawCaptureFileDestroy(ZBRawCaptureFile* file);

#ifdef __cplusplus
}
#endif
