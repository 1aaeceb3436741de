/*
 * Writes float frames as a 16, 24 or 32 bit WAV file, and offers the same integer conversion for
 * single blocks in memory. The array and reader entry points wrap their source in a callable for
 * writeWAV, which writes the planned header, then converts and writes blocks of 4096 frames, adds
 * a pad byte if needed, and finally syncs and commits. Dither noise is one sequence running
 * through the whole file, so blocks must be converted in order with the same Dither. ZBDitherSeed
 * and ZBQuantizeBlock let a caller reproduce that sequence outside the writer.
 */
#include "AudioCodec/ExportAudio.h"
#include "AudioCodec/WAVLayout.hpp"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Sizes the stack buffers here and is also the largest block ZBQuantizeBlock accepts.
constexpr uint64_t blockFrames = 4096;

// TPDF dither source: xorshift32 seeded by FNV-1a over the path, so one path gives one file.
struct Dither {
    // The whole generator is this one word, so copying it saves or resumes the noise at that
    // point.
    uint32_t state;
    explicit Dither(uint32_t seeded) : state(seeded) {}
    explicit Dither(const char* path) : state(seed(path)) {}
    static uint32_t seed(const char* path) {
        uint32_t h = 0x6D2B79F5u;
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(path); *c != 0; ++c)
            h = (h ^ *c) * 16777619u;
        // Zero must never be the seed: the xorshift step maps 0 to 0, and the noise would stay
        // silent.
        return h == 0 ? 1 : h;
    }
    // Changing a shift changes the noise of each dithered file; Jump builds its matrices from this
    // function and follows automatically.
    static uint32_t step(uint32_t& s) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // The difference of two uniform draws lies strictly between -1 and 1, in units of the last
    // output bit, and values near 0 are the most frequent. The draws are separate statements to
    // fix their order. Each sample uses two steps, which the jump distances below rely on.
    static double next(uint32_t& s) {
        const uint32_t a = step(s);
        const uint32_t b = step(s);
        return static_cast<double>(a) * 0x1p-32 - static_cast<double>(b) * 0x1p-32;
    }
    double next() { return next(state); }
};

// The generator is linear over GF(2), so n steps are one 32 x 32 bit matrix: the columns are the images of
// the unit vectors. Jumping lets independent stretches of one block draw their noise side by side, which
// gives the same values as drawing them one after the other.
struct Jump {
    uint32_t column[32];
    // Costs 32 times `steps` generator steps, so a Jump pays off only when it is built once and
    // reused.
    explicit Jump(unsigned steps) {
        for (unsigned i = 0; i < 32; ++i) {
            uint32_t s = uint32_t{1} << i;
            for (unsigned n = 0; n < steps; ++n)
                Dither::step(s);
            column[i] = s;
        }
    }
    // XORs the columns of the set bits: for s = 5 that is column[0] ^ column[2]. The subtraction
    // turns a bit into a mask of all ones or all zeros, which avoids a branch.
    uint32_t operator()(uint32_t s) const {
        uint32_t result = 0;
        for (unsigned i = 0; i < 32; ++i)
            result ^= column[i] & (0u - ((s >> i) & 1u));
        return result;
    }
};

// Four lanes make 4096 samples, exactly one full mono block; a full stereo block takes two passes.
constexpr uint64_t laneSamples = 1024;

// llround for the values that reach it (|v| < 2^24): truncation, then half away from zero. Without
// branches, since dithered fractions are random and would defeat the branch predictor.
inline int64_t roundHalfAway(double v) {
    const int64_t t = static_cast<int64_t>(v);
    const double fraction = v - static_cast<double>(t);
    // Truncation goes toward zero, so the correction points away from it: 2.5 gives 2 + 1 = 3, and
    // -2.5 gives -2 - 1 = -3.
    return t + static_cast<int64_t>(fraction >= 0.5) - static_cast<int64_t>(fraction <= -0.5);
}

// One sample, as the file's little-endian bytes (Out = uint8_t) or left-justified in 32 bits as a reader of
// the file gets it (Out = int32_t); false when it cannot be written (non-finite, or beyond ±1).
template <int Bits, typename Out> inline bool store(float x, double d, Out* out) {
    // For 16 bits the scale is 32768 and the range -32768 to 32767, so an input of 0.5 without
    // dither becomes 16384.
    constexpr double scale = static_cast<double>(int64_t{1} << (Bits - 1));
    constexpr int64_t low = -(int64_t{1} << (Bits - 1));
    constexpr int64_t high = (int64_t{1} << (Bits - 1)) - 1;
    if (!(std::fabs(x) <= 1.0f)) // NaN and infinities fail here too
        return false;
    // The clamp is needed for valid input too: 1.0 scales to 32768, one above the 16 bit maximum,
    // and dither can push a value near either end past it.
    const int64_t q = std::clamp(roundHalfAway(static_cast<double>(x) * scale + d), low, high);
    // Unsigned, so that shifting a negative value is well defined and keeps its two's complement
    // bits.
    const uint32_t bitsOut = static_cast<uint32_t>(q);
    // Left-justified, a 24 bit value of -1 becomes 0xFFFFFF00, which is -256.
    if constexpr (std::is_same_v<Out, int32_t>) {
        *out = static_cast<int32_t>(bitsOut << (32 - Bits));
    } else {
        out[0] = static_cast<uint8_t>(bitsOut);
        out[1] = static_cast<uint8_t>(bitsOut >> 8);
        if constexpr (Bits == 24)
            out[2] = static_cast<uint8_t>(bitsOut >> 16);
    }
    return true;
}

