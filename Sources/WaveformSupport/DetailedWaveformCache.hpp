// Detailed waveforms of media windows at any zoom, kept as tiles of 1,024 peaks within a byte budget.
// Coarse tiles come from the on-disk peak index, fine tiles and the partial edge peaks from the media file.
#pragma once

#include "WaveformSupport/WaveformIndexBuilder.hpp"
#include "WaveformSupport/WaveformPeak.hpp"

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace WaveformSupport {

struct DetailedWaveform {
    std::int64_t firstFrame = 0;
    std::int64_t framesPerPeak = 0;
    std::int64_t channels = 0;
    std::int64_t requestedStart = 0;
    std::int64_t requestedEnd = 0;
    std::vector<WaveformPeak> peaks;

    bool operator==(const DetailedWaveform&) const = default;
};

struct DetailedWaveformStatistics {
    std::int64_t residentBytes = 0;
    std::int64_t tileCount = 0;
    std::int64_t rawWindowFramesRead = 0;

    bool operator==(const DetailedWaveformStatistics&) const = default;
};

// Tile `index` of a source at `bin` frames per peak: peaks 1,024 × index … 1,024 × index + 1,023.
struct TileKey {
    DetailedSource source;
    std::int64_t bin = 0;
    std::int64_t index = 0;

    bool operator==(const TileKey& other) const {
        return bin == other.bin && index == other.index && source == other.source;
    }
};

struct TileKeyHash {
    std::size_t operator()(const TileKey& key) const noexcept;
};

// State is touched only under the cache's mutex. A read releases it while it waits for a build, reads
// an index level or a raw window (those run on the reading thread, cancelled with its task), so other
// reads, statistics() and cancelBuilds() run in between. Builds run on the builder's low-priority
// worker, shared by all reads of a source, and are cancelled only by cancelBuilds(); a read whose task
// is cancelled still waits for the shared build to end and then fails with the cancellation error.
class DetailedWaveformCache {
  public:
    static DetailedWaveformCache& shared();

    explicit DetailedWaveformCache(std::int64_t maxBytes,
                                   WaveformIndexBuilder& builder = WaveformIndexBuilder::shared());
    virtual ~DetailedWaveformCache() = default;
    DetailedWaveformCache(const DetailedWaveformCache&) = delete;
    DetailedWaveformCache& operator=(const DetailedWaveformCache&) = delete;

    virtual DetailedWaveformStatistics statistics() const;
    // Cancels and forgets the builds and tiles of every other session folder.
    virtual void cancelBuilds(const std::filesystem::path& except);
    // Throws PodcastCore::PodcastError, std::system_error or Base::CancellationError.
    virtual DetailedWaveform read(const PodcastCore::AudioAsset& asset, const std::filesystem::path& root,
                                  const WaveformReadRequest& request);

    std::int64_t maxBytes() const { return maxBytes_; }
    static constexpr std::int64_t tilePeaks = 1'024;

  private:
    using Peaks = std::shared_ptr<const std::vector<WaveformPeak>>;
    struct Build {
        Base::UUID id;
        std::shared_ptr<IndexBuildTask> task;
    };
    struct Entry {
        Peaks peaks;
        std::list<TileKey>::iterator position;
    };

    Peaks tile(const TileKey& key);
    TileResult readIndexTile(const PeakIndex& index, const DetailedSource& source, std::int64_t start,
                             std::int64_t end, std::int64_t bin);
    void forgetIndex(const std::filesystem::path& folder, const DetailedSource& source);
    std::vector<WaveformPeak> raw(const DetailedSource& source, std::int64_t start, std::int64_t end,
                                  std::int64_t bin);
    void touch(Entry& entry); // under the mutex

    const std::int64_t maxBytes_;
    WaveformIndexBuilder& builder_;

    mutable std::mutex mutex_;
    std::unordered_map<TileKey, Entry, TileKeyHash> tiles_;
    std::list<TileKey> order_;
    std::unordered_map<DetailedSource, Build> building_;
    std::int64_t residentBytes_ = 0;
    std::int64_t rawFrames_ = 0;
};

} // namespace WaveformSupport
