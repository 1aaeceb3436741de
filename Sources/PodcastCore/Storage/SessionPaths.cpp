/*
 * Maps a session folder to the paths inside it and settles which file in it is the session
 * document. The layout file is the switch: isFolderSession looks for it on disk, and helpers such
 * as backups and workingFile choose their names by the answer, so their results change once
 * prepareFolder has written it. root leads from a chosen path to its folder and relies on
 * primaryFile to confirm that a chosen document belongs there. Nothing is cached between calls.
 */
#include "PodcastCore/Storage/SessionPaths.hpp"

#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/AtomicFile.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Base/FileIO.hpp"

namespace PodcastCore::SessionPaths {

using namespace Base::JSON;

void Layout::toJSON(Value& out) const {
    setObject(out);
    put(out, "version", version);
    put(out, "document", document);
}

Layout Layout::fromJSON(const Value& in) {
    Layout layout;
    layout.version = required<std::int64_t>(in, "version");
    layout.document = required<std::string>(in, "document");
    return layout;
}

std::string join(const std::string& folder, std::string_view name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + std::string(name);
    return folder + "/" + std::string(name);
}

std::string extensionOf(std::string_view name) {
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return Base::Unicode::lowercased(name.substr(dot + 1));
}

bool isLegacyDocumentExtension(std::string_view ext) {
    for (auto legacy : legacyDocumentExtensions)
        if (ext == legacy)
            return true;
    return false;
}

static bool isDocumentExtension(const std::string& ext) {
    return ext == documentExtension || isLegacyDocumentExtension(ext);
}

bool isDocument(const std::string& path) {
    return isDocumentExtension(extensionOf(Base::FileIO::lastComponent(path)));
}

bool isFolderSession(const std::string& folder) {
    // A plain existence test: a link to an existing file counts as present.
    struct stat st {};
    return ::stat(join(folder, layoutFileName).c_str(), &st) == 0;
}

// Works on the text alone, so the path need not exist. "/a/./b/../c/" skips ".", pushes and pops
// b, and gives "/a/c"; the empty piece behind the last slash is dropped too. If nothing remains,
// an absolute path becomes "/" and any other ".".
std::string lexicallyNormal(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t next = path.find('/', i);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(i, next - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = next + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    if (path.empty() || path.front() != '/')
        return out.empty() ? "." : out.substr(1);
    return out.empty() ? "/" : out;
}

static std::string readSmallFile(const std::string& path, std::int64_t limit) {
    // primaryFile has tested the name, but the entry can be replaced before this open. O_NOFOLLOW
    // refuses a link put there, and the fstat below repeats the type and size tests on the file
    // that was really opened.
    int fd = ::open(path.c_str(),
                    O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); // a FIFO swapped in never blocks
    if (fd < 0)
        throw PodcastError("Ungültige Sessionordner-Beschreibung.");
    Base::FileIO::FileDescriptor file(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        throw PodcastError("Ungültige Sessionordner-Beschreibung.");
    std::string bytes;
    // One byte more than allowed makes growth visible: with a limit of 4096 the buffer holds 4097,
    // so 4096 bytes pass and 4097 are refused.
    bytes.resize(static_cast<std::size_t>(limit) + 1);
    const std::int64_t got = Base::FileIO::readAll(fd, bytes.data(), bytes.size());
    if (got < 0)
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", path);
    // The file grew between the check and the read.
    if (got > limit)
        throw PodcastError("Ungültige Sessionordner-Beschreibung.");
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// Without a layout file the document is "session.json"; with one, the name comes from the layout
// and must pass the tests below. A layout that exists but is unusable throws instead of falling
// back.
std::string primaryFile(const std::string& folder) {
    std::string layoutPath = join(folder, layoutFileName);
    struct stat own {};
    if (::lstat(layoutPath.c_str(), &own) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return join(folder, "session.json");
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", layoutPath);
    }
    // The same existence test as isFolderSession: a link that leads nowhere is no layout file.
    if (S_ISLNK(own.st_mode) && !isFolderSession(folder))
        return join(folder, "session.json");
    // A layout link that leads to an existing file ends here, since lstat describes the link
    // itself.
    if (!S_ISREG(own.st_mode) || own.st_size > maximumLayoutBytes)
        throw PodcastError("Ungültige Sessionordner-Beschreibung.");
    Layout layout = decodeText<Layout>(readSmallFile(layoutPath, maximumLayoutBytes));

    const std::string& name = layout.document;
    if (layout.version != 1 || name.size() > 240)
        throw PodcastError("Ungültiger Sessiondateiname.");
    // Tested on the bytes, so that a combining mark after a "/" cannot hide it.
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            throw PodcastError("Ungültiger Sessiondateiname.");
    // Also stops an empty name, ".." and ".brx", since extensionOf gives an empty string for each.
    if (!isDocumentExtension(extensionOf(name)))
        throw PodcastError("Ungültiger Sessiondateiname.");
    return join(folder, name);
}

// A folder is returned as given, with or without a layout file. A document is accepted only if its
// folder's layout names it: with "new.brx" in the layout, choosing "old.brp" beside it throws.
std::string root(const std::string& chosen) {
    struct stat st {};
    if (::lstat(chosen.c_str(), &st) != 0)
        Base::FileIO::throwErrno(errno, "Projekt", chosen);
    if (S_ISLNK(st.st_mode))
        throw PodcastError("Session darf keine symbolische Verknüpfung sein.");
    if (S_ISDIR(st.st_mode))
        return chosen;
    if (S_ISREG(st.st_mode) && isDocument(chosen)) {
        std::string parent = lexicallyNormal(Base::FileIO::parentFolder(chosen));
        if (!isFolderSession(parent))
            throw PodcastError("Die Sessiondatei gehört nicht zu diesem Sessionordner.");
        std::string document = primaryFile(parent);
        if (lexicallyNormal(document) != lexicallyNormal(chosen))
            throw PodcastError("Die Sessiondatei gehört nicht zu diesem Sessionordner.");
        return parent;
    }
    throw PodcastError("Eine Sessiondatei oder ein bisheriges .zbpod-Paket wählen.");
}

// Normalising first drops a trailing slash, so "Show.zbpod/" is recognised as well.
static bool isLegacyPackage(const std::string& folder) {
    return extensionOf(Base::FileIO::lastComponent(lexicallyNormal(folder))) == "zbpod";
}

std::string backups(const std::string& folder) {
    return join(folder, isFolderSession(folder) ? "Session File Backups" : "Backups");
}
std::string bounces(const std::string& folder) {
    return join(folder, isFolderSession(folder) ? "Bounced Files" : "Exports");
}
std::string audioFiles(const std::string& folder) {
    return join(folder, isFolderSession(folder) ? "Audio Files" : "AudioFiles");
}
std::string recoveryTakes(const std::string& folder) {
    return isFolderSession(folder) ? join(backups(folder), "Recovery Takes") : join(folder, "RecoveryTakes");
}
std::string waveforms(const std::string& folder) {
    return join(folder, isFolderSession(folder) ? "WaveCache" : "DerivedWaveforms");
}
// A session folder keeps the working file among its backups and a legacy package keeps it at the
// top level. In any other folder it is "session.json", the same path primaryFile returns there.
std::string workingFile(const std::string& folder) {
    if (isFolderSession(folder))
        return join(backups(folder), "work-session.json");
    return join(folder, isLegacyPackage(folder) ? "work-session.json" : "session.json");
}
std::string media(const std::string& folder) {
    return join(folder, "Media");
}
std::string video(const std::string& folder) {
    return join(folder, "Video");
}

void prepareFolder(const std::string& folder, const std::string& documentName) {
    // The layout goes first: from here on isFolderSession is true and the helpers above use the
    // session folder names. Reading it back through primaryFile puts documentName through the same
    // tests as on opening, so an unacceptable name throws before any subfolder is created.
    AtomicFile::write(encodeText(Layout{1, documentName}, false), join(folder, layoutFileName));
    (void)primaryFile(folder);
    for (const char* name :
         {"Audio Files", "Video", "Bounced Files", "Session File Backups", "WaveCache", "Media"}) {
        std::error_code error;
        std::filesystem::create_directories(join(folder, name), error);
        if (error)
            throw Base::FileIO::SystemError(error.value(),
                                            "Ordner konnte nicht angelegt werden: \xE2\x80\x9E" +
                                                join(folder, name) + "\xE2\x80\x9C");
    }
    // This file system has no hidden flag; "Media" stays visible, which is harmless.
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string normal = lexicallyNormal(path);
    std::size_t i = 0;
    while (i < normal.size()) {
        std::size_t next = normal.find('/', i);
        if (next == std::string::npos)
            next = normal.size();
        if (next > i)
            parts.push_back(normal.substr(i, next - i));
        i = next + 1;
    }
    return parts;
}

// realpath needs the whole path to exist; a failure becomes an empty string, which permitsBounce
// takes as a refusal.
static std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) == nullptr)
        return {};
    return buffer;
}

bool permitsBounce(const std::string& file, const std::string& rootFolder) {
    if (!isFolderSession(rootFolder))
        return false;
    std::string realRoot = resolved(rootFolder);
    if (realRoot.empty())
        return false;
    // With the root at /s/Show, the folder must resolve to s, Show, Bounced Files. If "Bounced
    // Files" is a link to another place, the lists differ and the answer is no.
    auto expected = components(join(realRoot, "Bounced Files"));
    std::string actualFolder = resolved(bounces(rootFolder));
    if (actualFolder.empty() || components(actualFolder) != expected)
        return false;
    // Only the parent is resolved, so the file itself need not exist yet, but its folder must.
    std::string parent = resolved(Base::FileIO::parentFolder(file));
    if (parent.empty())
        return false;
    auto actual = components(parent);
    // Subfolders pass as well. Comparing whole names keeps out a sibling such as "Bounced Files
    // 2", which a plain text prefix would let in.
    return actual.size() >= expected.size() && std::equal(expected.begin(), expected.end(), actual.begin());
}

} // namespace PodcastCore::SessionPaths