// Converts one block of interleaved samples.
template <int Bits, bool Dithered, typename Out = uint8_t>
bool convertInteger(const float* in, uint64_t count, Out* out, Dither& dither) {
    // Output elements per sample: one int32_t, or 2 or 3 bytes.
    constexpr uint64_t width = std::is_same_v<Out, int32_t> ? 1 : Bits / 8;
    uint64_t i = 0;
    if constexpr (Dithered) {
        // Four stretches of laneSamples samples; stretch j starts 2 x laneSamples x j generator steps on.
        static const Jump one(2 * laneSamples), two(4 * laneSamples), three(6 * laneSamples);
        // Only whole groups of 4096 samples run here: of 5000 samples, the remaining 904 go
        // through the plain loop below, which continues from the same state.
        for (; count - i >= 4 * laneSamples; i += 4 * laneSamples) {
            uint32_t s0 = dither.state, s1 = one(s0), s2 = two(s0), s3 = three(s0);
            const float* x = in + i;
            Out* o = out + i * width;
            for (uint64_t k = 0; k < laneSamples; ++k) {
                const double d0 = Dither::next(s0), d1 = Dither::next(s1), d2 = Dither::next(s2),
                             d3 = Dither::next(s3);
                // The lanes are contiguous quarters of the group, not channels; interleaving plays
                // no part, since noise is assigned by sample position. On a refused sample the
                // output is partly filled and the state stays at the start of this group.
                if (!store<Bits>(x[k], d0, o + k * width) ||
                    !store<Bits>(x[k + laneSamples], d1, o + (k + laneSamples) * width) ||
                    !store<Bits>(x[k + 2 * laneSamples], d2, o + (k + 2 * laneSamples) * width) ||
                    !store<Bits>(x[k + 3 * laneSamples], d3, o + (k + 3 * laneSamples) * width))
                    return false;
            }
            // Lane 3 has then made 6144 + 2048 = 8192 steps, as many as 4096 samples drawn one by
            // one.
            dither.state = s3; // the last stretch ends where the next one begins
        }
    }
    // Without dither this loop does all the work and leaves the generator untouched.
    for (; i < count; ++i)
        if (!store<Bits>(in[i], Dithered ? dither.next() : 0.0, out + i * width))
            return false;
    return true;
}

// Values beyond ±1 are kept, unlike in the integer formats; only NaN and infinities are refused,
// before anything is copied.
bool convertFloat(const float* in, uint64_t count, uint8_t* out) {
    for (uint64_t i = 0; i < count; ++i)
        if (!std::isfinite(in[i]))
            return false;
    std::memcpy(out, in, count * sizeof(float));
    return true;
}

} // namespace

