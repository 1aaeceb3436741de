#pragma once

// The arithmetic the timeline views share: zoom scale bounds and frame-to-point conversion, ruler tick
// spacing and labels, the window to draw around the visible part, the visible slice of a clip, the waveform
// read request for a slice, and the visible piece of a fade ramp. Whatever doubles a view passes in, the
// results stay finite and bounded: at most 4,096 ticks and 65,536 peaks per request.
// Scale: points per second of timeline; positions are frames at 48 kHz.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace PodcastCore {

namespace TimelineZoom {
inline constexpr double minimum = 0.5;
inline constexpr double maximum = 768'000;

// Not finite: 0.5; otherwise limited to 0.5 … 768,000.
double clamped(double scale);
double x(std::int64_t frames, double scale);
// Frames between two ruler ticks, at least 1.
std::int64_t tickFrames(double scale);
std::string tickLabel(std::int64_t frame, std::int64_t interval);
std::vector<std::int64_t> visibleTicks(double origin, double width, double scale);
} // namespace TimelineZoom

// The visible part widened by the overscan on both sides, snapped outward to a 256-point grid and clipped
// to the document.
struct TimelineDrawWindow {
    double origin = 0;
    double width = 0;

    TimelineDrawWindow() = default;
    TimelineDrawWindow(double offset, double visibleWidth, double documentWidth, double overscan);

    double end() const { return origin + width; }
    bool operator==(const TimelineDrawWindow&) const = default;
};

struct ClipDrawSlice {
    double origin = 0;      // timeline x where the visible slice starts
    double width = 0;       // visible width
    double localOrigin = 0; // x of the slice start inside the clip
    double fullWidth = 0;   // whole clip width

    ClipDrawSlice() = default;
    ClipDrawSlice(double start, double width, const TimelineDrawWindow& window);

    bool isVisible() const { return width > 0; }
    bool operator==(const ClipDrawSlice&) const = default;
};

struct WaveformReadRequest {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t framesPerPeak = 1;

    WaveformReadRequest() = default;
    WaveformReadRequest(std::int64_t start, std::int64_t end, std::int64_t framesPerPeak)
        : start(start), end(end), framesPerPeak(framesPerPeak) {}
    // The source frames under a visible clip slice with about one peak per screen pixel.
    WaveformReadRequest(std::int64_t clipOffset, std::int64_t clipLength, double localOffset,
                        double pointWidth, double scale, double displayScale);

    bool operator==(const WaveformReadRequest&) const = default;
};

struct VisibleFadeRamp {
    double first = 0; // x of the visible ramp ends, relative to the window origin
    double last = 0;
    double firstGain = 0; // 0 … 1
    double lastGain = 0;

    // Absent for a ramp of no length or one outside the window.
    static std::optional<VisibleFadeRamp> make(double start, double end, double origin, double width,
                                               bool rising);

    bool operator==(const VisibleFadeRamp&) const = default;
};

} // namespace PodcastCore

template <> struct std::hash<PodcastCore::WaveformReadRequest> {
    std::size_t operator()(const PodcastCore::WaveformReadRequest& r) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(r.start);
        h ^= std::hash<std::int64_t>{}(r.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h ^= std::hash<std::int64_t>{}(r.framesPerPeak) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
