// The live-edit check runs on every edit during playback. Measured on 28 tracks with 10,000 clips and
// assets and the largest insert state a session may hold (24 MiB in three inserts), against a copy that
// differs in one bypass flag and shares no storage with it; the peer is a memcmp of the same state bytes.

#include "PodcastCore/Mixer/LiveEditCompatibility.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace PodcastCore;

namespace {

constexpr std::size_t stateBytes = 8'388'608;

PluginInsert bigInsert(std::uint8_t fill) {
    PluginInsert p;
    p.id = Base::UUID::random();
    p.bundlePath = "/usr/lib/vst3/Gross.vst3";
    p.classID = std::string(32, 'A');
    p.name = "Gross";
    p.componentState.assign(stateBytes, fill);
    for (int i = 0; i < 64; ++i)
        p.parameters[std::to_string(i)] = i / 64.0;
    return p;
}

struct Pair {
    Session rendered;
    Session edited;
};

const Pair& sessions() {
    static const Pair pair = [] {
        Session s;
        for (int t = 0; t < 28; ++t) {
            Track track = Track::make(Base::UUID::random(), "Spur " + std::to_string(t), 0, 1 + t % 2, 0, 0,
                                      0, false, false, false, 0);
            track.gainAutomation = {{0, -3}, {48'000, 0}};
            s.tracks.push_back(std::move(track));
        }
        for (int c = 0; c < 10'000; ++c) {
            Base::UUID asset = Base::UUID::random();
            s.assets.push_back(AudioAsset::make(asset, asset.text() + ".f32", "Aufnahme", 48'000, 1, {}));
            s.tracks[static_cast<std::size_t>(c % 28)].clips.push_back(
                Clip::make(Base::UUID::random(), asset, "Clip", c * 48'000LL, 0, 48'000, 0, 0, 0));
        }
        s.tracks[0].inserts[0] = bigInsert(1);
        s.tracks[27].inserts[3] = bigInsert(2);
        s.masterInserts[1] = bigInsert(3);

        Session edited = s;
        edited.tracks[0].inserts[0]->bypassed = true;
        edited.masterInserts = s.masterInserts; // a separate copy of the master's states
        edited.assets[0] = edited.assets[0];    // and of the asset pool
        return Pair{std::move(s), std::move(edited)};
    }();
    return pair;
}

void LiveEditSupports(benchmark::State& state) {
    const Pair& p = sessions();
    for (auto _ : state)
        benchmark::DoNotOptimize(LiveEditCompatibility::supports(p.rendered, p.edited));
}

void MemcmpOfTheStates(benchmark::State& state) {
    const Pair& p = sessions();
    const PluginInsert* a[] = {&*p.rendered.tracks[0].inserts[0], &*p.rendered.tracks[27].inserts[3],
                               &*p.rendered.masterInserts[1]};
    const PluginInsert* b[] = {&*p.edited.tracks[0].inserts[0], &*p.edited.tracks[27].inserts[3],
                               &*p.edited.masterInserts[1]};
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += std::memcmp(a[i]->componentState.data(), b[i]->componentState.data(), stateBytes);
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

BENCHMARK(LiveEditSupports)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcmpOfTheStates)->Unit(benchmark::kMillisecond);
