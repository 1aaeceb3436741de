#pragma once

// Finds the pauses in which every microphone track is quiet and plans for each a cut that keeps the target
// length, with both edges on frames where every microphone is acoustically quiet.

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
