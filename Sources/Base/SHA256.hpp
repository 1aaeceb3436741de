#pragma once

// SHA-256 over libcrypto, for callers that may use Base only. libcrypto opens at the first hash
// (Base/CryptoShim.hpp); without it the constructor throws its German cause.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Base {

class SHA256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    void update(const void* data, std::size_t size);
    Digest finish();

    static Digest of(std::string_view data);
    // The digest of everything readable from fd (read to its end), or nothing when a read fails.
    static std::optional<Digest> ofDescriptor(int fd);
    static std::string hex(const Digest& digest); // lower case

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace Base
