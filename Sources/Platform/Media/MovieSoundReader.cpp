/*
 * Turns the sound track of a movie asset into interleaved float buffers of a chosen rate and
 * channel count, each with a time stamp. The caller pulls with next(): it asks the decoder for a
 * frame, feeds it packets from the demuxer when it runs dry, and passes each frame through
 * convert(), which resamples and stamps it. start() is optional and opens the decoder early. The
 * demuxer belongs to the asset, and preparing changes its discard flags and may move its position.
 * An empty result can mean end, cancellation or failure; status_ tells which.
 */
#include "Platform/Media/MovieSoundReader.hpp"

#include "Platform/Media/MovieAsset.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>

namespace Platform::Media {

int SoundBuffer::copyBytes(std::size_t from, std::size_t size, std::byte* into) const {
    if (unreadableStatus != 0)
        return unreadableStatus;
    // Testing `from` first keeps the subtraction from wrapping. With 100 bytes held, from 90 and
    // size 20 gives 20 > 10 and so -1, with nothing copied.
    if (!hasData || from > data.size() || size > data.size() - from)
        return -1;
    if (size > 0)
        std::memcpy(into, data.data() + from, size);
    return 0;
}

struct MovieSoundReader::Codec {
    const AVCodec* decoder = nullptr;
    AVCodecContext* context = nullptr; // allocated with the decoder's open
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Borrowed from the asset's format context, so the destructor leaves it alone.
    AVStream* stream = nullptr;
    // The resampler's input as it was configured, to notice a change mid-stream.
    int inputRate = 0;
    int inputFormat = -1;
    AVChannelLayout inputLayout{};
    // Resampler time stamps count 1 / (input rate × output rate) seconds.
    std::int64_t scale = 0;
    // Where the next input frame should begin, in units of `scale`; used when a frame carries no
    // time stamp of its own.
    std::int64_t nextInput = AV_NOPTS_VALUE;
    std::int64_t nextOutput = AV_NOPTS_VALUE;
    std::int64_t endPTS = AV_NOPTS_VALUE; // packets past this end the demuxing
    bool flushSent = false;

    // The free functions accept null pointers, so a Codec that was only partly set up can be
    // destroyed as well.
    ~Codec() {
        av_channel_layout_uninit(&inputLayout);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

MovieSoundReader::MovieSoundReader(MovieAsset& asset, int rate, int channels, MediaTimeRange range)
    : asset_(asset), rate_(rate), channels_(channels), range_(range) {}

MovieSoundReader::~MovieSoundReader() = default;

void MovieSoundReader::fail(const MediaError& error) {
    status_ = ReaderStatus::failed;
    error_ = error;
}

void MovieSoundReader::cancelReading() {
    // Only a running read becomes cancelled; an end or failure already reached keeps its status.
    // The codec goes in every case, after which a started reader's next() returns nothing.
    if (status_ == ReaderStatus::reading)
        status_ = ReaderStatus::cancelled;
    codec_.reset();
}

namespace {

using Wide = __int128;

// No camera or recorder writes sound above this; a damaged header's rate of 10,000,001 Hz made the resampler
// build its filter for a second and 171 MB (the cost grows with the rate over the output's and their
// common divisor's shortness).
constexpr int highestInputRate = 768000;

std::int64_t toStream(const MediaTime& time, AVRational base) {
    // time.value / time.timescale seconds in units of base.num / base.den, rounded down.
    const Wide n = static_cast<Wide>(time.value) * base.den;
    const Wide d = static_cast<Wide>(time.timescale) * base.num;
    // Division cuts toward zero, so an inexact negative quotient is one too high: -1/2 s in thirds
    // of a second gives n = -3, d = 2 and q = -1, which is lowered to -2.
    Wide q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0)))
        --q;
    return static_cast<std::int64_t>(q);
}

} // namespace

