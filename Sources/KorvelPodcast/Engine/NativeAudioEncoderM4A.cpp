// AAC-LC and Apple Lossless in an M4A file. The native "aac" encoder takes planar float in frames of 1024;
// "alac" takes planar 16- or 32-bit integers (24 bits left-justified in 32), read from the engine's WAV so
// that its quantisation and dither are what ALAC stores.

#include "KorvelPodcast/Engine/NativeAudioEncoder.hpp"
#include "KorvelPodcast/Engine/SoundFile.hpp"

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
            throw PodcastError("Codec-Eingang übersteuert oder enthält ungültige Samples.");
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

    Output out;
    if (const int status = avformat_alloc_output_context2(&out.format, nullptr, "ipod", to.c_str());
        status < 0 || out.format == nullptr)
        failAV("Container", status < 0 ? status : AVERROR_UNKNOWN);
    const AVCodec* codec = avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_ALAC);
    if (codec == nullptr)
        throw PodcastError("FFmpeg lieferte keinen Encoder für dieses Format.");
    AVStream* stream = avformat_new_stream(out.format, nullptr);
    out.codec = avcodec_alloc_context3(codec);
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    if (stream == nullptr || out.codec == nullptr || out.frame == nullptr || out.packet == nullptr)
        throw PodcastError("Codec-Puffer fehlt.");
    AVCodecContext* ctx = out.codec;
    ctx->sample_rate = pcm.sampleRate();
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->time_base = AVRational{1, pcm.sampleRate()};
    if (aac) {
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->bit_rate = static_cast<std::int64_t>(settings.bitrate) * 1000;
        ctx->profile = FF_PROFILE_AAC_LOW;
        av_opt_set(ctx->priv_data, "aac_coder", settings.encoderQuality == 5 ? "fast" : "twoloop", 0);
    } else {
        ctx->sample_fmt = settings.bits == 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P;
        ctx->bits_per_raw_sample = settings.bits;
    }
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int status = avcodec_open2(ctx, codec, nullptr); status < 0)
        failAV("Encoder", status);
    if (const int status = avcodec_parameters_from_context(stream->codecpar, ctx); status < 0)
        failAV("Encoder", status);
    stream->time_base = ctx->time_base;
    if (const int status = avio_open(&out.format->pb, to.c_str(), AVIO_FLAG_WRITE); status < 0)
        failAV("Ziel", status);
    out.opened = true;
    if (const int status = avformat_write_header(out.format, nullptr); status < 0)
        failAV("Container", status);

    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 4096;
    out.frame->format = ctx->sample_fmt;
    out.frame->sample_rate = ctx->sample_rate;
    av_channel_layout_copy(&out.frame->ch_layout, &ctx->ch_layout);
    std::vector<int> ints(static_cast<std::size_t>(blockFrames * channels));
    std::int64_t pts = 0;
    for (std::int64_t position = 0; position < total;) {
        cancel.check();
        const std::int64_t n = std::min(blockFrames, total - position);
        if (source.file != nullptr && sf_readf_int(source.file, ints.data(), n) != n)
            throw PodcastError("PCM-Vorbereitung ist unvollständig.");
        for (std::int64_t k = 0; k < n;) {
            const int m = static_cast<int>(std::min<std::int64_t>(frameSize, n - k));
            out.frame->nb_samples = m;
            if (const int status = av_frame_get_buffer(out.frame, 0); status < 0)
                failAV("Puffer", status);
            for (int c = 0; c < channels; ++c) {
                if (aac) {
                    auto* plane = reinterpret_cast<float*>(out.frame->data[c]);
                    const float* from = pcm.samples() + (position + k) * channels + c;
                    for (int j = 0; j < m; ++j)
                        plane[j] = from[static_cast<std::ptrdiff_t>(j) * channels];
                } else if (settings.bits == 16) {
                    auto* plane = reinterpret_cast<std::int16_t*>(out.frame->data[c]);
                    for (int j = 0; j < m; ++j)
                        plane[j] = static_cast<std::int16_t>(
                            ints[static_cast<std::size_t>((k + j) * channels + c)] >> 16);
                } else {
                    auto* plane = reinterpret_cast<std::int32_t*>(out.frame->data[c]);
                    for (int j = 0; j < m; ++j)
                        plane[j] = ints[static_cast<std::size_t>((k + j) * channels + c)];
                }
            }
            out.frame->pts = pts;
            pts += m;
            out.send(out.frame);
            av_frame_unref(out.frame);
            out.frame->format = ctx->sample_fmt;
            out.frame->sample_rate = ctx->sample_rate;
            av_channel_layout_copy(&out.frame->ch_layout, &ctx->ch_layout);
            k += m;
        }
        position += n;
    }
    if (total > 0) {
        out.send(nullptr);
        if (const int status = av_write_trailer(out.format); status < 0)
            failAV("Container", status);
    }
    if (const int status = avio_closep(&out.format->pb); status < 0)
        failAV("Ziel", status);
    out.opened = false;
    if (total == 0)
        throw PodcastError("Der native Codec lieferte ein unerwartetes Audioformat.");
    checkWritten(to, channels, pcm.sampleRate());
}

} // namespace KorvelPodcast::NativeAudioEncoder
