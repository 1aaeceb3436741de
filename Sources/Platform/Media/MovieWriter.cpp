/*
 * Encodes BGRA pictures and interleaved float sound and muxes both into one file as they arrive.
 * The constructor tries the settings on short-lived encoders; start() builds the lasting ones,
 * writes the header and sets up the colour conversion, and must succeed before pictures are
 * appended. appendVideo() converts a picture band by band and sends it, while appendAudio()
 * collects samples until a full encoder block is there; after each send, State::write() moves the
 * finished packets into the muxer. finish() flushes the encoders and closes the file. The libav
 * objects live in State, whose destructor frees them however far the writer got, and failures
 * leave as MediaError.
 */
#include "Platform/Media/MovieWriter.hpp"

#include "Platform/Media/ImageOps.hpp"
#include "Platform/Media/LibavLog.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::Media {

namespace {

constexpr const char* unsupportedVideo =
    "Videocodec, Datenrate oder Auflösung wird auf diesem Computer nicht unterstützt.";
constexpr const char* unsupportedAudio = "Audioformat für Videoexport wird nicht unterstützt.";
constexpr const char* notWritable = "Videodatei kann nicht geschrieben werden.";
constexpr const char* refused = "Video-Encoder hat einen Bild-/Audioblock abgelehnt.";
constexpr const char* notFinished = "Video-Encoder konnte den Container nicht abschließen.";

// The writer's own checks pass AVERROR(EINVAL) or AVERROR(ENOMEM) here, so a caller sees the same
// shape of error whether libav or this code refused.
MediaError error(int averror, const char* description) {
    return MediaError("FFmpeg", averror, description, MediaError::ffmpegCause(averror));
}

const char* encoderName(MovieCodec codec) {
    switch (codec) {
    case MovieCodec::h264:
        return "libx264";
    case MovieCodec::hevc:
        return "libx265";
    case MovieCodec::prores422:
        return "prores_ks";
    }
    return "libx264";
}

// Owns a probe's context for one scope, so the constructor can throw without leaking it.
struct CodecContext {
    AVCodecContext* context = nullptr;
    ~CodecContext() { avcodec_free_context(&context); }
};

} // namespace

// Members are filled step by step in start(), so a null pointer means that step was not reached.
// Errors may be thrown between any two steps; cleanup relies on the destructor alone.
struct MovieWriter::State {
    std::string path;
    MovieWriterSettings settings;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    std::vector<SwsContext*> scalers; // one per row band
    std::vector<int> bandStarts;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // Keyed by pts because packets can leave the encoder in decoding order, not in the order the
    // pictures went in. An entry lives from appendVideo() until its packet comes out.
    std::map<std::int64_t, std::int64_t> durations; // picture pts → its duration, for the packets
    std::vector<float> pending;                     // interleaved samples short of one audio frame
    std::int64_t audioFed = 0;                      // samples sent to the encoder
    // The latest end of any picture so far, not the sum of durations, so gaps between pictures
    // count.
    std::int64_t videoEnd = 0;                      // 1/240000 s
    bool headerWritten = false;
    bool finished = false;

