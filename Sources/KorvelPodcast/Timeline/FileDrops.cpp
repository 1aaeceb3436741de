/*
 * Takes what is dragged onto a timeline target and turns it into edits of the store's session.
 * MediaDropTarget first looks for a pool item in the drag data and, if there is none, for local
 * files. A pool item is inserted at once, while files go through expand() into a DropTask, which
 * runs from the event loop. The task sorts the files by kind and starts the video import before
 * the audio import, woken by the store's busy signal between the two. Failed pool insertions and
 * drops without usable files are reported in the status line.
 */
#include "KorvelPodcast/Timeline/FileDrops.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Editing/SessionMediaInsertion.hpp"

#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Editing/StudioVideo.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Window/SessionMediaBrowser.hpp"
#include "PodcastCore/Session/SessionMedia.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <set>

namespace KorvelPodcast {

namespace FileDropImport {

namespace {

const char* const noReadableFiles = "Datei-Drop enthält keine lesbaren lokalen Dateien.";
const char* const noSupportedFiles = "Keine unterstützte Audio-/Videodatei im Drop gefunden.";
const char* const insertFailure = "Medium konnte nicht eingesetzt werden: ";

// Gives one spelling per location, so that paths can be compared as strings: "/a/./b/../c.wav"
// becomes "/a/c.wav". It works on the text alone and does not resolve symbolic links.
std::string cleaned(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString();
}

bool isLocal(const QUrl& url) {
    if (!url.isLocalFile())
        return false;
    QString host = url.host();
    return host.isEmpty() || host == QStringLiteral("localhost");
}

// Every failure gives nullopt, which callers read as "not a pool item" and then look for file URLs
// instead.
std::optional<PodcastCore::SessionMediaDrag> payload(const QMimeData& data) {
    QString type =
        QString::fromUtf8(PodcastCore::SessionMediaDrag::pasteboardType.data(),
                          static_cast<qsizetype>(PodcastCore::SessionMediaDrag::pasteboardType.size()));
    if (!data.hasFormat(type))
        return std::nullopt;
    // X11 shows in-app drags to every program: only this run's pool items count.
    if (data.data(SessionMediaTransfer::tokenType).toStdString() != SessionMediaTransfer::runToken())
        return std::nullopt;
    QByteArray bytes = data.data(type);
    if (bytes.size() >= payloadLimit)
        return std::nullopt;
    // A malformed payload must not throw through Qt's event handlers, from which accepts() and
    // receive() are called.
    try {
        return PodcastCore::SessionMediaDrag::decode(std::string_view(bytes.constData(), bytes.size()));
    } catch (...) {
        return std::nullopt;
    }
}

// Puts a pooled medium on the timeline as one step; a refusal goes to the status line.
void insertPoolMedium(StudioStore& store, const PodcastCore::SessionMediaReference& reference,
                      std::int64_t frame, std::optional<Base::UUID> audioTrack,
                      std::optional<std::int64_t> videoTrack) {
    try {
        installSessionMediaInsertion(store,
                                     sessionMediaInsertion(store, reference, frame, audioTrack, videoTrack));
    } catch (const std::exception& error) {
        studioStatus(store).setStatus(std::string(insertFailure) + Base::FileIO::failureText(error));
    }
}

// The import task: one step at a time, each after the store stopped being busy. Deletes itself at the end.
class DropTask final : public QObject {
  public:
    DropTask(StudioStore& store, std::vector<std::string> files, std::optional<Base::UUID> audioTrack,
             std::optional<std::int64_t> videoTrack, std::optional<std::int64_t> at)
        : store_(&store), root_(store.workRoot()), files_(std::move(files)), audioTrack_(audioTrack),
          videoTrack_(videoTrack), at_(at) {
        connect(&store, &StudioStore::isBusyChanged, this, &DropTask::resume);
        // The task has no parent, so it has to go by itself when the store does.
        connect(&store, &QObject::destroyed, this, [this] { deleteLater(); });
    }

    // Splits the files into assets placed directly and lists for the imports, then begins the
    // steps. The order within each list stays that of expand().
    void start() {
        if (files_.empty()) {
            studioStatus(*store_).setStatus(noReadableFiles);
            deleteLater();
            return;
        }
        // Files of the open session's Media folder whose name matches an audio asset are placed as it.
        std::string media = cleaned(QString::fromStdString(root_) + QStringLiteral("/Media"));
        // With the root "/w/Show", "/w/Show/Media/a.wav" is looked up as "a.wav". A file in
        // "/w/Show/Media/sub" is not, because its parent folder differs.
        for (const auto& file : files_) {
            if (cleaned(QFileInfo(QString::fromStdString(file)).absolutePath()) == media) {
                std::string name = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
                const auto& assets = store_->session().assets;
                auto found = std::find_if(assets.begin(), assets.end(),
                                          [&](const auto& asset) { return asset.filename == name; });
                if (found != assets.end()) {
                    // A matching file skips the imports even if the session can't be edited right
                    // now, so an asset is not imported a second time.
                    if (store_->canEdit())
                        insertPoolMedium(*store_, {PodcastCore::SessionMediaKind::audio, found->id},
                                         at_.value_or(0), audioTrack_, std::nullopt);
                    continue;
                }
            }
            // Unsupported files are kept here too. The last step compares this list with the two
            // below to see that nothing could be imported.
            remaining_.push_back(file);
        }
        for (const auto& file : remaining_) {
            Kind k = kind(file);
            if (k == Kind::audio)
                audio_.push_back(file);
            else if (k == Kind::video)
                video_.push_back(file);
        }
        step_ = 1;
        resume();
    }

