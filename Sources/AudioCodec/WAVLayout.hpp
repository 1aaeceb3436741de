#pragma once

// The byte layout of an exported WAV, BWF or RF64 file, planned in full before the first byte is written
// (the writer never seeks back). Pure: it touches no file, so the RF64 layout of huge files is testable.

#include <cstdint>
#include <optional>
#include <vector>

namespace AudioCodec {

inline constexpr const char* softwareName = "Korvel Brenhal Studio Brisolette Pro";

struct WAVLayout {
    std::vector<uint8_t> header; // every byte before the first sample, "data" chunk header included
    uint64_t dataBytes = 0;      // D, without the pad byte
    uint64_t riffSize = 0;       // R = file size - 8, pad byte included
    bool rf64 = false;
    bool padByte = false; // one zero byte after the samples
};

// Null when the arguments are out of range (channels 1-2, rate 8000-192000, bits 16/24/32, frames 1 up to
// the data size limit of 2^63 - 1048577 bytes). Texts may be null.
std::optional<WAVLayout> planWAV(uint64_t frames, uint32_t channels, uint32_t sampleRate, uint32_t bits,
                                 bool bwf, uint64_t timeReference, const char* title, const char* artist,
                                 const char* comment);

// The length of the longest prefix of text[0, length) of at most maxBytes bytes that does not end inside a
// UTF-8 sequence.
std::size_t utf8PrefixLength(const char* text, std::size_t length, std::size_t maxBytes);

} // namespace AudioCodec
