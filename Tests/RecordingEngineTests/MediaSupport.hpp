#pragma once

// Helpers of the media and recording tests: reference tools run through the shell, raw float files.

#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace RecordingTestSupport {

// Runs a shell command line with its output silenced; true on exit status 0.
inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a command line.
inline std::string output(const std::string& command) {
    return TestSupport::commandOutput("{ " + command + "; } 2>/dev/null");
}

inline std::vector<float> readFloats(const std::string& path) {
    std::string bytes = TestSupport::readFile(path);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

inline void writeFloats(const std::string& path, const std::vector<float>& samples) {
    TestSupport::writeFile(path,
                           std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
}

// Normalised cross-correlation at lag 0 over the common length.
inline double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    std::size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

} // namespace RecordingTestSupport
