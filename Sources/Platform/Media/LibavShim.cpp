/*
 * Defines libav's functions under their own names and forwards each call to the real function,
 * found by name in shared libraries that `libav` opens on demand. One macro list drives this: it
 * is expanded first into indices, then into the table of names to look up, then into the
 * forwarding definitions, so index and table row agree by construction. av_strerror, av_log and
 * av_vlog are written by hand after the list. When the libraries cannot be opened, a call gives a
 * failure value or does nothing, so callers meet an ordinary libav failure.
 */
#include "Platform/Media/LibavShim.hpp"

#include "Base/LibraryOnDemand.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <type_traits>

// Every libav function the code calls: the library it is in, its return type, name, parameters and the
// arguments that forward them. The compiler holds each line against libav's own declaration.
// clang-format off
#define BRISOLETTE_LIBAV_FUNCTIONS \
    LIBAV(Util, int, av_channel_layout_compare, (const AVChannelLayout* chl, \
          const AVChannelLayout* chl1), (chl, chl1)) \
    LIBAV(Util, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src)) \
    LIBAV(Util, void, av_channel_layout_default, (AVChannelLayout* ch_layout, int nb_channels), \
          (ch_layout, nb_channels)) \
    LIBAV(Util, void, av_channel_layout_uninit, (AVChannelLayout* channel_layout), (channel_layout)) \
    LIBAV(Util, void, av_dict_free, (AVDictionary** m), (m)) \
    LIBAV(Util, int, av_dict_set, (AVDictionary** pm, const char* key, const char* value, int flags), \
          (pm, key, value, flags)) \
    LIBAV(Format, int, av_find_best_stream, (AVFormatContext* ic, enum AVMediaType type, \
          int wanted_stream_nb, int related_stream, const AVCodec** decoder_ret, int flags), (ic, type, \
          wanted_stream_nb, related_stream, decoder_ret, flags)) \
    LIBAV(Format, const AVInputFormat *, av_find_input_format, (const char* short_name), (short_name)) \
    LIBAV(Util, AVFrame *, av_frame_alloc, (), ()) \
    LIBAV(Util, void, av_frame_free, (AVFrame** frame), (frame)) \
    LIBAV(Util, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align)) \
    LIBAV(Util, int, av_frame_make_writable, (AVFrame* frame), (frame)) \
    LIBAV(Util, void, av_frame_unref, (AVFrame* frame), (frame)) \
    LIBAV(Util, void, av_free, (void* ptr), (ptr)) \
    LIBAV(Util, void, av_freep, (void* ptr), (ptr)) \
    LIBAV(Util, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat sample_fmt), \
          (sample_fmt)) \
    LIBAV(Format, int, av_interleaved_write_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt)) \
    LIBAV(Util, void, av_log_set_level, (int level), (level)) \
    LIBAV(Util, void *, av_malloc, (size_t size), (size)) \
    LIBAV(Util, int, av_match_list, (const char* name, const char* list, char separator), (name, list, \
          separator)) \
    LIBAV(Util, void, av_max_alloc, (size_t max), (max)) \
    LIBAV(Util, const AVOption *, av_opt_find, (void* obj, const char* name, const char* unit, \
          int opt_flags, int search_flags), (obj, name, unit, opt_flags, search_flags)) \
    LIBAV(Util, int, av_opt_set, (void* obj, const char* name, const char* val, int search_flags), (obj, \
          name, val, search_flags)) \
    LIBAV(Codec, AVPacket *, av_packet_alloc, (), ()) \
    LIBAV(Codec, void, av_packet_free, (AVPacket** pkt), (pkt)) \
    LIBAV(Codec, void, av_packet_move_ref, (AVPacket* dst, AVPacket* src), (dst, src)) \
    LIBAV(Codec, void, av_packet_rescale_ts, (AVPacket* pkt, AVRational tb_src, AVRational tb_dst), (pkt, \
          tb_src, tb_dst)) \
    LIBAV(Codec, void, av_packet_unref, (AVPacket* pkt), (pkt)) \
    LIBAV(Util, const AVPixFmtDescriptor *, av_pix_fmt_desc_get, (enum AVPixelFormat pix_fmt), (pix_fmt)) \
    LIBAV(Format, int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt)) \
    LIBAV(Util, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq)) \
    LIBAV(Util, int, av_sample_fmt_is_planar, (enum AVSampleFormat sample_fmt), (sample_fmt)) \
    LIBAV(Format, int, av_seek_frame, (AVFormatContext* s, int stream_index, int64_t timestamp, \
          int flags), (s, stream_index, timestamp, flags)) \
    LIBAV(Util, char *, av_strdup, (const char* s), (s)) \
    LIBAV(Format, uint8_t *, av_stream_get_side_data, (const AVStream* stream, \
          enum AVPacketSideDataType type, size_t* size), (stream, type, size)) \
    LIBAV(Format, int, av_write_trailer, (AVFormatContext* s), (s)) \
    LIBAV(Codec, AVCodecContext *, avcodec_alloc_context3, (const AVCodec* codec), (codec)) \
    LIBAV(Codec, const AVCodec *, avcodec_find_decoder, (enum AVCodecID id), (id)) \
    LIBAV(Codec, const AVCodec *, avcodec_find_encoder, (enum AVCodecID id), (id)) \
    LIBAV(Codec, const AVCodec *, avcodec_find_encoder_by_name, (const char* name), (name)) \
    LIBAV(Codec, void, avcodec_flush_buffers, (AVCodecContext* avctx), (avctx)) \
    LIBAV(Codec, void, avcodec_free_context, (AVCodecContext** avctx), (avctx)) \
    LIBAV(Codec, const char *, avcodec_get_name, (enum AVCodecID id), (id)) \
    LIBAV(Codec, int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, \
          AVDictionary** options), (avctx, codec, options)) \
    LIBAV(Codec, int, avcodec_parameters_from_context, (AVCodecParameters* par, \
          const AVCodecContext* codec), (par, codec)) \
    LIBAV(Codec, int, avcodec_parameters_to_context, (AVCodecContext* codec, \
          const AVCodecParameters* par), (codec, par)) \
    LIBAV(Codec, int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame)) \
    LIBAV(Codec, int, avcodec_receive_packet, (AVCodecContext* avctx, AVPacket* avpkt), (avctx, avpkt)) \
    LIBAV(Codec, int, avcodec_send_frame, (AVCodecContext* avctx, const AVFrame* frame), (avctx, frame)) \
    LIBAV(Codec, int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt)) \
    LIBAV(Format, AVFormatContext *, avformat_alloc_context, (), ()) \
    LIBAV(Format, int, avformat_alloc_output_context2, (AVFormatContext** ctx, \
          const AVOutputFormat* oformat, const char* format_name, const char* filename), (ctx, oformat, \
          format_name, filename)) \
    LIBAV(Format, void, avformat_close_input, (AVFormatContext** s), (s)) \
    LIBAV(Format, int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options), (ic, \
          options)) \
    LIBAV(Format, void, avformat_free_context, (AVFormatContext* s), (s)) \
    LIBAV(Format, int, avformat_index_get_entries_count, (const AVStream* st), (st)) \
    LIBAV(Format, AVStream *, avformat_new_stream, (AVFormatContext* s, const AVCodec* c), (s, c)) \
    LIBAV(Format, int, avformat_open_input, (AVFormatContext** ps, const char* url, \
          const AVInputFormat* fmt, AVDictionary** options), (ps, url, fmt, options)) \
    LIBAV(Format, int, avformat_write_header, (AVFormatContext* s, AVDictionary** options), (s, options)) \
    LIBAV(Format, AVIOContext *, avio_alloc_context, (unsigned char* buffer, int buffer_size, \
          int write_flag, void* opaque, int (*read_packet)(void* opaque, uint8_t* buf, int buf_size), \
          int (*write_packet)(void* opaque, uint8_t* buf, int buf_size), int64_t (*seek)(void* opaque, \
          int64_t offset, int whence)), (buffer, buffer_size, write_flag, opaque, read_packet, \
          write_packet, seek)) \
    LIBAV(Format, int, avio_closep, (AVIOContext** s), (s)) \
    LIBAV(Format, void, avio_context_free, (AVIOContext** s), (s)) \
    LIBAV(Format, int, avio_open, (AVIOContext** s, const char* url, int flags), (s, url, flags)) \
    LIBAV(Resample, int, swr_alloc_set_opts2, (struct SwrContext** ps, AVChannelLayout* out_ch_layout, \
          enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout* in_ch_layout, \
          enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void* log_ctx), (ps, \
          out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, \
          log_offset, log_ctx)) \
    LIBAV(Resample, int, swr_convert, (struct SwrContext* s, uint8_t** out, int out_count, \
          const uint8_t** in, int in_count), (s, out, out_count, in, in_count)) \
    LIBAV(Resample, void, swr_free, (struct SwrContext** s), (s)) \
    LIBAV(Resample, int, swr_get_out_samples, (struct SwrContext* s, int in_samples), (s, in_samples)) \
    LIBAV(Resample, int, swr_init, (struct SwrContext* s), (s)) \
    LIBAV(Resample, int64_t, swr_next_pts, (struct SwrContext* s, int64_t pts), (s, pts)) \
    LIBAV(Scale, void, sws_freeContext, (struct SwsContext* swsContext), (swsContext)) \
    LIBAV(Scale, struct SwsContext *, sws_getCachedContext, (struct SwsContext* context, int srcW, \
          int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, \
          int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param), (context, srcW, \
          srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param)) \
    LIBAV(Scale, const int *, sws_getCoefficients, (int colorspace), (colorspace)) \
    LIBAV(Scale, struct SwsContext *, sws_getContext, (int srcW, int srcH, enum AVPixelFormat srcFormat, \
          int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, \
          SwsFilter* dstFilter, const double* param), (srcW, srcH, srcFormat, dstW, dstH, dstFormat, \
          flags, srcFilter, dstFilter, param)) \
    LIBAV(Scale, int, sws_scale, (struct SwsContext* c, const uint8_t* const srcSlice[], \
          const int srcStride[], int srcSliceY, int srcSliceH, uint8_t* const dst[], \
          const int dstStride[]), (c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride)) \
    LIBAV(Scale, int, sws_setColorspaceDetails, (struct SwsContext* c, const int inv_table[4], \
          int srcRange, const int table[4], int dstRange, int brightness, int contrast, int saturation), \
          (c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation))
