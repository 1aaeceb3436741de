// The K-weighting filter and the true-peak interpolator, shared by the loudness meter, the gain plans and
// the quality meter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PodcastDSP {

// Two cascaded biquads in transposed direct form II.
struct KFilter {
    struct Stage {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;
    };
    Stage shelf, highPass;

    // Table values at exactly 48,000 Hz, otherwise computed from the analogue prototypes.
    static KFilter forRate(uint32_t rate);

    double step(double x) {
        const double w = shelf.b0 * x + shelf.s1;
        shelf.s1 = shelf.b1 * x - shelf.a1 * w + shelf.s2;
        shelf.s2 = shelf.b2 * x - shelf.a2 * w;
        const double y = highPass.b0 * w + highPass.s1;
        highPass.s1 = highPass.b1 * w - highPass.a1 * y + highPass.s2;
        highPass.s2 = highPass.b2 * w - highPass.a2 * y;
        return y;
    }
};

// 4x oversampling true-peak detector with the last 12 inputs as history.
class TruePeak {
  public:
    static constexpr size_t history = 11;

    // One sample: the largest of |x| and the four interpolated phases.
    double step(double x);

    // A block: `buffer` holds `history` free doubles followed by the n new samples. Returns the largest
    // of `known` and the values that step() would have returned over them, and keeps the state in step.
    double process(double* buffer, size_t n, double known = 0);

  private:
    double last_[history] = {}; // oldest first
};

} // namespace PodcastDSP
