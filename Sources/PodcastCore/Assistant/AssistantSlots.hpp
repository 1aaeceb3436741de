#pragma once

// What an order may name for a command besides its verb and the values of its parameter table (the table
// also feeds the model's prompt and stays as it is): the tracks it acts on, an exception among them, and
// the time it takes. The reader fills them; a slot a command does not take makes the order a failure that
// quotes its words.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

namespace PodcastCore {

struct AssistantSlots {
    bool tracks = false;      // "auf Spur 2", "Spur 1 und 3"
    bool except = false;      // "außer Spur 2": the complement within the tracks it can act on
    bool point = false;       // "bei 0:45": the cursor goes there first
    bool range = false;       // "von 1:00 bis 2:00", "ab 5:00", "bis 2:00"
    bool rangeTracks = false; // "von 1:00 bis 2:00 auf Spur 2": the tracks the range is selected on
};

const AssistantSlots& assistantSlots(AssistantCommandID id);

} // namespace PodcastCore
