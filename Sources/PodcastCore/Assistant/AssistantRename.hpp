#pragma once

// The rename step of the assistant's interpreter: the check, label and line of that one step, and the
// time format of the assistant's texts. It gives way to the renameTrack step once the interpreter reads
// orders.

#include "Base/UUID.hpp"
#include "PodcastCore/Assistant/AssistantCommands.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore {

struct AssistantRenameStep {
    AssistantTrackRef track;
    std::string name;
    friend bool operator==(const AssistantRenameStep&, const AssistantRenameStep&) = default;
};

namespace AssistantInterpreter {

// Trimmed text, or an error: empty (incomplete), longer than `limit` user-visible characters or holding
// a control or format character (out of range).
std::string validName(std::string_view value, std::int64_t limit, std::string_view what);

// The studio lock, the track lookup and the name check; the result names the track by id.
AssistantRenameStep resolve(const AssistantRenameStep& step, const AssistantContext& context);

// "Spur 2 „Moderator“ in „Gast“ umbenennen"
std::string describe(const AssistantRenameStep& step, const AssistantContext& context);

} // namespace AssistantInterpreter

} // namespace PodcastCore
