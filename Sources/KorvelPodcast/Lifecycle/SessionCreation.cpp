// Session creation from the new-session dialog: the one-time offer after start-up, the creation of a new
// session folder, and the check and application of a session's audio input/output choice.

#include "PodcastCore/Session/SessionCreation.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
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

#include <cerrno>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace KorvelPodcast {

using PodcastCore::Session;
using PodcastCore::SessionAudioConfiguration;
using PodcastCore::SessionIOMode;

namespace {

constexpr const char* cannotMake = "Ordner konnte nicht angelegt werden:";

// The place a new session folder goes into, made when it is missing: the missing folders from the
// deepest existing one down, each 0700. Returns the folders it made, deepest last. A place that is no
// folder (a file, a dangling link) or one that cannot be written fails with the path; on a failure
// nothing it made is left behind.
std::vector<std::string> preparePlace(const std::string& place, const std::string& target) {
    std::vector<std::string> missing;
    std::string path = PodcastCore::SessionPaths::lexicallyNormal(place);
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        struct stat own {};
        // A link to nothing, or a component that is no folder: nothing is made through it.
        if (error != ENOENT || ::lstat(path.c_str(), &own) == 0)
            Base::FileIO::throwErrno(error, cannotMake, place);
        missing.push_back(path);
        const std::string parent = Base::FileIO::parentFolder(path);
        if (parent.empty() || parent == path)
            Base::FileIO::throwErrno(error, cannotMake, place);
        path = parent;
    }
    if (!S_ISDIR(st.st_mode))
        Base::FileIO::throwErrno(ENOTDIR, cannotMake, place);
    std::vector<std::string> made;
    auto undo = [&made] {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::rmdir(it->c_str());
    };
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            const int error = errno;
            undo();
            Base::FileIO::throwErrno(error, cannotMake, place);
        }
        made.push_back(*it);
    }
    // Read-only file systems and folders without write permission fail here, before anything is staged.
    if (::access(place.c_str(), W_OK | X_OK) != 0) {
        const int error = errno;
        undo();
        Base::FileIO::throwErrno(error, cannotMake, target);
    }
    return made;
}

std::string createInPlace(const Session& session, const std::string& place, const std::string& target) {
    const std::vector<std::string> made = preparePlace(place, target);
    try {
        return PodcastCore::ProjectFiles::createFolderSession(session, target);
    } catch (...) {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::rmdir(it->c_str());
        throw;
    }
}

} // namespace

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
    if (auto refusal = assistant_->sessionChangeRefusal()) {
        setStatus(*refusal);
        return;
    }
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
        display.setError(Base::FileIO::failureText(error));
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
    auto work = [session, target, place = sessionCreation_->folder()] {
        return createInPlace(session, place, target);
    };
    auto awaiter = settledOnWorker(workerPool(), work);
    WorkerOutcome<std::string> created = co_await awaiter;
    const std::optional<std::string>& document = created.value;
    if (!alive)
        co_return;
    SessionCreationDisplay& display = *sessionCreation_;
    if (document) {
        SessionAudioConfiguration recording = session.recordingConfiguration();
        // The dialog ends with the install: a ready session with the dialog still presented would show
        // it again over the studio window.
        display.setIsPresented(false);
        installNewSession(std::move(session), Base::FileIO::parentFolder(*document), *document);
        applySessionIO(recording);
    } else {
        display.setError(created.failure);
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
