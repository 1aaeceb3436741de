/*
 * Builds assets, clips and tracks with their defaults and converts the whole timeline to and from
 * JSON. VideoTimeline hands its lists to the conversions of the element types, so each toJSON and
 * its fromJSON must agree on key names and value types. Keys that a document may lack are read
 * with optional or optionalOr and fall back to a default, while the others are read with required.
 */
#include "PodcastCore/Video/VideoTimeline.hpp"

#include "PodcastCore/PodcastError.hpp"

#include <utility>

namespace PodcastCore {

using namespace Base::JSON;

namespace {

std::string defaultTrackName(std::int64_t id) {
    return "Video " + std::to_string(id);
}

} // namespace

// ---- VideoAsset ----

VideoAsset VideoAsset::make(Base::UUID id, std::string filename, std::string name, std::int64_t duration,
                            std::int64_t byteCount, std::int64_t width, std::int64_t height, double sourceFPS,
                            std::optional<Base::UUID> audioAssetID) {
    // stillImage stays unset, which isStillImage reads as false, so an asset made here is a movie
    // until the caller sets the flag.
    VideoAsset a;
    a.audioAssetID = audioAssetID;
    a.id = id;
    a.filename = std::move(filename);
    a.name = std::move(name);
    a.duration = duration;
    a.byteCount = byteCount;
    a.width = width;
    a.height = height;
    a.sourceFPS = sourceFPS;
    return a;
}

void VideoAsset::toJSON(Value& out) const {
    setObject(out);
    put(out, "stillImage", stillImage);
    put(out, "audioAssetID", audioAssetID);
    put(out, "id", id);
    put(out, "filename", filename);
    put(out, "name", name);
    put(out, "duration", duration);
    put(out, "byteCount", byteCount);
    put(out, "width", width);
    put(out, "height", height);
    put(out, "sourceFPS", sourceFPS);
}

VideoAsset VideoAsset::fromJSON(const Value& in) {
    requireObject(in);
    VideoAsset a;
    // Stays an optional instead of being folded into false: operator== tells an unset flag from a
    // stored false, so a document read back should compare equal.
    a.stillImage = optional<bool>(in, "stillImage");
    // Unset means that no camera sound is linked; synchronizeVideoAudio passes over clips of such
    // an asset.
    a.audioAssetID = optional<Base::UUID>(in, "audioAssetID");
    a.id = required<Base::UUID>(in, "id");
    a.filename = required<std::string>(in, "filename");
    a.name = required<std::string>(in, "name");
    a.duration = required<std::int64_t>(in, "duration");
    a.byteCount = required<std::int64_t>(in, "byteCount");
    a.width = required<std::int64_t>(in, "width");
    a.height = required<std::int64_t>(in, "height");
    a.sourceFPS = required<double>(in, "sourceFPS");
    return a;
}

// ---- VideoClip ----

VideoClip VideoClip::make(Base::UUID id, Base::UUID assetID, std::string name, std::int64_t start,
                          std::int64_t offset, std::int64_t length, std::int64_t trackID) {
    // audioDetached keeps its default of false, so a new clip brings its camera sound along if its
    // asset has one.
    VideoClip c;
    c.id = id;
    c.assetID = assetID;
    c.name = std::move(name);
    c.start = start;
    c.offset = offset;
    c.length = length;
    c.trackID = trackID;
    return c;
}

void VideoClip::toJSON(Value& out) const {
    setObject(out);
    put(out, "audioDetached", audioDetached);
    put(out, "id", id);
    put(out, "assetID", assetID);
    put(out, "name", name);
    put(out, "start", start);
    put(out, "offset", offset);
    put(out, "length", length);
    put(out, "trackID", trackID);
}

VideoClip VideoClip::fromJSON(const Value& in) {
    requireObject(in);
    VideoClip c;
    // Without the key the sound counts as attached, and the next synchronizeVideoAudio gives the
    // clip a sound clip.
    c.audioDetached = optionalOr<bool>(in, "audioDetached", false);
    c.id = required<Base::UUID>(in, "id");
    c.assetID = required<Base::UUID>(in, "assetID");
    c.name = required<std::string>(in, "name");
    c.start = required<std::int64_t>(in, "start");
    c.offset = required<std::int64_t>(in, "offset");
    c.length = required<std::int64_t>(in, "length");
    // Documents from before several tracks existed keep everything on track 1.
    c.trackID = optionalOr<std::int64_t>(in, "trackID", 1);
    return c;
}

// ---- VideoTrack ----

VideoTrack VideoTrack::make(std::int64_t id, std::optional<std::string> name, bool isVisible) {
    VideoTrack t;
    t.id = id;
    // Only a missing name gives the default, such as "Video 4" for id 4; an empty string is kept
    // as the name.
    t.name = name ? std::move(*name) : defaultTrackName(id);
    t.isVisible = isVisible;
    return t;
}

// A look that is present but equal to its neutral values does not count. A transform containing
// NaN is never an identity, so it does.
bool VideoTrack::needsImageProcessing() const {
    return (whiteBalance && !whiteBalance->isIdentity()) || (transform && !transform->isIdentity()) ||
           (colorCorrection && !colorCorrection->isIdentity());
}

void VideoTrack::toJSON(Value& out) const {
    setObject(out);
    put(out, "transform", transform);
    put(out, "colorCorrection", colorCorrection);
    put(out, "whiteBalance", whiteBalance);
    put(out, "id", id);
    put(out, "name", name);
    put(out, "isVisible", isVisible);
}

VideoTrack VideoTrack::fromJSON(const Value& in) {
    requireObject(in);
    VideoTrack t;
    // A look that is absent stays unset and does not become a neutral one; the two draw alike but
    // compare as different.
    t.transform = optional<VideoTransform>(in, "transform");
    t.colorCorrection = optional<VideoColorCorrection>(in, "colorCorrection");
    t.whiteBalance = optional<VideoWhiteBalance>(in, "whiteBalance");
    t.id = required<std::int64_t>(in, "id");
    t.name = required<std::string>(in, "name");
    t.isVisible = required<bool>(in, "isVisible");
    return t;
}

// The list order puts Video 1 on top. With these three in place, addTrack hands out id 4 next.
std::vector<VideoTrack> defaultVideoTracks() {
    return {VideoTrack::make(1), VideoTrack::make(2), VideoTrack::make(3)};
}

// ---- VideoTimeline ----

void VideoTimeline::toJSON(Value& out) const {
    setObject(out);
    put(out, "enabled", enabled);
    put(out, "frameRate", frameRate);
    put(out, "frameRateLocked", frameRateLocked);
    put(out, "resolution", resolution);
    put(out, "canvasFormat", canvasFormat);
    put(out, "tracks", tracks);
    put(out, "assets", assets);
    put(out, "clips", clips);
    put(out, "multicam", multicam);
}

VideoTimeline VideoTimeline::fromJSON(const Value& in) {
    requireObject(in);
    VideoTimeline t;
    t.enabled = required<bool>(in, "enabled");
    t.frameRate = required<VideoFrameRate>(in, "frameRate");
    // Unset is kept apart from false here as well.
    t.frameRateLocked = optional<bool>(in, "frameRateLocked");
    t.resolution = required<VideoResolution>(in, "resolution");
    // Older documents lack the keys below; their defaults are the old behaviour.
    t.canvasFormat = optionalOr<VideoCanvasFormat>(in, "canvasFormat", VideoCanvasFormat::landscape);
    // A missing key keeps the three default tracks, so clips that fall back to track 1 find it
    // there. A stored empty list does replace them and leaves no tracks.
    if (auto tracks = optional<std::vector<VideoTrack>>(in, "tracks"))
        t.tracks = std::move(*tracks);
    t.assets = required<std::vector<VideoAsset>>(in, "assets");
    t.clips = required<std::vector<VideoClip>>(in, "clips");
    // Without the key the timeline keeps the default multicam program.
    if (auto multicam = optional<MulticamProgram>(in, "multicam"))
        t.multicam = std::move(*multicam);
    return t;
}

} // namespace PodcastCore
