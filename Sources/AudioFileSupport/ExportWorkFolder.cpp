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

// A folder is made under this name and renamed to its real one once locked; only a crash in between
// leaves one, and a minute later nobody is in between any more.
constexpr const char* staging = ".korvel-export.new-";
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

Held::Held(const std::string& folder) {
    const std::string id = Base::UUID::random().text();
    const std::string made = join(folder, staging + id);
    if (::mkdir(made.c_str(), 0700) != 0)
        Base::FileIO::throwErrno(errno, "Ordner konnte nicht angelegt werden:", made);
    descriptor_ = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (descriptor_ < 0 || ::flock(descriptor_, LOCK_EX) != 0) {
        const int cause = descriptor_ < 0 ? error : errno;
        if (descriptor_ >= 0)
            ::close(descriptor_);
        ::rmdir(made.c_str());
        Base::FileIO::throwErrno(cause, "Ordner konnte nicht angelegt werden:", made);
    }
    path_ = join(folder, prefix + id);
    if (::rename(made.c_str(), path_.c_str()) != 0) {
        const int cause = errno;
        ::close(descriptor_);
        ::rmdir(made.c_str());
        Base::FileIO::throwErrno(cause, "Ordner konnte nicht angelegt werden:", path_);
    }
}

Held::~Held() {
    removeTree(path_);
    ::close(descriptor_);
}

void removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        const bool work = startsWith(name, prefix);
        if (!work && !startsWith(name, staging))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (!work && now - info.st_mtime < stagingGrace)
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        const std::string path = join(folder, name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held by a running export, here or in another studio: it stays.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeTree(path);
        ::close(fd);
    }
}

} // namespace AudioFileSupport::ExportWorkFolder
