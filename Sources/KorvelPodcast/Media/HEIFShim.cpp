/*
 * Defines libheif's functions under their own names and forwards each call to the library opened
 * on demand. One macro list drives everything: it is expanded first into indices, then into the
 * table of symbol names, and last into the function definitions, with LIBHEIF redefined for each
 * pass. Because the passes share the list's order, an index and its symbol name stay matched. When
 * the library cannot be opened, unavailable() supplies the result in the caller's return type. A
 * further libheif function needs just one more line in the list.
 */
#include "KorvelPodcast/Media/HEIFShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <libheif/heif.h>

#include <cstdint>
#include <type_traits>

// The soname below is the one of the header's major version.
static_assert((LIBHEIF_NUMERIC_VERSION >> 24) == 1, "libheif's soname changed with its major version");

// Every libheif function the app calls: its return type, name, parameters and the arguments that forward
// them. The compiler holds each line against libheif's own declaration.
// clang-format off
#define BRISOLETTE_HEIF_FUNCTIONS \
    LIBHEIF(enum heif_filetype_result, heif_check_filetype, (const uint8_t* data, int len), (data, len)) \
    LIBHEIF(struct heif_context*, heif_context_alloc, (void), ()) \
    LIBHEIF(void, heif_context_free, (struct heif_context* context), (context)) \
    LIBHEIF(struct heif_error, heif_context_get_primary_image_handle, (struct heif_context* ctx, \
            struct heif_image_handle** handle), (ctx, handle)) \
    LIBHEIF(struct heif_error, heif_context_read_from_file, (struct heif_context* context, \
            const char* filename, const struct heif_reading_options* options), (context, filename, options)) \
    LIBHEIF(void, heif_context_set_maximum_image_size_limit, (struct heif_context* ctx, int maximum_width), \
            (ctx, maximum_width)) \
    LIBHEIF(struct heif_error, heif_decode_image, (const struct heif_image_handle* in_handle, \
            struct heif_image** out_img, enum heif_colorspace colorspace, enum heif_chroma chroma, \
            const struct heif_decoding_options* options), (in_handle, out_img, colorspace, chroma, options)) \
    LIBHEIF(int, heif_image_get_height, (const struct heif_image* image, enum heif_channel channel), \
            (image, channel)) \
    LIBHEIF(const uint8_t*, heif_image_get_plane_readonly, (const struct heif_image* image, \
            enum heif_channel channel, int* out_stride), (image, channel, out_stride)) \
    LIBHEIF(int, heif_image_get_width, (const struct heif_image* image, enum heif_channel channel), \
            (image, channel)) \
    LIBHEIF(enum heif_color_profile_type, heif_image_handle_get_color_profile_type, \
            (const struct heif_image_handle* handle), (handle)) \
    LIBHEIF(int, heif_image_handle_get_ispe_height, (const struct heif_image_handle* handle), (handle)) \
    LIBHEIF(int, heif_image_handle_get_ispe_width, (const struct heif_image_handle* handle), (handle)) \
    LIBHEIF(struct heif_error, heif_image_handle_get_nclx_color_profile, \
            (const struct heif_image_handle* handle, struct heif_color_profile_nclx** out_data), \
            (handle, out_data)) \
    LIBHEIF(struct heif_error, heif_image_handle_get_raw_color_profile, \
            (const struct heif_image_handle* handle, void* out_data), (handle, out_data)) \
    LIBHEIF(size_t, heif_image_handle_get_raw_color_profile_size, (const struct heif_image_handle* handle), \
            (handle)) \
    LIBHEIF(int, heif_image_handle_has_alpha_channel, (const struct heif_image_handle* handle), (handle)) \
    LIBHEIF(void, heif_image_handle_release, (const struct heif_image_handle* handle), (handle)) \
    LIBHEIF(void, heif_image_release, (const struct heif_image* image), (image)) \
    LIBHEIF(void, heif_nclx_color_profile_free, (struct heif_color_profile_nclx* nclx_profile), \
            (nclx_profile))
// clang-format on

namespace KorvelPodcast::HEIFLibrary {

namespace {

// The position in the list is the index: heif_check_filetype_index is 0, heif_context_alloc_index
// is 1 and heif_nclx_color_profile_free_index is 19. functionCount follows the last entry and is
// therefore 20, the size of the symbol table below.
enum Function {
// Only the name is used in this pass, and the trailing comma separates the entries and leaves room
// for functionCount.
#define LIBHEIF(result, name, parameters, arguments) name##_index,
    BRISOLETTE_HEIF_FUNCTIONS
#undef LIBHEIF
        functionCount
};

// The name of each line is turned into a string, so the symbol looked up is spelled exactly as the
// function defined below. Lines of the list can be reordered freely, since the enum and this table
// change together. The soname has to agree with the major version asserted above, because the
// forwarded calls use the structures and signatures of that header.
Base::LibraryOnDemand<1, functionCount> libheif{{"libheif.so.1"},
                                                {{
#define LIBHEIF(result, name, parameters, arguments) {#name},
                                                    BRISOLETTE_HEIF_FUNCTIONS
#undef LIBHEIF
                                                }},
                                                unavailableText};

// What a call gives when libheif could not be opened: the result of a refused call of that kind (an error,
// a null pointer, zero, "not a HEIF file", "no colour profile").
template <typename R> R unavailable() {
    // An error needs its own branch because a zeroed heif_error has the code heif_error_Ok, which
    // callers would take for success. Its message points to a constant with static lifetime, so
    // the caller may keep the pointer and must not free it. For a void function the other branch
    // returns a void expression, which C++ allows, so the one template serves every return type in
    // the list.
    if constexpr (std::is_same_v<R, heif_error>)
        return heif_error{heif_error_Plugin_loading_error, heif_suberror_Plugin_loading_error,
                          unavailableText};
    else
        return Base::emptyResult<R>();
}

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libheif)

} // namespace KorvelPodcast::HEIFLibrary

using namespace KorvelPodcast::HEIFLibrary;

extern "C" {

// The third pass turns each line into a function body, and the return type also selects the
// fallback: heif_context_alloc falls back to unavailable<struct heif_context*>(), and
// heif_decode_image to the heif_error branch. The using directive above makes the table and the
// template reachable here, outside their namespace.
#define LIBHEIF(result, name, parameters, arguments)                                                         \
    BRISOLETTE_FORWARD_ON_DEMAND(libheif, result, name, parameters, arguments, unavailable<result>())
// These definitions need C linkage at global scope, so that code compiled against libheif's header
// links to them by the plain function names.
BRISOLETTE_HEIF_FUNCTIONS
#undef LIBHEIF

} // extern "C"
