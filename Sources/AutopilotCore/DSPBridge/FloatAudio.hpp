#pragma once

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Review/AutopilotRecords.hpp"
#include "PodcastCore/Review/GainPoint.hpp"
#include "PodcastCore/Review/ShowPreset.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace AutopilotCore {

// A raw float32 work file (headerless, little-endian, interleaved, 48 kHz) or sample buffer, immutable
// after creation, with the wrappers through which jobs run the engine's analyses on it. Files are mapped,
// never copied. Wrappers throw PodcastError with their German message, or Base::CancellationError when the
// token or the task was cancelled.
class FloatAudio final {
  public:
    // Throws "Ungültiges Analyseformat." for channels other than 1 or 2 (before touching the file), the
    // file's own error (std::system_error) when it cannot be read, and "Float-Cache beschädigt." for an
    // empty file or one whose size is not a multiple of 4 x channels.
    // `populate` maps every page at once, for a caller that is about to read the whole file.
    FloatAudio(const std::filesystem::path& url, int channels, bool populate = false);
    // Copies interleaved samples; throws "Ungültiges PCM-Format." unless channels is 1 or 2 and the
    // count is positive and a multiple of channels.
    FloatAudio(const std::vector<float>& samples, int channels);
    ~FloatAudio();
    FloatAudio(const FloatAudio&) = delete;
    FloatAudio& operator=(const FloatAudio&) = delete;

    std::span<const std::byte> data() const { return {static_cast<const std::byte*>(bytes_), size_}; }
    const float* samples() const { return static_cast<const float*>(bytes_); }
    int channels() const { return channels_; }
    std::int64_t frames() const {
        return static_cast<std::int64_t>(size_ / (4 * static_cast<size_t>(channels_)));
    }

    template <typename F> decltype(auto) withSamples(F&& body) const { return body(samples()); }

    PodcastCore::LoudnessMeasurement loudness(const PipelineCancellation& cancel) const;
    // The same figures of a work file read a piece at a time, never mapped whole; throws as the constructor
    // does.
    static PodcastCore::LoudnessMeasurement loudness(const std::filesystem::path& url, int channels,
                                                     const PipelineCancellation& cancel);
    // Mono only ("Sprecheranalyse erwartet Mono."). A second marked in `bleed` (one entry per second from
    // the start) holds another speaker: like a quiet one, it gives no new gain.
    std::vector<PodcastCore::GainPoint> voiceGain(const PodcastCore::ShowPreset& preset,
                                                  const PipelineCancellation& cancel,
                                                  std::span<const std::uint8_t> bleed = {}) const;
    // The same points from a mono work file read a second at a time, never mapped whole; throws as the
    // constructor does too.
    static std::vector<PodcastCore::GainPoint> voiceGain(const std::filesystem::path& url,
                                                         const PodcastCore::ShowPreset& preset,
                                                         const PipelineCancellation& cancel,
                                                         std::span<const std::uint8_t> bleed = {});
    // At most 479,999,999 frames; the points are thinned to where the gain changes.
    std::vector<PodcastCore::GainPoint> peakGain(double gainDB, double ceiling,
                                                 const PipelineCancellation& cancel) const;
    // The same points from a work file read a stretch at a time, never mapped whole; throws as the
    // constructor does.
    static std::vector<PodcastCore::GainPoint> peakGain(const std::filesystem::path& url, int channels,
                                                        double gainDB, double ceiling,
                                                        const PipelineCancellation& cancel);
    // This mono file moved and stretched onto another timeline, written to `url`.
    void resample(const std::filesystem::path& url, std::int64_t frames, double offset, double ratio,
                  const PipelineCancellation& cancel) const;
    // The same file from the mono work file `from` read a block at a time, never mapped whole.
    static void resample(const std::filesystem::path& from, const std::filesystem::path& url,
                         std::int64_t frames, double offset, double ratio,
                         const PipelineCancellation& cancel);
    // The frames of a work file, checked as the constructor checks it.
    static std::int64_t framesOf(const std::filesystem::path& url, int channels);
    void writeWAV(const std::filesystem::path& url, const PipelineCancellation& cancel) const;
    // The same WAV from the work file `from` read a block at a time, never mapped whole.
    static void writeWAV(const std::filesystem::path& from, int channels, const std::filesystem::path& url,
                         const PipelineCancellation& cancel);
    // At most 2,048 bucket peaks of all channels.
    std::vector<float> waveform() const;
    // The same peaks of a work file read in blocks, never mapped whole; throws as the constructor does.
    static std::vector<float> waveform(const std::filesystem::path& url, int channels);

  private:
    static void wavWritten(std::int32_t code, const PipelineCancellation& cancel);

    const void* bytes_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    int channels_ = 1;
    std::vector<float> owned_;
};

// A work file open for reading a stretch at a time (pread, from any thread at once), checked as the
// FloatAudio constructor checks it and throwing as it does: the source of a frame reader.
class FloatFile final {
  public:
    FloatFile(const std::filesystem::path& url, int channels);
    ~FloatFile();
    FloatFile(const FloatFile&) = delete;
    FloatFile& operator=(const FloatFile&) = delete;

    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    // A `ZBFrameReader` of the file, `self` being the FloatFile.
    static std::int32_t read(void* self, std::uint64_t first, std::uint64_t frames, float* into);

  private:
    int fd_ = -1;
    int channels_ = 1;
    std::int64_t frames_ = 0;
};

// A work file read a window at a time into memory of its own, by one thread, for an analysis that reads
// stretches of it one after another: a stretch outside the window reads the next `length` frames from its
// first on (no more than the stretch when `length` is 0), and `behind` frames before it.
class FloatWindow final {
  public:
    explicit FloatWindow(std::shared_ptr<const FloatFile> file, std::int64_t length = 262144,
                         std::int64_t behind = 0);

    int channels() const { return file_->channels(); }
    std::int64_t frames() const { return file_->frames(); }
    // Frames [first, end), 0 <= first < end <= frames(), valid until the next call; throws "Float-Cache
    // beschädigt." when they cannot be read (the file cut short).
    const float* at(std::int64_t first, std::int64_t end);

  private:
    std::shared_ptr<const FloatFile> file_;
    std::int64_t length_;
    std::int64_t behind_;
    std::int64_t first_ = 0;
    std::int64_t end_ = 0;
    std::vector<float> buffer_;
};

// Offset, speed ratio and confidence of a target recording against a reference.
struct Alignment {
    double offset = 0;
    double ratio = 1;
    double confidence = 0;
    double residual = 0;
    bool accepted = false;

    bool operator==(const Alignment&) const = default;

    // Throws "Sync-Analyse fehlgeschlagen." (or the cancellation error) when the engine fails.
    static Alignment estimate(const FloatAudio& reference, const FloatAudio& target,
                              const PodcastCore::ShowPreset& preset, const PipelineCancellation& cancel);
    // The same from two mono work files read a window at a time, never mapped whole; throws as the
    // FloatAudio constructor does too.
    static Alignment estimate(const std::filesystem::path& reference, const std::filesystem::path& target,
                              const PodcastCore::ShowPreset& preset, const PipelineCancellation& cancel);
};

} // namespace AutopilotCore
