/*
 * Writes interleaved float samples as a 24-bit WAV file. Both entry points wrap their source, an
 * array or a reader callback, in one function that returns a block's samples, and hand it to the
 * same template. That template checks the sizes, writes the header, has blocks converted into a
 * ring of slots, and writes them in order before the pad byte. The file is committed as the last
 * step, so an early return leaves it uncommitted.
 */
#include "PodcastDSP/WAV.h"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/EngineFiles.hpp"
#include "PodcastDSP/OrderedBlocks.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Shifts give little-endian bytes on any host: 48000 (0xBB80) becomes 80 BB 00 00.
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Float samples to a 24-bit PCM WAV file at 48 kHz; samples(start, n, scratch) gives frames
// [start, start + n), read into `scratch` (room for 65,536 frames) where they must be read, or nullptr.
template <typename Samples>
int32_t writeFloatWAV(const Samples& samples, bool reads, uint64_t frames, uint32_t channels,
                      const char* path, const ZBCancellation* cancel) {
    if ((channels != 1 && channels != 2) || path == nullptr || frames == 0)
        return ZBFloatWAVInvalid;
    // Dividing first keeps the products below from overflowing. 4294967259 is the 32-bit maximum
    // less 36, with no room for a pad byte, so the second check is needed: 1431655753 mono frames
    // pass here, but their odd data size plus the pad exceeds the limit by one.
    if (frames > 4294967259ull / (3ull * channels))
        return ZBFloatWAVTooLarge;
    const uint64_t dataSize = frames * channels * 3;
    // RIFF pads a chunk of odd size with one byte; the RIFF size counts it, the data size does not.
    const uint64_t pad = dataSize & 1;
    if (36 + dataSize + pad > 0xFFFFFFFFull)
        return ZBFloatWAVTooLarge;
    try {
        PodcastDSP::OutputFile file(path, PodcastDSP::OutputFile::Writeback::deferred);
        if (!file.isOpen())
            return ZBFloatWAVFailed;
        unsigned char header[44];
        std::memcpy(header, "RIFF", 4);
        // The RIFF size is the whole file less its first 8 bytes. One mono frame has 3 data bytes
        // and a pad: RIFF size 40, file 48 bytes.
        put32(header + 4, static_cast<uint32_t>(36 + dataSize + pad));
        std::memcpy(header + 8, "WAVEfmt ", 8);
        put32(header + 16, 16);
        put16(header + 20, 1);
        put16(header + 22, static_cast<uint16_t>(channels));
        put32(header + 24, 48000);
        put32(header + 28, channels * 144000);
        put16(header + 32, static_cast<uint16_t>(channels * 3));
        put16(header + 34, 24);
        std::memcpy(header + 36, "data", 4);
        put32(header + 40, static_cast<uint32_t>(dataSize));
        if (!file.write(header, sizeof header))
            return ZBFloatWAVFailed;

        // Blocks are converted by up to eight workers into a ring of slots and written in order here; each
        // sample's integer depends on that sample alone, so the file is the one-thread file to the byte.
        constexpr uint64_t kBlock = 65536;
        const uint64_t blockBytes = kBlock * channels * 3;
        // Rounds up: 150,000 frames make three blocks, the last of 18,928 frames, and at most
        // three workers.
        const uint64_t blocks = (frames + kBlock - 1) / kBlock;
        const unsigned workers =
            static_cast<unsigned>(std::min<uint64_t>(std::clamp(PodcastDSP::usableCores(), 1u, 8u), blocks));
        // Two slots a worker let finished blocks wait for an earlier one, while memory stays
        // bounded however long the file is.
        const uint64_t slots = 2 * static_cast<uint64_t>(workers);
        std::vector<unsigned char> ring(slots * blockBytes);
        std::vector<float> read(reads ? slots * kBlock * channels : 0);
        // A failed read and a bad sample both make convert return false; this flag, set on a
        // worker, tells them apart afterwards.
        std::atomic<bool> unread{false};
        const auto convert = [&](uint64_t b, uint64_t slot, unsigned char* out) {
            const uint64_t start = b * kBlock, n = std::min(kBlock, frames - start);
            const float* in = samples(start, n, reads ? read.data() + slot * kBlock * channels : nullptr);
            if (in == nullptr) {
                unread = true;
                return false;
            }
            bool bad = false;
            for (uint64_t i = 0; i < n * channels; ++i) {
                const double x = in[i];
                int32_t value = 0;
                if (!std::isfinite(x) || std::fabs(x) > 1.0) {
                    bad = true;
                } else {
                    // Separate scales let both ends reach the 24-bit limits without overflow: 1.0
                    // gives 8388607 and -1.0 gives -8388608. Halves round away from zero, so 0.5
                    // gives 4194304.
                    value = static_cast<int32_t>(std::round(x >= 0 ? x * 8388607.0 : x * 8388608.0));
                }
                out[0] = static_cast<unsigned char>(value);
                out[1] = static_cast<unsigned char>(value >> 8);
                out[2] = static_cast<unsigned char>(value >> 16);
                out += 3;
            }
            return !bad;
        };
        // The last block may be shorter than its slot; writing the full slot would append stale
        // bytes.
        const auto bytesOf = [&](uint64_t b) {
            return static_cast<size_t>(std::min(kBlock, frames - b * kBlock) * channels * 3);
        };
        // A single block is converted here, without a thread.
        const auto end = PodcastDSP::computeInOrder(
            blocks, blocks > 1 ? workers : 0, slots, cancel,
            [&](uint64_t b, uint64_t slot) { return convert(b, slot, ring.data() + slot * blockBytes); },
            [&](uint64_t b, uint64_t slot) {
                return file.write(ring.data() + slot * blockBytes, bytesOf(b));
            });
        if (end == PodcastDSP::OrderedBlocksEnd::Refused)
            return unread ? ZBFloatWAVFailed : ZBFloatWAVBadSample;
        if (end == PodcastDSP::OrderedBlocksEnd::Stopped)
            return ZBFloatWAVFailed;
        // Needed for mono with an odd frame count; a stereo frame is 6 bytes, so its data size is
        // even.
        if (pad != 0) {
            const unsigned char zero = 0;
            if (!file.write(&zero, 1))
                return ZBFloatWAVFailed;
        }
        return file.commit() ? ZBFloatWAVDone : ZBFloatWAVFailed;
    } catch (...) {
        return ZBFloatWAVFailed;
    }
}

} // namespace

extern "C" {

int32_t ZBWriteFloatWAV(const float* samples, uint64_t frames, uint32_t channels, const char* path,
                        const ZBCancellation* cancel) {
    if (samples == nullptr)
        return ZBFloatWAVInvalid;
    // Points into the caller's array without copying. The template rejects a bad channel count
    // before it calls this.
    return writeFloatWAV([&](uint64_t start, uint64_t, float*) { return samples + start * channels; }, false,
                         frames, channels, path, cancel);
}

int32_t ZBWriteFloatWAVFromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                  const char* path, const ZBCancellation* cancel) {
    if (read == nullptr)
        return ZBFloatWAVInvalid;
    return writeFloatWAV(
        [&](uint64_t start, uint64_t n, float* into) -> const float* {
            // A null result marks the block as unread, which ends the export as failed.
            return read(context, start, n, into) != 0 ? into : nullptr;
        },
        true, frames, channels, path, cancel);
}

} // extern "C"