bool MovieSoundReader::start() {
    if (!started_)
        return prepare(true);
    // On a reader already prepared, perhaps by next(), this only opens the decoder if no packet
    // has done so yet.
    return status_ == ReaderStatus::reading && codec_ && openDecoder();
}

bool MovieSoundReader::prepare(bool openNow) {
    // Set before anything can fail, so a failed preparation is not tried again.
    started_ = true;
    const auto& track = asset_.audioTrack();
    if (!track || (channels_ != 1 && channels_ != 2) || rate_ <= 0) {
        fail(MediaError::ffmpeg(AVERROR(EINVAL), "Ton lesen"));
        return false;
    }
    AVFormatContext* format = asset_.context();
    codec_ = std::make_unique<Codec>();
    Codec& c = *codec_;
    c.stream = format->streams[track->streamIndex];
    c.decoder = avcodec_find_decoder(c.stream->codecpar->codec_id);
    if (!c.decoder) {
        fail(MediaError::ffmpeg(AVERROR_DECODER_NOT_FOUND, "Tondecoder öffnen"));
        return false;
    }
    c.packet = av_packet_alloc();
    c.frame = av_frame_alloc();
    if (!c.packet || !c.frame) {
        fail(MediaError::ffmpeg(AVERROR(ENOMEM), "Tondecoder öffnen"));
        return false;
    }
    // Without openNow the decoder waits for the first packet next() wants to decode; a range that
    // has none completes without opening it.
    if (openNow && !openDecoder())
        return false;
    // Only the other streams' packets are dropped by the demuxer.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard =
            static_cast<int>(i) == track->streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // With a time base of 1/48000 and a range ending at 10 s, endPTS becomes 11 × 48000 = 528000.
    const AVRational base = c.stream->time_base;
    // A second of slack past the end covers the decoder's and resampler's delay.
    c.endPTS = toStream(range_.end() + MediaTime{1, 1}, base);
    // Seek only when the range starts well into the track; a second before it primes the decoder.
    if (range_.start.compare(track->timeRange.start + MediaTime{2, 1}) > 0) {
        // In a track starting at 0, a range from 5 s seeks to 4 s, while one from exactly 2 s
        // reads from the beginning. Nothing here trims buffers to the range, so the first ones can
        // lie before it; callers must go by outputTimestamp.
        const std::int64_t target = toStream(range_.start - MediaTime{1, 1}, base);
        const int status = av_seek_frame(format, track->streamIndex, target, AVSEEK_FLAG_BACKWARD);
        if (status < 0) {
            fail(MediaError::ffmpeg(status, "Ton suchen"));
            return false;
        }
    }
    return true;
}

bool MovieSoundReader::openDecoder() {
    Codec& c = *codec_;
    if (c.context)
        return true;
    c.context = avcodec_alloc_context3(c.decoder);
    if (!c.context) {
        fail(MediaError::ffmpeg(AVERROR(ENOMEM), "Tondecoder öffnen"));
        return false;
    }
    int status = avcodec_parameters_to_context(c.context, c.stream->codecpar);
    c.context->pkt_timebase = c.stream->time_base;
    c.context->thread_count = 1;
    if (status >= 0)
        status = avcodec_open2(c.context, c.decoder, nullptr);
    if (status < 0) {
        // This also nulls the pointer, keeping the rule next() relies on: a non-null context is an
        // opened decoder.
        avcodec_free_context(&c.context);
        fail(MediaError::ffmpeg(status, "Tondecoder öffnen"));
        return false;
    }
    return true;
}