namespace {

// The writer over any source of frames: `block(first, n)` gives frames [first, first + n) or null when they
// cannot be read.
template <typename Block>
int32_t writeWAV(Block&& block, uint64_t frames, uint32_t channels, uint32_t sampleRate, uint32_t bits,
                 int32_t dither, int32_t bwf, uint64_t timeReference, const char* title, const char* artist,
                 const char* comment, const char* path, const ZBCancellation* cancel) {
    try {
        if ((channels != 1 && channels != 2) || frames == 0)
            return ZBAudioExportFailed;
        if (sampleRate < 8000 || sampleRate > 192000 || (bits != 16 && bits != 24 && bits != 32))
            return ZBAudioExportFailed;
        // Dividing the limit instead of multiplying the frames keeps the test itself from
        // overflowing.
        if (frames > 0x7FFFFFFFFFEFFFFFull / (uint64_t{channels} * (bits / 8)) || path == nullptr)
            return ZBAudioExportFailed;
        if (PodcastDSP::isCancelled(cancel))
            return ZBAudioExportCancelled;
        PodcastDSP::OutputFile output(path);
        if (!output.isOpen())
            return ZBAudioExportFailed;
        // The header already states the final sizes, so the loop below has to deliver exactly
        // `frames` frames.
        const auto layout = AudioCodec::planWAV(frames, channels, sampleRate, bits, bwf != 0, timeReference,
                                                title, artist, comment);
        if (!layout || !output.write(layout->header.data(), layout->header.size()))
            return ZBAudioExportFailed;

        // Lives outside the loop so that the noise continues from block to block instead of
        // repeating.
        Dither noise(path);
        // Float output has no rounding step to mask, so a dither request is ignored for 32 bits.
        const bool dithered = dither != 0 && bits != 32;
        // Room for the largest case, 4096 stereo frames of 4 bytes each.
        alignas(16) uint8_t converted[blockFrames * 2 * 4];
        for (uint64_t first = 0; first < frames; first += blockFrames) {
            if (PodcastDSP::isCancelled(cancel))
                return ZBAudioExportCancelled;
            const uint64_t n = std::min(blockFrames, frames - first);
            const uint64_t count = n * channels;
            const float* in = block(first, n);
            if (in == nullptr)
                return ZBAudioExportFailed;
            bool ok;
            if (bits == 32)
                ok = convertFloat(in, count, converted);
            else if (bits == 24)
                ok = dithered ? convertInteger<24, true>(in, count, converted, noise)
                              : convertInteger<24, false>(in, count, converted, noise);
            else
                ok = dithered ? convertInteger<16, true>(in, count, converted, noise)
                              : convertInteger<16, false>(in, count, converted, noise);
            if (!ok)
                return ZBAudioExportBadSample;
            if (!output.write(converted, count * (bits / 8)))
                return ZBAudioExportFailed;
        }
        // Chunks must have an even length. Three mono frames of 24 bits make 9 bytes and need the
        // extra one; 16 and 32 bit data is already even.
        if (layout->padByte) {
            const uint8_t zero = 0;
            if (!output.write(&zero, 1))
                return ZBAudioExportFailed;
        }
        // Commit is tried only if sync succeeded, and both must succeed for the export to count as
        // done.
        return output.sync() && output.commit() ? ZBAudioExportDone : ZBAudioExportFailed;
    } catch (...) {
        return ZBAudioExportFailed;
    }
}

} // namespace

extern "C" int32_t ZBWriteAudioWAV(const float* samples, uint64_t frames, uint32_t channels,
                                   uint32_t sampleRate, uint32_t bits, int32_t dither, int32_t bwf,
                                   uint64_t timeReference, const char* title, const char* artist,
                                   const char* comment, const char* path, const ZBCancellation* cancel) {
    if (samples == nullptr)
        return ZBAudioExportFailed;
    // The array needs no copy: each block is a pointer into it, so the frame count is ignored.
    return writeWAV([&](uint64_t first, uint64_t) { return samples + first * channels; }, frames, channels,
                    sampleRate, bits, dither, bwf, timeReference, title, artist, comment, path, cancel);
}

extern "C" int32_t ZBWriteAudioWAVFromReader(void* context, ZBFrameReader read, uint64_t frames,
                                             uint32_t channels, uint32_t sampleRate, uint32_t bits,
                                             int32_t dither, int32_t bwf, uint64_t timeReference,
                                             const char* title, const char* artist, const char* comment,
                                             const char* path, const ZBCancellation* cancel) {
    if (read == nullptr)
        return ZBAudioExportFailed;
    // Reused for each block. writeWAV finishes with one block before asking for the next, so its
    // content may be overwritten.
    alignas(16) float block[blockFrames * 2];
    return writeWAV(
        [&](uint64_t first, uint64_t n) -> const float* {
            return read(context, first, n, block) != 0 ? block : nullptr;
        },
        frames, channels, sampleRate, bits, dither, bwf, timeReference, title, artist, comment, path, cancel);
}

// seed never returns 0, so a 0 here can only mean a null path.
extern "C" uint32_t ZBDitherSeed(const char* path) {
    return path == nullptr ? 0 : Dither::seed(path);
}

// Gives the integer values that the WAV writer stores, left-justified. To match a file, start with
// ZBDitherSeed of its path and pass the same state through consecutive blocks; their sizes may
// differ from the writer's, as each sample takes two draws either way. 32 bits is refused, having
// no quantizing step.
extern "C" int32_t ZBQuantizeBlock(const float* samples, uint64_t frames, uint32_t channels, uint32_t bits,
                                   int32_t dither, uint32_t* state, int32_t* out) {
    if (samples == nullptr || out == nullptr || state == nullptr || frames == 0 || frames > blockFrames ||
        (channels != 1 && channels != 2) || (bits != 16 && bits != 24))
        return ZBAudioExportFailed;
    // Works on a copy that is stored back afterwards, even when a sample was refused.
    Dither noise(*state);
    const uint64_t count = frames * channels;
    const bool ok = dither != 0 ? (bits == 24 ? convertInteger<24, true>(samples, count, out, noise)
                                              : convertInteger<16, true>(samples, count, out, noise))
                                : (bits == 24 ? convertInteger<24, false>(samples, count, out, noise)
                                              : convertInteger<16, false>(samples, count, out, noise));
    *state = noise.state;
    return ok ? ZBAudioExportDone : ZBAudioExportBadSample;
}
