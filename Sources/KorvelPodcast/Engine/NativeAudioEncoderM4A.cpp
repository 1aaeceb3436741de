// AAC-LC and Apple Lossless in an M4A file. The native "aac" encoder takes planar float in frames of 1024;
// "alac" takes planar 16- or 32-bit integers (24 bits left-justified in 32), read from the engine's WAV so
// that its quantisation and dither are what ALAC stores.

#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcast/Engine/SoundFile.hpp"

#include "AudioCodec/ExportAudio.h"
#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastDSP/SpeechAnalysis.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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
            av_packet_rescale_ts(packet, codec->time_base, format->streams[0]->time_base);
            packet->stream_index = 0;
            status = av_interleaved_write_frame(format, packet);
            if (status < 0)
                failAV("Schreiben", status);
        }
    }
    void send(AVFrame* f) {
        const int status = avcodec_send_frame(codec, f);
        if (status < 0)
            failAV("Encoder", status);
        drain();
    }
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
    M4AFile(const std::string& to, const AudioFileSupport::AudioExportSettings& settings, int channels,
            int rate)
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
        resetFrame();
    }

    int frameSize() const { return frameSize_; }

    // One codec frame of m <= frameSize() interleaved frames: floats for AAC, the WAV's ints for ALAC.
    template <typename Sample> void send(const Sample* interleaved, int m) {
        out_.frame->nb_samples = m;
        if (const int status = av_frame_get_buffer(out_.frame, 0); status < 0)
            failAV("Puffer", status);
        for (int c = 0; c < channels_; ++c) {
            if constexpr (std::is_same_v<Sample, float>) {
                auto* plane = reinterpret_cast<float*>(out_.frame->data[c]);
                for (int j = 0; j < m; ++j)
                    plane[j] = interleaved[static_cast<std::ptrdiff_t>(j) * channels_ + c];
            } else if (bits_ == 16) {
                auto* plane = reinterpret_cast<std::int16_t*>(out_.frame->data[c]);
                for (int j = 0; j < m; ++j)
                    plane[j] = static_cast<std::int16_t>(
                        interleaved[static_cast<std::size_t>(j * channels_ + c)] >> 16);
            } else {
                auto* plane = reinterpret_cast<std::int32_t*>(out_.frame->data[c]);
                for (int j = 0; j < m; ++j)
                    plane[j] = interleaved[static_cast<std::size_t>(j * channels_ + c)];
            }
        }
        out_.frame->pts = pts_;
        pts_ += m;
        out_.send(out_.frame);
        av_frame_unref(out_.frame);
        resetFrame();
    }

    void close() {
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
    void resetFrame() {
        out_.frame->format = out_.codec->sample_fmt;
        out_.frame->sample_rate = out_.codec->sample_rate;
        av_channel_layout_copy(&out_.frame->ch_layout, &out_.codec->ch_layout);
    }

    Output out_;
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
    const bool aac = settings.format == AudioExportFormat::aac;
    const int channels = pcm.channels();
    const std::int64_t total = pcm.frames();

    SoundFile source;
    if (aac) {
        ZBSpeechSignalResult scan{};
        const std::int64_t count = total * channels;
        if (!ZBAnalyzeSpeechSignal(pcm.samples(), count, &scan, cancel.handle()) ||
            scan.invalidSamples != 0 || !(scan.peak <= 1.0)) {
            cancel.check();
            throw PodcastError(overloaded);
        }
    } else {
        AudioFileSupport::AudioExportSettings wav = settings;
        wav.format = AudioExportFormat::wav;
        pcm.write(temporaryWAV, wav, 0, cancel.handle());
        source.file = sf_open(temporaryWAV.c_str(), SFM_READ, &source.info);
        if (source.file == nullptr)
            throw PodcastError(std::string("Audiodatei konnte nicht gelesen werden: ") +
                               sf_strerror(nullptr));
    }

    M4AFile out(to, settings, channels, pcm.sampleRate());
    const int frameSize = out.frameSize();
    std::vector<int> ints(static_cast<std::size_t>(blockFrames * channels));
    for (std::int64_t position = 0; position < total;) {
        cancel.check();
        const std::int64_t n = std::min(blockFrames, total - position);
        if (source.file != nullptr && sf_readf_int(source.file, ints.data(), n) != n)
            throw PodcastError("PCM-Vorbereitung ist unvollständig.");
        for (std::int64_t k = 0; k < n;) {
            const int m = static_cast<int>(std::min<std::int64_t>(frameSize, n - k));
            if (aac)
                out.send(pcm.samples() + (position + k) * channels, m);
            else
                out.send(ints.data() + k * channels, m);
            k += m;
        }
        position += n;
    }
    out.close();
}

struct M4AStream::File : M4AFile {
    using M4AFile::M4AFile;
};

M4AStream::M4AStream(const std::string& to, const AudioFileSupport::AudioExportSettings& settings,
                     int channels, const AutopilotCore::PipelineCancellation& cancel,
                     const std::string& ditherPath)
    : channels_(channels), aac_(settings.format == AudioExportFormat::aac), bits_(settings.bits),
      dither_(settings.dither), ditherState_(ZBDitherSeed(ditherPath.c_str())), cancel_(cancel), to_(to) {
    settings.validate();
    if ((settings.format != AudioExportFormat::aac && settings.format != AudioExportFormat::alac) ||
        (channels != 1 && channels != 2))
        throw PodcastError("Codec oder PCM-Format stimmt nicht überein.");
    cancel.check();
    try {
        file_ = std::make_unique<File>(to, settings, channels, settings.sampleRate);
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
