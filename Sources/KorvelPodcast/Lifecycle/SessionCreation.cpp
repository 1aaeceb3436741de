// Session creation from the new-session dialog: the one-time offer after start-up, the creation of a new
// session folder, and the check and application of a session's audio input/output choice.

#include "PodcastCore/Session/SessionCreation.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <exception>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;
using PodcastCore::SessionAudioConfiguration;
using PodcastCore::SessionIOMode;

void StudioStore::presentStartupOnce() {
    if (sessionCreation_->didPresent)
        return;
    sessionCreation_->didPresent = true;
    QPointer<StudioStore> store(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [store] {
            if (!store || store->projectURL())
                return;
            if (!store->session().assets.empty() || !store->session().video.assets.empty())
                return;
            store->sessionCreation().setIsPresented(true);
        },
        Qt::QueuedConnection);
}

void StudioStore::createSession() {
    SessionCreationDisplay& display = *sessionCreation_;
    if (!canEdit() || display.busy())
        return;
    PodcastCore::SessionCreationSettings settings = display.settings();
    std::optional<PodcastCore::SessionTemplate> chosen;
    if (const auto& selected = display.selectedTemplate())
        for (const auto& t : display.templates())
            if (t.id == *selected) {
                chosen = t;
                break;
            }
    Session session;
    try {
        session = settings.makeSession(chosen);
        validateSessionIO(session.recordingConfiguration());
    } catch (const std::exception& error) {
        display.setError(std::string(error.what()));
        return;
    }
    std::string target = PodcastCore::SessionPaths::join(display.folder(), session.title);
    display.setError(std::nullopt);
    display.setBusy(true);
    setIsBusy(true);
    runCreation(std::move(session), std::move(target));
}

MainTask StudioStore::runCreation(Session session, std::string target) {
    QPointer<StudioStore> alive(this);
    std::optional<std::string> document;
    std::string failure;
    auto work = [session, target] { return PodcastCore::ProjectFiles::createFolderSession(session, target); };
    auto awaiter = onWorker(workerPool(), work);
    try {
        document = co_await awaiter;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!alive)
        co_return;
    SessionCreationDisplay& display = *sessionCreation_;
    if (document) {
        SessionAudioConfiguration recording = session.recordingConfiguration();
        installNewSession(std::move(session), Base::FileIO::parentFolder(*document), *document);
        applySessionIO(recording);
        display.setIsPresented(false);
    } else {
        display.setError(failure);
    }
    display.setBusy(false);
    setIsBusy(false);
}

void StudioStore::validateSessionIO(const SessionAudioConfiguration& configuration) const {
    if (configuration.ioMode != SessionIOMode::custom)
        return;
    auto connected = [&](const std::string& uid, auto fits) {
        for (const auto& device : devices_)
            if (env_->devices->uid(device.id) == uid && fits(device))
                return true;
        return false;
    };
    if (configuration.inputUID && !configuration.inputUID->empty() &&
        !connected(*configuration.inputUID, [](const AudioDevice& d) { return d.inputs >= 1; }))
        throw PodcastCore::PodcastError("Der gewählte Audioeingang ist nicht angeschlossen.");
    if (configuration.outputUID && !configuration.outputUID->empty() &&
        !connected(*configuration.outputUID, [](const AudioDevice& d) { return d.outputs >= 2; }))
        throw PodcastCore::PodcastError("Der gewählte Audioausgang ist nicht angeschlossen.");
}

void StudioStore::applySessionIO(const SessionAudioConfiguration& configuration) {
    auto find = [&](const std::optional<std::string>& uid, auto fits) -> std::uint32_t {
        // The empty text is the choice of the system default, never a device whose UID cannot be read.
        if (!uid || uid->empty())
            return 0;
        for (const auto& device : devices_)
            if (env_->devices->uid(device.id) == *uid && fits(device))
                return device.id;
        return 0;
    };
    switch (configuration.ioMode) {
    case SessionIOMode::lastUsed:
        break;
    case SessionIOMode::systemDefault:
        setInputDevice(0);
        setOutputDevice(0);
        break;
    case SessionIOMode::custom:
        setInputDevice(find(configuration.inputUID, [](const AudioDevice& d) { return d.inputs >= 1; }));
        setOutputDevice(find(configuration.outputUID, [](const AudioDevice& d) { return d.outputs >= 2; }));
        break;
    }
    persistAudioDevicePreferences();
}

} // namespace KorvelPodcast