  private:
    // The task belongs to the session that was open at the drop. Once another root is open, the
    // remaining files must not land there.
    bool stale() const { return !store_ || store_->workRoot() != root_; }

    // An import may change the busy flag while advance() is still on the stack. The nested call
    // returns here, and the outer loop checks the flag itself; without the guard the next step
    // could start inside the current import.
    void resume() {
        if (running_)
            return;
        running_ = true;
        advance();
        running_ = false;
    }

    // With one video and one audio file, step 1 starts the video import and the loop returns while
    // the store is busy. The next busy change enters at step 2 for the audio, and the one after
    // that reaches the default case and ends the task.
    void advance() {
        while (true) {
            if (stale()) {
                deleteLater();
                return;
            }
            if (store_->isBusy())
                return; // resumed when the store's busy flag changes
            switch (step_) {
            case 1:
                // Moved on before the import starts, so a later resume() can't run the same import
                // twice.
                step_ = 2;
                if (!store_->canEdit()) {
                    deleteLater();
                    return;
                }
                if (!video_.empty()) {
                    Editing::importVideos(*store_, video_, at_, videoTrack_);
                    continue;
                }
                break;
            case 2:
                step_ = 3;
                if (!audio_.empty()) {
                    Editing::importFiles(*store_, audio_, audioTrack_, at_);
                    continue;
                }
                break;
            default:
                // Silent when at least one file had a supported kind, or when all of them were
                // placed as assets and nothing remained.
                if (!remaining_.empty() && audio_.empty() && video_.empty())
                    studioStatus(*store_).setStatus(noSupportedFiles);
                // Not a plain delete: resume() still writes running_ after this returns, and the
                // store's signal may be what called it.
                deleteLater();
                return;
            }
        }
    }

    QPointer<StudioStore> store_;
    // The work root at the time of the drop, compared in stale().
    std::string root_;
    std::vector<std::string> files_;
    std::vector<std::string> remaining_;
    std::vector<std::string> audio_;
    std::vector<std::string> video_;
    std::optional<Base::UUID> audioTrack_;
    std::optional<std::int64_t> videoTrack_;
    std::optional<std::int64_t> at_;
    // 1 is videos, 2 is audio; other values end the task.
    int step_ = 0;
    bool running_ = false;
};

} // namespace

// Goes by the last suffix only, in any case: "Take.01.WAV" is audio. Still images count as video.
// The file itself is not opened.
Kind kind(const std::string& path) {
    static const std::set<QString> video = {"mov", "mp4",  "m4v",  "png",  "jpg", "jpeg",
                                            "tif", "tiff", "heic", "heif", "bmp", "gif"};
    static const std::set<QString> audio = {"wav", "aif", "aiff", "mp3", "m4a", "aac", "caf", "flac", "bwf"};
    QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (video.contains(suffix))
        return Kind::video;
    if (audio.contains(suffix))
        return Kind::audio;
    return Kind::other;
}

std::vector<QUrl> fileURLs(const QMimeData& data) {
    std::vector<QUrl> urls;
    for (const QUrl& url : data.urls())
        if (isLocal(url))
            urls.push_back(url);
    if (!urls.empty())
        return urls;
    // The legacy list of paths, one per line.
    QString legacy = QStringLiteral("NSFilenamesPboardType");
    if (data.hasFormat(legacy)) {
        QByteArray bytes = data.data(legacy);
        // The limit here is 16 × 64 KiB = 1 MiB; a list of that size or more is ignored. Lines
        // that are not absolute paths are skipped.
        if (bytes.size() < payloadLimit * 16)
            for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (line.startsWith(QLatin1Char('/')))
                    urls.push_back(QUrl::fromLocalFile(line));
    }
    return urls;
}

// Repeats are found across files and folders alike: dropping "/m/b.wav" together with "/m", which
// holds a.wav and b.wav, gives b.wav, then a.wav.
std::vector<std::string> expand(const std::vector<QUrl>& urls) {
    std::vector<std::string> expanded;
    std::set<std::string> seen;
    auto add = [&](const QString& path) {
        std::string clean = cleaned(path);
        if (seen.insert(clean).second)
            expanded.push_back(clean);
    };
    for (const QUrl& url : urls) {
        if (!isLocal(url))
            continue;
        QString path = url.toLocalFile();
        QFileInfo info(path);
        // A path that doesn't exist is no folder either and is passed on like a file.
        if (!info.isDir()) {
            add(path);
            continue;
        }
        QDir dir(path);
        // Only files are listed, so subfolders are not entered. Sorting is left to
        // compareMediaNames() below.
        QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        std::vector<std::string> names;
        names.reserve(static_cast<std::size_t>(entries.size()));
        for (const QFileInfo& entry : entries)
            names.push_back(entry.fileName().toStdString());
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return PodcastCore::compareMediaNames(a, b) < 0;
        });
        // The folder is cleaned once; its entries need no further cleaning.
        std::string folder = cleaned(path);
        // Only a root keeps its slash after cleaning. Without this, "/" and "a.wav" would give
        // "//a.wav", which would not match "/a.wav" in the set of seen paths.
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        for (const auto& name : names) {
            std::string file = folder + "/" + name;
            if (seen.insert(file).second)
                expanded.push_back(std::move(file));
        }
    }
    return expanded;
}

