#pragma once

// Writes an export work file in the formats the engine's own writers do not produce. AIFF and CAF go
// through libsndfile: integer depths take the engine's WAV writer first (its quantisation and dither),
// which is then copied sample for sample; CAF at 32 bits is written as float straight from the mapping.
// AAC-LC and ALAC go into M4A through libavcodec/libavformat: AAC straight from the float mapping after a
// full-scale scan, in segments encoded side by side (AACSegments), ALAC quantised as the engine's WAV writer
// does (without writing that WAV), its frames encoded side by side. Returns when the file is written.
//
// AAC option mapping: bitrate x 1000 -> bit_rate, the target the native encoder's rate control holds on
// average whether vbr is on or off (it has no strict constant mode, and its quality-scale mode would drop
// the target); encoderQuality 0 and 2 -> aac_coder "twoloop" (its best search), 5 -> "fast".
//
// ALAC codes every frame on its own, so M4AFile hands its frames to one encoder context per usable core (capped) on
// threads "korvel.alac" (SideBySideFrames: a small ring of frames per encoder, packets written in submission order
// on the calling thread); the file is the one a single encoder writes, verbatim fallback frames, a short last frame
// and a programme under one frame included. The whole-file ALAC writer feeds the same stream from the mapped work
// file; the temporary WAV's name only seeds the dither.
//
// AAC frames overlap and carry the encoder's state, so AAC is cut into AACSegments (a fixed frame count, whatever
// the core count) that SegmentedAAC encodes each with an encoder of its own on threads "korvel.aac" (one per usable
// core, capped, a few more segments than workers in flight, each holding its floats until encoded). A segment starts
// early, as long as the native encoder's rate control and psychoacoustic state take to settle (a short lead left the
// frames after a seam 2.3 dB noisier), and runs past the seam's search range; only the first segment keeps the
// priming and only the last the flush, so the file has one encoder's packet count, priming and padding. Packets are
// written in order on the calling thread; each seam moves forward, by a bounded number of frames, to the first frame
// both encoders gave the same window (aacWindow reads the window sequence and shape from the frame's ics_info; a
// pair without a common window does not compare). The file is the same for any encoder count; a programme under two
// segments still goes through one encoder.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KorvelPodcast::NativeAudioEncoder {

inline constexpr std::int64_t blockFrames = 8192;

// How AAC is cut for encoders side by side, in codec frames of 1024. Each segment of `frames` is encoded by
// an encoder of its own that starts `preroll` frames earlier and runs `tail` past the seam's search range;
// only the first keeps its start and only the last its flush. The seam between two segments moves forward, by
// at most `search` frames, to the first frame that both encoders gave the same window, so that the decoder's
// overlap joins matching halves. A programme under two segments, or `frames` 0, goes through one encoder.
// `matchWindows` false and `seamShift` (the next segment's first packet moved by that many) exist to show
// what an unmatched or misplaced seam does.
struct AACSegments {
    std::int64_t frames = 1440;
    int preroll = 500; // the encoder's rate control and psychoacoustic state take about that long to settle
    int tail = 8;
    int search = 32;
    bool matchWindows = true;
    int seamShift = 0;
};

// Where the seams of the last AAC file went.
struct AACSeamCount {
    int nominal = 0;   // at the segment's end
    int moved = 0;     // a few frames on, where the windows agreed
    int unmatched = 0; // none agreed within the search range: at the segment's end
};

// The window sequence (bits 2-1) and shape (bit 0) of a raw AAC-LC frame's first channel element, or -1 when
// there is none or a pair's channels have windows of their own.
int aacWindow(const std::uint8_t* data, int size);

// WAV, BWF and MP3 are handed to the work file's own writer with time reference 0. Throws PodcastError,
// the cancellation error or libsndfile's error text; the temporary WAV beside `to` is always removed.
void write(const AudioFileSupport::ExportPCM& pcm, const std::string& to,
           const AudioFileSupport::AudioExportSettings& settings,
           const AutopilotCore::PipelineCancellation& cancel);

// The AAC or ALAC in M4A that write() makes of a whole work file, written as the programme arrives (pieces of
// any length). ALAC takes the engine's WAV quantisation block by block, its dither seeded as for a WAV at
// `ditherPath` (write() seeds it with its temporary WAV's random name). The errors are the whole file's: a
// non-finite sample anywhere fails as the export's check does, beyond full scale as the WAV writer (ALAC) or
// the codec's scan (AAC, at finish(), nothing more being encoded after it) does. The file at `to` stays only
// once finish() succeeded. ALAC's frames, and AAC's segments, are encoded by `encoders` encoders side by side
// (0: one per usable core, at most 8), the file being the same for any number.
class M4AStream final {
  public:
    M4AStream(const std::string& to, const AudioFileSupport::AudioExportSettings& settings, int channels,
              const AutopilotCore::PipelineCancellation& cancel, const std::string& ditherPath,
              int encoders = 0, const AACSegments& segments = {});
    ~M4AStream();
    M4AStream(const M4AStream&) = delete;
    M4AStream& operator=(const M4AStream&) = delete;

    void append(const float* samples, std::int64_t frames);
    void finish();
    AACSeamCount seams() const;

  private:
    static constexpr std::int64_t wavBlockFrames = 4096;
    struct File;
    template <typename Sample>
    void feed(const Sample* samples, std::size_t count, std::vector<Sample>& pending);
    void quantize(const float* samples, std::int64_t frames);

    std::unique_ptr<File> file_;
    std::vector<float> pendingFloats_; // AAC: a codec frame begun; ALAC: a WAV block begun
    std::vector<int> pendingInts_;     // ALAC: a codec frame begun
    std::vector<int> ints_;
    const int channels_;
    const bool aac_;
    const int bits_;
    const bool dither_;
    std::uint32_t ditherState_;
    const AutopilotCore::PipelineCancellation& cancel_;
    const std::string to_;
    bool overloaded_ = false;
    bool finished_ = false;
};

} // namespace KorvelPodcast::NativeAudioEncoder
