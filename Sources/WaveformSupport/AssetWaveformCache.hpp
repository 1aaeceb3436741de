// The identity of a media source for every waveform cache, and the coarse whole-file overview cache.
#pragma once

#include "Base/UUID.hpp"
#include "WaveformSupport/WaveformPeak.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace PodcastCore {
struct AudioAsset;
}

namespace WaveformSupport {

// The session folder in its standard form: absolute, "." and ".." resolved lexically, no trailing "/".
std::filesystem::path standardizedRoot(const std::filesystem::path& root);

// One audio asset of one session folder. A changed file name, length or channel count is a new key.
struct AssetWaveformKey {
    std::filesystem::path root;
    Base::UUID id;
    std::string filename;
    std::int64_t frames = 0;
    std::int64_t channels = 0;

    AssetWaveformKey() = default;
    AssetWaveformKey(const PodcastCore::AudioAsset& asset, const std::filesystem::path& root);

    bool operator==(const AssetWaveformKey& other) const {
        return root.native() == other.root.native() && id == other.id && filename == other.filename &&
               frames == other.frames && channels == other.channels;
    }
};

// A whole-file overview: peak i covers frames [i × framesPerPeak, (i + 1) × framesPerPeak).
struct AssetWaveform {
    std::int64_t frames = 0;
    std::int64_t framesPerPeak = 0;
    std::int64_t channels = 0;
    std::vector<WaveformPeak> peaks;

    bool operator==(const AssetWaveform&) const = default;
};

} // namespace WaveformSupport

template <> struct std::hash<WaveformSupport::AssetWaveformKey> {
    std::size_t operator()(const WaveformSupport::AssetWaveformKey& k) const noexcept;
};

namespace WaveformSupport {

// Overviews of the most recently used assets, at most `maxCachedAssets`. All state is guarded by one
// mutex that a read holds from start to end, so concurrent reads of one instance run one after another
// and a second read of the same asset finds the stored entry. Cancellation is the calling task's
// (Base::TaskScope).
class AssetWaveformCache {
  public:
    static AssetWaveformCache& shared();

    explicit AssetWaveformCache(std::int64_t maxCachedAssets);

    // Throws PodcastCore::PodcastError, std::system_error (file system) or Base::CancellationError.
    AssetWaveform read(const PodcastCore::AudioAsset& asset, const std::filesystem::path& root);

    std::int64_t maxCachedAssets() const { return maxCachedAssets_; }
    static constexpr std::uint32_t maxPeaks = 8192;

    // The cached keys, least recently used first.
    std::vector<AssetWaveformKey> order() const;

  private:
    void touch(const AssetWaveformKey& key);

    const std::int64_t maxCachedAssets_;
    mutable std::mutex mutex_;
    std::unordered_map<AssetWaveformKey, AssetWaveform> cache_;
    std::list<AssetWaveformKey> order_;
};

} // namespace WaveformSupport
