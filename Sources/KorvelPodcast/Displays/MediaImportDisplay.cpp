/*
 * Tracks one import at a time by a random token. begin replaces whatever was shown and makes a
 * fresh token and cancellation; progress and finish act only when handed that token, so late
 * reports of a replaced import do nothing.
 */
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KorvelPodcast {

std::string MediaImportDisplay::remaining(Base::Date now) const {
    double elapsed = now.secondsSinceReference - started.secondsSinceReference;
    double f = fraction_;
    if (!(elapsed >= 3 && f > 0.02 && f < 1))
        return "Restzeit wird ermittelt …";
    // Assumes the pace so far continues: 10 s elapsed at 0.25 gives 0.75 * 10 / 0.25 = 30 s left.
    auto seconds = static_cast<std::int64_t>(std::llround((1 - f) * elapsed / f));
    if (seconds < 1)
        return "Noch etwa 1 s";
    if (seconds < 60)
        return "Noch etwa " + std::to_string(seconds) + " s";
    // Rounds up to whole minutes: 61 s gives (61 + 59) / 60 = 2.
    return "Noch etwa " + std::to_string((seconds + 59) / 60) + " min";
}

Base::UUID MediaImportDisplay::begin(std::int64_t total) {
    // At least 1, because progress divides by it.
    total_ = total < 1 ? 1 : total;
    current_ = 1;
    fraction_ = 0;
    filename_.clear();
    phase_ = "Import vorbereiten …";
    started = Base::Date::now();
    cancellation_ = std::make_shared<AutopilotCore::PipelineCancellation>();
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
    double overall = (static_cast<double>(index) + part) / static_cast<double>(total_);
    // An equal fraction passes, so a new phase shows without measurable progress.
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
    token_.reset();
    cancellation_.reset();
    emit changed();
}

} // namespace KorvelPodcast
