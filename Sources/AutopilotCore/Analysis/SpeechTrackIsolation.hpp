#pragma once

// Drops the words of a speech track's recognition that another microphone carried more strongly, each
// microphone measured against its own usual speech level (bleed from the other speakers).
//
// It is the BleedFilter that SpeechTrackIsolation::factory() gives the source transcription runner. The autopilot
// uses the same rule on its voice inputs, mapped onto each other through the applied sync edits (microphones): the
// transcription stage keeps a word only on the microphone that carried it (ownWords), and the levelling stage hands
// FloatAudio::voiceGain the seconds in which the track's speaker speaks in few of the blocks (bleedSeconds: a block
// is another's when another microphone carries clearly more against the references, below half of it, or when it
// is not 3 dB above the bleed the other microphones' levels leave on it, each pair's bleed measured over the file);
// those seconds keep the gain before them like quiet ones (ZBVoiceGainPlanOwn). A Microphone with a
// FloatWindow is read through it (the levelling stage's voices, a window at a time: runs of seconds side by side)
// instead of its mapping, to the same levels.
//
// A word over room tone alone (no block of it reaching a share of the microphone's usual speech level, overRoomTone)
// is marked "Unsicher erkannt" whatever its confidence: whisper writes room tone as "Musik" or "*", sure of it. A
// token without letters is compared as written, so one on every microphone at once stays once.

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace AutopilotCore {

class SpeechTrackIsolation final : public BleedFilter {
  public:
    // Throws "Ausgewählte Sprachspur fehlt.", the media's FloatAudio errors or Base::CancellationError.
    // Without a mono chosen track and two mono microphones with clips it passes every word.
    SpeechTrackIsolation(const PodcastCore::Session& project, const Base::UUID& trackID,
                         const std::filesystem::path& root, const PipelineCancellation& cancel);

    // The words (source frames of the asset) that remain, in the given order.
    std::vector<PodcastCore::TranscriptWord> filter(std::vector<PodcastCore::TranscriptWord> words,
                                                    const Base::UUID& assetID,
                                                    const PipelineCancellation& cancel) override;

    // The factory the source transcription runner takes.
    static BleedFilterFactory factory();

    // One microphone of an autopilot run: its file and where a shared moment lies in it (source frame =
    // offset + ratio x shared frame).
    struct Microphone {
        const FloatAudio* audio = nullptr;
        double offset = 0;
        double ratio = 1;
        FloatWindow* window = nullptr; // read through it instead of `audio`, by one thread
    };
    // The run's voice inputs, through each track's applied sync edit.
    static std::vector<Microphone> microphones(const PodcastCore::Session& session,
                                               const std::vector<VoiceInput>& inputs);
    // The usual speech level of a mono file, as a lane's reference.
    static double reference(const FloatAudio& audio);
    static double reference(FloatWindow& audio);
    // For microphone `which`, one entry per started second of its file: 1 where its speaker speaks in
    // less than a quarter of the second's 20 ms blocks (a block is theirs when it holds at least 15 % of
    // the reference, no other microphone clearly carries more and it is 3 dB above the other microphones'
    // measured bleed), 0 elsewhere; all 0 without two mono microphones. Throws Base::CancellationError.
    static std::vector<std::uint8_t> bleedSeconds(const std::vector<Microphone>& microphones,
                                                  const std::vector<double>& references, std::size_t which,
                                                  const PipelineCancellation& cancel);
    // The same, each microphone with a file read through windows of its own (`window` unused) and the others
    // through `audio`, the seconds in runs side by side on the usable cores.
    static std::vector<std::uint8_t> bleedSeconds(const std::vector<Microphone>& microphones,
                                                  const std::vector<std::shared_ptr<const FloatFile>>& files,
                                                  const std::vector<double>& references, std::size_t which,
                                                  const PipelineCancellation& cancel);
    // The words of microphone `which` (frames of its file) that no other microphone carried more strongly,
    // by the rule `filter` applies. Throws Base::CancellationError.
    static std::vector<PodcastCore::TranscriptWord>
    ownWords(std::vector<PodcastCore::TranscriptWord> words, const std::vector<Microphone>& microphones,
             const std::vector<double>& references, std::size_t which, const PipelineCancellation& cancel);
    // A word two microphones' recognitions both hold (the same text, starting within half a second of each
    // other) stays only on the microphone that carries it more strongly against its usual speech level:
    // where a recognizer's times miss the word, the levels over them cannot tell its speaker, but the
    // word is still written down once. `words` holds each microphone's words (frames of its file), or
    // none for a microphone without a recognition. Throws Base::CancellationError.
    static void keepOnTheLouder(std::vector<std::optional<std::vector<PodcastCore::TranscriptWord>>>& words,
                                const std::vector<Microphone>& microphones,
                                const std::vector<double>& references, const PipelineCancellation& cancel);

    // Per word of microphone `which` (frames of its file): whether nothing of it is heard, no 20 ms block
    // over its times reaching 15 % of the usual speech level: a recogniser writing room tone as words
    // ("Musik", "*"). Throws Base::CancellationError.
    static std::vector<bool> overRoomTone(const std::vector<PodcastCore::TranscriptWord>& words,
                                          const Microphone& microphone, double reference,
                                          const PipelineCancellation& cancel);

  private:
    struct Lane {
        PodcastCore::Track track;
        double reference = 0.0001; // linear RMS, the lane's 90th-percentile block level
    };

    double level(const PodcastCore::Track& track, std::int64_t at, std::int64_t end) const;

    PodcastCore::Track selected_;
    std::vector<Lane> lanes_;
    std::map<Base::UUID, std::shared_ptr<FloatAudio>> audio_;
};

} // namespace AutopilotCore
