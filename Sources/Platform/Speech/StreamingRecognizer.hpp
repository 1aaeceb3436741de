#pragma once

// Live recognition of one microphone turn: 16 kHz mono audio goes in as it comes, the transcript so far
// (final text plus the stretch still being heard) comes out. pocketsphinx runs in the process with its
// partial hypotheses; whisper.cpp runs through the speech helper, which re-reads the open stretch about
// once a second and finalises it after a pause found by an energy gate. One thread uses a recogniser.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class StreamingRecognizer {
  public:
    virtual ~StreamingRecognizer() = default;
    // Samples at 16 kHz in [-1, 1]. Returns true when a result arrived (the transcript may be unchanged).
    virtual bool feed(const float* samples, std::size_t count) = 0;
    // The finalised text and the open stretch, joined by one space.
    virtual std::string transcript() const = 0;
    // Ends the input and recognises what is left; the final transcript.
    virtual std::string finish() = 0;
};

// A word the recogniser should know, in its phone set (pocketsphinx: CMU phones).
struct ExtraWord {
    std::string word;
    std::string phones;
};

namespace StreamingRecognizers {

inline constexpr double sampleRate = 16'000;

// Throws PodcastError when the model cannot be loaded. Utterances are cut where the decoder's own voice
// detector hears silence, in blocks of 2048 samples, as pocketsphinx_continuous does with a file.
std::unique_ptr<StreamingRecognizer> pocketsphinx(const std::filesystem::path& modelFolder,
                                                  const std::vector<ExtraWord>& extraWords);

struct WhisperOptions {
    std::vector<std::string> helper;
    std::filesystem::path model;
    std::string locale;
    std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path();
    // Seconds a single reading may take.
    double deadline = 30;
    // The open stretch is read again after this much new audio, and closed after this much quiet.
    double rereadSeconds = 1.0;
    double pauseSeconds = 0.7;
    // The stretch is closed at this length at the latest (whisper reads 30 s windows).
    double longestStretch = 25;
    // Text the turns likely hold, read by whisper as what was said before them (empty: none).
    std::string prompt;
};

// The helper starts at the first reading and ends with the recogniser. A cancelled `cancel` ends a reading
// under way (the recogniser then gives up what it has not read).
std::unique_ptr<StreamingRecognizer>
whisper(WhisperOptions options, std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel);

} // namespace StreamingRecognizers

} // namespace Platform
