#pragma once

// Read-only access to an asset's session media float file (<root>/Media/<filename>: headerless interleaved
// native float32 at 48 kHz). The file is memory-mapped once, never read into memory, and unmapped when the
// object goes; it never changes in between, so the render thread may read it while other threads hold it.
//
// No Qt here, as in the whole playback bridge. AssetFile reads the same file by pread, for the offline mix.

#include "PodcastCore/Session/AudioTimeline.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace KorvelPodcast {

class MappedAsset final {
  public:
    // Throws the file system's error (std::system_error) when the file cannot be opened or mapped, and
    // PodcastError "Audiodaten beschädigt: " + name when its length is not frames x channels x 4.
    MappedAsset(PodcastCore::AudioAsset asset, const std::filesystem::path& root);
    ~MappedAsset();

    MappedAsset(const MappedAsset&) = delete;
    MappedAsset& operator=(const MappedAsset&) = delete;

    const PodcastCore::AudioAsset& asset() const { return asset_; }
    std::span<const std::byte> data() const { return {static_cast<const std::byte*>(bytes_), size_}; }
    const float* samples() const { return static_cast<const float*>(bytes_); }

  private:
    PodcastCore::AudioAsset asset_;
    const void* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// The same file open for reading a stretch at a time (pread, from the export's threads at once), checked
// as MappedAsset checks it: the source of a clip's frame reader in an offline mix, which then never maps
// the media whole. A read that fails or leaves the file is remembered for the failure's text.
class AssetFile final {
  public:
    AssetFile(PodcastCore::AudioAsset asset, const std::filesystem::path& root);
    ~AssetFile();

    AssetFile(const AssetFile&) = delete;
    AssetFile& operator=(const AssetFile&) = delete;

    const PodcastCore::AudioAsset& asset() const { return asset_; }
    bool failed() const { return failed_.load(); }
    // A `ZBFrameReader`, `self` being the AssetFile.
    static std::int32_t read(void* self, std::uint64_t first, std::uint64_t frames, float* into);

  private:
    PodcastCore::AudioAsset asset_;
    int fd_ = -1;
    std::atomic<bool> failed_{false};
};

} // namespace KorvelPodcast
