#pragma once

// Read-only access to an asset's session media float file (<root>/Media/<filename>: headerless interleaved
// native float32 at 48 kHz). The file is memory-mapped once, never read into memory, and unmapped when the
// object goes; it never changes in between, so the render thread may read it while other threads hold it.

#include "PodcastCore/Session/AudioTimeline.hpp"

#include <cstddef>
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

} // namespace KorvelPodcast