// Resamples c.frame, or with `flushing` drains what the resampler still holds. Nothing is returned
// both when no output came and when it failed, so callers check status_ afterwards.
std::optional<SoundBuffer> MovieSoundReader::convert(bool flushing) {
    Codec& c = *codec_;
    AVFrame* frame = c.frame;
    if (!flushing) {
        const bool changed =
            c.resampler && (frame->sample_rate != c.inputRate || frame->format != c.inputFormat ||
                            av_channel_layout_compare(&frame->ch_layout, &c.inputLayout) != 0);
        if (changed) {
            fail(MediaError::ffmpeg(AVERROR_INPUT_CHANGED, "Ton umrechnen"));
            return std::nullopt;
        }
        // Checking the first frame is enough, since a later change of rate is refused above.
        if (!c.resampler && frame->sample_rate > highestInputRate) {
            fail(MediaError("FFmpeg", AVERROR_INVALIDDATA,
                            "Ton umrechnen fehlgeschlagen: Die Datei ist beschädigt – ihre Tonspur nennt " +
                                std::to_string(frame->sample_rate) + " Hz, mehr als die " +
                                std::to_string(highestInputRate) + " Hz, die gelesen werden.",
                            std::nullopt));
            return std::nullopt;
        }
        if (!c.resampler) {
            AVChannelLayout in{};
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
                av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels
                                                                                : 1);
            else
                av_channel_layout_copy(&in, &frame->ch_layout);
            AVChannelLayout out{};
            av_channel_layout_default(&out, channels_);
            int status = swr_alloc_set_opts2(&c.resampler, &out, AV_SAMPLE_FMT_FLT, rate_, &in,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                             0, nullptr);
            av_channel_layout_uninit(&out);
            if (status >= 0)
                status = swr_init(c.resampler);
            av_channel_layout_uninit(&in);
            if (status < 0) {
                fail(MediaError::ffmpeg(status, "Ton umrechnen"));
                return std::nullopt;
            }
            c.inputRate = frame->sample_rate;
            c.inputFormat = frame->format;
            // The frame's own layout is kept, not the default that replaced an unspecified one in
            // `in`; otherwise the next frame would compare as different and end the reading.
            av_channel_layout_copy(&c.inputLayout, &frame->ch_layout);
            // From 44100 to 48000 Hz this is 2,116,800,000 units a second: an input frame lasts
            // 48000 units and an output frame 44100, both whole numbers, so counting frames adds
            // no rounding error.
            c.scale = static_cast<std::int64_t>(frame->sample_rate) * rate_;
        }
    }
    if (!c.resampler)
        return std::nullopt;

    std::int64_t stamp = c.nextOutput;
    const int inputFrames = flushing ? 0 : frame->nb_samples;
    if (!flushing) {
        std::int64_t scaled = c.nextInput;
        const std::int64_t pts = frame->best_effort_timestamp;
        if (pts != AV_NOPTS_VALUE) {
            const AVRational base = c.stream->time_base;
            // Rounded to the nearest unit, in 128 bits because the product can exceed 64. In the
            // 44100 to 48000 case, pts 1024 in a base of 1/44100 becomes 1024 × 48000 =
            // 49,152,000.
            const Wide n = static_cast<Wide>(pts) * base.num * c.scale;
            scaled = static_cast<std::int64_t>(
                n >= 0 ? (2 * n + base.den) / (2 * static_cast<Wide>(base.den))
                       : -((-2 * n + base.den) / (2 * static_cast<Wide>(base.den))));
        }
        if (scaled == AV_NOPTS_VALUE)
            scaled = 0;
        c.nextInput = scaled + static_cast<std::int64_t>(inputFrames) * rate_;
        // Asked before swr_convert takes the frame, so the stamp allows for the samples still held
        // from earlier frames and names the first sample coming out.
        stamp = swr_next_pts(c.resampler, scaled);
    }
    // An upper bound that includes held samples; the data is cut to the frames really produced
    // further down.
    const int capacity = swr_get_out_samples(c.resampler, inputFrames);
    if (capacity <= 0)
        return std::nullopt;
    std::vector<std::byte> data(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(channels_) * 4);
    auto* out = reinterpret_cast<std::uint8_t*>(data.data());
    const int produced =
        swr_convert(c.resampler, &out, capacity,
                    flushing ? nullptr : const_cast<const std::uint8_t**>(frame->extended_data), inputFrames);
    if (produced < 0) {
        fail(MediaError::ffmpeg(produced, "Ton umrechnen"));
        return std::nullopt;
    }
    if (produced == 0 || stamp == AV_NOPTS_VALUE)
        return std::nullopt;
    c.nextOutput = stamp + static_cast<std::int64_t>(produced) * c.inputRate;
    data.resize(static_cast<std::size_t>(produced) * static_cast<std::size_t>(channels_) * 4);
    SoundBuffer buffer;
    buffer.frames = produced;
    buffer.data = std::move(data);
    buffer.sampleRate = rate_;
    buffer.channels = channels_;
    buffer.outputTimestamp = {stamp, c.scale};
    return buffer;
}

