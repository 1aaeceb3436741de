#include "AutopilotCore/Transcription/ChunkedSpeechTranscriber.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastDSP/SpeechAnalysis.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace AutopilotCore {

using PodcastCore::clock;
using PodcastCore::PodcastError;
using PodcastCore::TranscriptionIssue;
using PodcastCore::TranscriptWord;

bool SpeechChunk::accepts(std::int64_t start, std::int64_t end) const {
    if (start >= end)
        return false;
    const std::int64_t mid = start + (end - start) / 2;
    return acceptFirst <= mid && mid < acceptLast;
}

SpeechChunkPlan::SpeechChunkPlan(std::int64_t count)
    : frameCount(std::clamp<std::int64_t>(count, 0, maximumFrames)) {}

std::int64_t SpeechChunkPlan::count() const {
    return (frameCount + step - 1) / step;
}

SpeechChunk SpeechChunkPlan::operator[](std::int64_t index) const {
    const std::int64_t s = index * step;
    const std::int64_t e = std::min(s + step, frameCount);
    return SpeechChunk{std::max<std::int64_t>(s - overlap, 0), std::min(e + overlap, frameCount), s, e};
}

SpeechSignal speechSignal(const FloatAudio& audio, std::int64_t first, std::int64_t last,
                          const PipelineCancellation& cancel) {
    cancel.check();
    if (!(first >= 0 && last > first && audio.channels() == 1 && audio.frames() >= last))
        throw PodcastError("Ungültiges Mono-Analysefenster.");
    ZBSpeechSignalResult r{};
    if (!ZBAnalyzeSpeechSignal(audio.samples() + first, last - first, &r, cancel.handle())) {
        cancel.check();
        throw PodcastError("Signalprüfung abgebrochen.");
    }
    if (r.invalidSamples > 0)
        throw PodcastError("Ungültige Audiowerte in der Sprachquelle bei " + clock(first) + ".");
    return SpeechSignal{r.peak, r.rms, static_cast<std::int64_t>(r.firstActive),
                        static_cast<std::int64_t>(r.activeEnd)};
}

SpeechFailure::SpeechFailure(Kind kind, std::string domain, int code, std::string detail)
    : kind(kind), domain(std::move(domain)), code(code), detail(std::move(detail)) {
    description_ = this->detail + " [" + this->domain + "/" + std::to_string(this->code) + "]";
}

namespace {

// Domain, code and description of one error; our own errors get a stable pair of their own.
struct Bridged {
    std::string domain;
    int code = 0;
    std::string description;
    std::exception_ptr underlying;
    bool platform = false;
};

Bridged bridge(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SpeechPlatformError& e) {
        return {e.domain, e.code, e.what(), e.underlying, true};
    } catch (const PodcastError& e) {
        return {"PodcastError", 1, e.what(), nullptr, false};
    } catch (const std::system_error& e) {
        return {e.code().category().name(), e.code().value(), e.what(), nullptr, false};
    } catch (const std::exception& e) {
        return {"std::exception", 0, e.what(), nullptr, false};
    } catch (...) {
        return {"unknown", 0, "Unbekannter Fehler der Spracherkennung.", nullptr, false};
    }
}

// The first `count` characters (code points) of valid or invalid UTF-8 text.
std::string characters(const std::string& text, size_t count) {
    size_t i = 0, seen = 0;
    while (i < text.size() && seen < count) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++seen;
    }
    return text.substr(0, i);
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

std::string contextual(const SpeechFailure& failure, std::int64_t first, std::int64_t last) {
    return "Spracherkennung bei " + clock(first) + "–" + clock(last) + ": " + failure.errorDescription() +
           ". Vorhandenes Transkript bleibt erhalten.";
}

bool validWord(const TranscriptWord& w, const SpeechAudioWindow& window) {
    if (w.start < window.first || w.start >= w.end || w.end > window.last)
        return false;
    const double c = w.confidence;
    if (!std::isfinite(c) || c < 0 || c > 1)
        return false;
    return !w.text.empty() && w.text.size() <= ChunkedSpeechTranscriber::maximumTextBytes;
}

std::vector<TranscriptWord> attempt(const SpeechChunk& chunk, const FloatAudio& audio,
                                    const PipelineCancellation& cancel, const SpeechRecognizer& recognize) {
    cancel.check();
    if (speechSignal(audio, chunk.acceptFirst, chunk.acceptLast, cancel).isNearDigitalSilence())
        return {};
    const SpeechSignal read = speechSignal(audio, chunk.first, chunk.last, cancel);
    const std::int64_t start =
        std::max(chunk.first + read.firstActive - ChunkedSpeechTranscriber::marginFrames, chunk.first);
    const std::int64_t end =
        std::min(chunk.first + read.lastActive + ChunkedSpeechTranscriber::marginFrames, chunk.last);
    if (start >= end)
        throw PodcastError("Das erkannte Signalfenster ist leer.");
    const double gain = read.peak <= 1e-12 ? 10.0 : std::min(0.8 / read.peak, 10.0);
    const SpeechAudioWindow window{start, end, gain};
    std::vector<TranscriptWord> words = recognize(window);
    cancel.check();
    if (words.size() > ChunkedSpeechTranscriber::maximumWords ||
        !std::all_of(words.begin(), words.end(),
                     [&](const TranscriptWord& w) { return validWord(w, window); }))
        throw PodcastError("Die Spracherkennung lieferte ungültige Wortzeiten.");
    std::erase_if(words, [&](const TranscriptWord& w) { return !chunk.accepts(w.start, w.end); });
    if (words.empty())
        throw SpeechFailure(SpeechFailure::Kind::noSpeech, "KorvelSpeech", 0,
                            "Hörbares Signal, aber kein sicherer Text im Analyseabschnitt.");
    return words;
}

} // namespace

