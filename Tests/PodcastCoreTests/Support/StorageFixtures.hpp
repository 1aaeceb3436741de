/*
 * Builds podcast sessions whose audio assets have matching files on disk, and gives tests the
 * means to inspect a folder afterwards. A test makes the Session in memory, then writes its media
 * below an existing folder, so that file sizes agree with the frames and channels recorded in the
 * assets. Directory listings and path checks then show what a storage operation left behind. Two
 * scope guards put process-wide state back, namely the file fault hook and XDG_DATA_HOME, so one
 * test's settings do not reach the next.
 */
#pragma once

// Sessions with media on disk for the storage tests.

#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCoreTests/Support/TempFolder.hpp"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace StorageFixtures {

using namespace PodcastCore;

// A podcast session with `count` audio assets "take-N.f32" of 1000 frames and 1 or 2 channels.
inline Session sessionWithAudio(int count) {
    Session session = Session::podcast();
    for (int i = 0; i < count; ++i) {
        Base::UUID id = Base::UUID::random();
        // Channel counts alternate: take-0 is mono, take-1 stereo, take-2 mono again. Files of
        // neighbouring assets therefore differ in size as well as in content.
        session.assets.push_back(AudioAsset::make(id, "take-" + std::to_string(i) + ".f32",
                                                  "Aufnahme " + std::to_string(i), 1000, 1 + i % 2, {}));
    }
    return session;
}

// Four bytes per sample: 1000 stereo frames take 1000 * 2 * 4 = 8000 bytes.
inline std::int64_t mediaSize(const AudioAsset& asset) {
    return asset.frames * asset.channels * 4;
}

// Media files of the right size, each filled with its own byte.
inline void writeMedia(const std::string& folder, const Session& session) {
    ::mkdir((folder + "/Media").c_str(), 0755);
    // The first asset is filled with 'a', the second with 'b' and so on, so swapped or mixed-up
    // files show in their content.
    char fill = 'a';
    for (const auto& asset : session.assets)
        TestSupport::writeFile(folder + "/Media/" + asset.filename,
                               std::string(static_cast<std::size_t>(mediaSize(asset)), fill++));
}

// Names come back sorted because readdir promises no order. A folder that cannot be opened gives
// an empty list, just like an empty folder.
inline std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* e = ::readdir(dir))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

inline bool anyStartsWith(const std::vector<std::string>& names, const std::string& prefix) {
    // rfind with start position 0 can match at the very beginning only, which makes it a prefix
    // test.
    for (const auto& n : names)
        if (n.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// lstat looks at the link itself, so a symbolic link counts as present even when its target is
// gone.
inline bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Clears the fault hook on scope exit, also when a fatal assertion returns early or an exception
// unwinds the test. It does not install a hook; the test does that.
struct HookGuard {
    ~HookGuard() { Base::FileIO::setFaultHook(nullptr); }
};

// Sets XDG_DATA_HOME for the test's lifetime.
struct DataHome {
    TestSupport::TempFolder folder{"store-xdg"};
    std::string previous;
    // Kept apart from `previous` so that a variable set to an empty string is told from one that
    // was not set.
    bool had = false;
    DataHome() {
        if (const char* p = std::getenv("XDG_DATA_HOME")) {
            previous = p;
            had = true;
        }
        ::setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
    }
    // This body runs before the member `folder` is destroyed, so the variable stops pointing at
    // the folder first.
    ~DataHome() {
        if (had)
            ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
};

// Passes when the statement throws a PodcastError whose what() equals the text exactly. Another
// exception type is not caught here and leaves the macro. Both failures are non-fatal, so the test
// goes on; the do/while makes the macro one statement that takes a semicolon.
#define EXPECT_PODCAST_ERROR(statement, text)                                                                \
    do {                                                                                                     \
        try {                                                                                                \
            statement;                                                                                       \
            ADD_FAILURE() << "no error, expected: " << (text);                                               \
        } catch (const PodcastCore::PodcastError& error) {                                                   \
            EXPECT_EQ(std::string(error.what()), std::string(text));                                         \
        }                                                                                                    \
    } while (0)

} // namespace StorageFixtures
