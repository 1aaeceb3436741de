/*
 * Designs digital Butterworth filters as cascades of biquads. Both designs prewarp their edge
 * frequencies, transform the poles of a low-pass prototype, and map one pole of each conjugate
 * pair to a section. They then measure the cascade with response() at a reference frequency and
 * spread the correcting gain over the sections.
 */
#include "PodcastCore/Metering/RTAFilters.hpp"

#include <cmath>
#include <complex>
#include <numbers>

namespace PodcastCore::RTAFilters {

namespace {

using Complex = std::complex<double>;

// Butterworth prototype poles on the unit circle, all in the left half-plane.
std::vector<Complex> prototype(int order) {
    std::vector<Complex> poles;
    poles.reserve(size_t(order));
    for (int k = 0; k < order; ++k) {
        // For order 3 the angles are 120°, 180° and 240°.
        const double theta = double(2 * k + order + 1) * std::numbers::pi / double(2 * order);
        poles.emplace_back(std::cos(theta), std::sin(theta));
    }
    return poles;
}

// Spreads a gain evenly over the numerators.
std::vector<Biquad> scaled(std::vector<Biquad> sections, double gain) {
    if (sections.empty()) {
        return sections;
    }
    // The n-th root keeps the product right: a gain of 8 over three sections is 2 for each.
    const double each = std::pow(gain, 1.0 / double(sections.size()));
    for (Biquad& s : sections) {
        s.b0 *= each;
        s.b1 *= each;
        s.b2 *= each;
    }
    return sections;
}

// The bilinear image of an analog pole (upper half-plane) and its conjugate as a denominator.
Biquad section(Complex pole, double rate, double b0, double b1, double b2) {
    const double d = 2 * rate;
    // A pole in the left half-plane lands inside the unit circle, which keeps the section stable.
    const Complex z = (d + pole) / (d - pole);
    return Biquad{b0, b1, b2, -2 * z.real(), z.real() * z.real() + z.imag() * z.imag()};
}

} // namespace

std::vector<Biquad> bandPass(double lower, double upper, double rate) {
    // Prewarping cancels the frequency compression of the bilinear transform, so the edges land
    // where asked. Both must lie between 0 and half the rate, with lower below upper.
    const double w1 = 2 * rate * std::tan(std::numbers::pi * lower / rate);
    const double w2 = 2 * rate * std::tan(std::numbers::pi * upper / rate);
    const double w0 = std::sqrt(w1 * w2);
    const double bandwidth = w2 - w1;
    std::vector<Biquad> sections;
    for (const Complex p : prototype(3)) {
        const Complex t = p * bandwidth;
        // Each prototype pole splits into the two roots of s² − t·s + w0² = 0, so three poles
        // become six.
        const Complex root = std::sqrt(t * t - 4 * w0 * w0);
        for (const Complex candidate : {(t + root) / 2.0, (t - root) / 2.0}) {
            // The six roots form three conjugate pairs; section() covers a whole pair from its
            // upper member.
            if (candidate.imag() > 0) {
                sections.push_back(section(candidate, rate, 1, 0, -1));
            }
        }
    }
    const double f0 = 2 * std::atan(w0 / (2 * rate)) * rate / (2 * std::numbers::pi);
    const double gain = 1 / response(sections, f0, rate);
    return scaled(std::move(sections), gain);
}

std::vector<Biquad> highPass(double cutoff, double rate) {
    const double wc = std::tan(std::numbers::pi * cutoff / rate) * 2 * rate;
    std::vector<Biquad> sections;
    for (const Complex p : prototype(6)) {
        if (!(p.imag() > 0)) {
            continue;
        }
        const double magnitude2 = std::norm(p);
        // This is wc / p, which falls in the lower half-plane for an upper p; fabs picks its
        // conjugate instead.
        const Complex pole(wc * p.real() / magnitude2, std::fabs(-wc * p.imag() / magnitude2));
        sections.push_back(section(pole, rate, 1, -2, 1));
    }
    // At Nyquist z⁻¹ is −1, so each numerator 1, −2, 1 evaluates to 4 before scaling.
    const double gain = 1 / response(sections, rate / 2, rate);
    return scaled(std::move(sections), gain);
}

double response(const std::vector<Biquad>& sections, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const Complex e1 = std::polar(1.0, -w);
    const Complex e2 = std::polar(1.0, -2 * w);
    double magnitude = 1;
    for (const Biquad& s : sections) {
        const Complex n = s.b0 + s.b1 * e1 + s.b2 * e2;
        const Complex d = 1.0 + s.a1 * e1 + s.a2 * e2;
        magnitude *= std::abs(n / d);
    }
    return magnitude;
}

} // namespace PodcastCore::RTAFilters
