#pragma once

// The readers record the positions they read in a Spans; a test that looks at a reader's answer only hands
// it this one, which records nothing.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

namespace PodcastCore::AssistantInterpreter {

inline Spans& ignored() {
    static Spans none{0};
    return none;
}

} // namespace PodcastCore::AssistantInterpreter
