/*
 * Reduces the raw float samples of an audio asset to a small set of peaks and remembers the
 * results of recently used assets. A read first looks in the cache; on a miss it checks the media
 * file, streams it in chunks through a reducer and stores the finished overview. The map holds the
 * results and a list holds their keys from least to most recently used; both change under one
 * mutex and must contain the same keys.
 */
#include "WaveformSupport/AssetWaveformCache.hpp"

#include "AudioCore/WaveformPreview.hpp"
#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "WaveformSupport/WaveformFiles.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace WaveformSupport {

namespace fs = std::filesystem;
using PodcastCore::PodcastError;

namespace {

// Frees the reducer on every way out of read, exceptions included.
struct PreviewDeleter {
    void operator()(ZBWaveformPreview* p) const { ZBWaveformPreviewDestroy(p); }
};

} // namespace

AssetWaveformCache& AssetWaveformCache::shared() {
    static AssetWaveformCache instance(64);
    return instance;
}

// The lower limit of 1 matters for eviction: with 0, the result just stored would be thrown out at
// once.
AssetWaveformCache::AssetWaveformCache(std::int64_t maxCachedAssets)
    : maxCachedAssets_(std::clamp<std::int64_t>(maxCachedAssets, 1, 256)) {}

// A copy, oldest use first, so the caller can go through it without the lock.
std::vector<AssetWaveformKey> AssetWaveformCache::order() const {
    std::lock_guard lock(mutex_);
    return {order_.begin(), order_.end()};
}

// Takes no lock itself; read calls it with the mutex held. Removing before appending keeps each
// key in the list once. The search is linear, over no more than 256 stored keys.
void AssetWaveformCache::touch(const AssetWaveformKey& key) {
    order_.remove(key);
    order_.push_back(key);
}

AssetWaveform AssetWaveformCache::read(const PodcastCore::AudioAsset& asset, const fs::path& root) {
    // Held for the whole read: reads of one cache run one after another.
    std::lock_guard lock(mutex_);
    Base::checkTaskCancellation();
    // Checked before any path is built, so an invalid file name never reaches the file system.
    if (asset.frames < 1 || asset.frames > maximumSourceFrames ||
        (asset.channels != 1 && asset.channels != 2) || !isValidMediaName(asset.filename))
        throw PodcastError("Ungültige Audiodaten für die Wellenform.");
    AssetWaveformKey key(asset, root);
    // A hit returns before the file checks below, so it does not notice that the media file has
    // since changed or gone.
    if (auto it = cache_.find(key); it != cache_.end()) {
        touch(key);
        return it->second;
    }

    const std::int64_t frames = asset.frames;
    const std::int64_t channels = asset.channels;
    // Four bytes per sample: 48000 stereo frames must be exactly 384000 bytes.
    const std::int64_t expected = frames * channels * 4;
    const fs::path media = root / "Media" / asset.filename;
    const std::string damaged = "Audiodaten für die Wellenform fehlen oder sind beschädigt: " + asset.name;
    struct ::stat st;
    if (::lstat(media.c_str(), &st) != 0)
        throw Base::FileIO::SystemError(errno, media.string());
    // lstat describes a link itself, so a symbolic link fails the regular-file test even if its
    // target would fit.
    if (!S_ISREG(st.st_mode) || static_cast<std::int64_t>(st.st_size) != expected)
        throw PodcastError(damaged);

    // Division by 8192 rounded up, so no more than 8192 peaks are needed and the result is at
    // least 1. For 48000 frames it gives 6, hence 8000 peaks.
    const std::int64_t framesPerPeak = (frames + 8191) >> 13;
    // The reducer takes 32 bits; a larger number would be cut by the cast below.
    if (framesPerPeak > UINT32_MAX)
        throw PodcastError("Wellenformvorschau konnte nicht vorbereitet werden.");
    std::unique_ptr<ZBWaveformPreview, PreviewDeleter> reducer(ZBWaveformPreviewCreate(
        static_cast<uint32_t>(channels), static_cast<uint32_t>(framesPerPeak), maxPeaks));
    if (!reducer)
        throw PodcastError("Wellenformvorschau konnte nicht vorbereitet werden.");

    // Opened without following links and checked again on the descriptor, so that a file swapped in
    // after the check above is not read.
    File file = File::openRead(media);
    struct ::stat opened;
    if (::fstat(file.fd(), &opened) != 0)
        throw Base::FileIO::SystemError(errno, media.string());
    if (static_cast<std::int64_t>(opened.st_size) != expected)
        throw PodcastError(damaged);

    // Bounds memory whatever the asset's length: 65536 bytes for stereo. It also sets how often
    // cancellation is checked.
    constexpr std::int64_t chunkFrames = 8192;
    std::vector<float> buffer(static_cast<std::size_t>(chunkFrames * channels));
    for (std::int64_t done = 0; done < frames;) {
        Base::checkTaskCancellation();
        // The last chunk is shorter: 20000 frames are read as 8192, 8192 and 3616.
        const std::int64_t n = std::min(frames - done, chunkFrames);
        try {
            WaveformFiles::readInto(file, buffer.data(), static_cast<std::size_t>(n * channels * 4));
        } catch (const PodcastError&) {
            // Replaces the general read error with one that names the asset.
            throw PodcastError("Audiodatei endet vor den bestätigten Samples: " + asset.name);
        }
        if (!ZBWaveformPreviewPush(reducer.get(), buffer.data(), static_cast<uint32_t>(channels), 0,
                                   static_cast<uint32_t>(n)))
            throw PodcastError("Wellenformanalyse fehlgeschlagen.");
        done += n;
    }
    Base::checkTaskCancellation();

    const uint32_t count = ZBWaveformPreviewCount(reducer.get());
    std::vector<ZBWaveformPeak> peaks(count);
    const uint32_t copied = count == 0 ? 0 : ZBWaveformPreviewCopy(reducer.get(), 0, peaks.data(), count);
    // Missing peaks or a wrong frame total throw before anything is stored, so an incomplete
    // overview is never cached.
    if (copied < count || ZBWaveformPreviewFrames(reducer.get()) != static_cast<uint64_t>(frames))
        throw PodcastError("Unvollständige Wellenformvorschau.");

    AssetWaveform overview{frames, static_cast<std::int64_t>(ZBWaveformPreviewFramesPerPeak(reducer.get())),
                           channels, WaveformFiles::publicPeaks(peaks)};
    cache_.insert_or_assign(key, overview);
    // Puts the new key at the back, so eviction from the front reaches it last. With room for 64
    // assets, the 65th drops the one unused for longest.
    touch(key);
    while (static_cast<std::int64_t>(order_.size()) > maxCachedAssets_) {
        cache_.erase(order_.front());
        order_.pop_front();
    }
    return overview;
}

} // namespace WaveformSupport
