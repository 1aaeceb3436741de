// AAC-LC and Apple Lossless in an M4A file. The native "aac" encoder takes planar float in frames of 1024;
// "alac" takes planar 16- or 32-bit integers (24 bits left-justified in 32), quantised and dithered as the
// engine's WAV writer does, so that its samples are what ALAC stores. ALAC codes every frame on its own, so
// its frames are encoded by several encoders at once and written in order: the file one encoder writes. AAC
// frames overlap and carry the encoder's state, so AAC is cut into segments of whole frames, each encoded
// from a little before its start to a little past its end, and joined where both encoders chose the same
// window: the same file for any number of encoders, the one encoder's length, priming and padding.

#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"

#include "AudioCodec/ExportAudio.h"
#include "Base/FileIO.hpp"
#include "Platform/Media/LibavLog.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/SideBySide.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <type_traits>
#include <vector>

namespace KorvelPodcast::NativeAudioEncoder {

namespace {

using AudioFileSupport::AudioExportFormat;
using PodcastCore::PodcastError;

[[noreturn]] void failAV(const char* step, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw PodcastError(std::string("FFmpeg ") + step + ": " + text);
}

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    bool opened = false;
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (opened)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void drain() {
        for (;;) {
            int status = avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return;
            if (status < 0)
                failAV("Encoder", status);
            write(packet);
        }
    }
    // Takes the packet's data.
    void write(AVPacket* p) {
        av_packet_rescale_ts(p, codec->time_base, format->streams[0]->time_base);
        p->stream_index = 0;
        if (const int status = av_interleaved_write_frame(format, p); status < 0)
            failAV("Schreiben", status);
    }
    void send(AVFrame* f) {
        const int status = avcodec_send_frame(codec, f);
        if (status < 0)
            failAV("Encoder", status);
        drain();
    }
};

// Codec frames of an encoder that keeps nothing from one frame to the next, encoded by `encoders` contexts
// on threads of their own ("korvel.alac"); next() hands out the frame to fill, submit() queues it, and the
// packets reach `write` on the calling thread in the order the frames were submitted.
class SideBySideFrames final {
  public:
    SideBySideFrames(const AVCodecContext& model, int encoders)
        : slots_(static_cast<std::size_t>(4 * encoders)) {
        try {
            for (Slot& slot : slots_) {
                slot.frame = av_frame_alloc();
                slot.packet = av_packet_alloc();
                if (slot.frame == nullptr || slot.packet == nullptr)
                    throw PodcastError("Codec-Puffer fehlt.");
            }
            for (int e = 0; e < encoders; ++e) {
                AVCodecContext* ctx = avcodec_alloc_context3(model.codec);
                if (ctx == nullptr)
                    throw PodcastError("Codec-Puffer fehlt.");
                codecs_.push_back(ctx);
                ctx->sample_rate = model.sample_rate;
                av_channel_layout_copy(&ctx->ch_layout, &model.ch_layout);
                ctx->time_base = model.time_base;
                ctx->sample_fmt = model.sample_fmt;
                ctx->bits_per_raw_sample = model.bits_per_raw_sample;
                ctx->flags = model.flags;
                if (const int status = avcodec_open2(ctx, model.codec, nullptr); status < 0)
                    failAV("Encoder", status);
            }
            for (AVCodecContext* ctx : codecs_)
                threads_.emplace_back([this, ctx] { encode(ctx); });
        } catch (...) {
            release();
            throw;
        }
    }
    ~SideBySideFrames() { release(); }
    SideBySideFrames(const SideBySideFrames&) = delete;
    SideBySideFrames& operator=(const SideBySideFrames&) = delete;

