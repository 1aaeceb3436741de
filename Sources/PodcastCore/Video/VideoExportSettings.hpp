#pragma once

// The settings of one movie export. Not part of the session document: the app keeps the last-used
// settings as JSON under "videoExportSettings.v1".

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Video/VideoFormats.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace PodcastCore {

// An explicit picture size; valid when both sides are even and 2 … 16384.
struct VideoPixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // "Videomaße müssen gerade und zwischen 2 und 16384 Pixeln liegen."
    void validate() const;

    bool operator==(const VideoPixelSize&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoPixelSize fromJSON(const Base::JSON::Value& in);
};

enum class VideoExportCodec { h264, hevc, proRes422 };
enum class VideoExportContainer { mp4, mov };
// The mix's level in the movie, as the audio export's normalisation sets it.
enum class VideoSoundNormalization { off, peak, loudness };

inline constexpr std::array<VideoExportCodec, 3> allVideoExportCodecs = {
    VideoExportCodec::h264, VideoExportCodec::hevc, VideoExportCodec::proRes422};
inline constexpr std::array<VideoExportContainer, 2> allVideoExportContainers = {VideoExportContainer::mp4,
                                                                                 VideoExportContainer::mov};

std::string title(VideoExportCodec codec);
std::string_view wireName(VideoExportCodec codec);
std::string title(VideoExportContainer container);
std::string title(VideoSoundNormalization normalization);
std::string_view wireName(VideoExportContainer container);

struct VideoExportSettings {
    std::optional<VideoPixelSize> pixelSizeOverride; // wins over format and resolution
    std::optional<VideoCanvasFormat> canvasFormat;   // absent counts as landscape
    VideoExportCodec codec = VideoExportCodec::h264;
    VideoExportContainer container = VideoExportContainer::mp4;
    VideoResolution resolution = VideoResolution::fullHD;
    VideoFrameRate frameRate = VideoFrameRate::fps25;
    double bitrateMbps = 16;         // 2 … 150
    std::int64_t audioBitrate = 320; // kbit/s: 128, 192, 256 or 320
    bool selectionOnly = false;
    bool includeAudio = true;
    bool optimizeForNetwork = true;
    // Off keeps the mix as it is, which must then stay within full scale; peak and loudness take the
    // audio export's targets (loudness under its true-peak ceiling).
    VideoSoundNormalization normalization = VideoSoundNormalization::off;
    double peakDBFS = -1;      // -30 … 0
    double loudnessLUFS = -16; // -36 … -9
    double truePeakDBTP = -1;  // -12 … -0.1

    // Repairs codec/container, bit rate and audio bit rate in place; the pixel size override is left
    // for validate() to refuse.
    void reconcile();
    void validate() const;
    VideoSize canvasSize() const;
    // The range to export after validate(): 0 … duration, or with selectionOnly the selection when it
    // lies non-empty inside it; else "Zuerst einen gültigen Video-Zeitbereich auswählen.".
    EditRange bounds(std::int64_t duration, const std::optional<EditRange>& selection) const;
    // The streaming preset for a resolution and a frame rate; keeps override, format and selection.
    void youtube(VideoResolution resolution, VideoFrameRate frameRate);

    bool operator==(const VideoExportSettings&) const = default;
    void toJSON(Base::JSON::Value& out) const;
    static VideoExportSettings fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::VideoExportCodec> {
    using E = PodcastCore::VideoExportCodec;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::h264, "h264"}, {E::hevc, "hevc"}, {E::proRes422, "proRes422"}};
};

template <> struct Base::JSON::EnumNames<PodcastCore::VideoSoundNormalization> {
    using E = PodcastCore::VideoSoundNormalization;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::off, "off"}, {E::peak, "peak"}, {E::loudness, "loudness"}};
};

template <> struct Base::JSON::EnumNames<PodcastCore::VideoExportContainer> {
    using E = PodcastCore::VideoExportContainer;
    static constexpr std::pair<E, std::string_view> table[] = {{E::mp4, "mp4"}, {E::mov, "mov"}};
};
