#pragma once

// What the autopilot's runner and stages share: one stage's result, the progress report, the prepared
// voice input of one track, the speech and mixer services the app hands in, and the context of one run.
// The asynchronous steps are blocking calls on the job's worker thread; callbacks may come from it.
//
// A run is one job on a worker thread: the stages are PipelineStage objects whose run blocks and hands back the
// whole new session, its markers and notes; they share one PipelineContext (never used by two threads). A stage's
// files join the context's newMedia/newExports only after their exclusive create, so failure never deletes a file
// the run did not make. Stages keep their edits in Session.autopilot; Session::rebuildAutopilot()
// (PodcastCore/Review/AutopilotRebuild.cpp) rebuilds the tracks from baselines and the edits in force.
//
// Memory: no mix, voice or medium is mapped whole, so a run's memory does not grow with the episode. The stages read
// voices a window at a time through the path overloads (VoiceInput::audio stays empty in a run): sync
// Alignment::estimate and FloatAudio::resample, levelling FloatAudio::voiceGain and FloatWindows for the bleed
// seconds, the transcription stage's word checks FloatWindows (a voice without words is mapped for its loudness);
// voices a caller maps (the tests) are read from the mappings, to the same results. measuredMix and mixWithLoudness
// hand over the mix's file; measuredMix keeps the last normalised mix and its loudness in the work folder (deleting
// the one before), which the export stage reuses for a session differing only in autopilot and reviewMarkers.

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Review/AutopilotStageKind.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCore/Review/ShowPreset.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace AutopilotCore {

struct StageResult {
    PodcastCore::Session project;
    std::vector<PodcastCore::ReviewMarker> markers;
    std::vector<std::string> notes;
};

struct TranscriptionRequest {
    Base::UUID trackID;
    std::string speaker;
    std::filesystem::path floatFile; // headerless mono float32 at 48 kHz
    std::string locale;
    std::int64_t frames = 0;
    // Cores this call may keep busy; 0 leaves it to the engine.
    unsigned threads = 0;
};

struct PipelineProgress {
    PodcastCore::AutopilotStageKind stage = PodcastCore::AutopilotStageKind::sync;
    double fraction = 0;
    std::string message;

    // Plain comparison, so two reports with a NaN fraction are never equal.
    bool operator==(const PipelineProgress&) const = default;
};

// One selected speech track, rendered alone into the run's work folder.
struct VoiceInput {
    PodcastCore::Track track;
    std::filesystem::path file;
    // The file's mapping where the caller maps it; empty in a run, whose stages read the file.
    std::shared_ptr<const FloatAudio> audio;
};

// Callbacks may be called from any thread.
using ProgressCallback = std::function<void(const PipelineProgress&)>;
using FractionCallback = std::function<void(double)>;

class TranscriptionEngine {
  public:
    virtual ~TranscriptionEngine() = default;
    virtual std::string name() const = 0;
    // The name stored with a transcript for `locale`: also the model where the engine has several, so that
    // the review's threshold for that model is found again (PodcastCore::UncertainWords::model).
    virtual std::string transcriptName(const std::string& locale) const {
        (void)locale;
        return name();
    }
    // True when audio leaves the machine.
    virtual bool usesCloud() const = 0;
    // Words in frames from the start of the request's file; throws Base::CancellationError when stopped.
    virtual std::vector<PodcastCore::TranscriptWord> transcribe(const TranscriptionRequest& request,
                                                                const PipelineCancellation& cancel,
                                                                const FractionCallback& progress) = 0;
    // Engines that can name uncertain passages override this; the default has no issues.
    virtual PodcastCore::TranscriptionResult transcribeWithReport(const TranscriptionRequest& request,
                                                                  const PipelineCancellation& cancel,
                                                                  const FractionCallback& progress);
    // How many calls for `locale` may run at once, each on its own thread and sharing nothing but the
    // engine's settings. An engine that keeps state between calls leaves it at 1: it is then only ever
    // called by one thread at a time.
    virtual unsigned parallelCalls(const std::string& locale) const {
        (void)locale;
        return 1;
    }
};

class OfflineMixer {
  public:
    virtual ~OfflineMixer() = default;
    // The whole session from frame 0 into a new headerless interleaved float32 file with 1 or 2 channels.
    virtual void render(const PodcastCore::Session& project, const std::filesystem::path& root,
                        const std::filesystem::path& to, int channels,
                        const PipelineCancellation& cancel) = 0;
    // The same, with the loudness of what was written where the mixer measures it while rendering;
    // otherwise nothing, and the file is measured after.
    virtual std::optional<PodcastCore::LoudnessMeasurement>
    renderMeasured(const PodcastCore::Session& project, const std::filesystem::path& root,
                   const std::filesystem::path& to, int channels, const PipelineCancellation& cancel) {
        render(project, root, to, channels, cancel);
        return std::nullopt;
    }
    // Lets go of whatever the mixer keeps mapped between renders, before the caller maps a mix of its own;
    // the next render maps its media anew.
    virtual void releaseMedia() {}
};

class PipelineContext;

class PipelineStage {
  public:
    virtual ~PipelineStage() = default;
    virtual PodcastCore::AutopilotStageKind kind() const = 0;
    // Fails only when the run must not go on; doubtful spots become markers instead.
    virtual StageResult run(const PodcastCore::Session& project, PipelineContext& context) const = 0;
};

// One run's shared state. Used by one thread at a time (the runner's), so it holds no lock.
class PipelineContext final {
  public:
    PipelineContext(std::filesystem::path root, std::filesystem::path temporary,
                    std::filesystem::path exportDirectory, PodcastCore::ShowPreset preset,
                    std::vector<VoiceInput> inputs, std::shared_ptr<TranscriptionEngine> speech,
                    std::shared_ptr<OfflineMixer> mixer, std::shared_ptr<const PipelineCancellation> cancel,
                    bool allowCloud, ProgressCallback progress);

    const std::filesystem::path root;
    const std::filesystem::path temporary;
    const std::filesystem::path exportDirectory;
    const PodcastCore::ShowPreset preset;
    // The stages read their files a window at a time (or a caller's mappings).
    std::vector<VoiceInput> inputs;
    const std::shared_ptr<TranscriptionEngine> speech;
    const std::shared_ptr<OfflineMixer> mixer;
    const std::shared_ptr<const PipelineCancellation> cancel;
    const bool allowCloud;
    const ProgressCallback progress;
    // Files this run created; deleted when it fails. Only ever appended after a file exists.
    std::vector<std::filesystem::path> newMedia;
    std::vector<std::filesystem::path> newExports;

    // Clamps min-then-max so a NaN fraction reports 1.
    void update(PodcastCore::AutopilotStageKind stage, double fraction, const std::string& message) const;
    // A whole-session analysis mix in the work folder with the preset's channel count. `file`, when
    // given, receives its path, so that a caller can delete a mix it no longer needs.
    std::shared_ptr<const FloatAudio> mix(const PodcastCore::Session& project, const std::string& label,
                                          std::filesystem::path* file = nullptr) const;
    // A whole-session mix with its loudness. The last one is kept (and the one before it deleted): asked
    // for again with a session that differs only in the run's record and markers, it is returned as it
    // is instead of mixing and measuring the same audio anew. The mix is handed over as its file, which
    // the caller reads a stretch at a time: an episode's mix mapped whole would be several gigabytes.
    struct MeasuredMix {
        std::filesystem::path file;
        PodcastCore::LoudnessMeasurement loudness;
    };
    MeasuredMix measuredMix(const PodcastCore::Session& project, const std::string& label) const;
    // A whole-session mix with its loudness, measured while it is rendered where the mixer can; not kept.
    MeasuredMix mixWithLoudness(const PodcastCore::Session& project, const std::string& label) const;
    // Ignores every deletion error.
    void discardMedia() const;
    // The file of the kept mix, empty while there is none.
    std::filesystem::path keptMixFile() const { return kept_ ? kept_->mix.file : std::filesystem::path(); }

  private:
    struct KeptMix {
        PodcastCore::Session key;
        MeasuredMix mix;
    };
    mutable std::optional<KeptMix> kept_;
};

} // namespace AutopilotCore
