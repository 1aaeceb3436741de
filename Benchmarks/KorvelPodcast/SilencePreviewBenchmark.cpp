// One silence re-plan after a stepper click, against the measurement it re-plans from, in the same run: the
// four podcast tracks of a 3-hour session, each 180 clips of one synthesised minute of speech-like bursts
// and near-silent gaps (the file is 11 MB; the measurement still reads 12 hours of audio). The re-plan is the
// list's whole road on the GUI thread: the new value into the shown plan, the plan read again, the
// previews refreshed, the plan and the lane markers rebuilt from the kept measurement.

#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Assistant/AssistantExecution.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"
#include "KorvelPodcast/Previews/SilencePreview.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

constexpr std::int64_t minute = 60 * 48'000;
constexpr int clipsPerTrack = 180;

// Bursts of 0.4 to 2.8 s at about −15 dBFS between gaps of 0.2 to 1.8 s at about −70 dBFS.
void writeMinute(const std::filesystem::path& file) {
    std::vector<float> samples(static_cast<std::size_t>(minute));
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    std::size_t at = 0;
    bool loud = false;
    while (at < samples.size()) {
        const double seconds = loud ? 0.4 + 2.4 * next() : 0.2 + 1.6 * next();
        const double level = loud ? 0.25 : 0.0004;
        const auto end = std::min(samples.size(), at + static_cast<std::size_t>(seconds * 48'000));
        for (; at < end; ++at)
            samples[at] = static_cast<float>(level * (2 * next() - 1));
        loud = !loud;
    }
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 4));
}

struct Rig : BenchmarkStore::StoreRig {
    Rig() : StoreRig("silence-preview-bench", Session::podcast()) {
        startup(*store).setSessionReady(true);
        const std::filesystem::path media = std::filesystem::path(store->workRoot()) / "Media";
        std::filesystem::create_directories(media);
        writeMinute(media / "minute.f32");
        Session s = Session::podcast();
        const Base::UUID asset = numbered(1, 1);
        s.assets = std::vector<PodcastCore::AudioAsset>{
            PodcastCore::AudioAsset::make(asset, "minute.f32", "Minute", minute, 1, {})};
        std::uint32_t n = 0;
        for (std::size_t t = 0; t < 4; ++t) {
            std::vector<PodcastCore::Clip> clips;
            for (int i = 0; i < clipsPerTrack; ++i, ++n)
                clips.push_back(
                    PodcastCore::Clip::make(numbered(3, n), asset, "Clip", i * minute, 0, minute, 0, 0, 0));
            s.tracks.mutableItems().at(t).clips = clips;
        }
        for (std::size_t t = 4; t < s.tracks.size(); ++t)
            s.tracks.mutableItems().at(t).clips = std::vector<PodcastCore::Clip>{};
        store->setSession(s);
    }
};

Rig& rig() {
    static Rig made;
    return made;
}

// The measurement itself, as the preview starts it.
void SilenceMeasurement(benchmark::State& state) {
    Rig& r = rig();
    AutopilotCore::PipelineCancellation cancel;
    const PodcastCore::SilenceSettings settings;
    for (auto _ : state) {
        auto m = AutopilotCore::SilenceAnalyzer::measure(r.store->session(), settings, r.store->workRoot(),
                                                         cancel, [](double) {});
        benchmark::DoNotOptimize(m);
    }
    state.counters["hours"] = 3;
    state.counters["tracks"] = 4;
}
BENCHMARK(SilenceMeasurement)->Unit(benchmark::kMillisecond)->Iterations(2);

// One stepper click on "Schwelle" of a planned preview: a re-plan, never a measurement.
void SilenceReplanAfterStepperClick(benchmark::State& state) {
    Rig& r = rig();
    StudioStore& store = *r.store;
    SilencePreviewDisplay& d = assistant(store).silence;
    if (!d.plan) {
        assistant(store).setVisible(true);
        interpretAssistant(store, "Stille entfernen");
        BenchmarkStore::spinUntil([&] { return !d.progress; });
        if (!d.plan) {
            state.SkipWithError(d.error ? d.error->c_str() : "no plan");
            return;
        }
    }
    std::int64_t removals = 0;
    bool up = true;
    for (auto _ : state) {
        PodcastCore::SilenceSettings values = *d.settings;
        values.thresholdDB += up ? 1 : -1;
        up = !up;
        setSilenceValues(store, values);
        if (d.progress) {
            state.SkipWithError("the click measured again");
            return;
        }
        removals += d.count();
    }
    state.counters["removals"] =
        benchmark::Counter(static_cast<double>(removals), benchmark::Counter::kAvgIterations);
}
BENCHMARK(SilenceReplanAfterStepperClick)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
