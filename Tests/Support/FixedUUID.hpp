#pragma once

// Deterministic identifiers for fixtures: family in the first byte, number in the last (or, for
// numberedID, the last four bytes), every other byte `fill`.

#include "Base/UUID.hpp"

#include <cstdint>

namespace TestSupport {

inline Base::UUID fixedID(std::uint8_t n, std::uint8_t family = 0xD0, std::uint8_t fill = 0xEF) {
    Base::UUID id;
    id.bytes.fill(fill);
    id.bytes[0] = family;
    id.bytes[15] = n;
    return id;
}

// n big-endian in bytes 12 ... 15, so that fixtures with many identifiers stay readable in failure output.
inline Base::UUID numberedID(std::uint32_t n, std::uint8_t family = 0, std::uint8_t fill = 0) {
    Base::UUID id = fixedID(0, family, fill);
    for (int i = 0; i < 4; ++i)
        id.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    return id;
}

} // namespace TestSupport
