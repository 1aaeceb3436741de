#pragma once

// Encodes an export's mix while it renders: the render thread hands each written block to `push`, which
// copies it into a bounded queue (at most `capacity` blocks, so a slow encoder holds the render up instead of
// filling memory), and a thread of its own ("korvel.encode") takes the blocks in order into the MP3, AAC or
// ALAC stream. The file is the one ExportPCM::write or NativeAudioEncoder::write makes of the whole mix's
// first `limit` frames (all of them for a negative limit), and so are its errors.
//
// Used for a stereo MP3, AAC or ALAC of the whole mix at 48 kHz without normalisation; the blocks come from
// ZBExportFloatWithProgressObserved on the rendering worker through ExportBlockQueue (one producer, one consumer; a
// full queue holds the render up, a stopped one refuses it) into ExportMP3Stream (ZBMP3Stream…, the same blocks LAME
// gets from ZBWriteMP3) or NativeAudioEncoder::M4AStream. ALAC takes the WAV writer's quantisation and dither block
// by block through ZBQuantizeBlock, seeded by a WAV name in the work folder as the whole-file writer's temporary WAV
// seeds it. An encoder error that stopped the render is the one reported.
//
// An MP3 keeps its mix: if its segments fail to join (SegmentedMP3::codecFailed, ZBMP3StreamSegmentsFailed) the rest
// of the blocks are dropped so the render still finishes, finish() returns false, and the job writes the file from
// the mix with ZBWriteMP3, which falls back to one encoder over the whole programme (same tags and length). On one
// usable core ZBMP3StreamOpen uses one encoder; the segments themselves are AudioCodec/MP3Segments.cpp.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AudioFileSupport/ExportPCM.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace KorvelPodcast {

// One producer, one consumer. `push` waits while the queue is full and is refused once stopped; `pop` waits
// for a block and gives nothing once the producer has closed and all is taken, or once stopped.
class ExportBlockQueue final {
  public:
    explicit ExportBlockQueue(std::size_t capacity) : capacity_(capacity) {}

    bool push(std::vector<float>&& block);
    std::optional<std::vector<float>> pop();
    void close();
    // Drops what is queued and wakes both sides for good.
    void stop();
    bool stopped();

  private:
    std::mutex mutex_;
    std::condition_variable space_;
    std::condition_variable ready_;
    std::deque<std::vector<float>> blocks_;
    const std::size_t capacity_;
    bool closed_ = false;
    bool stopped_ = false;
};

class OverlappedEncoding final {
  public:
    static constexpr std::size_t capacity = 64;
    static bool encodes(AudioFileSupport::AudioExportFormat format);

    // ALAC's dither is seeded by `ditherPath`, else by `to` with ".wav" for its extension.
    OverlappedEncoding(const std::string& to, const AudioFileSupport::AudioExportSettings& settings,
                       int channels, std::int64_t limit, const AutopilotCore::PipelineCancellation& cancel,
                       const std::string& ditherPath = {});
    // Without finish() the encoder is stopped and its file removed.
    ~OverlappedEncoding();
    OverlappedEncoding(const OverlappedEncoding&) = delete;
    OverlappedEncoding& operator=(const OverlappedEncoding&) = delete;

    // From the render thread; false once the encoder has failed or was cancelled.
    bool push(const float* samples, std::int64_t frames);
    // Ends the programme, waits for the encoder and rethrows its error; the file is complete after it. False
    // when the MP3's segments failed to join: no file then, and the whole mix written at once makes it.
    bool finish();
    // Waits for the encoder after a render that failed and rethrows the encoder's error if it has one (the
    // cause of the render's failure then).
    void abandon();

  private:
    ExportBlockQueue queue_{capacity};
    const int channels_;
    const std::int64_t limit_;
    std::int64_t pushed_ = 0; // render thread only
    const AutopilotCore::PipelineCancellation& cancel_;
    std::exception_ptr error_; // set by the encoder thread, read after joining it
    bool segmentsFailed_ = false; // likewise
    std::thread thread_;
};

} // namespace KorvelPodcast
