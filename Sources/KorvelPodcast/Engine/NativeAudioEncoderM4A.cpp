// AAC-LC and Apple Lossless in an M4A file. The native "aac" encoder takes planar float in frames of 1024;
// "alac" takes planar 16- or 32-bit integers (24 bits left-justified in 32), quantised and dithered as the
// engine's WAV writer does, so that its samples are what ALAC stores. ALAC codes every frame on its own, so
// its frames are encoded by several encoders at once and written in order: the file one encoder writes.

#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"

#include "AudioCodec/ExportAudio.h"
#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/SideBySide.hpp"
#include "PodcastDSP/SpeechAnalysis.h"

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
    // ALAC frames go to `encoders` encoders side by side (0: one per usable core, at most 8).
    M4AFile(const std::string& to, const AudioFileSupport::AudioExportSettings& settings, int channels,
            int rate, int encoders = 0)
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
            ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
            ctx->bit_rate = static_cast<std::int64_t>(settings.bitrate) * 1000;
            ctx->profile = FF_PROFILE_AAC_LOW;
            av_opt_set(ctx->priv_data, "aac_coder", settings.encoderQuality == 5 ? "fast" : "twoloop", 0);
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
    }

    int frameSize() const { return frameSize_; }

    // One codec frame of m <= frameSize() interleaved frames: floats for AAC, the WAV's ints for ALAC.
    template <typename Sample> void send(const Sample* interleaved, int m) {
        const auto write = [this](AVPacket* p) { out_.write(p); };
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
        frame->pts = pts_;
        pts_ += m;
        if (sideBySide_) {
            sideBySide_->submit(write);
            return;
        }
        out_.send(frame);
        av_frame_unref(frame);
    }

    void close() {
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
    void resetFrame(AVFrame* frame) {
        frame->format = out_.codec->sample_fmt;
        frame->sample_rate = out_.codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &out_.codec->ch_layout);
    }

    Output out_;
    std::unique_ptr<SideBySideFrames> sideBySide_; // destroyed first: its threads stop before the file goes
    const bool aac_;
    const int bits_;
    const int channels_;
    const int rate_;
    const std::string to_;
    int frameSize_ = 0;
    std::int64_t pts_ = 0;
};

constexpr const char* overloaded = "Codec-Eingang übersteuert oder enthält ungültige Samples.";

} // namespace

void writeM4A(const AudioFileSupport::ExportPCM& pcm, const std::string& to,
              const AudioFileSupport::AudioExportSettings& settings,
              const AutopilotCore::PipelineCancellation& cancel, const std::string& temporaryWAV) {
    const int channels = pcm.channels();
    const std::int64_t total = pcm.frames();
    if (settings.format == AudioExportFormat::alac) {
        // The stream quantises as the WAV writer would at `temporaryWAV`, so no WAV is written and read back.
        AudioFileSupport::AudioExportSettings atRate = settings;
        atRate.sampleRate = pcm.sampleRate();
        M4AStream stream(to, atRate, channels, cancel, temporaryWAV);
        for (std::int64_t position = 0; position < total; position += blockFrames)
            stream.append(pcm.samples() + position * channels, std::min(blockFrames, total - position));
        stream.finish();
        return;
    }

    ZBSpeechSignalResult scan{};
    if (!ZBAnalyzeSpeechSignal(pcm.samples(), total * channels, &scan, cancel.handle()) ||
        scan.invalidSamples != 0 || !(scan.peak <= 1.0)) {
        cancel.check();
        throw PodcastError(overloaded);
    }
    M4AFile out(to, settings, channels, pcm.sampleRate());
    const int frameSize = out.frameSize();
    for (std::int64_t position = 0; position < total;) {
        cancel.check();
        const int m = static_cast<int>(std::min<std::int64_t>(frameSize, total - position));
        out.send(pcm.samples() + position * channels, m);
        position += m;
    }
    out.close();
}

struct M4AStream::File : M4AFile {
    using M4AFile::M4AFile;
};

M4AStream::M4AStream(const std::string& to, const AudioFileSupport::AudioExportSettings& settings,
                     int channels, const AutopilotCore::PipelineCancellation& cancel,
                     const std::string& ditherPath, int encoders)
    : channels_(channels), aac_(settings.format == AudioExportFormat::aac), bits_(settings.bits),
      dither_(settings.dither), ditherState_(ZBDitherSeed(ditherPath.c_str())), cancel_(cancel), to_(to) {
    settings.validate();
    if ((settings.format != AudioExportFormat::aac && settings.format != AudioExportFormat::alac) ||
        (channels != 1 && channels != 2))
        throw PodcastError("Codec oder PCM-Format stimmt nicht überein.");
    cancel.check();
    try {
        file_ = std::make_unique<File>(to, settings, channels, settings.sampleRate, encoders);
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

} // namespace KorvelPodcast::NativeAudioEncoder
