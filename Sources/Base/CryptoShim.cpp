#include "Base/CryptoShim.hpp"
#include "Base/LibraryOnDemand.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

// Debian 12's libcrypto 3.0 keeps the soname libcrypto.so.3 for every 3.x.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the soname below is OpenSSL 3's");

// Every libcrypto function the code calls: its return type, name, parameters and the arguments that forward
// them. The compiler holds each line against libcrypto's own declaration.
// clang-format off
#define BRISOLETTE_CRYPTO_FUNCTIONS \
    LIBCRYPTO(int, EVP_DigestFinal_ex, (EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s), (ctx, md, s)) \
    LIBCRYPTO(int, EVP_DigestInit_ex, (EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl)) \
    LIBCRYPTO(int, EVP_DigestUpdate, (EVP_MD_CTX* ctx, const void* d, size_t cnt), (ctx, d, cnt)) \
    LIBCRYPTO(void, EVP_MD_CTX_free, (EVP_MD_CTX* ctx), (ctx)) \
    LIBCRYPTO(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ()) \
    LIBCRYPTO(const EVP_MD*, EVP_sha1, (void), ()) \
    LIBCRYPTO(const EVP_MD*, EVP_sha256, (void), ())
// clang-format on

namespace Base::Crypto {

namespace {

enum Function {
#define LIBCRYPTO(result, name, parameters, arguments) name##_index,
    BRISOLETTE_CRYPTO_FUNCTIONS
#undef LIBCRYPTO
        functionCount
};

Base::LibraryOnDemand<1, functionCount> libcrypto{{"libcrypto.so.3"},
                                                  {{
#define LIBCRYPTO(result, name, parameters, arguments) {#name},
                                                      BRISOLETTE_CRYPTO_FUNCTIONS
#undef LIBCRYPTO
                                                  }},
                                                  unavailableText};

} // namespace

const char* failure() {
    return libcrypto.failure();
}

std::string withCause(const std::string& text) {
    return failedToLoad() ? text + ": " + unavailableText + "." : text + ".";
}

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libcrypto)

} // namespace Base::Crypto

using namespace Base::Crypto;

extern "C" {

// Without the library: no context and no digest (null), and every digest step fails (0).
#define LIBCRYPTO(result, name, parameters, arguments)                                                       \
    BRISOLETTE_FORWARD_ON_DEMAND(libcrypto, result, name, parameters, arguments, Base::emptyResult<result>())
BRISOLETTE_CRYPTO_FUNCTIONS
#undef LIBCRYPTO

} // extern "C"
