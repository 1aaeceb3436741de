#pragma once

// The recognisers' word scores on one scale: the probability that the word was heard right, so that a
// review threshold such as the preset's lowWordConfidence means the same for every recogniser.

namespace Platform::WordConfidence {

// pocketsphinx's word posterior (0 … 1) as the share of words with that posterior that were right.
double pocketsphinx(double posterior);

} // namespace Platform::WordConfidence
