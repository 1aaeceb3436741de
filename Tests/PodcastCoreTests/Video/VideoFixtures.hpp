/*
 * Builds small timelines, assets and clips in memory and turns a thrown PodcastError into a string
 * that tests can compare. Assets come first: clip() stores the id of the asset it is given, so
 * that asset must also be put in the timeline's list for the clip to find it there.
 * everyFieldSet() joins such pieces into one richly filled timeline. The functions are inline so
 * that more than one test source can include them.
 */
#pragma once

// Timelines shared by the video tests.

#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"
#include "Support/FixedUUID.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace VideoFixtures {

using namespace PodcastCore;

// A UUID whose last bytes spell n, so that fixtures stay readable in failure output.
inline Base::UUID uuid(std::uint32_t n, std::uint8_t kind = 0) {
    return TestSupport::numberedID(n, kind);
}

// The message of the first rule broken, or "" for a valid value.
template <class F> std::string messageOf(F&& check) {
    // Only PodcastError becomes text; any other exception passes through to the calling test.
    try {
        check();
        return "";
    } catch (const PodcastError& e) {
        return e.message();
    }
}

inline std::string validationMessage(const VideoTimeline& t) {
    return messageOf([&] { t.validate(); });
}

inline VideoAsset movie(std::uint32_t n, std::int64_t duration = 48'000) {
    return VideoAsset::make(uuid(n, 0xA0), "cam_" + std::to_string(n) + ".mov", "Kamera " + std::to_string(n),
                            duration, 1'000'000, 1920, 1080, 25.0);
}

inline VideoAsset still(std::uint32_t n) {
    VideoAsset a = VideoAsset::make(uuid(n, 0xA0), "logo-" + std::to_string(n) + ".png",
                                    "Grafik " + std::to_string(n), 48'000, 5'000, 512, 512, 25.0);
    a.stillImage = true;
    return a;
}

inline VideoClip clip(std::uint32_t n, const VideoAsset& asset, std::int64_t trackID, std::int64_t start,
                      std::int64_t length, std::int64_t offset = 0) {
    // VideoClip::make takes offset before length, while this helper takes length before offset so
    // that offset can default to 0. Swapping them would compile silently, since both are 64-bit
    // integers.
    return VideoClip::make(uuid(n, 0xC0), asset.id, "Clip " + std::to_string(n), start, offset, length,
                           trackID);
}

// Every field away from its default.
inline VideoTimeline everyFieldSet() {
    VideoTimeline t;
    t.enabled = true;
    t.frameRate = VideoFrameRate::fps2997;
    t.frameRateLocked = true;
    t.resolution = VideoResolution::ultraHD;
    t.canvasFormat = VideoCanvasFormat::vertical;

    VideoTrack top = VideoTrack::make(4, "Totale ä");
    VideoTransform transform;
    transform.scaleX = 1.5;
    transform.scaleY = 0.75;
    transform.positionX = -0.25;
    transform.positionY = 0.125;
    transform.rotation = -12.5;
    transform.cropLeft = 0.1;
    transform.cropRight = 0.2;
    transform.cropTop = 0.05;
    transform.cropBottom = 0.15;
    transform.topLeft = {0.01, 0.02};
    transform.topRight = {0.98, 0.03};
    transform.bottomRight = {0.97, 0.99};
    transform.bottomLeft = {0.02, 0.96};
    top.transform = transform;
    top.colorCorrection = VideoColorCorrection{-1.5, 0.25, 1.25, 0.5, 0.3, 0.8};
    top.whiteBalance = VideoWhiteBalance{VideoWhitePoint{1, 0.5, 0.25}, true, 4200, -12.5};
    VideoTrack hidden = VideoTrack::make(9, "Nah", false);
    // Unlike the track above, this one has no white point, transform or colour correction, so
    // present and absent forms both occur.
    hidden.whiteBalance = VideoWhiteBalance{std::nullopt, false, 7000, 3};
    t.tracks = {top, hidden};

    VideoAsset cam = movie(1, 96'000);
    cam.stillImage = false;
    cam.audioAssetID = uuid(77, 0xAA);
    cam.sourceFPS = 29.97002997002997;
    // Needs more than 32 bits, so a narrowed byte count would show up.
    cam.byteCount = 12'345'678'901;
    VideoAsset logo = still(2);
    t.assets = {cam, logo};

    VideoClip a = clip(1, cam, 9, 1'000, 20'000, 500);
    a.audioDetached = true;
    VideoClip b = clip(2, logo, 4, 0, 48'000);
    t.clips = {a, b};

    t.multicam.enabled = true;
    // Lists the cameras in the opposite order to the tracks (4, then 9), so code that sorts them
    // would be noticed.
    t.multicam.cameraTracks = {9, 4};
    CameraCut first{std::nullopt, uuid(1, 0xE0), 0, 9};
    CameraCut second{true, uuid(2, 0xE0), 24'000, 4};
    t.multicam.cuts = {first, second};
    return t;
}

} // namespace VideoFixtures