// clang-format on

namespace Platform::Media::Libav {

namespace {

// The values are positions in the list of file names given to `libav`, so both must keep the same
// order: Codec is 3 and the fourth name is libavcodec. A new library needs its enumerator before
// libraryCount, which sizes that list, and after the libraries it depends on.
enum Library { Util, Resample, Scale, Codec, Format, libraryCount };

// Row numbers into the lookup table of `libav`: the first entry of the list,
// av_channel_layout_compare, gets 0, the next one 1, and so on. Both come from the same list, so
// entries can be added or moved there without touching either.
enum Function {
// The suffix keeps the enumerator apart from the function. A bare av_log_set_level in this
// namespace would hide libav's declaration, and decltype(&av_log_set_level) below would no longer
// name a function type. The parentheses around parameters and arguments keep their commas from
// splitting an entry into more than five macro arguments.
#define LIBAV(library, result, name, parameters, arguments) name##_index,
    BRISOLETTE_LIBAV_FUNCTIONS
#undef LIBAV
        av_strerror_index,
    // The two handwritten indices must stand in the same order as the two handwritten rows that
    // end the table, av_strerror before av_vlog. Swapped on one side only, each call would go
    // through the other function's address with the wrong signature. av_log has no index because
    // it goes through av_vlog.
    av_vlog_index,
    functionCount
};

// Our texts report every failure, so libav prints only its errors (an AAC encoder otherwise ends every export
// with lines of "Qavg").
const char* quieten(const std::array<void*, functionCount>& found) {
    // Uses the address just found, not the plain name: av_log_set_level by name is the forwarder
    // defined further down, which would go back to `libav` in the middle of its opening. The
    // pointer type is taken from libav's header, so the cast follows that declaration.
    reinterpret_cast<decltype(&av_log_set_level)>(found[av_log_set_level_index])(AV_LOG_ERROR);
    return nullptr;
}

// In dependency order, so each opens with the ones it needs already mapped.
Base::LibraryOnDemand<libraryCount, functionCount> libav{
    {
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    },
    {{
#define LIBAV(library, result, name, parameters, arguments) {#name, library},
        BRISOLETTE_LIBAV_FUNCTIONS
#undef LIBAV
        {"av_strerror", Util},
        {"av_vlog", Util},
    }},
    unavailableText,
    quieten};

// What a call gives when libav could not be opened: the result of a failed call of that kind.
template <typename R> R unavailable() {
    // AVERROR negates the errno value, on Linux -79 for ELIBACC, so callers that test for a result
    // below zero take their error path. The match is on the exact type: avcodec_get_name gives an
    // empty string that can be read without a null check, while the char * of av_strdup and the
    // enum results fall through to Base::emptyResult. It has to be `if constexpr`, since returning
    // "" would not compile where R is int.
    if constexpr (std::is_same_v<R, int>)
        return AVERROR(ELIBACC);
    else if constexpr (std::is_same_v<R, const char*>)
        return "";
    else
        return Base::emptyResult<R>();
}

} // namespace

// Stands after the unnamed namespace closes, because names inside that one cannot be linked from
// other files; `libav` itself stays private to this one.
BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libav)

} // namespace Platform::Media::Libav

