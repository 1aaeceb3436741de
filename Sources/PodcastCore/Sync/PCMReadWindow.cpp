/*
 * Works out which frames of a decoded buffer are still needed, skipping those that lie before the
 * already written position and stopping at the expected end.
 */
#include "PodcastCore/Sync/PCMReadWindow.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>

namespace PodcastCore {

namespace {
constexpr std::int64_t maximumFrames = 124'416'000'000;
}

PCMReadWindow::PCMReadWindow(std::int64_t p, std::int64_t bufferFrames, std::int64_t trimStart,
                             std::int64_t trimEnd, std::int64_t w, std::int64_t e) {
    // Written and expected are bounded like the presentation time, so w - p cannot overflow.
    const bool valid = bufferFrames >= 0 && trimStart >= 0 && trimEnd >= 0 && bufferFrames - trimStart >= 0 &&
                       bufferFrames - trimStart - trimEnd >= 0 && w >= 0 && e >= w && e <= maximumFrames &&
                       p >= -maximumFrames && p <= maximumFrames;
    if (!valid)
        throw PodcastError("Ungültige dekodierte PCM-Zeitmarke oder Decoder-Trimmung.");
    // With p = 80, w = 100, a buffer of 50, trimStart 5 and a distant e, 45 frames are available
    // and 20 are skipped: 25 frames are copied from offset 25 to output 100.
    const std::int64_t available = bufferFrames - trimStart - trimEnd;
    const std::int64_t skip = std::min(std::max<std::int64_t>(w - p, 0), available);
    outputStart = std::min(std::max(w, p), e);
    sourceOffset = trimStart + skip;
    count = std::max<std::int64_t>(0, std::min(e - outputStart, available - skip));
}

} // namespace PodcastCore
