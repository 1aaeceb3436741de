#pragma once

// The camera's own sound next to the picture. The Session functions that keep it in step with the video
// clips are declared in Session.hpp; this header holds the channel mapping of the renderer.

#include <cstdint>

namespace PodcastCore::AudioChannelLayout {

// Indices 0 to 11 stay as they are; from 12 on the renderer's index is five higher. A negative index
// counts as 0 and an index whose result does not fit 32 bits gives the largest index, never a wrap.
std::uint32_t renderIndex(std::int64_t index);

} // namespace PodcastCore::AudioChannelLayout
