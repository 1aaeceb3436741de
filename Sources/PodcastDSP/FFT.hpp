// Radix-2 complex FFT for the analyses: forward with e^(-2 pi i / N) twiddles, inverse with e^(+2 pi i / N)
// and division by N.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace PodcastDSP {

class FFT {
  public:
    // n must be a power of two (at least 1).
    explicit FFT(size_t n);
    size_t size() const { return n_; }
    void forward(std::complex<double>* data) const { transform(data, false); }
    void inverse(std::complex<double>* data) const;

    static size_t powerOfTwoAtLeast(size_t n);

  private:
    void transform(std::complex<double>* data, bool inverse) const;
    size_t n_;
    std::vector<std::complex<double>> twiddles_; // e^(-2 pi i k / n), k < n / 2
    std::vector<size_t> reversed_;
};

} // namespace PodcastDSP
