#pragma once

// Pointer movements to timeline offsets and clip gain applied to drawn waveform samples, held to the
// model's limits. Invalid input gives 0.

#include <cstdint>

namespace PodcastCore::EditDisplayMath {

// `pixels` of movement at `scale` points per second, in 48 kHz frames within ±720 hours.
std::int64_t frameDelta(double pixels, double scale);
// The sample with the gain (held to ±60 dB) applied, clamped to −1 … 1.
float waveformSample(float sample, double gainDB);

} // namespace PodcastCore::EditDisplayMath
