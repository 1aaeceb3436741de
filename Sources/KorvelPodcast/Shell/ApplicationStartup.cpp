#include "KorvelPodcast/Shell/ApplicationStartup.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreation.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include <QPointer>

namespace KorvelPodcast {

void startApplication(StudioStore& store) {
    // A finished start-up never scans again: a later call would stop editing mid-session.
    if (store.startup().finished() || store.startup().didBegin || store.startup().isRunning())
        return;
    store.startup().didBegin = true;
    store.startup().setError(std::nullopt);
    store.startup().setIsRunning(true);
    QPointer<StudioStore> alive(&store);
    auto progress = [alive](double fraction, const std::string& text) {
        if (!alive)
            return;
        alive->startup().setProgress(fraction);
        alive->startup().setMessage(text);
    };
    store.scanAllPlugins(progress, [alive](bool done) {
        if (!alive)
            return;
        alive->startup().setIsRunning(false);
        if (done) {
            finishApplicationStartup(*alive);
            return;
        }
        alive->startup().didBegin = false;
        alive->startup().setError(studioStatus(*alive).status());
    });
}

void finishApplicationStartup(StudioStore& store) {
    store.startup().setIsRunning(false);
    store.startup().setFinished(true);
    if (store.startup().pendingProject) {
        std::string url = *store.startup().pendingProject;
        store.startup().pendingProject.reset();
        store.sessionCreation().didPresent = true;
        store.openProject(url, false);
        // A refused opening (a question answered no, recovery not writable) must still leave a window:
        // the new-session window with the reason.
        if (!store.isBusy() && !store.startup().sessionReady()) {
            store.sessionCreation().setError(studioStatus(store).status());
            store.sessionCreation().setIsPresented(true);
        }
        return;
    }
    presentStartupOnce(store);
}

void openProjectWhenReady(StudioStore& store, const std::string& url) {
    if (store.startup().finished()) {
        store.openProject(url, false);
        return;
    }
    store.startup().pendingProject = url;
    startApplication(store);
}

} // namespace KorvelPodcast
