/*
 * Turns meter readings and blocks of samples into displayed values and signals the views when
 * these change. The meter does its work directly in update. The spectrum goes round a loop: pull
 * or idle calls analyze, which queues a block; run processes it on the worker and posts the levels
 * back; apply checks them and fills SpectrumLevels. The mutex covers the queue, its flags and the
 * drop count, but not the settings or the generation.
 */
#include "KorvelPodcast/Displays/TransportDisplays.hpp"

#include "KorvelPodcast/Engine/NativeAudio.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QMetaObject>

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace KorvelPodcast {

namespace {

// The ten displayed fields of both channels; a NaN always counts as changed.
bool sameDisplayed(const PodcastCore::MeterChannelDisplay& a, const PodcastCore::MeterChannelDisplay& b) {
    return a.peakDB == b.peakDB && a.rmsDB == b.rmsDB && a.holdDB == b.holdDB && a.maximumDB == b.maximumDB &&
           a.clipped == b.clipped;
}

} // namespace

// Keeps a pointer to the settings store, which therefore has to outlive the display.
MasterMeterDisplay::MasterMeterDisplay(Platform::SettingsStore& defaults)
    : defaults_(&defaults), settings_(PodcastCore::MeterSettings::readStored(defaults.text(settingsKey))) {}

void MasterMeterDisplay::setShowCorrelationMinimum(bool on) {
    if (on == showCorrelationMinimum_)
        return;
    showCorrelationMinimum_ = on;
    emit changed();
}

void MasterMeterDisplay::setSettings(const PodcastCore::MeterSettings& settings) {
    settings_ = settings;
    defaults_->setText(settingsKey, settings_.encoded());
    emit settingsChanged();
    emit changed();
}

void MasterMeterDisplay::update(const StereoMeterInput& input, const std::string& source,
                                std::optional<double> correlation, double now) {
    bool published = false;
    if (source != source_) {
        ballistics_.reset();
        source_ = source;
        emit sourceChanged();
        published = true;
    }
    ballistics_.update(input, now, settings_);
    // ballistics_ is the working state and advances on each call; values_ is the copy last shown.
    // It is replaced when a displayed field differs, so purely internal changes do not redraw the
    // views.
    if (!sameDisplayed(ballistics_.left(), values_.left()) ||
        !sameDisplayed(ballistics_.right(), values_.right())) {
        values_ = ballistics_;
        emit valuesChanged();
        published = true;
    }
    // The first update has no earlier time and just records one. After that a jump from 10.0 to
    // 13.5 advances the correlation by 1.0, not 3.5.
    if (correlationTime_) {
        // A time that is not finite (now or at the previous update) advances nothing.
        const double elapsed = now - *correlationTime_;
        if (std::isfinite(elapsed))
            correlationMeter_.advance(correlation, std::min(elapsed, 1.0));
    }
    correlationTime_ = now;
    const PodcastCore::CorrelationDisplay next = correlationMeter_.display();
    if (next != correlation_) {
        correlation_ = next;
        emit correlationChanged();
        published = true;
    }
    if (published)
        emit changed();
}

void MasterMeterDisplay::reset() {
    ballistics_.reset();
    values_ = ballistics_;
    emit valuesChanged();
    correlationMeter_.clearMemory();
    publishCorrelation();
    emit changed();
}

void MasterMeterDisplay::clearCorrelationMemory() {
    correlationMeter_.clearMemory();
    if (correlationMeter_.display() != correlation_) {
        publishCorrelation();
        emit changed();
    }
}

// Leaves changed() to the callers, so that reset emits it once for levels and correlation
// together.
void MasterMeterDisplay::publishCorrelation() {
    const PodcastCore::CorrelationDisplay next = correlationMeter_.display();
    if (next == correlation_)
        return;
    correlation_ = next;
    emit correlationChanged();
}

// ---- spectrum ----

void SpectrumLevels::set(std::vector<double> bands, std::vector<double> peaks, std::optional<double> floor) {
    // Set before the signals, so a slot on bandsChanged already reads the floor of the new bands,
    // though the peaks are still the old ones. A new floor alone emits nothing.
    if (floor)
        floor_ = *floor;
    if (bands != bands_) {
        bands_ = std::move(bands);
        emit bandsChanged();
    }
    if (peaks != peaks_) {
        peaks_ = std::move(peaks);
        emit peaksChanged();
    }
}

void SpectrumLevels::clear() {
    if (!bands_.empty()) {
        bands_.clear();
        emit bandsChanged();
    }
    if (!peaks_.empty()) {
        peaks_.clear();
        emit peaksChanged();
    }
}

// Carries copies of the settings and the generation, because the worker must not read the
// display's own, which the main thread changes without the lock.
struct SpectrumDisplay::Work {
    std::vector<float> left, right;
    PodcastCore::SpectrumSettings settings;
    std::int64_t generation = 0;
};

SpectrumDisplay::SpectrumDisplay(Platform::SettingsStore& defaults, const char* key,
                                 std::function<double()> uptime)
    : defaults_(&defaults), key_(key), uptime_(std::move(uptime)) {
    const std::optional<std::string> stored = defaults.text(key);
    settings_ = PodcastCore::SpectrumSettings::restored(stored ? std::optional<std::string_view>(*stored)
                                                               : std::nullopt);
    // Started last, since run uses the mutex, the conditions and the queue as soon as it begins.
    worker_ = std::thread([this] { run(); });
}

SpectrumDisplay::~SpectrumDisplay() {
    {
        std::lock_guard lock(mutex_);
        // Changed under the lock so that the worker cannot test its condition, miss the
        // notification and sleep on, which would block the join. Blocks still queued are
        // abandoned.
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void SpectrumDisplay::setSettings(const PodcastCore::SpectrumSettings& next) {
    const PodcastCore::SpectrumSettings previous = std::exchange(settings_, next);
    changedFrom(previous);
    emit settingsChanged();
}

void SpectrumDisplay::changedFrom(const PodcastCore::SpectrumSettings& previous) {
    try {
        defaults_->setText(key_, settings_.encoded());
    } catch (const std::exception&) {
        // The change holds for this run without being stored.
    }
    // Freeze is not compared here, so holding the display keeps its bars and the running analyser.
    const auto& s = settings_;
    if (s.channel == previous.channel && s.ballistics == previous.ballistics &&
        s.highBand == previous.highBand && s.enabled == previous.enabled) {
        // A new scale or reference takes effect with the next result.
        if (s.weighting != previous.weighting || s.peakHold != previous.peakHold)
            clearPeaks();
        return;
    }
    // Makes queued and posted results stale for apply, and tells the worker to rebuild its
    // analyser at the next block.
    ++generation_;
    levels_.clear();
    hold_.clear();
    idleTime_.reset();
}

void SpectrumDisplay::pull(NativeAudio& player) {
    const bool on = settings_.enabled && !settings_.freeze;
    // Called even when off, because this call carries the switch to the player; a block returned
    // then is discarded.
    auto block = player.spectrumSamples(on, pullLimit);
    if (!block || !on)
        return;
    idleTime_.reset();
    analyze(std::move(block->first), std::move(block->second));
}

void SpectrumDisplay::idle(double now) {
    const double floor = levels_.floor();
    auto above = [floor](const std::vector<double>& values) {
        return std::any_of(values.begin(), values.end(), [floor](double v) { return v > floor; });
    };
    if (!settings_.enabled || settings_.freeze || !(above(levels_.bands()) || above(levels_.peaks()))) {
        idleTime_.reset();
        return;
    }
    if (idleTime_) {
        // The first idle tick only records the time. A later one 0.5 s after its predecessor feeds
        // 0.1 s of silence, and a clock that went backwards feeds none.
        const double elapsed = std::clamp(now - *idleTime_, 0.0, 0.1);
        const auto frames = static_cast<std::size_t>(elapsed * PodcastCore::RealTimeAnalyzer::rate);
        if (frames > 0)
            analyze(std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f));
    }
    idleTime_ = now;
}

void SpectrumDisplay::reset() {
    levels_.clear();
    hold_.clear();
    idleTime_.reset();
}

void SpectrumDisplay::clearPeaks() {
    hold_.clear();
    // Handing the current bands back in leaves them as they are, so just the peaks are emptied.
    levels_.set(levels_.bands(), {}, std::nullopt);
}

void SpectrumDisplay::analyze(std::vector<float> left, std::vector<float> right) {
    {
        std::lock_guard lock(mutex_);
        // The incoming block is the one dropped: with 16 waiting, the next is counted and
        // discarded. The block being processed has left the queue and does not count.
        if (queue_.size() >= queueLimit) {
            ++dropped_;
            return;
        }
        queue_.push_back(Work{std::move(left), std::move(right), settings_, generation_});
    }
    wake_.notify_one();
}

void SpectrumDisplay::waitForWorker() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since run removes a block before processing it. On return,
    // posted results may still be waiting for the event loop.
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::int64_t SpectrumDisplay::droppedBlocks() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void SpectrumDisplay::run() {
    pthread_setname_np(pthread_self(), "korvel.spectrum");
    std::optional<PodcastCore::RealTimeAnalyzer> analyzer;
    std::int64_t token = -1;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        Work work = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // The analysis runs unlocked so that analyze can go on queueing from the main thread
        // meanwhile.
        lock.unlock();
        // Blocks of one generation share an analyser, so its state carries over from block to
        // block.
        if (!analyzer || token != work.generation) {
            analyzer.emplace(work.settings);
            token = work.generation;
        }
        if (analyzer->process(work.left, work.right)) {
            // Posted events of a display that is gone are discarded with it; the destructor joins first.
            QMetaObject::invokeMethod(
                this, [this, levels = analyzer->levels(), token] { apply(levels, token); },
                Qt::QueuedConnection);
        }
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

void SpectrumDisplay::apply(std::vector<double> levels, std::int64_t token) {
    // Checked on arrival, as the settings may have changed while the result was in the event
    // queue.
    if (token != generation_ || !settings_.enabled || settings_.freeze)
        return;
    // With a reference of 0 and a scaling of 10 this gives 0 - 40 - 1 = -41, and a weighted band
    // at -60 is raised to it.
    const double floor = settings_.referenceDBFS - 4 * settings_.scalingDB - 1;
    const std::vector<double> frequencies = PodcastCore::RealTimeAnalyzer::frequencies(settings_.highBand);
    // The shorter length wins, so neither list is read past its end.
    const std::size_t count = std::min(frequencies.size(), levels.size());
    std::vector<double> bands(count);
    for (std::size_t i = 0; i < count; ++i)
        bands[i] = std::max(floor, levels[i] + PodcastCore::decibels(settings_.weighting, frequencies[i]));
    std::vector<double> peaks;
    if (settings_.peakHold) {
        hold_.update(bands, uptime_(), settings_.holdSeconds);
        // Floored again because a held peak can date from before a change of reference or scaling
        // that raised the floor; such a change does not clear the hold.
        peaks = hold_.peaks;
        for (double& peak : peaks)
            peak = std::max(peak, floor);
    }
    ++results_;
    levels_.set(std::move(bands), std::move(peaks), floor);
}

} // namespace KorvelPodcast
