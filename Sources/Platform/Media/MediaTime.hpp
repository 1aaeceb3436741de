#pragma once

// Exact rational media times, as the movie layer hands them out: a value counted at a timescale. Sums and
// differences are exact while the common timescale fits; conversions to frame counts round half away from
// zero.
//
// The arithmetic is 128-bit.

#include <cstdint>
#include <optional>

namespace Platform::Media {

struct MediaTime {
    std::int64_t value = 0;
    std::int64_t timescale = 1; // > 0; 0 marks an invalid (non-numeric) time

    static MediaTime invalid() { return {0, 0}; }
    static MediaTime frames(std::int64_t count, std::int64_t rate) { return {count, rate}; }

    bool numeric() const { return timescale > 0; }
    // This time at `rate` units per second, rounded half away from zero.
    std::int64_t frames(std::int64_t rate) const;
    double seconds() const {
        return numeric() ? static_cast<double>(value) / static_cast<double>(timescale) : 0;
    }

    MediaTime operator+(const MediaTime& other) const;
    MediaTime operator-(const MediaTime& other) const;
    // -1, 0 or 1; both must be numeric.
    int compare(const MediaTime& other) const;
    bool operator==(const MediaTime& other) const { return compare(other) == 0; }
    bool operator<(const MediaTime& other) const { return compare(other) < 0; }
    bool operator<=(const MediaTime& other) const { return compare(other) <= 0; }
};

struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;

    MediaTime end() const { return start + duration; }
    bool empty() const { return duration.value <= 0; }
    // The common part, or nothing when the two do not overlap.
    std::optional<MediaTimeRange> intersection(const MediaTimeRange& other) const;
};

} // namespace Platform::Media
