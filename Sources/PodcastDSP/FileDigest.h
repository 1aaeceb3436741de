// SHA-256 (FIPS 180-4) of a file or a buffer.
#pragma once

#include "PodcastDSP/Cancellation.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Reads in pieces of 64 KiB, polling the flag before each. 1 and the 32-byte digest written; 0 for null
// arguments, a file that cannot be opened or read, cancellation, or no libcrypto (Base/CryptoShim.hpp).
int32_t ZBFileSHA256(const char* path, uint8_t* digest, const ZBCancellation* cancel);
// 1 and the digest written; 0 for a null output, null bytes with a length above 0, or no libcrypto.
int32_t ZBDataSHA256(const void* bytes, uint64_t length, uint8_t* digest);

#ifdef __cplusplus
}
#endif
