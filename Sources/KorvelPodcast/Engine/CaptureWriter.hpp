#pragma once

// The consumer side of a recording: starts the recording journal, owns the capture ring, one raw take file
// and one live waveform per armed track, and on its own serial queue drains the ring every 20 ms and
// publishes live waveform updates at most 30 times a second. The drained frames go to a file thread that
// appends them to the take files, which a sync thread synchronises once a second, so a disk that stalls in
// write or fsync fills memory in front of the files (up to spillSeconds) before it fills the ring. Finishing
// drains the rest, turns the ring's failure code into a German text, closes the files, marks the journal and
// hands back the recorded takes. Created and read (meters) on the main thread.
//
// Held by shared_ptr. The serial queue is a FIFO plus a timer; a drain pass takes at most a ring's worth, feeds the
// waveforms and hands the frames in one batch to the file thread. Beyond spillSeconds the drain leaves them in the
// ring, which then overflows. The sync thread is asked only while no sync runs, so neither a backlog nor a stalled
// disk holds up the drain; finishing waits for the file thread, then the sync thread, then closes. The journal
// folder is synchronised after the take files are created. On overflow every take keeps overflowFrame beside the
// failure text (take records, recovery and the status line name it). The take file layer asks Base::FileIO's fault
// hook before each append and sync; Tests/RecordingEngineTests kills the recorder in a child process and fills the
// disk with RLIMIT_FSIZE.

#include "AudioCore/CaptureRing.h"
#include "AudioCore/RawCaptureFile.h"
#include "KorvelPodcast/Engine/ChannelLevel.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Storage/RecordingArchive.hpp"
#include "PodcastCore/Storage/RecordingWaveform.hpp"
#include "WaveformSupport/TakeWaveform.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KorvelPodcast {

// Runs work on the main thread (the app posts a queued Qt call; tests run their own queue).
using MainExecutor = std::function<void(std::function<void()>)>;
// Seconds of an uptime clock (steady_clock in the app).
using UptimeClock = std::function<double()>;
double systemUptime();

// One writer thread: a FIFO of work plus one repeating timer, woken by sleep_until.
class SerialQueue;

// Owner of one raw take file.
class RawTakeFile final {
  public:
    // Throws PodcastError "Aufnahmedatei kann nicht erstellt werden: " + file name.
    RawTakeFile(const std::string& url, std::int64_t channels);
    ~RawTakeFile();
    RawTakeFile(const RawTakeFile&) = delete;
    RawTakeFile& operator=(const RawTakeFile&) = delete;
    ZBRawCaptureFile* handle() const { return handle_; }

  private:
    ZBRawCaptureFile* handle_ = nullptr;
};

// Owner of one capture ring.
class CaptureRing final {
  public:
    // Throws PodcastError "Aufnahmepuffer kann nicht erstellt werden."
    CaptureRing(const std::vector<std::uint32_t>& map, std::uint32_t capacity, std::uint32_t sampleRate);
    ~CaptureRing();
    CaptureRing(const CaptureRing&) = delete;
    CaptureRing& operator=(const CaptureRing&) = delete;
    ZBCaptureQueue* handle() const { return handle_; }
    std::uint32_t capacity() const { return capacity_; }

  private:
    ZBCaptureQueue* handle_ = nullptr;
    std::uint32_t capacity_ = 0;
};

struct CaptureEnvironment {
    MainExecutor main;
    UptimeClock uptime; // systemUptime when empty
};

class CaptureWriter final : public std::enable_shared_from_this<CaptureWriter> {
  public:
    using PreviewHandler = std::function<void(std::vector<PodcastCore::RecordingWaveformUpdate>)>;
    using Completion =
        std::function<void(std::vector<PodcastCore::RecordedTakeSource>, std::optional<std::string>)>;

    static constexpr std::uint32_t drainFrames = 4096;
    static constexpr std::chrono::milliseconds drainPeriod{20};
    // Drained frames the file thread may hold before the drain leaves them in the ring (at most 128 MiB).
    static constexpr double spillSeconds = 8;

