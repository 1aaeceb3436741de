// Members of Word (.docx) archives: raw deflate inflation and CRC-32.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 only when the whole input is one complete raw deflate stream that fills the output exactly; 0
// otherwise (also for lengths of 2^32 or more). The output may be null only for an expected length of 0.
int32_t ZBDocumentInflate(const void* compressed, uint64_t compressedLength, void* output,
                          uint64_t expectedLength);
// zlib's CRC-32 of the bytes, 0 for no bytes.
uint32_t ZBDocumentCRC32(const void* bytes, uint64_t length);

#ifdef __cplusplus
}
#endif
