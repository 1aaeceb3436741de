// The platform's instantiated Audio Unit as the hosted plug-in sees it: the unit the processor drives and
// its parameter tree. Audio Units are not installed on this platform, so nothing creates one outside tests.
#pragma once

#include "AUHost/AudioUnit.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

struct AudioUnitParameterInfo {
    std::uint64_t address = 0;
    std::string displayName;
    std::string unitName;
    std::uint32_t unit = 0; // 1 indexed, 2 Boolean
    std::uint32_t flags = 0;
    float value = 0;
    float minimum = 0;
    float maximum = 1;
};

inline constexpr std::uint32_t audioUnitParameterWritable = 1u << 31;

class AudioUnitObject {
  public:
    virtual ~AudioUnitObject() = default;
    virtual AUHost::Unit* unit() = 0;
    virtual bool hasParameterTree() const = 0;
    // allParameters in the tree's order.
    virtual std::vector<AudioUnitParameterInfo> allParameters() const = 0;
    virtual std::optional<AudioUnitParameterInfo> parameterWithAddress(std::uint64_t address) const = 0;
    virtual void setValue(std::uint64_t address, float value) = 0;
};

} // namespace KorvelPodcast
