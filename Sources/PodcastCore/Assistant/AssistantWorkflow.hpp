#pragma once

// The assistant's own offers of the multi-camera workflow: which proposals fit a session, what
// recordings it holds, and an offer worded as a yes/no question whose one option runs it.

#include "PodcastCore/Assistant/AssistantCommands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PodcastCore::AssistantWorkflow {

// When the offer is made: opening a conversation, instead of an order, or after a run.
enum class Moment { opening, instead, afterwards };
std::string_view wireName(Moment moment);
std::optional<Moment> momentFromWireName(std::string_view name);

// German number words for 0 to 12.
inline constexpr std::array<std::string_view, 13> numbers{"null", "eine",  "zwei",   "drei", "vier",
                                                          "fünf", "sechs", "sieben", "acht", "neun",
                                                          "zehn", "elf",   "zwölf"};

// In offering order; alignment is never proposed here (it follows a synchronisation).
std::vector<AssistantProposal> proposals(const AssistantContext& context);
// "Ich habe zwei Kameras und drei Audiospuren gefunden."
std::string found(const AssistantContext& context);
std::string alignPrompt(const std::vector<std::string>& names);
// Offers the first proposal; the others follow in the slot. None for an empty list.
std::optional<AssistantQuestion> question(const std::vector<AssistantProposal>& proposals,
                                          const std::string& text, const AssistantContext& context,
                                          Moment moment, const std::vector<AssistantStep>& before,
                                          const std::string& remainder);
// "eine Kamera", "zwei Kameras", "14 Audiospuren"; callers never pass a negative count.
std::string counted(std::int64_t count, std::string_view singular, std::string_view plural);

} // namespace PodcastCore::AssistantWorkflow
