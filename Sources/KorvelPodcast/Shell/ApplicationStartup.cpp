#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QPointer>

namespace KorvelPodcast {

void StudioStore::startApplication() {
    // A finished start-up never scans again: a later call would stop editing mid-session.
    if (startup_->finished() || startup_->didBegin || startup_->isRunning())
        return;
    startup_->didBegin = true;
    startup_->setError(std::nullopt);
    startup_->setIsRunning(true);
    QPointer<StudioStore> alive(this);
    auto progress = [alive](double fraction, const std::string& text) {
        if (!alive)
            return;
        alive->startup_->setProgress(fraction);
        alive->startup_->setMessage(text);
    };
    scanAllPlugins(progress, [alive](bool done) {
        if (!alive)
            return;
        alive->startup_->setIsRunning(false);
        if (done) {
            alive->finishApplicationStartup();
            return;
        }
        alive->startup_->didBegin = false;
        alive->startup_->setError(alive->status_);
    });
}

void StudioStore::finishApplicationStartup() {
    startup_->setIsRunning(false);
    startup_->setFinished(true);
    if (startup_->pendingProject) {
        std::string url = *startup_->pendingProject;
        startup_->pendingProject.reset();
        sessionCreation_->didPresent = true;
        openProject(url, false);
        // A refused opening (a question answered no, recovery not writable) must still leave a window:
        // the new-session window with the reason.
        if (!isBusy_ && !startup_->sessionReady()) {
            sessionCreation_->setError(status_);
            sessionCreation_->setIsPresented(true);
        }
        return;
    }
    presentStartupOnce();
}

void StudioStore::openProjectWhenReady(const std::string& url) {
    if (startup_->finished()) {
        openProject(url, false);
        return;
    }
    startup_->pendingProject = url;
    startApplication();
}

} // namespace KorvelPodcast
