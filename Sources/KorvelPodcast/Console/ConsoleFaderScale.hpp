#pragma once

// The one law between a console fader's level in dB and the position of its cap along the travel: linear
// between seven anchors from −60 dB (bottom, 0) to +6 dB (top, 1), unity gain at 0.82. Pure, any thread.
//
// A non-finite level counts as 0 dB.

namespace KorvelPodcast::ConsoleFaderScale {

// A level that is not finite counts as 0 dB; others are limited to −60 … +6 dB.
double position(double decibels);
// A position that is not finite counts as 0.82; others are limited to 0 … 1.
double decibels(double position);

} // namespace KorvelPodcast::ConsoleFaderScale
