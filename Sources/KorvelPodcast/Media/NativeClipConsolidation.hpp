#pragma once

// Gluing the planned clips of each lane into one clip of one new media file: an audio lane is mixed by the
// offline mixer into a float file with a waveform overview, a lane of seamless pieces is joined in place
// without a file. Works on a copy of the session; the caller decides whether to take the result over.
// Any thread but the main one.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Editing/ClipConsolidation.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <functional>
#include <string>
#include <vector>

namespace KorvelPodcast::NativeClipConsolidation {

struct Result {
    PodcastCore::Session session;
    // Every file placed in the session folder, in the order of creation.
    std::vector<std::string> created;
};

// A fraction of the whole job (0 … 1) and its text; called on the job's thread, must not block.
using Progress = std::function<void(double fraction, const std::string& text)>;

// Video lanes need the video export and the movie import, which this version does not have.
inline constexpr const char* videoUnavailable =
    "Videoclips zusammenkleben ist in dieser Version noch nicht verfügbar.";

// The work folder ".zb-consolidate-<UUID>" lies inside `root`, so the render reaches "Media" by a rename.
// After any failure every created file and the work folder are gone; the first error is thrown.
Result run(const PodcastCore::Session& project, const std::string& root,
           const std::vector<PodcastCore::ClipConsolidationPlan>& plans,
           const AutopilotCore::PipelineCancellation& cancel, const Progress& progress);

// At most 2,048 peaks of (frames + 2047) / 2048 frames each (at least 1); a sample that is not finite
// counts as 0.
std::vector<float> peaks(const float* samples, std::int64_t frames, int channels,
                         const AutopilotCore::PipelineCancellation& cancel);

} // namespace KorvelPodcast::NativeClipConsolidation