    // The frame of the next packet, unfilled; a full ring first writes its oldest packet.
    template <typename Write> AVFrame* next(const Write& write) {
        if (submitted_ - written_ == slots_.size())
            writeOldest(write);
        return slots_[submitted_ % slots_.size()].frame;
    }
    template <typename Write> void submit(const Write& write) {
        {
            std::lock_guard lock(mutex_);
            ++submitted_;
        }
        work_.notify_one();
        // What is already done goes out now, so that a slow frame never holds up the ones behind it long.
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (written_ == submitted_ || !slots_[written_ % slots_.size()].done)
                    return;
            }
            writeOldest(write);
        }
    }
    template <typename Write> void flush(const Write& write) {
        while (written_ < submitted_)
            writeOldest(write);
    }

  private:
    struct Slot {
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
        bool done = false;
        int status = 0;
    };

    template <typename Write> void writeOldest(const Write& write) {
        Slot& slot = slots_[written_ % slots_.size()];
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] { return slot.done; });
            slot.done = false;
        }
        ++written_;
        av_frame_unref(slot.frame);
        if (slot.status < 0)
            failAV("Encoder", slot.status);
        write(slot.packet);
        av_packet_unref(slot.packet);
    }

    void encode(AVCodecContext* ctx) {
        ::pthread_setname_np(::pthread_self(), "korvel.alac");
        for (;;) {
            std::uint64_t index;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
                if (stopping_)
                    return;
                index = taken_++;
            }
            Slot& slot = slots_[index % slots_.size()];
            // One frame in, its one packet out: the encoder has no delay.
            int status = avcodec_send_frame(ctx, slot.frame);
            if (status >= 0)
                status = avcodec_receive_packet(ctx, slot.packet);
            if (status == AVERROR(EAGAIN))
                status = AVERROR_BUG;
            {
                std::lock_guard lock(mutex_);
                slot.status = status;
                slot.done = true;
            }
            done_.notify_all();
        }
    }

    void release() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
        for (AVCodecContext*& ctx : codecs_)
            avcodec_free_context(&ctx);
        for (Slot& slot : slots_) {
            av_packet_free(&slot.packet);
            av_frame_free(&slot.frame);
        }
    }

    std::vector<Slot> slots_;
    std::vector<AVCodecContext*> codecs_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::uint64_t submitted_ = 0; // written under the mutex by the calling thread
    std::uint64_t taken_ = 0;     // under the mutex
    std::uint64_t written_ = 0;   // calling thread only
    bool stopping_ = false;
};

// Bits of a raw AAC frame, most significant first; reading past the end marks it over.
class FrameBits {
  public:
    FrameBits(const std::uint8_t* data, int size) : data_(data), bits_(static_cast<std::int64_t>(size) * 8) {}
    int read(int n) {
        if (at_ + n > bits_) {
            at_ = bits_ + 1;
            return 0;
        }
        int value = 0;
        for (int i = 0; i < n; ++i, ++at_)
            value = value << 1 | (data_[at_ >> 3] >> (7 - (at_ & 7)) & 1);
        return value;
    }
    void skip(std::int64_t n) { at_ = std::min(at_ + n, bits_ + 1); }
    void align() { at_ = (at_ + 7) & ~std::int64_t{7}; }
    bool over() const { return at_ > bits_; }

  private:
    const std::uint8_t* data_;
    std::int64_t bits_;
    std::int64_t at_ = 0;
};

void configureAAC(AVCodecContext* ctx, int bitrate, bool fast) {
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->bit_rate = static_cast<std::int64_t>(bitrate) * 1000;
    ctx->profile = FF_PROFILE_AAC_LOW;
    av_opt_set(ctx->priv_data, "aac_coder", fast ? "fast" : "twoloop", 0);
}

// AAC in segments (AACSegments) on `workers` threads of their own ("korvel.aac"). send() takes the programme
// a codec frame at a time; a segment goes to the workers once the programme is known to reach past the next
// one, and its packets reach `write` on the calling thread in order, each seam placed when both of its
// segments are done. A handful of segments are in flight at most. A programme that never reaches two
// segments is handed back by finish() (false) for the one encoder.
class SegmentedAAC final {
  public:
    SegmentedAAC(const AVCodecContext& model, bool fast, const AACSegments& plan, int workers)
        : model_(model), fast_(fast), plan_(plan), channels_(model.ch_layout.nb_channels),
          frameSize_(model.frame_size), workers_(workers), inFlight_(static_cast<std::size_t>(workers) + 3) {
        // The tail and the search stay inside the next segment, the pre-roll inside the one before.
        plan_.preroll = static_cast<int>(std::clamp<std::int64_t>(plan_.preroll, 0, plan_.frames - 1));
        plan_.search = static_cast<int>(std::clamp<std::int64_t>(plan_.search, 0, plan_.frames / 2));
        plan_.tail = static_cast<int>(std::clamp<std::int64_t>(plan_.tail, 2, plan_.frames / 2 - 2));
    }
    ~SegmentedAAC() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    SegmentedAAC(const SegmentedAAC&) = delete;
    SegmentedAAC& operator=(const SegmentedAAC&) = delete;

