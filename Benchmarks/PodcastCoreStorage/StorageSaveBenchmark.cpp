// Saving a 45 MB session in place against encoding it and writing the same bytes with plain POSIX calls.

#include "Base/FileIO.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace PodcastCore;

namespace {

// Compares the project's own save with a bare encode, write and fsync of the same session. Both
// benchmarks share one session folder, built on first use before either timed loop starts and
// removed at exit. The encoding is repeated inside the plain loop, so both sides pay for it and
// the difference is what saving in place adds to the raw write.
struct Fixture {
    std::string folder;
    Session session = Session::podcast();

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/store-bench-XXXXXX";
        std::string parent = ::mkdtemp(pattern.data());
        folder = parent + "/Bench";
        // Comes before the loop below, which opens its files under this folder's Media.
        ProjectFiles::createFolderSession(session, folder);
        // A fixed seed gives the same levels, and so the same amount of text, on every run.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> level(0, 1);
        // Waveforms make up the bulk, as in a long production.
        std::vector<AudioAsset> assets;
        for (int i = 0; i < 280; ++i) {
            std::vector<float> waveform(8192);
            for (auto& v : waveform)
                v = level(random);
            assets.push_back(AudioAsset::make(Base::UUID::random(), "take-" + std::to_string(i) + ".f32",
                                              "Aufnahme " + std::to_string(i), 1, 1, std::move(waveform)));
            int fd = ::open((folder + "/Media/take-" + std::to_string(i) + ".f32").c_str(),
                            O_WRONLY | O_CREAT, 0644);
            // Four bytes are the one mono float frame that the asset states.
            [[maybe_unused]] ssize_t n = ::write(fd, "abcd", 4);
            ::close(fd);
        }
        session.assets = std::move(assets);
    }
    ~Fixture() {
        [[maybe_unused]] int rc =
            std::system(("rm -rf '" + Base::FileIO::parentFolder(folder) + "'").c_str());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void SaveInPlace(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        ProjectFiles::saveInPlace(f.session, f.folder);
    // Encodes once more after the loop, so finding the size is not timed.
    state.counters["MB"] = static_cast<double>(ProjectFiles::sessionData(f.session).size()) / 1e6;
}

void EncodeAndPlainWrite(benchmark::State& state) {
    auto& f = fixture();
    std::string path = f.folder + "/plain.json";
    for (auto _ : state) {
        std::string bytes = ProjectFiles::sessionData(f.session);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the next call goes on from `done`; a result of
        // 0 or -1 ends the loop instead of repeating it forever.
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// Wall time, because waiting for the disk does not show up as CPU time.
BENCHMARK(SaveInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(EncodeAndPlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
