/*
 * Turns what a session contains into German yes/no offers. The proposals that fit are chosen
 * first; question then words the first one, attaches the steps its "Ja" runs and hands the others
 * on in the slot. Sentences about recordings are built from the same two counts that decide
 * whether multicam is offered. Nothing is kept between calls, so each result depends on the
 * arguments alone.
 */
#include "PodcastCore/Assistant/AssistantWorkflow.hpp"

#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"

#include <algorithm>

namespace PodcastCore::AssistantWorkflow {

namespace {
// Same order as the enumerators of Moment: wireName indexes with the enumerator's value and
// momentFromWireName casts the index back. A new enumerator needs its name at the same position,
// or wireName reads past the end.
constexpr std::array<std::string_view, 3> momentNames{"opening", "instead", "afterwards"};

std::int64_t usableCameras(const AssistantContext& context) {
    return std::count_if(context.cameras.begin(), context.cameras.end(),
                         [](const auto& c) { return c.usable; });
}

std::int64_t tracksWithClips(const AssistantContext& context) {
    return std::count_if(context.tracks.begin(), context.tracks.end(),
                         [](const auto& t) { return t.hasClips; });
}
} // namespace

std::string_view wireName(Moment moment) {
    return momentNames[static_cast<std::size_t>(moment)];
}

// Compares exactly, so "Opening" gives no moment.
std::optional<Moment> momentFromWireName(std::string_view name) {
    for (std::size_t i = 0; i < momentNames.size(); ++i)
        if (momentNames[i] == name)
            return static_cast<Moment>(i);
    return std::nullopt;
}

std::vector<AssistantProposal> proposals(const AssistantContext& context) {
    std::vector<AssistantProposal> out;
    if (context.canSynchronize)
        out.push_back(AssistantProposal::sync());
    // Multicam needs something to switch between: three cameras of which one is usable bring no
    // offer, nor do two usable ones without a track that has clips.
    if (context.hasVideo && usableCameras(context) >= 2 && tracksWithClips(context) >= 1)
        out.push_back(AssistantProposal::multicam());
    return out;
}

// The one is written as "eine", so the noun has to be feminine.
std::string counted(std::int64_t count, std::string_view singular, std::string_view plural) {
    if (count == 1)
        return "eine " + std::string(singular);
    // The range check keeps the index inside the table: 12 becomes "zwölf", 13 stays "13".
    std::string number = (count >= 0 && count <= 12) ? std::string(numbers[static_cast<std::size_t>(count)])
                                                     : std::to_string(count);
    return number + " " + std::string(plural);
}

std::string found(const AssistantContext& context) {
    // Without video the cameras go unmentioned, even if the context lists some.
    std::int64_t cameras = context.hasVideo ? usableCameras(context) : 0;
    std::int64_t tracks = tracksWithClips(context);
    std::vector<std::string> parts;
    if (cameras > 0)
        parts.push_back(counted(cameras, "Kamera", "Kameras"));
    if (tracks > 0)
        parts.push_back(counted(tracks, "Audiospur", "Audiospuren"));
    if (parts.empty())
        return "Ich habe keine Aufnahmen gefunden.";
    // At most two parts exist, so a plain "und" is enough: "Ich habe zwei Kameras und eine
    // Audiospur gefunden."
    std::string joined = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i)
        joined += " und " + parts[i];
    return "Ich habe " + joined + " gefunden.";
}

std::string alignPrompt(const std::vector<std::string>& names) {
    if (names.empty())
        return "Audio Sync hat Prüfstellen. Möchtest du sie manuell ausrichten?";
    // From four recordings on the prompt gives their number instead of their names; one name takes
    // the singular verb, two or three are listed.
    if (names.size() >= 4)
        return std::to_string(names.size()) + " Aufnahmen konnten nicht zuverlässig synchronisiert werden. "
                                              "Möchtest du sie manuell ausrichten?";
    std::vector<std::string> quoted;
    for (const auto& name : names)
        quoted.push_back("„" + name + "“");
    if (quoted.size() == 1)
        return quoted[0] + " konnte nicht zuverlässig synchronisiert werden. Möchtest du die Aufnahme "
                           "manuell ausrichten?";
    return AssistantSpeechWording::listed(quoted, "und") +
           " konnten nicht zuverlässig synchronisiert werden. Möchtest du sie manuell ausrichten?";
}

std::optional<AssistantQuestion> question(const std::vector<AssistantProposal>& proposals,
                                          const std::string& text, const AssistantContext& context,
                                          Moment moment, const std::vector<AssistantStep>& before,
                                          const std::string& remainder) {
    if (proposals.empty())
        return std::nullopt;
    const AssistantProposal& first = proposals.front();
    // The check for an empty list above is what makes begin() + 1 valid.
    std::vector<AssistantProposal> following(proposals.begin() + 1, proposals.end());

    // "zuerst" appears only if another proposal follows. The last branch takes whatever is left to
    // be Align; std::get throws for a further alternative.
    std::string offer;
    if (std::holds_alternative<AssistantProposal::Sync>(first.value))
        offer = std::string("Soll ich ") + (following.empty() ? "" : "zuerst ") +
                "alle Aufnahmen synchronisieren?";
    else if (std::holds_alternative<AssistantProposal::Multicam>(first.value))
        offer = std::string("Soll ich ") + (moment == Moment::afterwards ? "jetzt " : "") +
                "den Multicam-Schnitt erstellen?";
    else
        offer = alignPrompt(std::get<AssistantProposal::Align>(first.value).names);

    AssistantQuestion q;
    q.text = text;
    // Only an opening question tells what was found.
    q.prompt = moment == Moment::opening ? found(context) + " " + offer : offer;
    // The steps in before run ahead of the proposal's own. They are also stored separately in the
    // question below, next to the remainder.
    std::vector<AssistantStep> steps = before;
    for (auto& step : first.steps())
        steps.push_back(std::move(step));
    q.options.emplace_back("Ja", std::move(steps));
    q.slot = AssistantQuestion::Slot::proposal(first, std::move(following));
    q.before = before;
    q.remainder = remainder;
    return q;
}

} // namespace PodcastCore::AssistantWorkflow
