#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet with padding, no line breaks.
std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(const Bytes& bytes) {
    return base64Encode(bytes.data(), bytes.size());
}

// Strict: only the standard alphabet, correct padding, no white space; anything else gives nothing.
std::optional<Bytes> base64Decode(std::string_view text);

} // namespace Base
