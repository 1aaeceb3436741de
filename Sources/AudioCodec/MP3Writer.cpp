/*
 * Turns float samples into an MP3 file behind a C interface, either through a stream the caller
 * feeds or in one call over a buffer or reader. Opening a stream checks the settings, writes the
 * ID3 tag and picks segments or one encoder; that choice can change only until the first samples
 * arrive. Appended samples then go to the segmented encoder or, cut into fixed blocks, to LAME
 * directly. Finishing puts the LAME tag frame right after the ID3 tag and commits the file. The
 * one-call writers drive the same stream functions and repeat the whole pass with one encoder when
 * segments fail.
 */
#include "AudioCodec/ExportAudio.h"
#include "AudioCodec/MP3Segments.hpp"
#include "AudioCodec/MP3Text.hpp"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/EngineFiles.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <memory>
#include <vector>

namespace AudioCodec {

// Works in one pass: the lead byte picks a length of two, three or four bytes, and unit() appends
// the decoded code point. 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9. LAME reads the result as
// 16-bit units up to the first 0, with the leading 0xFEFF telling it the byte order.
std::u16string mp3TagText(const char* text) {
    std::u16string out;
    out.push_back(0xFEFF);
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    auto unit = [&](uint32_t c) {
        // A zero here would end the text early for LAME, so 0xC0 0x80, which decodes to 0, becomes
        // U+FFFD, as does 0xF4 0x90 0x80 0x80, which decodes to 0x110000.
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; shifted right by ten it is 0x3D, giving 0xD83D, and
            // the low ten bits 0x200 give 0xDE00. The low unit can use c itself because 0x10000
            // has no bits in the low ten.
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    };
    std::size_t i = 0;
    while (b[i] != 0) {
        const unsigned char b0 = b[i];
        // The tests of the following bytes run left to right and stop at the first NUL, so a
        // sequence cut off by the end of the text never causes a read past the terminator.
        if (b0 >= 0xC0 && b0 <= 0xDF && b[i + 1] != 0) {
            unit(((b0 & 0x1Fu) << 6) | (b[i + 1] & 0x3Fu));
            i += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF && b[i + 1] != 0 && b[i + 2] != 0) {
            unit(((b0 & 0x0Fu) << 12) | ((b[i + 1] & 0x3Fu) << 6) | (b[i + 2] & 0x3Fu));
            i += 3;
        } else if (b0 >= 0xF0 && b[i + 1] != 0 && b[i + 2] != 0 && b[i + 3] != 0) {
            unit(((b0 & 0x07u) << 18) | ((b[i + 1] & 0x3Fu) << 12) | ((b[i + 2] & 0x3Fu) << 6) |
                 (b[i + 3] & 0x3Fu));
            i += 4;
        } else {
            // This byte is 1 to 0xFF, so it can be neither 0 nor a surrogate and needs no check by
            // unit().
            out.push_back(static_cast<char16_t>(b0));
            i += 1;
        }
    }
    out.push_back(0);
    return out;
}

} // namespace AudioCodec

namespace {

// Sample frames per LAME call when one encoder is used, and per step of writeMP3Once. The
// appending code must keep to this size for the output not to depend on the caller's piece sizes.
constexpr uint64_t blockFrames = 4096;
// LAME asks for up to 1.25 times the samples plus 7200 bytes per call: 1.25 * 4096 + 7200 = 12320,
// which fits. Raise this along with blockFrames. The flush needs 7200.
constexpr int bufferBytes = 16384;

// Owns one LAME handle. Copying is deleted because two owners would close the same handle twice;
// lame_init can give null, which the destructor skips.
struct Encoder {
    lame_global_flags* flags = lame_init();
    ~Encoder() {
        if (flags != nullptr)
            lame_close(flags);
    }
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
};

// Null and empty texts count alike as absent, so neither produces an ID3 frame.
bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// LAME's UTF-16 calls take unsigned short. The pointer is into the string's own storage, so the
// string must outlive the call and stay unchanged during it.
unsigned short* units(std::u16string& text) {
    return reinterpret_cast<unsigned short*>(text.data());
}

} // namespace

