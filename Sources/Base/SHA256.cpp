#include "Base/SHA256.hpp"

#include "Base/CryptoShim.hpp"

#include <cerrno>
#include <openssl/evp.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace Base {

struct SHA256::State {
    EVP_MD_CTX* context = nullptr;
};

SHA256::SHA256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error(Crypto::failedToLoad() ? std::string(Crypto::unavailableText) + "."
                                                        : std::string("SHA-256 nicht verfügbar."));
}

SHA256::~SHA256() {
    EVP_MD_CTX_free(state_->context);
}

void SHA256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->context, data, size);
}

SHA256::Digest SHA256::finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    return digest;
}

SHA256::Digest SHA256::of(std::string_view data) {
    SHA256 hash;
    hash.update(data.data(), data.size());
    return hash.finish();
}

std::optional<SHA256::Digest> SHA256::ofDescriptor(int fd) {
    SHA256 hash;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0)
            return hash.finish();
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        hash.update(buffer.data(), static_cast<std::size_t>(n));
    }
}

std::string SHA256::hex(const Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace Base
