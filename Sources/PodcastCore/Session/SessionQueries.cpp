/*
 * Answers questions about a session by scanning its lists, repairs clip values and checks the
 * audio format. The session queries change nothing, and they cache nothing either, so results
 * reflect the session at the moment of the call.
 */
#include "PodcastCore/Session/Session.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PodcastCore {

namespace {
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can only overflow when both operands have the same sign, so the sign of b tells which
    // limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}
} // namespace

std::int64_t Session::duration() const {
    std::int64_t end = 0;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            end = std::max(end, saturatingAdd(clip.start, clip.length));
    if (video.enabled)
        end = std::max(end, video.end());
    // An empty session still lasts one frame, so callers never get zero.
    return std::max<std::int64_t>(end, 1);
}

bool Session::audible(const Track& track) const {
    if (!audibleBeforeSubgroup(track))
        return false;
    // A route that matches no subgroup, such as 0, leaves the track audible.
    for (const auto& g : subgroups)
        if (g.id == track.route)
            return !g.mute;
    return true;
}

std::vector<Track> Session::visibleAudioTracks() const {
    std::vector<Track> visible;
    for (const auto& track : tracks)
        if (!track.videoTrackID)
            visible.push_back(track);
    // These are copies with all their clips; changing them does not change the session.
    return visible;
}

bool Session::canAddTrack(std::int64_t channels) const {
    if (tracks.size() >= 28)
        return false;
    if (channels == 2)
        return stereoCount() < 4;
    if (channels == 1)
        return monoCount() < 8;
    return false;
}

std::optional<AudioAsset> Session::asset(const Base::UUID& id) const {
    for (const auto& a : assets)
        if (a.id == id)
            return a;
    return std::nullopt;
}

const AudioAsset* Session::findAsset(const Base::UUID& id) const {
    // The pointer refers into the session's own list and must not be kept across changes to it,
    // whereas asset() returns a copy.
    for (const auto& a : assets)
        if (a.id == id)
            return &a;
    return nullptr;
}

void Clip::normalize(std::int64_t sourceFrames) {
    // Saturating, so that a clip read from a hostile document is repaired instead of overflowing.
    start = std::max<std::int64_t>(start, 0);
    // The order matters, as each limit rests on the value repaired before it. With 1000 source
    // frames, offset 1200 and length 500 become 999 and 1; a fade-in of 5 then becomes 1 and
    // leaves 0 for the fade-out.
    offset = offset < 0 ? 0 : std::min(offset, std::max<std::int64_t>(saturatingSub(sourceFrames, 1), 0));
    length = std::max<std::int64_t>(1, std::min(length, saturatingSub(sourceFrames, offset)));
    fadeIn = fadeIn < 0 ? 0 : std::min(fadeIn, length);
    fadeOut = std::max<std::int64_t>(0, std::min(fadeOut, length - fadeIn));
    if (!std::isfinite(gainDB))
        gainDB = 0;
    gainDB = std::clamp(gainDB, -60.0, 60.0);
}

} // namespace PodcastCore

namespace PodcastCore {

void SessionAudioConfiguration::validate() const {
    auto depths = availableBitDepths();
    bool ok = std::find(sampleRates.begin(), sampleRates.end(), sampleRate) != sampleRates.end() &&
              std::find(depths.begin(), depths.end(), bitDepth) != depths.end() &&
              (!inputUID || inputUID->size() <= 1024) && (!outputUID || outputUID->size() <= 1024);
    if (!ok)
        throw PodcastError("Ungültiges Session-Audioformat oder I/O-Preset.");
}

} // namespace PodcastCore
