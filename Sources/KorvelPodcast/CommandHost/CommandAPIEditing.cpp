// The helpers the analysis and editing commands share with the transcript search: the frame range of a
// request.

#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"

#include "KorvelPodcast/Store/StudioStore.hpp"

#include <algorithm>

namespace KorvelPodcast {

using namespace CommandAPI;

std::optional<PodcastCore::EditRange> CommandAPIHost::range(std::optional<std::int64_t> start,
                                                            std::optional<std::int64_t> end) const {
    if (!start && !end)
        return std::nullopt;
    constexpr const char* together = "startFrames und endFrames nur zusammen angeben.";
    if (!start)
        throw CommandError::invalid("startFrames", together);
    if (!end)
        throw CommandError::invalid("endFrames", together);
    const std::int64_t lower = std::max<std::int64_t>(0, *start);
    const std::int64_t upper = std::max<std::int64_t>(0, *end);
    if (lower >= upper || upper > store_.session().duration())
        throw CommandError::invalid("endFrames",
                                    "Der Bereich muss in der Session liegen, endFrames nach startFrames.");
    return PodcastCore::EditRange::bounds(lower, upper);
}

} // namespace KorvelPodcast