    template <typename Write> void send(const float* interleaved, int m, const Write& write) {
        buffer_.insert(buffer_.end(), interleaved, interleaved + static_cast<std::ptrdiff_t>(m) * channels_);
        received_ += m;
        while (received_ >= (next_ + 2) * plan_.frames * frameSize_)
            dispatch(false, write);
    }

    // Writes the rest; false when the programme is short and was never cut (buffered() holds it all).
    template <typename Write> bool finish(const Write& write) {
        if (next_ == 0)
            return false;
        dispatch(true, write);
        while (!segments_.empty())
            writeFront(write, true);
        return true;
    }
    const std::vector<float>& buffered() const { return buffer_; }
    const AACSeamCount& seams() const { return seams_; }

  private:
    struct Segment {
        std::int64_t number = 0;
        bool last = false;
        std::int64_t first = 0; // codec frame of samples[0]
        std::vector<float> samples;
        std::int64_t keepFrom = 0; // packet index of packets[0]
        std::int64_t keepTo = 0;   // past the last packet kept (not for the last segment)
        std::int64_t writeFrom = 0;
        std::vector<std::unique_ptr<AVPacket, void (*)(AVPacket*)>> packets;
        std::vector<int> windows;
        int status = 0;
        bool done = false; // under the mutex
    };

