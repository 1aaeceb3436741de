#pragma once

// Where multicam playback starts decoding the next camera: a lead time before every cut.

#include <cstdint>
#include <optional>
#include <vector>

namespace PodcastCore {

struct VideoTimeline;

namespace VideoDecodeSchedule {

inline constexpr std::int64_t leadFrames = 19'200; // 0.4 s

// The lead position of every cut strictly between 0 and `end`, at least 0, ascending without repeats;
// empty while multicam is off.
std::vector<std::int64_t> boundaries(const VideoTimeline& timeline, std::int64_t end);
// The camera of the first cut after `at` when that cut is at most the lead time away.
std::optional<std::int64_t> warmingCamera(const VideoTimeline& timeline, std::int64_t at);

} // namespace VideoDecodeSchedule

} // namespace PodcastCore
