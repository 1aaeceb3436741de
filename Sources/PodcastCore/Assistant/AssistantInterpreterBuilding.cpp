// The speaker-follow reading, until its own reader is in.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

namespace PodcastCore::AssistantInterpreter {

ClauseResult buildSpeakerFollow(const Clause&, const AssistantContext&) {
    return {};
}

std::optional<std::vector<AssistantStep>> combineSpeaker(const std::vector<AssistantStep>&,
                                                         const std::vector<AssistantStep>&) {
    return std::nullopt;
}

} // namespace PodcastCore::AssistantInterpreter
