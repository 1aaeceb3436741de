#pragma once

// How loud each linked speaker's microphone is in every 100 ms of the session, and the camera cuts the
// speaker-following planner makes from that.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/Multicam.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"
#include "PodcastCore/Sync/SpeakerFollowing.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace AutopilotCore::SpeakerAnalysis {

// One window per 4,800 frames, each track's own clip mix in dB (-160 for silence). Validates the session
// and the settings first; throws their errors, PodcastError, the system's read errors or
// Base::CancellationError.
std::vector<PodcastCore::SpeakerLevelWindow> levels(const PodcastCore::Session& session,
                                                    const PodcastCore::SpeakerFollowSettings& settings,
                                                    const std::filesystem::path& root,
                                                    const PipelineCancellation& cancel,
                                                    const std::function<void(double)>& progress);

// The planned cuts of those windows at the session's video frame rate.
std::vector<PodcastCore::CameraCut> run(const PodcastCore::Session& session,
                                        const PodcastCore::SpeakerFollowSettings& settings,
                                        const std::filesystem::path& root, const PipelineCancellation& cancel,
                                        const std::function<void(double)>& progress);

} // namespace AutopilotCore::SpeakerAnalysis
