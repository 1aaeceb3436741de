/*
 * Turns a 48 kHz chunk file into timed words with pocketsphinx. recognize reads the file, brings
 * it to 16 kHz, cuts it at pauses and decodes each stretch, adding the stretch's start to the word
 * times. The constructor loads the model and looks up how the filler words sound, so that
 * recognize can mark other words that sound like one. The decoder holds the state of the running
 * utterance, so calls of recognize on the same object must not overlap.
 */
#include "Platform/Speech/Recognizers.hpp"

#include "Platform/Speech/PocketSphinxSettings.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace Platform::SpeechRecognizers {

using AutopilotCore::PipelineCancellation;
using PodcastCore::PodcastError;

AutopilotCore::SpeechFailure timeout() {
    return AutopilotCore::SpeechFailure(AutopilotCore::SpeechFailure::Kind::retryable, "KorvelSpeech", 0,
                                        "Zeitlimit der lokalen Spracherkennung erreicht.");
}

namespace {

// The model's 16 kHz as 16-bit samples.
std::vector<std::int16_t> decimate(const std::vector<float>& in) {
    const auto at16k = SpeechChunkFile::decimated(in, SpeechChunkFile::Band::narrow);
    // decimated clamps to -1..1, so the scaled values stay within -32767..32767 and the cast
    // cannot overflow; 0.5 becomes 16384.
    std::vector<std::int16_t> out(at16k.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(at16k[i] * 32767.0));
    return out;
}

// Sample ranges of 16 kHz audio between pauses of at least 0.3 s: 10 ms frames within 34 dB of the
// loudest, with 0.3 s of margin.
std::vector<std::pair<size_t, size_t>> utterances(const std::vector<std::int16_t>& samples) {
    constexpr size_t frame = 160;
    std::vector<double> level(samples.size() / frame);
    double loudest = 0;
    for (size_t f = 0; f < level.size(); ++f) {
        double sum = 0;
        for (size_t i = f * frame; i < (f + 1) * frame; ++i)
            sum += double(samples[i]) * samples[i];
        level[f] = std::sqrt(sum / frame);
        loudest = std::max(loudest, level[f]);
    }
    // A factor of 0.02 is 34 dB down: a loudest frame of 10,000 gives 200. Below 1,500 the floor
    // of 30 takes over, and a chunk with no frame above it gives no ranges and so no words.
    const double threshold = std::max(loudest * 0.02, 30.0);
    std::vector<std::pair<size_t, size_t>> frames;
    for (size_t f = 0; f < level.size(); ++f) {
        if (level[f] <= threshold)
            continue;
        // Ranges are half-open, and up to 30 quiet frames are bridged: after a range ending at 50,
        // a loud frame 80 extends it and 81 opens a new one.
        if (!frames.empty() && f <= frames.back().second + 30)
            frames.back().second = f + 1;
        else
            frames.emplace_back(f, f + 1);
    }
    std::vector<std::pair<size_t, size_t>> out;
    for (auto [a, b] : frames) {
        // The test on a keeps the unsigned subtraction from wrapping. Ranges whose margins meet
        // are joined, so no sample is decoded twice: an end at 100 and a start at 150 widen to 130
        // and 120 and become one.
        const size_t first = (a > 30 ? a - 30 : 0) * frame;
        const size_t last = std::min((b + 30) * frame, samples.size());
        if (!out.empty() && first <= out.back().second)
            out.back().second = last;
        else
            out.emplace_back(first, last);
    }
    return out;
}

class PocketSphinx final : public ChunkRecognizer {
  public:
    PocketSphinx(const std::filesystem::path& model, double deadline)
        : deadline_(deadline), settings_(model, {"-bestpath", "yes", "-remove_silence", "no"}) {
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        config_ = settings_.parse();
        decoder_ = config_ ? ps_init(config_) : nullptr;
        // The destructor does not run when the constructor throws, so the settings are freed here.
        if (!decoder_) {
            if (config_)
                cmd_ln_free_r(config_);
            throw PocketSphinxSettings::refusal();
        }
        // Needs the finished decoder, whose dictionary answers the lookup; a filler the dictionary
        // lacks is left out of both sets.
        for (const char* filler : {"um", "umm", "uh", "uhm", "ah", "er", "erm", "hm", "hmm", "mm"})
            if (auto phones = pronunciation(filler)) {
                fillerPhones_.insert(*phones);
                fillers_.insert(filler);
            }
    }
    ~PocketSphinx() override {
        // settings_ is destroyed after this body, so the strings config_ points into outlast it.
        ps_free(decoder_);
        cmd_ln_free_r(config_);
    }

