#pragma once

// Deterministic identifiers for fixtures: family in the first byte, number in the last.

#include "Base/UUID.hpp"

#include <cstdint>

namespace TestSupport {

inline Base::UUID fixedID(std::uint8_t n, std::uint8_t family = 0xD0) {
    Base::UUID id;
    id.bytes.fill(0xEF);
    id.bytes[0] = family;
    id.bytes[15] = n;
    return id;
}

} // namespace TestSupport
