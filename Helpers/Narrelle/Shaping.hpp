#pragma once

// The shaping of a spoken line's audio, chunk by chunk: an even level, a soft clip below 0.99 and a tail
// cut once the voice has fallen silent after the time the text needs.

#include <cstdint>
#include <string_view>
#include <vector>

namespace Narrelle {

// Expected spoken duration in seconds, from characters, sentence ends and pauses of the text.
double estimatedSeconds(std::string_view text);
// About twice the estimate plus one second, at 12.5 tokens a second, at most 4096.
int tokenBudget(double estimate);

inline constexpr int analysisBlock = 480;

class LevelNormaliser {
  public:
    // The factor for this chunk: 1 until enough loud blocks decide the gain, the gain from then on.
    float factorFor(const std::vector<float>& chunk);
    bool measuring() const { return measuring_; }
    float gain() const { return gain_; }

  private:
    bool measuring_ = true;
    float gain_ = 0;
    float loudEnergy_ = 0;
    int loudBlocks_ = 0;
};

// factor · x, with magnitudes above 0.9 bent towards 0.99; a non-finite sample counts as silence.
float softClipped(float x, float factor);
void shapeChunk(std::vector<float>& chunk, float factor);

struct TailTrim {
    double estimate = 0;
    bool trimmed = false;
    std::int64_t emitted = 0;
    std::int64_t quietStart = 0;
    bool awaitingQuiet = true;

    explicit TailTrim(std::string_view text);
    // Cuts and fades the chunk in place when the line ends in it; true then.
    bool feed(std::vector<float>& chunk);
};

} // namespace Narrelle
