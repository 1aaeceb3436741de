#pragma once

// Offline mixes of a session through the engine's renderer without any plug-in insert, in the calling
// thread. Output: a new headerless interleaved float32 file at 48 kHz with 1 or 2 channels; no failure
// leaves a partial file behind.
//
// Built on the engine's renderer and ZBExportFloat…. Clips read media through FloatFile::read (a window at a time);
// an instance keeps its last render's media open while each file's device, inode, size and change times hold (a run
// mixes them several times), until releaseMedia at the export.
//
// A whole mix (no range) is rendered by one renderer per usable core, capped, through ZBExportFloatSideBySide: each
// renderer takes chunks of 16 blocks of the export grid, written in order as they are finished (RendererState.hpp),
// and a mix with latency is rendered in one pass by the first; the sub-blocks follow the timeline's gain grid, so
// the file is the single renderer's to the bit (test). renderMeasured hands each written stretch to a loudness meter
// (ZBExportFloatSideBySideObserved: the chunks go through a ring of slots, the observer takes each in order on the
// calling thread once it is in the file, and the workers refill a slot only once both are done with it), so
// mixWithLoudness and measuredMix take the loudness of what was rendered without a second pass; a
// mixer that cannot measure while rendering (OfflineMixer::renderMeasured's default) has its file measured after.
// consolidate renders the clips of a ClipConsolidationPlan alone on a neutral copy of their track, in the track's
// channel count, over the plan's range.

#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "PodcastCore/Editing/ClipConsolidation.hpp"
#include "PodcastCore/Editing/Edits.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace AutopilotCore {

class PortableMixer final : public OfflineMixer {
  public:
    // One track alone, mono, at the clips' own level (fader, pan, mute, solo, routing and automation
    // neutralised; the master raised by 10 log10 2 dB against the centre pan law and the mono mixdown).
    static void renderVoice(const PodcastCore::Track& track, const PodcastCore::Session& project,
                            const std::filesystem::path& root, const std::filesystem::path& to,
                            const PipelineCancellation& cancel);
    // The plan's clips of one audio track over the plan's range, alone and at their own level, in the
    // track's channel count: the sound of a glued clip.
    static void consolidate(const PodcastCore::ClipConsolidationPlan& plan,
                            const PodcastCore::Session& project, const std::filesystem::path& root,
                            const std::filesystem::path& to, const PipelineCancellation& cancel);
    // A stereo excerpt of at most 30 s for the cut audition.
    static void renderRange(const PodcastCore::Session& project, const std::filesystem::path& root,
                            const std::filesystem::path& to, const PodcastCore::EditRange& range,
                            const PipelineCancellation& cancel);
    void render(const PodcastCore::Session& project, const std::filesystem::path& root,
                const std::filesystem::path& to, int channels, const PipelineCancellation& cancel) override;
    // Measures each piece of the mix as it reaches the file, beside the rendering of the next.
    std::optional<PodcastCore::LoudnessMeasurement>
    renderMeasured(const PodcastCore::Session& project, const std::filesystem::path& root,
                   const std::filesystem::path& to, int channels,
                   const PipelineCancellation& cancel) override;
    // Closes the media the last render kept open.
    void releaseMedia() override;

    // Whether any track, subgroup or the master holds an unbypassed plug-in.
    static bool hasActiveInsert(const PodcastCore::Session& project);

    // A media file opened by an earlier render, with what identified the file then.
    struct OpenMedia {
        std::shared_ptr<const FloatFile> audio;
        std::string identity;
    };
    using MediaCache = std::map<std::filesystem::path, OpenMedia>;

  private:
    static void renderPCM(const PodcastCore::Session& project, const std::filesystem::path& root,
                          const std::filesystem::path& to, int channels, const PipelineCancellation& cancel,
                          std::optional<PodcastCore::EditRange> range, MediaCache* cache,
                          std::int64_t minimumFrames = 0, void* observer = nullptr,
                          int32_t (*written)(void*, const float*, int64_t) = nullptr);

    // One run mixes the same media many times. Holds the media of the last render open only; a file whose
    // device, inode, size or change times differ is opened again.
    std::mutex cacheLock_;
    MediaCache cache_;
};

} // namespace AutopilotCore
