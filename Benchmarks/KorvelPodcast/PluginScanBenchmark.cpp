// The start-up scan of the installed zam-plugins bundles and the test bundle, one Ferrowick per bundle, all
// bundles at once; its peer runs the independent python3 ctypes listing on the same bundles the same way.

#include "KorvelPodcast/Engine/PluginCatalog.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace {

// Both benchmarks take their bundles from here, so they work through the same list.
std::vector<std::string> bundles() {
    auto found = KorvelPodcast::PluginCatalog::bundlePaths({"/usr/lib/vst3", BRISOLETTE_TEST_PLUGINS});
    return found;
}

void ferrowickScan(benchmark::State& state) {
    const auto all = bundles();
    const std::string scanner = std::string(BRISOLETTE_BIN_DIR) + "/Ferrowick";
    std::size_t classes = 0;
    for (auto _ : state) {
        // All tasks are launched before the first get(), so the bundles run side by side and a
        // pass lasts about as long as its slowest one, given enough cores.
        std::vector<std::future<std::size_t>> scans;
        for (const auto& b : all)
            scans.push_back(std::async(std::launch::async, [&, b] {
                try {
                    return KorvelPodcast::PluginCatalog::scan(b, scanner).size();
                } catch (const std::exception&) {
                    // A failed scan counts as zero classes; otherwise get() would rethrow the
                    // exception and end the whole run.
                    return std::size_t(0);
                }
            }));
        // Reset in each pass, so the counter gives the classes of one scan and not the sum of
        // five.
        classes = 0;
        for (auto& s : scans)
            classes += s.get();
    }
    state.counters["bundles"] = double(all.size());
    state.counters["classes"] = double(classes);
}

void pythonProbe(benchmark::State& state) {
    const auto all = bundles();
    const std::string probe = std::string(BRISOLETTE_SOURCE_DIR) + "/Tests/FerrowickTests/vst3_classes.py";
    for (auto _ : state) {
        std::vector<std::future<int>> runs;
        for (const auto& b : all)
            runs.push_back(std::async(std::launch::async, [&, b] {
                // system() blocks until the interpreter exits, so each future covers a whole
                // process run. The quotes keep a path with spaces as one argument.
                return std::system(("/usr/bin/python3 '" + probe + "' '" + b + "' > /dev/null 2>&1").c_str());
            }));
        for (auto& r : runs)
            benchmark::DoNotOptimize(r.get());
    }
    state.counters["bundles"] = double(all.size());
}

} // namespace

// The work happens in other threads and processes while the calling thread mostly waits, so its
// own processor time would say little; wall time is reported instead.
BENCHMARK(ferrowickScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(pythonProbe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
