/*
 * Turns mono audio into timed words by cutting it into overlapping chunks, calling the recogniser
 * on each and joining the answers at the seams. For a chunk, attempt measures the signal, narrows
 * the window, sets a gain and checks the words. A chunk that fails without being fatal is tried
 * again in pieces, and a piece that fails too becomes an issue. The splice step relies on getting
 * the chunks in order, whether they ran one after the other or side by side.
 * SpeechFailure::classify decides between another try and the end of the run.
 */
#include "AutopilotCore/Transcription/ChunkedSpeechTranscriber.hpp"

#include "Base/Tasks.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastDSP/SpeechAnalysis.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace AutopilotCore {

using PodcastCore::clock;
using PodcastCore::PodcastError;
using PodcastCore::TranscriptionIssue;
using PodcastCore::TranscriptWord;

bool SpeechChunk::accepts(std::int64_t start, std::int64_t end) const {
    if (start >= end)
        return false;
    // The middle decides, against a half-open range: a word from 100 to 201 has its middle at 150
    // and belongs to the part that starts at 150, not to the one that ends there.
    const std::int64_t mid = start + (end - start) / 2;
    return acceptFirst <= mid && mid < acceptLast;
}

// A negative count plans no chunk, and no chunk reaches past maximumFrames.
SpeechChunkPlan::SpeechChunkPlan(std::int64_t count)
    : frameCount(std::clamp<std::int64_t>(count, 0, maximumFrames)) {}

std::int64_t SpeechChunkPlan::count() const {
    // Rounded up, so that a shorter rest gets a chunk of its own; zero frames give zero chunks.
    return (frameCount + step - 1) / step;
}

// The own parts (acceptFirst to acceptLast) meet without gap or overlap; only the range read is
// widened on both sides and cut at the ends of the audio. The index must lie below count().
SpeechChunk SpeechChunkPlan::operator[](std::int64_t index) const {
    const std::int64_t s = index * step;
    const std::int64_t e = std::min(s + step, frameCount);
    return SpeechChunk{std::max<std::int64_t>(s - overlap, 0), std::min(e + overlap, frameCount), s, e};
}

// Measures the frames from first up to, but not including, last. The active positions returned
// count from first, not from the start of the audio, so a caller has to add first again.
SpeechSignal speechSignal(const FloatAudio& audio, std::int64_t first, std::int64_t last,
                          const PipelineCancellation& cancel) {
    cancel.check();
    if (!(first >= 0 && last > first && audio.channels() == 1 && audio.frames() >= last))
        throw PodcastError("Ungültiges Mono-Analysefenster.");
    ZBSpeechSignalResult r{};
    if (!ZBAnalyzeSpeechSignal(audio.samples() + first, last - first, &r, cancel.handle())) {
        // A stopped analysis also returns false, so the token is asked first: a cancellation then
        // leaves as one and not as a failed signal check.
        cancel.check();
        throw PodcastError("Signalprüfung abgebrochen.");
    }
    // One invalid sample rejects the whole window. The time in the message is the window's start,
    // not the sample's place.
    if (r.invalidSamples > 0)
        throw PodcastError("Ungültige Audiowerte in der Sprachquelle bei " + clock(first) + ".");
    return SpeechSignal{r.peak, r.rms, static_cast<std::int64_t>(r.firstActive),
                        static_cast<std::int64_t>(r.activeEnd)};
}

SpeechFailure::SpeechFailure(Kind kind, std::string domain, int code, std::string detail)
    : kind(kind), domain(std::move(domain)), code(code), detail(std::move(detail)) {}

