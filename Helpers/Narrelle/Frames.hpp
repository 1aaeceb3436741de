#pragma once

// The helper's output: frames of one kind byte, a u32 little-endian length and the payload, back to back.
// Kind 1 carries one compact JSON event, kind 2 a line id and float samples of audio.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace Narrelle {

inline constexpr std::uint8_t eventKind = 1;
inline constexpr std::uint8_t audioKind = 2;

class FrameWriter {
  public:
    virtual ~FrameWriter() = default;
    // Writes one whole frame; callable from any thread.
    virtual void writeFrame(std::uint8_t kind, std::string_view payload) = 0;
};

// Writes straight to a descriptor, header and payload as two writes under one lock. When the descriptor
// cannot be written the reader is gone: the process ends at once with status 0, without running static
// destructors while other threads still work.
class DescriptorFrameWriter final : public FrameWriter {
  public:
    explicit DescriptorFrameWriter(int fd) : fd_(fd) {}
    void writeFrame(std::uint8_t kind, std::string_view payload) override;
    // Ends the process with status 0 between two frames, so that no frame is left half-written (after a
    // second at most, when a write hangs).
    [[noreturn]] void exitBetweenFrames();

  private:
    int fd_;
    std::timed_mutex lock_;
};

// The event as compact JSON: invalid UTF-8 becomes U+FFFD and a non-finite number 0, so that no event, in
// particular no final one, is lost to a text from the file system or a broken number.
std::string eventText(const nlohmann::json& event);
void sendEvent(FrameWriter& out, const nlohmann::json& event);

// The payload of an audio frame: the low 32 bits of the line number, then the samples, little-endian.
std::string audioPayload(std::int64_t line, const float* samples, std::size_t count);

} // namespace Narrelle
