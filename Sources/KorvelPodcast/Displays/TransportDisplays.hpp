#pragma once

// The master meter as the display tick feeds it, and the spectrum analyser. The master meter runs each
// tick's stereo reading through the meter ballistics and the correlation meter and publishes only what the
// views draw when it changed; its settings live in the user's settings as JSON. The analyser's bands come
// with the settings views; until then it keeps what the tick handed it. Main thread only.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"
#include "PodcastCore/Metering/CorrelationMeter.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Metering/SpectrumSettings.hpp"
#endif

#include <QObject>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KorvelPodcast {

using PodcastCore::StereoMeterInput;

class MasterMeterDisplay final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* settingsKey = "korvel.masterMeter.settings";

    // Reads the settings from `defaults` (the defaults as a whole when absent or unreadable); every
    // assignment of the settings is written back there.
    explicit MasterMeterDisplay(Platform::SettingsStore& defaults);

    const PodcastCore::MeterBallistics& values() const { return values_; }
    const std::string& source() const { return source_; }
    const PodcastCore::CorrelationDisplay& correlation() const { return correlation_; }
    bool showCorrelationMinimum() const { return showCorrelationMinimum_; }
    void setShowCorrelationMinimum(bool on);
    const PodcastCore::MeterSettings& settings() const { return settings_; }
    // Stores the settings, also when they equal the current ones.
    void setSettings(const PodcastCore::MeterSettings& settings);

    // One tick's reading. A new source name starts the levels from silence (not the correlation); the
    // correlation advances from the second update on, by at most one second.
    void update(const StereoMeterInput& input, const std::string& source, std::optional<double> correlation,
                double now);
    // Clears holds, maxima and clip flags (always publishing the levels) and the correlation memory.
    void reset();
    // Restarts the correlation memory from the current value.
    void clearCorrelationMemory();

  signals:
    void valuesChanged();
    void sourceChanged();
    void correlationChanged();
    void showCorrelationMinimumChanged();
    void settingsChanged();
    // After any of the above.
    void changed();

  private:
    void publishCorrelation();

    PodcastCore::MeterBallistics values_;
    std::string source_ = "MASTER";
    PodcastCore::CorrelationDisplay correlation_;
    bool showCorrelationMinimum_ = false;
    Platform::SettingsStore* defaults_;
    PodcastCore::MeterSettings settings_;
    PodcastCore::MeterBallistics ballistics_;
    PodcastCore::CorrelationMeter correlationMeter_;
    std::optional<double> correlationTime_;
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
