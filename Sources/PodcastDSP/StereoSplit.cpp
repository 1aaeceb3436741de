/*
 * Splits interleaved stereo into two mono files in pieces of 4096 frames, so the buffers do not
 * grow with the length. The source is checked and both outputs are opened before the first read;
 * samples then pass through one interleaved buffer into two channel buffers. Both files are synced
 * before either is committed, and early returns leave the clean-up to destructors.
 */
#include "PodcastDSP/StereoSplit.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Source {
    int fd = -1;
    ~Source() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readFully(int fd, void* data, size_t size) {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // The file ended before the requested bytes, for example because it shrank after its size
        // was checked.
        if (n == 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int32_t split(const char* sourcePath, const char* leftPath, const char* rightPath, uint64_t frames,
              const ZBCancellation* cancel) {
    if (sourcePath == nullptr || leftPath == nullptr || rightPath == nullptr)
        return ZBSplitFailed;
    // The upper limit keeps frames * 8 at or below 2^63 - 8, so the size comparison below cannot
    // wrap.
    if (frames < 1 || frames > (1ull << 60) - 1)
        return ZBSplitFailed;
    Source source;
    // Non-blocking, so that a FIFO at the path cannot hang the open; fstat then refuses it.
    source.fd = ::open(sourcePath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (source.fd < 0)
        return ZBSplitFailed;
    struct stat info {};
    if (::fstat(source.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return ZBSplitFailed;
    if (static_cast<uint64_t>(info.st_size) != frames * 8)
        return ZBSplitFailed;

    PodcastDSP::OutputFile left(leftPath);
    if (!left.isOpen())
        return ZBSplitFailed;
    PodcastDSP::OutputFile right(rightPath);
    if (!right.isOpen())
        return ZBSplitFailed; // `left` removes itself

    std::vector<float> piece(4096 * 2), l(4096), r(4096);
    for (uint64_t start = 0; start < frames; start += 4096) {
        if (PodcastDSP::isCancelled(cancel))
            return ZBSplitCancelled;
        // The last piece may be short: 10000 frames go as 4096, 4096 and 1808.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(4096, frames - start));
        if (!readFully(source.fd, piece.data(), n * 8))
            return ZBSplitFailed;
        bool finite = true;
        for (size_t i = 0; i < n; ++i) {
            l[i] = piece[2 * i];
            r[i] = piece[2 * i + 1];
            finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        }
        if (!finite)
            return ZBSplitBadSample;
        if (!left.write(l.data(), n * 4) || !right.write(r.data(), n * 4))
            return ZBSplitFailed;
    }
    if (!left.sync() || !right.sync())
        return ZBSplitFailed;
    const int closed = ::close(source.fd);
    // Cleared even when close failed, so that the destructor does not close the descriptor again.
    source.fd = -1;
    if (closed != 0)
        return ZBSplitFailed;
    if (!left.commit())
        return ZBSplitFailed;
    // The left file is already committed here, so its path must be unlinked by hand when the right
    // one fails.
    if (!right.commit()) {
        ::unlink(leftPath);
        return ZBSplitFailed;
    }
    return ZBSplitDone;
}

} // namespace

extern "C" {

int32_t ZBSplitStereoFile(const char* source, const char* left, const char* right, uint64_t frames,
                          const ZBCancellation* cancel) {
    // Allocating the buffers can throw, and no exception may reach a C caller.
    try {
        return split(source, left, right, frames, cancel);
    } catch (...) {
        return ZBSplitFailed;
    }
}

} // extern "C"
