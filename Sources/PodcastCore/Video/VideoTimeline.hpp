#pragma once

// The picture side of a session: picture format, video tracks with their looks, imported media, the
// placed clips and the multicam program. Positions and lengths are sample frames at 48,000 per second,
// the audio timeline's unit. Plain values; decoding checks no ranges (validate() does).

#include "Base/CowArray.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Sync/Multicam.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"
#include "PodcastCore/Video/VideoLook.hpp"
#include "PodcastCore/Video/WhiteBalance.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

// A camera movie or a still graphic in the session's video folder.
struct VideoAsset {
    std::optional<bool> stillImage;
    std::optional<Base::UUID> audioAssetID; // the AudioAsset holding the camera sound, once taken in
    Base::UUID id;
    std::string filename;
    std::string name;
    std::int64_t duration = 0; // sample frames
    std::int64_t byteCount = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double sourceFPS = 0;

    static VideoAsset make(Base::UUID id, std::string filename, std::string name, std::int64_t duration,
                           std::int64_t byteCount, std::int64_t width, std::int64_t height, double sourceFPS,
                           std::optional<Base::UUID> audioAssetID = std::nullopt);

    bool isStillImage() const { return stillImage.value_or(false); }

    bool operator==(const VideoAsset&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoAsset fromJSON(const Base::JSON::Value& in);
};

// A piece of an asset placed on a video track.
struct VideoClip {
    bool audioDetached = false; // the camera sound no longer follows the picture
    Base::UUID id;
    Base::UUID assetID;
    std::string name;
    std::int64_t start = 0;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t trackID = 1;

    static VideoClip make(Base::UUID id, Base::UUID assetID, std::string name, std::int64_t start,
                          std::int64_t offset, std::int64_t length, std::int64_t trackID);

    // The first frame after the clip; saturates instead of overflowing on an unchecked clip.
    std::int64_t end() const {
        std::int64_t e = 0;
        if (__builtin_add_overflow(start, length, &e))
            return length > 0 ? INT64_MAX : INT64_MIN;
        return e;
    }

    bool operator==(const VideoClip&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoClip fromJSON(const Base::JSON::Value& in);
};

struct VideoTrack {
    std::optional<VideoTransform> transform;
    std::optional<VideoColorCorrection> colorCorrection;
    std::optional<VideoWhiteBalance> whiteBalance;
    std::int64_t id = 1; // 1 … 16, the first track of the list is the top-most
    std::string name;
    bool isVisible = true;

    // Without a name the track is called "Video <id>"; no looks.
    static VideoTrack make(std::int64_t id, std::optional<std::string> name = std::nullopt,
                           bool isVisible = true);

    // A look the track carries changes the picture, so the track needs its own compositor pass.
    bool needsImageProcessing() const;

    bool operator==(const VideoTrack&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoTrack fromJSON(const Base::JSON::Value& in);
};

// Tracks 1 to 3, "Video 1" to "Video 3", visible, without looks.
std::vector<VideoTrack> defaultVideoTracks();

struct VideoTimeline {
    static constexpr std::int64_t maximumTime = 124'416'000'000; // 720 hours
    static constexpr std::int64_t maximumTracks = 16;
    static constexpr std::int64_t maximumAssets = 256;
    static constexpr std::int64_t maximumClips = 10'000;

    bool enabled = false;
    VideoFrameRate frameRate = VideoFrameRate::fps25;
    std::optional<bool> frameRateLocked; // true once a person chose the project rate
    VideoResolution resolution = VideoResolution::fullHD;
    VideoCanvasFormat canvasFormat = VideoCanvasFormat::landscape;
    std::vector<VideoTrack> tracks = defaultVideoTracks();
    std::vector<VideoAsset> assets;
    // All tracks; the order carries no timing meaning. Shared between undo snapshots until one is written.
    Base::CowArray<VideoClip> clips;
    MulticamProgram multicam;

    VideoSize canvasSize() const { return size(canvasFormat, resolution); }

    // Throws PodcastError at the first rule broken; changes nothing.
    void validate() const;

    // ---- queries ----
    std::optional<VideoAsset> asset(const Base::UUID& id) const;
    // The clips of a track by start; equal starts keep their list order.
    std::vector<VideoClip> clipsOn(std::int64_t trackID) const;
    // Every track id found on a clip with the indices of its clips in `clipsOn` order, in one pass.
    std::map<std::int64_t, std::vector<std::size_t>> clipOrder() const;
    // The largest clip end over all clips (0 without clips).
    std::int64_t end() const;
    // The movie clip that makes up the program picture at a position.
    std::optional<VideoClip> clip(std::int64_t at) const;
    // The still graphics shown at a position, bottom-most track first (drawing order).
    std::vector<VideoClip> overlays(std::int64_t at) const;
    // Appends a visible track with the smallest free id, switches video on and returns the id; throws
    // "Maximal 16 Videospuren sind möglich." when 16 tracks exist.
    std::int64_t addTrack();

    bool operator==(const VideoTimeline&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoTimeline fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore
