/*
 * Encodes a short tone to AAC with the ffmpeg command and decodes it twice, once by the command
 * itself and once through libavcodec with PCMReadWindow placing each buffer. The samples must
 * match exactly over the expected length, so a frame shifted, dropped or repeated at a buffer
 * border fails the test. The ffmpeg command must be installed.
 */
#include "PodcastCore/Sync/PCMReadWindow.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using PodcastCore::PCMReadWindow;

namespace {

std::vector<float> ffmpegDecode(const std::string& path) {
    const std::string bytes =
        TestSupport::commandOutput("ffmpeg -v error -i '" + path + "' -f f32le -ac 1 -");
    // The output is raw mono floats without a header, so the byte count alone gives the sample
    // count.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// Decodes through libavcodec and places every buffer with the read window, as the app's media readers do.
std::vector<float> windowDecode(const std::string& path, std::int64_t expected) {
    AVFormatContext* format = nullptr;
    EXPECT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, stream->codecpar);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    // Stream timestamps need not start at 0. Subtracting the origin puts a frame stamped with the
    // stream's start time on output frame 0.
    const std::int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    std::vector<float> output(static_cast<std::size_t>(expected), 0.0f);
    std::int64_t written = 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            const std::int64_t p =
                av_rescale_q(frame->pts - origin, stream->time_base, AVRational{1, context->sample_rate});
            // Both trims are 0, so the timestamp, the frames written so far and the expected
            // length alone decide what is copied.
            const PCMReadWindow window(p, frame->nb_samples, 0, 0, written, expected);
            // The AAC decoder returns planar floats and the tone is mono, so plane 0 holds all the
            // samples.
            const float* data = reinterpret_cast<const float*>(frame->extended_data[0]);
            for (std::int64_t i = 0; i < window.count; ++i)
                output[static_cast<std::size_t>(window.outputStart + i)] = data[window.sourceOffset + i];
            // The next window needs this position to skip frames that are already written.
            written = window.outputStart + window.count;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index)
            avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        drain();
    }
    // A null packet starts draining, so frames the decoder still holds come out in the last
    // drain().
    avcodec_send_packet(context, nullptr);
    drain();
    // A decode that ends early then shows up as a wrong size instead of trailing zeros.
    output.resize(static_cast<std::size_t>(written));
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return output;
}

TEST(PCMReadWindowDecode, AnAACFileReadThroughTheWindowEqualsFFmpegsOwnDecode) {
    TestSupport::TempFolder folder;
    const std::string path = folder / "a.m4a";
    ASSERT_EQ(
        std::system(
            ("ffmpeg -v error -f lavfi -i sine=f=997:d=5:sample_rate=48000 -c:a aac '" + path + "'").c_str()),
        0);
    const auto reference = ffmpegDecode(path);
    // ffmpeg writes the encoder's padding at the end too; the window stops at the expected length.
    ASSERT_GE(reference.size(), 240'000u);
    // 5 seconds at 48'000 Hz are 240'000 frames. The size check on the reference also keeps
    // std::equal from reading past its end.
    const auto decoded = windowDecode(path, 240'000);
    ASSERT_EQ(decoded.size(), 240'000u);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.begin()));
}

} // namespace
