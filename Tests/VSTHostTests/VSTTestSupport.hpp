/*
 * Locates the test plug-in bundle and creates effects from it at 48 kHz, wrapped in an owning
 * pointer that destroys them at the end of their scope.
 */
#pragma once

#include "Support/TestPaths.hpp"
#include "TestPlugins/TestEffectIDs.hpp"
#include "VSTHost/VSTHost.h"

#include <memory>
#include <string>

namespace VSTTest {

inline std::string testBundle() {
    return std::string(BRISOLETTE_TEST_PLUGINS) + "/BrisoletteTestFx.vst3";
}
inline std::string testLibrary() {
    return testBundle() + "/Contents/x86_64-linux/BrisoletteTestFx.so";
}

struct Destroy {
    void operator()(ZBVSTPlugin* p) const { ZBVSTDestroy(p); }
};
using Plugin = std::unique_ptr<ZBVSTPlugin, Destroy>;

inline Plugin create(const std::string& classID, uint32_t channels, std::string* error = nullptr,
                     const std::string& bundle = testBundle()) {
    // The preset text reveals a failed creation that wrote no message: the caller would then read
    // "untouched" as its error. On success the error is emptied instead.
    char buffer[2048] = "untouched";
    Plugin p(ZBVSTCreate(bundle.c_str(), classID.c_str(), channels, buffer, sizeof buffer, 48000.0));
    if (error)
        *error = p ? std::string() : std::string(buffer);
    return p;
}
inline Plugin create(TestEffects::Behaviour b, uint32_t channels, std::string* error = nullptr) {
    return create(TestEffects::classID(b), channels, error);
}

} // namespace VSTTest
