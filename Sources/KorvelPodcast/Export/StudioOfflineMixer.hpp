#pragma once

// The one renderer of a session's complete mix outside playback: its own plug-in instances, the engine
// renderer with inserts, automation, latency compensation and effect tails, rendered faster than real time
// into a new headerless interleaved float32 file at 48 kHz (mono is (L + R) x 0.5). Preparation and release
// run on the GUI thread, the render on the calling worker; progress comes from that worker.
//
// The bank and a reading RenderState (the media read a stretch at a time, never mapped; a medium cut short under the
// mix fails it, naming the medium) are made on the GUI thread through onMainThreadAndWait (MainThread.hpp);
// ZBExportFloatWithProgress runs on the worker. A lane longer than the engine's range is rendered whole from 0,
// padded to the range. The autopilot and the video export take it through the store's environment, since this folder
// lies above theirs. With an empty path render writes no file and the blocks go to OverlappedEncoding alone (AAC and
// ALAC keep no mix on disk).

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace KorvelPodcast {

class StudioOfflineMixer final : public AutopilotCore::OfflineMixer {
  public:
    using Progress = std::function<void(double fraction, const std::string& text)>;
    // Each block of the file in order once it is written, on the rendering worker; false fails the render.
    using Written = std::function<bool(const float* samples, std::int64_t frames)>;

    // `to` must not exist; an empty `to` with `written` writes no file. minimumFrames > 0 asks for at least that much programme plus the tail. Throws
    // the cancellation error, the bank's or renderer's PodcastError, the file's failure with its German cause
    // (a full disk), or else "Plug-in-Mix konnte nicht gerendert werden."; no file remains after any failure.
    void render(const PodcastCore::Session& project, const std::filesystem::path& root,
                const std::filesystem::path& to, int channels, std::int64_t minimumFrames,
                const AutopilotCore::PipelineCancellation& cancel, const Progress& progress,
                const Written& written = {}) const;

    void render(const PodcastCore::Session& project, const std::filesystem::path& root,
                const std::filesystem::path& to, int channels,
                const AutopilotCore::PipelineCancellation& cancel) override {
        render(project, root, to, channels, 0, cancel, {});
    }

    // "Mischen · 50 % · 01:30.000 / 03:00.000 · ca. 30 s verbleibend" for a report `elapsed` seconds
    // after the render started.
    static std::string progressText(std::int64_t done, std::int64_t total, double elapsed, double* fraction);
};

} // namespace KorvelPodcast
