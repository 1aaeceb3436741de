/*
 * Gives a movie a new sound asset and points the clips that used the old one to it. All changes
 * are made on a copy that replaces the session after validate returns, so an exception leaves the
 * session as it was.
 */
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <algorithm>

namespace PodcastCore {

void Session::replaceCameraSound(const Base::UUID& movieID, const AudioAsset& replacement) {
    Session copy = *this;
    auto movie = std::find_if(copy.video.assets.begin(), copy.video.assets.end(),
                              [&](const VideoAsset& a) { return a.id == movieID; });
    bool taken = std::any_of(copy.assets.begin(), copy.assets.end(), [&](const AudioAsset& a) {
        return a.id == replacement.id || a.filename == replacement.filename;
    });
    // The length must equal the movie's exactly, because the clips keep their positions and only
    // change their asset.
    if (movie == copy.video.assets.end() || movie->isStillImage() || replacement.channels != 2 ||
        replacement.frames != movie->duration || taken)
        throw PodcastError("Ungültiger Ersatz für Kamera-Originalton.");

    // The replacement takes over the detached state of the old sound, which itself stays in the
    // asset list.
    AudioAsset added = replacement;
    const std::optional<Base::UUID> old = movie->audioAssetID;
    if (old)
        if (const AudioAsset* previous = copy.findAsset(*old))
            added.detachedFromVideo = previous->detachedFromVideo;
    copy.assets.push_back(added);
    movie->audioAssetID = added.id;

    if (old)
        for (auto& track : copy.tracks) {
            bool uses = std::any_of(track.clips.begin(), track.clips.end(),
                                    [&](const Clip& c) { return c.assetID == *old; });
            if (!uses)
                continue; // leaves the clip arrays of other tracks shared
            for (auto& clip : track.clips)
                if (clip.assetID == *old)
                    clip.assetID = added.id;
        }

    // Runs once movie and clips name the new asset, so that the check sees the final state.
    copy.synchronizeVideoAudio();
    copy.validate();
    *this = std::move(copy);
}

} // namespace PodcastCore
