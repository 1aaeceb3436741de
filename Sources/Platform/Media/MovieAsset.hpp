#pragma once

// A camera movie opened for reading, on libavformat. Untrusted files are opened narrowly: the path itself
// must be a regular file (no link followed), the bytes come through our own reader of that descriptor, only
// the QuickTime/MP4 demuxer may take them, nothing the file names (data references, playlists, URLs) is
// ever opened, and sample tables that claim more than the file holds are refused before the demuxer
// builds its index from them (MovieSampleTables). An asset belongs to the job that opened it; it is never
// shared between threads.
//
// open takes the path with O_NOFOLLOW and fstat; libavformat gets the bytes through an AVIOContext on that
// descriptor, with format_whitelist, protocol_whitelist=file, enable_drefs off and an io_open that refuses every
// nested open, so a playlist or data reference named .mov reaches nothing. The whitelists are set as the context's
// fields; enable_drefs is libav's default (off), checked once against the demuxer's option table, and goes through
// an options dictionary only where a libav turned it on.
//
// It names the QuickTime demuxer instead of probing every format and reads its tracks from the header; it probes
// packets (avformat_find_stream_info, which opens and runs decoders) only when a video or sound track with samples
// leaves a value of describe open (codec, size, frame rate, sample rate, channels, start, length), as a fragmented
// file's empty index does. It reports the first picture and sound tracks with exact MediaTime ranges, display
// matrix, natural size, nominal rate and playable (decoders present, size within bounds).

#include "Platform/Media/MediaTime.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVFormatContext;

namespace Platform::Media {

enum class TrackKind { video, audio };

struct MovieTrack {
    TrackKind kind = TrackKind::video;
    int streamIndex = -1;
    MediaTimeRange timeRange;
    std::string codec;
    bool decodable = false;
    // Picture tracks.
    std::int64_t width = 0; // natural size: the stored picture before the display matrix
    std::int64_t height = 0;
    std::optional<double> nominalFrameRate;
    // a, b, c, d, tx, ty of the display matrix (identity when the file states none).
    std::array<double, 6> displayMatrix{1, 0, 0, 1, 0, 0};
    // Sound tracks.
    int sampleRate = 0;
    int channels = 0;
};

class MovieAsset {
  public:
    static constexpr const char* formats = "mov,mp4,m4a,3gp,3g2,mj2";
    static constexpr std::int64_t maximumSide = 16384;
    static constexpr std::int64_t maximumPixels = maximumSide * maximumSide;
    // The largest single block FFmpeg may allocate in this process once a movie was opened.
    static constexpr std::size_t largestAllocation = std::size_t(256) << 20;

    // Throws MediaError: a file error (missing, a link, not a regular file), FFmpeg's refusal, or damaged
    // sample tables (domain "FFmpeg", AVERROR_INVALIDDATA, a text of its own).
    static MovieAsset open(const std::string& path);

    MovieAsset(MovieAsset&&) noexcept;
    MovieAsset& operator=(MovieAsset&&) noexcept;
    ~MovieAsset();

    // The first picture track (cover pictures aside) and the first sound track.
    const std::optional<MovieTrack>& videoTrack() const { return video_; }
    const std::optional<MovieTrack>& audioTrack() const { return audio_; }
    MediaTime duration() const { return duration_; }
    // Every track it has can be decoded and the picture lies within maximumSide and maximumPixels.
    bool playable() const;

    // Asked during blocking reads; true stops them (a cancelled job).
    void setInterrupt(std::function<bool()> interrupted);
    bool interrupted() const;

    AVFormatContext* context() const;

    struct State;

  private:
    explicit MovieAsset(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::optional<MovieTrack> video_;
    std::optional<MovieTrack> audio_;
    MediaTime duration_;
};

} // namespace Platform::Media
