/*
 * Computes SHA-256 through libcrypto's EVP calls, for a file read in pieces or for bytes in
 * memory. Two small owners free the digest context and close the descriptor, so that the functions
 * can return 0 at any step. Both run begin, update and end in that order on a context used for one
 * digest.
 */
#include "PodcastDSP/FileDigest.h"

#include "PodcastDSP/CancellationFlag.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A failed allocation leaves ctx null and makes begin() false; update and end are only for a
// context whose begin succeeded.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
    bool begin() { return ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1; }
    bool update(const void* data, size_t size) { return EVP_DigestUpdate(ctx, data, size) == 1; }
    bool end(uint8_t* digest) {
        unsigned int length = 0;
        return EVP_DigestFinal_ex(ctx, digest, &length) == 1 && length == 32;
    }
};

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

extern "C" {

int32_t ZBFileSHA256(const char* path, uint8_t* digest, const ZBCancellation* cancel) {
    if (path == nullptr || digest == nullptr)
        return 0;
    try {
        // Non-blocking, so that a FIFO at the path cannot hang the open; only a regular file is read.
        FileDescriptor file{::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
        if (file.fd < 0)
            return 0;
        // Checks the open descriptor, not the path, so that the file examined is the file read
        // even if the path is replaced meanwhile.
        struct stat info {};
        if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
            return 0;
        DigestContext context;
        if (!context.begin())
            return 0;
        std::vector<unsigned char> piece(65536);
        // Kept apart from the caller's digest, which stays untouched unless the whole file was
        // hashed.
        uint8_t result[32];
        for (;;) {
            if (PodcastDSP::isCancelled(cancel))
                return 0;
            // A piece is filled completely unless the end of the file comes first.
            size_t filled = 0;
            bool atEnd = false;
            while (filled < piece.size()) {
                const ssize_t n = ::read(file.fd, piece.data() + filled, piece.size() - filled);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return 0;
                }
                if (n == 0) {
                    atEnd = true;
                    break;
                }
                filled += static_cast<size_t>(n);
            }
            // An empty file makes no update and gets the digest of zero bytes.
            if (filled > 0 && !context.update(piece.data(), filled))
                return 0;
            if (atEnd)
                break;
        }
        if (!context.end(result))
            return 0;
        for (int i = 0; i < 32; ++i)
            digest[i] = result[i];
        return 1;
    } catch (...) {
        // The buffer's allocation can throw, and no exception may leave a C function.
        return 0;
    }
}

int32_t ZBDataSHA256(const void* bytes, uint64_t length, uint8_t* digest) {
    if (digest == nullptr || (bytes == nullptr && length > 0))
        return 0;
    DigestContext context;
    if (!context.begin())
        return 0;
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (length > 0) {
        // At most 1 GiB goes in at once, so n fits size_t even where that is 32 bits: 2.5 GiB take
        // three updates.
        const size_t n = length > (1ull << 30) ? (1ull << 30) : static_cast<size_t>(length);
        if (!context.update(p, n))
            return 0;
        p += n;
        length -= n;
    }
    return context.end(digest) ? 1 : 0;
}

} // extern "C"
