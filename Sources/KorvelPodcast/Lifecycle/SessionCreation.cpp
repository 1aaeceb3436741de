// Session creation from the new-session dialog: the one-time offer after start-up, the creation of a new
// session folder, and the check and application of a session's audio input/output choice.

#include "PodcastCore/Session/SessionCreation.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Displays/SessionCreationDisplay.hpp"
#include "KorvelPodcast/Lifecycle/SessionCreation.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/SessionAudioSetup.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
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

MainTask runCreation(StudioStore& store, Session session, std::string target) {
    QPointer<StudioStore> alive(&store);
    auto work = [session, target, place = sessionCreation(store).folder()] {
        return createInPlace(session, place, target);
    };
    auto awaiter = settledOnWorker(store.workerPool(), work);
    WorkerOutcome<std::string> created = co_await awaiter;
    const std::optional<std::string>& document = created.value;
    if (!alive)
        co_return;
    SessionCreationDisplay& display = sessionCreation(store);
    if (document) {
        SessionAudioConfiguration recording = session.recordingConfiguration();
        // The dialog ends with the install: a ready session with the dialog still presented would show
        // it again over the studio window.
        display.setIsPresented(false);
        store.installNewSession(std::move(session), Base::FileIO::parentFolder(*document), *document);
        applySessionIO(store, recording);
    } else {
        display.setError(created.failure);
    }
    display.setBusy(false);
    store.setIsBusy(false);
}

} // namespace

void presentStartupOnce(StudioStore& store) {
    if (sessionCreation(store).didPresent)
        return;
    sessionCreation(store).didPresent = true;
    QPointer<StudioStore> self(&store);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            if (!self || self->projectURL())
                return;
            if (!self->session().assets.empty() || !self->session().video.assets.empty())
                return;
            sessionCreation(*self).setIsPresented(true);
        },
        Qt::QueuedConnection);
}

void createSession(StudioStore& store) {
    if (auto refusal = assistant(store).sessionChangeRefusal()) {
        studioStatus(store).setStatus(*refusal);
        return;
    }
    SessionCreationDisplay& display = sessionCreation(store);
    if (!store.canEdit() || display.busy())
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
        validateSessionIO(store, session.recordingConfiguration());
    } catch (const std::exception& error) {
        display.setError(Base::FileIO::failureText(error));
        return;
    }
    std::string target = PodcastCore::SessionPaths::join(display.folder(), session.title);
    display.setError(std::nullopt);
    display.setBusy(true);
    store.setIsBusy(true);
    runCreation(store, std::move(session), std::move(target));
}

} // namespace KorvelPodcast
