// Idle input monitoring with an unchanged session on the null backend (devices on their own threads):
// the refresh that runs after every session change, alone and through the store, next to the cost of
// building and comparing the two configurations alone. The stream opens during the timed loop are counted
// and must stay 0.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"

#include <benchmark/benchmark.h>

using namespace KorvelPodcast;
using PodcastCore::Session;

namespace {

// The benchmark session's tracks, grown to `tracks` mono tracks on the null device's two inputs; the
// first two monitored.
Session monitoredSession(std::int64_t tracks) {
    Session s = BenchmarkStore::sessionWithClips();
    auto list = s.tracks.items();
    for (auto n = static_cast<std::int64_t>(list.size()); n < tracks; ++n) {
        PodcastCore::Track extra = list.back();
        extra.id = BenchmarkStore::numbered(9, static_cast<std::uint32_t>(n));
        extra.clips.clear();
        list.push_back(extra);
    }
    s.tracks = list;
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        s.tracks[t].inputChannel = static_cast<std::int64_t>(t % 2);
        s.tracks[t].channels = 1;
    }
    s.tracks[0].inputMonitoring = true;
    s.tracks[1].inputMonitoring = true;
    return s;
}

IdleInputMonitoring::Configuration configurationOf(const Session& session, std::uint32_t in,
                                                   std::uint32_t out) {
    IdleInputMonitoring::Configuration c;
    for (const auto& track : session.visibleAudioTracks())
        c.routes.push_back({track.id, track.inputChannel, track.channels});
    c.input = in;
    c.output = out;
    return c;
}

// The peer: what the refresh must do at least, building this session's configuration and comparing it.
void CompareConfigurations(benchmark::State& state) {
    const Session session = monitoredSession(state.range(0));
    const auto running = configurationOf(session, 0, 0);
    for (auto _ : state) {
        auto next = configurationOf(session, 0, 0);
        benchmark::DoNotOptimize(next == running);
    }
    state.counters["tracks"] = static_cast<double>(session.tracks.size());
}
BENCHMARK(CompareConfigurations)->Unit(benchmark::kMicrosecond)->Iterations(10'000)->Arg(8)->Arg(28);

void UnchangedRefresh(benchmark::State& state) {
    const Session session = monitoredSession(state.range(0));
    IdleInputMonitoring monitoring;
    monitoring.devices = nullMonitorDevices();
    monitoring.refresh(session, 0, 0);
    const auto opens = monitoring.opens();
    for (auto _ : state)
        monitoring.refresh(session, 0, 0);
    state.counters["opens"] = static_cast<double>(monitoring.opens() - opens);
}
BENCHMARK(UnchangedRefresh)->Unit(benchmark::kMicrosecond)->Iterations(10'000)->Arg(8)->Arg(28);

// Through the store: the busy and permission checks, then the same refresh.
void StoreRefresh(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("monitor-bench", monitoredSession(state.range(0)));
    rig.store->inputMonitor().devices = nullMonitorDevices();
    rig.store->refreshInputMonitoring();
    const auto opens = rig.store->inputMonitor().opens();
    for (auto _ : state)
        rig.store->refreshInputMonitoring();
    state.counters["opens"] = static_cast<double>(rig.store->inputMonitor().opens() - opens);
    state.counters["running"] = rig.store->inputMonitor().running() ? 1 : 0;
}
BENCHMARK(StoreRefresh)->Unit(benchmark::kMicrosecond)->Iterations(10'000)->Arg(8)->Arg(28);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
