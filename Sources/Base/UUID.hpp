#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Base {

// A 16-byte identifier. Its text is upper-case 8-4-4-4-12; parsing accepts either case.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    static UUID random();
    static std::optional<UUID> parse(std::string_view text);
    std::string text() const;

    auto operator<=>(const UUID&) const = default;
    bool operator==(const UUID&) const = default;
};

} // namespace Base

template <> struct std::hash<Base::UUID> { std::size_t operator()(const Base::UUID& id) const noexcept; };
