#include "PodcastDSP/EngineFiles.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PodcastDSP {

OutputFile::OutputFile(const char* path) {
    if (path == nullptr)
        return;
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0)
        path_ = path;
}

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::write(const void* data, size_t size) {
    if (fd_ < 0)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::sync() {
    if (fd_ < 0)
        return false;
    while (::fsync(fd_) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0)
        return false;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        ::unlink(path_.c_str());
        return false;
    }
    return true;
}

void OutputFile::discard() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

MappedFile::~MappedFile() {
    if (data_ != nullptr)
        ::munmap(data_, size_);
}

bool MappedFile::open(const char* path) {
    if (path == nullptr || data_ != nullptr)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return false;
    }
    size_ = static_cast<size_t>(info.st_size);
    if (size_ == 0) {
        ::close(fd);
        return true;
    }
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        size_ = 0;
        return false;
    }
    data_ = mapped;
    return true;
}

} // namespace PodcastDSP
