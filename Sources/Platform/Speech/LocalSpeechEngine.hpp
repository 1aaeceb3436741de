#pragma once

// The on-device speech engine: the chunked transcriber plans the windows, the engine writes each one as a
// short WAV file in a private temporary folder and recognises it with whisper.cpp (in a helper process,
// whisper-words or the Node.js one, for every language its model speaks) or pocketsphinx (in-process, English without a whisper
// model). No audio leaves the machine and there is no fallback to a server.
//
// Each window's WAV is made with O_EXCL and owner-only in a private zb-local-speech-<UUID> folder. pocketsphinx
// hears one utterance per stretch between pauses. The whisper.cpp helper is whisper-words, which aligns the words to
// the sound (Helpers/WhisperWords), where it and the binding are there, else node
// Helpers/Transcriber/transcriber.mjs (defaultHelper; BRISOLETTE_TRANSCRIBER names another script), both looked for
// beside the program first (helpersFolder, from Base::programFolder).
//
// Threads: every request names its threads, the cores of the process's affinity mask (taskset honoured) less one for
// the window, shared evenly by the helpers alive, at least one (whisperThreads; a caller's threads bounds it). Helpers
// side by side, one thread each, hear a track faster than one helper with all the threads (whisper-base on 4 cores:
// 0.062× against 0.080× real time): one run hears as many windows at once (one helper each,
// ChunkedSpeechTranscriber::run's width) as its share of the cores, its windows, the free memory and a small bound
// allow, the share split among them; whisper.cpp calls run side by side as far as the free memory
// holds their helpers, pocketsphinx one at a time. A crash or a malformed or oversized answer is fatal; silence past
// the per-window deadline (counted from the helper's last {"working": true} line, bounded) is the retryable time-out
// and restarts the helper.
//
// ggml model files are checked header, vocabulary and tensor table deep, links not followed (every element count and
// byte size checked for 64-bit overflow; the table ends at the first tensor past the count the loader expects);
// WhisperModelFuzzer runs that check on any bytes.

#include "AutopilotCore/Pipeline/Pipeline.hpp"
#include "AutopilotCore/Transcription/ChunkedSpeechTranscriber.hpp"
#include "Platform/Speech/SpeechModelChoice.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

class SettingsStore;

// One recognised stretch of a chunk file, in seconds from the file's start.
struct SpeechSegment {
    std::string text;
    double timestamp = 0;
    double duration = 0;
    float confidence = 0;
    // Heard in the pronunciation of a filler word ("i'm" as "um"): which of the two was said, only the
    // language model decided.
    bool fillerSound = false;
    // Where the word ends was estimated, not heard (whisper aligns only where its tokens begin).
    bool endEstimated = false;
};

// Recognises chunk files for one run; made at the run's first window and dropped at its end.
class ChunkRecognizer {
  public:
    virtual ~ChunkRecognizer() = default;
    // Throws SpeechFailure (time-out), SpeechPlatformError, PodcastError or the cancellation error.
    virtual std::vector<SpeechSegment> recognize(const std::filesystem::path& file, const std::string& locale,
                                                 const AutopilotCore::PipelineCancellation& cancel) = 0;
};

namespace SpeechChunkFile {
// A stretch of a chunk file: its `length` frames from frame `at` on are the window's from `first` on (frames
// after the window's start).
struct Stretch {
    std::int64_t at = 0;
    std::int64_t first = 0;
    std::int64_t length = 0;
    bool operator==(const Stretch&) const = default;
};
} // namespace SpeechChunkFile

class LocalSpeechEngine final : public AutopilotCore::TranscriptionEngine {
  public:
    enum class Recognizer { whisper, pocketsphinx };

    struct Options {
        Recognizer recognizer = Recognizer::whisper;
        // A ggml model chosen by the user; without one SpeechModels::automaticChoice picks among the usable
        // models of modelFolder().
        std::optional<std::filesystem::path> whisperModel;
        std::filesystem::path modelFolder = defaultModelFolder();
        // The measured speeds the automatic choice reads and a whisper.cpp run adds its own to.
        std::filesystem::path speedFile = SpeechModels::defaultSpeedFile();
        // The memory the recommendation is made for; 0: this computer's.
        std::uint64_t memoryBytes = 0;
        // The helper's command line; the request lines go to its standard input.
        std::vector<std::string> helper = defaultHelper();
        std::filesystem::path pocketsphinxModel = "/usr/share/pocketsphinx/model/en-us";
        // Seconds a window may take before it is given up as a retryable failure.
        double deadline = 90;
        std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path();
        // false: each word keeps the recogniser's own score instead of the calibrated one (for refitting
        // the calibration, Tools/WordScores).
        bool calibrated = true;
    };

    explicit LocalSpeechEngine(Options options);
    // whisper.cpp with the model named in the settings (key "speech/whisperModel"), else the automatic
    // choice among modelFolder()'s; for English pocketsphinx when there is no usable whisper model.
    static Options optionsFor(const std::string& locale, const SettingsStore* settings = nullptr);
    // whisper for every language, pocketsphinx for English without a usable whisper model in `options`.
    static Recognizer recognizerFor(const Options& options, const std::string& locale);