    std::vector<SpeechSegment> recognize(const std::filesystem::path& file, const std::string&,
                                         const PipelineCancellation& cancel) override {
        // One deadline covers reading and all utterances together, and is tested between blocks.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline_);
        int rate = 0;
        const auto samples = decimate(SpeechChunkFile::read(file, &rate));
        if (rate != 48'000)
            throw PodcastError("Sprachsegment hat eine unerwartete Abtastrate.");
        std::vector<SpeechSegment> out;
        // The language model closes a sentence at a long pause and hears little after it, so every
        // stretch between pauses is decoded as an utterance of its own.
        for (const auto& [first, last] : utterances(samples)) {
            const double offset = static_cast<double>(first) / 16'000.0;
            // A new stream, so that segment frames count from this utterance's start.
            if (ps_start_stream(decoder_) < 0 || ps_start_utt(decoder_) < 0)
                throw AutopilotCore::SpeechPlatformError("pocketsphinx", 1,
                                                         "Erkennung konnte nicht starten.");
            // Cancellation, the deadline or a failed block leave the loop by throwing. The guard
            // then ends the utterance, since the decoder is used again and could not start another
            // with one still open.
            struct Utterance {
                ps_decoder_t* d;
                bool open = true;
                ~Utterance() {
                    if (open)
                        ps_end_utt(d);
                }
            } utterance{decoder_};
            constexpr size_t block = 1600; // 0.1 s
            for (size_t at = first; at < last; at += block) {
                cancel.check();
                if (std::chrono::steady_clock::now() > until)
                    throw timeout();
                if (ps_process_raw(decoder_, samples.data() + at, std::min(block, last - at), FALSE, FALSE) <
                    0)
                    throw AutopilotCore::SpeechPlatformError("pocketsphinx", 2, "Erkennung fehlgeschlagen.");
            }
            // Cleared first, so that a failing ps_end_utt is not followed by a second one from the
            // guard.
            utterance.open = false;
            if (ps_end_utt(decoder_) < 0)
                throw AutopilotCore::SpeechPlatformError("pocketsphinx", 3, "Erkennung fehlgeschlagen.");
            cancel.check();
            logmath_t* log = ps_get_logmath(decoder_);
            // Runs until ps_seg_next returns null, which also frees the iterator; leaving the loop
            // earlier would leak it.
            for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
                std::string word = ps_seg_word(seg);
                if (word.empty() || word.front() == '<' || word.front() == '[')
                    continue; // silence, sentence marks and noise
                // Looked up before the suffix goes, since each alternative has its own phones:
                // "i'm(2)" gives "AH M", the sound of "um", and is reported as "i'm" with
                // fillerSound set. A recognised "um" is in fillers_ and is not flagged.
                const auto phones = pronunciation(word);
                if (const auto paren = word.find('('); paren != std::string::npos)
                    word.erase(paren); // alternative pronunciations such as "the(2)"
                const bool fillerSound = phones && fillerPhones_.count(*phones) > 0 && fillers_.count(word) == 0;
                // Frames 20 to 49 in a stretch that starts at 1.5 s give a word at 1.7 s lasting
                // 0.3 s.
                int startFrame = 0, endFrame = 0;
                ps_seg_frames(seg, &startFrame, &endFrame);
                int32 acoustic = 0, language = 0, back = 0;
                const double posterior = logmath_exp(log, ps_seg_prob(seg, &acoustic, &language, &back));
                const float confidence =
                    static_cast<float>(std::isfinite(posterior) ? std::clamp(posterior, 0.0, 1.0) : 0.0);
                // 100 frames per second; the end frame is inclusive.
                out.push_back(SpeechSegment{word, offset + startFrame / 100.0,
                                            (endFrame + 1 - startFrame) / 100.0, confidence, fillerSound});
            }
        }
        return out;
    }

  private:
    // The phones the dictionary gives a word or one of its alternatives ("i'm(2)").
    std::optional<std::string> pronunciation(const std::string& word) {
        // The caller owns the returned string, so it is copied and then released with ckd_free.
        char* phones = ps_lookup_word(decoder_, word.c_str());
        if (!phones)
            return std::nullopt;
        std::string text = phones;
        ckd_free(phones);
        return text;
    }

    double deadline_;
    // The pronunciations of the filler words ("AH M" for "um", also that of "i'm(2)").
    std::set<std::string> fillerPhones_;
    std::set<std::string> fillers_;
    PocketSphinxSettings settings_;
    cmd_ln_t* config_ = nullptr;
    ps_decoder_t* decoder_ = nullptr;
};

} // namespace

std::unique_ptr<ChunkRecognizer> pocketsphinx(const std::filesystem::path& modelFolder, double deadline) {
    return std::make_unique<PocketSphinx>(modelFolder, deadline);
}

} // namespace Platform::SpeechRecognizers
