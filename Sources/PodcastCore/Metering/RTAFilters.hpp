// Third-octave band-pass and high-pass filters for the analyser: Butterworth prototypes taken through the
// classical frequency transformations and the prewarped bilinear transform, as cascades of second-order
// sections. Pure computation, run once per band when an analyser is created.
#pragma once

#include <vector>

namespace PodcastCore {

// H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²).
struct Biquad {
    double b0 = 0;
    double b1 = 0;
    double b2 = 0;
    double a1 = 0;
    double a2 = 0;

    bool operator==(const Biquad&) const = default;
};

namespace RTAFilters {

// Sixth-order band-pass between two edges (hertz): three sections, gain 1 at the digital image of the
// analog centre frequency.
std::vector<Biquad> bandPass(double lower, double upper, double rate);
// Sixth-order high-pass: three sections, −3.01 dB at the cutoff, gain 1 at the Nyquist frequency.
std::vector<Biquad> highPass(double cutoff, double rate);
// Linear magnitude of a cascade at a frequency; 1 for no sections.
double response(const std::vector<Biquad>& sections, double frequency, double rate);

} // namespace RTAFilters

} // namespace PodcastCore
