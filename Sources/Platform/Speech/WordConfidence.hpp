#pragma once

// The recognisers' word scores on one scale: the probability that the word was heard right, so that a
// review threshold such as the preset's lowWordConfidence means the same for every recogniser.

namespace Platform::WordConfidence {

// pocketsphinx's word posterior (0 … 1) as the share of words with that posterior that were right.
double pocketsphinx(double posterior);
// whisper-words' score of a word (the geometric mean of its tokens' probabilities) likewise; 1, which the
// Node.js helper's words without a score are given, stays certain.
double whisper(double score);

} // namespace Platform::WordConfidence
