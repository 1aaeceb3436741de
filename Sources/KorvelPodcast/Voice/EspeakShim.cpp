#include "KorvelPodcast/Voice/EspeakShim.hpp"

#include <espeak-ng/speak_lib.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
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

constexpr const char* names[functionCount] = {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) #name,
    BRISOLETTE_ESPEAK_FUNCTIONS
#undef LIBRARY_FUNCTION
};

// Debian 12's soname of espeak-ng 1.51.
constexpr const char* soname = "libespeak-ng.so.1";

std::once_flag loadOnce;
std::atomic<bool> loadFailed{false};
std::string testFolder; // written only before the first call
std::array<void*, functionCount> table{};

void load() {
    const std::string path = testFolder.empty() ? soname : testFolder + "/" + soname;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::array<void*, functionCount> found{};
    bool complete = handle != nullptr;
    for (int function = 0; function < functionCount && complete; ++function) {
        found[static_cast<std::size_t>(function)] = ::dlsym(handle, names[function]);
        complete = found[static_cast<std::size_t>(function)] != nullptr;
    }
    if (!complete) {
        // A library without one of the functions is never used: every call fails alike.
        if (handle != nullptr)
            ::dlclose(handle);
        loadFailed.store(true, std::memory_order_release);
        return;
    }
    table = found;
}

template <typename F> F real(Function function) {
    std::call_once(loadOnce, load);
    return reinterpret_cast<F>(table[static_cast<std::size_t>(function)]);
}

// What a call gives when espeak-ng could not be opened: the result of a refused call of that kind (an
// internal error, no voice list).
template <typename R> R unavailable() {
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_same_v<R, espeak_ERROR>)
        return EE_INTERNAL_ERROR;
    else if constexpr (std::is_same_v<R, int>)
        return EE_INTERNAL_ERROR; // espeak_Initialize: no sample rate
    else
        return R{};
}

} // namespace

bool failedToLoad() {
    return loadFailed.load(std::memory_order_acquire);
}

void useFolderForTests(std::string folder) {
    testFolder = std::move(folder);
}

} // namespace KorvelPodcast::EspeakLibrary

using namespace KorvelPodcast::EspeakLibrary;

extern "C" {

#define LIBRARY_FUNCTION(result, name, parameters, arguments)                                                \
    result name parameters {                                                                                 \
        if (auto forward = real<decltype(&name)>(name##_index))                                              \
            return forward arguments;                                                                        \
        return unavailable<result>();                                                                        \
    }
BRISOLETTE_ESPEAK_FUNCTIONS
#undef LIBRARY_FUNCTION

} // extern "C"
