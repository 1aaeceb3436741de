// The open-time sweep of a session folder holding 10,000 files (media, audio copies, bounces) and a few
// leftovers of killed jobs, against a bare listing of the same folders. The target is under 100 ms a sweep.

#include "Base/UUID.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;

namespace {

// Measures how long the sweep of work files takes in a crowded session, with a plain directory
// listing as the lower bound. One folder tree is built on first use and shared by both benchmarks.
// A sweep consumes the leftovers it is there to find, so they are planted again before each one
// with the timer paused, while the 10,000 ordinary files stay for the whole run. The tree's parent
// is kept as well, since one kind of leftover lies beside the session folder and not inside it.
struct Fixture {
    std::string parent;
    std::string folder;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sweep-bench-XXXXXX";
        parent = ::mkdtemp(pattern.data());
        folder = parent + "/Bench";
        ProjectFiles::createFolderSession(Session::podcast(), folder);
        const std::string places[] = {SessionPaths::media(folder), SessionPaths::audioFiles(folder),
                                      SessionPaths::bounces(folder)};
        for (const auto& place : places)
            std::filesystem::create_directories(place);
        for (int i = 0; i < 10'000; ++i) {
            // Spreads the files in turn: 3,334 go to media and 3,333 to each of the other two.
            // They stay empty, as it is their number that counts here.
            const std::string name = places[i % 3] + "/" + Base::UUID::random().text() + ".f32";
            ::close(::open(name.c_str(), O_WRONLY | O_CREAT, 0600));
        }
    }
    ~Fixture() { std::filesystem::remove_all(parent); }

    // What a few kills leave, made again before each sweep.
    void leftovers() const {
        ::mkdir((SessionPaths::bounces(folder) + "/.zb-video-export-" + Base::UUID::random().text()).c_str(), 0700);
        ::close(::open((folder + "/.zb-write-" + Base::UUID::random().text()).c_str(), O_WRONLY | O_CREAT, 0600));
        ::mkdir((parent + "/.zb-session-" + Base::UUID::random().text()).c_str(), 0700);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SweepSession(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.leftovers();
        state.ResumeTiming();
        // Finding the folders is timed together with the sweep, just as the listing below times
        // it.
        const auto outcome = WorkFiles::sweepAll(WorkFiles::sessionFolders(f.folder));
        benchmark::DoNotOptimize(outcome.removed);
    }
}
BENCHMARK(BM_SweepSession)->Unit(benchmark::kMillisecond);

void BM_ListSession(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::size_t count = 0;
        for (const auto& place : WorkFiles::sessionFolders(f.folder)) {
            // A folder that cannot be opened is passed over.
            if (DIR* dir = ::opendir(place.c_str())) {
                // The count includes the entries for the folder itself and its parent; it is there
                // to keep the loop from being optimised away.
                while (::readdir(dir) != nullptr)
                    ++count;
                ::closedir(dir);
            }
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ListSession)->Unit(benchmark::kMillisecond);

} // namespace