using namespace Platform::Media::Libav;

extern "C" {

// The library argument goes unused here, as the table row already holds it. For av_frame_alloc the
// entry supplies AVFrame * as result, two empty pairs of parentheses, and unavailable<AVFrame *>()
// as the value for a failed opening. The using directive above makes `libav`, the indices and
// unavailable() visible at global scope.
#define LIBAV(library, result, name, parameters, arguments)                                                  \
    BRISOLETTE_FORWARD_ON_DEMAND(libav, result, name, parameters, arguments, unavailable<result>())
// A libav function newly called elsewhere in the program needs an entry in the list, since only
// listed names get a forwarder here.
BRISOLETTE_LIBAV_FUNCTIONS
#undef LIBAV

// libav's English text, or the German cause for every code once libav could not be opened.
int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
    // Not in the list because a bare error code would not be enough: callers print the buffer, so
    // it has to be filled even without libav.
    if (auto forward = libav.function<decltype(&av_strerror)>(av_strerror_index))
        return forward(errnum, errbuf, errbuf_size);
    // With a size of 0, errbuf_size - 1 would wrap round to the largest size_t and the copy would
    // run past the buffer.
    if (errbuf_size > 0) {
        std::strncpy(errbuf, unavailableText, errbuf_size - 1);
        // strncpy writes no terminator when the text fills the space: with a size of 8 it copies
        // up to 7 characters, and this puts the zero at index 7.
        errbuf[errbuf_size - 1] = '\0';
    }
    // Zero is av_strerror's own sign that a description was found, so callers that check it use
    // the text.
    return 0;
}

// C++ cannot hand a `...` on to another function, so the arguments are gathered into a va_list and
// go to av_vlog, which takes one.
void av_log(void* avcl, int level, const char* fmt, ...) {
    auto forward = libav.function<decltype(&av_vlog)>(av_vlog_index);
    // Leaving before va_start means there is no list to end on this path; the message is dropped.
    if (forward == nullptr)
        return;
    std::va_list list;
    va_start(list, fmt);
    // The level is judged inside libav: with the limit at AV_LOG_ERROR (16), its default callback
    // drops an AV_LOG_INFO (32) message.
    forward(avcl, level, fmt, list);
    // After the call the list may be used up, so ending it is all that may follow; a second pass
    // would need a va_copy made beforehand.
    va_end(list);
}

// The caller started `vl` and has to end it. Without libav the message is dropped, and with no
// return value the caller is not told.
void av_vlog(void* avcl, int level, const char* fmt, std::va_list vl) {
    if (auto forward = libav.function<decltype(&av_vlog)>(av_vlog_index))
        forward(avcl, level, fmt, vl);
}

} // extern "C"
