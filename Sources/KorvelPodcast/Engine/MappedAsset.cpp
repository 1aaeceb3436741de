#include "KorvelPodcast/Engine/MappedAsset.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace KorvelPodcast {

namespace {

// frames x channels x 4, or -1 when a factor is negative or the product leaves the signed 64-bit range.
std::int64_t expectedBytes(const PodcastCore::AudioAsset& asset) {
    std::int64_t samples = 0;
    std::int64_t bytes = 0;
    if (asset.frames < 0 || asset.channels < 0 ||
        __builtin_mul_overflow(asset.frames, asset.channels, &samples) ||
        __builtin_mul_overflow(samples, std::int64_t{4}, &bytes))
        return -1;
    return bytes;
}

// The asset's media file opened for reading and checked: a regular file of frames x channels x 4 bytes.
// Throws as MappedAsset's constructor says; returns the descriptor and the file's size.
std::pair<int, std::size_t> openChecked(const PodcastCore::AudioAsset& asset,
                                        const std::filesystem::path& root) {
    const std::filesystem::path path = root / "Media" / asset.filename;
    // Non-blocking, so that a FIFO at the path cannot hang the open; fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Base::FileIO::SystemError(errno, path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw Base::FileIO::SystemError(error, path.string());
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Base::FileIO::SystemError(EINVAL, path.string());
    }
    const std::int64_t expected = expectedBytes(asset);
    if (expected != static_cast<std::int64_t>(info.st_size)) {
        ::close(fd);
        throw PodcastCore::PodcastError("Audiodaten beschädigt: " + asset.name);
    }
    return {fd, static_cast<std::size_t>(info.st_size)};
}

} // namespace

MappedAsset::MappedAsset(PodcastCore::AudioAsset asset, const std::filesystem::path& root)
    : asset_(std::move(asset)) {
    const auto [fd, size] = openChecked(asset_, root);
    if (size == 0) { // nothing to map; an empty span
        ::close(fd);
        return;
    }
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (mapping == MAP_FAILED)
        throw Base::FileIO::SystemError(error, (root / "Media" / asset_.filename).string());
    bytes_ = mapping;
    size_ = size;
}

MappedAsset::~MappedAsset() {
    if (bytes_ != nullptr)
        ::munmap(const_cast<void*>(bytes_), size_);
}

AssetFile::AssetFile(PodcastCore::AudioAsset asset, const std::filesystem::path& root)
    : asset_(std::move(asset)) {
    fd_ = openChecked(asset_, root).first;
}

AssetFile::~AssetFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::int32_t AssetFile::read(void* self, std::uint64_t first, std::uint64_t frames, float* into) {
    auto* file = static_cast<AssetFile*>(self);
    const auto total = static_cast<std::uint64_t>(file->asset_.frames);
    const auto channels = static_cast<std::uint64_t>(file->asset_.channels);
    if (first > total || frames > total - first ||
        !Base::FileIO::readAt(file->fd_, into, static_cast<std::size_t>(frames * channels * 4),
                              static_cast<std::int64_t>(first * channels * 4))) {
        file->failed_ = true;
        return 0;
    }
    return 1;
}

} // namespace KorvelPodcast
