// The audio export's work folders against real processes: a folder whose run was killed goes at the next
// sweep, one that a live run holds (in this process or in another) stays, and a run's own folder goes with it.

#include "AudioFileSupport/ExportWorkFolder.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace Work = AudioFileSupport::ExportWorkFolder;

namespace {

std::set<std::string> hidden(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".korvel-export", 0) == 0)
            names.insert(e.path().filename().string());
    return names;
}

// Another studio's export: a child process that makes and holds a work folder with a mix file in it until
// it is killed. Returns its pid once the folder is there.
pid_t holdingChild(const std::string& folder) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        Work::Held held(folder);
        std::ofstream(held.path() + "/mix.f32") << std::string(4096, '\0');
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    return child;
}

void kill9(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

TEST(ExportWorkFolder, KilledRunsGoAndLiveRunsStay) {
    TestSupport::TempFolder tmp;
    const std::string folder = tmp.path;

    const pid_t killed = holdingChild(folder);
    ASSERT_GT(killed, 0);
    kill9(killed);
    ASSERT_EQ(hidden(folder).size(), 1u) << "the killed run left its folder";
    const std::string leftover = *hidden(folder).begin();

    const pid_t other = holdingChild(folder);
    ASSERT_GT(other, 0);
    std::set<std::string> live = hidden(folder);
    live.erase(leftover);
    {
        const Work::Held own(folder);
        live.insert(fs::path(own.path()).filename().string());
        // Names that only look like work folders are no business of the sweep.
        std::ofstream(folder + "/.korvel-export-notes") << "x";
        fs::create_directory(tmp.path + "/elsewhere");
        fs::create_directory_symlink(tmp.path + "/elsewhere", folder + "/.korvel-export-link");

        Work::removeLeftovers(folder);
        std::set<std::string> expected = live;
        expected.insert(".korvel-export-notes");
        expected.insert(".korvel-export-link");
        EXPECT_EQ(hidden(folder), expected);
        EXPECT_TRUE(fs::exists(own.path()));
        EXPECT_TRUE(fs::is_directory(tmp.path + "/elsewhere"));
    }
    // The own run's folder went with it; the other studio's stays until its run is gone.
    Work::removeLeftovers(folder);
    EXPECT_EQ(hidden(folder).size(), 3u);
    kill9(other);
    Work::removeLeftovers(folder);
    EXPECT_EQ(hidden(folder), (std::set<std::string>{".korvel-export-notes", ".korvel-export-link"}));
}

TEST(ExportWorkFolder, AFolderCutOffBeforeItsNameGoesOnlyOnceNobodyCanBeMakingIt) {
    TestSupport::TempFolder tmp;
    const std::string folder = tmp.path;
    const std::string fresh = folder + "/.korvel-export.new-fresh";
    const std::string old = folder + "/.korvel-export.new-old";
    fs::create_directory(fresh);
    fs::create_directory(old);
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    Work::removeLeftovers(folder);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(old));
}

TEST(ExportWorkFolder, AFolderThatCannotBeMadeIsRefusedWithItsPath) {
    try {
        Work::Held held("/nonexistent-folder-for-export");
        FAIL() << held.path();
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Ordner konnte nicht angelegt werden:"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder-for-export/.korvel-export"), std::string::npos)
            << error.what();
    }
}