    template <typename Write> void dispatch(bool last, const Write& write) {
        const std::int64_t S = plan_.frames;
        const std::int64_t k = next_++;
        auto segment = std::make_unique<Segment>();
        segment->number = k;
        segment->last = last;
        segment->first = std::max<std::int64_t>(0, k * S - plan_.preroll);
        const std::int64_t end =
            last ? received_
                 : ((k + 1) * S + plan_.search + plan_.tail) * static_cast<std::int64_t>(frameSize_);
        const auto at = [&](std::int64_t frame) {
            return buffer_.begin() + (frame - bufferFrom_) * channels_;
        };
        segment->samples.assign(at(segment->first * frameSize_), at(end));
        // Two frames before the seam, so that a comparison shifted by one still has its frame.
        segment->keepFrom = k == 0 ? 0 : k * S - 2;
        segment->keepTo = (k + 1) * S + plan_.search + 1;
        segment->writeFrom = k == 0 ? 0 : k * S;
        if (!last) {
            const std::int64_t keep = ((k + 1) * S - plan_.preroll) * frameSize_;
            buffer_.erase(buffer_.begin(), at(keep));
            bufferFrom_ = keep;
        }
        while (segments_.size() >= inFlight_)
            writeFront(write, true);
        if (threads_.empty())
            for (int w = 0; w < workers_; ++w)
                threads_.emplace_back([this] { work(); });
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(segment.get());
        }
        segments_.push_back(std::move(segment));
        work_.notify_one();
        while (!segments_.empty() && writeFront(write, false)) {
        }
    }

    bool writable() {
        std::lock_guard lock(mutex_);
        return segments_.front()->done &&
               (segments_.front()->last || (segments_.size() > 1 && segments_[1]->done));
    }

    // Writes the oldest segment up to its seam with the next; without `wait` only when both are done.
    template <typename Write> bool writeFront(const Write& write, bool wait) {
        if (wait) {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] {
                return segments_.front()->done &&
                       (segments_.front()->last || (segments_.size() > 1 && segments_[1]->done));
            });
        } else if (!writable()) {
            return false;
        }
        Segment& a = *segments_.front();
        if (a.status < 0)
            failAV("Encoder", a.status);
        std::int64_t end = a.keepFrom + static_cast<std::int64_t>(a.packets.size());
        if (!a.last) {
            Segment& b = *segments_[1];
            if (b.status < 0)
                failAV("Encoder", b.status);
            end = seam(a, b);
            b.writeFrom = end + plan_.seamShift;
        }
        for (std::int64_t i = a.writeFrom; i < end; ++i)
            write(a.packets[static_cast<std::size_t>(i - a.keepFrom)].get());
        segments_.pop_front();
        return true;
    }

    // The first packet segment b writes: its frame before must have the same window in both.
    std::int64_t seam(const Segment& a, const Segment& b) {
        const std::int64_t nominal = b.number * plan_.frames;
        if (plan_.matchWindows)
            for (int d = 0; d <= plan_.search; ++d) {
                const std::int64_t frame = nominal + d - 1;
                const int wa = a.windows[static_cast<std::size_t>(frame - a.keepFrom)];
                if (wa >= 0 && wa == b.windows[static_cast<std::size_t>(frame - b.keepFrom)]) {
                    ++(d == 0 ? seams_.nominal : seams_.moved);
                    return nominal + d;
                }
            }
        ++seams_.unmatched;
        return nominal;
    }

    void work() {
        ::pthread_setname_np(::pthread_self(), "korvel.aac");
        for (;;) {
            Segment* segment;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                segment = queue_.front();
                queue_.pop_front();
            }
            int status;
            try {
                status = encode(*segment);
            } catch (...) {
                status = AVERROR(ENOMEM);
            }
            {
                std::lock_guard lock(mutex_);
                segment->status = status;
                segment->done = true;
            }
            done_.notify_all();
        }
    }

    bool stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    int encode(Segment& s) {
        std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
            avcodec_alloc_context3(model_.codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
        std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                           [](AVFrame* f) { av_frame_free(&f); });
        AVPacket* packet = av_packet_alloc();
        std::unique_ptr<AVPacket, void (*)(AVPacket*)> packetOwner(packet,
                                                                   [](AVPacket* p) { av_packet_free(&p); });
        if (ctx == nullptr || frame == nullptr || packet == nullptr)
            return AVERROR(ENOMEM);
        ctx->sample_rate = model_.sample_rate;
        av_channel_layout_copy(&ctx->ch_layout, &model_.ch_layout);
        ctx->time_base = model_.time_base;
        ctx->flags = model_.flags;
        configureAAC(ctx.get(), static_cast<int>(model_.bit_rate / 1000), fast_);
        if (const int status = avcodec_open2(ctx.get(), model_.codec, nullptr); status < 0)
            return status;
        const auto take = [&]() -> int {
            for (;;) {
                const int status = avcodec_receive_packet(ctx.get(), packet);
                if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                    return 0;
                if (status < 0)
                    return status;
                const std::int64_t index = (packet->pts + ctx->initial_padding) / frameSize_;
                if (index >= s.keepFrom && (s.last || index < s.keepTo)) {
                    if (index != s.keepFrom + static_cast<std::int64_t>(s.packets.size()))
                        return AVERROR_BUG;
                    s.packets.emplace_back(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
                    if (s.packets.back() == nullptr)
                        return AVERROR(ENOMEM);
                    av_packet_move_ref(s.packets.back().get(), packet);
                    s.windows.push_back(aacWindow(s.packets.back()->data, s.packets.back()->size));
                } else {
                    av_packet_unref(packet);
                }
            }
        };
        const std::int64_t frames = static_cast<std::int64_t>(s.samples.size()) / channels_;
        for (std::int64_t position = 0; position < frames; position += frameSize_) {
            if (stopping())
                return AVERROR_EXIT;
            const int m = static_cast<int>(std::min<std::int64_t>(frameSize_, frames - position));
            frame->format = ctx->sample_fmt;
            frame->sample_rate = ctx->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
            frame->nb_samples = m;
            if (const int status = av_frame_get_buffer(frame.get(), 0); status < 0)
                return status;
            const float* from = s.samples.data() + position * channels_;
            for (int c = 0; c < channels_; ++c) {
                auto* plane = reinterpret_cast<float*>(frame->data[c]);
                for (int j = 0; j < m; ++j)
                    plane[j] = from[static_cast<std::ptrdiff_t>(j) * channels_ + c];
            }
            frame->pts = s.first * frameSize_ + position;
            int status = avcodec_send_frame(ctx.get(), frame.get());
            av_frame_unref(frame.get());
            if (status < 0 || (status = take()) < 0)
                return status;
        }
        // Flushed also where its tail goes unused, so the encoder closes with nothing queued.
        if (const int status = avcodec_send_frame(ctx.get(), nullptr); status < 0)
            return status;
        if (const int status = take(); status < 0)
            return status;
        s.samples = {};
        // A segment that is not the last holds every frame up to its seam's search range.
        if (!s.last && s.keepFrom + static_cast<std::int64_t>(s.packets.size()) != s.keepTo)
            return AVERROR_BUG;
        return 0;
    }

    const AVCodecContext& model_;
    const bool fast_;
    AACSegments plan_;
    const int channels_;
    const int frameSize_;
    const int workers_;
    const std::size_t inFlight_;
    std::vector<float> buffer_; // interleaved, from frame bufferFrom_
    std::int64_t bufferFrom_ = 0;
    std::int64_t received_ = 0;
    std::int64_t next_ = 0;                         // the next segment to dispatch
    std::deque<std::unique_ptr<Segment>> segments_; // dispatched, not yet written; calling thread only
    AACSeamCount seams_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Segment*> queue_; // under the mutex
    bool stopping_ = false;      // under the mutex
};

