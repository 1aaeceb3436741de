// The playhead position that is audible now, from the renderer's published clock. Pure; main thread.
#pragma once

#include <cstdint>

namespace PodcastCore::PlaybackPresentation {

inline constexpr double rate = 48000;

// The clock's frame advanced by the time since the clock's host time, less the output latency, kept at or
// below `rendered` and `limit` and above `origin` (the last wins). `rendered` itself when `elapsed` is not
// finite or 2 s or more in magnitude, or the latency not finite, negative or above 2 s.
int64_t position(int64_t anchor, double elapsed, double latency, int64_t origin, int64_t rendered,
                 int64_t limit);

} // namespace PodcastCore::PlaybackPresentation
