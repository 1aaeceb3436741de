#include "Narrelle/Shaping.hpp"

#include "Base/Unicode.hpp"

#include <algorithm>
#include <cmath>

namespace Narrelle {

namespace {

constexpr double rate = 24000;
constexpr float loudBlockRMS = 0.01f;
constexpr int loudBlocksNeeded = 8;
constexpr float targetRMS = 0.12f;
constexpr float quietBlockRMS = 0.012f;
constexpr double quietRunSeconds = 0.4;
constexpr std::int64_t keptAfterQuiet = 2880;
constexpr std::int64_t fadeSamples = 720;

} // namespace

double estimatedSeconds(std::string_view text) {
    const double characters = static_cast<double>(Base::Unicode::graphemeCount(text));
    int ends = 0, pauses = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        if (n == 0) {
            ++i;
            continue;
        }
        i += n;
        if (c == U'.' || c == U'!' || c == U'?' || c == U'\u2026')
            ++ends;
        else if (c == U',' || c == U';' || c == U':' || c == U'\u2013')
            ++pauses;
    }
    return characters / 15 + std::max(ends, 1) * 0.45 + pauses * 0.2;
}

int tokenBudget(double estimate) {
    const double tokens = (estimate * 2 + 1) * 12.5;
    return tokens >= 4096 ? 4096 : static_cast<int>(tokens);
}

float LevelNormaliser::factorFor(const std::vector<float>& chunk) {
    if (!measuring_)
        return gain_;
    for (std::size_t b = 0; b + analysisBlock <= chunk.size(); b += analysisBlock) {
        float e = 0;
        for (int i = 0; i < analysisBlock; ++i)
            e += chunk[b + i] * chunk[b + i];
        if (std::sqrt(e / analysisBlock) > loudBlockRMS) {
            ++loudBlocks_;
            loudEnergy_ += e;
        }
    }
    if (loudBlocks_ < loudBlocksNeeded)
        return 1;
    const float rms = std::sqrt(loudEnergy_ / (static_cast<float>(loudBlocks_) * analysisBlock));
    gain_ = rms <= 0.001f ? 3.0f : std::clamp(targetRMS / rms, 0.5f, 3.0f);
    measuring_ = false;
    return gain_;
}

float softClipped(float x, float factor) {
    if (!std::isfinite(x))
        return 0;
    float y = factor * x;
    float magnitude = std::fabs(y);
    if (magnitude > 0.9f) {
        magnitude = 0.9f + 0.09f * std::tanh((magnitude - 0.9f) / 0.09f);
        y = std::copysign(magnitude, y);
    }
    return y;
}

void shapeChunk(std::vector<float>& chunk, float factor) {
    for (float& s : chunk)
        s = softClipped(s, factor);
}

TailTrim::TailTrim(std::string_view text) : estimate(estimatedSeconds(text)) {}

bool TailTrim::feed(std::vector<float>& chunk) {
    const auto n = static_cast<std::int64_t>(chunk.size());
    for (std::int64_t b = 0; b < n; b += analysisBlock) {
        const std::int64_t m = std::min<std::int64_t>(analysisBlock, n - b);
        const std::int64_t s = emitted + b;
        double sum = 0;
        for (std::int64_t i = 0; i < m; ++i)
            sum += static_cast<double>(chunk[b + i]) * chunk[b + i];
        if (std::sqrt(sum / static_cast<double>(m)) >= quietBlockRMS) {
            quietStart = 0;
            awaitingQuiet = true;
            continue;
        }
        if (awaitingQuiet) {
            quietStart = s;
            awaitingQuiet = false;
        }
        if (estimate <= quietStart / rate && (s + m - quietStart) / rate >= quietRunSeconds) {
            const std::int64_t keep = std::clamp<std::int64_t>(quietStart + keptAfterQuiet - emitted, 0, n);
            chunk.resize(static_cast<std::size_t>(keep));
            const std::int64_t k = std::min(fadeSamples, keep);
            for (std::int64_t i = 0; i < k; ++i)
                chunk[keep - k + i] *= static_cast<float>(k - i) / static_cast<float>(k);
            emitted += keep;
            trimmed = true;
            return true;
        }
    }
    emitted += n;
    return false;
}

} // namespace Narrelle
