#pragma once

// Single pictures of a movie for small previews: the picture shown at a time, turned upright by the track's
// display matrix and fitted into a box (aspect kept, never enlarged), as the platform's image generator
// hands them out.

#include "Platform/Media/MediaTime.hpp"
#include "Platform/Media/VideoFrame.hpp"

namespace Platform::Media {

class MovieAsset;
class MovieFrameReader;

// `reader` reads `asset`'s picture track; it is reused for several times of the same movie. Throws
// MediaError when nothing can be decoded.
VideoFrame grabFrame(const MovieAsset& asset, MovieFrameReader& reader, MediaTime t, int maxWidth,
                     int maxHeight);

} // namespace Platform::Media
