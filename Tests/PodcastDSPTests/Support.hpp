// Helpers of the engine analysis tests: private temporary folders, outside tools, raw float files.
#pragma once

#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

// Interleaved frames of a vector for the engine's frame readers, read as from a file; `failAt`: the first
// frame no read may reach (a read beyond it fails).
struct Frames {
    const std::vector<float>& samples;
    uint32_t channels;
    uint64_t failAt = UINT64_MAX;

    static int32_t read(void* self, uint64_t first, uint64_t frames, float* into) {
        const auto& f = *static_cast<const Frames*>(self);
        if (first + frames > f.failAt || (first + frames) * f.channels > f.samples.size())
            return 0;
        std::copy_n(f.samples.data() + first * f.channels, frames * f.channels, into);
        return 1;
    }
};

// Runs a shell command; returns its standard output, fails the test on a non-zero exit.
inline std::string run(const std::string& command) {
    const auto run = TestSupport::runCommand(command + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    return run.output;
}

inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<float> readFloats(const std::string& path) {
    const auto bytes = readBytes(path);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

inline void writeBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void writeFloats(const std::string& path, const std::vector<float>& samples) {
    writeBytes(path, samples.data(), samples.size() * sizeof(float));
}

// A float WAV made by sox, repeatably (`effects` is sox's effect chain, e.g. "synth 5 sine 1000 vol -20dB"),
// and the same samples as raw interleaved floats.
struct Signal {
    std::string wav;
    std::vector<float> samples;
};

inline Signal soxSignal(const TestSupport::TempFolder& dir, const std::string& name, int rate, int channels,
                        const std::string& effects) {
    Signal s;
    s.wav = dir / (name + ".wav");
    const std::string raw = dir / (name + ".f32");
    run("sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
        " -b 32 -e floating-point " + s.wav + " " + effects);
    run("sox " + s.wav + " -t f32 " + raw);
    s.samples = readFloats(raw);
    return s;
}

} // namespace TestSupport
