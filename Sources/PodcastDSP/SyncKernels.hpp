// The drifted resampler's frame kernel: 0 the baseline build, 1 AVX2, 2 AVX-512. All give the same frames;
// tests choose one to compare them.
#pragma once

namespace PodcastDSP {

// The kernel used from now on, at most `widest` and at most what the processor has; returns the one chosen.
int useSyncKernel(int widest) noexcept;

} // namespace PodcastDSP
