// The planning of an order's steps and the speaker-follow reading, until their own readers are in: the
// plan checks each step with the caller's check and describes it by its registry title.

#include "PodcastCore/Assistant/AssistantInterpreterReading.hpp"

namespace PodcastCore::AssistantInterpreter {

ClauseResult buildSpeakerFollow(const Clause&, const AssistantContext&) {
    return {};
}

std::optional<std::vector<AssistantStep>> combineSpeaker(const std::vector<AssistantStep>&,
                                                         const std::vector<AssistantStep>&) {
    return std::nullopt;
}

AssistantOutcome plan(const std::vector<AssistantStep>& steps, std::string_view text,
                      const AssistantContext& context, const Check& check) {
    AssistantPlan out;
    out.text = std::string(text);
    AssistantContext forecast = context;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (check) {
            try {
                check(steps[i], forecast);
            } catch (const AssistantError& e) {
                return AssistantOutcome::failure(
                    AssistantError(e.kind, e.message(), static_cast<std::int64_t>(i + 1)));
            } catch (const std::exception& e) {
                return AssistantOutcome::failure(
                    AssistantError(AssistantError::Kind::failed, e.what(), static_cast<std::int64_t>(i + 1)));
            } catch (...) {
                return AssistantOutcome::failure(AssistantError(AssistantError::Kind::failed,
                                                                "Der Schritt konnte nicht geprüft werden.",
                                                                static_cast<std::int64_t>(i + 1)));
            }
        }
        out.steps.push_back(steps[i]);
        out.lines.push_back(AssistantRegistry::spec(steps[i].id()).title);
    }
    return AssistantOutcome::plan(std::move(out));
}

} // namespace PodcastCore::AssistantInterpreter
