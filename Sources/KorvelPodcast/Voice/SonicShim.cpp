#include "KorvelPodcast/Voice/SonicShim.hpp"

#include <sonic.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <type_traits>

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

enum Function {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) name##_index,
    BRISOLETTE_SONIC_FUNCTIONS
#undef LIBRARY_FUNCTION
        functionCount
};

constexpr const char* names[functionCount] = {
#define LIBRARY_FUNCTION(result, name, parameters, arguments) #name,
    BRISOLETTE_SONIC_FUNCTIONS
#undef LIBRARY_FUNCTION
};

// Debian 12's soname of libsonic 0.2.
constexpr const char* soname = "libsonic.so.0";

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

// What a call gives when libsonic could not be opened: no stream, no samples, nothing written.
template <typename R> R unavailable() {
    if constexpr (std::is_void_v<R>)
        return;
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

} // namespace KorvelPodcast::SonicLibrary

using namespace KorvelPodcast::SonicLibrary;

extern "C" {

#define LIBRARY_FUNCTION(result, name, parameters, arguments)                                                \
    result name parameters {                                                                                 \
        if (auto forward = real<decltype(&name)>(name##_index))                                              \
            return forward arguments;                                                                        \
        return unavailable<result>();                                                                        \
    }
BRISOLETTE_SONIC_FUNCTIONS
#undef LIBRARY_FUNCTION

} // extern "C"
