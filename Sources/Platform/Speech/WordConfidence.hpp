#pragma once

// The recognisers' word scores on one scale: the probability that the word was heard right, so that a
// review threshold such as the preset's lowWordConfidence means the same for every recogniser.
//
// pocketsphinx's posterior and whisper-words' score (geometric mean of the token probabilities) go through monotone
// tables fitted on espeak-ng speech (Tools/WordScores/refit.py; raw with Options::calibrated false); words repeating
// an earlier run of their window (a decoding loop) are capped low; the Node.js helper's are certain (1). The filler
// recognizer reads raw scores. Figures: docs/measurements/autopilot.md.

#include <cstddef>
#include <string>
#include <vector>

namespace Platform::WordConfidence {

// pocketsphinx's word posterior (0 … 1) as the share of words with that posterior that were right.
double pocketsphinx(double posterior);
// whisper-words' score of a word (the geometric mean of its tokens' probabilities) likewise; 1, which the
// Node.js helper's words without a score are given, stays certain.
double whisper(double score);

// whisper repeating itself: a decoding pass caught in a loop writes a run of words it wrote before in the
// same window, confidently and nearly always wrong (whisper-tiny on German speech: 2 of 27 such words right
// in the tuning speech of the calibration). The positions, in `words` (one window's, in order), of each run
// of `run` words that repeats an earlier run of the window, compared without case and punctuation; the
// earlier run stays as it is.
std::vector<std::size_t> repeatedRuns(const std::vector<std::string>& words, std::size_t run = 4);
// The score a repeated run's words are given at most: the share of them heard right.
constexpr double repeatedRunScore = 0.074;

} // namespace Platform::WordConfidence
