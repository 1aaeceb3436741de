// black-frame OUT.mov: writes the one-frame black movie that compositions stretch over their length
// (16 × 16 pixels, H.264, one picture of 1/25 s).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Turns a libav status into text on stderr and returns 1, so main can use it directly as its exit
// code; wrong usage exits with 2 instead.
int fail(const char* what, int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    std::fprintf(stderr, "black-frame: %s: %s\n", what, text);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: black-frame AUSGABE.mov\n");
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    // The container is named explicitly, so the extension of the argument does not decide the
    // format.
    int status = avformat_alloc_output_context2(&format, nullptr, "mov", argv[1]);
    if (status < 0)
        return fail("Ausgabe anlegen", status);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return fail("H.264-Encoder", AVERROR_ENCODER_NOT_FOUND);
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = 16;
    encoder->height = 16;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 25};
    encoder->framerate = AVRational{25, 1};
    encoder->gop_size = 1;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = AVCOL_SPC_BT709;
    // Must be set before avcodec_open2: the encoder then puts its parameter sets into extradata,
    // which avcodec_parameters_from_context copies for the file header.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    // These are libx264's own options. With the fallback encoder, entries it does not know stay in
    // the dictionary and do not make the open fail.
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "x264-params", "log-level=error", 0);
    status = avcodec_open2(encoder, codec, &options);
    av_dict_free(&options);
    if (status < 0)
        return fail("Encoder öffnen", status);
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    if ((status = avio_open(&format->pb, argv[1], AVIO_FLAG_WRITE)) < 0)
        return fail("Datei öffnen", status);
    if ((status = avformat_write_header(format, nullptr)) < 0)
        return fail("Kopf schreiben", status);

    AVFrame* frame = av_frame_alloc();
    frame->width = 16;
    frame->height = 16;
    frame->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(frame, 0);
    // Row by row, because linesize may be padded beyond 16 bytes. Luma 16 is black in the limited
    // range declared above.
    for (int y = 0; y < 16; ++y)
        std::memset(frame->data[0] + y * frame->linesize[0], 16, 16);
    // 4:2:0 halves both chroma dimensions, 16 to 8; 128 is neutral, so no tint.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < 8; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], 128, 8);
    frame->pts = 0;
    AVPacket* packet = av_packet_alloc();
    // The null second input flushes the encoder, which may hold the picture back until told that
    // no more follow.
    for (AVFrame* input : {frame, static_cast<AVFrame*>(nullptr)}) {
        if ((status = avcodec_send_frame(encoder, input)) < 0)
            return fail("Bild codieren", status);
        while (avcodec_receive_packet(encoder, packet) == 0) {
            packet->duration = 1;
            // avformat_write_header may replace the stream's time base. With 1/12800, for example,
            // a duration of 1 tick at 1/25 becomes 512.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if ((status = av_interleaved_write_frame(format, packet)) < 0)
                return fail("Paket schreiben", status);
        }
    }
    if ((status = av_write_trailer(format)) < 0)
        return fail("Abschluss schreiben", status);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // avformat_free_context does not close the file, so this has to come first, and after the
    // trailer is written.
    avio_closep(&format->pb);
    avformat_free_context(format);
    return 0;
}