    ~State() {
        for (SwsContext* scaler : scalers)
            sws_freeContext(scaler);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // avformat_free_context does not close the file, so pb is closed first. After a successful
        // finish() pb is already null and this close is skipped. No trailer is written here: a
        // writer destroyed before finish() leaves a file without its index.
        if (format != nullptr) {
            if (format->pb != nullptr)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    bool mp4() const { return settings.container == MovieContainer::mp4; }

    // A configured, unopened picture encoder and the options it opens with.
    AVCodecContext* makeVideo(AVDictionary** options) const {
        // Looked up by name, since a lookup by codec id could return a different encoder that does
        // not know the preset and profile options set below.
        const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(settings.codec));
        if (codec == nullptr)
            throw error(AVERROR_ENCODER_NOT_FOUND, unsupportedVideo);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (c == nullptr)
            throw error(AVERROR(ENOMEM), unsupportedVideo);
        c->width = settings.width;
        c->height = settings.height;
        // As many threads as the encoder finds useful (libavcodec's default is one).
        c->thread_count = 0;
        // One tick is 1/240000 s, the unit appendVideo() takes, so pts values reach the encoder
        // unconverted. At 25 fps a picture lasts 9600 ticks, at 30000/1001 fps 8008.
        c->time_base = AVRational{1, static_cast<int>(videoTimescale)};
        c->framerate = AVRational{settings.rateNumerator, settings.rateDenominator};
        c->sample_aspect_ratio = AVRational{1, 1};
        // These tags only describe the picture; the matching conversion is set up in start() with
        // sws_setColorspaceDetails. Change both together, and describePicture() too, or players
        // will show wrong colours.
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        if (settings.codec == MovieCodec::prores422) {
            c->pix_fmt = AV_PIX_FMT_YUV422P10LE;
            av_dict_set(options, "profile", "standard", 0);
        } else {
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            const double bits = settings.bitrateMbps * 1'000'000;
            // 16 Mbit/s becomes 16000000. A NaN, infinite, zero or negative rate becomes 0, since
            // casting a non-finite double to an integer is undefined.
            c->bit_rate = std::isfinite(bits) && bits > 0 ? static_cast<std::int64_t>(bits) : 0;
            const double fps = double(settings.rateNumerator) / double(settings.rateDenominator);
            // Two seconds of pictures, rounded down so that the interval never exceeds them: 25
            // fps gives 50, 30000/1001 fps gives 59. The division relies on the constructor having
            // refused a denominator of 0.
            c->gop_size = static_cast<int>(std::floor(2 * fps));
            if (settings.codec == MovieCodec::h264) {
                av_dict_set(options, "preset", x264Preset, 0);
            } else {
                av_dict_set(options, "preset", x265Preset, 0);
                // x265 writes to stderr whatever av_log says.
                av_dict_set(options, "x265-params", "log-level=error", 0);
            }
        }
        return c;
    }

    AVCodecContext* makeAudio() const {
        // The sound format follows the picture codec, not the container: ProRes gets PCM, the
        // others AAC.
        const bool pcm = settings.codec == MovieCodec::prores422;
        const AVCodec* codec = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_S24LE : AV_CODEC_ID_AAC);
        if (codec == nullptr)
            throw error(AVERROR_ENCODER_NOT_FOUND, unsupportedAudio);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (c == nullptr)
            throw error(AVERROR(ENOMEM), unsupportedAudio);
        c->sample_rate = audioRate;
        av_channel_layout_default(&c->ch_layout, 2);
        c->time_base = AVRational{1, audioRate};
        if (pcm) {
            // The 24-bit PCM encoder takes 32-bit samples and keeps their upper 24 bits;
            // sendSound() fills them to suit.
            c->sample_fmt = AV_SAMPLE_FMT_S32;
            c->bits_per_raw_sample = 24;
        } else {
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->bit_rate = settings.audioBitrateKbps * 1000;
        }
        return c;
    }

    // For contexts opened without options to clean up. The picture encoder is opened by hand
    // instead, because its dictionary has to be freed before an error is thrown.
    static void open(AVCodecContext* c, AVDictionary** options, const char* description) {
        const int opened = avcodec_open2(c, c->codec, options);
        if (opened < 0)
            throw error(opened, description);
    }

    // Takes out whatever packets the encoder has ready. It has to run after each send: an encoder
    // with a full output queue answers the next avcodec_send_frame with EAGAIN, which the callers
    // treat as a refusal.
    void write(AVCodecContext* c, AVStream* stream) {
        for (;;) {
            const int got = avcodec_receive_packet(c, packet);
            // EAGAIN means the encoder wants more input first; EOF comes once it has been flushed
            // by finish(). Both are normal ends of this loop.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got < 0)
                throw error(got, refused);
            if (c == video) {
                // The lookup must come before the rescaling below, while packet->pts still has the
                // value appendVideo() stored. A packet without an entry keeps the duration the
                // encoder gave it.
                auto known = durations.find(packet->pts);
                if (known != durations.end()) {
                    packet->duration = known->second;
                    durations.erase(known);
                }
            }
            // The muxer may replace a stream's time base while writing the header, so the target
            // is read from the stream each time and not assumed to equal the encoder's.
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (written < 0)
                throw error(written, notWritable);
        }
    }

