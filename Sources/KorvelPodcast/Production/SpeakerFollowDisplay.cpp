/*
 * Keeps the published state of one speaker-follow run; each setter stores its value before it
 * signals, so a slot that reads back sees the new one, and it signals even when nothing differs.
 */
#include "KorvelPodcast/Production/SpeakerFollowDisplay.hpp"

namespace KorvelPodcast {

SpeakerFollowDisplay::~SpeakerFollowDisplay() {
    // Cancelled before the wait, so the worker can end early instead of using up the minute.
    if (cancellation)
        cancellation->cancel();
    if (worker)
        worker->wait(60'000);
}

void SpeakerFollowDisplay::setIsPresented(bool value) {
    isPresented_ = value;
    emit isPresentedChanged();
    emit changed();
}

void SpeakerFollowDisplay::setBusy(bool value) {
    busy_ = value;
    emit busyChanged();
    emit changed();
}

void SpeakerFollowDisplay::setProgress(double value) {
    progress_ = value;
    emit progressChanged();
    emit changed();
}

void SpeakerFollowDisplay::setMessage(std::string value) {
    message_ = std::move(value);
    emit changed();
}

} // namespace KorvelPodcast
