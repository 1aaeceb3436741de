#include "AudioCodec/WAVLayout.hpp"

#include <cstring>

namespace AudioCodec {

namespace {

// Appends an unsigned value as `bytes` little-endian bytes.
void le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Byte by byte: GCC 12 under the thread sanitizer misreads a ranged insert from a literal as an overflow.
void fourCC(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(id[i]));
}

// One INFO sub-chunk: id, size n + 1, text, NUL, and a pad byte when n + 1 is odd.
void info(std::vector<uint8_t>& out, const char* id, const char* text) {
    if (text == nullptr || text[0] == '\0')
        return;
    const std::size_t n = utf8PrefixLength(text, std::strlen(text), 65534);
    fourCC(out, id);
    le(out, n + 1, 4);
    out.insert(out.end(), text, text + n);
    out.push_back(0);
    if ((n + 1) % 2 == 1)
        out.push_back(0);
}

void textField(uint8_t* field, std::size_t fieldSize, const char* text) {
    if (text == nullptr)
        return;
    // One byte always stays NUL.
    const std::size_t n = utf8PrefixLength(text, std::strlen(text), fieldSize - 1);
    std::memcpy(field, text, n);
}

} // namespace

std::size_t utf8PrefixLength(const char* text, std::size_t length, std::size_t maxBytes) {
    if (length <= maxBytes)
        return length;
    std::size_t n = maxBytes;
    // Back off to the start of the sequence that would be cut.
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

std::optional<WAVLayout> planWAV(uint64_t frames, uint32_t channels, uint32_t sampleRate, uint32_t bits,
                                 bool bwf, uint64_t timeReference, const char* title, const char* artist,
                                 const char* comment) {
    if ((channels != 1 && channels != 2) || frames == 0 || sampleRate < 8000 || sampleRate > 192000 ||
        (bits != 16 && bits != 24 && bits != 32))
        return std::nullopt;
    const uint64_t bytesPerFrame = uint64_t{channels} * (bits / 8);
    if (frames > 0x7FFFFFFFFFEFFFFFull / bytesPerFrame)
        return std::nullopt;

    std::vector<uint8_t> list;
    fourCC(list, "INFO");
    info(list, "INAM", title);
    info(list, "IART", artist);
    info(list, "ICMT", comment);
    info(list, "ISFT", softwareName);

    WAVLayout layout;
    const uint64_t d = frames * bytesPerFrame;
    const uint64_t l = list.size();
    layout.dataBytes = d;
    layout.padByte = d % 2 == 1;
    layout.riffSize = 4 + 36 + 24 + (bits == 32 ? 12 : 0) + (bwf ? 610 : 0) + 8 + l + 8 + d + (d % 2);
    layout.rf64 = layout.riffSize > 0xFFFFFFFFull;

    std::vector<uint8_t>& h = layout.header;
    h.reserve(72 + 12 + 610 + 8 + l + 8);
    fourCC(h, layout.rf64 ? "RF64" : "RIFF");
    le(h, layout.rf64 ? 0xFFFFFFFFull : layout.riffSize, 4);
    fourCC(h, "WAVE");
    // The JUNK chunk reserves the place of ds64, so both layouts have the same offsets.
    fourCC(h, layout.rf64 ? "ds64" : "JUNK");
    le(h, 28, 4);
    le(h, layout.rf64 ? layout.riffSize : 0, 8);
    le(h, layout.rf64 ? d : 0, 8);
    le(h, layout.rf64 ? frames : 0, 8);
    le(h, 0, 4);
    fourCC(h, "fmt ");
    le(h, 16, 4);
    le(h, bits == 32 ? 3 : 1, 2);
    le(h, channels, 2);
    le(h, sampleRate, 4);
    le(h, uint64_t{sampleRate} * bytesPerFrame, 4);
    le(h, bytesPerFrame, 2);
    le(h, bits, 2);
    if (bits == 32) {
        fourCC(h, "fact");
        le(h, 4, 4);
        le(h, frames < 0xFFFFFFFFull ? frames : 0xFFFFFFFFull, 4);
    }
    if (bwf) {
        uint8_t bext[602] = {};
        textField(bext + 0, 256, comment);
        textField(bext + 256, 32, artist);
        for (int i = 0; i < 8; ++i)
            bext[338 + i] = static_cast<uint8_t>(timeReference >> (8 * i));
        bext[346] = 1;
        fourCC(h, "bext");
        le(h, sizeof bext, 4);
        h.insert(h.end(), bext, bext + sizeof bext);
    }
    fourCC(h, "LIST");
    le(h, l, 4);
    h.insert(h.end(), list.begin(), list.end());
    fourCC(h, "data");
    le(h, layout.rf64 ? 0xFFFFFFFFull : d, 4);
    return layout;
}

} // namespace AudioCodec
