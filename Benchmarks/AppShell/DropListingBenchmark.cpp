// A dropped folder of 5,000 files: expanding, ordering by name with numbers by value and removing repeats,
// up to the lists the imports get. The target is 150 ms for the whole listing.

#include "KorvelPodcast/Timeline/FileDrops.hpp"
#include "Support/TempFolder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

void DropListingOf5000Files(benchmark::State& state) {
    TestSupport::TempFolder folder("drop-listing");
    std::string dir = folder / "Aufnahmen";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 5000; ++i) {
        const char* ext = i % 3 == 0 ? ".wav" : (i % 3 == 1 ? ".mp3" : ".txt");
        std::ofstream(dir + "/Take " + std::to_string(i) + ext) << "x";
    }
    std::vector<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString(dir))};
    std::size_t audio = 0;
    for (auto _ : state) {
        auto files = KorvelPodcast::FileDropImport::expand(urls);
        audio = 0;
        for (const auto& file : files)
            if (KorvelPodcast::FileDropImport::kind(file) == KorvelPodcast::FileDropImport::Kind::audio)
                ++audio;
        benchmark::DoNotOptimize(files.data());
    }
    state.counters["audio files"] = static_cast<double>(audio);
}
BENCHMARK(DropListingOf5000Files)->Unit(benchmark::kMillisecond);

} // namespace