SpeechFailure SpeechFailure::classify(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SpeechFailure& failure) {
        return failure;
    } catch (...) {
    }
    const Bridged self = bridge(error);
    // The error itself and at most seven underlying errors.
    Bridged link = self;
    for (int depth = 0; depth < 8; ++depth) {
        if (link.domain == "kAFAssistantErrorDomain" && link.code == 1110)
            return SpeechFailure(Kind::noSpeech, link.domain, link.code,
                                 "In diesem Abschnitt wurde keine Sprache erkannt.");
        if (!link.platform || !link.underlying)
            break;
        link = bridge(link.underlying);
    }
    if (self.domain == "kLSRErrorDomain" && self.code == 201)
        return SpeechFailure(Kind::fatal, self.domain, self.code,
                             "Apples Spracherkennung ist deaktiviert. In den Systemeinstellungen die "
                             "Diktierfunktion aktivieren und die Spracherkennungsfreigabe prüfen.");
    const bool retryable = self.domain == "kAFAssistantErrorDomain" &&
                           (self.code == 203 || self.code == 1101 || self.code == 1107);
    return SpeechFailure(retryable ? Kind::retryable : Kind::fatal, self.domain, self.code,
                         characters(self.description, 350));
}

PodcastCore::TranscriptionResult ChunkedSpeechTranscriber::run(const FloatAudio& audio,
                                                               const PipelineCancellation& cancel,
                                                               const SpeechRecognizer& recognize,
                                                               const FractionCallback& progress) const {
    if (audio.channels() != 1)
        throw PodcastError("Spracherkennung erwartet eine Mono-Analysequelle.");
    const SpeechChunkPlan plan(audio.frames());
    const double total = static_cast<double>(audio.data().size() / 4);
    const auto report = [&](std::int64_t frame) {
        if (progress)
            progress(static_cast<double>(frame) / total);
    };
    std::vector<TranscriptWord> words;
    std::vector<TranscriptionIssue> issues;
    // Classifies a failed attempt; cancellation always wins over what the recogniser said.
    const auto classified = [&](const std::exception_ptr& error) {
        cancel.check();
        if (isCancellation(error))
            std::rethrow_exception(error);
        return SpeechFailure::classify(error);
    };
    const auto append = [&](std::vector<TranscriptWord>&& kept) {
        words.insert(words.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    };

    for (std::int64_t index = 0; index < plan.count(); ++index) {
        cancel.check();
        const SpeechChunk chunk = plan[index];
        std::exception_ptr error;
        try {
            append(attempt(chunk, audio, cancel, recognize));
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            report(chunk.acceptLast);
            continue;
        }
        const SpeechFailure failure = classified(error);
        if (failure.kind == SpeechFailure::Kind::fatal)
            throw PodcastError(contextual(failure, chunk.acceptFirst, chunk.acceptLast));
        for (std::int64_t s = chunk.acceptFirst; s < chunk.acceptLast; s += subWindowFrames) {
            cancel.check();
            SpeechChunk sub;
            sub.acceptFirst = s;
            sub.acceptLast = std::min(s + subWindowFrames, chunk.acceptLast);
            sub.first = std::max(s - SpeechChunkPlan::overlapFrames, chunk.first);
            sub.last = std::min(sub.acceptLast + SpeechChunkPlan::overlapFrames, chunk.last);
            std::exception_ptr subError;
            try {
                append(attempt(sub, audio, cancel, recognize));
            } catch (...) {
                subError = std::current_exception();
            }
            if (subError) {
                const SpeechFailure subFailure = classified(subError);
                if (subFailure.kind == SpeechFailure::Kind::fatal)
                    throw PodcastError(contextual(subFailure, sub.acceptFirst, sub.acceptLast));
                issues.push_back(TranscriptionIssue{sub.acceptFirst, sub.acceptLast,
                                                    "Abschnitt mit Audiosignal ohne sicheren Text · " +
                                                        characters(subFailure.errorDescription(), 400)});
            }
            report(sub.acceptLast);
        }
        report(chunk.acceptLast);
    }
    cancel.check();
    if (words.empty() && !issues.empty()) {
        const auto& issue = issues.front();
        throw PodcastError("Keine Sprache sicher erkannt. Erster Prüfbereich " + clock(issue.start) + "–" +
                           clock(issue.end) + ". " + issue.message +
                           " Vorhandenes Transkript bleibt erhalten.");
    }
    std::stable_sort(words.begin(), words.end(),
                     [](const TranscriptWord& a, const TranscriptWord& b) { return a.start < b.start; });
    return {std::move(words), std::move(issues)};
}

} // namespace AutopilotCore