// Channels, rate and at least one frame of the written file.
void checkWritten(const std::string& to, int channels, int rate) {
    AVFormatContext* raw = nullptr;
    if (const int status = avformat_open_input(&raw, to.c_str(), nullptr, nullptr); status < 0)
        failAV("Lesen", status);
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
        raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (const int status = avformat_find_stream_info(input.get(), nullptr); status < 0)
        failAV("Lesen", status);
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        throw PodcastError("Der native Codec lieferte ein unerwartetes Audioformat.");
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    const bool frames = stream->duration > 0 || stream->nb_frames > 0;
    if (par->ch_layout.nb_channels != channels || std::abs(par->sample_rate - rate) >= 1 || !frames)
        throw PodcastError("Der native Codec lieferte ein unerwartetes Audioformat.");
}

// The container and the encoder of one M4A file: frames are sent in the order and cut they are given.
class M4AFile {
  public:
    // ALAC frames and AAC segments go to `encoders` encoders side by side (0: one per usable core, at most
    // 8).
    M4AFile(const std::string& to, const AudioFileSupport::AudioExportSettings& settings, int channels,
            int rate, int encoders = 0, const AACSegments& segments = {})
        : aac_(settings.format == AudioExportFormat::aac), bits_(settings.bits), channels_(channels),
          rate_(rate), to_(to) {
        if (const int status = avformat_alloc_output_context2(&out_.format, nullptr, "ipod", to.c_str());
            status < 0 || out_.format == nullptr)
            failAV("Container", status < 0 ? status : AVERROR_UNKNOWN);
        const AVCodec* codec = avcodec_find_encoder(aac_ ? AV_CODEC_ID_AAC : AV_CODEC_ID_ALAC);
        if (codec == nullptr)
            throw PodcastError("FFmpeg lieferte keinen Encoder für dieses Format.");
        AVStream* stream = avformat_new_stream(out_.format, nullptr);
        out_.codec = avcodec_alloc_context3(codec);
        out_.frame = av_frame_alloc();
        out_.packet = av_packet_alloc();
        if (stream == nullptr || out_.codec == nullptr || out_.frame == nullptr || out_.packet == nullptr)
            throw PodcastError("Codec-Puffer fehlt.");
        AVCodecContext* ctx = out_.codec;
        ctx->sample_rate = rate;
        av_channel_layout_default(&ctx->ch_layout, channels);
        ctx->time_base = AVRational{1, rate};
        if (aac_) {
            configureAAC(ctx, settings.bitrate, settings.encoderQuality == 5);
        } else {
            ctx->sample_fmt = settings.bits == 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P;
            ctx->bits_per_raw_sample = settings.bits;
        }
        if (out_.format->oformat->flags & AVFMT_GLOBALHEADER)
            ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int status = avcodec_open2(ctx, codec, nullptr); status < 0)
            failAV("Encoder", status);
        if (const int status = avcodec_parameters_from_context(stream->codecpar, ctx); status < 0)
            failAV("Encoder", status);
        stream->time_base = ctx->time_base;
        if (const int status = avio_open(&out_.format->pb, to.c_str(), AVIO_FLAG_WRITE); status < 0)
            failAV("Ziel", status);
        out_.opened = true;
        if (const int status = avformat_write_header(out_.format, nullptr); status < 0)
            failAV("Container", status);
        frameSize_ = ctx->frame_size > 0 ? ctx->frame_size : 4096;
        resetFrame(out_.frame);
        if (encoders <= 0)
            encoders = static_cast<int>(std::min(PodcastDSP::usableCores(), 8u));
        if (!aac_ && encoders > 1)
            sideBySide_ = std::make_unique<SideBySideFrames>(*ctx, encoders);
        if (aac_ && segments.frames > 0)
            segmented_ =
                std::make_unique<SegmentedAAC>(*ctx, settings.encoderQuality == 5, segments, encoders);
    }

    AACSeamCount seams() const { return segmented_ ? segmented_->seams() : AACSeamCount{}; }

    int frameSize() const { return frameSize_; }

    // One codec frame of m <= frameSize() interleaved frames: floats for AAC, the WAV's ints for ALAC.
    template <typename Sample> void send(const Sample* interleaved, int m) {
        const auto write = [this](AVPacket* p) { out_.write(p); };
        if constexpr (std::is_same_v<Sample, float>)
            if (segmented_) {
                segmented_->send(interleaved, m, write);
                pts_ += m;
                return;
            }
        encode(interleaved, m, write);
    }

    void close() {
        if (segmented_ && !segmented_->finish([this](AVPacket* p) { out_.write(p); })) {
            // Under two segments: the one encoder, as the reference does it.
            const std::vector<float>& all = segmented_->buffered();
            const auto write = [this](AVPacket* p) { out_.write(p); };
            const std::int64_t frames = static_cast<std::int64_t>(all.size()) / channels_;
            for (std::int64_t at = 0; at < frames; at += frameSize_)
                encode(all.data() + at * channels_,
                       static_cast<int>(std::min<std::int64_t>(frameSize_, frames - at)), write);
        }
        if (sideBySide_)
            sideBySide_->flush([this](AVPacket* p) { out_.write(p); });
        if (pts_ > 0) {
            out_.send(nullptr);
            if (const int status = av_write_trailer(out_.format); status < 0)
                failAV("Container", status);
        }
        if (const int status = avio_closep(&out_.format->pb); status < 0)
            failAV("Ziel", status);
        out_.opened = false;
        if (pts_ == 0)
            throw PodcastError("Der native Codec lieferte ein unerwartetes Audioformat.");
        checkWritten(to_, channels_, rate_);
    }

  private:
    template <typename Sample, typename Write>
    void encode(const Sample* interleaved, int m, const Write& write) {
        AVFrame* frame = sideBySide_ ? sideBySide_->next(write) : out_.frame;
        resetFrame(frame);
        frame->nb_samples = m;
        if (const int status = av_frame_get_buffer(frame, 0); status < 0)
            failAV("Puffer", status);
        for (int c = 0; c < channels_; ++c) {
            if constexpr (std::is_same_v<Sample, float>) {
                auto* plane = reinterpret_cast<float*>(frame->data[c]);
                for (int j = 0; j < m; ++j)
                    plane[j] = interleaved[static_cast<std::ptrdiff_t>(j) * channels_ + c];
            } else if (bits_ == 16) {
                auto* plane = reinterpret_cast<std::int16_t*>(frame->data[c]);
                for (int j = 0; j < m; ++j)
                    plane[j] = static_cast<std::int16_t>(
                        interleaved[static_cast<std::size_t>(j * channels_ + c)] >> 16);
            } else {
                auto* plane = reinterpret_cast<std::int32_t*>(frame->data[c]);
                for (int j = 0; j < m; ++j)
                    plane[j] = interleaved[static_cast<std::size_t>(j * channels_ + c)];
            }
        }
        frame->pts = serialPts_;
        serialPts_ += m;
        if (!segmented_)
            pts_ = serialPts_;
        if (sideBySide_) {
            sideBySide_->submit(write);
            return;
        }
        out_.send(frame);
        av_frame_unref(frame);
    }

    void resetFrame(AVFrame* frame) {
        frame->format = out_.codec->sample_fmt;
        frame->sample_rate = out_.codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &out_.codec->ch_layout);
    }

    Output out_;
    std::unique_ptr<SideBySideFrames> sideBySide_; // destroyed first: its threads stop before the file goes
    std::unique_ptr<SegmentedAAC> segmented_;
    const bool aac_;
    const int bits_;
    const int channels_;
    const int rate_;
    const std::string to_;
    int frameSize_ = 0;
    std::int64_t pts_ = 0;       // frames sent
    std::int64_t serialPts_ = 0; // frames given to the one encoder
};

