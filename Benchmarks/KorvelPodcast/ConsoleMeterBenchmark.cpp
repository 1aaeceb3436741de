// The console's meters at display rate, offscreen on the GUI thread: the channel fader with its rail and
// the peak readout of 28 track headers, 4 subgroups and the master, and the transport bar's meter panel,
// fed 600 ticks of random levels at 60 Hz, each followed by the paints it causes. Reports the main-thread
// time per tick (p50, p99; target: at most 1/8 of the 16.7-ms frame), the same widgets repainting on every
// tick whether or not their drawing changed (target: ours at most 0.3 of that), and the repaints of a
// silent, steady meter (target: zero).

#include "KorvelPodcast/Console/ChannelStrips.hpp"
#include "KorvelPodcast/Console/ContinuousMeters.hpp"
#include "KorvelPodcast/Console/MasterMeter.hpp"
#include "KorvelPodcast/Displays/TransportDisplays.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "Platform/Settings/SettingsStore.hpp"

#include <QApplication>
#include <QGridLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

using namespace KorvelPodcast;
using PodcastCore::InsertChannel;

namespace {

struct Console {
    Platform::MemorySettingsStore settings;
    TransportState transport;
    MasterMeterDisplay master{settings};
    QWidget window;
    std::vector<InsertChannel> channels;
    std::vector<ChannelFader*> faders;
    std::vector<ChannelLevelMeter*> meters;
    TransportMeterPanel* panel = nullptr;
    double level = -6;

    Console() {
        auto* grid = new QGridLayout(&window);
        for (std::uint32_t t = 0; t < 28; ++t) {
            Base::UUID id{};
            id.bytes[0] = static_cast<std::uint8_t>(t + 1);
            channels.push_back(InsertChannel::track(id));
        }
        for (int g = 1; g <= 4; ++g)
            channels.push_back(InsertChannel::subgroup(g));
        channels.push_back(InsertChannel::master());
        int n = 0;
        for (const auto& c : channels) {
            auto* fader = new ChannelFader(
                {[this] { return level; }, [this](double v) { level = v; }}, [] {}, transport, c,
                n % 3 == 0 ? 1 : 2, 128, [] {}, true, &window);
            auto* meter = new ChannelLevelMeter(
                transport, c, 2, false, [] {}, &window);
            grid->addWidget(fader, n / 11 * 2, n % 11);
            grid->addWidget(meter, n / 11 * 2 + 1, n % 11);
            faders.push_back(fader);
            meters.push_back(meter);
            ++n;
        }
        panel = new TransportMeterPanel(
            master, [] {}, [] {}, &window);
        grid->addWidget(panel, 6, 0, 1, 6);
        window.resize(1390, 960);
        window.show();
        QCoreApplication::processEvents();
    }

    // One tick; `forceAll` repaints every console widget, as a view that redraws on each publish would.
    void tick(int n, bool silent, bool forceAll, std::mt19937& random) {
        std::uniform_real_distribution<float> level(0.001f, 1.0f);
        PlaybackDisplay display;
        display.position = n * 800LL;
        if (!silent)
            for (const auto& c : channels)
                display.channels[c.key()] = ChannelLevel{level(random), level(random), false, false};
        const StereoMeterInput input =
            silent ? StereoMeterInput{}
                   : StereoMeterInput{level(random),     level(random), level(random) / 2,
                                      level(random) / 2, false,         false};
        master.update(input, "MASTER", silent ? std::nullopt : std::optional<double>(0.5), n / 60.0);
        transport.setDisplay(std::move(display));
        if (forceAll)
            for (auto* w : window.findChildren<QWidget*>())
                w->update();
        QCoreApplication::processEvents();
    }

    int repaints() const {
        int total = panel->masterMeter()->repaints() + panel->masterMeter()->bar(false)->repaints() +
                    panel->masterMeter()->bar(true)->repaints();
        for (auto* f : faders)
            total += f->rail()->repaints();
        for (auto* m : meters)
            total += m->repaints();
        return total;
    }
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

std::vector<double> run(Console& console, int ticks, bool silent, bool forceAll) {
    std::mt19937 random(7);
    std::vector<double> times;
    for (int n = 0; n < ticks; ++n) {
        const auto start = std::chrono::steady_clock::now();
        console.tick(n, silent, forceAll, random);
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return times;
}

void ConsoleMetersAt60Hz(benchmark::State& state) {
    Console console;
    std::vector<double> ours;
    std::vector<double> forced;
    int silentRepaints = 0;
    for (auto _ : state) {
        run(console, 30, true, false); // settle
        const int before = console.repaints();
        run(console, 120, true, false);
        silentRepaints = console.repaints() - before;
        ours = run(console, 600, false, false);
        forced = run(console, 600, false, true);
    }
    double sumOurs = 0, sumForced = 0;
    for (double t : ours)
        sumOurs += t;
    for (double t : forced)
        sumForced += t;
    state.counters["p50_us"] = percentile(ours, 0.5);
    state.counters["p99_us"] = percentile(ours, 0.99);
    state.counters["frame_share_p99"] = percentile(ours, 0.99) / 16'667.0;
    state.counters["forced_p50_us"] = percentile(forced, 0.5);
    state.counters["ratio_to_forced"] = sumOurs / sumForced;
    state.counters["silent_repaints"] = silentRepaints;
}
BENCHMARK(ConsoleMetersAt60Hz)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