    // Throws the journal's errors, "Aufnahmepuffer kann nicht erstellt werden.", or (after marking the
    // journal completed with "Vorbereitung fehlgeschlagen: " + message) a take file's or waveform's error.
    static std::shared_ptr<CaptureWriter> create(const std::vector<PodcastCore::Track>& tracks,
                                                 double sampleRate, const std::string& root,
                                                 std::int64_t position, PreviewHandler onPreview,
                                                 CaptureEnvironment environment);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Starts the drain timer.
    void start();
    // Moves the journal's start position (saved on the writer queue).
    void alignStart(std::int64_t start);
    // The completion runs on the main executor.
    void finish(Completion completion);
    // Finishes on the writer queue and waits for it there, without the main thread's hop.
    std::pair<std::vector<PodcastCore::RecordedTakeSource>, std::optional<std::string>> finishAndWait();

    std::map<std::string, ChannelLevel> levels() const;
    std::pair<float, float> rms() const;
    const CaptureRing& storage() const { return *storage_; }
    const PodcastCore::RecordingManifest& startingManifest() const { return startingManifest_; }
    // Whole frames of each take known to be on the disk (after the last successful sync); any thread.
    std::vector<std::uint64_t> syncedFrames() const;
    // The most frames the ring held before a drain, since creation; any thread.
    std::uint64_t largestBacklog() const { return largestBacklog_.load(std::memory_order_relaxed); }
    // The longest sync of all take files so far, in uptime seconds; any thread.
    double longestSync() const { return longestSync_.load(std::memory_order_relaxed); }
    // The most drained frames waiting for the file thread, since creation; any thread.
    std::uint64_t largestSpill() const { return largestSpill_.load(std::memory_order_relaxed); }
    // Runs work on the writer queue, in order with the drains (tests stall the writer with it).
    void perform(std::function<void()> work);

  private:
    struct TakeWriter {
        PodcastCore::RecordingTake take;
        std::unique_ptr<RawTakeFile> file;
        std::uint32_t offset = 0;
        std::unique_ptr<WaveformSupport::TakeWaveform> waveform;
    };
    struct MeterEntry {
        std::string trackID;
        std::uint32_t first = 0;
        std::int64_t channels = 1;
    };

    CaptureWriter() = default;
    void drain(bool finishing);
    // On the file thread: appends drained frames (channelCount_ floats each) to every take file.
    void appendFiles(const std::vector<float>& frames);
    // On the file thread: asks the sync thread to synchronise every take file up to what is written now.
    void requestSync();
    void syncFiles(const std::vector<std::uint64_t>& frames);
    void waitForFiles();
    void publishPreview(bool force);
    void fail(std::string text);
    std::pair<std::vector<PodcastCore::RecordedTakeSource>, std::optional<std::string>> finishOnQueue();

    std::unique_ptr<CaptureRing> storage_;
    std::shared_ptr<SerialQueue> queue_;
    // The take files' appends run here and their syncs beside them, so a slow disk never holds up the
    // drain of the ring, nor a sync the appends.
    std::shared_ptr<SerialQueue> fileQueue_;
    std::shared_ptr<SerialQueue> syncQueue_;
    std::atomic<bool> syncing_{false};
    std::atomic<bool> syncFailed_{false};
    // Set once by the file thread (after writeFailure_), read by the drain.
    std::atomic<bool> writeFailed_{false};
    std::string writeFailure_;
    std::atomic<std::uint64_t> spilled_{0};
    std::mutex spareMutex_;
    std::vector<std::vector<float>> spare_;
    std::uint64_t spillLimit_ = 0;
    std::atomic<std::uint64_t> largestSpill_{0};
    std::vector<TakeWriter> files_;
    std::vector<float> output_;
    std::optional<std::string> failure_;
    std::uint32_t channelCount_ = 0;
    PreviewHandler onPreview_;
    double lastPreviewTime_ = 0;
    double lastSyncTime_ = 0;
    std::string root_;
    PodcastCore::RecordingManifest manifest_;
    PodcastCore::RecordingManifest startingManifest_;
    std::vector<MeterEntry> meterMap_;
    CaptureEnvironment environment_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> synced_;
    bool finished_ = false;
    std::uint64_t drained_ = 0;
    std::atomic<std::uint64_t> largestBacklog_{0};
    std::atomic<double> longestSync_{0};
};

// The German text of a ring failure code, with the partial-recording sentence; none for 0.
std::optional<std::string> captureFailureText(std::int32_t code);

} // namespace KorvelPodcast
