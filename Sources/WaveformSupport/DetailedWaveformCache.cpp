/*
 * Cuts a requested media window into fixed tiles, fetches each from memory, the peak index or the
 * media file, and then recomputes the edge peaks that the window covers only in part. read()
 * drives this; tile() does the lookup, the shared build, the fallback to raw samples and the
 * eviction. The tile map, the recency list and the byte count change together under the mutex,
 * while file work runs outside it. Because the lock is dropped in between, tile() looks its key up
 * again before it stores.
 */
#include "WaveformSupport/DetailedWaveformCache.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>

namespace WaveformSupport {

namespace fs = std::filesystem;
using PodcastCore::PodcastError;

namespace {

constexpr std::int64_t indexTileMinimumBin = 128;
constexpr std::int64_t indexTileMinimumFrames = 262'144;

// The lower bound is 1,024 peaks of 16 bytes, one full tile, so the tile just stored fits even the
// smallest budget. A request for 100 bytes becomes 16,384.
std::int64_t clampBudget(std::int64_t bytes) {
    return std::clamp<std::int64_t>(bytes, 16'384, 268'435'456);
}

} // namespace

std::size_t TileKeyHash::operator()(const TileKey& key) const noexcept {
    std::size_t h = std::hash<DetailedSource>{}(key.source);
    h = h * 1000003u ^ std::hash<std::int64_t>{}(key.bin);
    return h * 1000003u ^ std::hash<std::int64_t>{}(key.index);
}

DetailedWaveformCache& DetailedWaveformCache::shared() {
    static DetailedWaveformCache instance(33'554'432);
    return instance;
}

DetailedWaveformCache::DetailedWaveformCache(std::int64_t maxBytes, WaveformIndexBuilder& builder)
    : maxBytes_(clampBudget(maxBytes)), builder_(builder) {}

DetailedWaveformStatistics DetailedWaveformCache::statistics() const {
    std::lock_guard lock(mutex_);
    return {residentBytes_, static_cast<std::int64_t>(tiles_.size()), rawFrames_};
}

// The splice moves the node without invalidating entry.position, so the map needs no update.
void DetailedWaveformCache::touch(Entry& entry) {
    order_.splice(order_.end(), order_, entry.position);
}

void DetailedWaveformCache::cancelBuilds(const fs::path& except) {
    // An empty root keeps nothing (the quit cancels everything).
    const fs::path keep = except.empty() ? fs::path() : standardizedRoot(except);
    std::lock_guard lock(mutex_);
    for (auto it = building_.begin(); it != building_.end();) {
        if (it->first.key.root.native() != keep.native()) {
            it->second.task->cancel();
            it = building_.erase(it);
        } else {
            ++it;
        }
    }
    // List and map hold the same keys, so the lookup hits. Peaks already handed out live on
    // through their shared pointer.
    for (auto it = order_.begin(); it != order_.end();) {
        if (it->source.key.root.native() != keep.native()) {
            auto entry = tiles_.find(*it);
            residentBytes_ -= static_cast<std::int64_t>(entry->second.peaks->size()) * 16;
            tiles_.erase(entry);
            it = order_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<WaveformPeak> DetailedWaveformCache::raw(const DetailedSource& source, std::int64_t start,
                                                     std::int64_t end, std::int64_t bin) {
    TileResult result = WaveformFiles::raw(source, start, end, bin);
    std::lock_guard lock(mutex_);
    rawFrames_ += result.rawFrames;
    return std::move(result.peaks);
}

TileResult DetailedWaveformCache::readIndexTile(const PeakIndex& index, const DetailedSource& source,
                                                std::int64_t start, std::int64_t end, std::int64_t bin) {
    // Walks from the last level back and takes the first whose bin is not above the wanted one.
    // That is the coarsest usable level as long as the manifest lists its bins in ascending order.
    const PeakLevel* level = nullptr;
    for (auto it = index.manifest.levels.rbegin(); it != index.manifest.levels.rend(); ++it)
        if (it->bin <= bin) {
            level = &*it;
            break;
        }
    // Merging needs a whole multiple; otherwise a record would straddle two output peaks, so the
    // samples are read instead.
    if (level == nullptr || bin % level->bin != 0)
        return WaveformFiles::raw(source, start, end, bin);
    // For bin 1,024 on a level of bin 256, tile 1 runs from frame 1,048,576 to 2,097,152: factor
    // 4, records 4,096 to 8,191, read from byte 65,536 and merged into 1,024 peaks.
    const std::int64_t factor = bin / level->bin;
    const std::int64_t i0 = start / level->bin;
    const std::int64_t i1 = (end - 1) / level->bin;
    File file = File::openRead(index.directory / level->file);
    file.seek(i0 * 16);
    auto records =
        WaveformFiles::decode(WaveformFiles::read(file, static_cast<std::size_t>((i1 - i0 + 1) * 16)));
    return TileResult{WaveformFiles::publicPeaks(WaveformFiles::merge(records, factor)), 0};
}

void DetailedWaveformCache::forgetIndex(const fs::path& folder, const DetailedSource& source) {
    // Only an index that still belongs to this content is deleted: a build for newer content of the same
    // asset may have replaced the folder meanwhile, and its index must stay.
    struct ::stat st;
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    const fs::path manifestPath = folder / "index.json";
    try {
        File file = File::openRead(manifestPath);
        struct ::stat opened;
        // The size is bounded before the buffer is allocated; a manifest above the limit is not
        // read and falls through to the deletion.
        if (::fstat(file.fd(), &opened) == 0 && opened.st_size >= 0 &&
            static_cast<std::uint64_t>(opened.st_size) <= maximumManifestBytes) {
            std::string text(static_cast<std::size_t>(opened.st_size), '\0');
            WaveformFiles::readInto(file, text.data(), text.size());
            PeakManifest manifest = PeakManifest::decode(text);
            if (manifest.frames != source.key.frames || manifest.channels != source.key.channels ||
                !(manifest.stamp == source.stamp))
                return;
        }
    } catch (...) {
        // Unreadable: it cannot serve anyone, so it goes.
    }
    ::unlink(manifestPath.c_str());
}

DetailedWaveformCache::Peaks DetailedWaveformCache::tile(const TileKey& key) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = tiles_.find(key); it != tiles_.end()) {
            touch(it->second);
            return it->second.peaks;
        }
    }
    const DetailedSource& source = key.source;
    const std::int64_t b = key.bin;
    const std::int64_t s = tilePeaks * key.index * b;
    const std::int64_t e = std::min(s + tilePeaks * b, source.key.frames);

    std::vector<WaveformPeak> peaks;
    // A full tile at bin 256 spans exactly 262,144 frames and is still reduced from samples; at
    // bin 512 it spans 524,288 and goes through the index. A short last tile can stay under the
    // limit.
    if (b >= indexTileMinimumBin && e - s > indexTileMinimumFrames) {
        Build build;
        {
            std::lock_guard lock(mutex_);
            auto it = building_.find(source);
            // The first read submits the build under the lock and later ones share its task. The
            // entry stays after success, so further tiles wait on the same task.
            if (it == building_.end())
                it = building_.emplace(source, Build{Base::UUID::random(), builder_.submit(source)}).first;
            build = it->second;
        }
        std::optional<fs::path> folder;
        bool fallBack = false;
        try {
            // The shared build is awaited to its end even when this request is cancelled meanwhile.
            PeakIndex index = build.task->wait();
            folder = index.directory;
            Base::checkTaskCancellation();
            TileResult result = readIndexTile(index, source, s, e, b);
            peaks = std::move(result.peaks);
            std::lock_guard lock(mutex_);
            rawFrames_ += result.rawFrames;
        } catch (const Base::CancellationError&) {
            throw;
        } catch (...) {
            fallBack = true;
        }
        if (fallBack) {
            if (folder)
                forgetIndex(*folder, source);
            {
                std::lock_guard lock(mutex_);
                // The failed build may have been replaced while this read waited; the id keeps a
                // newer one from being dropped.
                auto it = building_.find(source);
                if (it == building_.end() || it->second.id == build.id)
                    building_.erase(source);
            }
            peaks = raw(source, s, e, b);
        }
    } else {
        peaks = raw(source, s, e, b);
    }

    Base::checkTaskCancellation();
    std::lock_guard lock(mutex_);
    // Another read may have stored this tile while the lock was free. Its peaks are kept and this
    // copy is dropped, so no key is listed or counted twice.
    auto it = tiles_.find(key);
    if (it == tiles_.end()) {
        auto stored = std::make_shared<const std::vector<WaveformPeak>>(std::move(peaks));
        order_.push_back(key);
        it = tiles_.emplace(key, Entry{stored, std::prev(order_.end())}).first;
        residentBytes_ += static_cast<std::int64_t>(stored->size()) * 16;
    } else {
        touch(it->second);
    }
    // Taken before the eviction, so the result does not depend on its entry staying cached.
    Peaks result = it->second.peaks;
    while (residentBytes_ > maxBytes_ && !order_.empty()) {
        auto victim = tiles_.find(order_.front());
        residentBytes_ -= static_cast<std::int64_t>(victim->second.peaks->size()) * 16;
        tiles_.erase(victim);
        order_.pop_front();
    }
    return result;
}

DetailedWaveform DetailedWaveformCache::read(const PodcastCore::AudioAsset& asset, const fs::path& root,
                                             const WaveformReadRequest& request) {
    Base::checkTaskCancellation();
    DetailedSource source(asset, root);
    const std::int64_t start = request.start, end = request.end, b = request.framesPerPeak;
    // b < 1 is tested before the division, which therefore never sees zero.
    if (start < 0 || start >= end || end > asset.frames || b < 1 || b > 65'536 ||
        !std::has_single_bit(static_cast<std::uint64_t>(b)) || (end - start - 1) / b > 65'535)
        throw PodcastError("Ungültiger Wellenformausschnitt.");
    // Frames 1,000 to 5,000 at bin 1,024 give first 0, last 4 and five peaks; the result then
    // begins at frame 0, before the requested start.
    const std::int64_t first = start / b, last = (end - 1) / b, n = last - first + 1;

    std::vector<WaveformPeak> peaks;
    peaks.reserve(static_cast<std::size_t>(n));
    for (std::int64_t t = first / tilePeaks; t <= last / tilePeaks; ++t) {
        Peaks p = tile(TileKey{source, b, t});
        // Positions within the tile: with first 1,000 and last 1,100, tile 0 gives its peaks 1,000
        // to 1,023 and tile 1 its peaks 0 to 76.
        const std::int64_t base = tilePeaks * t;
        const std::int64_t from = std::max(first, base) - base;
        const std::int64_t to = std::min(base + static_cast<std::int64_t>(p->size()), last + 1) - base;
        if (from >= to)
            throw PodcastError("Unvollständiger Wellenformausschnitt.");
        peaks.insert(peaks.end(), p->begin() + from, p->begin() + to);
    }

    // Tiles cover whole bins, so an edge peak would include samples outside the window. For frames
    // 1,000 to 5,000 at bin 1,024, the ranges 1,000 to 1,024 and 4,096 to 5,000 are reduced again,
    // each to one peak.
    if (first * b < start)
        peaks.front() = raw(source, start, std::min((first + 1) * b, end), b).front();
    if (n > 1 && end < (last + 1) * b)
        peaks.back() = raw(source, last * b, end, b).front();
    // A single bin that starts on its boundary but ends early is met by neither case above.
    if (n == 1 && first * b == start && end < (first + 1) * b)
        peaks.front() = raw(source, start, end, b).front();

    Base::checkTaskCancellation();
    return DetailedWaveform{first * b, b, asset.channels, start, end, std::move(peaks)};
}

} // namespace WaveformSupport
