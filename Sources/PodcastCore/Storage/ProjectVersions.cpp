#include "PodcastCore/Storage/ProjectVersions.hpp"

#include "Base/FileIO.hpp"
#include "Base/JSONText.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unistd.h>

namespace PodcastCore {

void ProjectVersion::toJSON(Base::JSON::Value& out) const {
    Base::JSON::setObject(out);
    Base::JSON::put(out, "created", created);
    Base::JSON::put(out, "id", id);
    Base::JSON::put(out, "reason", reason);
    Base::JSON::put(out, "session", session);
}

ProjectVersion ProjectVersion::fromJSON(const Base::JSON::Value& in) {
    using Base::JSON::required;
    Base::JSON::requireObject(in);
    return {required<Base::UUID>(in, "id"), required<Base::Date>(in, "created"),
            required<std::string>(in, "reason"), required<Session>(in, "session")};
}

namespace ProjectVersions {

using namespace StorageSupport;
using Base::FileIO::lastComponent;
using Base::FileIO::throwErrno;
using SessionPaths::join;

namespace {

constexpr const char* folderNotPlain = "Sicherungsordner ist kein reguläres Verzeichnis.";
constexpr const char* tooManyItems = "Zu viele Sicherungsdateien.";
constexpr const char* damagedFile = "Sicherungsdatei ist beschädigt oder zu groß.";
constexpr const char* badIdentity = "Ungültige Sicherungskennung.";
constexpr const char* tooLargeToWrite = "Sicherungsstand überschreitet 50 MB.";
constexpr std::string_view entryExtension = ".json";

// The identifier of a snapshot entry's name: "<uuid>.json" in either case of the UUID, the extension
// exactly as written.
std::optional<Base::UUID> entryID(std::string_view name) {
    if (name.size() != 36 + entryExtension.size() || !name.ends_with(entryExtension))
        return std::nullopt;
    return Base::UUID::parse(name.substr(0, 36));
}

// The identifier of any file's name without its extension.
std::optional<Base::UUID> nameID(const std::string& file) {
    std::string name = lastComponent(file);
    auto dot = name.rfind('.');
    return Base::UUID::parse(dot == std::string::npos ? name : name.substr(0, dot));
}

std::string encodeSnapshot(const ProjectVersion& version) {
    return Base::JSONText::slashesEscaped(Base::JSON::encodeText(version, false));
}

// 200 user-perceived characters, and further whole characters dropped from the end while the text is over
// the 1000 bytes that reading accepts: a snapshot is never written that its own reader refuses.
std::string cutReason(const std::string& reason) {
    std::string cut = Base::Unicode::prefixGraphemes(reason, reasonGraphemes);
    if (cut.size() <= reasonReadBytes)
        return cut;
    std::size_t fits = 0;
    std::size_t tooLong = Base::Unicode::graphemeCount(cut);
    while (tooLong - fits > 1) {
        std::size_t middle = fits + (tooLong - fits) / 2;
        if (Base::Unicode::prefixGraphemes(cut, middle).size() <= reasonReadBytes)
            fits = middle;
        else
            tooLong = middle;
    }
    return Base::Unicode::prefixGraphemes(cut, fits);
}

struct Snapshot {
    std::string bytes;
    ProjectVersion version;
};

Snapshot readSnapshot(const std::string& file) {
    struct stat st = ownAttributes(file);
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || st.st_size >= fileByteLimit)
        throw PodcastError(damagedFile);
    std::string bytes = readBounded(file, fileByteLimit, damagedFile, damagedFile);
    ProjectVersion version = Base::JSON::decodeText<ProjectVersion>(bytes);
    auto named = nameID(file);
    if (!named || version.id != *named || version.reason.size() > reasonReadBytes ||
        !std::isfinite(version.created.secondsSinceReference))
        throw PodcastError(badIdentity);
    version.session.validate();
    return {std::move(bytes), std::move(version)};
}

// ---- the listing's memory of read files ----
//
// A listing reads every snapshot in full, as read() does, so that it never offers a snapshot that load() then
// refuses. Snapshots never change after they are written, so the outcome of a read is remembered per file
// (device, inode, size, modification and change time) and a later listing reads only files it has not seen.

struct FileKey {
    std::string path; // the name is part of what read() checks
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified;
    std::int64_t changed;
    auto operator<=>(const FileKey&) const = default;
};

std::int64_t nanoseconds(const timespec& t) {
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

std::optional<FileKey> keyOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileKey{path, st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// What a read of one file gave: the listed facts, the error text for a damaged file.
class ReadOutcomes {
  public:
    std::optional<ProjectVersionInfo> find(const FileKey& key) {
        std::lock_guard lock(mutex_);
        auto found = outcomes_.find(key);
        if (found == outcomes_.end())
            return std::nullopt;
        return found->second;
    }
    void remember(const FileKey& key, ProjectVersionInfo info) {
        std::lock_guard lock(mutex_);
        // Bounded: a few folders of at most 256 items each; forgetting only costs a read.
        if (outcomes_.size() >= 4096)
            outcomes_.clear();
        outcomes_.insert_or_assign(key, std::move(info));
    }

  private:
    std::mutex mutex_;
    std::map<FileKey, ProjectVersionInfo> outcomes_;
};

ReadOutcomes& readOutcomes() {
    static ReadOutcomes outcomes;
    return outcomes;
}

constexpr std::int64_t racyWindow = 2'000'000'000; // nanoseconds

ProjectVersionInfo listedInfo(const std::string& path, const Base::UUID& named) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t startedAt = nanoseconds(now);
    auto before = keyOf(path);
    if (before)
        if (auto known = readOutcomes().find(*before))
            return *known;
    ProjectVersionInfo info;
    try {
        ProjectVersion version = readSnapshot(path).version;
        info = {version.id, version.created, std::move(version.reason), std::nullopt};
    } catch (const std::exception& error) {
        info = {named, Base::Date{distantPast}, damagedReason, std::string(error.what())};
    }
    // Only an outcome of the file that was there before and after the read is remembered, and only once its
    // change time lies clearly in the past: a file rewritten within one tick of the file system's clock keeps
    // its size and times, so a fresh file is read again next time.
    if (before && keyOf(path) == before && before->changed < startedAt - racyWindow)
        readOutcomes().remember(*before, info);
    return info;
}

// ---- folder listing ----

struct FolderScan {
    std::vector<std::string> entries;
    std::size_t items = 0;
};

FolderScan scan(const std::string& sessionFolder) {
    std::string dir = folder(sessionFolder, false);
    FolderScan result;
    if (!anythingAt(dir))
        return result;
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throwErrno(errno, "Ordner nicht lesbar:", dir);
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        int error = errno;
        ::close(fd);
        throwErrno(error, "Ordner nicht lesbar:", dir);
    }
    while (true) {
        errno = 0;
        dirent* e = ::readdir(listing);
        if (e == nullptr) {
            int error = errno;
            ::closedir(listing);
            if (error != 0)
                throwErrno(error, "Ordner nicht lesbar:", dir);
            break;
        }
        std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        ++result.items;
        if (entryID(name))
            result.entries.push_back(join(dir, name));
    }
    return result;
}

struct Listed {
    ProjectVersionInfo info;
    std::string path;
};

// `written`, when given, is a snapshot this process has just written and whose facts it holds: it is not
// read.
std::vector<Listed> listing(const std::vector<std::string>& paths, const Listed* written = nullptr) {
    std::vector<Listed> result;
    result.reserve(paths.size());
    for (const auto& path : paths) {
        if (written != nullptr && path == written->path)
            result.push_back(*written);
        else
            result.push_back({listedInfo(path, *entryID(lastComponent(path))), path});
    }
    // Damaged entries last in any case, also behind a readable one dated before their "distant past".
    std::stable_sort(result.begin(), result.end(), [](const Listed& a, const Listed& b) {
        bool aDamaged = a.info.error.has_value();
        bool bDamaged = b.info.error.has_value();
        if (aDamaged != bDamaged)
            return bDamaged;
        return a.info.created > b.info.created;
    });
    return result;
}

// The file that load() reads: the canonical name, else a listed entry of that identifier in another case.
std::string located(const Base::UUID& id, const std::string& sessionFolder) {
    std::string canonical = join(folder(sessionFolder, false), id.text() + std::string(entryExtension));
    if (anythingAt(canonical))
        return canonical;
    for (const auto& path : scan(sessionFolder).entries)
        if (entryID(lastComponent(path)) == id)
            return path;
    return canonical;
}

bool isDuplicate(const Session& session, const std::string& sessionFolder) {
    auto listed = listing(entries(sessionFolder));
    if (listed.empty() || listed.front().info.error)
        return false;
    Session newest;
    try {
        newest = std::move(readSnapshot(listed.front().path).version.session);
    } catch (const std::exception&) {
        // Damaged behind an intact header: not a duplicate.
        return false;
    }
    ProjectFiles::validateMedia(newest, sessionFolder);
    return newest == session;
}

// ---- mirror ----

struct NeededFile {
    std::string name;
    std::int64_t size;
};

// Creates the folder when nothing stands there; a link or file standing there is left to the caller's test.
void ensureFolder(const std::string& path, const std::string& parent) {
    if (anythingAt(path))
        return;
    makeFolder(path);
    Base::FileIO::syncFolder(parent);
}

void mirrorFiles(const std::string& from, const std::string& root, const char* folderName,
                 const std::vector<NeededFile>& files) {
    if (files.empty())
        return;
    std::string source = join(from, folderName);
    std::string target = join(root, folderName);
    ensureFolder(target, root);
    if (!S_ISDIR(ownAttributes(target).st_mode))
        throw PodcastError("Unsicherer Medienordner.");
    bool copied = false;
    for (const auto& file : files) {
        std::string destination = join(target, file.name);
        // Copied once per destination; an existing file is only tested, never replaced.
        if (!anythingAt(destination)) {
            ProjectFiles::copyImmutable(join(source, file.name), destination);
            copied = true;
        }
        struct stat st = ownAttributes(destination);
        if (!S_ISREG(st.st_mode) || st.st_size != file.size)
            throw PodcastError("Sicherungsmedium fehlt oder ist beschädigt.");
    }
    // The snapshot written afterwards must not survive a power loss that the media entries do not.
    if (copied)
        Base::FileIO::syncFolder(target);
}

void mirrorOriginals(const std::string& from, const std::string& root, const Session& session) {
    std::set<std::string> names;
    for (const auto& asset : session.assets)
        if (asset.originalFile)
            names.insert(*asset.originalFile);
    if (names.empty())
        return;
    std::string source = SessionPaths::audioFiles(from);
    std::string target = SessionPaths::audioFiles(root);
    ensureFolder(target, root);
    if (!S_ISDIR(ownAttributes(target).st_mode))
        throw PodcastError("Unsicherer Originalaudio-Ordner.");
    bool copied = false;
    for (const auto& name : names) {
        std::string original = join(source, name);
        std::string destination = join(target, name);
        if (!anythingAt(destination)) {
            ProjectFiles::copyImmutable(original, destination);
            copied = true;
        }
        struct stat sourceAttributes = ownAttributes(original);
        struct stat st = ownAttributes(destination);
        if (!S_ISREG(st.st_mode) || st.st_size != sourceAttributes.st_size)
            throw PodcastError("Original-Audiodatei im Sicherungsziel ist beschädigt.");
    }
    if (copied)
        Base::FileIO::syncFolder(target);
}

} // namespace

// ---- internal steps ----

std::string folder(const std::string& sessionFolder, bool create) {
    std::string path = SessionPaths::backups(sessionFolder);
    // A link is refused whether or not it points anywhere.
    if (auto st = ownAttributesIfPresent(path)) {
        if (!S_ISDIR(st->st_mode))
            throw PodcastError(folderNotPlain);
    } else if (create) {
        makeFolder(path);
        Base::FileIO::syncFolder(sessionFolder);
    }
    return path;
}

std::vector<std::string> entries(const std::string& sessionFolder) {
    FolderScan found = scan(sessionFolder);
    if (found.items > maximumItems)
        throw PodcastError(tooManyItems);
    return std::move(found.entries);
}

ProjectVersion read(const std::string& file) {
    return std::move(readSnapshot(file).version);
}

namespace {

void prune(const std::string& sessionFolder, const Listed* written) {
    // Trims also a folder over the item cap, so that the cap does not keep it from ever shrinking.
    FolderScan found = scan(sessionFolder);
    auto listed = listing(found.entries, written);
    std::int64_t retained = 0;
    std::size_t removed = 0;
    for (std::size_t position = 0; position < listed.size(); ++position) {
        const std::string& path = listed[position].path;
        struct stat st = ownAttributes(path);
        std::int64_t size = st.st_size > 0 ? static_cast<std::int64_t>(st.st_size) : 0;
        std::int64_t total = 0;
        if (static_cast<std::int64_t>(position) < maximumCount &&
            !__builtin_add_overflow(retained, size, &total) && total <= maximumBytes) {
            retained = total;
            continue;
        }
        if (::unlink(path.c_str()) != 0)
            throwErrno(errno, "Sicherungsstand konnte nicht gelöscht werden:", path);
        ++removed;
    }
    if (found.items - removed > maximumItems)
        throw PodcastError(tooManyItems);
}

} // namespace

void prune(const std::string& sessionFolder) {
    prune(sessionFolder, nullptr);
}

// ---- operations ----

std::optional<Base::UUID> capture(const Session& session, const std::string& sessionFolder,
                                  const std::string& reason, Base::Date date, bool skipDuplicate) {
    ProjectFiles::validateMedia(session, sessionFolder);
    if (skipDuplicate && isDuplicate(session, sessionFolder))
        return std::nullopt;
    ProjectVersion version{Base::UUID::random(), date, cutReason(reason), session};
    std::string bytes = encodeSnapshot(version);
    if (static_cast<std::int64_t>(bytes.size()) >= fileByteLimit)
        throw PodcastError(tooLargeToWrite);
    std::string dir = folder(sessionFolder, true);
    const std::string path = join(dir, version.id.text() + std::string(entryExtension));
    AtomicFile::write(bytes, path);
    // The session was validated above and the bytes are its own, so reading them back would list the same.
    if (std::isfinite(version.created.secondsSinceReference)) {
        const Listed written{{version.id, version.created, std::move(version.reason), std::nullopt}, path};
        // Remembered at once, though fresh: this process made the file under a new name and never writes
        // it again, so later listings within the next seconds need not read it either.
        if (auto key = keyOf(path))
            readOutcomes().remember(*key, written.info);
        prune(sessionFolder, &written);
    } else {
        prune(sessionFolder, nullptr);
    }
    return version.id;
}

std::vector<ProjectVersionInfo> list(const std::string& sessionFolder) {
    std::vector<ProjectVersionInfo> infos;
    for (auto& entry : listing(entries(sessionFolder)))
        infos.push_back(std::move(entry.info));
    return infos;
}

Session load(const Base::UUID& id, const std::string& sessionFolder) {
    Session session = std::move(readSnapshot(located(id, sessionFolder)).version.session);
    ProjectFiles::validateMedia(session, sessionFolder);
    return session;
}

void mirror(const Base::UUID& id, const std::string& from, const std::string& to) {
    std::string root = SessionPaths::root(to);
    if (SessionPaths::lexicallyNormal(from) == SessionPaths::lexicallyNormal(root))
        return;
    if (!S_ISDIR(ownAttributes(root).st_mode))
        throw PodcastError("Projektziel ist kein reguläres Verzeichnis.");
    if (!S_ISREG(ownAttributes(SessionPaths::primaryFile(root)).st_mode))
        throw PodcastError("Gesichertes Projekt ist nicht erreichbar.");

    // The bytes written to the destination are the ones checked here.
    std::string file = located(id, from);
    Snapshot snapshot = readSnapshot(file);
    const Session& session = snapshot.version.session;
    ProjectFiles::validateMedia(session, from);

    std::vector<NeededFile> media;
    for (const auto& asset : session.assets) {
        std::int64_t size = 0;
        if (__builtin_mul_overflow(asset.frames, asset.channels, &size) ||
            __builtin_mul_overflow(size, std::int64_t{4}, &size))
            throw PodcastError("Sicherungsmedium fehlt oder ist beschädigt.");
        media.push_back({asset.filename, size});
    }
    std::vector<NeededFile> video;
    for (const auto& asset : session.video.assets)
        video.push_back({asset.filename, asset.byteCount});
    mirrorFiles(from, root, "Media", media);
    mirrorFiles(from, root, "Video", video);
    mirrorOriginals(from, root, session);

    std::string target = folder(root, true);
    AtomicFile::write(snapshot.bytes, join(target, lastComponent(file)));
    prune(root);
}

std::vector<Session> copy(const std::string& from, const std::string& to) {
    auto paths = entries(from);
    if (paths.empty())
        return {};
    std::string target = folder(to, true);
    std::vector<Session> sessions;
    for (const auto& path : paths) {
        if (!S_ISREG(ownAttributes(path).st_mode))
            throw PodcastError("Unsichere Sicherungsdatei.");
        std::optional<Session> readable;
        try {
            readable = std::move(read(path).session);
        } catch (const std::exception&) {
            // A damaged snapshot is copied all the same, but its session is neither tested nor returned.
        }
        if (readable) {
            ProjectFiles::validateMedia(*readable, from);
            sessions.push_back(std::move(*readable));
        }
        // Exclusive: a snapshot of that name in the destination is never replaced.
        ProjectFiles::copyImmutable(path, join(target, lastComponent(path)));
    }
    Base::FileIO::syncFolder(target);
    return sessions;
}

} // namespace ProjectVersions

} // namespace PodcastCore
