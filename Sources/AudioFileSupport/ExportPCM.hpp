#pragma once

// One export work file (headerless interleaved float32, 1 or 2 channels): the point through which a rendered
// mix becomes delivered files. Derived work files and encoded outputs are written by the engine's export
// functions, which read it a block at a time, so a mix of hours is not held in memory; only a caller that
// needs the whole array at once (samples()) maps it, on first use. The engine's status codes become the
// user's German messages.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "PodcastDSP/Cancellation.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct ZBMP3Stream;

namespace AudioFileSupport {

// Frames [lowerBound, upperBound).
struct FrameRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;
    bool operator==(const FrameRange&) const = default;
};

struct ExportPeaks {
    double sample = 0;   // dBFS
    double truePeak = 0; // dBTP
    bool operator==(const ExportPeaks&) const = default;
};

class ExportPCM final {
  public:
    // Throws PodcastError "Ungültiges Export-PCM." for channels other than 1 or 2 or a rate below 1,
    // "Export-PCM ist leer oder beschädigt." for an empty file or one of a size that is no whole number of
    // frames, and the file system's error when the file cannot be opened (samples(): mapped).
    ExportPCM(const std::string& path, int channels, int sampleRate);
    // Only the first `wholeFrames` frames (a raw take may end in a torn frame); the file must hold them,
    // else "Export-PCM ist leer oder beschädigt.".
    ExportPCM(const std::string& path, int channels, int sampleRate, std::int64_t wholeFrames);
    ~ExportPCM();
    ExportPCM(const ExportPCM&) = delete;
    ExportPCM& operator=(const ExportPCM&) = delete;

    std::int64_t frames() const {
        return static_cast<std::int64_t>(bytes_ / (4 * static_cast<std::size_t>(channels_)));
    }
    // The whole file mapped (on the first call; thread-safe).
    const float* samples() const;
    // The interleaved frames [first, first + count) read into `into` (any thread); throws "Export-PCM ist
    // leer oder beschädigt." when the file no longer holds them (cut short under the export).
    void read(std::int64_t first, std::int64_t count, float* into) const;
    int channels() const { return channels_; }
    int sampleRate() const { return sampleRate_; }

    // Cuts `range` out of this 48 kHz file, converts it to `rate`, applies the channel mode (0 stereo,
    // 1 mono mix, 2 left, 3 right) and the linear gain into the new work file `to`.
    void prepare(const std::string& to, FrameRange range, int rate, std::uint32_t mode, double gain,
                 const ZBCancellation* cancel) const;
    // What prepare() checks when it would only copy: every sample of the first `frames` frames finite,
    // else the same error; cancellation is honoured.
    void ensureFinite(std::int64_t frames, const ZBCancellation* cancel) const;
    // The whole file with a channel mode and gain, no rate change.
    void remap(const std::string& to, std::uint32_t mode, double gain, const ZBCancellation* cancel) const;
    // Largest absolute sample in dBFS, at least -150.
    double samplePeak(const ZBCancellation* cancel) const;
    // Sample peak and true peak of the loudness analysis (-200 for digital silence).
    ExportPeaks peaks(const ZBCancellation* cancel) const;
    // Encodes the whole file as WAV, BWF or MP3 at `to`, which must not exist.
    void write(const std::string& to, const AudioExportSettings& settings, std::uint64_t timeReference,
               const ZBCancellation* cancel) const;

    // The German message of an export function's status (nothing for done); a cancelled job's is the
    // cancellation error.
    static void check(std::int32_t status, const ZBCancellation* cancel);

  private:
    // `body` over the interleaved samples of the first `frames` frames, a piece at a time; throws on
    // cancellation and as read() does.
    void eachPiece(std::int64_t frames, const ZBCancellation* cancel,
                   const std::function<void(const float*, std::size_t)>& body) const;
    // Frames [first, first + count) into `into`; false when the file does not hold them.
    bool readFrames(std::uint64_t first, std::uint64_t count, float* into) const;
    // A `ZBFrameReader` of the file, `self` being the ExportPCM; a failed read is remembered.
    static std::int32_t frameReader(void* self, std::uint64_t first, std::uint64_t frames, float* into);
    // After an engine function that read through frameReader: a failed read is the file cut short
    // ("Export-PCM ist leer oder beschädigt."), unless the job was cancelled.
    void throwIfUnread(const ZBCancellation* cancel) const;
    // throwIfUnread(), then check().
    void checkRead(std::int32_t status, const ZBCancellation* cancel) const;

    std::string path_;
    int fd_ = -1;
    mutable std::once_flag mapped_;
    mutable std::atomic<bool> unread_{false};
    mutable const void* storage_ = nullptr;
    std::size_t bytes_ = 0;
    int channels_ = 0;
    int sampleRate_ = 0;
};

// The MP3 that ExportPCM::write makes of a whole file, written as the programme arrives (channels 1 or 2 at
// the settings' rate). The file at `to` must not exist; it stays only once finish() succeeded.
class ExportMP3Stream final {
  public:
    ExportMP3Stream(const std::string& to, const AudioExportSettings& settings, int channels,
                    const ZBCancellation* cancel);
    ~ExportMP3Stream();
    ExportMP3Stream(const ExportMP3Stream&) = delete;
    ExportMP3Stream& operator=(const ExportMP3Stream&) = delete;

    void append(const float* samples, std::int64_t frames);
    void finish();
    // After a failed append or finish: the segments' encoders or seams failed, not the file, so the whole
    // file written at once (one encoder then) still succeeds.
    bool segmentsFailed() const;

  private:
    ::ZBMP3Stream* stream_ = nullptr;
    const ZBCancellation* cancel_;
};

} // namespace AudioFileSupport
