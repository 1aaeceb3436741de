/*
 * Decodes the picture track of an opened movie and hands out BGRA pictures, either the one on
 * screen at a given time or simply the following one. Packets go from the demuxer through the
 * decoder into `decoded`, then by pointer swaps into `ahead` and `current`, and convert() turns
 * `current` into a VideoFrame. frame() decides between decoding on and seeking, while next()
 * continues from wherever the last call stopped. Both share one read position, that of the asset's
 * format context, so calls have to follow one another.
 */
#include "Platform/Media/MovieFrameReader.hpp"

#include "Platform/Media/ImageOps.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieAsset.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <vector>

namespace Platform::Media {

namespace {
// 0: as many as libav chooses for the machine.
std::atomic<int> decoderThreads{0};
} // namespace

// Negative counts become 0. A reader copies the number in its constructor, so a change reaches
// only readers made afterwards. Relaxed order is enough because no other data is published with
// it.
void MovieFrameReader::setDecoderThreads(int threads) {
    decoderThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

// The asset, format, stream and decoder pointers are borrowed; contexts, packet, frames and
// scalers are owned here. The MovieAsset must therefore outlive the reader and must not be moved
// meanwhile, as `asset` points at the object itself.
struct MovieFrameReader::Codec {
    MovieAsset* asset = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    const AVCodec* decoder = nullptr;
    int threads = 0;
    AVCodecContext* context = nullptr; // allocated with the decoder's open
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* current = nullptr; // the picture last handed out or passed over
    AVFrame* ahead = nullptr;   // decoded after `current`, not yet shown
    bool hasCurrent = false;
    bool hasAhead = false;
    // `demuxed` means no more packets will be read, `drained` that the decoder has also been told
    // so. Only a seek clears them.
    bool demuxed = false;
    bool drained = false;
    // One scaler for each band, kept from picture to picture so that an unchanged size and format
    // reuses it.
    std::vector<SwsContext*> bandScalers;
    int outputWidth = 0;
    int outputHeight = 0;
    std::int64_t frameStep = 1; // one picture in stream units, when a packet states none
    PictureColour lastColour;

    // Also runs when the reader's constructor throws halfway. The free functions accept null, so
    // whatever was allocated by then is released.
    ~Codec() {
        for (SwsContext* context : bandScalers)
            sws_freeContext(context);
        av_frame_free(&ahead);
        av_frame_free(&current);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }

    std::int64_t pts(const AVFrame* f) const {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }
    // The end is exclusive: a picture at 1024 lasting 512 covers 1024 to 1535.
    std::int64_t end(const AVFrame* f) const {
        return pts(f) + (f->pkt_duration > 0 ? f->pkt_duration : frameStep);
    }

    // Opens the decoder; a refusal leaves none, so that the next packet tries again.
    void open() {
        context = avcodec_alloc_context3(decoder);
        if (!context)
            throw MediaError::ffmpeg(AVERROR(ENOMEM), "Bildspur öffnen");
        int status = avcodec_parameters_to_context(context, stream->codecpar);
        if (status >= 0) {
            // Time base and thread count must be set before avcodec_open2, which sets the decoder
            // up from them.
            context->pkt_timebase = stream->time_base;
            context->thread_count = threads;
            status = avcodec_open2(context, decoder, nullptr);
        }
        if (status < 0) {
            // This also sets `context` back to null, which is how decode() knows that it still has
            // to open a decoder.
            avcodec_free_context(&context);
            throw MediaError::ffmpeg(status, "Bildspur öffnen");
        }
    }

    // The next decoded picture into `decoded`; false at the end of the stream.
    bool decode() {
        // The decoder is asked first and fed only when it wants more, so one packet may yield no
        // picture or several, and none is lost.
        for (;;) {
            // Before the first packet there is no decoder to ask.
            const int got = context ? avcodec_receive_frame(context, decoded) : AVERROR(EAGAIN);
            if (got == 0)
                return true;
            if (got == AVERROR_EOF)
                return false;
            if (got != AVERROR(EAGAIN))
                throw MediaError::ffmpeg(got, "Bild decodieren");
            // The track had no packet from here on, so no decoder was opened and there is nothing
            // to drain.
            if (demuxed && !context)
                return false;
            if (demuxed) {
                if (drained)
                    return false;
                drained = true;
                // The null packet starts draining: pictures held back for reordering come out on
                // the next rounds, until AVERROR_EOF.
                avcodec_send_packet(context, nullptr);
                continue;
            }
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF) {
                demuxed = true;
                continue;
            }
            if (read < 0) {
                // A cancelled job must surface as an error; treated as the end, it would look like
                // a shorter movie.
                if (asset->interrupted())
                    throw MediaError::ffmpeg(read, "Bild lesen");
                demuxed = true; // a damaged tail ends the picture like its end
                continue;
            }
            if (packet->stream_index == stream->index) {
                if (!context) {
                    try {
                        open();
                    } catch (const MediaError&) {
                        // The packet is reused by the next av_read_frame, so its data is released
                        // before the error leaves.
                        av_packet_unref(packet);
                        throw;
                    }
                }
                const int sent = avcodec_send_packet(context, packet);
                // Invalid data in one packet is passed over and reading goes on, so a damaged spot
                // costs its own pictures and not the rest of the track.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                    throw MediaError::ffmpeg(sent, "Bild decodieren");
            }
            av_packet_unref(packet);
        }
    }

    // The following picture becomes `current`; false at the end.
    bool advance() {
        // A picture that forward() decoded but did not show comes first, otherwise next() would
        // skip it.
        if (hasAhead) {
            std::swap(current, ahead);
            hasAhead = false;
            hasCurrent = true;
            return true;
        }
        if (!decode())
            return false;
        // The frames are allocated once and only their pointers change places; the unref then
        // releases the picture that was current before.
        std::swap(current, decoded);
        av_frame_unref(decoded);
        hasCurrent = true;
        return true;
    }

    // Decodes up to the picture holding ts; `current` is that picture (or the last before the end).
    void forward(std::int64_t ts) {
        // If the first picture after a seek already starts later than ts, the loop below does not
        // run and that picture is the answer.
        if (!hasCurrent && !advance())
            throw MediaError::ffmpeg(AVERROR_INVALIDDATA, "Bild decodieren");
        // With pictures of 512 units and ts 1100, those at 0 and 512 are passed over and the one
        // at 1024 stays, as it ends at 1536.
        while (end(current) <= ts) {
            if (!hasAhead) {
                // At the end of the stream `current` is left alone, so a time past the end shows
                // the last picture.
                if (!decode())
                    return;
                std::swap(ahead, decoded);
                av_frame_unref(decoded);
                hasAhead = true;
            }
            if (pts(ahead) > ts)
                return; // a gap in the stamps: the earlier picture stays on screen
            std::swap(current, ahead);
            hasAhead = false;
        }
    }

    // Goes to a keyframe at or before ts, since later pictures can only be decoded from there;
    // forward() covers the rest. If libav refuses, it falls back to the start of the track.
    void seek(std::int64_t ts) {
        const int status = av_seek_frame(format, stream->index, ts, AVSEEK_FLAG_BACKWARD);
        if (status < 0)
            av_seek_frame(format, stream->index,
                          stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time,
                          AVSEEK_FLAG_BACKWARD);
        // Drops pictures held from the old position and lets a drained decoder take packets again.
        if (context)
            avcodec_flush_buffers(context);
        // The frames may still hold old pictures; the cleared flags are what makes them count as
        // absent.
        hasCurrent = hasAhead = demuxed = drained = false;
    }

    // The matrix and range the picture was coded with: the frame's own tags, else the stream's, else
    // what an untagged camera means (601 below 720 lines, 709 from there on), as players read them.
    PictureColour colourOf(const AVFrame* f) const {
        const AVCodecParameters* par = stream->codecpar;
        const auto format = static_cast<AVPixelFormat>(f->format);
        PictureColour c;
        AVColorSpace space = f->colorspace != AVCOL_SPC_UNSPECIFIED ? f->colorspace : par->color_space;
        // The result selects swscale's coefficients, so only the matrices listed here pass
        // through, and anything else is replaced by a default.
        switch (space) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC:
        case AVCOL_SPC_SMPTE240M:
        case AVCOL_SPC_BT709:
            break;
        case AVCOL_SPC_BT2020_CL: // swscale has no constant-luminance path; its matrix is the nearest
        case AVCOL_SPC_BT2020_NCL:
            space = AVCOL_SPC_BT2020_NCL;
            break;
        default:
            // Either side is enough: an untagged 1280 x 544 picture counts as BT.709 despite its
            // few lines.
            space = f->height >= 720 || f->width >= 1280 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            break;
        }
        c.matrix = static_cast<int>(space);
        const AVColorRange range = f->color_range != AVCOL_RANGE_UNSPECIFIED ? f->color_range : par->color_range;
        // The YUVJ formats imply full range by themselves, even where no tag says so.
        c.fullRange = range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                      format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
                      format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
        // Unlike the matrix, primaries and transfer get no default: unspecified stays unspecified.
        c.primaries = static_cast<int>(f->color_primaries != AVCOL_PRI_UNSPECIFIED ? f->color_primaries
                                                                                    : par->color_primaries);
        c.transfer = static_cast<int>(f->color_trc != AVCOL_TRC_UNSPECIFIED ? f->color_trc : par->color_trc);
        return c;
    }

