/*
 * Holds the state behind startup, media import, production and autopilot displays and tells
 * listeners about changes. The plain setters emit changed() even when the value stays the same. An
 * import runs from begin() through progress() to finish(), tied together by the token begin()
 * returns. Displays that are not QObjects use the observer list at the end instead of the signal.
 */
#include "KorvelPodcast/Displays/FeatureDisplays.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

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

void ApplicationStartupDisplay::setProgress(double fraction) {
    // NaN and both infinities become 0; finite values are clamped, so 1.5 becomes 1.
    progress_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    emit changed();
}

void ApplicationStartupDisplay::setMessage(std::string text) {
    message_ = std::move(text);
    emit changed();
}

void ApplicationStartupDisplay::setError(std::optional<std::string> text) {
    error_ = std::move(text);
    emit changed();
}

std::string MediaImportDisplay::remaining(Base::Date now) const {
    double elapsed = now.secondsSinceReference - started.secondsSinceReference;
    double f = fraction_;
    // The negated test also sends NaN here, and the lower bound on f keeps the division below away
    // from zero.
    if (!(elapsed >= 3 && f > 0.02 && f < 1))
        return "Restzeit wird ermittelt …";
    // Assumes a steady pace: 10 s elapsed at 0.25 gives 0.75 * 10 / 0.25 = 30 s left.
    auto seconds = static_cast<std::int64_t>(std::llround((1 - f) * elapsed / f));
    if (seconds < 1)
        return "Noch etwa 1 s";
    if (seconds < 60)
        return "Noch etwa " + std::to_string(seconds) + " s";
    // Rounds up to whole minutes: 60 s gives 1 min, 61 s gives 2 min.
    return "Noch etwa " + std::to_string((seconds + 59) / 60) + " min";
}

Base::UUID MediaImportDisplay::begin(std::int64_t total) {
    // At least 1, because progress() divides by it.
    total_ = total < 1 ? 1 : total;
    current_ = 1;
    fraction_ = 0;
    filename_.clear();
    phase_ = "Import vorbereiten …";
    started = Base::Date::now();
    cancellation_ = std::make_shared<AutopilotCore::PipelineCancellation>();
    // A fresh token per import makes late reports from an earlier one fail the comparison in
    // progress() and finish().
    Base::UUID token = Base::UUID::random();
    token_ = token;
    emit changed();
    return token;
}

void MediaImportDisplay::progress(const Base::UUID& token, std::int64_t index, double fraction,
                                  std::string filename, std::string phase) {
    if (token_ != token)
        return;
    double part = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    // The index is zero-based: file 1 of 4, half done, gives (1 + 0.5) / 4 = 0.375. A NaN fraction
    // counts as a finished file.
    double overall = (static_cast<double>(index) + part) / static_cast<double>(total_);
    // The bar never moves back within an import; a lower report is dropped whole, with its
    // filename and phase.
    if (overall < fraction_)
        return;
    fraction_ = overall;
    current_ = index + 1;
    filename_ = std::move(filename);
    phase_ = std::move(phase);
    emit changed();
}

void MediaImportDisplay::finish(const Base::UUID& token) {
    if (token_ != token)
        return;
    // With the token empty, further reports for this import are ignored.
    token_.reset();
    cancellation_.reset();
    emit changed();
}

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
    // Drops the oldest events first.
    while (events_.size() > eventLimit)
        events_.pop_front();
    emit changed();
}

void ProductionDisplay::countCaptureFailure() {
    ++captureFailures_;
    emit changed();
}

void AutopilotDisplay::report(const AutopilotCore::PipelineProgress& next) {
    // A change of stage completes the previous one even if it never reported 1.0; the check below
    // also covers the last stage, which has no successor.
    if (progress && progress->stage != next.stage)
        completed.insert(progress->stage);
    progress = next;
    if (next.fraction >= 1.0)
        completed.insert(next.stage);
    notify();
}

int DisplayObservers::observe(std::function<void()> observer) {
    const int id = nextObserver_++;
    observers_[id] = std::move(observer);
    return id;
}

void DisplayObservers::unobserve(int id) {
    observers_.erase(id);
}

void DisplayObservers::notify() {
    // An observer may unregister itself or others while being told.
    const auto current = observers_;
    // The lookup in the live map skips an observer removed earlier in this round; one added
    // meanwhile is not in the copy and waits for the next notify().
    for (const auto& [id, observer] : current)
        if (observers_.count(id))
            observer();
}

} // namespace KorvelPodcast
