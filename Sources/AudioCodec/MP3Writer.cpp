#include "AudioCodec/ExportAudio.h"
#include "AudioCodec/MP3Text.hpp"

#include "PodcastDSP/CancellationFlag.hpp"
#include "PodcastDSP/EngineFiles.hpp"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

namespace AudioCodec {

std::u16string mp3TagText(const char* text) {
    std::u16string out;
    out.push_back(0xFEFF);
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    auto unit = [&](uint32_t c) {
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    };
    std::size_t i = 0;
    while (b[i] != 0) {
        const unsigned char b0 = b[i];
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
            out.push_back(static_cast<char16_t>(b0));
            i += 1;
        }
    }
    out.push_back(0);
    return out;
}

} // namespace AudioCodec

namespace {

constexpr uint64_t blockFrames = 4096;
constexpr int bufferBytes = 16384;

void quiet(const char*, va_list) {}

struct Encoder {
    lame_global_flags* flags = lame_init();
    ~Encoder() {
        if (flags != nullptr)
            lame_close(flags);
    }
};

bool present(const char* text) {
    return text != nullptr && text[0] != '\0';
}

unsigned short* units(std::u16string& text) {
    return reinterpret_cast<unsigned short*>(text.data());
}

} // namespace

extern "C" int32_t ZBWriteMP3(const float* samples, uint64_t frames, uint32_t channels, uint32_t sampleRate,
                              int32_t bitrate, int32_t vbrQuality, int32_t quality, const char* title,
                              const char* artist, const char* album, const char* comment, const char* path,
                              const ZBCancellation* cancel) {
    try {
        if (samples == nullptr || frames == 0)
            return ZBAudioExportFailed;
        if (frames >= (uint64_t{1} << 60) || quality < 0 || quality > 9 || channels < 1 || channels > 2 ||
            sampleRate < 8000 || sampleRate > 48000 || vbrQuality < -1 || vbrQuality > 9 || bitrate < 32 ||
            bitrate > 320 || path == nullptr)
            return ZBAudioExportFailed;
        if (PodcastDSP::isCancelled(cancel))
            return ZBAudioExportCancelled;
        Encoder encoder;
        lame_global_flags* gf = encoder.flags;
        if (gf == nullptr)
            return ZBAudioExportFailed;
        // The library must not print; failures come back as results.
        lame_set_errorf(gf, quiet);
        lame_set_debugf(gf, quiet);
        lame_set_msgf(gf, quiet);
        lame_set_in_samplerate(gf, static_cast<int>(sampleRate));
        lame_set_out_samplerate(gf, static_cast<int>(sampleRate));
        lame_set_num_channels(gf, static_cast<int>(channels));
        lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
        lame_set_quality(gf, quality);
        lame_set_bWriteVbrTag(gf, 1);
        lame_set_write_id3tag_automatic(gf, 0);
        if (vbrQuality < 0) {
            lame_set_VBR(gf, vbr_off);
            lame_set_brate(gf, bitrate);
        } else {
            lame_set_VBR(gf, vbr_default);
            lame_set_VBR_q(gf, vbrQuality);
        }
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
        std::u16string description = {0xFEFF, 0};
        if (present(comment)) {
            texts[3] = AudioCodec::mp3TagText(comment);
            id3tag_set_comment_utf16(gf, "eng", units(description), units(texts[3]));
        }
        // LAME silently resamples rates that MPEG lacks (9000 Hz becomes 8000 Hz); the file would then not
        // be what was asked for.
        if (lame_init_params(gf) < 0 || lame_get_out_samplerate(gf) != static_cast<int>(sampleRate))
            return ZBAudioExportFailed;

        PodcastDSP::OutputFile output(path);
        if (!output.isOpen())
            return ZBAudioExportFailed;
        const std::size_t tagSize = lame_get_id3v2_tag(gf, nullptr, 0);
        if (tagSize > 0) {
            std::vector<unsigned char> tag(tagSize);
            const std::size_t fetched = lame_get_id3v2_tag(gf, tag.data(), tag.size());
            if (fetched == 0 || fetched > tag.size() || !output.write(tag.data(), fetched))
                return ZBAudioExportFailed;
        }
        const uint64_t audioStart = output.size();

        unsigned char buffer[bufferBytes];
        for (uint64_t first = 0; first < frames; first += blockFrames) {
            if (PodcastDSP::isCancelled(cancel))
                return ZBAudioExportCancelled;
            const uint64_t n = std::min(blockFrames, frames - first);
            const float* block = samples + first * channels;
            for (uint64_t i = 0; i < n * channels; ++i)
                if (!(std::fabs(block[i]) <= 1.0f))
                    return ZBAudioExportBadSample;
            const int bytes = channels == 2
                                  ? lame_encode_buffer_interleaved_ieee_float(gf, block, static_cast<int>(n),
                                                                              buffer, bufferBytes)
                                  : lame_encode_buffer_ieee_float(gf, block, block, static_cast<int>(n),
                                                                  buffer, bufferBytes);
            if (bytes < 0 || !output.write(buffer, static_cast<std::size_t>(bytes)))
                return ZBAudioExportFailed;
        }
        const int flushed = lame_encode_flush(gf, buffer, bufferBytes);
        if (flushed < 0 || !output.write(buffer, static_cast<std::size_t>(flushed)))
            return ZBAudioExportFailed;
        const std::size_t tagFrame = lame_get_lametag_frame(gf, buffer, bufferBytes);
        if (tagFrame < 1 || tagFrame > static_cast<std::size_t>(bufferBytes))
            return ZBAudioExportFailed;
        if (!output.writeAt(audioStart, buffer, tagFrame))
            return ZBAudioExportFailed;
        return output.sync() && output.commit() ? ZBAudioExportDone : ZBAudioExportFailed;
    } catch (...) {
        return ZBAudioExportFailed;
    }
}
