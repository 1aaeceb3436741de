/*
 * Inflates a raw deflate stream in one call and computes CRC-32 checksums, both through zlib.
 * Neither function keeps state between calls.
 */
#include "DocumentArchive/DocumentArchive.h"

#include <zlib.h>

#include <cstring>

extern "C" {

int32_t ZBDocumentInflate(const void* compressed, uint64_t compressedLength, void* output,
                          uint64_t expectedLength) {
    constexpr uint64_t limit = 1ull << 32;
    // Below 2^32 the casts to uInt further down lose no bits.
    if (compressedLength >= limit || expectedLength >= limit)
        return 0;
    if (compressed == nullptr || (output == nullptr && expectedLength > 0))
        return 0;
    unsigned char scratch = 0;
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -15) != Z_OK)
        return 0;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(compressed));
    stream.avail_in = static_cast<uInt>(compressedLength);
    // An empty result still needs a real output pointer for zlib, so one scratch byte stands in; a
    // stream that writes to it fails the total_out check.
    stream.next_out = expectedLength > 0 ? static_cast<Bytef*>(output) : &scratch;
    stream.avail_out = expectedLength > 0 ? static_cast<uInt>(expectedLength) : 1;
    const int status = inflate(&stream, Z_FINISH);
    // The total_in comparison rejects input with bytes left over after the end of the stream.
    const bool complete =
        status == Z_STREAM_END && stream.total_in == compressedLength && stream.total_out == expectedLength;
    inflateEnd(&stream);
    return complete ? 1 : 0;
}

uint32_t ZBDocumentCRC32(const void* bytes, uint64_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    if (bytes == nullptr)
        return static_cast<uint32_t>(crc);
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        const uInt n = length > 4294967295ull ? 4294967295u : static_cast<uInt>(length);
        crc = crc32(crc, p, n);
        p += n;
        length -= n;
    }
    return static_cast<uint32_t>(crc);
}

} // extern "C"
