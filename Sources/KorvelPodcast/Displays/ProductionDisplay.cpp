/*
 * Holds the production window's state as plain values. Each setter stores first and emits last, so
 * a directly connected slot already reads the new value through the getters.
 */
#include "KorvelPodcast/Displays/ProductionDisplay.hpp"

#include <utility>

namespace KorvelPodcast {

void ProductionDisplay::setIsPresented(bool on) {
    isPresented_ = on;
    emit changed();
}

void ProductionDisplay::setTab(int tab) {
    tab_ = tab;
    emit changed();
}

void ProductionDisplay::setVersions(std::vector<PodcastCore::ProjectVersionInfo> versions) {
    versions_ = std::move(versions);
    emit changed();
}

void ProductionDisplay::setError(std::optional<std::string> text) {
    error_ = std::move(text);
    emit changed();
}

void ProductionDisplay::setBusy(bool on) {
    busy_ = on;
    emit changed();
}

void ProductionDisplay::setSample(std::optional<PodcastCore::DiagnosticSample> sample) {
    sample_ = std::move(sample);
    emit changed();
}

void ProductionDisplay::setCPU(std::optional<double> percent) {
    cpu_ = percent;
    emit changed();
}

void ProductionDisplay::setNotes(std::string text) {
    notes_ = std::move(text);
    emit changed();
}

void ProductionDisplay::event(const std::string& code) {
    events_.push_back(Event::make(code, Base::Date::now()));
    // The oldest event is at the front: with 200 held, the 201st is appended and then one is
    // dropped, so the event just added always survives.
    while (events_.size() > eventLimit)
        events_.pop_front();
    emit changed();
}

// The count only grows; no method here resets it.
void ProductionDisplay::countCaptureFailure() {
    ++captureFailures_;
    emit changed();
}

} // namespace KorvelPodcast
