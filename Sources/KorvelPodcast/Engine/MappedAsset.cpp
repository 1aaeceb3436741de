#include "KorvelPodcast/Engine/MappedAsset.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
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

} // namespace

MappedAsset::MappedAsset(PodcastCore::AudioAsset asset, const std::filesystem::path& root)
    : asset_(std::move(asset)) {
    const std::filesystem::path path = root / "Media" / asset_.filename;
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
    const std::int64_t expected = expectedBytes(asset_);
    if (expected != static_cast<std::int64_t>(info.st_size)) {
        ::close(fd);
        throw PodcastCore::PodcastError("Audiodaten beschädigt: " + asset_.name);
    }
    if (info.st_size == 0) { // nothing to map; an empty span
        ::close(fd);
        return;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int error = errno;
    ::close(fd);
    if (mapping == MAP_FAILED)
        throw Base::FileIO::SystemError(error, path.string());
    bytes_ = mapping;
    size_ = size;
}

MappedAsset::~MappedAsset() {
    if (bytes_ != nullptr)
        ::munmap(const_cast<void*>(bytes_), size_);
}

} // namespace KorvelPodcast
