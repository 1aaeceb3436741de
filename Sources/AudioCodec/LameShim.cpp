/*
 * Stands in for libmp3lame with functions of the same names, so the encoder code is written as if
 * LAME were linked. One macro list drives everything: it is expanded into an index per function,
 * into the table of symbol names handed to the shared libmp3lame object, and into the exported
 * functions that forward to it. Index and name agree because both come from the same list in the
 * same order. A call that cannot reach the library returns a value its caller already treats as a
 * refused call, so callers need no separate check.
 */
#include "AudioCodec/LameShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <lame/lame.h>

#include <type_traits>

// Every libmp3lame function the code calls: its return type, name, parameters and the arguments that
// forward them. The compiler holds each line against LAME's own declaration.
// clang-format off
#define BRISOLETTE_LAME_FUNCTIONS \
    LIBRARY_FUNCTION(void, id3tag_add_v2, (lame_t gfp), (gfp)) \
    LIBRARY_FUNCTION(void, id3tag_init, (lame_t gfp), (gfp)) \
    LIBRARY_FUNCTION(int, id3tag_set_comment_utf16, (lame_t gfp, char const* lang, unsigned short const* desc, \
                     unsigned short const* text), (gfp, lang, desc, text)) \
    LIBRARY_FUNCTION(int, id3tag_set_textinfo_utf16, (lame_t gfp, char const* id, unsigned short const* text), \
                     (gfp, id, text)) \
    LIBRARY_FUNCTION(int, lame_close, (lame_global_flags* gfp), (gfp)) \
    LIBRARY_FUNCTION(int, lame_encode_buffer_ieee_float, (lame_t gfp, const float pcm_l[], const float pcm_r[], \
                     const int nsamples, unsigned char* mp3buf, const int mp3buf_size), \
                     (gfp, pcm_l, pcm_r, nsamples, mp3buf, mp3buf_size)) \
    LIBRARY_FUNCTION(int, lame_encode_buffer_interleaved_ieee_float, (lame_t gfp, const float pcm[], \
                     const int nsamples, unsigned char* mp3buf, const int mp3buf_size), \
                     (gfp, pcm, nsamples, mp3buf, mp3buf_size)) \
    LIBRARY_FUNCTION(int, lame_encode_flush, (lame_global_flags* gfp, unsigned char* mp3buf, int size), \
                     (gfp, mp3buf, size)) \
    LIBRARY_FUNCTION(size_t, lame_get_id3v2_tag, (lame_t gfp, unsigned char* buffer, size_t size), \
                     (gfp, buffer, size)) \
    LIBRARY_FUNCTION(size_t, lame_get_lametag_frame, (const lame_global_flags* gfp, unsigned char* buffer, \
                     size_t size), (gfp, buffer, size)) \
    LIBRARY_FUNCTION(int, lame_get_out_samplerate, (const lame_global_flags* gfp), (gfp)) \
    LIBRARY_FUNCTION(lame_global_flags*, lame_init, (void), ()) \
    LIBRARY_FUNCTION(int, lame_init_params, (lame_global_flags* gfp), (gfp)) \
    LIBRARY_FUNCTION(int, lame_set_VBR, (lame_global_flags* gfp, vbr_mode mode), (gfp, mode)) \
    LIBRARY_FUNCTION(int, lame_set_VBR_q, (lame_global_flags* gfp, int quality), (gfp, quality)) \
    LIBRARY_FUNCTION(int, lame_set_bWriteVbrTag, (lame_global_flags* gfp, int write), (gfp, write)) \
    LIBRARY_FUNCTION(int, lame_set_brate, (lame_global_flags* gfp, int rate), (gfp, rate)) \
    LIBRARY_FUNCTION(int, lame_set_debugf, (lame_global_flags* gfp, lame_report_function f), (gfp, f)) \
    LIBRARY_FUNCTION(int, lame_set_errorf, (lame_global_flags* gfp, lame_report_function f), (gfp, f)) \
    LIBRARY_FUNCTION(int, lame_set_in_samplerate, (lame_global_flags* gfp, int rate), (gfp, rate)) \
    LIBRARY_FUNCTION(int, lame_set_mode, (lame_global_flags* gfp, MPEG_mode mode), (gfp, mode)) \
    LIBRARY_FUNCTION(int, lame_set_msgf, (lame_global_flags* gfp, lame_report_function f), (gfp, f)) \
    LIBRARY_FUNCTION(int, lame_set_num_channels, (lame_global_flags* gfp, int channels), (gfp, channels)) \
    LIBRARY_FUNCTION(int, lame_set_out_samplerate, (lame_global_flags* gfp, int rate), (gfp, rate)) \
    LIBRARY_FUNCTION(int, lame_set_quality, (lame_global_flags* gfp, int quality), (gfp, quality)) \
    LIBRARY_FUNCTION(void, lame_set_write_id3tag_automatic, (lame_global_flags* gfp, int automatic), \
                     (gfp, automatic))
// clang-format on

namespace AudioCodec::LameLibrary {

namespace {

// The position of each function in the list, with functionCount last as their number, which sizes
// the library object below. A new line in the list moves the later indices and the name table
// together.
enum Function {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) name##_index,
    BRISOLETTE_LAME_FUNCTIONS
#undef LIBRARY_FUNCTION
        functionCount
};

// Debian 12's soname of LAME 3.100.
Base::LibraryOnDemand<1, functionCount> libmp3lame{{"libmp3lame.so.0"},
                                                   {{
#define LIBRARY_FUNCTION(result, name, parameters, arguments) {#name},
                                                       BRISOLETTE_LAME_FUNCTIONS
#undef LIBRARY_FUNCTION
                                                   }},
                                                   unavailableText};

// What a call gives when libmp3lame could not be opened: the result of a refused call of that kind (no
// encoder, -1, no bytes).
template <typename R> R unavailable() {
    // Zero would read as success for the int functions: lame_init_params reports errors below
    // zero, and an encode call returning 0 merely produced no bytes. With -1, encodeSegment stops
    // at its `< 0` checks. The other kinds take their empty value, so a missing encoder shows as
    // null and a missing tag frame as size 0.
    if constexpr (std::is_same_v<R, int>)
        return -1;
    else
        return Base::emptyResult<R>();
}

} // namespace

// The header's failedToLoad and useFolderForTests come from here, tied to the same libmp3lame
// object the forwarders use, so they speak of one library state.
BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libmp3lame)

} // namespace AudioCodec::LameLibrary

using namespace AudioCodec::LameLibrary;

extern "C" {

// Third use of the list: one definition per function, with C linkage so that its symbol is the one
// lame.h declares. The last argument is the fallback for when the library cannot be reached, typed
// by the function's own result.
#define LIBRARY_FUNCTION(result, name, parameters, arguments)                                                \
    BRISOLETTE_FORWARD_ON_DEMAND(libmp3lame, result, name, parameters, arguments, unavailable<result>())
BRISOLETTE_LAME_FUNCTIONS
#undef LIBRARY_FUNCTION

} // extern "C"
