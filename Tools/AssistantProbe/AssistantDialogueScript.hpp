#pragma once

// A conversation with the assistant played from a script, as the panel and the run driver hold it: the
// dialogue, the outcome the panel shows, the studio context and the step check. Each line is a typed or
// spoken reply, a button (option n of the shown question) or a finished run; the record of a line is
// what assistant-probe prints for it. The dialogue tests replay their scripts through the same code.

#include "AssistantProbeJSON.hpp"

#include "PodcastCore/Assistant/AssistantDialogue.hpp"

#include <optional>
#include <string>
#include <vector>

namespace AssistantDialogueScript {

using AssistantProbeJSON::json;

struct Host {
    PodcastCore::AssistantDialogue dialogue;
    std::optional<PodcastCore::AssistantOutcome> shown;
    PodcastCore::AssistantContext context;
    PodcastCore::AssistantInterpreter::Check check;
    // The plan a run move left for the run driver; a run line runs it, or else the shown plan.
    std::optional<PodcastCore::AssistantPlan> running;
    // The prompts of every question the panel has shown.
    std::vector<std::string> asked;
};

// A check that refuses every step: "assistant" throws the assistant's error, "other" a plain exception.
PodcastCore::AssistantInterpreter::Check refusing(const std::string& how);

// Plays one line ({"typed"|"spoken": TEXT}, {"button": n}, {"run": [names]}); other keys are ignored.
// Throws ProbeError for a line of none of these forms or a button without such an option.
json play(Host& host, const json& line);

} // namespace AssistantDialogueScript
