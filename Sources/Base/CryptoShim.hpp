#pragma once

// libcrypto is opened on the first call of one of its functions, not when the program starts: CryptoShim.cpp
// defines every libcrypto function this code calls (the digests) and forwards each to the real one, looked up
// once (dlopen by Debian's soname, then dlsym). Nothing before the first paint hashes, so a start neither
// maps libcrypto nor applies its relocations. When it cannot be opened, EVP_MD_CTX_new and the EVP_sha*
// functions give a null pointer and the digest calls 0, so every hash fails instead of giving a wrong one.
//
// Linked by Base and PodcastDSP. Without libcrypto no hash comes out empty: the bridge is not served, the export
// check and the fingerprints fail with the cause, a hub download fails before it connects.

#include <string>

namespace Base::Crypto {

// The German cause once libcrypto could not be opened (without a full stop).
inline constexpr const char* unavailableText = "Die Kryptobibliothek libcrypto konnte nicht geladen werden";

// Opens libcrypto if that has not been tried yet; nullptr when it is usable, else the cause above.
const char* failure();

// True once an attempt to open libcrypto has failed; never opens it itself.
bool failedToLoad();

// `text` (without a full stop) as a sentence, naming the cause above once libcrypto could not be opened.
std::string withCause(const std::string& text);

// Tests only: opens libcrypto from `folder` instead of the system's. Has no effect once any libcrypto
// function has been called.
void useFolderForTests(std::string folder);

} // namespace Base::Crypto
