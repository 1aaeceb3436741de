#pragma once

// The voice helper's output cut into frames: a kind byte, a u32 little-endian payload length, the payload.
// Kind 1 is one JSON event, kind 2 a line id and float samples. No Qt, so that the fuzzer reads through it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace KorvelPodcast {

// Cuts the helper's output into frames. Thread-safe; a violation stays reported until reset.
class NarrelleFrameReader {
  public:
    static constexpr std::uint32_t maximumPayload = 8u << 20;

    struct Event {
        std::string json; // a UTF-8 JSON object
    };
    struct Audio {
        std::int32_t line = 0;
        std::vector<float> samples;
    };
    using Frame = std::variant<Event, Audio>;

    // Appends bytes and returns the frames they complete; throws std::runtime_error on a broken frame.
    std::vector<Frame> take(const char* bytes, std::size_t count);
    void reset();

  private:
    std::mutex lock_;
    std::string buffer_;
};

} // namespace KorvelPodcast