    // "$XDG_DATA_HOME/Korvel Brenhal Studio/Models" (XDG_DATA_HOME defaults to ~/.local/share).
    static std::filesystem::path defaultModelFolder();
    // Where a missing or unfit model is mended: the settings' place "Spracherkennung".
    static std::string settingsHint(const std::filesystem::path& folder);
    // node with $BRISOLETTE_TRANSCRIBER; else whisper-words (beside the program, else the build's) with the
    // binding of helpersFolder(), when both are there (the build made here with the machine's vector units and
    // threads, else the prebuilt one); else node with Transcriber/transcriber.mjs.
    static std::vector<std::string> defaultHelper();
    // The Node.js helpers' folder: ../Helpers beside an installed program, else the checkout's Helpers.
    static std::string helpersFolder();

    std::string name() const override;
    // whisper's with the model file's name inside: "whisper.cpp · base · On-Device" for ggml-base.bin.
    std::string transcriptName(const std::string& locale) const override;
    bool usesCloud() const override { return false; }

    std::vector<PodcastCore::TranscriptWord>
    transcribe(const AutopilotCore::TranscriptionRequest& request,
               const AutopilotCore::PipelineCancellation& cancel,
               const AutopilotCore::FractionCallback& progress) override;
    PodcastCore::TranscriptionResult
    transcribeWithReport(const AutopilotCore::TranscriptionRequest& request,
                         const AutopilotCore::PipelineCancellation& cancel,
                         const AutopilotCore::FractionCallback& progress) override;

    // whisper.cpp runs each call in a helper process of its own: as many at once as the memory holds
    // models for. pocketsphinx shares its library's state within the process: one call at a time.
    unsigned parallelCalls(const std::string& locale) const override;

    // None when recognition for the locale can run now, else the German reason. Never blocks: a model file
    // is only inspected, never opened when it is not a regular file.
    std::optional<std::string> unavailable(const std::string& locale) const;
    // Throws PodcastError with the reason of unavailable(). This platform asks no permission.
    void prepare(const std::string& locale) const;

    // The model file recognition would use now: the chosen one, else the recommended one when it is
    // installed, else the best usable one by measured speed and size (SpeechModels::automaticChoice); an
    // unusable file only when no file is usable, so that unavailable() names its fault.
    std::optional<std::filesystem::path> whisperModel(const std::string& locale) const;
    // This computer's physical memory.
    static std::uint64_t physicalMemory();

    // Segments of one window's chunk file as work-file words: rebased by window.first, at least one frame
    // long, cut at window.last; unusable segments are dropped. With the file's `stretches`, a segment's times
    // are placed through them, and it ends no later than the stretch it starts in (a shortened quiet stretch
    // holds no word); one starting in the quiet 0.4 s before a cut and running past it is placed after it.
    static std::vector<PodcastCore::TranscriptWord> words(const std::vector<SpeechSegment>& segments,
                                                          const AutopilotCore::SpeechAudioWindow& window,
                                                          const std::vector<SpeechChunkFile::Stretch>& stretches = {});

  private:
    std::unique_ptr<ChunkRecognizer> makeRecognizer(const std::filesystem::path& model, unsigned threads) const;
    Options options_;
};

namespace SpeechChunkFile {
// One window of a mono work file as a 16-bit mono 48 kHz WAV file, each sample scaled by the window's
// gain; the file is created new (never over an existing one) and readable by its owner only. Throws
// "Sprachsegment kann nicht erstellt werden." or "Sprachsegment enthält ungültige Audio- oder Pegelwerte."
// (PodcastError), the file system's error or the cancellation error.
// whisper hears little of a window after a long quiet stretch in it (on a microphone, the other speakers'
// turns heard only as faint bleed): what is kept of `count` samples when every run of at least 1.5 s of
// 20 ms blocks below 10 % of the window's usual level (its 90th-percentile block) keeps only its first and
// last 0.4 s. The whole window as one stretch where there is no such run.
std::vector<Stretch> heardStretches(const float* samples, std::int64_t count);
// The quiet kept at either end of a shortened run, in 48 kHz frames (0.4 s).
inline constexpr std::int64_t quietEdgeFrames = 19200;
void write(const AutopilotCore::FloatAudio& audio, const AutopilotCore::SpeechAudioWindow& window,
           const std::filesystem::path& to, const AutopilotCore::PipelineCancellation& cancel);
// The same with the window's long quiet stretches shortened (heardStretches), which `kept` receives.
void write(const AutopilotCore::FloatAudio& audio, const AutopilotCore::SpeechAudioWindow& window,
           const std::filesystem::path& to, const AutopilotCore::PipelineCancellation& cancel,
           std::vector<Stretch>& kept);
// The samples of a chunk file (or any 16-bit mono PCM WAV file) as floats, and its rate.
std::vector<float> read(const std::filesystem::path& file, int* rate = nullptr);
// What a decimation keeps: `full` up to whisper's mel bands' 8 kHz (the transcription's and the spoken
// orders' whisper); `narrow` the 7.2 kHz that pocketsphinx's word scores and the filler road's word-time rules
// were fitted on (whisper-tiny places word ends a little differently on the wider band).
enum class Band { full, narrow };
// 48 kHz samples at the models' 16 kHz, each within −1 … 1.
std::vector<double> decimated(const std::vector<float>& in, Band band);
} // namespace SpeechChunkFile

// Why a whisper.cpp model file cannot be used, or none. Reads the ggml header, vocabulary and tensor
// table and requires every tensor's data to be present; refuses links, FIFOs and other non-regular files
// without opening them. `multilingual` asks for a model that is not English-only.
std::optional<std::string> whisperModelProblem(const std::filesystem::path& file, bool multilingual);

} // namespace Platform
