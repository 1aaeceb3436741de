#pragma once

// The German texts of the filler, pause and silence cleanups that the previews and the command host's
// analyses share: counts, locked tracks, the result lines and the pause lengths.

#ifndef Q_MOC_RUN
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#endif

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KorvelPodcast {

namespace CleanupText {
std::string trackCount(std::int64_t n); // "1 Spur", "2 Spuren"
// "Spur „Gast“ bleibt: Schnittgruppe „Band“ gesperrt", "2 Spuren bleiben: Schnittgruppe gesperrt"; none
// without locked tracks.
std::optional<std::string> lockedTracks(const std::vector<PodcastCore::FillerMeasurement::Locked>& locked);
} // namespace CleanupText

namespace PauseText {
// "1,5 s", "2 s", "0,25 s", "10 s": two decimals at most, trailing zeros dropped, never in the user's locale.
std::string seconds(double value);
} // namespace PauseText

namespace SilenceSummary {
std::string count(std::int64_t n);  // "1 Stelle", "0 Stellen"
std::string tracks(std::int64_t n); // "1 Spur", "2 Spuren"
std::optional<std::string> locked(const PodcastCore::SilencePlan& plan);
// "Stille entfernt · 12 Stellen auf 2 Spuren · 0:08,4" and the locked tracks.
std::string result(const PodcastCore::SilencePlan& plan, const std::set<Base::UUID>& excluded);
} // namespace SilenceSummary

namespace FillerSummary {
std::string count(std::int64_t n);  // "1 Füllwort", "2 Füllwörter"
std::string tracks(std::int64_t n); // "1 Spur", "2 Spuren"
std::optional<std::string> locked(const PodcastCore::FillerPlan& plan);
// "Füllwörter entfernt · 2 Füllwörter auf 1 Spur · 0:00,8 kürzer" and the locked tracks.
std::string result(const PodcastCore::FillerPlan& plan, const std::set<std::int64_t>& excluded,
                   std::int64_t saved);
} // namespace FillerSummary

} // namespace KorvelPodcast
