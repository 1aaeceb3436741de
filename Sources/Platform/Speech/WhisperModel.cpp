#include "Platform/Speech/LocalSpeechEngine.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// Reads little-endian fields from a descriptor and skips tensor data by seeking.
struct Reader {
    int fd;
    off_t size;
    off_t at = 0;
    bool ok = true;

    bool bytes(void* out, size_t n) {
        if (!ok || at + static_cast<off_t>(n) > size) {
            ok = false;
            return false;
        }
        size_t done = 0;
        while (done < n) {
            const ssize_t r =
                ::pread(fd, static_cast<char*>(out) + done, n - done, at + static_cast<off_t>(done));
            if (r <= 0) {
                ok = false;
                return false;
            }
            done += static_cast<size_t>(r);
        }
        at += static_cast<off_t>(n);
        return true;
    }
    std::int32_t i32() {
        unsigned char b[4] = {};
        bytes(b, 4);
        return static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24));
    }
    void skip(std::uint64_t n) {
        if (!ok || n > static_cast<std::uint64_t>(size - at))
            ok = false;
        else
            at += static_cast<off_t>(n);
    }
};

// Bytes of `elements` values of a ggml tensor type; 0 for a type this check does not know and for a size
// beyond 64 bits (a crafted count must not wrap into a plausible one).
std::uint64_t tensorBytes(std::int32_t type, std::uint64_t elements) {
    std::uint64_t blocks = elements / 32;
    std::uint64_t bytes = 0;
    bool wrapped = false;
    switch (type) {
    case 0:
        wrapped = __builtin_mul_overflow(elements, std::uint64_t{4}, &bytes); // f32
        break;
    case 1:
        wrapped = __builtin_mul_overflow(elements, std::uint64_t{2}, &bytes); // f16
        break;
    case 2:
        wrapped = __builtin_mul_overflow(blocks, std::uint64_t{18}, &bytes); // q4_0
        break;
    case 3:
        wrapped = __builtin_mul_overflow(blocks, std::uint64_t{20}, &bytes); // q4_1
        break;
    case 6:
        wrapped = __builtin_mul_overflow(blocks, std::uint64_t{22}, &bytes); // q5_0
        break;
    case 7:
        wrapped = __builtin_mul_overflow(blocks, std::uint64_t{24}, &bytes); // q5_1
        break;
    case 8:
        wrapped = __builtin_mul_overflow(blocks, std::uint64_t{34}, &bytes); // q8_0
        break;
    default:
        return 0;
    }
    return wrapped ? 0 : bytes;
}

} // namespace

std::optional<std::string> whisperModelProblem(const std::filesystem::path& file, bool multilingual) {
    struct stat link {};
    if (::lstat(file.c_str(), &link) != 0)
        return "fehlt";
    if (S_ISLNK(link.st_mode))
        return "ist eine symbolische Verknüpfung";
    if (!S_ISREG(link.st_mode))
        return "ist keine reguläre Datei";
    if (link.st_size == 0)
        return "ist leer";
    // Non-blocking and without following links, in case the file was swapped since the check above.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "ist nicht lesbar";
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    Reader r{fd, st.st_size};
    std::optional<std::string> problem;
    if (!regular) {
        problem = "ist keine reguläre Datei";
    } else if (static_cast<std::uint32_t>(r.i32()) != 0x67676d6c) {
        problem = "ist keine ggml-Modelldatei von whisper.cpp";
    } else {
        std::int32_t h[11];
        for (auto& v : h)
            v = r.i32();
        const std::int32_t vocab = h[0], audioLayers = h[4], textLayers = h[8], mels = h[9];
        bool sane = r.ok;
        for (int i = 0; i < 10; ++i)
            sane = sane && h[i] > 0 && h[i] <= 1'000'000;
        if (!sane || mels > 512 || audioLayers > 256 || textLayers > 256) {
            problem = r.ok ? "hat ungültige Modellmaße" : "ist unvollständig oder beschädigt";
        } else {
            const std::int32_t filterMels = r.i32(), filterFFT = r.i32();
            if (filterMels <= 0 || filterFFT <= 0 || filterMels > 512 || filterFFT > 4096)
                r.ok = false;
            r.skip(std::uint64_t(filterMels) * std::uint64_t(filterFFT) * 4);
            const std::int32_t words = r.i32();
            if (words < 0 || words > vocab)
                r.ok = false;
            for (std::int32_t i = 0; i < words && r.ok; ++i)
                r.skip(static_cast<std::uint32_t>(r.i32()));
            // Every tensor the loader expects, each with all its data.
            const std::int64_t expected =
                7 + 15 * std::int64_t(audioLayers) + 4 + 24 * std::int64_t(textLayers);
            std::int64_t tensors = 0;
            while (r.ok && r.at < r.size) {
                const std::int32_t dims = r.i32(), nameLength = r.i32(), type = r.i32();
                if (!r.ok || dims < 1 || dims > 4 || nameLength < 1 || nameLength > 256) {
                    r.ok = false;
                    break;
                }
                std::uint64_t elements = 1;
                for (std::int32_t d = 0; d < dims; ++d) {
                    const std::int32_t n = r.i32();
                    if (n <= 0 || n > 100'000'000 ||
                        __builtin_mul_overflow(elements, static_cast<std::uint64_t>(n), &elements))
                        r.ok = false;
                }
                r.skip(static_cast<std::uint64_t>(nameLength));
                const std::uint64_t bytes = r.ok ? tensorBytes(type, elements) : 0;
                if (bytes == 0)
                    r.ok = false;
                r.skip(bytes);
                // More tensors than the loader expects: no need to read through the rest.
                if (r.ok && ++tensors > expected)
                    r.ok = false;
            }
            if (!r.ok || tensors != expected)
                problem = "ist unvollständig oder beschädigt";
            else if (multilingual && vocab < 51865)
                problem = "versteht nur Englisch";
        }
    }
    ::close(fd);
    return problem;
}

} // namespace Platform