constexpr const char* overloaded = "Codec-Eingang übersteuert oder enthält ungültige Samples.";

} // namespace

void writeM4A(const AudioFileSupport::ExportPCM& pcm, const std::string& to,
              const AudioFileSupport::AudioExportSettings& settings,
              const AutopilotCore::PipelineCancellation& cancel, const std::string& temporaryWAV) {
    Platform::Media::quietLibav();
    const int channels = pcm.channels();
    const std::int64_t total = pcm.frames();
    if (settings.format == AudioExportFormat::alac) {
        // The stream quantises as the WAV writer would at `temporaryWAV`, so no WAV is written and read back.
        AudioFileSupport::AudioExportSettings atRate = settings;
        atRate.sampleRate = pcm.sampleRate();
        M4AStream stream(to, atRate, channels, cancel, temporaryWAV);
        std::vector<float> block(static_cast<std::size_t>(blockFrames * channels));
        for (std::int64_t position = 0; position < total; position += blockFrames) {
            const std::int64_t n = std::min(blockFrames, total - position);
            pcm.read(position, n, block.data());
            stream.append(block.data(), n);
        }
        stream.finish();
        return;
    }

    // The file is read a piece at a time, twice: checked before the encoder starts, then encoded in pieces
    // of whole codec frames.
    std::vector<float> piece;
    for (std::int64_t position = 0, n = 0; position < total; position += n) {
        cancel.check();
        n = std::min<std::int64_t>(65536, total - position);
        piece.resize(static_cast<std::size_t>(n * channels));
        pcm.read(position, n, piece.data());
        for (const float x : piece)
            if (!(std::fabs(x) <= 1.0f)) // NaN and infinities fail here too
                throw PodcastError(overloaded);
    }
    M4AFile out(to, settings, channels, pcm.sampleRate());
    const int frameSize = out.frameSize();
    const std::int64_t pieceFrames = std::int64_t{frameSize} * 64;
    piece.resize(static_cast<std::size_t>(pieceFrames * channels));
    for (std::int64_t position = 0; position < total; position += pieceFrames) {
        cancel.check();
        const std::int64_t n = std::min(pieceFrames, total - position);
        pcm.read(position, n, piece.data());
        for (std::int64_t sent = 0; sent < n;) {
            const int m = static_cast<int>(std::min<std::int64_t>(frameSize, n - sent));
            out.send(piece.data() + sent * channels, m);
            sent += m;
        }
    }
    out.close();
}

