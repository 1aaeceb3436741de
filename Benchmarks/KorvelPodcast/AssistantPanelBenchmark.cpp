// The assistant panel's rebuild on the offscreen platform, at the side column's size, with a run list of 12
// steps (3 done, one running with the run's fraction, 8 waiting, each with a result line) above 20 history
// entries, laid out, with the posted events of the next turn handled: RunChange is the rebuild one published
// change of the running run costs (the next step runs; the list's rows and the history are kept), the target
// being a tenth of a 60 Hz frame (1.67 ms); the panel rebuilds once per turn of the event loop at most.
// Peers: FullRebuild, everything built anew, for that panel, for an empty one, and for a one-step plan with
// 20 history entries.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Assistant/AssistantPanel.hpp"
#include "KorvelPodcast/Displays/AssistantDisplay.hpp"

#include <QApplication>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace KorvelPodcast;

namespace {

struct Rig {
    BenchmarkStore::StoreRig store{"assistant-panel-bench", PodcastCore::Session::podcast()};
    std::unique_ptr<AssistantPanel> panel;

    Rig(int steps, int history, bool report) {
        AssistantDisplay& d = assistant(*store.store);
        for (int i = 0; i < history; ++i)
            d.record("Spur " + std::to_string(i % 4 + 1) + " in Moderator umbenennen und Fade 500 ms",
                     i % 3 != 0, "Erledigt · ein Rückgängig-Schritt.");
        if (report) {
            AssistantRunReport r;
            r.phase = AssistantRunReport::Phase::running;
            for (int i = 0; i < steps; ++i) {
                auto state = i < 3    ? AssistantRunReport::State::done
                             : i == 3 ? AssistantRunReport::State::running
                                      : AssistantRunReport::State::pending;
                r.entries.push_back(
                    {i, "Lautheit der Spur „Moderator“ auf −16 LUFS angleichen, dann normalisieren", state,
                     "Spur 1 normalisiert · −1,0 dBFS"});
            }
            d.progress.setActive(true);
            d.progress.setFraction(0.4);
            d.setReport(r);
        } else if (steps > 0) {
            PodcastCore::AssistantPlan plan;
            plan.text = "Spur 1 in Moderator umbenennen";
            plan.steps = {PodcastCore::AssistantStep::renameTrack(PodcastCore::AssistantTrackRef::number(1),
                                                                  "Moderator")};
            plan.lines = {"Spur 1 „Host“ in „Moderator“ umbenennen"};
            plan.context = "Spur 1 „Host“ ausgewählt";
            d.setOutcome(PodcastCore::AssistantOutcome::plan(plan));
        }
        panel = std::make_unique<AssistantPanel>(*store.store, AssistantPreviewLists{});
        panel->resize(320, 900);
        panel->layout()->activate();
    }
};

// A published change of the running run: the next step runs, with the run's fraction moved on.
void RunChange(benchmark::State& state) {
    Rig rig(12, 20, true);
    AssistantDisplay& d = assistant(*rig.store.store);
    int step = 3;
    for (auto _ : state) {
        state.PauseTiming();
        d.changeReport([&](AssistantRunReport& r) {
            r.set(step, AssistantRunReport::State::done, "Spur normalisiert · −1,0 dBFS");
            step = step == 10 ? 3 : step + 1;
            r.set(step, AssistantRunReport::State::running, std::nullopt);
        });
        d.progress.setFraction(step / 12.0);
        state.ResumeTiming();
        rig.panel->rebuild();
        rig.panel->layout()->activate();
        QCoreApplication::sendPostedEvents(); // as the next turn of the loop would, deletions included
    }
}
BENCHMARK(RunChange)->Unit(benchmark::kMicrosecond);

// Everything built anew: the panel's first build of its work area and history.
void FullRebuild(benchmark::State& state, int steps, int history, bool report) {
    Rig rig(steps, history, report);
    for (auto _ : state) {
        rig.panel->rebuild(true);
        rig.panel->layout()->activate();
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK_CAPTURE(FullRebuild, runList12Steps20History, 12, 20, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FullRebuild, emptyPanel, 0, 0, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(FullRebuild, onePlanStep20History, 1, 20, false)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
