#include "KorvelPodcast/Engine/SoxrShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <soxr.h>

#include <type_traits>

// Every libsoxr function the app calls but soxr_create: its return type, name, parameters and the arguments
// that forward them. The compiler holds each line against libsoxr's own declaration.
// clang-format off
#define BRISOLETTE_SOXR_FUNCTIONS \
    LIBRARY_FUNCTION(void, soxr_delete, (soxr_t resampler), (resampler)) \
    LIBRARY_FUNCTION(soxr_io_spec_t, soxr_io_spec, (soxr_datatype_t itype, soxr_datatype_t otype), \
                     (itype, otype)) \
    LIBRARY_FUNCTION(soxr_error_t, soxr_oneshot, (double input_rate, double output_rate, unsigned num_channels, \
                     soxr_in_t in, size_t ilen, size_t* idone, soxr_out_t out, size_t olen, size_t* odone, \
                     soxr_io_spec_t const* io_spec, soxr_quality_spec_t const* quality_spec, \
                     soxr_runtime_spec_t const* runtime_spec), (input_rate, output_rate, num_channels, in, ilen, \
                     idone, out, olen, odone, io_spec, quality_spec, runtime_spec)) \
    LIBRARY_FUNCTION(soxr_error_t, soxr_process, (soxr_t resampler, soxr_in_t in, size_t ilen, size_t* idone, \
                     soxr_out_t out, size_t olen, size_t* odone), (resampler, in, ilen, idone, out, olen, odone)) \
    LIBRARY_FUNCTION(soxr_quality_spec_t, soxr_quality_spec, (unsigned long recipe, unsigned long flags), \
                     (recipe, flags))
// clang-format on

namespace KorvelPodcast::SoxrLibrary {

namespace {

enum Function {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) name##_index,
    BRISOLETTE_SOXR_FUNCTIONS
#undef LIBRARY_FUNCTION
        soxr_create_index,
    functionCount
};

// Debian 12's soname of libsoxr 0.1.
Base::LibraryOnDemand<1, functionCount> libsoxr{{"libsoxr.so.0"},
                                                {{
#define LIBRARY_FUNCTION(result, name, parameters, arguments) {#name},
                                                    BRISOLETTE_SOXR_FUNCTIONS
#undef LIBRARY_FUNCTION
                                                    {"soxr_create"},
                                                }},
                                                unavailableText};

// What a call gives when libsoxr could not be opened: the cause as soxr's error, else nothing.
template <typename R> R unavailable() {
    if constexpr (std::is_same_v<R, soxr_error_t>)
        return unavailableText;
    else
        return Base::emptyResult<R>();
}

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libsoxr)

} // namespace KorvelPodcast::SoxrLibrary

using namespace KorvelPodcast::SoxrLibrary;

extern "C" {

#define LIBRARY_FUNCTION(result, name, parameters, arguments)                                                \
    BRISOLETTE_FORWARD_ON_DEMAND(libsoxr, result, name, parameters, arguments, unavailable<result>())
BRISOLETTE_SOXR_FUNCTIONS
#undef LIBRARY_FUNCTION

// No resampler, and the cause through `error`, when libsoxr is not usable.
soxr_t soxr_create(double input_rate, double output_rate, unsigned num_channels, soxr_error_t* error,
                   soxr_io_spec_t const* io_spec, soxr_quality_spec_t const* quality_spec,
                   soxr_runtime_spec_t const* runtime_spec) {
    if (auto forward = libsoxr.function<decltype(&soxr_create)>(soxr_create_index))
        return forward(input_rate, output_rate, num_channels, error, io_spec, quality_spec, runtime_spec);
    if (error != nullptr)
        *error = unavailableText;
    return nullptr;
}

} // extern "C"