struct M4AStream::File : M4AFile {
    using M4AFile::M4AFile;
};

M4AStream::M4AStream(const std::string& to, const AudioFileSupport::AudioExportSettings& settings,
                     int channels, const AutopilotCore::PipelineCancellation& cancel,
                     const std::string& ditherPath, int encoders, const AACSegments& segments)
    : channels_(channels), aac_(settings.format == AudioExportFormat::aac), bits_(settings.bits),
      dither_(settings.dither), ditherState_(ZBDitherSeed(ditherPath.c_str())), cancel_(cancel), to_(to) {
    Platform::Media::quietLibav();
    settings.validate();
    if ((settings.format != AudioExportFormat::aac && settings.format != AudioExportFormat::alac) ||
        (channels != 1 && channels != 2))
        throw PodcastError("Codec oder PCM-Format stimmt nicht überein.");
    cancel.check();
    try {
        file_ = std::make_unique<File>(to, settings, channels, settings.sampleRate, encoders, segments);
    } catch (...) {
        Base::FileIO::removeIgnoringErrors(to);
        throw;
    }
}

M4AStream::~M4AStream() {
    if (!finished_) {
        file_.reset();
        Base::FileIO::removeIgnoringErrors(to_);
    }
}

template <typename Sample>
void M4AStream::feed(const Sample* samples, std::size_t count, std::vector<Sample>& pending) {
    const std::size_t frameSamples = static_cast<std::size_t>(file_->frameSize() * channels_);
    std::size_t at = 0;
    if (!pending.empty()) {
        const std::size_t taken = std::min(frameSamples - pending.size(), count);
        pending.insert(pending.end(), samples, samples + taken);
        at = taken;
        if (pending.size() < frameSamples)
            return;
        file_->send(pending.data(), file_->frameSize());
        pending.clear();
    }
    for (; count - at >= frameSamples; at += frameSamples)
        file_->send(samples + at, file_->frameSize());
    pending.insert(pending.end(), samples + at, samples + count);
}

