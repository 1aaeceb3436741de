#pragma once

// Writes an export work file in the formats the engine's own writers do not produce. AIFF and CAF go
// through libsndfile: integer depths take the engine's WAV writer first (its quantisation and dither),
// which is then copied sample for sample; CAF at 32 bits is written as float straight from the mapping.
// AAC-LC and ALAC go into M4A through libavcodec/libavformat: AAC straight from the float mapping after a
// full-scale scan, ALAC from the engine's integer WAV. Synchronous, on the caller's thread.
//
// AAC option mapping: bitrate x 1000 -> bit_rate, the target the native encoder's rate control holds on
// average whether vbr is on or off (it has no strict constant mode, and its quality-scale mode would drop
// the target); encoderQuality 0 and 2 -> aac_coder "twoloop" (its best search), 5 -> "fast".

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"

#include <memory>
#include <string>
#include <vector>

namespace KorvelPodcast::NativeAudioEncoder {

inline constexpr std::int64_t blockFrames = 8192;

// WAV, BWF and MP3 are handed to the work file's own writer with time reference 0. Throws PodcastError,
// the cancellation error or libsndfile's error text; the temporary WAV beside `to` is always removed.
void write(const AudioFileSupport::ExportPCM& pcm, const std::string& to,
           const AudioFileSupport::AudioExportSettings& settings,
           const AutopilotCore::PipelineCancellation& cancel);

// The AAC in M4A that write() makes of a whole work file, written as the programme arrives (pieces of any
// length). Its errors are the whole file's: a non-finite sample anywhere fails as the export's check does,
// else a sample beyond full scale as the codec's scan does (at finish(), nothing more being encoded after
// it). The file at `to` stays only once finish() succeeded.
class AACStream final {
  public:
    AACStream(const std::string& to, const AudioFileSupport::AudioExportSettings& settings, int channels,
              const AutopilotCore::PipelineCancellation& cancel);
    ~AACStream();
    AACStream(const AACStream&) = delete;
    AACStream& operator=(const AACStream&) = delete;

    void append(const float* samples, std::int64_t frames);
    void finish();

  private:
    struct File;
    std::unique_ptr<File> file_;
    std::vector<float> pending_; // a codec frame begun
    const int channels_;
    const AutopilotCore::PipelineCancellation& cancel_;
    const std::string to_;
    bool overloaded_ = false;
    bool finished_ = false;
};

} // namespace KorvelPodcast::NativeAudioEncoder
