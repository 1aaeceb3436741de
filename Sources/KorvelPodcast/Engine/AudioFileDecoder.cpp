/*
 * Decodes an open audio file to interleaved float through one of two sources, libsndfile or
 * FFmpeg, chosen by the extension of the file name. A source is used in a fixed order: readFormat
 * fills in rate and channels, configure prepares the decoder, and read hands out frames until it
 * returns 0. The FFmpeg source depends on that order, because configure opens the stream that
 * readFormat found. For the libsndfile source a small header parser runs beside the library and
 * supplies what the container states itself. Library and system errors are thrown as
 * PlatformFailure, format disagreements as PodcastError.
 */
#include "KorvelPodcast/Engine/AudioFileDecoder.hpp"

#include "Base/SystemErrorText.hpp"
#include "PodcastCore/PodcastError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

namespace KorvelPodcast::AudioFileDecoder {

namespace {

using PodcastCore::PodcastError;

// Looks only at what follows the last dot, in any case, so "Folge.1.MP3" goes to FFmpeg. A name
// without a dot goes to libsndfile, as does one whose last dot is in a folder name, since the rest
// then contains a slash.
bool usesFFmpeg(const std::string& file) {
    const auto dot = file.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string ext = file.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "mp3" || ext == "m4a";
}

PlatformFailure avFailure(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return {std::string(text) + " [FFmpeg / " + std::to_string(code) + "]"};
}

// A null file is valid here: libsndfile then reports the error of the last failed open, which has
// no handle to ask.
PlatformFailure sndFailure(SNDFILE* file) {
    return {std::string(sf_strerror(file)) + " [libsndfile / " + std::to_string(sf_error(file)) + "]"};
}

// Takes at most 8 bytes. The bytes 12 34 (hex) give 0x1234 here and 0x3412 in littleEndian.
std::uint64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

std::uint64_t littleEndian(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// What the container itself states, beyond the integer rate libsndfile reports: the exact stored rate
// of AIFF (80-bit extended) and CAF (double), and the frame count that WAV and AIFF declare, so a file
// cut short is told from a short recording.
struct StoredFormat {
    // Empty when the container gives no exact rate; readFormat then uses libsndfile's integer.
    std::optional<double> rate;
    std::optional<std::int64_t> frames;
};

// Fills the whole buffer or returns false at the end of the file, in which case part of the buffer
// may already be written. pread leaves the descriptor's position alone, which matters because
// libsndfile reads through the same descriptor.
bool readAt(int fd, unsigned char* into, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw posixFailure(errno);
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sign and 15-bit exponent, then a 64-bit mantissa whose top bit is the explicit one. For 44,100
// the exponent is 16398 and the mantissa 44,100 times 2^48; the shift is 16398 - 16383 - 63 = -48,
// which gives 44,100 back.
double extended80(const unsigned char* p) {
    const int exponent = static_cast<int>(bigEndian(p, 2) & 0x7FFF);
    const std::uint64_t mantissa = bigEndian(p + 2, 8);
    if (exponent == 0 && mantissa == 0)
        return 0;
    // This exponent marks infinity and NaN alike; both come back as NaN.
    if (exponent == 0x7FFF)
        return std::numeric_limits<double>::quiet_NaN();
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -value : value;
}

// Walks at most a bounded number of chunks; anything it does not understand leaves the field empty.
StoredFormat storedFormat(int fd) {
    StoredFormat stored;
    unsigned char head[12] = {};
    if (!readAt(fd, head, sizeof head, 0))
        return stored;
    const std::string magic(reinterpret_cast<char*>(head), 4);
    const std::string kind(reinterpret_cast<char*>(head + 8), 4);
    constexpr int maximumChunks = 64;
    if (magic == "FORM" && (kind == "AIFF" || kind == "AIFC")) {
        // The first chunk follows the 12 bytes of form id, size and kind.
        std::uint64_t offset = 12;
        for (int i = 0; i < maximumChunks; ++i) {
            // The 8-byte chunk header, then the COMM body: channels (2 bytes), frames (4), sample
            // size (2) and rate (10). This puts the frames at 10 and the rate at 16.
            unsigned char chunk[8 + 18] = {};
            if (!readAt(fd, chunk, 8, offset))
                break;
            const std::uint64_t size = bigEndian(chunk + 4, 4);
            if (std::memcmp(chunk, "COMM", 4) == 0) {
                if (size >= 18 && readAt(fd, chunk + 8, 18, offset + 8)) {
                    stored.frames = static_cast<std::int64_t>(bigEndian(chunk + 10, 4));
                    stored.rate = extended80(chunk + 16);
                }
                break;
            }
            // Chunks are padded to an even length, and the padding is not part of the size. A
            // chunk of 27 bytes at 12 puts the next one at 12 + 8 + 27 + 1 = 48.
            offset += 8 + size + (size & 1);
        }
    } else if (magic == "caff") {
        // CAF has an 8-byte file header and must begin with the desc chunk: type (4 bytes), size
        // (8), then the rate as a big-endian double.
        unsigned char chunk[12 + 8] = {};
        if (readAt(fd, chunk, sizeof chunk, 8) && std::memcmp(chunk, "desc", 4) == 0) {
            const std::uint64_t bits = bigEndian(chunk + 12, 8);
            double rate = 0;
            // Copies the bit pattern. A cast would convert the integer's value instead.
            std::memcpy(&rate, &bits, sizeof rate);
            stored.rate = rate;
        }
    } else if (magic == "RIFF" && kind == "WAVE") {
        std::uint64_t offset = 12;
        // Set by the fmt chunk and needed by data. A data chunk that comes first leaves the frame
        // count empty.
        std::optional<std::uint64_t> blockAlign;
        for (int i = 0; i < maximumChunks; ++i) {
            unsigned char chunk[8 + 16] = {};
            if (!readAt(fd, chunk, 8, offset))
                break;
            const std::uint64_t size = littleEndian(chunk + 4, 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && readAt(fd, chunk + 8, 16, offset + 8)) {
                // The body starts at 8 in the buffer: channels at 10, block align at 20 and bits
                // per sample at 22.
                blockAlign = littleEndian(chunk + 20, 2);
                // A writer that left the field 0: channels times bytes per sample, as libsndfile reads it.
                if (*blockAlign == 0)
                    blockAlign = littleEndian(chunk + 10, 2) * ((littleEndian(chunk + 22, 2) + 7) / 8);
            }
            if (std::memcmp(chunk, "data", 4) == 0) {
                // 0 and 0xFFFFFFFF mark a stream whose length was never written back.
                if (blockAlign && *blockAlign > 0 && size != 0 && size != 0xFFFFFFFFU)
                    stored.frames = static_cast<std::int64_t>(size / *blockAlign);
                break;
            }
            offset += 8 + size + (size & 1);
        }
    }
    return stored;
}

class SndSource final : public Source {
  public:
    explicit SndSource(int fd) {
        // The closing 0 tells libsndfile not to close the descriptor, which stays the caller's.
        file_ = sf_open_fd(fd, SFM_READ, &info_, 0);
        if (file_ == nullptr)
            throw sndFailure(nullptr);
    }
    ~SndSource() override { sf_close(file_); }
    void readFormat(int fd) override {
        const StoredFormat stored = storedFormat(fd);
        rate = stored.rate.value_or(info_.samplerate);
        channels = info_.channels;
        declaredFrames = stored.frames;
    }
    std::int64_t read(float* buffer, std::int64_t capacity) override {
        // Capacity counts frames, so the buffer must hold capacity times channels floats.
        const sf_count_t n = sf_readf_float(file_, buffer, capacity);
        if (sf_error(file_) != SF_ERR_NO_ERROR)
            throw sndFailure(file_);
        return n;
    }

  private:
    SF_INFO info_{};

  private:
    SNDFILE* file_ = nullptr;
};

class AVSource final : public Source {
  public:
    explicit AVSource(int fd) {
        // The descriptor's own file, never the path again.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        // When opening fails, FFmpeg frees the context and leaves the pointer null, so nothing is
        // left behind although the destructor does not run after a throwing constructor.
        if (const int status = avformat_open_input(&format_, path.c_str(), nullptr, nullptr); status < 0)
            throw avFailure(status);
        if (format_ == nullptr)
            throw PodcastError("FFmpeg lieferte keinen Dateihandle.");
    }
    ~AVSource() override { release(); }

    void readFormat(int) override {
        // Reads ahead into the file, since headers alone may lack the parameters that are used
        // below.
        if (const int status = avformat_find_stream_info(format_, nullptr); status < 0)
            throw avFailure(status);
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codecType_, 0);
        if (stream_ < 0 || codecType_ == nullptr)
            throw avFailure(stream_ < 0 ? stream_ : AVERROR_DECODER_NOT_FOUND);
        const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
        rate = parameters->sample_rate;
        channels = parameters->ch_layout.nb_channels;
    }

    // Whatever was allocated before a throw stays in the members and is freed by release.
    void configure() override {
        codec_ = avcodec_alloc_context3(codecType_);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr)
            throw avFailure(AVERROR(ENOMEM));
        if (const int status = avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
            status < 0)
            throw avFailure(status);
        if (const int status = avcodec_open2(codec_, codecType_, nullptr); status < 0)
            throw avFailure(status);
        // The opened decoder may settle on another format than the container states. Callers work
        // with the values from readFormat, so a difference ends here.
        if (codec_->sample_rate != static_cast<int>(rate) || codec_->ch_layout.nb_channels != channels)
            throw PodcastError(unsupportedFormat);
    }

  private:
    // These functions accept pointers that are still null, so this works at whatever stage
    // preparation stopped.
    void release() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

  public:
    // Serves buffered samples first and decodes only once they are used up. With 1,152 stereo
    // frames buffered and a capacity of 1,000, it copies 2,000 samples and keeps 304 for the next
    // call. Fewer frames than asked for means the end was reached.
    std::int64_t read(float* buffer, std::int64_t capacity) override {
        std::int64_t written = 0;
        while (written < capacity) {
            if (pending_ < pendingSamples_.size()) {
                const auto take =
                    std::min<std::size_t>(pendingSamples_.size() - pending_,
                                          static_cast<std::size_t>((capacity - written) * channels));
                std::copy_n(pendingSamples_.begin() + static_cast<std::ptrdiff_t>(pending_), take,
                            buffer + written * channels);
                pending_ += take;
                written += static_cast<std::int64_t>(take) / channels;
                continue;
            }
            if (!decodeMore())
                break;
        }
        return written;
    }

  private:
    // Asks the decoder for a frame first and feeds it packets only while it reports EAGAIN. True
    // means that convert has refilled pendingSamples_; false means the end.
    bool decodeMore() {
        for (;;) {
            const int got = avcodec_receive_frame(codec_, frame_);
            if (got == 0) {
                convert();
                av_frame_unref(frame_);
                return true;
            }
            if (got == AVERROR_EOF)
                return false;
            if (got != AVERROR(EAGAIN))
                throw avFailure(got);
            // After the flush there is no more input to give, so a decoder that asks for some is
            // finished.
            if (flushed_)
                return false;
            const int status = av_read_frame(format_, packet_);
            if (status == AVERROR_EOF) {
                flushed_ = true;
                // A null packet puts the decoder into draining: it then hands out the frames it
                // still holds, and after them AVERROR_EOF. Without it the last frames would be
                // lost.
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            if (status < 0)
                throw avFailure(status);
            // Packets of other streams, such as an embedded cover picture, are skipped but still
            // released below.
            if (packet_->stream_index == stream_) {
                const int sent = avcodec_send_packet(codec_, packet_);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    throw avFailure(sent);
            }
            av_packet_unref(packet_);
        }
    }

    void convert() {
        const int n = frame_->nb_samples;
        const int ch = channels;
        // A stream that changes its format midway cannot fill the buffer it was configured for.
        if (frame_->ch_layout.nb_channels != ch || frame_->sample_rate != static_cast<int>(rate))
            throw PodcastError(shortBuffer);
        // Replaces the buffer's content. Nothing is lost, because read decodes only after handing
        // out all samples.
        pendingSamples_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(ch), 0.0f);
        pending_ = 0;
        const auto format = static_cast<AVSampleFormat>(frame_->format);
        const bool planar = av_sample_fmt_is_planar(format) != 0;
        for (int c = 0; c < ch; ++c)
            for (int k = 0; k < n; ++k) {
                // Planar data has one plane for each channel, indexed by frame; packed data has a
                // single plane. The second channel of frame 3 in stereo is plane 1, index 3, or
                // plane 0, index 3 * 2 + 1 = 7.
                const int plane = planar ? c : 0;
                const int index = planar ? k : k * ch + c;
                const std::uint8_t* data = frame_->extended_data[plane];
                float value = 0;
                // Switches on the packed form, so one case covers both layouts of a sample type.
                switch (av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_FLT:
                    value = reinterpret_cast<const float*>(data)[index];
                    break;
                case AV_SAMPLE_FMT_DBL:
                    value = static_cast<float>(reinterpret_cast<const double*>(data)[index]);
                    break;
                case AV_SAMPLE_FMT_S16:
                    // Maps -32768 to exactly -1 and 32767 to just under 1.
                    value = static_cast<float>(reinterpret_cast<const std::int16_t*>(data)[index]) / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_S32:
                    // Divides in double, as a float cannot hold all 32 bits; rounding then happens
                    // once, at the end.
                    value = static_cast<float>(
                        static_cast<double>(reinterpret_cast<const std::int32_t*>(data)[index]) /
                        2147483648.0);
                    break;
                default:
                    throw avFailure(AVERROR_PATCHWELCOME);
                }
                pendingSamples_[static_cast<std::size_t>(k) * static_cast<std::size_t>(ch) +
                                static_cast<std::size_t>(c)] = value;
            }
    }

    AVFormatContext* format_ = nullptr;
    const AVCodec* codecType_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool flushed_ = false;
    std::vector<float> pendingSamples_;
    // Index of the next sample in pendingSamples_ to hand out; the buffer is used up when it
    // equals the size.
    std::size_t pending_ = 0;
};

} // namespace

PlatformFailure posixFailure(int code) {
    return {Base::FileIO::errorText(code) + " [POSIX / " + std::to_string(code) + "]"};
}

// The libsndfile source reads through this descriptor for its whole life, so the caller must keep
// it open until the source is gone.
std::unique_ptr<Source> open(int fd, const std::string& file) {
    if (usesFFmpeg(file))
        return std::make_unique<AVSource>(fd);
    return std::make_unique<SndSource>(fd);
}

} // namespace KorvelPodcast::AudioFileDecoder
