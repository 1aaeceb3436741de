/*
 * Builds the German result and lock lines for removed silence and filler words. Both result
 * functions take a plan and a set of exclusions, count what remains and append the locked tracks
 * if there are any. Shared helpers supply the track counts and lock notes, so both cleanups word
 * them alike.
 */
#include "KorvelPodcast/Displays/CleanupTexts.hpp"

#include "Base/GermanNumber.hpp"
#include "PodcastCore/Assistant/AssistantInterpreter.hpp"

namespace KorvelPodcast {

namespace {

// The divisor is fixed, so callers must count frames at 48,000 per second: 403,200 frames become
// 8.4 seconds.
std::string frameTime(std::int64_t frames) {
    return PodcastCore::AssistantInterpreter::time(static_cast<double>(frames) / 48000.0);
}

} // namespace

namespace CleanupText {

std::string trackCount(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " Spur" : " Spuren");
}

std::optional<std::string> lockedTracks(const std::vector<PodcastCore::FillerMeasurement::Locked>& locked) {
    // Empty must return first because front() below needs an element; the result lines then append
    // nothing.
    if (locked.empty())
        return std::nullopt;
    if (locked.size() == 1)
        return "Spur „" + locked.front().name + "“ bleibt: Schnittgruppe „" + locked.front().group +
               "“ gesperrt";
    return trackCount(static_cast<std::int64_t>(locked.size())) + " bleiben: Schnittgruppe gesperrt";
}

} // namespace CleanupText

namespace PauseText {

std::string seconds(double value) {
    return Base::GermanNumber::fixed(value, 2, {.trimZeros = true}) + " s";
}

} // namespace PauseText

namespace SilenceSummary {

std::string count(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " Stelle" : " Stellen");
}

std::string tracks(std::int64_t n) {
    return CleanupText::trackCount(n);
}

std::optional<std::string> locked(const PodcastCore::SilencePlan& plan) {
    return CleanupText::lockedTracks(plan.locked);
}

std::string result(const PodcastCore::SilencePlan& plan, const std::set<Base::UUID>& excluded) {
    std::int64_t used = 0;
    // Adds 1 for a track that is not excluded and has removals: of three tracks, one excluded and
    // one without removals, the line says "1 Spur".
    for (const auto& track : plan.tracks)
        used += !excluded.contains(track.id) && !track.removals.empty();
    std::string line = "Stille entfernt · " + count(plan.count(excluded)) + " auf " + tracks(used) + " · " +
                       frameTime(plan.removedFrames(excluded));
    if (auto text = locked(plan))
        line += " · " + *text;
    return line;
}

} // namespace SilenceSummary

namespace FillerSummary {

std::string count(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " Füllwort" : " Füllwörter");
}

std::string tracks(std::int64_t n) {
    return CleanupText::trackCount(n);
}

std::optional<std::string> locked(const PodcastCore::FillerPlan& plan) {
    return CleanupText::lockedTracks(plan.locked);
}

std::string result(const PodcastCore::FillerPlan& plan, const std::set<std::int64_t>& excluded,
                   std::int64_t saved) {
    const auto chosen = plan.chosen(excluded);
    // The set counts each track once, so three chosen fillers on two tracks read "3 Füllwörter auf
    // 2 Spuren".
    std::set<Base::UUID> used;
    for (const auto& c : chosen)
        used.insert(c.track);
    std::string line = "Füllwörter entfernt · " + count(static_cast<std::int64_t>(chosen.size())) + " auf " +
                       tracks(static_cast<std::int64_t>(used.size()));
    // The saved time comes from the caller, not the plan; zero or negative frames mean that
    // nothing moved together.
    line += saved < 1 ? " · nichts rückt zusammen" : " · " + frameTime(saved) + " kürzer";
    if (auto text = locked(plan))
        line += " · " + *text;
    return line;
}

} // namespace FillerSummary

} // namespace KorvelPodcast
