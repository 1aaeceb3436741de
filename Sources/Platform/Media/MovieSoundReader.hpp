#pragma once

// Decoded sound of a movie's sound track, converted to one rate and channel count as interleaved float32.
// Each buffer carries its own time stamp (the time of its first frame, after the decoder's priming skip and
// the resampler's delay), so a reader places buffers by time, never by counting. libavcodec applies the AAC
// priming skip itself; the trim fields exist for sources that leave trimming to their reader (scripted
// readers in tests among them) and are empty for movie sound.
//
// The stamp is the first kept sample's pts minus the resampler's delay (swr_next_pts). Sound above a bound rate
// fails as damaged with its rate named: the resampler's filter for such a rate costs up to seconds and hundreds of
// MB.
//
// start() (and a MovieFrameReader made by default) opens the one decoder at once, so a track the decoder refuses
// fails there; the camera sound jobs call start() before they create files, and the posters and the export's
// last-picture check catch the constructor's error. next() without start() and DecoderOpening::atFirstPacket open it
// only when the track's first packet arrives, with the same error, so a movie without packets costs no decoder. A
// cancelled job's interrupt stops the reads.

#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MediaTime.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::Media {

class MovieAsset;

// A decoder trim attachment: a duration, or something that is not one (nothing given).
struct TrimAttachment {
    std::optional<MediaTime> duration;
};

struct SoundBuffer {
    bool valid = true;
    std::int64_t frames = 0; // frames the buffer claims
    // The data block; hasData is false when the buffer carries none.
    std::vector<std::byte> data;
    bool hasData = true;
    // Format of the data.
    double sampleRate = 0;
    int channels = 0;
    int bitsPerChannel = 32;
    bool isFloat = true;
    MediaTime outputTimestamp = MediaTime::invalid();
    std::optional<TrimAttachment> trimStart;
    std::optional<TrimAttachment> trimEnd;
    // A block whose bytes cannot be read reports this status from copyBytes (scripted sources set it).
    int unreadableStatus = 0;

    std::size_t bytes() const { return hasData ? data.size() : 0; }
    // Copies `size` bytes from byte `from` of the data; 0, or -1 when the range lies outside the data.
    int copyBytes(std::size_t from, std::size_t size, std::byte* into) const;
};

enum class ReaderStatus { reading, completed, failed, cancelled };

// What the app's decoders read from: the movie reader, or a scripted one.
class SoundBufferSource {
  public:
    virtual ~SoundBufferSource() = default;
    // The next buffer, or nothing at the end of the stream (status() then says why).
    virtual std::optional<SoundBuffer> next() = 0;
    virtual ReaderStatus status() const = 0;
    virtual std::optional<MediaError> error() const = 0;
    virtual void cancelReading() = 0;
};

class MovieSoundReader final : public SoundBufferSource {
  public:
    // Reads the asset's sound track over `range` (times of the movie), converted to `rate` and `channels`
    // (1 or 2). The asset must outlive the reader.
    MovieSoundReader(MovieAsset& asset, int rate, int channels, MediaTimeRange range);
    ~MovieSoundReader() override;

    // Opens the decoder and positions the movie; false with error() set when it cannot. A caller that
    // makes files from the sound calls it first, so that a sound the decoder refuses fails before them.
    bool start();
    // Without start() the decoder opens at the track's first packet in the range: a movie without one
    // (a damaged index, a range past the sound) costs no decoder, whose contexts are large.
    std::optional<SoundBuffer> next() override;
    ReaderStatus status() const override { return status_; }
    std::optional<MediaError> error() const override { return error_; }
    void cancelReading() override;

  private:
    struct Codec;
    bool prepare(bool openNow);
    bool openDecoder();
    void fail(const MediaError& error);
    std::optional<SoundBuffer> convert(bool flushing);

    MovieAsset& asset_;
    int rate_;
    int channels_;
    MediaTimeRange range_;
    std::unique_ptr<Codec> codec_;
    ReaderStatus status_ = ReaderStatus::reading;
    std::optional<MediaError> error_;
    bool started_ = false;
    bool demuxed_ = false;
    bool flushed_ = false;
};

} // namespace Platform::Media
