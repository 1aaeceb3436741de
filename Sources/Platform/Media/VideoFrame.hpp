#pragma once

// One picture in memory: premultiplied BGRA, 8 bits a channel, rows 64-byte aligned. Frames share their
// pixels when copied; a writer makes its own with make().

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Platform::Media {

struct VideoFrame {
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // bytes a row, a multiple of 64
    std::shared_ptr<std::uint8_t> pixels;
    double time = 0; // presentation time in seconds, for decoded frames
    double duration = 0;
    bool opaque = false; // every alpha is 255 (a decoded picture without an alpha channel)

    // A frame of transparent black (of whatever the memory held, when not cleared, for a writer that fills
    // every pixel); throws std::bad_alloc. Sides must be 1 … 16384.
    static VideoFrame make(int width, int height, bool cleared = true);

    bool empty() const { return !pixels || width <= 0 || height <= 0; }
    std::uint8_t* row(int y) const { return pixels.get() + static_cast<std::size_t>(y) * stride; }
    // Every pixel to one premultiplied colour.
    void fill(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a);
};

} // namespace Platform::Media
