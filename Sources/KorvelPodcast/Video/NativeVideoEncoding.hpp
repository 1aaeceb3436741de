#pragma once

// The video encoder: one picture plan and its mixed sound into one movie file. Composed frames come from a
// frame renderer over the plan on the export grid from the range's start; where the plan shows its black
// filler the encoder draws black frames of its own on the session's frame grid instead, with the graphics
// of that stretch on top (one picture per overlay stretch, reused). Everything runs on the encoder's own
// serial thread "korvel.video.encode"; a 0.2 s watchdog ends the wait on a cancellation even while a frame
// is being made. The first failure ends the run; the run ends once.
//
// On a tie black comes first, and composed frames inside filler are never rendered; the last frame is cut at the
// range end, the sound is the plan's soundFile. Whichever input lags is fed next, pictures made a few ahead on their
// own thread. Reports are throttled, the first frame always.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "PodcastCore/Editing/Edits.hpp"
#include "PodcastCore/Video/VideoExportBlackFrames.hpp"
#include "PodcastCore/Video/VideoExportSettings.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KorvelPodcast {

class NativeVideoEncoding {
  public:
    static constexpr const char* queueLabel = "korvel.video.encode";
    // Called on the encoder's thread; must not block (the store posts it on).
    using Progress = std::function<void(double fraction, const std::string& text)>;

    // Builds the whole graph (black schedule, overlay stretches, writer with its probe encoders, the sound
    // file's reader); nothing is written. `settings` has its canvas format filled in. Throws PodcastError.
    NativeVideoEncoding(const NativeVideoPlan& plan, const std::string& output,
                        const PodcastCore::VideoExportSettings& settings, PodcastCore::EditRange range,
                        const AutopilotCore::PipelineCancellation& cancel, Progress progress);
    ~NativeVideoEncoding();
    NativeVideoEncoding(const NativeVideoEncoding&) = delete;
    NativeVideoEncoding& operator=(const NativeVideoEncoding&) = delete;

    // Encodes and returns when the file is complete; throws the first error, or Base::CancellationError.
    // Called once.
    void run();

    // What the construction found in the plan (for tests and the probe).
    const std::vector<PodcastCore::EditRange>& blackRanges() const;
    std::size_t overlayStretches() const;
    // Black pictures made so far (one per overlay stretch and one plain black at most per plain run).
    std::size_t blackPicturesMade() const;

    // The uptime clock of the report throttle; tests may replace it before run().
    std::function<double()> uptime;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace KorvelPodcast
