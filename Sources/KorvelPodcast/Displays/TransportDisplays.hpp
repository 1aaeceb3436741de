#pragma once

// The master meter and the spectrum analyser as the display tick feeds them. Their ballistics and the
// analyser's bands come with the mixer console and the settings views; until then each keeps what the
// tick handed it, so the tick's steps can be observed. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Metering/SpectrumSettings.hpp"
#endif

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

using PodcastCore::StereoMeterInput;

class MasterMeterDisplay final : public StoredSettingsDisplay {
  public:
    MasterMeterDisplay() = default;
    MasterMeterDisplay(const Platform::SettingsStore& settings, const char* key)
        : StoredSettingsDisplay(settings, key) {}

    // A new source name starts the meter from silence.
    void update(const StereoMeterInput& input, const std::string& source, std::optional<double> correlation,
                double now) {
        if (source != source_) {
            source_ = source;
            ++sourceChanges;
        }
        lastInput = input;
        lastCorrelation = correlation;
        lastTime = now;
        ++updates;
    }
    // Clears the peak holds and the correlation memory.
    void reset() { ++resets; }
    const std::string& source() const { return source_; }

    StereoMeterInput lastInput;
    std::optional<double> lastCorrelation;
    double lastTime = 0;
    std::int64_t updates = 0;
    std::int64_t sourceChanges = 0;
    std::int64_t resets = 0;

  private:
    std::string source_ = "MASTER";
};

class SpectrumDisplay final : public StoredSettingsDisplay {
  public:
    SpectrumDisplay() = default;
    SpectrumDisplay(const Platform::SettingsStore& settings, const char* key)
        : StoredSettingsDisplay(settings, key),
          settings(PodcastCore::SpectrumSettings::restored(
              storedSettings() ? std::optional<std::string_view>(*storedSettings()) : std::nullopt)) {}

    // Hands a block of both sides to the analyser.
    void analyze(const std::vector<float>& left, const std::vector<float>& right) {
        ++blocks;
        lastBlockFrames = std::min(left.size(), right.size());
    }
    // The idle step while no new block arrives.
    void idle(double now) {
        if (!idleTime)
            idleTime = now;
        ++idleSteps;
    }

    PodcastCore::SpectrumSettings settings;
    std::optional<double> idleTime;
    std::int64_t blocks = 0;
    std::size_t lastBlockFrames = 0;
    std::int64_t idleSteps = 0;
};

} // namespace KorvelPodcast
