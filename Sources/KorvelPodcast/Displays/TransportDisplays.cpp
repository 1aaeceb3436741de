#include "KorvelPodcast/Displays/TransportDisplays.hpp"

#include <cmath>

namespace KorvelPodcast {

namespace {

// The ten displayed fields of both channels; a NaN always counts as changed.
bool sameDisplayed(const PodcastCore::MeterChannelDisplay& a, const PodcastCore::MeterChannelDisplay& b) {
    return a.peakDB == b.peakDB && a.rmsDB == b.rmsDB && a.holdDB == b.holdDB && a.maximumDB == b.maximumDB &&
           a.clipped == b.clipped;
}

} // namespace

MasterMeterDisplay::MasterMeterDisplay(Platform::SettingsStore& defaults)
    : defaults_(&defaults), settings_(PodcastCore::MeterSettings::readStored(defaults.text(settingsKey))) {}

void MasterMeterDisplay::setShowCorrelationMinimum(bool on) {
    if (on == showCorrelationMinimum_)
        return;
    showCorrelationMinimum_ = on;
    emit showCorrelationMinimumChanged();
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
    if (!sameDisplayed(ballistics_.left(), values_.left()) ||
        !sameDisplayed(ballistics_.right(), values_.right())) {
        values_ = ballistics_;
        emit valuesChanged();
        published = true;
    }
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

void MasterMeterDisplay::publishCorrelation() {
    const PodcastCore::CorrelationDisplay next = correlationMeter_.display();
    if (next == correlation_)
        return;
    correlation_ = next;
    emit correlationChanged();
}

} // namespace KorvelPodcast
