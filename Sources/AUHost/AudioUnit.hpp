// The small Audio Unit interface the processor drives: the few calls, properties and render contract of the
// other platform's effect units. No such units are installed here; tests implement it with a test unit.
#pragma once

#include <cstdint>

namespace AUHost {

using Status = std::int32_t;

inline constexpr Status noErr = 0;
inline constexpr Status paramErr = -50;
inline constexpr Status memFullErr = -108;

inline constexpr std::uint32_t fourCC(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

inline constexpr std::uint32_t effectType = fourCC("aufx");
inline constexpr std::uint32_t linearPCM = fourCC("lpcm");
inline constexpr std::uint32_t floatPackedNonInterleaved = 41; // float | packed | non-interleaved

enum class Scope : std::uint32_t { global = 0, input = 1, output = 2 };

enum class Property : std::uint32_t { latency = 12, tailTime = 20, classInfo = 0 };

inline constexpr std::uint32_t sampleTimeValid = 1;
inline constexpr std::uint32_t outputIsSilence = 1u << 4;

struct StreamFormat {
    double sampleRate = 0;
    std::uint32_t formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    bool operator==(const StreamFormat&) const = default;
};

struct Buffer {
    std::uint32_t channels = 0;
    std::uint32_t bytes = 0;
    float* data = nullptr;
};

struct BufferList {
    std::uint32_t count = 0;
    Buffer buffers[2];
};

struct TimeStamp {
    double sampleTime = 0;
    std::uint32_t flags = 0;
};

using RenderInput = Status (*)(void* context, std::uint32_t* actionFlags, const TimeStamp* time,
                               std::uint32_t bus, std::uint32_t frames, BufferList* list);
using PropertyListener = void (*)(void* context, Property property);

// One effect unit. Every call returns a status (0 = done); the host owns none of the unit's memory.
class Unit {
  public:
    virtual ~Unit() = default;
    virtual std::uint32_t componentType() const = 0;
    virtual Status initialize() = 0;
    virtual Status uninitialize() = 0;
    virtual Status setStreamFormat(Scope scope, std::uint32_t element, const StreamFormat& format) = 0;
    virtual Status setMaximumFramesPerSlice(std::uint32_t frames) = 0;
    virtual Status setRenderCallback(RenderInput input, void* context) = 0;
    virtual Status latency(double& seconds) = 0;
    virtual Status tailTime(double& seconds) = 0;
    virtual Status addPropertyListener(Property property, PropertyListener listener, void* context) = 0;
    virtual Status removePropertyListener(Property property, PropertyListener listener, void* context) = 0;
    // Fills list (whose data pointers the unit may replace); may set outputIsSilence in actionFlags.
    virtual Status render(std::uint32_t& actionFlags, const TimeStamp& time, std::uint32_t bus,
                          std::uint32_t frames, BufferList& list) = 0;
    virtual Status reset() = 0;
};

} // namespace AUHost
