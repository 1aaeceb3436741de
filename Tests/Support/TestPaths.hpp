#pragma once

// Where the checkout and the build's programs are, found at run time: no object file holds a path of its
// clone, so the compiler cache serves every clone of the tree. ctest sets BRISOLETTE_SOURCE_DIR and
// BRISOLETTE_BUILD_DIR; a program started by hand finds its build folder from its own place (build/tests/ or
// build/bin/) and the checkout from that folder's CMakeCache.txt.
// The macros read like the paths they replace: a `const char*`, joined to text as std::string(X) + "/…".

#include <climits>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace TestSupport {

inline const std::string& buildDir() {
    static const std::string dir = [] {
        if (const char* own = std::getenv("BRISOLETTE_BUILD_DIR"); own != nullptr && *own != '\0')
            return std::string(own);
        char self[PATH_MAX] = {};
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
        for (int up = 0; up < 2; ++up) { // the program's folder, then the build folder above it
            const auto slash = path.find_last_of('/');
            if (slash == std::string::npos || slash == 0)
                throw std::runtime_error("build folder not found from " + std::string(self));
            path.erase(slash);
        }
        return path;
    }();
    return dir;
}

inline const std::string& sourceDir() {
    static const std::string dir = [] {
        if (const char* own = std::getenv("BRISOLETTE_SOURCE_DIR"); own != nullptr && *own != '\0')
            return std::string(own);
        std::ifstream cache(buildDir() + "/CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; std::getline(cache, line);)
            if (line.compare(0, key.size(), key) == 0)
                return line.substr(key.size());
        throw std::runtime_error("no CMAKE_HOME_DIRECTORY in " + buildDir() + "/CMakeCache.txt");
    }();
    return dir;
}

inline const std::string& binDir() {
    static const std::string dir = buildDir() + "/bin";
    return dir;
}

inline const std::string& testPluginsDir() {
    static const std::string dir = buildDir() + "/test-plugins";
    return dir;
}

} // namespace TestSupport

#define BRISOLETTE_SOURCE_DIR (::TestSupport::sourceDir().c_str())
#define BRISOLETTE_BIN_DIR (::TestSupport::binDir().c_str())
#define BRISOLETTE_TEST_PLUGINS (::TestSupport::testPluginsDir().c_str())
#ifdef BRISOLETTE_TEST_FOLDER // the test program's own folder below the checkout, e.g. "Tests/PlatformTests"
#define BRISOLETTE_TEST_DIR (::TestSupport::testDir().c_str())
namespace TestSupport {
inline const std::string& testDir() {
    static const std::string dir = sourceDir() + "/" BRISOLETTE_TEST_FOLDER;
    return dir;
}
} // namespace TestSupport
#endif
#ifdef BRISOLETTE_BENCHMARK_FOLDER // a benchmark's own folder below the checkout
#define BRISOLETTE_BENCHMARK_DIR (::TestSupport::benchmarkDir().c_str())
namespace TestSupport {
inline const std::string& benchmarkDir() {
    static const std::string dir = sourceDir() + "/" BRISOLETTE_BENCHMARK_FOLDER;
    return dir;
}
} // namespace TestSupport
#endif
