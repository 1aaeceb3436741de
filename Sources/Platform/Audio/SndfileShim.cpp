#include "Platform/Audio/SndfileShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <sndfile.h>

#include <type_traits>

// Every libsndfile function the code calls: its return type, name, parameters and the arguments that
// forward them. The compiler holds each line against libsndfile's own declaration.
// clang-format off
#define BRISOLETTE_SNDFILE_FUNCTIONS \
    LIBRARY_FUNCTION(int, sf_close, (SNDFILE* sndfile), (sndfile)) \
    LIBRARY_FUNCTION(int, sf_command, (SNDFILE* sndfile, int command, void* data, int datasize), \
                     (sndfile, command, data, datasize)) \
    LIBRARY_FUNCTION(int, sf_error, (SNDFILE* sndfile), (sndfile)) \
    LIBRARY_FUNCTION(SNDFILE*, sf_open, (const char* path, int mode, SF_INFO* sfinfo), (path, mode, sfinfo)) \
    LIBRARY_FUNCTION(SNDFILE*, sf_open_fd, (int fd, int mode, SF_INFO* sfinfo, int close_desc), \
                     (fd, mode, sfinfo, close_desc)) \
    LIBRARY_FUNCTION(sf_count_t, sf_readf_float, (SNDFILE* sndfile, float* ptr, sf_count_t frames), \
                     (sndfile, ptr, frames)) \
    LIBRARY_FUNCTION(sf_count_t, sf_readf_int, (SNDFILE* sndfile, int* ptr, sf_count_t frames), \
                     (sndfile, ptr, frames)) \
    LIBRARY_FUNCTION(sf_count_t, sf_seek, (SNDFILE* sndfile, sf_count_t frames, int whence), \
                     (sndfile, frames, whence)) \
    LIBRARY_FUNCTION(sf_count_t, sf_writef_float, (SNDFILE* sndfile, const float* ptr, sf_count_t frames), \
                     (sndfile, ptr, frames)) \
    LIBRARY_FUNCTION(sf_count_t, sf_writef_int, (SNDFILE* sndfile, const int* ptr, sf_count_t frames), \
                     (sndfile, ptr, frames))
// clang-format on

namespace Platform::SndfileLibrary {

namespace {

enum Function {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) name##_index,
    BRISOLETTE_SNDFILE_FUNCTIONS
#undef LIBRARY_FUNCTION
        sf_strerror_index,
    functionCount
};

// Debian 12's soname of libsndfile 1.x.
Base::LibraryOnDemand<1, functionCount> libsndfile{{"libsndfile.so.1"},
                                                   {{
#define LIBRARY_FUNCTION(result, name, parameters, arguments) {#name},
                                                       BRISOLETTE_SNDFILE_FUNCTIONS
#undef LIBRARY_FUNCTION
                                                       {"sf_strerror"},
                                                   }},
                                                   unavailableText};

// What a call gives when libsndfile could not be opened: the result of a failed call of that kind (no
// file, a system error, no frames).
template <typename R> R unavailable() {
    if constexpr (std::is_same_v<R, int>)
        return SF_ERR_SYSTEM;
    else if constexpr (std::is_same_v<R, sf_count_t>)
        return 0;
    else
        return Base::emptyResult<R>();
}

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libsndfile)

} // namespace Platform::SndfileLibrary

using namespace Platform::SndfileLibrary;

extern "C" {

#define LIBRARY_FUNCTION(result, name, parameters, arguments)                                                \
    BRISOLETTE_FORWARD_ON_DEMAND(libsndfile, result, name, parameters, arguments, unavailable<result>())
BRISOLETTE_SNDFILE_FUNCTIONS
#undef LIBRARY_FUNCTION

// libsndfile's English text, or the German cause when libsndfile is not usable.
const char* sf_strerror(SNDFILE* sndfile) {
    if (auto forward = libsndfile.function<decltype(&sf_strerror)>(sf_strerror_index))
        return forward(sndfile);
    return unavailableText;
}

} // extern "C"
