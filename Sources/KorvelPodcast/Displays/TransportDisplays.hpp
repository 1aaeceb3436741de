#pragma once

// The master meter as the display tick feeds it, and the spectrum analyser. The master meter runs each
// tick's stereo reading through the meter ballistics and the correlation meter and publishes only what the
// views draw when it changed; its settings live in the user's settings as JSON. The analyser works on a
// thread of its own and publishes on the main thread. Main thread only, but for that worker.
//
// The spectrum's pull hands at most pullLimit of the newest frames to the worker thread "korvel.spectrum"; beyond
// queueLimit blocks are dropped, so a stalled worker cannot queue audio without bound. Its RealTimeAnalyzer is
// rebuilt for each generation; results come back as a queued call taken only for the current generation, then
// weighted, floored and held (RTAPeakHold) on the main thread into SpectrumLevels. The destructor joins the worker
// before Qt discards its posted calls; waitForWorker() lets tests and benchmarks wait for the queue.

#ifndef Q_MOC_RUN // moc cannot parse the C++20 concepts of the model headers
#include "PodcastCore/Metering/CorrelationMeter.hpp"
#include "PodcastCore/Metering/MeterBallistics.hpp"
#include "PodcastCore/Metering/RealTimeAnalyzer.hpp"
#include "PodcastCore/Metering/SpectrumSettings.hpp"
#endif

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Platform {
class SettingsStore;
}

namespace KorvelPodcast {

class StudioStore;

class NativeAudio;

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

// The store's one, attached by the store itself.
MasterMeterDisplay& masterMeter(StudioStore& store);
const MasterMeterDisplay& masterMeter(const StudioStore& store);

// The analyser's published values: one dBFS value per band after weighting and flooring, and the held
// peaks on the same scale (empty while peak hold is off). Arrays are replaced only when they change.
class SpectrumLevels final : public QObject {
    Q_OBJECT

  public:
    const std::vector<double>& bands() const { return bands_; }
    const std::vector<double>& peaks() const { return peaks_; }
    double floor() const { return floor_; }
    // An absent floor keeps the stored one.
    void set(std::vector<double> bands, std::vector<double> peaks, std::optional<double> floor);
    void clear();

  signals:
    void bandsChanged();
    void peaksChanged();

  private:
    std::vector<double> bands_;
    std::vector<double> peaks_;
    double floor_ = -200;
};

// The live third-octave analyser of the master output. The tick hands it the newest samples while playing
// (`pull`) and lets it decay while stopped (`idle`); the analysis runs on the thread "korvel.spectrum",
// and its results come back to the main thread tagged with the generation they were made for, so that a
// result of an analyser that was rebuilt meanwhile is dropped. The settings are stored under the key
// given at construction on every change.
class SpectrumDisplay final : public QObject {
    Q_OBJECT

  public:
    // Blocks waiting for the worker beyond this many are dropped: a stalled worker must not queue audio
    // without bound.
    static constexpr std::size_t queueLimit = 16;
    static constexpr std::uint32_t pullLimit = 8192;

    SpectrumDisplay(Platform::SettingsStore& defaults, const char* key, std::function<double()> uptime);
    ~SpectrumDisplay() override;

    const PodcastCore::SpectrumSettings& settings() const { return settings_; }
    // Stores the settings and applies the change: a new channel, ballistics, high band or switch starts a
    // new analyser and clears the display; a new weighting or peak hold clears the peaks.
    void setSettings(const PodcastCore::SpectrumSettings& next);
    SpectrumLevels& levels() { return levels_; }
    const SpectrumLevels& levels() const { return levels_; }
    std::int64_t generation() const { return generation_; }
    const std::optional<double>& idleTime() const { return idleTime_; }

    // Each tick while playing: the newest samples (capture switched off while off or held).
    void pull(NativeAudio& player);
    // Each tick while stopped: feeds silence for the time passed while anything is above the floor.
    void idle(double now);
    // A new or closed session: bars, peaks and the idle run go; settings and generation stay.
    void reset();
    void clearPeaks();
    // Hands one block of both sides to the worker.
    void analyze(std::vector<float> left, std::vector<float> right);

    // Tests and benchmarks: waits until the worker has run every block handed to it.
    void waitForWorker();
    std::int64_t droppedBlocks() const;
    // Results taken over since creation.
    std::int64_t results() const { return results_; }

  signals:
    void settingsChanged();

  private:
    struct Work;
    void apply(std::vector<double> levels, std::int64_t token);
    void changedFrom(const PodcastCore::SpectrumSettings& previous);
    void run();

    Platform::SettingsStore* defaults_;
    std::string key_;
    std::function<double()> uptime_;
    PodcastCore::SpectrumSettings settings_;
    SpectrumLevels levels_;
    std::int64_t generation_ = 0;
    PodcastCore::RTAPeakHold hold_;
    std::optional<double> idleTime_;
    std::int64_t results_ = 0;

    // Shared with the worker under the mutex; the analyser itself belongs to the worker.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Work> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::int64_t dropped_ = 0;
    std::thread worker_;
};

// The store's one, attached by the store itself.
SpectrumDisplay& spectrum(StudioStore& store);
const SpectrumDisplay& spectrum(const StudioStore& store);

} // namespace KorvelPodcast
