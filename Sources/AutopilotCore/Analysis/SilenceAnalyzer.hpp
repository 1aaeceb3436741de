#pragma once

// The measuring half of silence removal: block levels, clip coverage and transcript words of the
// microphone tracks around the requested range, for the silence planner.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace AutopilotCore::SilenceAnalyzer {

// Twelve seconds around the requested range.
std::int64_t margin();

// Reads only trackIDs and range of the settings. Throws PodcastError or Base::CancellationError.
PodcastCore::SilenceMeasurement measure(const PodcastCore::Session& session,
                                        const PodcastCore::SilenceSettings& settings,
                                        const std::filesystem::path& root, const PipelineCancellation& cancel,
                                        const std::function<void(double)>& progress);

} // namespace AutopilotCore::SilenceAnalyzer
