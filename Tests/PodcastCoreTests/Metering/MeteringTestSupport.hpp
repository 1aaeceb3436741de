// Signals made with sox and espeak-ng, read as floats, and the python reference run as a child process.
#pragma once

#include "Support/Python.hpp"
#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace MeteringTest {

inline std::string referenceScript() {
    return std::string(BRISOLETTE_TEST_DIR) + "/Metering/metering_reference.py";
}

// Runs a command line; the test fails when it does not exit with 0.
inline bool run(const std::string& command) {
    const int status = std::system((command + " 2>&1").c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

inline std::vector<float> readFloats(const std::string& path) {
    const std::string bytes = TestSupport::readFile(path);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

inline std::vector<double> readDoubles(const std::string& path) {
    const std::string bytes = TestSupport::readFile(path);
    std::vector<double> out(bytes.size() / sizeof(double));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
    return out;
}

inline void writeFloats(const std::string& path, const std::vector<float>& values) {
    TestSupport::writeFile(
        path, std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
}

// sox from nothing to 48 kHz raw 32-bit floats: `effects` are sox's synth and the effects after it.
inline std::string sox(const TestSupport::TempFolder& dir, const std::string& name, int channels,
                       const std::string& effects) {
    const std::string path = dir / name;
    run("sox -q -n -r 48000 -c " + std::to_string(channels) + " -e floating-point -b 32 -t raw " +
        TestSupport::shellWord(path) + " " + effects);
    return path;
}

// German speech from espeak-ng, mono at 48 kHz, scaled so that its peak is `peak`.
inline std::vector<float> speech(const TestSupport::TempFolder& dir, const std::string& text, double peak) {
    const std::string wav = dir / "speech.wav";
    const std::string raw = dir / "speech.f32";
    if (!run("espeak-ng -v de -w " + TestSupport::shellWord(wav) + " " + TestSupport::shellWord(text)) ||
        !run("sox -q " + TestSupport::shellWord(wav) + " -r 48000 -e floating-point -b 32 -t raw " +
             TestSupport::shellWord(raw) + " rate 48000 norm -1")) {
        return {};
    }
    std::vector<float> x = readFloats(raw);
    const double gain = peak * std::pow(10.0, 1.0 / 20); // sox normalised to −1 dBFS, clear of its clipping
    for (float& v : x) {
        v = float(double(v) * gain);
    }
    return x;
}

// Splits interleaved stereo.
inline void deinterleave(const std::vector<float>& stereo, std::vector<float>& left,
                         std::vector<float>& right) {
    left.resize(stereo.size() / 2);
    right.resize(stereo.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = stereo[2 * i];
        right[i] = stereo[2 * i + 1];
    }
}

} // namespace MeteringTest
