#pragma once

// The acoustic check of a customer round's cut wishes before they are applied: quiet edges, quieter edges
// within 12 ms of protected reserve per side, and what makes a cut risky.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <filesystem>

namespace AutopilotCore::AcousticCutAnalyzer {

// Throws the baseline's error for a stale round, PodcastError, Base::CancellationError or the fingerprint's
// error; the revision and the session are never changed.
PodcastCore::AcousticReview analyze(const PodcastCore::CustomerRevision& revision,
                                    const PodcastCore::Session& project, const std::filesystem::path& root,
                                    const PipelineCancellation& cancel);

} // namespace AutopilotCore::AcousticCutAnalyzer
