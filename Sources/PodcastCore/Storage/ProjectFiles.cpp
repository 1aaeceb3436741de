#include "PodcastCore/Storage/ProjectFiles.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/StorageSupport.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace PodcastCore::ProjectFiles {

using namespace StorageSupport;
using SessionPaths::join;

namespace {

constexpr const char* tooLargeToWrite = "Projektbeschreibung überschreitet 50 MB. Alte Korrekturrunden oder "
                                        "Prüfberichte entfernen und erneut sichern.";

// The library writes `"key": value` and leaves "/" alone; the document form has `"key" : value` and "\/".
// Outside strings the pretty text holds ':' only as the separator of a member.
std::string documentForm(const std::string& pretty) {
    std::string out;
    out.reserve(pretty.size() + pretty.size() / 16);
    bool inString = false;
    const char* p = pretty.data();
    const char* end = p + pretty.size();
    while (p < end) {
        if (inString) {
            const char* stop = p;
            while (stop < end && *stop != '"' && *stop != '\\' && *stop != '/')
                ++stop;
            out.append(p, stop);
            p = stop;
            if (p == end)
                break;
            if (*p == '\\') {
                out.append(p, std::min<std::size_t>(2, static_cast<std::size_t>(end - p)));
                p += 2;
            } else if (*p == '/') {
                out += "\\/";
                ++p;
            } else {
                out += '"';
                inString = false;
                ++p;
            }
            continue;
        }
        char c = *p++;
        if (c == '"') {
            inString = true;
            out += c;
        } else if (c == ':') {
            out += " :";
        } else {
            out += c;
        }
    }
    return out;
}

// The encoding of an already validated session.
std::string encodeValidated(const Session& session) {
    std::string bytes = documentForm(SessionDocument::encode(session));
    if (static_cast<std::int64_t>(bytes.size()) >= documentByteLimit)
        throw PodcastError(tooLargeToWrite);
    return bytes;
}

bool isLegacyPackageName(const std::string& folder) {
    return SessionPaths::extensionOf(Base::FileIO::lastComponent(SessionPaths::lexicallyNormal(folder))) ==
           "zbpod";
}

// Whether the file holds exactly `bytes`: the descriptor's size is compared before anything is read, so a
// large or special file costs nothing; a failure counts as different.
bool holdsExactly(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    Base::FileIO::FileDescriptor file(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(bytes.size()))
        return false;
    std::string content(bytes.size() + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got == bytes.size() && std::memcmp(content.data(), bytes.data(), got) == 0;
}

void checkFolder(const std::string& path) {
    struct stat st = ownAttributes(path);
    if (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        throw PodcastError("Unsicherer Medienordner.");
}

// The media check of a session that has already passed validation.
void checkMediaFiles(const Session& session, const std::string& root) {
    std::string media = SessionPaths::media(root);
    std::string video = SessionPaths::video(root);
    if (!session.assets.empty() || anythingAt(media))
        checkFolder(media);
    if (!session.video.assets.empty() || anythingAt(video))
        checkFolder(video);

    bool originalsChecked = false;
    for (const auto& asset : session.assets) {
        struct stat st = ownAttributes(join(media, asset.filename));
        std::int64_t expected = 0;
        bool overflow = __builtin_mul_overflow(asset.frames, asset.channels, &expected) ||
                        __builtin_mul_overflow(expected, std::int64_t{4}, &expected);
        if (!S_ISREG(st.st_mode) || overflow || st.st_size != expected)
            throw PodcastError("Audiodatei fehlt oder ist beschädigt: " + asset.name);
        if (asset.originalFile) {
            std::string originals = SessionPaths::audioFiles(root);
            if (!originalsChecked) {
                struct stat os = ownAttributes(originals);
                if (!S_ISDIR(os.st_mode))
                    throw PodcastError("Unsicherer Originalaudio-Ordner.");
                originalsChecked = true;
            }
            struct stat os = ownAttributes(join(originals, *asset.originalFile));
            if (!S_ISREG(os.st_mode) || os.st_size < 1)
                throw PodcastError("Original-Audiodatei fehlt oder ist beschädigt: " + asset.name);
        }
    }
    for (const auto& asset : session.video.assets) {
        struct stat st = ownAttributes(join(video, asset.filename));
        if (!S_ISREG(st.st_mode) || st.st_size != asset.byteCount)
            throw PodcastError("Videodatei fehlt oder ist beschädigt: " + asset.name);
    }
}

} // namespace

// ---- documents ----

std::string sessionData(const Session& session) {
    session.validate();
    return encodeValidated(session);
}

Session loadMetadata(const std::string& document, const std::string& root) {
    constexpr const char* unreadable = "Projektbeschreibung fehlt, ist beschädigt oder zu groß.";
    struct stat st = ownAttributes(document);
    if (!S_ISREG(st.st_mode) || st.st_size >= documentByteLimit)
        throw PodcastError(unreadable);
    std::string bytes =
        readBounded(document, documentByteLimit, unreadable, "Projektbeschreibung ist zu groß.");
    Session session = SessionDocument::decode(bytes);
    session.validate();
    checkMediaFiles(session, root);
    return session;
}

Session load(const std::string& chosen) {
    std::string root = SessionPaths::root(chosen);
    return loadMetadata(SessionPaths::primaryFile(root), root);
}

void saveInPlace(const Session& session, const std::string& folder) {
    if (!isLegacyPackageName(folder) && !SessionPaths::isFolderSession(folder))
        throw PodcastError("Nur eine reguläre Session kann direkt als Projekt gesichert werden.");
    session.validate();
    checkMediaFiles(session, folder);
    std::string bytes = encodeValidated(session);
    AtomicFile::write(bytes, SessionPaths::primaryFile(folder));

    std::string working = SessionPaths::workingFile(folder);
    if (holdsExactly(working, bytes)) {
        if (::unlink(working.c_str()) != 0)
            Base::FileIO::throwErrno(errno, "Arbeitskopie konnte nicht entfernt werden:", working);
        Base::FileIO::syncFolder(Base::FileIO::parentFolder(working));
    }
}

std::string create(const Session& session, const std::string& folder) {
    session.validate();
    if (anythingAt(folder))
        throw PodcastError("Eine Session mit diesem Namen existiert hier bereits.");
    makeFolder(folder);
    try {
        makeFolder(SessionPaths::media(folder));
        std::string bytes = encodeValidated(session);
        AtomicFile::write(bytes, join(folder, "session.json"));
        checkMediaFiles(session, folder);
        Base::FileIO::syncFolder(folder);
        Base::FileIO::syncFolder(Base::FileIO::parentFolder(SessionPaths::lexicallyNormal(folder)));
    } catch (...) {
        removeTreeIgnoringErrors(folder);
        throw;
    }
    return folder;
}

// ---- work folders ----

std::string workFoldersLocation() {
    std::string base;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            throw PodcastError("Ungültiger Speicherort.");
        base = join(home, ".local/share");
    }
    return join(join(base, "Korvel Brenhal Studio"), "Work");
}

std::string createWorkDirectory() {
    std::string work = workFoldersLocation();
    std::string folder = join(work, Base::UUID::random().text());
    makeFolders(SessionPaths::media(folder));
    Base::FileIO::syncFolder(work);
    return folder;
}

void writeRecovery(const Session& session, const std::string& folder) {
    AtomicFile::write(sessionData(session), SessionPaths::workingFile(folder));
}

bool hasWorkingRecovery(const std::string& folder) {
    if (!SessionPaths::isFolderSession(folder) && !isLegacyPackageName(folder))
        return false;
    return exists(SessionPaths::workingFile(folder));
}

Session loadWorking(const std::string& folder) {
    std::string file =
        hasWorkingRecovery(folder) ? SessionPaths::workingFile(folder) : SessionPaths::primaryFile(folder);
    return loadMetadata(file, folder);
}

std::optional<std::string> latestRecovery(const std::string& excluding,
                                          const std::function<bool(const std::string&)>& skip) {
    std::string work = Base::FileIO::parentFolder(SessionPaths::lexicallyNormal(excluding));
    std::string excluded = Base::FileIO::lastComponent(SessionPaths::lexicallyNormal(excluding));
    DIR* dir = ::opendir(work.c_str());
    if (dir == nullptr)
        return std::nullopt;
    struct Candidate {
        std::string path;
        bool dated;
        struct timespec modified;
    };
    std::vector<Candidate> kept;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || name == excluded)
            continue;
        std::string folder = join(work, name);
        std::string document = join(folder, "session.json");
        if (!exists(document) || (skip && skip(folder)))
            continue;
        struct stat st {};
        bool dated = ::stat(document.c_str(), &st) == 0;
        kept.push_back({folder, dated, dated ? st.st_mtim : timespec{}});
    }
    ::closedir(dir);
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        if (a.dated != b.dated)
            return a.dated;
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec > b.modified.tv_sec;
        return a.modified.tv_nsec > b.modified.tv_nsec;
    });
    if (kept.empty())
        return std::nullopt;
    return kept.front().path;
}

// ---- media ----

void validateMedia(const Session& session, const std::string& folder) {
    session.validate();
    checkMediaFiles(session, folder);
}

} // namespace PodcastCore::ProjectFiles
