#pragma once

// The measuring half of filler-word removal: block levels, a 16 kHz work file per analysed microphone
// track with its voice features, and the protected cores of the real words, for the filler planner.
//
// Each analysed track is rendered in chunks into the work file in a private korvel-fillers-<UUID> folder
// (owner-only, files O_EXCL), run through ZBAnalyzeVoiceFrames and handed to the app's FillerWordRecognizing
// (synchronous here; the caller runs it on its job thread). The segmentation marks the join between two voiced runs
// it merges into one sound (Segmentation::joint); the sound-only detection measures a sound's spectral steadiness
// without the join and without the blocks just before it where the vowel glides into the hum, so an "ähm" counts as
// two steady parts while a word's onset after the hum still counts.

#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Cleanup/FillerPlan.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace AutopilotCore {

// One word a recognizer heard; seconds from the first sample of the work file it was given.
struct FillerRecognizedWord {
    double start = 0;
    double end = 0;
    std::string text;
    // The recognizer's belief in the word, 0 to 1; 1 where it gives none.
    float confidence = 1;
    // The end is the recognizer's estimate, not where it heard the word end.
    bool endEstimated = false;

    bool operator==(const FillerRecognizedWord&) const = default;
};

// A recognizer that found, only once it started, that it cannot run for the locale; the measurement then
// protects words as it would without recognizer, with this text as the reason.
struct FillerRecognizerUnavailable : PodcastCore::PodcastError {
    using PodcastCore::PodcastError::PodcastError;
};

// Word timing for the filler measurement, supplied by the app on the platform's speech recognition.
class FillerWordRecognizing {
  public:
    virtual ~FillerWordRecognizing() = default;
    // None when the recognizer can run for the locale, else the user's message why not.
    virtual std::optional<std::string> unavailable(const std::string& locale) = 0;
    // `file` is headerless little-endian float32 mono at 16,000 Hz holding exactly `samples` samples;
    // `progress` takes fractions from 0 to 1 and may be called from any thread. Errors pass through.
    virtual std::vector<FillerRecognizedWord> words(const std::filesystem::path& file, std::int64_t samples,
                                                    const std::string& locale,
                                                    const PipelineCancellation& cancel,
                                                    const std::function<void(double)>& progress) = 0;
};

namespace FillerAnalyzer {

// Three seconds around the requested range.
std::int64_t margin();

// Throws PodcastError, Base::CancellationError, file-system errors and the recognizer's errors; the work
// folder ("korvel-fillers-" + UUID in the temporary directory) is gone when this returns or throws.
PodcastCore::FillerMeasurement measure(const PodcastCore::Session& session,
                                       const PodcastCore::FillerSettings& settings,
                                       const std::filesystem::path& root, const std::string& locale,
                                       FillerWordRecognizing* recognizer, const PipelineCancellation& cancel,
                                       const std::function<void(double)>& progress);

// The track's mono mix from origin to end decimated to 16 kHz into a new file (exclusive, 0600); the
// number of samples written.
std::int64_t render(const PodcastCore::Track& track, std::int64_t origin, std::int64_t end,
                    TrackLevelMeter::Sources& sources, const std::filesystem::path& to,
                    const PipelineCancellation& cancel, const std::function<void(double)>& progress);

// Pitch, aperiodicity and flux per 10 ms block of a work file.
PodcastCore::FillerMeasurement::Voice features(const std::filesystem::path& file, std::int64_t samples,
                                               int blocks, const PipelineCancellation& cancel,
                                               const std::function<void(double)>& progress);

} // namespace FillerAnalyzer

} // namespace AutopilotCore
