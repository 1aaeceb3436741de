#pragma once

// Test helpers every suite shares: a temporary folder, reading and writing whole files.
// Single-threaded use; each test makes its own folder.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

// A unique folder under $TMPDIR, removed with everything in it (also entries a test made read-only).
struct TempFolder {
    std::string path;

    explicit TempFolder(const char* prefix = "brisolette") {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp(" + pattern + ") failed: " + std::strerror(errno));
        path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { removeTree(path); }

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    // A folder in the system's temporary folder whatever $TMPDIR says, for recordings that outlive the test
    // (and the HOME) that made them.
    static std::unique_ptr<TempFolder> outsideTestHome(const char* prefix) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string saved = tmp != nullptr ? tmp : "";
        ::unsetenv("TMPDIR");
        auto folder = std::make_unique<TempFolder>(prefix);
        if (tmp != nullptr)
            ::setenv("TMPDIR", saved.c_str(), 1);
        return folder;
    }

    // Removes a tree without a shell; folders are made writable first so a test's chmod does not leak files.
    static void removeTree(const std::string& root) {
        if (root.empty())
            return;
        ::nftw(
            root.c_str(),
            [](const char* p, const struct stat* st, int type, struct FTW*) {
                if (type == FTW_D || type == FTW_DNR)
                    ::chmod(p, (st->st_mode & 07777) | S_IRWXU);
                return 0;
            },
            32, FTW_PHYS);
        ::nftw(
            root.c_str(),
            [](const char* p, const struct stat*, int type, struct FTW*) {
                if (type == FTW_DP || type == FTW_D || type == FTW_DNR)
                    ::rmdir(p);
                else
                    ::unlink(p);
                return 0;
            },
            32, FTW_PHYS | FTW_DEPTH);
    }
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace TestSupport
