#pragma once

// Putting a pooled medium back on the timeline: audio and video as one undo step, a stereo medium split
// onto two mono tracks on a worker.

#include "Base/UUID.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <optional>

namespace PodcastCore {
struct SessionMediaReference;
}

namespace KorvelPodcast {

class StudioStore;

// A pooled medium prepared for the timeline: a changed session with its new clip, or a stereo medium
// still to be split onto two mono tracks.
struct SessionMediaInsertion {
    enum class Kind { audio, video, stereoPair };
    Kind kind = Kind::audio;
    PodcastCore::Session next;     // audio and video
    Base::UUID track;              // audio
    Base::UUID clip;               // audio and video
    PodcastCore::AudioAsset asset; // stereoPair
    std::int64_t at = 0;           // stereoPair
    Base::UUID left, right;        // stereoPair
};

// Prepares putting a pooled medium back on the timeline (at none: the playhead) without changing the
// store; throws PodcastError. Installing applies it as one undo step, or starts the stereo split.
SessionMediaInsertion sessionMediaInsertion(const StudioStore& store,
                                            const PodcastCore::SessionMediaReference& reference,
                                            std::optional<std::int64_t> at,
                                            std::optional<Base::UUID> audioTrack,
                                            std::optional<std::int64_t> videoTrack);
void installSessionMediaInsertion(StudioStore& store, const SessionMediaInsertion& insertion);

// Splits a stereo medium into two mono media on a worker and places them on the two tracks as one
// undo step (the moved clip replaced when given); the outcome goes to `status`.
void insertPoolStereo(StudioStore& store, const PodcastCore::AudioAsset& asset, std::int64_t at,
                      const Base::UUID& left, const Base::UUID& right,
                      std::optional<PodcastCore::Clip> moving);

} // namespace KorvelPodcast
