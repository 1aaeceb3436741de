#pragma once

// A timeline of movie material and the description of how its frames become one picture: the stand-ins for
// the other platform's mutable composition and video composition. Times are MediaTime values; the video
// engine writes them at 48,000 per second.

#include "Platform/Media/ImageOps.hpp"
#include "Platform/Media/MediaTime.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Media {

// A stretch of one composition track: empty (no source), or `sourceStart` onwards of a source file played
// at `scale` source seconds per composition second (1 except for a stretched still frame).
struct CompositionSegment {
    MediaTimeRange range;
    std::optional<std::size_t> source; // index into Composition::sources
    MediaTime sourceStart;
    double scale = 1;
};

struct CompositionTrack {
    std::int32_t id = 0;
    std::vector<CompositionSegment> segments; // in time order, each starting where the last ended
    MediaTime end() const;
    // The segment holding t, or nothing.
    const CompositionSegment* segment(MediaTime t) const;
};

class Composition {
  public:
    // A new empty track with the next free id (1, 2, …).
    CompositionTrack& addTrack();
    CompositionTrack* track(std::int32_t id);
    const CompositionTrack* track(std::int32_t id) const;
    const std::vector<CompositionTrack>& tracks() const { return tracks_; }

    // The index of a source file, added once per path.
    std::size_t source(const std::string& path);
    const std::vector<std::string>& sources() const { return sources_; }

    // Appends an empty stretch, or material of a source, to the end of the track.
    static void appendEmpty(CompositionTrack& track, MediaTime duration);
    static void append(CompositionTrack& track, std::size_t source, MediaTime sourceStart, MediaTime duration,
                       double scale = 1);

    // The latest track end.
    MediaTime duration() const;

  private:
    std::vector<CompositionTrack> tracks_;
    std::vector<std::string> sources_;
};

// One stretch of the video composition: which source frames it needs and how they become the picture.
class CompositionInstruction {
  public:
    virtual ~CompositionInstruction() = default;
    virtual MediaTimeRange timeRange() const = 0;
    // Ascending, without repeats; the first is not necessarily the one shown.
    virtual std::vector<std::int32_t> requiredSourceTrackIDs() const = 0;
};

// The plain form: one track placed by an affine map (layer coordinates, y down) on a black canvas.
class StandardInstruction final : public CompositionInstruction {
  public:
    StandardInstruction(MediaTimeRange range, std::int32_t trackID, Affine transform)
        : range_(range), trackID_(trackID), transform_(transform) {}
    MediaTimeRange timeRange() const override { return range_; }
    std::vector<std::int32_t> requiredSourceTrackIDs() const override { return {trackID_}; }
    std::int32_t trackID() const { return trackID_; }
    const Affine& transform() const { return transform_; }

  private:
    MediaTimeRange range_;
    std::int32_t trackID_;
    Affine transform_;
};

struct VideoComposition {
    int renderWidth = 0;
    int renderHeight = 0;
    MediaTime frameDuration{1, 25};
    std::vector<std::shared_ptr<const CompositionInstruction>> instructions;
    // Frames of anything but standard instructions go to a compositor.
    bool customCompositor = false;

    // Nothing when valid, else the reason in German: size and frame duration positive, instructions tiling
    // 0 … `range` end without gap or overlap, every required track present in the composition.
    std::optional<std::string> validate(const Composition& composition, MediaTimeRange range) const;
};

// A frame that a compositor is asked for: the instruction, the source frames it names, a way to answer.
class CompositionRequest {
  public:
    CompositionRequest(std::shared_ptr<const CompositionInstruction> instruction, MediaTime time, int width,
                       int height, std::vector<std::pair<std::int32_t, VideoFrame>> sources);
    const CompositionInstruction& instruction() const { return *instruction_; }
    MediaTime time() const { return time_; }
    int width() const { return width_; }
    int height() const { return height_; }
    const VideoFrame* sourceFrame(std::int32_t trackID) const;
    VideoFrame newPixelBuffer() const { return VideoFrame::make(width_, height_); }

    enum class Outcome { pending, finished, cancelled, failed };
    void finish(VideoFrame frame);
    void finishCancelled();
    void finishWithError(std::string description);
    // Blocks until one of the three was called.
    Outcome wait();
    const VideoFrame& result() const { return result_; }
    const std::string& error() const { return error_; }

  private:
    void settle(Outcome outcome);
    std::shared_ptr<const CompositionInstruction> instruction_;
    MediaTime time_;
    int width_, height_;
    std::vector<std::pair<std::int32_t, VideoFrame>> sources_;
    struct Sync;
    std::shared_ptr<Sync> sync_;
    VideoFrame result_;
    std::string error_;
};

class Compositor {
  public:
    virtual ~Compositor() = default;
    // Returns at once; the request is answered later, on any thread.
    virtual void startRequest(std::shared_ptr<CompositionRequest> request) = 0;
    virtual void cancelAllPendingRequests() = 0;
};

// Renders frames of a composition: every source file through its own asset and reader (opened on first
// use, kept for the renderer's life), standard instructions by itself, the others through the compositor.
// One renderer belongs to one thread.
class FrameRenderer {
  public:
    FrameRenderer(std::shared_ptr<const Composition> composition, VideoComposition video,
                  std::shared_ptr<Compositor> compositor = nullptr);
    ~FrameRenderer();

    // The picture at t; throws MediaError, or std::runtime_error with the compositor's text.
    VideoFrame render(MediaTime t);

  private:
    struct Sources;
    std::shared_ptr<const Composition> composition_;
    VideoComposition video_;
    std::shared_ptr<Compositor> compositor_;
    std::unique_ptr<Sources> sources_;
};

} // namespace Platform::Media
