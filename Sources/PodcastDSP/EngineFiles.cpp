/*
 * Writes a new output file that lasts only if commit() succeeds, and maps input files for reading.
 * An OutputFile is filled either by appending through write(), or by reserving its full size first
 * and storing through map() or mapWindow(); the two ways exclude each other. written_ is the
 * logical size in both cases and bounds writeAt() and mapWindow(). Call sync() before commit()
 * when the data must have reached the disk, since commit() does not fsync.
 */
#include "PodcastDSP/EngineFiles.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PodcastDSP {

namespace {

constexpr size_t bufferSize = 1 << 20;
// Hands finished stretches to the disk while later ones are still computed, so the final fsync of a large
// export does not wait for the whole file at once.
constexpr uint64_t writebackStep = 8 << 20;

} // namespace

OutputFile::OutputFile(const char* path, Writeback writeback) : early_(writeback == Writeback::early) {
    if (path == nullptr)
        return;
    do {
        // O_EXCL refuses an existing path, so the file that discard() later unlinks is one created
        // here.
        fd_ = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        failed(errno);
        return;
    }
    path_ = path;
    // Without a buffer every write goes straight to the file, which is only slower.
    buffer_.reset(new (std::nothrow) unsigned char[bufferSize]);
}

// Removes a file that was not committed; after commit() fd_ is -1 and nothing happens.
OutputFile::~OutputFile() {
    discard();
}

// Loops because write() may take only part of the bytes. A return of 0 is treated as a full disk,
// since retrying could loop forever.
bool OutputFile::writeOut(const unsigned char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (n == 0)
            return failed(ENOSPC);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::flush() {
    if (buffered_ == 0)
        return true;
    const size_t n = buffered_;
    buffered_ = 0;
    return writeOut(buffer_.get(), n);
}

bool OutputFile::write(const void* data, size_t size) {
    // After a reservation written_ already equals the full size, so appending has no meaning.
    if (fd_ < 0 || mapping_ != nullptr || reserved_)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (buffer_ && size < bufferSize) {
        // With 1,000,000 bytes buffered, 48,576 are free; a write of 100,000 flushes first and
        // then starts the buffer anew.
        if (size > bufferSize - buffered_ && !flush())
            return false;
        std::memcpy(buffer_.get() + buffered_, bytes, size);
        buffered_ += size;
    } else if (!flush() || !writeOut(bytes, size)) {
        return false;
    }
    written_ += size;
    if (early_ && written_ - handedToDisk_ >= writebackStep && flush()) {
        // Only a hint: errors show up again at fsync.
        const uint64_t onDisk = written_ - buffered_;
        ::sync_file_range(fd_, static_cast<off_t>(handedToDisk_), static_cast<off_t>(onDisk - handedToDisk_),
                          SYNC_FILE_RANGE_WRITE);
        handedToDisk_ = onDisk;
    }
    return true;
}

bool OutputFile::writeAt(uint64_t offset, const void* data, size_t size) {
    // Only bytes already written can be replaced. The flush comes first because buffered bytes
    // reaching the file later would overwrite the patch; pwrite leaves the append position alone.
    if (fd_ < 0 || offset > written_ || size > written_ - offset || !flush())
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(errno);
        }
        if (n == 0)
            return failed(ENOSPC);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OutputFile::sync() {
    if (fd_ < 0 || !flush())
        return false;
    while (::fsync(fd_) != 0) {
        if (errno != EINTR)
            return failed(errno);
    }
    return true;
}

OutputFile::Mapping OutputFile::map(uint64_t size) {
    const Mapping reserved = reserve(size);
    if (reserved != Mapping::mapped)
        return reserved;
    void* mapped = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) {
        // Undoes the reservation and empties the file, so that after `unsupported` the caller can
        // still use write().
        reserved_ = false;
        written_ = 0;
        if (::ftruncate(fd_, 0) != 0) {
            failed(errno);
            return Mapping::failed;
        }
        return Mapping::unsupported;
    }
    // Large folios: the page cache takes a whole file in far fewer, cheaper pieces, from several threads.
    ::madvise(mapped, static_cast<size_t>(size), MADV_HUGEPAGE);
    mapping_ = mapped;
    mappedSize_ = static_cast<size_t>(size);
    return Mapping::mapped;
}

