#pragma once

// Cutting the selected words of a customer round out of the audio, at the words' own boundaries or widened
// to the acoustic review's suggestions. The gaps stay: nothing on the timeline moves.

#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>

namespace PodcastCore::AcousticCutEdits {

// The most a chosen suggestion may move a boundary outward: frames(0.012).
inline constexpr std::int64_t wideningLimit = 576;

// With an acoustic review that uses at least one suggestion, every selected proposal is checked against the
// session (fingerprint first) and cut out of the clip of its first word; otherwise the words go to the
// transcript's text cut. Throws PodcastError; the session passed in is never changed.
Session deleting(const CustomerRevision& revision, const Session& session);

} // namespace PodcastCore::AcousticCutEdits
