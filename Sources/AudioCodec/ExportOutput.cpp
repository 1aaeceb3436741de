#include "AudioCodec/ExportOutput.hpp"

#include <cerrno>
#include <fcntl.h>
#include <new>

namespace {

constexpr std::size_t streamBuffer = 1 << 20;
// Hands finished stretches to the disk while later ones are still converted, so the final fsync of a
// large export does not wait for the whole file at once.
constexpr std::size_t writebackStep = 8 << 20;

} // namespace
#include <unistd.h>

namespace AudioCodec {

bool Output::open() {
    if (path_ == nullptr || stream_ != nullptr || created_)
        return false;
    int fd;
    do {
        fd = ::open(path_, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    created_ = true;
    stream_ = ::fdopen(fd, "w+b");
    if (stream_ == nullptr) {
        ::close(fd);
        return false;
    }
    // glibc ignores the size of a buffer it allocates itself.
    buffer_.reset(new (std::nothrow) char[streamBuffer]);
    if (buffer_)
        std::setvbuf(stream_, buffer_.get(), _IOFBF, streamBuffer);
    return true;
}

bool Output::write(const void* data, std::size_t size) {
    if (stream_ == nullptr)
        return false;
    if (size != 0 && std::fwrite(data, 1, size, stream_) != size)
        return false;
    written_ += size;
    if (written_ - handedToDisk_ >= writebackStep && std::fflush(stream_) == 0) {
        // Only a hint: errors show up again at fsync.
        ::sync_file_range(fileno(stream_), static_cast<off_t>(handedToDisk_),
                          static_cast<off_t>(written_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
        handedToDisk_ = written_;
    }
    return true;
}

bool Output::finish() {
    if (stream_ == nullptr)
        return false;
    bool ok = std::fflush(stream_) == 0;
    if (ok) {
        int result;
        do {
            result = ::fsync(fileno(stream_));
        } while (result != 0 && errno == EINTR);
        ok = result == 0;
    }
    if (std::fclose(stream_) != 0)
        ok = false;
    stream_ = nullptr;
    finished_ = ok;
    return finished_;
}

Output::~Output() {
    if (stream_ != nullptr)
        std::fclose(stream_);
    if (created_ && !finished_)
        ::unlink(path_);
}

} // namespace AudioCodec