// LAME takes the programme in blocks of `blockFrames` from its first frame, however the caller hands it in,
// so a file is the same to the byte whether it was appended in one piece or block by block. The programme
// goes to encoders side by side in segments (AudioCodec::SegmentedMP3), cut where the programme's frame
// count alone says, so the file is the same whatever the number of encoders; `encoder` then only makes the
// ID3 tag and checks the settings.
struct ZBMP3Stream {
    Encoder encoder;
    // Kept after opening so that ZBMP3StreamSegments can build a new segmented encoder with the
    // same settings.
    AudioCodec::MP3Setup setup;
    // Declared before `segmented`, which is given a reference to it: members are destroyed in
    // reverse order, so the file outlives its user.
    std::unique_ptr<PodcastDSP::OutputFile> output;
    // Null means one encoder does the work; append and finish choose their path by this alone.
    std::unique_ptr<AudioCodec::SegmentedMP3> segmented;
    uint32_t channels = 0;
    // File offset just after the ID3 tag, where the one encoder's first frame is a placeholder
    // that finishing overwrites with the real LAME tag.
    uint64_t audioStart = 0;
    // Sample frames handed in so far, counted before they are encoded. Nonzero locks the choice of
    // segments, and zero makes finishing fail.
    uint64_t frames = 0;
    std::vector<float> pending; // a block begun and not yet full
    unsigned char buffer[bufferBytes];

    // Encodes n frames with the one encoder and writes what comes out. n must not exceed
    // blockFrames, or the buffer could be too small.
    int32_t encode(const float* block, uint64_t n) {
        // The comparison is negated so that NaN, for which every comparison is false, is refused
        // too; exactly 1.0 and -1.0 pass. The whole block is checked before LAME sees any of it.
        for (uint64_t i = 0; i < n * channels; ++i)
            if (!(std::fabs(block[i]) <= 1.0f))
                return ZBAudioExportBadSample;
        lame_global_flags* gf = encoder.flags;
        // Mono uses the call for separate channels, which takes two pointers, so the same block is
        // passed for both.
        const int bytes =
            channels == 2
                ? lame_encode_buffer_interleaved_ieee_float(gf, block, static_cast<int>(n), buffer,
                                                            bufferBytes)
                : lame_encode_buffer_ieee_float(gf, block, block, static_cast<int>(n), buffer, bufferBytes);
        // Zero bytes is normal while LAME is still collecting a frame. The negative test must come
        // first, as a negative count cast to size_t would become a huge length.
        if (bytes < 0 || !output->write(buffer, static_cast<std::size_t>(bytes)))
            return ZBAudioExportFailed;
        return ZBAudioExportDone;
    }
};

// Until the stream is released to the caller, `made` owns everything, so a failed step or an
// exception frees it and leaves *stream null.
extern "C" int32_t ZBMP3StreamOpen(ZBMP3Stream** stream, uint32_t channels, uint32_t sampleRate,
                                   int32_t bitrate, int32_t vbrQuality, int32_t quality, const char* title,
                                   const char* artist, const char* album, const char* comment,
                                   const char* path) {
    try {
        if (stream == nullptr)
            return ZBAudioExportFailed;
        *stream = nullptr;
        // The bitrate must be in range even when vbrQuality is 0 or more.
        if (quality < 0 || quality > 9 || channels < 1 || channels > 2 || sampleRate < 8000 ||
            sampleRate > 48000 || vbrQuality < -1 || vbrQuality > 9 || bitrate < 32 || bitrate > 320 ||
            path == nullptr)
            return ZBAudioExportFailed;
        auto made = std::make_unique<ZBMP3Stream>();
        made->channels = channels;
        made->setup = {channels, sampleRate, bitrate, vbrQuality, quality};
        lame_global_flags* gf = made->encoder.flags;
        if (!AudioCodec::configureLAME(gf, made->setup))
            return ZBAudioExportFailed;
        // Tag texts have to be set before lame_init_params, and the finished tag can be fetched
        // only after it.
        id3tag_init(gf);
        id3tag_add_v2(gf);
        std::u16string texts[4];
        const char* frameIDs[3] = {"TIT2", "TPE1", "TALB"};
        const char* values[3] = {title, artist, album};
        for (int i = 0; i < 3; ++i) {
            if (present(values[i])) {
                texts[i] = AudioCodec::mp3TagText(values[i]);
                id3tag_set_textinfo_utf16(gf, frameIDs[i], units(texts[i]));
            }
        }
        // An empty description for the comment frame: just the byte order mark and the terminator.
        std::u16string description = {0xFEFF, 0};
        if (present(comment)) {
            texts[3] = AudioCodec::mp3TagText(comment);
            id3tag_set_comment_utf16(gf, "eng", units(description), units(texts[3]));
        }
        // LAME silently resamples rates that MPEG lacks (9000 Hz becomes 8000 Hz); the file would then not
        // be what was asked for.
        if (lame_init_params(gf) < 0 || lame_get_out_samplerate(gf) != static_cast<int>(sampleRate))
            return ZBAudioExportFailed;

        // Opened only once LAME has accepted the settings, so refused settings never touch the
        // path.
        made->output = std::make_unique<PodcastDSP::OutputFile>(path);
        if (!made->output->isOpen())
            return ZBAudioExportFailed;
        // Called without a buffer, LAME returns the size the tag needs; the second call fills it.
        const std::size_t tagSize = lame_get_id3v2_tag(gf, nullptr, 0);
        if (tagSize > 0) {
            std::vector<unsigned char> tag(tagSize);
            const std::size_t fetched = lame_get_id3v2_tag(gf, tag.data(), tag.size());
            if (fetched == 0 || fetched > tag.size() || !made->output->write(tag.data(), fetched))
                return ZBAudioExportFailed;
        }
        made->audioStart = made->output->size();
        made->pending.reserve(blockFrames * channels);
        // On one core segments would only add their lead-ins: one encoder takes it all.
        const unsigned encoders = std::min(PodcastDSP::usableCores(), 8u);
        // No samples have arrived yet, so the caller may still override this choice. A standard
        // segment is 1024 * 1152 = 1179648 samples, or 24.576 seconds at 48 kHz.
        if (ZBMP3StreamSegments(made.get(), encoders > 1 ? AudioCodec::SegmentedMP3::standardSegmentFrames : 0,
                                encoders) != ZBAudioExportDone)
            return ZBAudioExportFailed;
        *stream = made.release();
        return ZBAudioExportDone;
    } catch (...) {
        return ZBAudioExportFailed;
    }
}