void M4AStream::quantize(const float* samples, std::int64_t frames) {
    ints_.resize(static_cast<std::size_t>(frames * channels_));
    AudioFileSupport::ExportPCM::check(
        ZBQuantizeBlock(samples, static_cast<std::uint64_t>(frames), static_cast<std::uint32_t>(channels_),
                        static_cast<std::uint32_t>(bits_), dither_ ? 1 : 0, &ditherState_, ints_.data()),
        cancel_.handle());
    feed(ints_.data(), ints_.size(), pendingInts_);
}

void M4AStream::append(const float* samples, std::int64_t frames) {
    cancel_.check();
    const std::size_t count = static_cast<std::size_t>(frames * channels_);
    if (!aac_) {
        // The WAV writer's blocks, so that its dither runs as it would through the whole file.
        const std::size_t blockSamples = static_cast<std::size_t>(wavBlockFrames * channels_);
        for (std::size_t at = 0; at < count;) {
            const std::size_t taken = std::min(blockSamples - pendingFloats_.size(), count - at);
            if (pendingFloats_.empty() && taken == blockSamples) {
                quantize(samples + at, wavBlockFrames);
            } else {
                pendingFloats_.insert(pendingFloats_.end(), samples + at, samples + at + taken);
                if (pendingFloats_.size() == blockSamples) {
                    quantize(pendingFloats_.data(), wavBlockFrames);
                    pendingFloats_.clear();
                }
            }
            at += taken;
        }
        return;
    }
    // As the whole file: a non-finite sample anywhere is the export's error, else a sample beyond full
    // scale is the codec's; after one of those nothing more is encoded, only checked.
    std::uint32_t bad = 0;
    bool beyond = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, 4);
        bad |= static_cast<std::uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
        beyond |= !(std::fabs(samples[i]) <= 1.0f);
    }
    if (bad != 0)
        AudioFileSupport::ExportPCM::check(ZBAudioExportBadSample, cancel_.handle());
    overloaded_ = overloaded_ || beyond;
    if (!overloaded_)
        feed(samples, count, pendingFloats_);
}

AACSeamCount M4AStream::seams() const {
    return file_->seams();
}

void M4AStream::finish() {
    cancel_.check();
    if (overloaded_)
        throw PodcastError(overloaded);
    if (!aac_ && !pendingFloats_.empty()) {
        quantize(pendingFloats_.data(), static_cast<std::int64_t>(pendingFloats_.size()) / channels_);
        pendingFloats_.clear();
    }
    if (!pendingFloats_.empty())
        file_->send(pendingFloats_.data(),
                    static_cast<int>(pendingFloats_.size() / static_cast<std::size_t>(channels_)));
    if (!pendingInts_.empty())
        file_->send(pendingInts_.data(),
                    static_cast<int>(pendingInts_.size() / static_cast<std::size_t>(channels_)));
    pendingFloats_.clear();
    pendingInts_.clear();
    file_->close();
    finished_ = true;
}

int aacWindow(const std::uint8_t* data, int size) {
    FrameBits bits(data, size);
    while (!bits.over()) {
        const int id = bits.read(3);
        if (id == 0 || id == 1) {
            bits.read(4); // element_instance_tag
            if (id == 1 && bits.read(1) == 0)
                return -1; // no common_window: each channel has a window of its own
            if (id == 0)
                bits.read(8); // global_gain before the single channel's ics_info
            const int reserved = bits.read(1);
            const int sequence = bits.read(2);
            const int shape = bits.read(1);
            return bits.over() || reserved != 0 ? -1 : sequence << 1 | shape;
        }
        if (id == 4) { // data stream element
            bits.read(4);
            const bool align = bits.read(1) == 1;
            int count = bits.read(8);
            if (count == 255)
                count += bits.read(8);
            if (align)
                bits.align();
            bits.skip(8 * static_cast<std::int64_t>(count));
        } else if (id == 6) { // fill element
            int count = bits.read(4);
            if (count == 15)
                count += bits.read(8) - 1;
            bits.skip(8 * static_cast<std::int64_t>(count));
        } else {
            return -1;
        }
    }
    return -1;
}

} // namespace KorvelPodcast::NativeAudioEncoder
