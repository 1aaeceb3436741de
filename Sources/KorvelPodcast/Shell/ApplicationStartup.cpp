/*
 * Runs start-up as a small set of states kept in the store's start-up display: one plug-in scan,
 * then the queued document or the new-session window. startApplication hands the scan two
 * callbacks, one for progress and one for the outcome. Success leads to finishApplicationStartup;
 * failure clears didBegin again, so that a later call can repeat the scan. Once start-up has
 * finished, openProjectWhenReady opens directly and no longer queues.
 */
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
    if (startup(store).finished() || startup(store).didBegin || startup(store).isRunning())
        return;
    startup(store).didBegin = true;
    startup(store).setError(std::nullopt);
    startup(store).setIsRunning(true);
    // The scan's callbacks may run after the store is gone; the QPointer is null by then and they
    // return at once.
    QPointer<StudioStore> alive(&store);
    auto progress = [alive](double fraction, const std::string& text) {
        if (!alive)
            return;
        startup(*alive).setProgress(fraction);
        startup(*alive).setMessage(text);
    };
    store.scanAllPlugins(progress, [alive](bool done) {
        if (!alive)
            return;
        startup(*alive).setIsRunning(false);
        if (done) {
            finishApplicationStartup(*alive);
            return;
        }
        startup(*alive).didBegin = false;
        startup(*alive).setError(studioStatus(*alive).status());
    });
}

void finishApplicationStartup(StudioStore& store) {
    startup(store).setIsRunning(false);
    startup(store).setFinished(true);
    if (startup(store).pendingProject) {
        std::string url = *startup(store).pendingProject;
        // Cleared before the document is opened, so that the queued path is used once, even if
        // opening it leads back here.
        startup(store).pendingProject.reset();
        sessionCreation(store).didPresent = true;
        store.openProject(url, false);
        // A refused opening (a question answered no, recovery not writable) must still leave a window:
        // the new-session window with the reason.
        if (!store.isBusy() && !startup(store).sessionReady()) {
            sessionCreation(store).setError(studioStatus(store).status());
            sessionCreation(store).setIsPresented(true);
        }
        return;
    }
    presentStartupOnce(store);
}

void openProjectWhenReady(StudioStore& store, const std::string& url) {
    if (startup(store).finished()) {
        store.openProject(url, false);
        return;
    }
    startup(store).pendingProject = url;
    startApplication(store);
}

} // namespace KorvelPodcast