    VideoFrame convert(const AVFrame* f) {
        // Each side is decided on its own: 0 or less keeps the picture's own width or height.
        const int width = outputWidth > 0 ? outputWidth : f->width;
        const int height = outputHeight > 0 ? outputHeight : f->height;
        const auto format = static_cast<AVPixelFormat>(f->format);
        if (width <= 0 || height <= 0 || width > MovieAsset::maximumSide ||
            height > MovieAsset::maximumSide || f->width <= 0 || f->height <= 0)
            throw MediaError::ffmpeg(AVERROR_INVALIDDATA, "Bild umwandeln");
        const AVPixFmtDescriptor* description = av_pix_fmt_desc_get(format);
        const PictureColour colour = colourOf(f);
        lastColour = colour;
        const int* matrix = sws_getCoefficients(colour.matrix);
        // swscale writes every pixel, alpha included (255 for a picture without one).
        VideoFrame frame = VideoFrame::make(width, height, false);
        // Unscaled pictures convert in row bands, each through its own context, on the row pool; a band
        // starts on a chroma row so that every band reads whole chroma rows.
        const int chromaStep = description ? 1 << description->log2_chroma_h : 1;
        // Scaling needs source rows from beyond a band's edge, so only unscaled pictures are
        // split. Palette and bitstream formats are left whole too.
        const bool banded = width == f->width && height == f->height && description &&
                            !(description->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
                            height >= 256;
        // Each band gets about 128 rows or more: 256 rows make 2 bands, 1080 rows make 8.
        const int bands = banded ? std::min(8, height / 128) : 1;
        // At the picture's own size the chroma is read as ffmpeg's own conversion reads it (bicubic, shared
        // across a pixel pair): with full chroma interpolation 10-bit 4:2:0 and 4:2:2 pictures came out at
        // 32 dB against ffmpeg's. Scaled pictures keep the softer, cheaper bilinear path.
        const int flags =
            width == f->width && height == f->height ? SWS_BICUBIC : SWS_BILINEAR | SWS_FULL_CHR_H_INT;
        if (bandScalers.size() < static_cast<std::size_t>(bands))
            bandScalers.resize(static_cast<std::size_t>(bands), nullptr);
        std::vector<int> starts(static_cast<std::size_t>(bands) + 1);
        // For 1080 rows, 8 bands and a chroma step of 2, the starts are 0, 134, 270, 404 and so
        // on. The last entry is the height itself, so no row is left over.
        for (int k = 0; k <= bands; ++k)
            starts[k] = k == bands ? height : height * k / bands / chromaStep * chromaStep;
        // All contexts are prepared here, one after the other, so the parallel part below only
        // uses them and each band touches its own.
        for (int k = 0; k < bands; ++k) {
            const int rows = banded ? starts[k + 1] - starts[k] : f->height;
            SwsContext*& context = bandScalers[k];
            context = sws_getCachedContext(context, f->width, rows, format, width, banded ? rows : height,
                                           AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
            if (!context)
                throw MediaError::ffmpeg(AVERROR(EINVAL), "Bild umwandeln");
            // The source range follows the picture, the output is full range. The last three
            // values are neutral: brightness 0, contrast and saturation 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(context, matrix, colour.fullRange ? 1 : 0, matrix, 1, 0, 1 << 16,
                                     1 << 16);
        }
        const auto convertBand = [&](int k) {
            const int first = banded ? starts[k] : 0;
            const std::uint8_t* source[4] = {};
            for (int p = 0; p < 4; ++p) {
                if (!f->data[p])
                    continue;
                // Only planes 1 and 2 of a non-RGB format are subsampled; an alpha plane has full
                // height. A band starting at row 134 of a 4:2:0 picture reads chroma from row 67.
                const bool chroma =
                    description && (p == 1 || p == 2) && !(description->flags & AV_PIX_FMT_FLAG_RGB);
                source[p] = f->data[p] +
                            static_cast<std::ptrdiff_t>(chroma ? first / chromaStep : first) * f->linesize[p];
            }
            std::uint8_t* planes[4] = {frame.row(first), nullptr, nullptr, nullptr};
            int strides[4] = {static_cast<int>(frame.stride), 0, 0, 0};
            // Each band is a whole picture to its context, so the slice starts at 0 and the offset
            // lies in the plane pointers.
            sws_scale(bandScalers[k], source, f->linesize, 0, banded ? starts[k + 1] - first : f->height,
                      planes, strides);
        };
        if (bands == 1)
            convertBand(0);
        else
            parallelRows(bands, [&](int a, int b) {
                for (int k = a; k < b; ++k)
                    convertBand(k);
            });
        frame.opaque = !(description && (description->flags & AV_PIX_FMT_FLAG_ALPHA));
        // Colours are multiplied by alpha here, after the conversion: 200 at alpha 128 becomes
        // 100. Opaque pictures skip the loop, as alpha 255 would change nothing.
        if (!frame.opaque) {
            for (int y = 0; y < height; ++y) {
                std::uint8_t* p = frame.row(y);
                for (int x = 0; x < width; ++x, p += 4) {
                    const unsigned a = p[3];
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
                }
            }
        }
        const AVRational base = stream->time_base;
        // Seconds on the stream's own clock; a track's start time is not subtracted.
        frame.time = static_cast<double>(pts(f)) * base.num / base.den;
        frame.duration = static_cast<double>(end(f) - pts(f)) * base.num / base.den;
        return frame;
    }
};

MovieFrameReader::MovieFrameReader(MovieAsset& asset, DecoderOpening opening)
    : codec_(std::make_unique<Codec>()) {
    Codec& c = *codec_;
    c.asset = &asset;
    c.format = asset.context();
    // Comes before streamIndex is used, so a movie without a picture track ends in an error and
    // not in a bad index.
    if (!asset.videoTrack() || !asset.videoTrack()->decodable)
        throw MediaError::ffmpeg(AVERROR_DECODER_NOT_FOUND, "Bildspur öffnen");
    c.stream = c.format->streams[asset.videoTrack()->streamIndex];
    // The demuxer drops the other tracks' packets itself. These flags and the read position belong
    // to the asset's context, so a second reader on the same asset would disturb this one.
    for (unsigned i = 0; i < c.format->nb_streams; ++i)
        c.format->streams[i]->discard =
            static_cast<int>(i) == c.stream->index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    c.decoder = avcodec_find_decoder(c.stream->codecpar->codec_id);
    c.threads = decoderThreads.load(std::memory_order_relaxed);
    c.packet = av_packet_alloc();
    c.decoded = av_frame_alloc();
    c.current = av_frame_alloc();
    c.ahead = av_frame_alloc();
    if (!c.decoder || !c.packet || !c.decoded || !c.current || !c.ahead)
        throw MediaError::ffmpeg(AVERROR(ENOMEM), "Bildspur öffnen");
    // Otherwise decode() opens it at the track's first packet, and a refusal is thrown from
    // frame() or next() instead of here.
    if (opening == DecoderOpening::atOnce)
        c.open();
    const AVRational rate =
        c.stream->avg_frame_rate.num > 0 ? c.stream->avg_frame_rate : c.stream->r_frame_rate;
    // At 25 pictures per second and a time base of 1/12800 the step is 512. It is at least 1, so
    // that a picture never has zero length and forward() can tell its end from its start.
    if (rate.num > 0 && rate.den > 0)
        c.frameStep =
            std::max<std::int64_t>(1, av_rescale_q(1, AVRational{rate.den, rate.num}, c.stream->time_base));
    // Puts the reader at the track's start, so next() works without a frame() call before it.
    c.seek(c.stream->start_time == AV_NOPTS_VALUE ? 0 : c.stream->start_time);
}

MovieFrameReader::~MovieFrameReader() = default;

void MovieFrameReader::setOutputSize(int width, int height) {
    codec_->outputWidth = width;
    codec_->outputHeight = height;
}

// Gives the picture on screen at t, which usually starts before t. Asking again for a time within
// the current picture decodes nothing, but converts it again.
VideoFrame MovieFrameReader::frame(MediaTime t) {
    Codec& c = *codec_;
    const AVRational base = c.stream->time_base;
    if (!t.numeric() || base.num <= 0)
        throw MediaError::ffmpeg(AVERROR(EINVAL), "Bild suchen");
    // The stream unit holding t: floor(t × den / (timescale × num)).
    const __int128 scaled = static_cast<__int128>(t.value) * base.den;
    const __int128 unit = static_cast<__int128>(t.timescale) * base.num;
    // Division truncates towards zero, so negative times need the correction: -1/2 s at 1/25 is
    // -25 / 2, truncated to -12 and lowered to -13.
    __int128 q = scaled / unit;
    if (scaled % unit != 0 && (scaled < 0) != (unit < 0))
        --q;
    const std::int64_t ts = static_cast<std::int64_t>(q);
    // Close ahead: decode on; anything else seeks. Two seconds cover a camera's keyframe distance.
    const std::int64_t near = av_rescale_q(2, AVRational{1, 1}, base);
    // A time before the current picture always seeks, since decoding only runs forwards.
    const bool sequential = c.hasCurrent && c.pts(c.current) <= ts && ts < c.end(c.current) + near;
    if (!sequential)
        c.seek(ts);
    c.forward(ts);
    if (!c.hasCurrent)
        throw MediaError::ffmpeg(AVERROR_INVALIDDATA, "Bild decodieren");
    return c.convert(c.current);
}

// Follows the picture last shown by either call, so frame(t) and then next() steps on from t.
// Pictures come in the decoder's output order, without regard to gaps in their stamps.
std::optional<VideoFrame> MovieFrameReader::next() {
    Codec& c = *codec_;
    if (!c.advance())
        return std::nullopt;
    return c.convert(c.current);
}

// Set by convert(), so it describes the last picture converted and holds the defaults before the
// first.
PictureColour MovieFrameReader::colour() const { return codec_->lastColour; }

} // namespace Platform::Media
