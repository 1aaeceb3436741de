#include "AutopilotCore/Stages/TranscriptionStage.hpp"

#include "AutopilotCore/Analysis/SpeechTrackIsolation.hpp"

#include "Base/Tasks.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Review/UncertainWords.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastDSP/SideBySide.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// The engine's words checked, and the kept ones turned into a transcript; throws the messages that land in
// the marker.
bool validWords(const TranscriptionResult& result, std::int64_t frames) {
    return result.words.size() <= 200000 &&
           std::none_of(result.words.begin(), result.words.end(), [&](const TranscriptWord& w) {
               return w.start < 0 || w.end <= w.start || w.end > frames + 48000 ||
                      !(w.confidence >= 0 && w.confidence <= 1);
           });
}

// The voice's frames, from its mapping or its file.
std::int64_t framesOf(const VoiceInput& input) {
    return input.audio ? input.audio->frames() : FloatAudio::framesOf(input.file, 1);
}

// A preset's own threshold wins; the default one stands for the table's entry of the language and model.
double uncertainBelow(const PipelineContext& context) {
    if (context.preset.lowWordConfidence != PodcastCore::ShowPreset().lowWordConfidence)
        return context.preset.lowWordConfidence;
    const std::string& locale = context.preset.locale;
    return UncertainWords::below(locale, UncertainWords::model(context.speech->transcriptName(locale)));
}

TrackTranscript checkedTranscript(const TranscriptionResult& result, std::vector<TranscriptWord> kept,
                                  const VoiceInput& input, std::int64_t frames,
                                  const PipelineContext& context) {
    if (result.words.empty()) {
        // Only for a voice without words: mapped for as long as it is measured.
        const LoudnessMeasurement loudness =
            input.audio ? input.audio->loudness(*context.cancel)
                        : FloatAudio(input.file, 1).loudness(*context.cancel);
        if (loudness.valid && loudness.integratedLUFS > -50)
            throw PodcastError("Kein Text für eine hörbare Sprachspur erkannt.");
    }
    if (!validWords(result, frames))
        throw PodcastError("Transkript-Zeitstempel ungültig.");
    return TrackTranscript::make(input.track.id, input.track.name,
                                 context.speech->transcriptName(context.preset.locale),
                                 context.preset.locale, std::move(kept), context.speech->usesCloud());
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Base::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The engine's answer for one track, or what it threw.
struct Outcome {
    std::optional<TranscriptionResult> result;
    std::exception_ptr error;
};

// Runs the engine for every track: on the calling thread when the engine takes one call at a time, else on
// up to one thread per usable core, each call given its share of the cores. Reports the stage's progress
// (never falling) and stops starting tracks after a cancellation.
std::vector<Outcome> transcribeAll(const PipelineContext& context, const std::vector<std::int64_t>& frames) {
    const auto& inputs = context.inputs;
    std::vector<Outcome> outcomes(inputs.size());
    const unsigned cores = PodcastDSP::usableCores();
    const auto width = static_cast<unsigned>(std::min<size_t>(
        {inputs.size(), cores, std::max(1u, context.speech->parallelCalls(context.preset.locale))}));
    std::mutex lock;
    std::condition_variable finished;
    std::vector<double> fractions(inputs.size(), 0);
    double reported = 0;
    size_t next = 0, running = 0;
    bool stop = false;
    const double n = static_cast<double>(inputs.size());
    const auto one = [&](size_t i, unsigned threads) {
        const VoiceInput& input = inputs[i];
        const TranscriptionRequest request{input.track.id,        input.track.name, input.file,
                                           context.preset.locale, frames[i],        threads};
        const std::string status = "Transkript · " + input.track.name;
        try {
            outcomes[i].result =
                context.speech->transcribeWithReport(request, *context.cancel, [&](double p) {
                    const std::lock_guard held(lock);
                    fractions[i] = std::max(fractions[i], std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 1.0);
                    double sum = 0;
                    for (double f : fractions)
                        sum += f;
                    reported = std::max(reported, sum / n);
                    context.update(AutopilotStageKind::transcription, reported, status);
                });
        } catch (...) {
            outcomes[i].error = std::current_exception();
            if (context.cancel->isCancelled() || isCancellation(outcomes[i].error)) {
                const std::lock_guard held(lock);
                stop = true;
            }
        }
        const std::lock_guard held(lock);
        fractions[i] = 1;
    };
    // Each worker's share of the cores less one for the studio's window: split evenly, the first workers
    // taking the rest.
    const unsigned spare = std::max(1u, cores - 1);
    const auto worker = [&](unsigned w) {
        const unsigned threads = std::max(1u, spare / width + (w < spare % width ? 1 : 0));
        std::unique_lock held(lock);
        while (!stop && next < inputs.size()) {
            const size_t i = next++;
            ++running;
            held.unlock();
            one(i, threads);
            held.lock();
            --running;
        }
        finished.notify_all();
    };
    if (width <= 1) {
        for (size_t i = 0; i < inputs.size() && !stop; ++i) {
            if (context.cancel->isCancelled())
                break;
            one(i, 0); // alone, the engine chooses
        }
    } else {
        std::vector<std::thread> threads;
        try {
            for (unsigned w = 0; w < width; ++w)
                threads.emplace_back(worker, w);
        } catch (const std::system_error&) {
            if (threads.empty())
                worker(0); // no thread to be had: one after the other here
        }
        {
            // The job's own stop request is seen on this thread only: it becomes the token's flag, which
            // every helper watches.
            std::unique_lock held(lock);
            while (!finished.wait_for(held, std::chrono::milliseconds(50),
                                      [&] { return running == 0 && (stop || next >= inputs.size()); }))
                if (!stop && context.cancel->isCancelled()) {
                    stop = true;
                    context.cancel->cancel();
                }
        }
        for (auto& t : threads)
            t.join();
    }
    return outcomes;
}

} // namespace

