#pragma once

// Guards one running recording against a changed input: the recorder asks for a token when a run begins
// and, on every configuration change of the engine, whether that run must be aborted. Answers for a run
// that has ended or been replaced are always "no". Not synchronised: the recorder uses it on the main
// thread only, and its observer works on a copy.

#include "Base/UUID.hpp"

#include <cstdint>
#include <optional>

namespace PodcastCore {

class CaptureRunGate {
  public:
    CaptureRunGate() = default;

    // Opens a run with a new random token, replacing any earlier one.
    Base::UUID begin(double sampleRate, std::int64_t channels);
    // Closes the run; the recorded format stays but is never consulted without a token.
    void end();
    // True only for the current run's token, when the engine stopped or the input's rate (exactly, NaN
    // differs) or channel count changed.
    bool shouldAbort(const Base::UUID& token, double sampleRate, std::int64_t channels,
                     bool engineRunning) const;

  private:
    std::optional<Base::UUID> active_;
    double sampleRate_ = 0.0;
    std::int64_t channels_ = 0;
};

} // namespace PodcastCore