std::optional<SoundBuffer> MovieSoundReader::next() {
    if (!started_ && !prepare(false))
        return std::nullopt;
    if (status_ != ReaderStatus::reading || !codec_)
        return std::nullopt;
    Codec& c = *codec_;
    AVFormatContext* format = asset_.context();
    for (;;) {
        // A stopped job ends here, whatever the demuxer made of its cut-off read.
        if (asset_.interrupted()) {
            status_ = ReaderStatus::cancelled;
            return std::nullopt;
        }
        // Before the first packet there is no decoder to ask.
        int status = c.context ? avcodec_receive_frame(c.context, c.frame) : AVERROR(EAGAIN);
        if (status == 0) {
            auto buffer = convert(false);
            // Released only after convert(), which reads the frame's samples. An empty result
            // while still reading means the resampler kept the input, so the loop goes on.
            av_frame_unref(c.frame);
            if (buffer)
                return buffer;
            if (status_ != ReaderStatus::reading)
                return std::nullopt;
            continue;
        }
        if (status == AVERROR_EOF) {
            // The resampler's tail comes out once. If it yields a buffer, the next call meets the
            // decoder's end again and completes.
            if (!flushed_) {
                flushed_ = true;
                if (auto buffer = convert(true))
                    return buffer;
                if (status_ != ReaderStatus::reading)
                    return std::nullopt;
            }
            status_ = ReaderStatus::completed;
            return std::nullopt;
        }
        if (status != AVERROR(EAGAIN)) {
            fail(MediaError::ffmpeg(status, "Ton dekodieren"));
            return std::nullopt;
        }
        if (demuxed_) {
            // The null packet makes the decoder give up the frames it holds back. It is sent once;
            // without a decoder there is nothing to drain.
            if (c.context && !c.flushSent) {
                c.flushSent = true;
                avcodec_send_packet(c.context, nullptr);
                continue;
            }
            status_ = ReaderStatus::completed;
            return std::nullopt;
        }
        status = av_read_frame(format, c.packet);
        if (status == AVERROR_EOF) {
            demuxed_ = true;
            continue;
        }
        if (status < 0) {
            if (status == AVERROR_EXIT || asset_.interrupted())
                status_ = ReaderStatus::cancelled;
            else
                fail(MediaError::ffmpeg(status, "Film lesen"));
            return std::nullopt;
        }
        if (c.packet->stream_index != c.stream->index) {
            av_packet_unref(c.packet);
            continue;
        }
        // A packet past the end is treated like the end of the file, so decoder and resampler are
        // still drained. One without a time stamp cannot be judged and is decoded.
        if (c.packet->pts != AV_NOPTS_VALUE && c.packet->pts > c.endPTS) {
            av_packet_unref(c.packet);
            demuxed_ = true;
            continue;
        }
        if (!c.context && !openDecoder()) {
            av_packet_unref(c.packet);
            return std::nullopt;
        }
        status = avcodec_send_packet(c.context, c.packet);
        av_packet_unref(c.packet);
        // A damaged packet is passed over, as players do; anything else ends the reading.
        if (status < 0 && status != AVERROR_INVALIDDATA && status != AVERROR(EAGAIN)) {
            fail(MediaError::ffmpeg(status, "Ton dekodieren"));
            return std::nullopt;
        }
    }
}

} // namespace Platform::Media
