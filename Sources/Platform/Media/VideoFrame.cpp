#include "Platform/Media/VideoFrame.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Platform::Media {

VideoFrame VideoFrame::make(int width, int height, bool cleared) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        throw std::bad_alloc();
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = (static_cast<std::size_t>(width) * 4 + 63) / 64 * 64;
    const std::size_t bytes = frame.stride * static_cast<std::size_t>(height);
    void* memory = std::aligned_alloc(64, bytes);
    if (!memory)
        throw std::bad_alloc();
    if (cleared)
        std::memset(memory, 0, bytes);
    frame.pixels = std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(memory),
                                                 [](std::uint8_t* p) { std::free(p); });
    return frame;
}

void VideoFrame::fill(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) {
    const std::uint32_t value =
        std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16 | std::uint32_t(a) << 24;
    for (int y = 0; y < height; ++y) {
        auto* p = reinterpret_cast<std::uint32_t*>(row(y));
        for (int x = 0; x < width; ++x)
            p[x] = value;
    }
}

} // namespace Platform::Media