// On the one-encoder path, first tops up the pending block, then encodes whole blocks, then keeps
// the rest. With 1000 frames pending and 5000 handed in, 3096 complete a block and 1904 stay
// pending.
extern "C" int32_t ZBMP3StreamAppend(ZBMP3Stream* stream, const float* samples, uint64_t frames) {
    try {
        // `frames` is tested alone first so that the sum cannot wrap. Below 2^60 frames, two
        // channels of four-byte floats also stay below 2^63 bytes. Null samples are accepted with
        // zero frames.
        if (stream == nullptr || (samples == nullptr && frames != 0) || frames >= (uint64_t{1} << 60) ||
            stream->frames + frames >= (uint64_t{1} << 60))
            return ZBAudioExportFailed;
        const uint32_t channels = stream->channels;
        stream->frames += frames;
        if (stream->segmented) {
            // SegmentedMP3 expects checked samples, so the whole piece is tested before any of it
            // is passed on.
            for (uint64_t i = 0; i < frames * channels; ++i)
                if (!(std::fabs(samples[i]) <= 1.0f))
                    return ZBAudioExportBadSample;
            return stream->segmented->append(samples, frames);
        }
        if (!stream->pending.empty()) {
            const uint64_t missing = blockFrames - stream->pending.size() / channels;
            const uint64_t taken = std::min(missing, frames);
            stream->pending.insert(stream->pending.end(), samples, samples + taken * channels);
            samples += taken * channels;
            frames -= taken;
            // Still short of a block, which means the input was used up entirely.
            if (stream->pending.size() < blockFrames * channels)
                return ZBAudioExportDone;
            if (const int32_t status = stream->encode(stream->pending.data(), blockFrames);
                status != ZBAudioExportDone)
                return status;
            stream->pending.clear();
        }
        // Whole blocks are encoded straight from the caller's memory, without going through
        // `pending`.
        for (; frames >= blockFrames; frames -= blockFrames, samples += blockFrames * channels)
            if (const int32_t status = stream->encode(samples, blockFrames); status != ZBAudioExportDone)
                return status;
        // Fewer than blockFrames frames are left here, so `pending` stays within the capacity
        // reserved at opening.
        stream->pending.insert(stream->pending.end(), samples, samples + frames * channels);
        return ZBAudioExportDone;
    } catch (...) {
        return ZBAudioExportFailed;
    }
}

