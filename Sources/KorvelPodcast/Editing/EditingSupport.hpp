#pragma once

// Small lookups shared by the editing commands' files.

#include "KorvelPodcast/Widgets/TextFocus.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace KorvelPodcast::Editing {

// Typed inspector values reach the commands unchecked; clamping first keeps every start + length far
// from overflowing.
inline std::int64_t clampedPosition(std::int64_t frame) {
    return std::clamp<std::int64_t>(frame, 0, PodcastCore::maximumSpanFrames);
}

struct ClipPlace {
    std::size_t track = 0;
    std::size_t clip = 0;
};

// The first track holding the clip, and the clip's index there.
inline std::optional<ClipPlace> findClip(const PodcastCore::Session& session, const Base::UUID& id) {
    const auto& tracks = session.tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const auto& clips = tracks[t].clips;
        for (std::size_t c = 0; c < clips.size(); ++c)
            if (clips[c].id == id)
                return ClipPlace{t, c};
    }
    return std::nullopt;
}

inline std::optional<std::size_t> findClipIndex(const PodcastCore::Track& track, const Base::UUID& id) {
    const auto& clips = track.clips;
    for (std::size_t c = 0; c < clips.size(); ++c)
        if (clips[c].id == id)
            return c;
    return std::nullopt;
}

} // namespace KorvelPodcast::Editing
