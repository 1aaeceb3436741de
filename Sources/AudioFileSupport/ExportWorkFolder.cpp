/*
 * Holds a run's work folder through the shared work-file storage and clears abandoned ones. The
 * sweep first runs the shared one, then handles the staging names itself: it collects candidates,
 * closes the listing, and locks and deletes them one by one. An entry that fails a step is skipped
 * without an error.
 */
#include "AudioFileSupport/ExportWorkFolder.hpp"

#include "Base/FileIO.hpp"
#include "Base/UUID.hpp"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace AudioFileSupport::ExportWorkFolder {

namespace {

// Older builds made a folder under this name and renamed it once locked; only a crash in between left one,
// and a minute later nobody is in between any more.
constexpr const char* staging = ".korvel-export.new-";
// In seconds: a folder changed 59 seconds ago stays, one of 60 is a candidate.
constexpr std::time_t stagingGrace = 60;

std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool startsWith(const std::string& text, const char* lead) {
    return text.rfind(lead, 0) == 0;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace

Held::Held(const std::string& folder) : held_(PodcastCore::WorkFiles::Held::folder(folder, prefix)) {}

void removeLeftovers(const std::string& folder) {
    PodcastCore::WorkFiles::sweep(folder);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!startsWith(name, staging))
            continue;
        struct stat info {};
        // Links are not followed, so a link to a folder fails the directory test.
        if (::fstatat(::dirfd(dir), e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid() || now - info.st_mtime < stagingGrace)
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        const std::string path = join(folder, name);
        // Repeats the link and directory tests, because the entry may have been replaced since the
        // listing.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Does not wait: a folder locked elsewhere is left alone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeTree(path);
        ::close(fd);
    }
}

} // namespace AudioFileSupport::ExportWorkFolder
