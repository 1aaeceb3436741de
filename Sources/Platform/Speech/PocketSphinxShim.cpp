#include "Platform/Speech/PocketSphinxShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>

#include <type_traits>

// Every pocketsphinx and sphinxbase function the code calls: the library it is in, its return type, name,
// parameters and the arguments that forward them. The compiler holds each line against the library's own
// declaration. cmd_ln_init is variadic and cannot be forwarded: the callers use cmd_ln_parse_r.
// clang-format off
#define BRISOLETTE_SPHINX_FUNCTIONS \
    SPHINX(Base, void, ckd_free, (void* ptr), (ptr)) \
    SPHINX(Base, int, cmd_ln_free_r, (cmd_ln_t* cmdln), (cmdln)) \
    SPHINX(Base, cmd_ln_t *, cmd_ln_parse_r, (cmd_ln_t* inout_cmdln, arg_t const* defn, int32 argc, \
           char* argv[], int32 strict), (inout_cmdln, defn, argc, argv, strict)) \
    SPHINX(Base, void, err_set_logfp, (FILE* stream), (stream)) \
    SPHINX(Base, float64, logmath_exp, (logmath_t* lmath, int logb_p), (lmath, logb_p)) \
    SPHINX(Recognizer, int, ps_add_word, (ps_decoder_t* ps, char const* word, char const* phones, \
           int update), (ps, word, phones, update)) \
    SPHINX(Recognizer, arg_t const *, ps_args, (void), ()) \
    SPHINX(Recognizer, int, ps_end_utt, (ps_decoder_t* ps), (ps)) \
    SPHINX(Recognizer, int, ps_free, (ps_decoder_t* ps), (ps)) \
    SPHINX(Recognizer, char const *, ps_get_hyp, (ps_decoder_t* ps, int32* out_best_score), \
           (ps, out_best_score)) \
    SPHINX(Recognizer, uint8, ps_get_in_speech, (ps_decoder_t* ps), (ps)) \
    SPHINX(Recognizer, logmath_t *, ps_get_logmath, (ps_decoder_t* ps), (ps)) \
    SPHINX(Recognizer, ps_decoder_t *, ps_init, (cmd_ln_t* config), (config)) \
    SPHINX(Recognizer, char *, ps_lookup_word, (ps_decoder_t* ps, const char* word), (ps, word)) \
    SPHINX(Recognizer, int, ps_process_raw, (ps_decoder_t* ps, int16 const* data, size_t n_samples, \
           int no_search, int full_utt), (ps, data, n_samples, no_search, full_utt)) \
    SPHINX(Recognizer, void, ps_seg_frames, (ps_seg_t* seg, int* out_sf, int* out_ef), (seg, out_sf, out_ef)) \
    SPHINX(Recognizer, ps_seg_t *, ps_seg_iter, (ps_decoder_t* ps), (ps)) \
    SPHINX(Recognizer, ps_seg_t *, ps_seg_next, (ps_seg_t* seg), (seg)) \
    SPHINX(Recognizer, int32, ps_seg_prob, (ps_seg_t* seg, int32* out_ascr, int32* out_lscr, \
           int32* out_lback), (seg, out_ascr, out_lscr, out_lback)) \
    SPHINX(Recognizer, char const *, ps_seg_word, (ps_seg_t* seg), (seg)) \
    SPHINX(Recognizer, int, ps_start_stream, (ps_decoder_t* ps), (ps)) \
    SPHINX(Recognizer, int, ps_start_utt, (ps_decoder_t* ps), (ps))
// clang-format on

namespace Platform::PocketSphinxLibrary {

namespace {

enum Library { Base, Recognizer, libraryCount };

enum Function {
#define SPHINX(library, result, name, parameters, arguments) name##_index,
    BRISOLETTE_SPHINX_FUNCTIONS
#undef SPHINX
        functionCount
};

// Debian 12's sonames, in dependency order: pocketsphinx opens with sphinxbase already mapped.
Base::LibraryOnDemand<libraryCount, functionCount> sphinx{{"libsphinxbase.so.3", "libpocketsphinx.so.3"},
                                                          {{
#define SPHINX(library, result, name, parameters, arguments) {#name, library},
                                                              BRISOLETTE_SPHINX_FUNCTIONS
#undef SPHINX
                                                          }},
                                                          unavailableText};

// What a call gives when pocketsphinx could not be opened: the result of a failed call of that kind (a
// negative status, a null pointer, "no speech").
template <typename R> R unavailable() {
    if constexpr (std::is_same_v<R, int>)
        return -1;
    else
        return Base::emptyResult<R>();
}

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(sphinx)

} // namespace Platform::PocketSphinxLibrary

using namespace Platform::PocketSphinxLibrary;

extern "C" {

#define SPHINX(library, result, name, parameters, arguments)                                                 \
    BRISOLETTE_FORWARD_ON_DEMAND(sphinx, result, name, parameters, arguments, unavailable<result>())
BRISOLETTE_SPHINX_FUNCTIONS
#undef SPHINX

} // extern "C"