namespace {

// How far a window's words may be kept past its own part, where the words kept before it end.
constexpr std::int64_t spliceReach = 24'000; // 0.5 s

// Domain, code and description of one error; our own errors get a stable pair of their own.
struct Bridged {
    std::string domain;
    int code = 0;
    std::string description;
    std::exception_ptr underlying;
    bool platform = false;
};

// The handlers run from the specific types to std::exception, which would otherwise take them all
// and lose domain and code. Only a SpeechPlatformError sets platform and brings an underlying
// error. The pointer must not be null, as it is rethrown to find its type.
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
        // Bytes of the form 10xxxxxx continue the character before them, so "ä" with its two bytes
        // counts once and is never cut in half.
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

// A recogniser's text as a sentence: most details end with their own full stop, some (a helper's own
// message) with none.
std::string sentence(const std::string& text) {
    // Compared as whole strings because "…" takes three bytes in UTF-8; a look at the last byte
    // alone would miss it.
    static const std::string ends[] = {".", "!", "?", "…"};
    for (const auto& end : ends)
        if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
            return text;
    return text + ".";
}

std::string contextual(const SpeechFailure& failure, std::int64_t first, std::int64_t last) {
    return "Spracherkennung bei " + clock(first) + "–" + clock(last) + ": " +
           sentence(failure.errorDescription()) + " Vorhandenes Transkript bleibt erhalten.";
}

// Word times are frames of the whole audio, not of the window, and must lie inside the window the
// recogniser was given. The confidence is tested for being finite first, since NaN would pass both
// comparisons after it.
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
    // Judged on the chunk's own part only: sound in the overlap alone belongs to a neighbour and
    // needs no call here. Silence gives an empty answer rather than a failure, so it is neither
    // retried nor reported as an issue.
    if (speechSignal(audio, chunk.acceptFirst, chunk.acceptLast, cancel).isNearDigitalSilence())
        return {};
    const SpeechSignal read = speechSignal(audio, chunk.first, chunk.last, cancel);
    // The recogniser gets just the active stretch plus a margin on each side, never more than the
    // chunk's range. Adding chunk.first turns the relative position into a frame of the audio.
    const std::int64_t start =
        std::max(chunk.first + read.firstActive - ChunkedSpeechTranscriber::marginFrames, chunk.first);
    const std::int64_t end =
        std::min(chunk.first + read.lastActive + ChunkedSpeechTranscriber::marginFrames, chunk.last);
    if (start >= end)
        throw PodcastError("Das erkannte Signalfenster ist leer.");
    // Brings the peak to 0.8 with at most tenfold gain: a peak of 0.4 gives 2, one of 0.02 would
    // give 40 and gets 10, and one of 1.6 is lowered by 0.5. The first case avoids dividing by
    // zero.
    const double gain = read.peak <= 1e-12 ? 10.0 : std::min(0.8 / read.peak, 10.0);
    const SpeechAudioWindow window{start, end, gain};
    std::vector<TranscriptWord> words = recognize(window);
    cancel.check();
    // A single bad word discards the whole answer. This PodcastError is classified as fatal, so it
    // ends the run instead of leading to a retry in pieces.
    if (words.size() > ChunkedSpeechTranscriber::maximumWords ||
        !std::all_of(words.begin(), words.end(),
                     [&](const TranscriptWord& w) { return validWord(w, window); }))
        throw PodcastError("Die Spracherkennung lieferte ungültige Wortzeiten.");
    // A word placed just before the window's own part may still be its to keep (splice).
    SpeechChunk near = chunk;
    near.acceptFirst -= spliceReach;
    near.acceptLast += spliceReach;
    // Also true for an empty answer. The failure thrown is not fatal: a chunk is then tried in
    // pieces, and a piece becomes an issue.
    if (std::none_of(words.begin(), words.end(),
                     [&](const TranscriptWord& w) { return near.accepts(w.start, w.end); }))
        throw SpeechFailure(SpeechFailure::Kind::noSpeech, "KorvelSpeech", 0,
                            "Hörbares Signal, aber kein sicherer Text im Analyseabschnitt.");
    // All of them: which ones a window keeps near its seams is decided against its neighbour's (splice).
    std::stable_sort(words.begin(), words.end(),
                     [](const TranscriptWord& a, const TranscriptWord& b) { return a.start < b.start; });
    return words;
}

// Reduces a word to what is compared at a seam: "Hallo," and "hallo" both give "hallo". ASCII
// punctuation alone gives an empty string, which the caller must not take for a match.
std::string folded(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Appends the words of one window to those kept so far. The windows must come in time order, and
// so must the words heard, because the end of the last kept word sets where this window may begin.
void splice(std::vector<TranscriptWord>& kept, std::vector<TranscriptWord> heard, const SpeechChunk& chunk) {
    // Two windows place the same word a few hundredths apart: judged by one fixed seam, a word whose middle
    // lies near it would be kept by both or by neither. So a window's words start where the words kept so far
    // end (no earlier than half the overlap before its own part, no later than half after it).
    constexpr std::int64_t reach = spliceReach;
    std::int64_t lower = chunk.acceptFirst - reach;
    // With an own part from 480,000 on, the limit stays between 456,000 and 504,000: a last word
    // ending at 490,000 sets it to 490,000, one ending at 300,000 leaves it at 456,000.
    if (!kept.empty())
        lower = std::clamp(kept.back().end, chunk.acceptFirst - reach, chunk.acceptFirst + reach);
    bool first = true;
    for (auto& w : heard) {
        const std::int64_t mid = w.start + (w.end - w.start) / 2;
        // A word whose middle lies at or past the window's own end is left to the next window,
        // which can reach back for it.
        if (mid < lower || mid >= chunk.acceptLast)
            continue;
        // The last word kept heard again by this window, its timing a little later.
        if (first && !kept.empty() && w.start < kept.back().end + reach &&
            folded(w.text) == folded(kept.back().text) && !folded(w.text).empty())
            continue;
        // From the first word kept on, the repeat test is off, so that a word really said twice
        // within this window, as in "ja ja", stays twice.
        first = false;
        kept.push_back(std::move(w));
    }
}

} // namespace