    // Sends the first `frames` stereo frames of pending as one block. The caller guarantees that
    // pending holds at least 2 * frames values.
    void sendSound(int frames) {
        // The encoder may still hold the previous block, so the frame lets go of it and gets a new
        // buffer. Unreferencing also resets the fields, which is why they are all set again.
        av_frame_unref(sound);
        sound->nb_samples = frames;
        sound->format = audio->sample_fmt;
        sound->sample_rate = audioRate;
        av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        if (av_frame_get_buffer(sound, 0) < 0)
            throw error(AVERROR(ENOMEM), refused);
        // The AAC encoder wants one plane per channel, so the interleaved pairs are split; PCM
        // stays interleaved.
        if (audio->sample_fmt == AV_SAMPLE_FMT_FLTP) {
            auto* left = reinterpret_cast<float*>(sound->data[0]);
            auto* right = reinterpret_cast<float*>(sound->data[1]);
            for (int i = 0; i < frames; ++i) {
                left[i] = pending[2 * std::size_t(i)];
                right[i] = pending[2 * std::size_t(i) + 1];
            }
        } else {
            // 24 bits in the upper bytes of 32; a 24-bit source comes back exactly.
            auto* out = reinterpret_cast<std::int32_t*>(sound->data[0]);
            for (int i = 0; i < 2 * frames; ++i) {
                // The upper limit is one step below 1.0: 1.0 itself would scale to 8388608, which
                // does not fit in signed 24 bits and would turn negative in the shift. For example
                // 0.5 becomes 4194304 and, shifted, 1073741824. A NaN becomes silence.
                const double v = std::clamp(double(pending[std::size_t(i)]), -1.0, 8388607.0 / 8388608.0);
                const double scaled = std::isfinite(v) ? std::nearbyint(v * 8388608.0) : 0;
                // The shift is done unsigned so that negative samples keep their bit pattern
                // without shifting a negative number.
                out[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int32_t(scaled)) << 8);
            }
        }
        // Sound time is counted in samples from 0, in the encoder's 1/48000 s time base. Blocks
        // follow each other without gaps; a pause has to be appended as silence.
        sound->pts = audioFed;
        audioFed += frames;
        pending.erase(pending.begin(), pending.begin() + 2 * std::ptrdiff_t(frames));
        const int sent = avcodec_send_frame(audio, sound);
        if (sent < 0)
            throw error(sent, refused);
        write(audio, audioStream);
    }

    // Size, format and the BT.709 tags of the picture frame (lost whenever it is unreferenced).
    void describePicture() {
        picture->format = video->pix_fmt;
        picture->width = video->width;
        picture->height = video->height;
        picture->color_primaries = AVCOL_PRI_BT709;
        picture->color_trc = AVCOL_TRC_BT709;
        picture->colorspace = AVCOL_SPC_BT709;
        picture->color_range = AVCOL_RANGE_MPEG;
    }

    // PCM encoders report a frame size of 0 because they take blocks of any length; 1024 frames,
    // about 21 ms, is used then.
    int audioFrameSize() const { return audio->frame_size > 0 ? audio->frame_size : 1024; }
};

MovieWriter::MovieWriter(std::string path, MovieWriterSettings settings) : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->settings = settings;
    // Checked before makeVideo(), which divides by the rate's denominator.
    if (settings.width < 2 || settings.height < 2 || settings.width > 16384 || settings.height > 16384 ||
        settings.rateNumerator <= 0 || settings.rateDenominator <= 0)
        throw error(AVERROR(EINVAL), unsupportedVideo);
    // Encoders may accept their settings and refuse them only on opening (x265 below 16 pixels), so the
    // probe opens them now, before anything is written.
    quietLibav();
    {
        // avcodec_open2 leaves entries it did not use in the dictionary, so it is freed in either
        // case, ahead of the throw.
        AVDictionary* options = nullptr;
        CodecContext probe{state_->makeVideo(&options)};
        const int opened = avcodec_open2(probe.context, probe.context->codec, &options);
        av_dict_free(&options);
        if (opened < 0)
            throw error(opened, unsupportedVideo);
    }
    if (settings.audio) {
        CodecContext probe{state_->makeAudio()};
        State::open(probe.context, nullptr, unsupportedAudio);
    }
}

MovieWriter::~MovieWriter() = default;

