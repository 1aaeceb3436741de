#pragma once

// The helper's input: one JSON object per line on standard input, decoded into a Command whose keys are
// read the same way everywhere (a key of another type counts as absent).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace Narrelle {

enum class VoiceModel { customVoice, clone };

std::string_view wireName(VoiceModel model);
std::optional<VoiceModel> voiceModelFromWireName(std::string_view name); // exact, case-sensitive
std::string_view repository(VoiceModel model);

inline constexpr float defaultTemperature = 0.9f;
inline constexpr float maximumTemperature = 2.0f;

struct Command {
    std::shared_ptr<const nlohmann::json> fields; // always an object

    std::string cmd() const;
    // An integral number that fits a 64-bit integer, else 0.
    std::int64_t line() const;
    std::string text() const;
    std::optional<VoiceModel> model() const;
    std::optional<std::string> speaker() const;
    std::optional<std::string> reference() const;
    // Narrowed to float; a non-finite or non-positive value counts as absent, a larger one than 2 as 2.
    float temperature() const;
};

// A command from one line (its end already removed), or none when the line holds no JSON object.
// Invalid UTF-8 is read as U+FFFD.
std::optional<Command> decodeCommandLine(std::string_view line);

inline constexpr std::size_t maximumLineBytes = 1 << 20;

// Reads lines from a descriptor. A line longer than the cap is reported as overlong and skipped to its end.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    enum class Result { line, overlong, end };
    // On `line`, `out` holds the line without "\n" or "\r\n".
    Result next(std::string& out);

  private:
    bool fill();
    int fd_;
    std::string buffer_;
    std::size_t scanned_ = 0;
};

} // namespace Narrelle
