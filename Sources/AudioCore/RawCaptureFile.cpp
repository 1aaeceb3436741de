/*
 * Writes captured audio to a newly created file by packing floats as little-endian bytes into a
 * buffer allocated at creation, then handing that buffer to the system. A handle goes through
 * create, repeated appends, optional syncs, close and destroy. The append, sync and close calls
 * share a `failed` flag that is not cleared once set: after one failed write or state-changing
 * sync, further appends are refused and close reports 0. The data-only sync leaves that flag alone
 * and reports just its own outcome.
 */
#include "AudioCore/RawCaptureFile.h"

#include "Base/FileIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <new>
#include <unistd.h>

struct ZBRawCaptureFile {
    int fd = -1;
    uint32_t channels = 0;
    uint32_t maxFrames = 0;
    // Counts bytes the system accepted, including those of an append that failed part way.
    uint64_t bytesWritten = 0;
    bool failed = false;
    std::unique_ptr<unsigned char[]> buffer;
    std::string path;
};

namespace {

// The file layer's test seam: a hook may fail the call, or stall it to stand for a slow disk.
bool injected(ZBRawCaptureFile* file, Base::FileIO::Operation operation) {
    // Sets errno as a failed system call would and marks the file failed, so an injected fault has
    // the same lasting effect as a real one.
    if (int error = Base::FileIO::injectedFault(operation, file->path)) {
        errno = error;
        file->failed = true;
        return true;
    }
    return false;
}

} // namespace

extern "C" ZBRawCaptureFile* ZBRawCaptureFileCreate(const char* path, uint32_t channels, uint32_t maxFrames) {
    if (path == nullptr || (channels != 1 && channels != 2) || maxFrames < 1 || maxFrames > 65536)
        return nullptr;
    auto* file = new (std::nothrow) ZBRawCaptureFile;
    if (file == nullptr)
        return nullptr;
    file->channels = channels;
    file->maxFrames = maxFrames;
    // Room for the largest append, at most 65,536 stereo frames × 8 bytes = 524,288 bytes. It is
    // obtained before the open, so a refused buffer leaves no file behind.
    file->buffer.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(channels) * maxFrames * 4]);
    if (!file->buffer) {
        delete file;
        return nullptr;
    }
    // O_EXCL makes an existing path an error instead of overwriting an earlier take. Interrupted
    // opens are retried.
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        delete file;
        return nullptr;
    }
    file->fd = fd;
    file->path = path;
    return file;
}

extern "C" int32_t ZBRawCaptureFileAppend(ZBRawCaptureFile* file, const float* source, uint32_t stride,
                                          uint32_t offset, uint32_t frames) {
    // `stride < offset` is tested before the subtraction, which would otherwise wrap. With stride
    // 4 and 2 channels, offset 2 is accepted and offset 3 is refused because one float is left.
    if (file == nullptr || source == nullptr || file->fd < 0 || file->failed || stride < offset ||
        frames > file->maxFrames || file->channels > stride - offset)
        return 0;
    const uint32_t channels = file->channels;
    unsigned char* out = file->buffer.get();
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            // Shifting the bits out gives the same byte order on any host. For example 1.0f is
            // 0x3F800000 and is stored as 00 00 80 3F.
            uint32_t bits;
            std::memcpy(&bits, &source[static_cast<std::size_t>(i) * stride + offset + c], 4);
            unsigned char* b = out + (static_cast<std::size_t>(i) * channels + c) * 4;
            b[0] = static_cast<unsigned char>(bits);
            b[1] = static_cast<unsigned char>(bits >> 8);
            b[2] = static_cast<unsigned char>(bits >> 16);
            b[3] = static_cast<unsigned char>(bits >> 24);
        }
    // An empty append succeeds without asking the fault hook or touching the file.
    if (frames == 0)
        return 1;
    if (injected(file, Base::FileIO::Operation::write))
        return 0;
    std::size_t remaining = static_cast<std::size_t>(frames) * channels * 4;
    const unsigned char* p = out;
    // A write may take fewer bytes than asked, so the pointer and the remainder move by what was
    // accepted and the loop goes on. An interrupted call is repeated; a zero or other error fails
    // the file for good.
    while (remaining > 0) {
        ssize_t n = ::write(file->fd, p, remaining);
        if (n > 0) {
            p += n;
            remaining -= static_cast<std::size_t>(n);
            file->bytesWritten += static_cast<uint64_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            file->failed = true;
            return 0;
        }
    }
    return 1;
}

extern "C" uint64_t ZBRawCaptureFileFrames(const ZBRawCaptureFile* file) {
    // The division drops an incomplete last frame: 20 bytes of stereo at 8 bytes a frame count as
    // 2 frames.
    return file == nullptr ? 0 : file->bytesWritten / (static_cast<uint64_t>(file->channels) * 4);
}

extern "C" int32_t ZBRawCaptureFileSync(ZBRawCaptureFile* file) {
    if (file == nullptr || file->fd < 0)
        return 0;
    if (injected(file, Base::FileIO::Operation::sync))
        return 0;
    int r;
    do
        r = ::fsync(file->fd);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        file->failed = true;
    // Tests the lasting flag rather than this fsync alone, so a sync that succeeds after a failed
    // append still returns 0.
    return file->failed ? 0 : 1;
}

extern "C" int32_t ZBRawCaptureFileSyncData(const ZBRawCaptureFile* file) {
    if (file == nullptr || file->fd < 0)
        return 0;
    // Asks the hook directly because injected() would set `failed`, which belongs to the appending
    // thread.
    if (int error = Base::FileIO::injectedFault(Base::FileIO::Operation::sync, file->path)) {
        errno = error;
        return 0;
    }
    int r;
    do
        r = ::fsync(file->fd);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 1 : 0;
}

// Leaves the handle allocated for ZBRawCaptureFileDestroy. A repeated call finds fd at -1, closes
// nothing and returns the remembered result.
extern "C" int32_t ZBRawCaptureFileClose(ZBRawCaptureFile* file) {
    if (file == nullptr)
        return 0;
    if (file->fd >= 0) {
        const int32_t synced = ZBRawCaptureFileSync(file);
        // Linux releases the descriptor even when close reports an error; never retry it.
        if (::close(file->fd) != 0)
            file->failed = true;
        file->fd = -1;
        if (!synced)
            return 0;
    }
    return file->failed ? 0 : 1;
}

extern "C" void ZBRawCaptureFileDestroy(ZBRawCaptureFile* file) {
    if (file == nullptr)
        return;
    if (file->fd >= 0)
        ::close(file->fd);
    delete file;
}
