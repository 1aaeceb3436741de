/*
 * Gives the pipeline's stages their shared context: progress reports, mixes rendered into the work
 * folder and the removal of what a failed run made. A mix is written to a fresh file by the mixer
 * and then either opened as audio or returned with its loudness. The last measured mix is kept
 * with the session it came from, so asking again for an unchanged session costs no rendering.
 */
#include "AutopilotCore/Pipeline/Pipeline.hpp"

#include <system_error>
#include <utility>
#include <vector>

namespace AutopilotCore {

PodcastCore::TranscriptionResult
TranscriptionEngine::transcribeWithReport(const TranscriptionRequest& request,
                                          const PipelineCancellation& cancel,
                                          const FractionCallback& progress) {
    // Default for an engine that implements only transcribe: its result goes out with an empty
    // second member, and its exceptions pass through.
    return PodcastCore::TranscriptionResult{transcribe(request, cancel, progress), {}};
}

PipelineContext::PipelineContext(std::filesystem::path root, std::filesystem::path temporary,
                                 std::filesystem::path exportDirectory, PodcastCore::ShowPreset preset,
                                 std::vector<VoiceInput> inputs, std::shared_ptr<TranscriptionEngine> speech,
                                 std::shared_ptr<OfflineMixer> mixer,
                                 std::shared_ptr<const PipelineCancellation> cancel, bool allowCloud,
                                 ProgressCallback progress)
    : root(std::move(root)), temporary(std::move(temporary)), exportDirectory(std::move(exportDirectory)),
      preset(std::move(preset)), inputs(std::move(inputs)), speech(std::move(speech)),
      mixer(std::move(mixer)), cancel(std::move(cancel)), allowCloud(allowCloud),
      progress(std::move(progress)) {}

void PipelineContext::update(PodcastCore::AutopilotStageKind stage, double fraction,
                             const std::string& message) const {
    // Written out: std::min/std::max would pass a NaN through.
    double clamped = fraction < 1 ? fraction : 1;
    // For example 1.7 becomes 1 and -0.2 becomes 0; NaN fails both comparisons and ends at 1.
    clamped = clamped > 0 ? clamped : 0;
    if (fraction != fraction)
        clamped = 1;
    if (progress)
        progress(PipelineProgress{stage, clamped, message});
}

std::shared_ptr<const FloatAudio> PipelineContext::mix(const PodcastCore::Session& project,
                                                       const std::string& label,
                                                       std::filesystem::path* file) const {
    cancel->check();
    // The random part keeps two mixes with the same label from sharing a file.
    const std::filesystem::path target = temporary / (label + "-" + Base::UUID::random().text() + ".f32");
    const int channels = static_cast<int>(preset.outputChannels);
    // Set before rendering, so the caller knows the path even if the render throws.
    if (file)
        *file = target;
    mixer->render(project, root, target, channels, *cancel);
    cancel->check();
    return std::make_shared<const FloatAudio>(target, channels);
}

namespace {

// What a mix is made of: the run's record and the review markers are no input of the mixer.
PodcastCore::Session mixKey(const PodcastCore::Session& project) {
    PodcastCore::Session key = project;
    key.autopilot.reset();
    key.reviewMarkers = std::vector<PodcastCore::ReviewMarker>{};
    return key;
}

} // namespace

PipelineContext::MeasuredMix PipelineContext::mixWithLoudness(const PodcastCore::Session& project,
                                                              const std::string& label) const {
    cancel->check();
    const std::filesystem::path target = temporary / (label + "-" + Base::UUID::random().text() + ".f32");
    const int channels = static_cast<int>(preset.outputChannels);
    const auto during = mixer->renderMeasured(project, root, target, channels, *cancel);
    cancel->check();
    // Without a measurement taken during rendering, the finished file is read once more for its
    // loudness.
    return MeasuredMix{target, during ? *during : FloatAudio(target, channels).loudness(*cancel)};
}

// The returned file lasts only until a call with a different session replaces it. kept_ changes
// here without a lock, so calls must not overlap.
PipelineContext::MeasuredMix PipelineContext::measuredMix(const PodcastCore::Session& project,
                                                          const std::string& label) const {
    PodcastCore::Session key = mixKey(project);
    // The label is not compared: a hit returns the file under its earlier label.
    if (kept_ && kept_->key == key) {
        cancel->check();
        return kept_->mix;
    }
    // Rendered before the old mix is removed, so a failure or cancellation leaves kept_ and its
    // file intact.
    MeasuredMix measured = mixWithLoudness(project, label);
    if (kept_) {
        std::error_code ignored;
        std::filesystem::remove(kept_->mix.file, ignored);
    }
    kept_ = KeptMix{std::move(key), measured};
    return measured;
}

// Errors are ignored so that one file that cannot be removed neither stops the others nor replaces
// the failure being handled.
void PipelineContext::discardMedia() const {
    std::error_code ignored;
    for (const auto& file : newMedia)
        std::filesystem::remove(file, ignored);
    for (const auto& file : newExports)
        std::filesystem::remove(file, ignored);
}

} // namespace AutopilotCore
