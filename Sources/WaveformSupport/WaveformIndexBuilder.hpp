// Hands out the current peak index of a media source: the one on disk when it is still valid, else a
// fresh one built from the media file into a temporary folder and moved into place.
#pragma once

#include "WaveformSupport/WaveformFiles.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace WaveformSupport {

// One queued or running index build, shared by every request for its source.
class IndexBuildTask {
  public:
    explicit IndexBuildTask(DetailedSource source) : source_(std::move(source)) {}

    const DetailedSource& source() const { return source_; }
    // Asks the build to stop at its next check; it then ends with Base::CancellationError.
    void cancel() { stop_.request_stop(); }
    // Blocks until the build has ended, whoever waits and whether or not the waiter was cancelled;
    // returns its index or rethrows its error.
    PeakIndex wait() const;
    bool finished() const;

  private:
    friend class WaveformIndexBuilder;
    void finish(std::optional<PeakIndex> index, std::exception_ptr error);

    const DetailedSource source_;
    std::stop_source stop_;
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    bool finished_ = false;
    std::optional<PeakIndex> index_;
    std::exception_ptr error_;
};

// Builds run strictly one after another under the builder's own mutex. Queued builds run on one
// worker thread of low priority (nice 10), started on the first `submit`.
class WaveformIndexBuilder {
  public:
    static WaveformIndexBuilder& shared();

    WaveformIndexBuilder() = default;
    ~WaveformIndexBuilder();
    WaveformIndexBuilder(const WaveformIndexBuilder&) = delete;
    WaveformIndexBuilder& operator=(const WaveformIndexBuilder&) = delete;

    // Runs on the calling thread; cancellation is the calling task's (Base::TaskScope). Throws
    // PodcastError, std::system_error or Base::CancellationError.
    PeakIndex build(const DetailedSource& source);
    // The index in `folder` when it passes the acceptance rules for `source`; else throws.
    static PeakIndex load(const std::filesystem::path& folder, const DetailedSource& source);

    // The levels an index of `frames` frames gets: level 0 of the smallest bin 128 × 16^k with at most
    // 4,194,304 records, then 16 times coarser while the last level has more than 1,024 records.
    static std::vector<PeakLevel> levelPlan(std::int64_t frames);

    // Queues a build for the worker thread.
    std::shared_ptr<IndexBuildTask> submit(const DetailedSource& source);

    // Indexes written and published so far (loads of a current index do not count).
    std::int64_t indexesWritten() const;

  private:
    void work();

    mutable std::mutex buildMutex_;
    std::atomic<std::int64_t> written_{0};

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::shared_ptr<IndexBuildTask>> queue_;
    std::shared_ptr<IndexBuildTask> running_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace WaveformSupport