SpeechFailure SpeechFailure::classify(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SpeechFailure& failure) {
        // Already classified, as when attempt found no text: kind and detail are kept as they are.
        return failure;
    } catch (...) {
    }
    const Bridged self = bridge(error);
    // The error itself and at most seven underlying errors.
    Bridged link = self;
    // Finding no speech may be wrapped in other platform errors, so the chain is searched for it
    // before the outer error is judged. A match at any of these levels wins over the outer domain
    // and code.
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
    // Judged by the outer error alone. Whatever is not listed here is fatal, including our own
    // PodcastError and system errors.
    const bool retryable = self.domain == "kAFAssistantErrorDomain" &&
                           (self.code == 203 || self.code == 1101 || self.code == 1107);
    return SpeechFailure(retryable ? Kind::retryable : Kind::fatal, self.domain, self.code,
                         characters(self.description, 350));
}

// Returns the words in time order together with the stretches that gave none; a fatal failure
// throws and returns nothing of what was heard before. With a width above 1, recognize is called
// from several threads at once and must allow it, while calls to progress are kept from
// overlapping.
PodcastCore::TranscriptionResult ChunkedSpeechTranscriber::run(const FloatAudio& audio,
                                                               const PipelineCancellation& cancel,
                                                               const SpeechRecognizer& recognize,
                                                               const FractionCallback& progress,
                                                               unsigned width) const {
    if (audio.channels() != 1)
        throw PodcastError("Spracherkennung erwartet eine Mono-Analysequelle.");
    const SpeechChunkPlan plan(audio.frames());
    // Four bytes per mono sample, so this counts frames. It is zero only for empty audio, which
    // has no chunk and therefore never reports.
    const double total = static_cast<double>(audio.data().size() / 4);
    std::mutex reporting;
    const auto report = [&](std::int64_t frame) {
        if (progress) {
            const std::lock_guard held(reporting);
            progress(static_cast<double>(frame) / total);
        }
    };
    // Classifies a failed attempt; cancellation always wins over what the recogniser said.
    const auto classified = [&](const std::exception_ptr& error) {
        cancel.check();
        if (isCancellation(error))
            std::rethrow_exception(error);
        return SpeechFailure::classify(error);
    };
    struct Heard {
        std::vector<TranscriptWord> words; // every word of the window, or of its pieces kept once
        std::vector<TranscriptionIssue> issues;
    };
    // One chunk, retried in pieces when it fails; throws what ends the run. `subReport` tells of the pieces.
    const auto hear = [&](std::int64_t index, const std::function<void(std::int64_t)>& subReport) {
        Heard heard;
        const SpeechChunk chunk = plan[index];
        std::exception_ptr error;
        try {
            heard.words = attempt(chunk, audio, cancel, recognize);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error)
            return heard;
        const SpeechFailure failure = classified(error);
        if (failure.kind == SpeechFailure::Kind::fatal)
            throw PodcastError(contextual(failure, chunk.acceptFirst, chunk.acceptLast));
        // Reached after a retryable failure or one without speech. heard.words is still empty
        // here, since attempt threw before the assignment, so the pieces are spliced among
        // themselves first and then as one chunk with its neighbours.
        for (std::int64_t s = chunk.acceptFirst; s < chunk.acceptLast; s += subWindowFrames) {
            cancel.check();
            SpeechChunk sub;
            sub.acceptFirst = s;
            sub.acceptLast = std::min(s + subWindowFrames, chunk.acceptLast);
            // A piece overlaps its neighbours like a chunk does, but never reads outside the chunk
            // it was cut from.
            sub.first = std::max(s - SpeechChunkPlan::overlapFrames, chunk.first);
            sub.last = std::min(sub.acceptLast + SpeechChunkPlan::overlapFrames, chunk.last);
            std::exception_ptr subError;
            try {
                // If attempt throws, splice is not entered, so the words of the earlier pieces
                // stay untouched.
                splice(heard.words, attempt(sub, audio, cancel, recognize), sub);
            } catch (...) {
                subError = std::current_exception();
            }
            if (subError) {
                const SpeechFailure subFailure = classified(subError);
                if (subFailure.kind == SpeechFailure::Kind::fatal)
                    throw PodcastError(contextual(subFailure, sub.acceptFirst, sub.acceptLast));
                // There is no third try: the piece's own part is recorded as an issue, and the
                // pieces after it are still heard.
                heard.issues.push_back(TranscriptionIssue{sub.acceptFirst, sub.acceptLast,
                                                          "Abschnitt mit Audiosignal ohne sicheren Text · " +
                                                              characters(subFailure.errorDescription(), 400)});
            }
            subReport(sub.acceptLast);
        }
        return heard;
    };

    std::vector<TranscriptWord> words;
    std::vector<TranscriptionIssue> issues;
    std::int64_t appended = 0;
    const auto append = [&](Heard&& heard) {
        // The counter pairs each result with its chunk's seams, so append has to be called once
        // per chunk, in chunk order and without gaps.
        splice(words, std::move(heard.words), plan[appended++]);
        issues.insert(issues.end(), heard.issues.begin(), heard.issues.end());
    };
    const std::int64_t count = plan.count();
    // Zero becomes 1, and no more threads are used than there are chunks. The inner maximum keeps
    // the upper limit at 1 for empty audio, as std::clamp needs limits in order.
    width = static_cast<unsigned>(std::clamp<std::int64_t>(width, 1, std::max<std::int64_t>(count, 1)));
    if (width <= 1) {
        for (std::int64_t index = 0; index < count; ++index) {
            cancel.check();
            append(hear(index, report));
            report(plan[index].acceptLast);
        }
    } else {
        // Chunks side by side, each recogniser call on its own thread; the results are taken in chunk order,
        // so words, issues and the first failure are those of one chunk after the other. Progress counts
        // the chunks done from the start on.
        std::vector<std::optional<Heard>> heard(static_cast<size_t>(count));
        std::vector<std::exception_ptr> failed(static_cast<size_t>(count));
        std::mutex lock;
        // doneFrom counts the finished chunks without a gap from the start: with 0 and 2 done it
        // is 1, and once 1 is done it jumps to 3. These variables are shared by the workers and
        // used under the lock.
        std::int64_t next = 0, doneFrom = 0;
        std::vector<bool> done(static_cast<size_t>(count), false);
        bool stop = false;
        const auto worker = [&] {
            for (;;) {
                std::int64_t index = 0;
                {
                    const std::lock_guard held(lock);
                    // After a failure no new chunk starts, but those running finish. As indices
                    // are handed out in rising order, every chunk before a failed one has been
                    // started and will have its result.
                    if (stop || next >= count)
                        return;
                    index = next++;
                }
                std::optional<Heard> got;
                std::exception_ptr error;
                try {
                    cancel.check();
                    got = hear(index, [](std::int64_t) {});
                } catch (...) {
                    // Nothing may leave a thread's function, as that would end the program; a
                    // cancellation is stored the same way and rethrown later.
                    error = std::current_exception();
                }
                std::int64_t reached = -1;
                {
                    const std::lock_guard held(lock);
                    heard[static_cast<size_t>(index)] = std::move(got);
                    failed[static_cast<size_t>(index)] = error;
                    done[static_cast<size_t>(index)] = true;
                    if (error)
                        stop = true;
                    while (doneFrom < count && done[static_cast<size_t>(doneFrom)])
                        ++doneFrom;
                    // Only the frame is worked out under the lock; the callback runs after its
                    // release, so a slow one does not hold up the other workers. The value -1
                    // means there is nothing to report.
                    if (doneFrom > 0 && !error)
                        reached = plan[doneFrom - 1].acceptLast;
                }
                if (reached >= 0)
                    report(reached);
            }
        };
        std::vector<std::thread> threads;
        try {
            // Counts from 1 because the calling thread works as well. Even if no thread can be
            // started, it hears all chunks itself.
            for (unsigned w = 1; w < width; ++w)
                threads.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads than asked: the rest is heard by those there are and this one.
        }
        worker();
        // After the joins nobody else touches the results, so they are read below without the
        // lock.
        for (auto& t : threads)
            t.join();
        // The lowest failed index decides: if chunks 2 and 5 both failed, the error of 2 is
        // thrown, whichever came first in time.
        for (std::int64_t index = 0; index < count; ++index) {
            if (failed[static_cast<size_t>(index)])
                std::rethrow_exception(failed[static_cast<size_t>(index)]);
            if (!heard[static_cast<size_t>(index)])
                break; // not started after a failure before it
            append(std::move(*heard[static_cast<size_t>(index)]));
        }
    }
    cancel.check();
    // Thrown only when nothing at all was heard and at least one stretch failed. Audio that is
    // silent throughout has neither words nor issues and returns an empty result.
    if (words.empty() && !issues.empty()) {
        const auto& issue = issues.front();
        throw PodcastError("Keine Sprache sicher erkannt. Erster Prüfbereich " + clock(issue.start) + "–" +
                           clock(issue.end) + ". " + sentence(issue.message) +
                           " Vorhandenes Transkript bleibt erhalten.");
    }
    // Splicing goes by middles, not starts: after a word from 100 to 200, one from 50 to 400 has
    // its middle at 225 and can be appended although it starts earlier.
    std::stable_sort(words.begin(), words.end(),
                     [](const TranscriptWord& a, const TranscriptWord& b) { return a.start < b.start; });
    return {std::move(words), std::move(issues)};
}

} // namespace AutopilotCore