void loadURLs(const std::vector<QUrl>& urls, StudioStore& store, std::optional<Base::UUID> audioTrack,
              std::optional<std::int64_t> videoTrack, std::optional<std::int64_t> at) {
    // Folders are read here, before the call returns; only the import waits for the event loop.
    // The task deletes itself, so no one keeps the pointer.
    auto* task = new DropTask(store, expand(urls), audioTrack, videoTrack, at);
    // The task is also the context object, so the queued call is dropped if the task is gone by
    // then.
    QMetaObject::invokeMethod(
        task, [task] { task->start(); }, Qt::QueuedConnection);
}

} // namespace FileDropImport

MediaDropTarget::MediaDropTarget(StudioStore& store, std::optional<Base::UUID> audioTrack,
                                 std::optional<std::int64_t> videoTrack, QWidget* parent)
    : QWidget(parent), store_(&store), audioTrack_(audioTrack), videoTrack_(videoTrack) {
    setAcceptDrops(true);
}

// Runs on every drag enter and move and again at the drop, so it must not change anything. The
// target's track restricts the kind of pool items only; files are taken on any target and sorted
// out by the task.
bool MediaDropTarget::accepts(const QMimeData& data) const {
    if (!store_ || !store_->canEdit())
        return false;
    auto pool = FileDropImport::payload(data);
    if (!pool)
        return !FileDropImport::fileURLs(data).empty();
    // Ids in the payload mean something only in their own session. Both sides are cleaned, so a
    // trailing slash makes no difference.
    if (QDir::cleanPath(QString::fromStdString(pool->project)) !=
        QDir::cleanPath(QString::fromStdString(store_->workRoot())))
        return false;
    if (audioTrack_)
        return pool->reference.kind == PodcastCore::SessionMediaKind::audio;
    if (videoTrack_)
        return pool->reference.kind == PodcastCore::SessionMediaKind::video;
    return true;
}

// Checks again, because the store may have become uneditable since the last drag move. With x 120,
// offset 380 and zoom 50 the position is 500, and 500 / 50 = 10 goes to frames().
bool MediaDropTarget::receive(const QMimeData& data, double x) {
    if (!accepts(data) || !store_)
        return false;
    // Calling an empty std::function would throw.
    double offset = scrollOffset ? scrollOffset() : 0.0;
    // NaN or infinity counts as 0, and a drop left of the start is moved to it.
    double position = std::isfinite(x) ? std::max(x, 0.0) : 0.0;
    if (std::isfinite(offset))
        position = std::max(position + offset, 0.0);
    double zoom = timelineState(*store_).zoom();
    std::int64_t frame = PodcastCore::frames(zoom > 0 ? position / zoom : 0.0);
    if (auto pool = FileDropImport::payload(data)) {
        if (store_->canEdit())
            FileDropImport::insertPoolMedium(*store_, pool->reference, frame, audioTrack_, videoTrack_);
        // Also true when the insertion failed: the drop was taken, and the status line tells the
        // rest.
        return true;
    }
    auto urls = FileDropImport::fileURLs(data);
    if (store_->canEdit())
        FileDropImport::loadURLs(urls, *store_, audioTrack_, videoTrack_, frame);
    return true;
}

void MediaDropTarget::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() != nullptr && accepts(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Asked anew on each move, since the store's state can change during a drag.
void MediaDropTarget::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() != nullptr && accepts(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MediaDropTarget::dropEvent(QDropEvent* event) {
    if (event->mimeData() != nullptr && receive(*event->mimeData(), event->position().x()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace KorvelPodcast
