/*
 * Stores each start-up value and then emits changed(), so a handler already reads the new value.
 */
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"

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
    // std::clamp would let NaN through, so finiteness is tested first: NaN and both infinities
    // become 0, while 1.7 becomes 1 and -0.2 becomes 0.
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

} // namespace KorvelPodcast
