// The chat transcript on the offscreen platform: one 2 KB answer appended to the in-app AI's transcript
// while the chat view shows it, with the view's update (the new row). AppendSequence runs whole
// conversations of 400 answers and reports the first and the 400th append; its peers append to an empty
// transcript and at the 400-entry limit, where the oldest row also goes, each also with the layout pass.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/ExternalAccess/InAppAI.hpp"

#include <QApplication>
#include <QLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace KorvelPodcast;

namespace {

// The store's own service, with the keyring out of reach and its HTTPS client never used.
struct Rig {
    BenchmarkStore::StoreRig store{"in-app-ai-bench", PodcastCore::Session::podcast()};
    std::unique_ptr<AIChatView> view;
    // 2 KB of answer text in words, as a model writes it.
    const std::string text = [] {
        std::string t;
        while (t.size() < 2048)
            t += "Spur 1 heißt jetzt Moderation, Spur 2 bleibt Gast; die Kapitelmarke liegt bei 12:30. ";
        return t.substr(0, 2048);
    }();
};

// A transcript of `present` entries shown by a chat view of the store's service.
struct Shown {
    Rig rig;
    explicit Shown(std::int64_t present) {
        rig.view = std::make_unique<AIChatView>(rig.store.store->inAppAI());
        rig.view->resize(560, 640);
        fill(present);
    }
    void fill(std::int64_t present) {
        InAppAIService& s = rig.store.store->inAppAI();
        s.reset();
        // One answer after another, the GUI thread's loop running in between, as in a conversation.
        for (std::int64_t i = 0; i < present; ++i) {
            s.show(AIProviders::ProviderEvent::text(rig.text));
            QCoreApplication::processEvents();
        }
        rig.view->layout()->activate();
        transcript()->activate();
        QCoreApplication::processEvents();
    }
    QLayout* transcript() const {
        return rig.view->findChild<QWidget*>(QStringLiteral("aiTranscript"))->layout();
    }
};

void Append(benchmark::State& state, bool layout) {
    const std::int64_t present = state.range(0);
    Shown shown(present);
    InAppAIService& s = shown.rig.store.store->inAppAI();
    for (auto _ : state) {
        s.show(AIProviders::ProviderEvent::text(shown.rig.text));
        if (layout)
            shown.transcript()->activate();
        state.PauseTiming();
        // The GUI thread's loop runs between two answers.
        QCoreApplication::processEvents();
        // Below the limit each round starts from the same count again; at the limit every append drops one.
        if (present < static_cast<std::int64_t>(InAppAIService::entryLimit))
            shown.fill(present);
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(s.entries().size());
}

void AppendEntry(benchmark::State& state) {
    Append(state, false);
}
void AppendEntryAndLayout(benchmark::State& state) {
    Append(state, true);
}
BENCHMARK(AppendEntry)->Arg(0)->Arg(400)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(AppendEntryAndLayout)->Arg(0)->Arg(400)->Iterations(20)->Unit(benchmark::kMicrosecond);

// A whole conversation of 400 answers, the loop running between them: the median time of the first and of
// the 400th append, each with the view's update, over the rounds.
void AppendSequence(benchmark::State& state) {
    Shown shown(0);
    InAppAIService& s = shown.rig.store.store->inAppAI();
    std::vector<double> first, last;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        shown.fill(0);
        for (std::size_t i = 0; i < InAppAIService::entryLimit; ++i) {
            auto start = Clock::now();
            s.show(AIProviders::ProviderEvent::text(shown.rig.text));
            double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (i == 0)
                first.push_back(us);
            if (i + 1 == InAppAIService::entryLimit)
                last.push_back(us);
            QCoreApplication::processEvents();
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["first_us"] = median(first);
    state.counters["400th_us"] = median(last);
}
BENCHMARK(AppendSequence)->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No session bus: the keyring is never asked.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brisolette-benchmark-has-no-bus", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
