#pragma once

// Finds the pauses in which every microphone track is quiet and plans for each a cut that keeps the target
// length, with both edges on frames where every microphone is acoustically quiet.
//
// A quiet run is found in blocks at the threshold, but the target is kept between the words' edges: the analysis
// follows each word's tail (and the next word's onset) under the threshold in short windows until it meets a stretch
// of the pause's own room tone, so a slowly fading voice does not lose its tail's length from the pause
// (PauseAnalyzer.ShortenedPausesKeepTheirTargetBetweenTheWordsEdges, which reads the gaps from the rendered tracks).

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Cleanup/PauseShortening.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <filesystem>
#include <functional>

namespace AutopilotCore::PauseAnalyzer {

// Throws PodcastError or Base::CancellationError; no partial result.
PodcastCore::PauseAnalysisResult run(const PodcastCore::Session& session,
                                     const PodcastCore::PauseSettings& settings,
                                     const std::filesystem::path& root, const PipelineCancellation& cancel,
                                     const std::function<void(double)>& progress);

} // namespace AutopilotCore::PauseAnalyzer