StageResult TranscriptionStage::run(const Session& project, PipelineContext& context) const {
    if (context.speech->usesCloud() && !context.allowCloud)
        throw PodcastError("Cloud-Transkription ist nicht freigegeben.");
    Session session = project;
    std::vector<ReviewMarker> markers;
    bool clean = true;
    const auto& inputs = context.inputs;
    // Each voice's length, read (and its file checked) before any engine call.
    std::vector<std::int64_t> frames;
    for (const auto& input : inputs)
        frames.push_back(framesOf(input));
    std::vector<Outcome> outcomes = transcribeAll(context, frames);
    // Every microphone also hears the others: a word another microphone carried more strongly is that
    // speaker's, written down once, from their own microphone.
    // A voice not mapped by the caller (a run's) is read from its file a window at a time; the words come in
    // order, each also measured with its surroundings, so a window keeps a second before the word it reads.
    auto mics = SpeechTrackIsolation::microphones(session, inputs);
    std::vector<std::unique_ptr<FloatWindow>> windows;
    std::vector<double> references;
    for (size_t k = 0; k < inputs.size(); ++k) {
        const VoiceInput& input = inputs[k];
        if (!input.audio) {
            const auto file = std::make_shared<const FloatFile>(input.file, 1);
            windows.push_back(std::make_unique<FloatWindow>(file, 262144, 48000));
            mics[k].window = windows.back().get();
            FloatWindow blocks(file, 0); // about 2,000 blocks spread over the file: each read alone
            references.push_back(SpeechTrackIsolation::reference(blocks));
        } else {
            references.push_back(SpeechTrackIsolation::reference(*input.audio));
        }
    }
    // Each recognition that will be stored, without the words another microphone carried more strongly;
    // then a word two of them hold stays only on the microphone louder over it.
    std::vector<std::optional<std::vector<TranscriptWord>>> own(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!outcomes[i].error && outcomes[i].result && validWords(*outcomes[i].result, frames[i]))
            own[i] = inputs.size() > 1 ? SpeechTrackIsolation::ownWords(outcomes[i].result->words, mics,
                                                                        references, i, *context.cancel)
                                       : outcomes[i].result->words;
    if (inputs.size() > 1)
        SpeechTrackIsolation::keepOnTheLouder(own, mics, references, *context.cancel);
    // The results in track order, as if the tracks had been transcribed one after the other.
    std::vector<Base::UUID> replaced;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const VoiceInput& input = inputs[i];
        const Base::UUID& trackID = input.track.id;
        context.cancel->check();
        try {
            if (outcomes[i].error)
                std::rethrow_exception(outcomes[i].error);
            if (!outcomes[i].result)
                throw Base::CancellationError();
            const TranscriptionResult& result = *outcomes[i].result;
            for (const auto& issue : result.issues) {
                issue.validate(frames[i]);
                markers.push_back(ReviewMarker::make(AutopilotStageKind::transcription, trackID, issue.start,
                                                     issue.end, ReviewReason::unavailableTranscription,
                                                     issue.message));
            }
            if (!result.issues.empty())
                clean = false;
            std::vector<TranscriptWord> kept = own[i] ? *own[i] : result.words;
            TrackTranscript transcript = checkedTranscript(result, kept, input, frames[i], context);
            // Replaced only now that the new words passed every check.
            auto& all = session.transcripts.mutableItems();
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const TrackTranscript& t) { return t.trackID == trackID; }),
                      all.end());
            all.push_back(std::move(transcript));
            replaced.push_back(trackID);
            // A word over room tone alone is the recogniser's guess, whatever its confidence: it is marked.
            auto uncertain =
                SpeechTrackIsolation::overRoomTone(kept, mics[i], references[i], *context.cancel);
            const double below = uncertainBelow(context);
            for (size_t k = 0; k < kept.size(); ++k)
                uncertain[k] = uncertain[k] || below > kept[k].confidence;
            // Uncertain words close together are one row, so that an hour stays reviewable.
            for (const auto& row : UncertainWords::rows(kept, uncertain))
                markers.push_back(ReviewMarker::make(AutopilotStageKind::transcription, trackID, row.start,
                                                     row.end, ReviewReason::lowWordConfidence, row.message));
            for (size_t k = 0; k < kept.size(); ++k) {
                const TranscriptWord& word = kept[k];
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
    // The fresh words also as the tracks' own source transcripts, so that they carry clip and asset: the
    // text cuts, the word search and the review work on them at once.
    if (!replaced.empty())
        session = TranscriptEdits::anchoringTrackTranscripts(session, replaced);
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
