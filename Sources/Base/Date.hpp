#pragma once

#include <compare>

namespace Base {

// A point in time, stored as seconds since 2001-01-01 00:00:00 UTC (the stored documents' epoch).
struct Date {
    double secondsSinceReference = 0;

    static constexpr double unixOffset = 978307200.0; // 2001-01-01 in Unix seconds

    static Date now();
    static Date fromUnix(double unixSeconds) { return Date{unixSeconds - unixOffset}; }
    double unixSeconds() const { return secondsSinceReference + unixOffset; }

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

} // namespace Base
