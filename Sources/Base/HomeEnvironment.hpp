#pragma once

// The home and XDG folders that every part of the program (and every helper it starts) reads from the
// environment, settled once at the start of a program, before any thread runs: a HOME that is missing or
// empty becomes the user's home from the password database, a relative HOME is read against the working
// folder (as the shell that set it would), and a relative XDG_*_HOME or XDG_RUNTIME_DIR is dropped, since the
// XDG rules say to ignore it. So no reader refuses them or resolves them apart from another.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace Base {

inline void settleHomeEnvironment() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] == '/')
            ::setenv("HOME", found->pw_dir, 1);
    } else if (home[0] != '/') {
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(home, error);
        if (!error) {
            std::string text = absolute.lexically_normal().string();
            while (text.size() > 1 && text.back() == '/')
                text.pop_back();
            ::setenv("HOME", text.c_str(), 1);
        }
    }
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"})
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '/')
            ::unsetenv(name);
}

} // namespace Base
