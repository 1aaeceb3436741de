#include "AutopilotCore/Stages/TranscriptionStage.hpp"

#include "Base/Tasks.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <algorithm>

namespace AutopilotCore {

using namespace PodcastCore;

namespace {

size_t wordPieces(const std::string& text) {
    size_t pieces = 0;
    bool inside = false;
    for (size_t offset = 0; offset < text.size();) {
        char32_t c = 0;
        const size_t used = Base::Unicode::decodeUTF8(text, offset, c);
        offset += used > 0 ? used : 1;
        const bool space = Base::Unicode::isWhitespaceOrNewline(c);
        if (!space && !inside)
            ++pieces;
        inside = !space;
    }
    return pieces;
}

// The words, checked and turned into a transcript; throws the messages that land in the marker.
TrackTranscript checkedTranscript(const TranscriptionResult& result, const VoiceInput& input,
                                  const PipelineContext& context) {
    const std::int64_t frames = input.audio->frames();
    if (result.words.empty()) {
        const LoudnessMeasurement loudness = input.audio->loudness(*context.cancel);
        if (loudness.valid && loudness.integratedLUFS > -50)
            throw PodcastError("Kein Text für eine hörbare Sprachspur erkannt.");
    }
    const bool bad = result.words.size() > 200000 ||
                     std::any_of(result.words.begin(), result.words.end(), [&](const TranscriptWord& w) {
                         return w.start < 0 || w.end <= w.start || w.end > frames + 48000 ||
                                !(w.confidence >= 0 && w.confidence <= 1);
                     });
    if (bad)
        throw PodcastError("Transkript-Zeitstempel ungültig.");
    return TrackTranscript::make(input.track.id, input.track.name, context.speech->name(),
                                 context.preset.locale, result.words, context.speech->usesCloud());
}

} // namespace

StageResult TranscriptionStage::run(const Session& project, PipelineContext& context) const {
    if (context.speech->usesCloud() && !context.allowCloud)
        throw PodcastError("Cloud-Transkription ist nicht freigegeben.");
    Session session = project;
    std::vector<ReviewMarker> markers;
    bool clean = true;
    const auto& inputs = context.inputs;
    const double n = static_cast<double>(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const VoiceInput& input = inputs[i];
        const Base::UUID& trackID = input.track.id;
        context.cancel->check();
        const TranscriptionRequest request{trackID, input.track.name, input.file, context.preset.locale,
                                           input.audio->frames()};
        const std::string status = "Transkript · " + input.track.name;
        try {
            const TranscriptionResult result =
                context.speech->transcribeWithReport(request, *context.cancel, [&](double p) {
                    const double fraction = (static_cast<double>(i) + p) / n;
                    context.update(AutopilotStageKind::transcription, fraction, status);
                });
            for (const auto& issue : result.issues) {
                issue.validate(request.frames);
                markers.push_back(ReviewMarker::make(AutopilotStageKind::transcription, trackID, issue.start,
                                                     issue.end, ReviewReason::unavailableTranscription,
                                                     issue.message));
            }
            if (!result.issues.empty())
                clean = false;
            TrackTranscript transcript = checkedTranscript(result, input, context);
            // Replaced only now that the new words passed every check.
            auto& all = session.transcripts.mutableItems();
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const TrackTranscript& t) { return t.trackID == trackID; }),
                      all.end());
            all.push_back(std::move(transcript));
            for (const auto& word : result.words) {
                if (context.preset.lowWordConfidence > word.confidence)
                    markers.push_back(ReviewMarker::make(
                        AutopilotStageKind::transcription, trackID, word.start, word.end,
                        ReviewReason::lowWordConfidence, "Unsicher erkannt: " + word.text));
                if (wordPieces(word.text) >= 2)
                    markers.push_back(ReviewMarker::make(
                        AutopilotStageKind::transcription, trackID, word.start, word.end,
                        ReviewReason::analysis,
                        "Gemeinsame Zeitmarke für mehrere Wörter; Einzelwortgrenzen prüfen: " + word.text));
            }
        } catch (const std::exception& error) {
            if (context.cancel->isCancelled() ||
                dynamic_cast<const Base::CancellationError*>(&error) != nullptr)
                throw Base::CancellationError();
            // The earlier transcript stays: a failed recogniser must not delete words.
            markers.push_back(ReviewMarker::make(AutopilotStageKind::transcription, trackID, 0, 0,
                                                 ReviewReason::unavailableTranscription,
                                                 std::string("Transkript fehlt: ") + error.what()));
            clean = false;
        }
    }
    if (session.autopilot) {
        if (clean)
            session.autopilot->completed.insert(AutopilotStageKind::transcription);
        std::int64_t words = 0;
        for (const auto& transcript : session.transcripts)
            words += static_cast<std::int64_t>(transcript.words.size());
        session.autopilot->report.wordCount = words;
    }
    context.update(AutopilotStageKind::transcription, 1,
                   clean ? "Wörter und Zeitstempel gespeichert." : "Transkript mit Reviewbedarf.");
    return StageResult{session, markers, {}};
}

} // namespace AutopilotCore
