#include "KorvelPodcast/Voice/EspeakShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <espeak-ng/speak_lib.h>

#include <type_traits>

// Every espeak-ng function the app calls: its return type, name, parameters and the arguments that forward
// them. The compiler holds each line against espeak-ng's own declaration.
// clang-format off
#define BRISOLETTE_ESPEAK_FUNCTIONS \
    LIBRARY_FUNCTION(espeak_ERROR, espeak_Cancel, (void), ()) \
    LIBRARY_FUNCTION(int, espeak_Initialize, (espeak_AUDIO_OUTPUT output, int buflength, const char* path, \
                     int options), (output, buflength, path, options)) \
    LIBRARY_FUNCTION(const espeak_VOICE**, espeak_ListVoices, (espeak_VOICE* voice_spec), (voice_spec)) \
    LIBRARY_FUNCTION(espeak_ERROR, espeak_SetParameter, (espeak_PARAMETER parameter, int value, int relative), \
                     (parameter, value, relative)) \
    LIBRARY_FUNCTION(void, espeak_SetSynthCallback, (t_espeak_callback* SynthCallback), (SynthCallback)) \
    LIBRARY_FUNCTION(espeak_ERROR, espeak_SetVoiceByName, (const char* name), (name)) \
    LIBRARY_FUNCTION(espeak_ERROR, espeak_Synth, (const void* text, size_t size, unsigned int position, \
                     espeak_POSITION_TYPE position_type, unsigned int end_position, unsigned int flags, \
                     unsigned int* unique_identifier, void* user_data), (text, size, position, position_type, \
                     end_position, flags, unique_identifier, user_data))
// clang-format on

namespace KorvelPodcast::EspeakLibrary {

namespace {

enum Function {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) name##_index,
    BRISOLETTE_ESPEAK_FUNCTIONS
#undef LIBRARY_FUNCTION
        functionCount
};

// Debian 12's soname of espeak-ng 1.51.
Base::LibraryOnDemand<1, functionCount> libespeak{{"libespeak-ng.so.1"},
                                                  {{
#define LIBRARY_FUNCTION(result, name, parameters, arguments) {#name},
                                                      BRISOLETTE_ESPEAK_FUNCTIONS
#undef LIBRARY_FUNCTION
                                                  }},
                                                  unavailableText};

// What a call gives when espeak-ng could not be opened: the result of a refused call of that kind (an
// internal error, no voice list).
template <typename R> R unavailable() {
    if constexpr (std::is_same_v<R, espeak_ERROR>)
        return EE_INTERNAL_ERROR;
    else if constexpr (std::is_same_v<R, int>)
        return EE_INTERNAL_ERROR; // espeak_Initialize: no sample rate
    else
        return Base::emptyResult<R>();
}

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libespeak)

} // namespace KorvelPodcast::EspeakLibrary

using namespace KorvelPodcast::EspeakLibrary;

extern "C" {

#define LIBRARY_FUNCTION(result, name, parameters, arguments)                                                \
    BRISOLETTE_FORWARD_ON_DEMAND(libespeak, result, name, parameters, arguments, unavailable<result>())
BRISOLETTE_ESPEAK_FUNCTIONS
#undef LIBRARY_FUNCTION

} // extern "C"