void MovieWriter::start() {
    State& s = *state_;
    const char* container = s.mp4() ? "mp4" : "mov";
    int made = avformat_alloc_output_context2(&s.format, nullptr, container, nullptr);
    if (made < 0 || s.format == nullptr)
        throw error(made < 0 ? made : AVERROR(ENOMEM), notWritable);

    AVDictionary* options = nullptr;
    s.video = s.makeVideo(&options);
    // Such containers keep the codec headers in the file's index instead of in the stream. The
    // flag only works when set before the encoder is opened.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(s.video, s.video->codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        throw error(opened, unsupportedVideo);
    s.videoStream = avformat_new_stream(s.format, nullptr);
    if (s.videoStream == nullptr)
        throw error(AVERROR(ENOMEM), notWritable);
    // Copied after opening, because the encoder produces its header data (extradata) only then.
    avcodec_parameters_from_context(s.videoStream->codecpar, s.video);
    s.videoStream->time_base = s.video->time_base;
    s.videoStream->avg_frame_rate = s.video->framerate;
    // Set after avcodec_parameters_from_context, which would overwrite the tag.
    if (s.settings.codec == MovieCodec::hevc)
        s.videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (s.settings.audio) {
        s.audio = s.makeAudio();
        if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
            s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        State::open(s.audio, nullptr, unsupportedAudio);
        s.audioStream = avformat_new_stream(s.format, nullptr);
        if (s.audioStream == nullptr)
            throw error(AVERROR(ENOMEM), notWritable);
        avcodec_parameters_from_context(s.audioStream->codecpar, s.audio);
        s.audioStream->time_base = s.audio->time_base;
    }

    // Made first, readable by its owner only like every file of a session: libav's own open would take
    // the umask's mode, and it keeps the mode of a file that is there.
    if (const int made = ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        made >= 0) {
        (void)::fchmod(made, 0600);
        ::close(made);
    }
    // "file:" keeps a colon in the name from choosing another protocol.
    const std::string url = "file:" + s.path;
    const int file = avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (file < 0)
        throw error(file, notWritable);
    // The file was opened apart from the format context, so the context has to be told its name:
    // with faststart the muxer opens the file again by this url to move the media data behind the
    // index. The context owns the copy and frees it.
    s.format->url = av_strdup(url.c_str());
    AVDictionary* muxing = nullptr;
    av_dict_set(&muxing, "video_track_timescale", std::to_string(videoTimescale).c_str(), 0);
    if (s.settings.faststart)
        av_dict_set(&muxing, "movflags", "+faststart", 0);
    const int header = avformat_write_header(s.format, &muxing);
    av_dict_free(&muxing);
    if (header < 0)
        throw error(header, notWritable);
    // From here on finish() may write a trailer; libavformat does not allow one without a
    // successful header.
    s.headerWritten = true;

    s.picture = av_frame_alloc();
    s.sound = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.picture == nullptr || s.sound == nullptr || s.packet == nullptr)
        throw error(AVERROR(ENOMEM), notWritable);
    s.describePicture();
    // The conversion runs in row bands on the row pool, each band through its own context; a band starts
    // on an even row so that 4:2:0 chroma rows are never split.
    const int height = s.video->height;
    // One band for each full 128 rows, at least 1 and at most 8: 200 rows give 1 band, 720 give 5,
    // 1080 give 8.
    const int bands = std::max(1, std::min(8, height / 128));
    // Holds bands + 1 entries, so band k covers rows bandStarts[k] up to bandStarts[k + 1]. At
    // 1080 rows the starts are 0, 134, 270, 404 and so on; the last entry is the full height,
    // unrounded, so no row is lost.
    for (int k = 0; k <= bands; ++k)
        s.bandStarts.push_back(k == bands ? height : height * k / bands / 2 * 2);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    for (int k = 0; k < bands; ++k) {
        // Bands can differ in height (134 and 136 rows at 1080), so each context is created for
        // its own row count.
        const int rows = s.bandStarts[std::size_t(k) + 1] - s.bandStarts[std::size_t(k)];
        SwsContext* scaler = sws_getContext(s.video->width, rows, AV_PIX_FMT_BGRA, s.video->width, rows,
                                            s.video->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            throw error(AVERROR(ENOMEM), unsupportedVideo);
        s.scalers.push_back(scaler);
        // Full-range BGRA in, limited-range BT.709 out. Brightness stays at 0, and contrast and
        // saturation at 1.0, written as 16.16 fixed point.
        sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
}

void MovieWriter::appendVideo(const VideoFrame& frame, std::int64_t pts, std::int64_t duration) {
    State& s = *state_;
    // The scalers were built for exactly this size; another one would read or write outside the
    // buffers.
    if (frame.empty() || frame.width != s.video->width || frame.height != s.video->height)
        throw error(AVERROR(EINVAL), refused);
    // The encoder may still hold the last picture; a fresh buffer when it does.
    if (av_frame_make_writable(s.picture) < 0 || s.picture->data[0] == nullptr) {
        av_frame_unref(s.picture);
        s.describePicture();
        if (av_frame_get_buffer(s.picture, 0) < 0)
            throw error(AVERROR(ENOMEM), refused);
    }
    // 4:2:0 has half as many chroma rows as luma rows, 4:2:2 as many. A band starting at row 134
    // thus starts at chroma row 67 in the first case and 134 in the second.
    const int chromaShift = s.video->pix_fmt == AV_PIX_FMT_YUV420P ? 1 : 0;
    // Safe to run for several bands at once, since each has its own context and writes rows no
    // other band touches.
    const auto convert = [&](int k) {
        const int first = s.bandStarts[std::size_t(k)];
        const int rows = s.bandStarts[std::size_t(k) + 1] - first;
        const std::uint8_t* source[1] = {frame.row(first)};
        const int stride[1] = {static_cast<int>(frame.stride)};
        std::uint8_t* planes[4] = {};
        for (int p = 0; p < 3; ++p)
            planes[p] =
                s.picture->data[p] +
                static_cast<std::ptrdiff_t>(p == 0 ? first : first >> chromaShift) * s.picture->linesize[p];
        // The slice starts at row 0 because the context knows only its own band; the pointers
        // already carry the offset.
        sws_scale(s.scalers[std::size_t(k)], source, stride, 0, rows, planes, s.picture->linesize);
    };
    const int bands = static_cast<int>(s.scalers.size());
    if (bands == 1)
        convert(0);
    else
        parallelRows(bands, [&](int a, int b) {
            for (int k = a; k < b; ++k)
                convert(k);
        });
    s.picture->pts = pts;
    s.picture->pkt_duration = duration;
    // Stored before the send, since the packet for this picture may come out in the write() below.
    // A second picture with the same pts replaces a duration still waiting.
    s.durations[pts] = duration;
    s.videoEnd = std::max(s.videoEnd, pts + duration);
    const int sent = avcodec_send_frame(s.video, s.picture);
    if (sent < 0)
        throw error(sent, refused);
    s.write(s.video, s.videoStream);
}

// Does nothing for a movie without a sound track, so callers need not check the setting.
void MovieWriter::appendAudio(const float* samples, std::int64_t frames) {
    State& s = *state_;
    if (s.audio == nullptr || frames <= 0)
        return;
    s.pending.insert(s.pending.end(), samples, samples + 2 * frames);
    // With blocks of 1024, 2500 appended frames send two blocks and leave 452 in pending for the
    // next call or for finish().
    const int size = s.audioFrameSize();
    while (s.pending.size() >= 2 * std::size_t(size))
        s.sendSound(size);
}

double MovieWriter::videoSeconds() const {
    return double(state_->videoEnd) / double(videoTimescale);
}

// Includes samples still waiting in pending, so the result does not jump in steps of a block.
double MovieWriter::audioSeconds() const {
    return double(state_->audioFed + std::int64_t(state_->pending.size() / 2)) / audioRate;
}

// A repeated call after success does nothing.
void MovieWriter::finish() {
    State& s = *state_;
    if (s.finished)
        return;
    if (!s.headerWritten)
        throw error(AVERROR(EINVAL), notFinished);
    // A null frame tells the encoder that no more input follows, so it releases the pictures it
    // was holding back. No picture can be sent after this.
    int sent = avcodec_send_frame(s.video, nullptr);
    if (sent < 0)
        throw error(sent, notFinished);
    s.write(s.video, s.videoStream);
    if (s.audio != nullptr) {
        // The remainder is shorter than a block, which the encoder accepts only as the last one;
        // it therefore has to precede the null frame.
        if (!s.pending.empty())
            s.sendSound(static_cast<int>(s.pending.size() / 2));
        sent = avcodec_send_frame(s.audio, nullptr);
        if (sent < 0)
            throw error(sent, notFinished);
        s.write(s.audio, s.audioStream);
    }
    // Comes after both encoders are drained, since the index must list every packet; it also
    // writes out packets still queued for interleaving.
    const int trailer = av_write_trailer(s.format);
    if (trailer < 0)
        throw error(trailer,
                    trailer == AVERROR(EFBIG) || trailer == AVERROR(ENOSPC) ? notWritable : notFinished);
    // Closing flushes the last buffered bytes, so a full disk may show up only here. finished is
    // set after that, and only when the close succeeded.
    const int closed = avio_closep(&s.format->pb);
    if (closed < 0)
        throw error(closed, notWritable);
    s.finished = true;
}

} // namespace Platform::Media
