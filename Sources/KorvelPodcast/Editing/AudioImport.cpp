// Audio import: the files are converted, split and placed on a worker against a copy of the session;
// the GUI thread only takes the snapshot, shows the progress and swaps the finished session in as one
// undo step. A failed or cancelled import removes every file it wrote.
//
// importFiles sets isBusy and snapshots session, selection, work folder and the import display's token and shared
// cancellation; the worker converts each file (MediaFiles::importAudio), picks the first file's target, splits a
// stereo file bound for a mono track or places it (insert), then validates and checks the edit-group transition on
// its own copy; a throw removes every asset it wrote (removeUncommitted). Progress hops to the GUI thread as one
// queued call per report into MediaImportDisplay::progress.

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Displays/MediaImportDisplay.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/TextFocus.hpp"
#include "PodcastCore/Session/Session.hpp"

#include "AudioFileSupport/StereoMedia.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Engine/MediaFiles.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Session/StereoImport.hpp"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QPointer>

#include <exception>
#include <memory>
#include <utility>

namespace KorvelPodcast {

using PodcastCore::Session;

namespace {

struct ImportSnapshot {
    std::vector<std::string> paths;
    std::optional<Base::UUID> target;
    std::int64_t at = 0;
    std::string root;
    Session base;
    std::optional<Base::UUID> selectedTrack;
    std::set<Base::UUID> selectedTracks;
    Base::UUID token;
    std::shared_ptr<const AutopilotCore::PipelineCancellation> cancel;
};

struct ImportResult {
    Session session;
    std::optional<std::pair<Base::UUID, Base::UUID>> last; // (track, clip)
    std::set<Base::UUID> split;
};

std::string lastComponent(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// One main-queue job per report; the display drops those of another import and those that would
// move it backwards.
MediaFiles::Progress progressOf(QPointer<StudioStore> store, const Base::UUID& token, std::int64_t index,
                                const std::string& path) {
    return [store, token, index, filename = lastComponent(path)](double fraction, const std::string& text) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [store, token, index, filename, fraction, text] {
                if (StudioStore* self = store.data())
                    mediaImport(*self).progress(token, index, fraction, filename, text);
            },
            Qt::QueuedConnection);
    };
}

ImportResult runImport(const ImportSnapshot& snap, const QPointer<StudioStore>& store) {
    const AutopilotCore::PipelineCancellation* cancel = snap.cancel.get();
    std::vector<PodcastCore::AudioAsset> created;
    try {
        ImportResult result{snap.base, std::nullopt, {}};
        Session& session = result.session;
        for (std::size_t k = 0; k < snap.paths.size(); ++k) {
            cancel->check();
            const auto index = static_cast<std::int64_t>(k);
            PodcastCore::AudioAsset asset = MediaFiles::importAudio(
                snap.paths[k], snap.root, cancel, progressOf(store, snap.token, index, snap.paths[k]));
            created.push_back(asset);
            std::optional<Base::UUID> target;
            if (k == 0)
                target = session.audioImportTarget(asset.channels, snap.target, snap.selectedTrack,
                                                   snap.selectedTracks);
            if (asset.channels == 2) {
                auto destination =
                    PodcastCore::StereoImportDestination::resolve(session, target, snap.selectedTracks);
                if (destination.kind == PodcastCore::StereoImportDestination::Kind::monoPair) {
                    PodcastCore::StereoImportFiles files =
                        AudioFileSupport::StereoMedia::split(asset, snap.root);
                    created.push_back(files.left);
                    created.push_back(files.right);
                    result.last =
                        session.insertStereoPair(files, snap.at, destination.left, destination.right);
                    result.split = {destination.left, destination.right};
                    continue;
                }
            }
            result.last = session.insert(asset, snap.at, target);
            result.split.clear();
        }
        cancel->check();
        session.validate();
        PodcastCore::EditGroupEdits::checkTransition(snap.base, session, false);
        return result;
    } catch (...) {
        for (const auto& asset : created)
            MediaFiles::removeUncommitted(asset, snap.root);
        throw;
    }
}

MainTask importJob(QPointer<StudioStore> store, ImportSnapshot snap) {
    auto work = [snap, store]() { return runImport(snap, store); };
    // Awaiters are named locals: GCC 12 destroys temporaries inside a co_await expression twice.
    auto awaiter = settledOnWorker(longJobs(), work);
    WorkerOutcome<ImportResult> imported = co_await awaiter;
    std::optional<ImportResult>& result = imported.value;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    if (result) {
        self->commit(std::move(result->session),
                     {.validate = false,
                      .whenEditable = false,
                      .message = result->split.empty()
                                     ? "Audio importiert."
                                     : "Stereo verlustfrei auf zwei Monospuren aufgeteilt · L / R.",
                      .published = [self, &result] {
                          // The import ends long after the click that began it: its clip is selected, and the
                          // keyboard stays where the user has typed meanwhile.
                          Editing::TextFocusHold keepTheKeyboard;
                          if (result->last)
                              self->selectTimelineClip(result->last->second, false);
                          if (!result->split.empty())
                              self->selection().setSelectedTracks(result->split);
                      }});
    } else {
        studioStatus(*self).setStatus(imported.cancelled ? "Audioimport abgebrochen."
                                                         : "Import fehlgeschlagen: " + imported.failure);
    }
    mediaImport(*self).finish(snap.token);
    self->setIsBusy(false);
}

// The suffixes of the audio types the system knows.
std::vector<std::string> audioSuffixes() {
    std::set<std::string> suffixes;
    for (const QMimeType& type : QMimeDatabase().allMimeTypes())
        if (type.name().startsWith(QLatin1String("audio/")))
            for (const QString& suffix : type.suffixes())
                suffixes.insert(suffix.toStdString());
    return {suffixes.begin(), suffixes.end()};
}

} // namespace

namespace Editing {

void importDialog(StudioStore& store) {
    if (!store.canEdit())
        return;
    OpenPanel panel;
    panel.message = "Mono- oder Stereo-Audiodateien importieren";
    panel.multiple = true;
    panel.chooseFolders = false;
    panel.suffixes = audioSuffixes();
    panel.messageLabel = true;
    std::vector<std::string> chosen = store.prompts().open(panel);
    if (chosen.empty())
        return;
    importFiles(store, chosen); // checks the edit guard again after the modal loop
}

void importFiles(StudioStore& store, const std::vector<std::string>& paths, std::optional<Base::UUID> target,
                 std::optional<std::int64_t> at) {
    if (!store.canEdit() || paths.empty())
        return;
    store.pause();
    store.setIsBusy(true);
    studioStatus(store).setStatus("Audio wird importiert und für 48 kHz vorbereitet …");
    ImportSnapshot snap;
    snap.paths = paths;
    snap.target = target;
    snap.at = at ? *at : store.cursor();
    snap.root = store.workRoot();
    snap.base = store.session();
    snap.selectedTrack = store.selection().selectedTrack();
    snap.selectedTracks = store.selection().selectedTracks();
    snap.token = mediaImport(store).begin(static_cast<std::int64_t>(paths.size()));
    snap.cancel = mediaImport(store).sharedCancellation();
    importJob(&store, std::move(snap));
}

} // namespace Editing
} // namespace KorvelPodcast
