#pragma once

// The closed sets of the picture format: project frame rate, resolution and canvas format, and the
// arithmetic that turns sample positions (48,000 per second) into frame boundaries.

#include "Base/JSONCoding.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace PodcastCore {

enum class VideoFrameRate { fps24, fps23976, fps25, fps30, fps2997, fps50, fps60, fps5994 };
enum class VideoResolution { hd720, fullHD, ultraHD };
enum class VideoCanvasFormat { landscape, vertical, square };

// A picture size in pixels.
struct VideoSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const VideoSize&) const = default;
};

inline constexpr std::array<VideoFrameRate, 8> allVideoFrameRates = {
    VideoFrameRate::fps24,   VideoFrameRate::fps23976, VideoFrameRate::fps25, VideoFrameRate::fps30,
    VideoFrameRate::fps2997, VideoFrameRate::fps50,    VideoFrameRate::fps60, VideoFrameRate::fps5994};
inline constexpr std::array<VideoResolution, 3> allVideoResolutions = {
    VideoResolution::hd720, VideoResolution::fullHD, VideoResolution::ultraHD};
inline constexpr std::array<VideoCanvasFormat, 3> allVideoCanvasFormats = {
    VideoCanvasFormat::landscape, VideoCanvasFormat::vertical, VideoCanvasFormat::square};

// ---- frame rates ----
std::int64_t numerator(VideoFrameRate rate);
std::int64_t denominator(VideoFrameRate rate);
double fps(VideoFrameRate rate);
std::string title(VideoFrameRate rate); // "25 fps", "29.970 fps" (always a decimal point)
std::string_view wireName(VideoFrameRate rate);
// One frame in sample frames, rounded up: the shortest clip at this rate.
std::int64_t minimumLength(VideoFrameRate rate);
// The frame boundary nearest to a sample position, clamped to 0 … VideoTimeline::maximumTime first.
std::int64_t snap(VideoFrameRate rate, std::int64_t position);
// From the frame nearest to `from`, `by` whole frames on (never below 0).
std::int64_t step(VideoFrameRate rate, std::int64_t from, std::int64_t by);
// The rate nearest to `fps`; ties go to the earlier case, NaN gives fps24.
VideoFrameRate closestFrameRate(double fps);

// ---- resolutions and canvas formats ----
std::string title(VideoResolution resolution);
std::string_view wireName(VideoResolution resolution);
std::int64_t width(VideoResolution resolution);  // landscape 16:9 width
std::int64_t height(VideoResolution resolution); // landscape 16:9 height

std::string title(VideoCanvasFormat format);
std::string_view wireName(VideoCanvasFormat format);
VideoSize size(VideoCanvasFormat format, VideoResolution resolution);

} // namespace PodcastCore

template <> struct Base::JSON::EnumNames<PodcastCore::VideoFrameRate> {
    using E = PodcastCore::VideoFrameRate;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::fps24, "fps24"},     {E::fps23976, "fps23976"}, {E::fps25, "fps25"}, {E::fps30, "fps30"},
        {E::fps2997, "fps2997"}, {E::fps50, "fps50"},       {E::fps60, "fps60"}, {E::fps5994, "fps5994"}};
};

template <> struct Base::JSON::EnumNames<PodcastCore::VideoResolution> {
    using E = PodcastCore::VideoResolution;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::hd720, "hd720"}, {E::fullHD, "fullHD"}, {E::ultraHD, "ultraHD"}};
};

template <> struct Base::JSON::EnumNames<PodcastCore::VideoCanvasFormat> {
    using E = PodcastCore::VideoCanvasFormat;
    static constexpr std::pair<E, std::string_view> table[] = {
        {E::landscape, "landscape"}, {E::vertical, "vertical"}, {E::square, "square"}};
};
