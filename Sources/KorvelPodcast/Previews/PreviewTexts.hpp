#pragma once

// The edit previews' shared texts: times at 48 kHz and the locked tracks. Apart from PreviewParts, so the
// lists print them without reading the store. Any thread.

#ifndef Q_MOC_RUN
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/Session/Session.hpp"
#endif

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast::PreviewParts {

// A frame count at 48 kHz as the assistant writes times ("0:01,2").
std::string frameTime(std::int64_t frames);
// A frame count at 48 kHz in seconds with one decimal and a comma ("0,4 s"), never in the user's locale.
std::string tenths(std::int64_t frames);

// "1 Spur", "2 Spuren".
std::string trackCount(std::int64_t n);
// "Spur „Gast“ bleibt: Schnittgruppe „Band“ gesperrt", or "2 Spuren bleiben: Schnittgruppe gesperrt".
std::optional<std::string> lockedTracks(const std::vector<PodcastCore::FillerMeasurement::Locked>& locked);
// A track's name in a list row: control characters as spaces, a right-to-left name isolated from the times
// after it, "Spur N" (its place in the session) where nothing of it is visible.
std::string trackName(const PodcastCore::Session& session, const Base::UUID& id, const std::string& name);
// A locked track's line in a list: "Gast · Schnittgruppe „Band“ gesperrt · bleibt".
std::string lockedLine(const PodcastCore::FillerMeasurement::Locked& locked,
                       const PodcastCore::Session& session);

} // namespace KorvelPodcast::PreviewParts