// Needs at least one appended frame. Both paths commit only after a successful sync, since &&
// stops at the first failure.
extern "C" int32_t ZBMP3StreamFinish(ZBMP3Stream* stream) {
    try {
        if (stream == nullptr || stream->frames == 0)
            return ZBAudioExportFailed;
        if (stream->segmented) {
            if (const int32_t status = stream->segmented->finish(); status != ZBAudioExportDone)
                return status;
            return stream->output->sync() && stream->output->commit() ? ZBAudioExportDone
                                                                      : ZBAudioExportFailed;
        }
        if (!stream->pending.empty()) {
            // The only place a block shorter than blockFrames reaches the encoder; doing so
            // earlier would shift the later block boundaries.
            if (const int32_t status =
                    stream->encode(stream->pending.data(), stream->pending.size() / stream->channels);
                status != ZBAudioExportDone)
                return status;
            stream->pending.clear();
        }
        lame_global_flags* gf = stream->encoder.flags;
        unsigned char* buffer = stream->buffer;
        PodcastDSP::OutputFile& output = *stream->output;
        // Drains the samples LAME still holds. It must come before the tag frame is fetched,
        // because the tag states totals for the finished stream.
        const int flushed = lame_encode_flush(gf, buffer, bufferBytes);
        if (flushed < 0 || !output.write(buffer, static_cast<std::size_t>(flushed)))
            return ZBAudioExportFailed;
        // LAME returns 0 when it has no tag, and the size needed, with nothing copied, when the
        // buffer is too small; both count as failure.
        const std::size_t tagFrame = lame_get_lametag_frame(gf, buffer, bufferBytes);
        if (tagFrame < 1 || tagFrame > static_cast<std::size_t>(bufferBytes))
            return ZBAudioExportFailed;
        if (!output.writeAt(stream->audioStart, buffer, tagFrame))
            return ZBAudioExportFailed;
        return output.sync() && output.commit() ? ZBAudioExportDone : ZBAudioExportFailed;
    } catch (...) {
        return ZBAudioExportFailed;
    }
}

extern "C" void ZBMP3StreamClose(ZBMP3Stream* stream) {
    delete stream;
}

// Zero codecFrames selects one encoder. The call is refused once samples were appended, as those
// would already have gone down the other path.
extern "C" int32_t ZBMP3StreamSegments(ZBMP3Stream* stream, uint64_t codecFrames, uint32_t encoders) {
    try {
        if (stream == nullptr || stream->frames != 0 || encoders < 1 ||
            codecFrames > (uint64_t{1} << 40))
            return ZBAudioExportFailed;
        // The old segmented encoder goes before a new one is made on the same output. If making it
        // throws, the stream is left with one encoder.
        stream->segmented.reset();
        if (codecFrames > 0)
            stream->segmented = std::make_unique<AudioCodec::SegmentedMP3>(
                stream->setup, *stream->output, static_cast<int64_t>(codecFrames), encoders);
        return ZBAudioExportDone;
    } catch (...) {
        return ZBAudioExportFailed;
    }
}

// Reports 0 and 0 when one encoder is used. The three pointers must not be null.
extern "C" void ZBMP3StreamSeams(const ZBMP3Stream* stream, int32_t* nominal, int32_t* moved) {
    *nominal = stream->segmented ? stream->segmented->nominalSeams() : 0;
    *moved = stream->segmented ? stream->segmented->movedSeams() : 0;
}