// Needs a successful reserve() and a page-aligned offset, as mmap demands. The object does not
// record windows: the caller releases each one through unmapWindow() with the same size.
unsigned char* OutputFile::mapWindow(uint64_t offset, size_t size) {
    if (fd_ < 0 || !reserved_ || mapping_ != nullptr || size == 0 || offset > written_ ||
        size > written_ - offset)
        return nullptr;
    // Placed where address and file offset agree modulo 2 MiB, as in a mapping of the whole file, so that the
    // page cache's large folios can be mapped whole: a window inside a reserved stretch, the rest let go.
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    // Rounding up to 2 MiB and adding the remainder of the offset each cost less than 2 MiB, so
    // the window fits wherever the area starts.
    const size_t span = size + 2 * huge;
    void* area = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) {
        failed(errno);
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(area);
    // With start at 5 MiB and offset 3 MiB, at becomes 6 + 1 = 7 MiB; both 7 and 3 leave 1 modulo
    // 2.
    const uintptr_t at = ((start + huge - 1) & ~(huge - 1)) + static_cast<uintptr_t>(offset % huge);
    void* mapped = ::mmap(reinterpret_cast<void*>(at), size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                          fd_, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) {
        // Saved before munmap, which may change errno.
        const int error = errno;
        ::munmap(area, span);
        failed(error);
        return nullptr;
    }
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t end = (at + size + page - 1) & ~(page - 1);
    if (at > start)
        ::munmap(area, at - start);
    if (start + span > end)
        ::munmap(reinterpret_cast<void*>(end), start + span - end);
    ::madvise(mapped, size, MADV_HUGEPAGE);
    return static_cast<unsigned char*>(mapped);
}

void OutputFile::unmapWindow(unsigned char* window, size_t size) {
    if (window != nullptr)
        ::munmap(window, size);
}

// Works only on a file still empty. Success is reported as `mapped` although nothing is mapped
// yet; `unsupported` leaves write() usable, while `failed` stands for a real error such as a full
// disk.
OutputFile::Mapping OutputFile::reserve(uint64_t size) {
    if (fd_ < 0 || mapping_ != nullptr || reserved_ || written_ != 0 || size == 0 ||
        size > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return Mapping::unsupported;
    // Blocks reserved up front: stores into the mapping can then never meet a full disk (SIGBUS).
    int result;
    do {
        result = ::fallocate(fd_, 0, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS)
            return Mapping::unsupported;
        failed(errno);
        return Mapping::failed;
    }
    reserved_ = true;
    written_ = size;
    return Mapping::mapped;
}

bool OutputFile::commit() {
    if (fd_ < 0)
        return false;
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappedSize_);
        mapping_ = nullptr;
    }
    if (!flush()) {
        discard();
        return false;
    }
    const int fd = fd_;
    // Cleared before close, so that the destructor neither closes the descriptor again nor unlinks
    // the finished file.
    fd_ = -1;
    if (::close(fd) != 0) {
        failed(errno);
        ::unlink(path_.c_str());
        return false;
    }
    return true;
}

// Can be called repeatedly: the mapping and descriptor are reset once released, and buffered bytes
// are dropped unwritten.
void OutputFile::discard() {
    if (mapping_ != nullptr) {
        ::munmap(mapping_, mappedSize_);
        mapping_ = nullptr;
    }
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    buffered_ = 0;
    ::unlink(path_.c_str());
}

MappedFile::~MappedFile() {
    if (data_ != nullptr)
        ::munmap(data_, size_);
}

bool MappedFile::open(const char* path) {
    if (path == nullptr || data_ != nullptr)
        return false;
    // Non-blocking, so that a FIFO at the path cannot hang the open; fstat then refuses it.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return false;
    }
    size_ = static_cast<size_t>(info.st_size);
    // mmap refuses a length of 0, so an empty file counts as opened with data_ still null.
    if (size_ == 0) {
        ::close(fd);
        return true;
    }
    // The mapping outlives the descriptor, which can be closed at once.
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
