#include "Platform/Audio/PortAudioShim.hpp"

#include "Base/LibraryOnDemand.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <portaudio.h>

// Every PortAudio function the code calls but Pa_GetErrorText: its return type, name, parameters, the
// arguments that forward them and what it gives when PortAudio is not usable. The compiler holds each line
// against PortAudio's own declaration.
// clang-format off
#define BRISOLETTE_PORTAUDIO_FUNCTIONS \
    LIBRARY_FUNCTION(PaError, Pa_AbortStream, (PaStream* stream), (stream), paNotInitialized) \
    LIBRARY_FUNCTION(PaError, Pa_CloseStream, (PaStream* stream), (stream), paNotInitialized) \
    LIBRARY_FUNCTION(PaDeviceIndex, Pa_GetDefaultInputDevice, (void), (), paNoDevice) \
    LIBRARY_FUNCTION(PaDeviceIndex, Pa_GetDefaultOutputDevice, (void), (), paNoDevice) \
    LIBRARY_FUNCTION(PaDeviceIndex, Pa_GetDeviceCount, (void), (), paNotInitialized) \
    LIBRARY_FUNCTION(const PaDeviceInfo*, Pa_GetDeviceInfo, (PaDeviceIndex device), (device), nullptr) \
    LIBRARY_FUNCTION(const PaHostApiInfo*, Pa_GetHostApiInfo, (PaHostApiIndex hostApi), (hostApi), nullptr) \
    LIBRARY_FUNCTION(const PaStreamInfo*, Pa_GetStreamInfo, (PaStream* stream), (stream), nullptr) \
    LIBRARY_FUNCTION(PaError, Pa_Initialize, (void), (), paNotInitialized) \
    LIBRARY_FUNCTION(PaError, Pa_IsFormatSupported, (const PaStreamParameters* inputParameters, \
                     const PaStreamParameters* outputParameters, double sampleRate), \
                     (inputParameters, outputParameters, sampleRate), paNotInitialized) \
    LIBRARY_FUNCTION(PaError, Pa_OpenStream, (PaStream** stream, const PaStreamParameters* inputParameters, \
                     const PaStreamParameters* outputParameters, double sampleRate, unsigned long framesPerBuffer, \
                     PaStreamFlags streamFlags, PaStreamCallback* streamCallback, void* userData), \
                     (stream, inputParameters, outputParameters, sampleRate, framesPerBuffer, streamFlags, \
                     streamCallback, userData), paNotInitialized) \
    LIBRARY_FUNCTION(PaError, Pa_SetStreamFinishedCallback, (PaStream* stream, \
                     PaStreamFinishedCallback* streamFinishedCallback), (stream, streamFinishedCallback), \
                     paNotInitialized) \
    LIBRARY_FUNCTION(PaError, Pa_StartStream, (PaStream* stream), (stream), paNotInitialized)
// clang-format on

namespace Platform::PortAudioLibrary {

namespace {

enum Function {
#define LIBRARY_FUNCTION(result, name, parameters, arguments, otherwise) name##_index,
    BRISOLETTE_PORTAUDIO_FUNCTIONS
#undef LIBRARY_FUNCTION
        Pa_GetErrorText_index,
    functionCount
};

void quietALSA(const char*, int, const char*, int, const char*, ...) {}
void quietJACK(const char*) {}

// Calls the handler setter `name` of `soname` when PortAudio has mapped that library: the app links neither
// ALSA nor JACK, and a PortAudio built without one of them does not map it.
template <typename F> void setThroughMapped(const char* soname, const char* name, auto handler) {
    void* library = ::dlopen(soname, RTLD_NOLOAD | RTLD_NOW);
    if (library == nullptr)
        return;
    if (auto set = reinterpret_cast<F>(::dlsym(library, name)))
        set(handler);
    ::dlclose(library); // PortAudio keeps it mapped
}

// ALSA and JACK print every device they probe and every server they miss to stderr; silenced before
// PortAudio's first call, the device listing prints nothing.
const char* quietSoundLayers(const Base::LibraryOnDemand<1, functionCount>::Table&) {
    setThroughMapped<decltype(&snd_lib_error_set_handler)>("libasound.so.2", "snd_lib_error_set_handler",
                                                           quietALSA);
    setThroughMapped<decltype(&jack_set_error_function)>("libjack.so.0", "jack_set_error_function",
                                                         quietJACK);
    setThroughMapped<decltype(&jack_set_info_function)>("libjack.so.0", "jack_set_info_function", quietJACK);
    return nullptr;
}

// Debian 12's soname of PortAudio v19.
Base::LibraryOnDemand<1, functionCount> libportaudio{{"libportaudio.so.2"},
                                                     {{
#define LIBRARY_FUNCTION(result, name, parameters, arguments, otherwise) {#name},
                                                         BRISOLETTE_PORTAUDIO_FUNCTIONS
#undef LIBRARY_FUNCTION
                                                         {"Pa_GetErrorText"},
                                                     }},
                                                     unavailableText,
                                                     quietSoundLayers};

} // namespace

BRISOLETTE_LIBRARY_ON_DEMAND_CONTROLS(libportaudio)

} // namespace Platform::PortAudioLibrary

using namespace Platform::PortAudioLibrary;

extern "C" {

#define LIBRARY_FUNCTION(result, name, parameters, arguments, otherwise)                                     \
    BRISOLETTE_FORWARD_ON_DEMAND(libportaudio, result, name, parameters, arguments, otherwise)
BRISOLETTE_PORTAUDIO_FUNCTIONS
#undef LIBRARY_FUNCTION

// PortAudio's English text, or the German cause when PortAudio is not usable: every error then stems from it.
const char* Pa_GetErrorText(PaError errorCode) {
    if (auto forward = libportaudio.function<decltype(&Pa_GetErrorText)>(Pa_GetErrorText_index))
        return forward(errorCode);
    return unavailableText;
}

} // extern "C"
