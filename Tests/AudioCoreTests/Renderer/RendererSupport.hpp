// Helpers for the renderer tests: clips, stand-in inserts, temporary folders and float files.
#pragma once

#include "AudioCore/AudioCore.h"
#include "Support/TempFolder.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace RendererTest {

inline ZBClip clip(const std::vector<float>& source, uint32_t channels, int64_t start, uint32_t track = 0) {
    ZBClip c{};
    c.samples = source.data();
    c.sourceFrames = source.size() / channels;
    c.channels = channels;
    c.startFrame = start;
    c.offsetFrame = 0;
    c.durationFrames = int64_t(c.sourceFrames);
    c.gain = 1.0f;
    c.trackIndex = track;
    return c;
}

inline ZBChannel strip(uint32_t channels, float gain = 1.0f, float pan = 0.0f, uint32_t route = 0) {
    return ZBChannel{channels, gain, pan, route};
}

// A pure N-frame delay times a gain: the stand-in for a plug-in with latency.
struct DelayInsert {
    uint32_t latency = 0;
    float gain = 1.0f;
    std::vector<float> ring; // left/right interleaved
    uint32_t position = 0;
    std::atomic<uint64_t> calls{0};
    std::vector<int64_t> frames; // first frame of every call, while recording
    bool record = false;

    DelayInsert(uint32_t latencyFrames, float g)
        : latency(latencyFrames), gain(g), ring(size_t(latencyFrames) * 2) {}

    static int32_t process(void* context, int64_t frame, uint32_t n, float* left, float* right, uint32_t) {
        auto* self = static_cast<DelayInsert*>(context);
        self->calls.fetch_add(1, std::memory_order_relaxed);
        if (self->record) {
            self->frames.push_back(frame);
        }
        for (uint32_t i = 0; i < n; ++i) {
            float l = left[i] * self->gain;
            float r = right[i] * self->gain;
            if (self->latency > 0) {
                float* slot = &self->ring[size_t(self->position) * 2];
                std::swap(l, slot[0]);
                std::swap(r, slot[1]);
                self->position = (self->position + 1) % self->latency;
            }
            left[i] = l;
            right[i] = r;
        }
        return 0;
    }
};

// An effect that fails by writing NaN and infinities into its block.
inline int32_t nanInsert(void*, int64_t, uint32_t n, float* left, float* right, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) {
        left[i] = i % 2 ? __builtin_nanf("") : __builtin_inff();
        right[i] = __builtin_nanf("");
    }
    return -1;
}

inline std::vector<float> readFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

inline void writeFloats(const std::string& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
}

// Pulls frames from a renderer in device blocks on the calling thread; interleaves into one stereo vector.
inline std::vector<float> pull(ZBRenderer* r, uint32_t frames, uint32_t block = 512) {
    std::vector<float> out;
    std::vector<float> l(block), rr(block);
    for (uint32_t done = 0; done < frames; done += block) {
        ZBPlaybackRenderBounded(r, block, l.data(), rr.data());
        for (uint32_t i = 0; i < block && done + i < frames; ++i) {
            out.push_back(l[i]);
            out.push_back(rr[i]);
        }
    }
    return out;
}

} // namespace RendererTest