namespace {

// One pass of ZBWriteMP3 over the programme, `block(first, n)` giving frames [first, first + n) or null when
// they cannot be read; `segmentsFailed` tells whether the segments' encoders or seams failed rather than the
// file.
template <typename Block>
int32_t writeMP3Once(Block& block, uint64_t frames, uint32_t channels, uint32_t sampleRate, int32_t bitrate,
                     int32_t vbrQuality, int32_t quality, const char* title, const char* artist,
                     const char* album, const char* comment, const char* path, const ZBCancellation* cancel,
                     bool segments, bool& segmentsFailed) {
    ZBMP3Stream* stream = nullptr;
    int32_t status = ZBMP3StreamOpen(&stream, channels, sampleRate, bitrate, vbrQuality, quality, title,
                                     artist, album, comment, path);
    // Closes the stream on each way out, including cancellation; after a failed open it holds null
    // and does nothing.
    const std::unique_ptr<ZBMP3Stream, void (*)(ZBMP3Stream*)> owned(stream, ZBMP3StreamClose);
    if (status == ZBAudioExportDone && !segments)
        status = ZBMP3StreamSegments(stream, 0, 1);
    // 10000 frames go in as 4096, 4096 and 1808.
    for (uint64_t first = 0; status == ZBAudioExportDone && first < frames; first += blockFrames) {
        if (PodcastDSP::isCancelled(cancel))
            return ZBAudioExportCancelled;
        const uint64_t n = std::min(blockFrames, frames - first);
        const float* samples = block(first, n);
        status = samples == nullptr ? ZBAudioExportFailed : ZBMP3StreamAppend(stream, samples, n);
    }
    if (status == ZBAudioExportDone)
        status = ZBMP3StreamFinish(stream);
    // Must be read before `owned` closes the stream on return.
    segmentsFailed = stream != nullptr && stream->segmented && stream->segmented->codecFailed();
    return status;
}

// May run the programme twice, so `block` must be able to start again from frame 0. Bad samples
// and cancellation are not retried, and the first pass has closed its stream before the second
// opens the same path.
template <typename Block>
int32_t writeMP3(Block&& block, uint64_t frames, uint32_t channels, uint32_t sampleRate, int32_t bitrate,
                 int32_t vbrQuality, int32_t quality, const char* title, const char* artist,
                 const char* album, const char* comment, const char* path, const ZBCancellation* cancel) {
    if (frames == 0 || frames >= (uint64_t{1} << 60))
        return ZBAudioExportFailed;
    if (PodcastDSP::isCancelled(cancel))
        return ZBAudioExportCancelled;
    bool segmentsFailed = false;
    const int32_t status = writeMP3Once(block, frames, channels, sampleRate, bitrate, vbrQuality, quality,
                                        title, artist, album, comment, path, cancel, true, segmentsFailed);
    // Segments that would not join cost the speed only: one encoder takes the whole programme.
    if (status == ZBAudioExportFailed && segmentsFailed)
        return writeMP3Once(block, frames, channels, sampleRate, bitrate, vbrQuality, quality, title, artist,
                            album, comment, path, cancel, false, segmentsFailed);
    return status;
}

} // namespace

extern "C" int32_t ZBWriteMP3(const float* samples, uint64_t frames, uint32_t channels, uint32_t sampleRate,
                              int32_t bitrate, int32_t vbrQuality, int32_t quality, const char* title,
                              const char* artist, const char* album, const char* comment, const char* path,
                              const ZBCancellation* cancel) {
    if (samples == nullptr)
        return ZBAudioExportFailed;
    // Gives a pointer into the caller's array without copying; it is called only after
    // ZBMP3StreamOpen has accepted `channels`.
    return writeMP3([&](uint64_t first, uint64_t) { return samples + first * channels; }, frames, channels,
                    sampleRate, bitrate, vbrQuality, quality, title, artist, album, comment, path, cancel);
}

extern "C" int32_t ZBWriteMP3FromReader(void* context, ZBFrameReader read, uint64_t frames, uint32_t channels,
                                        uint32_t sampleRate, int32_t bitrate, int32_t vbrQuality,
                                        int32_t quality, const char* title, const char* artist,
                                        const char* album, const char* comment, const char* path,
                                        const ZBCancellation* cancel) {
    // `channels` is checked here because it sizes the buffer before ZBMP3StreamOpen makes its own
    // check.
    if (read == nullptr || channels < 1 || channels > 2)
        return ZBAudioExportFailed;
    std::vector<float> buffer(blockFrames * channels);
    return writeMP3(
        [&](uint64_t first, uint64_t n) -> const float* {
            // The reader returns nonzero on success. n is at most blockFrames, so it fits the
            // buffer, which each read overwrites.
            return read(context, first, n, buffer.data()) != 0 ? buffer.data() : nullptr;
        },
        frames, channels, sampleRate, bitrate, vbrQuality, quality, title, artist, album, comment, path,
        cancel);
}

// Lets a caller that feeds the stream itself decide, as writeMP3 does, whether to start over with
// one encoder. Ask before closing the stream.
extern "C" int32_t ZBMP3StreamSegmentsFailed(const ZBMP3Stream* stream) {
    return stream != nullptr && stream->segmented && stream->segmented->codecFailed() ? 1 : 0;
}

extern "C" void ZBMP3BreakSeamsForTesting(int32_t broken) {
    AudioCodec::breakSeamsForTesting(broken != 0);
}
