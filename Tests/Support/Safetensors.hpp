#pragma once

// A model.safetensors file as the hub's checkpoints hold them: an 8-byte header length, the JSON header (dtype,
// shape outermost first, data offsets) and the tensors' data in the header's order, F32 or BF16 (the upper
// half of each f32). The values are random, small and reproducible; 1-dimensional tensors (norms) lie near
// `oneDimensional`.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

using TensorShapes = std::vector<std::pair<std::string, std::vector<std::int64_t>>>;

inline void writeSafetensors(const std::filesystem::path& file, const TensorShapes& shapes, const std::string& dtype,
                             std::uint32_t seed, float spread, float oneDimensional = 0) {
    const auto elements = [](const std::vector<std::int64_t>& shape) {
        std::uint64_t count = 1;
        for (auto d : shape)
            count *= static_cast<std::uint64_t>(d);
        return count;
    };
    nlohmann::json header = {{"__metadata__", {{"format", "pt"}}}};
    std::uint64_t offset = 0;
    const std::uint64_t width = dtype == "F32" ? 4 : 2;
    for (const auto& [name, shape] : shapes) {
        const std::uint64_t bytes = elements(shape) * width;
        header[name] = {{"dtype", dtype}, {"shape", shape}, {"data_offsets", {offset, offset + bytes}}};
        offset += bytes;
    }
    const std::string text = header.dump();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    for (const auto& [name, shape] : shapes) {
        const float base = shape.size() == 1 ? oneDimensional : 0;
        for (std::uint64_t i = 0, count = elements(shape); i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float v = base + (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * spread;
            if (width == 4) {
                out.write(reinterpret_cast<const char*>(&v), 4);
            } else {
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                const auto top = static_cast<std::uint16_t>(bits >> 16);
                out.write(reinterpret_cast<const char*>(&top), 2);
            }
        }
    }
}

} // namespace TestSupport
