#include "Platform/Speech/WordConfidence.hpp"

#include "PodcastCore/Transcript/TranscriptRecords.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace Platform::WordConfidence {

namespace {

// Linear between the knots (raw score, share right), flat beyond the first and the last.
template <size_t N> double between(const std::array<std::pair<double, double>, N>& knots, double raw) {
    if (!std::isfinite(raw))
        return 0;
    if (raw <= knots.front().first)
        return knots.front().second;
    if (raw >= knots.back().first)
        return knots.back().second;
    const auto after = std::upper_bound(knots.begin(), knots.end(), raw,
                                        [](double r, const auto& knot) { return r < knot.first; });
    const auto before = std::prev(after);
    const double t = (raw - before->first) / (after->first - before->first);
    return before->second + t * (after->second - before->second);
}

// Fitted by Tools/WordScores/refit.py: espeak-ng speech of a podcast script in two pairs of voices (1,087
// heard words), each word judged right or misheard against the script; the share right over ten bins of
// equal count, made monotone (pool-adjacent-violators), at each bin's mean posterior. The posterior
// already comes close to that share around the review thresholds (0.648 right at 0.651).
constexpr std::array<std::pair<double, double>, 10> pocketsphinxKnots{{{0.016, 0.241},
                                                                        {0.071, 0.312},
                                                                        {0.157, 0.486},
                                                                        {0.259, 0.491},
                                                                        {0.389, 0.523},
                                                                        {0.526, 0.624},
                                                                        {0.651, 0.648},
                                                                        {0.788, 0.771},
                                                                        {0.931, 0.844},
                                                                        {0.998, 0.917}}};

// Fitted likewise (refit.py --whisper) on whisper-tiny's words of espeak-ng speech heard through the engine
// (1,088 words: the German podcast script in de+m1/de+f2, the English one in en-us/en-us+f2). Its score already
// comes close to the share right around the review thresholds.
constexpr std::array<std::pair<double, double>, 8> whisperKnots{{{0.162, 0.148},
                                                                 {0.305, 0.248},
                                                                 {0.421, 0.349},
                                                                 {0.548, 0.560},
                                                                 {0.706, 0.725},
                                                                 {0.820, 0.852},
                                                                 {0.908, 0.917},
                                                                 {0.979, 0.933}}};

} // namespace

double whisper(double score) {
    if (score >= 1)
        return 1;
    return std::clamp(between(whisperKnots, score), 0.0, 1.0);
}

std::vector<std::size_t> repeatedRuns(const std::vector<std::string>& words, std::size_t run) {
    std::vector<std::string> keys;
    for (const auto& word : words)
        keys.push_back(PodcastCore::wordSpelling(word));
    std::vector<std::size_t> found;
    std::vector<bool> taken(words.size(), false);
    for (std::size_t i = 1; run > 0 && i + run <= words.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (std::equal(keys.begin() + static_cast<std::ptrdiff_t>(i),
                           keys.begin() + static_cast<std::ptrdiff_t>(i + run),
                           keys.begin() + static_cast<std::ptrdiff_t>(j))) {
                for (std::size_t k = i; k < i + run; ++k)
                    if (!taken[k]) {
                        taken[k] = true;
                        found.push_back(k);
                    }
                break;
            }
    std::sort(found.begin(), found.end());
    return found;
}

double pocketsphinx(double posterior) {
    return std::clamp(between(pocketsphinxKnots, posterior), 0.0, 1.0);
}

} // namespace Platform::WordConfidence
