#pragma once

#include "PodcastCore/Review/GainPoint.hpp"
#include "PodcastDSP/GainPoint.h"

#include <vector>

namespace AutopilotCore {

// Gain curve of the model to the renderer's points: same order and frames, each gain 10^(dB/20) computed
// in double and rounded to float. Checks nothing; the renderer validates the curve it is given.
std::vector<ZBGainPoint> nativePoints(const std::vector<PodcastCore::GainPoint>& points);

} // namespace AutopilotCore
