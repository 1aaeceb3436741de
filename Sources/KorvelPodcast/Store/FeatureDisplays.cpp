/*
 * Holds progress state for views, announcing each write with changed(), even when the value stays
 * the same.
 */
#include "KorvelPodcast/Store/FeatureDisplays.hpp"

namespace KorvelPodcast {

void ApplicationStartupDisplay::setFinished(bool on) {
    finished_ = on;
    emit changed();
}

void ApplicationStartupDisplay::setSessionReady(bool on) {
    sessionReady_ = on;
    emit changed();
}

void ApplicationStartupDisplay::setIsRunning(bool on) {
    isRunning_ = on;
    emit changed();
}

Base::UUID MediaImportDisplay::begin(std::int64_t total) {
    // At least one, so an empty import still counts as 1 of 1.
    total_ = total < 1 ? 1 : total;
    current_ = 1;
    fraction_ = 0;
    filename_.clear();
    phase_ = "Import vorbereiten …";
    started = Base::Date::now();
    cancellation_ = std::make_unique<AutopilotCore::PipelineCancellation>();
    Base::UUID token = Base::UUID::random();
    token_ = token;
    emit changed();
    return token;
}

// Only the latest begin's token matches; a late finish from an earlier import changes nothing.
void MediaImportDisplay::finish(const Base::UUID& token) {
    if (token_ != token)
        return;
    token_.reset();
    cancellation_.reset();
    emit changed();
}

void ProductionDisplay::event(const std::string& kind) {
    events_.push_back(Event{Base::Date::now(), kind});
    // Drops the oldest events first.
    while (events_.size() > eventLimit)
        events_.pop_front();
    emit changed();
}

} // namespace KorvelPodcast
