#include "Platform/Speech/WordConfidence.hpp"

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

} // namespace

double pocketsphinx(double posterior) {
    return std::clamp(between(pocketsphinxKnots, posterior), 0.0, 1.0);
}

} // namespace Platform::WordConfidence
