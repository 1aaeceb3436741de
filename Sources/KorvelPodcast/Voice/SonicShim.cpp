/*
 * Defines the libsonic functions itself and passes each call on to the library, which is opened on
 * demand. One macro list is expanded three times: into indexes, into the symbol names to look up
 * and into the forwarding functions. All three follow the order of the list, so an index always
 * meets its own name.
 */
#include "KorvelPodcast/Voice/SonicShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <sonic.h>

// Every libsonic function the app calls: its return type, name, parameters and the arguments that forward
// them. The compiler holds each line against libsonic's own declaration.
// clang-format off
#define BRISOLETTE_SONIC_FUNCTIONS \
    LIBRARY_FUNCTION(sonicStream, sonicCreateStream, (int sampleRate, int numChannels), \
                     (sampleRate, numChannels)) \
    LIBRARY_FUNCTION(void, sonicDestroyStream, (sonicStream stream), (stream)) \
    LIBRARY_FUNCTION(int, sonicFlushStream, (sonicStream stream), (stream)) \
    LIBRARY_FUNCTION(int, sonicReadFloatFromStream, (sonicStream stream, float* samples, int maxSamples), \
                     (stream, samples, maxSamples)) \
    LIBRARY_FUNCTION(int, sonicSamplesAvailable, (sonicStream stream), (stream)) \
    LIBRARY_FUNCTION(void, sonicSetSpeed, (sonicStream stream, float speed), (stream, speed)) \
    LIBRARY_FUNCTION(int, sonicWriteFloatToStream, (sonicStream stream, float* samples, int numSamples), \
                     (stream, samples, numSamples))
// clang-format on

namespace KorvelPodcast::SonicLibrary {

namespace {

// Numbers the functions from 0 in list order, sonicCreateStream_index being 0. functionCount comes
// last and so equals the length of the list, which sizes the table of names below.
enum Function {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) name##_index,
    BRISOLETTE_SONIC_FUNCTIONS
#undef LIBRARY_FUNCTION
        functionCount
};

// Debian 12's soname of libsonic 0.2.
Base::LibraryOnDemand<1, functionCount> libsonic{{"libsonic.so.0"},
                                                 {{
#define LIBRARY_FUNCTION(result, name, parameters, arguments) {#name},
                                                     BRISOLETTE_SONIC_FUNCTIONS
#undef LIBRARY_FUNCTION
                                                 }},
                                                 unavailableText};

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libsonic)

} // namespace KorvelPodcast::SonicLibrary

using namespace KorvelPodcast::SonicLibrary;

extern "C" {

// C linkage and the exact signatures make these definitions match the declarations in sonic.h, so
// callers use the ordinary libsonic names. The last argument supplies an empty value of the
// function's own return type, which also has to work for void.
#define LIBRARY_FUNCTION(result, name, parameters, arguments)                                                \
    BRISOLETTE_FORWARD_ON_DEMAND(libsonic, result, name, parameters, arguments, Base::emptyResult<result>())
BRISOLETTE_SONIC_FUNCTIONS
#undef LIBRARY_FUNCTION

} // extern "C"
