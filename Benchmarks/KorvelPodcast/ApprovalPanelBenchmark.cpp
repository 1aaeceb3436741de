// The approval panel's content for a waiting plan of 10,000 changes in 8 steps on the offscreen platform:
// its first build (made, filled and laid out at the panel's size, and with its first paint), the
// once-a-second refresh, and the full rebuild a published change of the work model runs. Peers: the same
// for a plan of 10 changes without steps.

#include "Base/Date.hpp"
#include "BenchmarkStore.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/ExternalAccess/ExternalApprovalUI.hpp"

#include <QApplication>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace KorvelPodcast;

namespace {

// Builds the waiting plan in memory. With steps at 0, the changes carry no step number and the
// loop at the end adds none, which gives the small peer its plain list.
std::shared_ptr<ExternalPlan> bigPlan(std::size_t changes, std::int64_t steps) {
    std::vector<CommandAPI::Commands::PlanChange> list;
    for (std::size_t i = 0; i < changes; ++i) {
        CommandAPI::Commands::PlanChange c;
        c.kind = "cut";
        c.description = "Füllwort „äh“ entfernen in Spur " + std::to_string(i % 3 + 1);
        // Starts lie 48,000 frames apart, so no two changes share one: change 0 is at 1234, change
        // 2 at 97234.
        c.startFrames = static_cast<std::int64_t>(i) * 48000 + 1234;
        // Changes are dealt out in turn, not in blocks: with 8 steps, change 7 gets step 8 and
        // change 8 step 1 again. The check also keeps the modulo from dividing by zero.
        if (steps > 0)
            c.step = static_cast<std::int64_t>(i) % steps + 1;
        list.push_back(c);
    }
    std::vector<CommandAPI::Commands::PlanTrack> tracks;
    for (const char* name : {"Moderation", "Gast", "Musik"})
        tracks.push_back({"audio", std::nullopt, std::nullopt, name});
    auto plan = std::make_shared<ExternalPlan>(
        "edit.commit", "Schnittplan", "10.000 Füllwörter entfernen", "Füllwörter entfernt",
        CommandAPI::PlanRisk::medium, Base::UUID::random(), 0, PodcastCore::Session{}, PodcastCore::Session{},
        ExternalPlan::Rename{}, std::move(list), std::move(tracks), std::vector<std::string>{"Hinweis"},
        Base::Date::now(), "Wendmoor 1.0.0");
    for (std::int64_t s = 1; s <= steps; ++s) {
        CommandAPI::Commands::SequenceStep step;
        step.step = s;
        step.title = "Schritt " + std::to_string(s);
        step.state = s % 3 == 0 ? "report" : "changes";
        step.summary = "Zusammenfassung";
        // 10,000 changes in 8 steps give 1250 each, the same number the dealing above yields. A
        // total that steps doesn't divide would be rounded down here.
        step.changeCount = static_cast<std::int64_t>(changes) / steps;
        step.cutCount = 3;
        plan->steps.push_back(step);
    }
    return plan;
}

// Views are built from references to this store and guard, so each benchmark declares its rig
// first and the view is destroyed before it.
struct Rig {
    BenchmarkStore::StoreRig store{"approval-bench", PodcastCore::Session::podcast()};
    ApprovalGuard guard;
    explicit Rig(std::size_t changes, std::int64_t steps) {
        auto& host = store.store->commandAPI();
        // Cleared before the plan is asked for, so that no presenter is set at that point; the
        // benchmarks make their views themselves.
        host.presentApproval = nullptr;
        host.ask(bigPlan(changes, steps));
    }
    std::unique_ptr<ExternalApprovalView> view() {
        auto v = std::make_unique<ExternalApprovalView>(*store.store, guard, [] { return std::int64_t{0}; }, nullptr);
        v->resize(ExternalApprovalWindow::width, ExternalApprovalWindow::height);
        // Qt would otherwise leave the layout to a later event, and no event loop runs here, so
        // its cost would be missing from the timing.
        v->layout()->activate();
        return v;
    }
};

void FirstBuild(benchmark::State& state) {
    Rig rig(static_cast<std::size_t>(state.range(0)), state.range(1));
    for (auto _ : state) {
        auto v = rig.view();
        benchmark::DoNotOptimize(v.get());
        // Tearing down the view is kept out of the measured time.
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstBuild)->Args({10000, 8})->Args({10, 0})->Unit(benchmark::kMillisecond);

void FirstBuildAndPaint(benchmark::State& state) {
    Rig rig(static_cast<std::size_t>(state.range(0)), state.range(1));
    for (auto _ : state) {
        auto v = rig.view();
        // Grabbing renders the widget into a pixmap without showing it, which forces the first
        // paint.
        QPixmap picture = v->grab();
        benchmark::DoNotOptimize(picture);
        state.PauseTiming();
        v.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstBuildAndPaint)->Args({10000, 8})->Args({10, 0})->Unit(benchmark::kMillisecond);

void SecondRefresh(benchmark::State& state) {
    Rig rig(static_cast<std::size_t>(state.range(0)), state.range(1));
    // Built once before the loop, so only the refresh is timed.
    auto v = rig.view();
    for (auto _ : state)
        v->tick();
}
BENCHMARK(SecondRefresh)->Args({10000, 8})->Args({10, 0})->Unit(benchmark::kMicrosecond);

void PublishedRebuild(benchmark::State& state) {
    Rig rig(static_cast<std::size_t>(state.range(0)), state.range(1));
    auto v = rig.view();
    for (auto _ : state) {
        v->rebuild();
        v->layout()->activate();
    }
}
BENCHMARK(PublishedRebuild)->Args({10000, 8})->Args({10, 0})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt picks its platform here, so the variable has to be set before; a value already in the
    // environment is kept.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
