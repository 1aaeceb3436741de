// The engine's export functions: preparation of float work files and the WAV/BWF/RF64 and MP3 writers.
// A failed call leaves no file of its own behind and never touches a file that existed before.
#pragma once

#include "PodcastDSP/Cancellation.h"
#include "PodcastDSP/FrameReader.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Status codes of every function below.
enum {
    ZBAudioExportDone = 0,    // file complete and synchronised
    ZBAudioExportFailed = -1, // invalid argument or input/output failure (also an output path that exists)
    ZBAudioExportCancelled = -2,
    ZBAudioExportBadSample = -3, // a sample that cannot be written
};

// Cuts [start, end) out of 48 kHz float audio, converts it to `rate`, applies the channel mode
// (0 stereo, 1 (L+R)/2, 2 left, 3 right) and the linear gain, and writes a new headerless float32 file.
int32_t ZBPrepareAudio(const float* samples, uint64_t frames, uint32_t channels, uint64_t start, uint64_t end,
                       uint32_t rate, double gain, uint32_t mode, const char* path,
                       const ZBCancellation* cancel);

// The same file from 48 kHz audio of `frames` frames read a block at a time (never held whole); a failed
// read fails the preparation.
int32_t ZBPrepareAudioFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                 uint64_t start, uint64_t end, uint32_t rate, double gain, uint32_t mode,
                                 const char* path, const ZBCancellation* cancel);

// ZBPrepareAudio over the whole input without rate change.
int32_t ZBMapAudio(const float* samples, uint64_t frames, uint32_t channels, uint32_t mode, const char* path,
                   const ZBCancellation* cancel, double gain);

// Writes 16/24-bit PCM (optionally TPDF-dithered) or 32-bit float as WAV, BWF (bext) or RF64.
int32_t ZBWriteAudioWAV(const float* samples, uint64_t frames, uint32_t channels, uint32_t sampleRate,
                        uint32_t bits, int32_t dither, int32_t bwf, uint64_t timeReference, const char* title,
                        const char* artist, const char* comment, const char* path,
                        const ZBCancellation* cancel);
// The same file from samples read a block at a time; a failed read fails the export.
int32_t ZBWriteAudioWAVFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                  uint32_t sampleRate, uint32_t bits, int32_t dither, int32_t bwf,
                                  uint64_t timeReference, const char* title, const char* artist,
                                  const char* comment, const char* path, const ZBCancellation* cancel);

// Encodes MP3 with LAME: constant bit rate (vbrQuality -1) or VBR, ID3v2 tag, LAME tag frame. When the
// segments' encoders or seams fail, one encoder writes the whole programme again (same tags, same length).
int32_t ZBWriteMP3(const float* samples, uint64_t frames, uint32_t channels, uint32_t sampleRate,
                   int32_t bitrate, int32_t vbrQuality, int32_t quality, const char* title,
                   const char* artist, const char* album, const char* comment, const char* path,
                   const ZBCancellation* cancel);
// The same file from samples read a block at a time; a failed read fails the export.
int32_t ZBWriteMP3FromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                             uint32_t sampleRate, int32_t bitrate, int32_t vbrQuality, int32_t quality,
                             const char* title, const char* artist, const char* album, const char* comment,
                             const char* path, const ZBCancellation* cancel);

// The integers ZBWriteAudioWAV stores at 16 or 24 bits, left-justified in 32 (as a reader of the file gets
// them), one of its blocks at a time: the blocks of at most 4,096 frames from the programme's first, in
// order, with the dither state running on from ZBDitherSeed of the WAV's path. ZBAudioExportBadSample for a
// sample the WAV could not store.
uint32_t ZBDitherSeed(const char* path);
int32_t ZBQuantizeBlock(const float* samples, uint64_t frames, uint32_t channels, uint32_t bits,
                        int32_t dither, uint32_t* state, int32_t* out);

// The same MP3 written as its programme arrives: opened with the settings above (the file must not exist),
// appended in pieces of any length, finished once (the LAME tag written, the file synchronised and kept).
// Closing a stream that was not finished removes its file. A file is the same to the byte as ZBWriteMP3's of
// the whole programme.
typedef struct ZBMP3Stream ZBMP3Stream;
int32_t ZBMP3StreamOpen(ZBMP3Stream** stream, uint32_t channels, uint32_t sampleRate, int32_t bitrate,
                        int32_t vbrQuality, int32_t quality, const char* title, const char* artist,
                        const char* album, const char* comment, const char* path);
int32_t ZBMP3StreamAppend(ZBMP3Stream* stream, const float* samples, uint64_t frames);
int32_t ZBMP3StreamFinish(ZBMP3Stream* stream);
void ZBMP3StreamClose(ZBMP3Stream* stream);
// Right after opening: the programme cut every `codecFrames` codec frames for `encoders` encoders side by
// side (the standard is 1,024 frames and one encoder per usable core, at most 8; one encoder taking it all on
// a single core), or 0 for one encoder taking it all. The file is the same for any number of encoders.
int32_t ZBMP3StreamSegments(ZBMP3Stream* stream, uint64_t codecFrames, uint32_t encoders);
// Seams so far that stayed at their nominal frame, and that moved forward to fit the bit reservoir.
void ZBMP3StreamSeams(const ZBMP3Stream* stream, int32_t* nominal, int32_t* moved);
// 1 when a failed append or finish was the segments' encoders or seams, not the file: one encoder over the
// whole programme can still write it.
int32_t ZBMP3StreamSegmentsFailed(const ZBMP3Stream* stream);
// Tests: while set, no seam of any segmented MP3 fits.
void ZBMP3BreakSeamsForTesting(int32_t broken);

#ifdef __cplusplus
}
#endif
