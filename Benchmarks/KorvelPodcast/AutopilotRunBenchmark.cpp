// The app's autopilot run (the store command, its worker, progress hops and the install as one undo step)
// against AutopilotRunner::run called directly on the same session with the same mixer, in the same
// process, on two ten-minute microphones (noise shaped like speech, each with -20 dB of the other, the
// second 0.3 s late). Both use a recogniser that hears no words, so the speech engine's own time is
// not part of the comparison. The direct call runs on a worker while the GUI thread serves the mixer's
// preparation, as in the app. Also reports the longest gap between ticks of a 16 ms timer on the GUI
// thread during the app's run. One run each, direct first.

#include "AutopilotCore/Pipeline/AutopilotRunner.hpp"
#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcast/Autopilot/AutopilotDisplay.hpp"
#include "KorvelPodcast/Autopilot/StudioAutopilot.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr std::int64_t minutes = 10;

void shell(const std::string& command) {
    if (std::system(("bash -c '" + command + "' >/dev/null 2>&1").c_str()) != 0)
        std::abort();
}

struct Silent final : AutopilotCore::TranscriptionEngine {
    std::string name() const override { return "Stumm"; }
    bool usesCloud() const override { return false; }
    std::vector<PodcastCore::TranscriptWord> transcribe(const AutopilotCore::TranscriptionRequest&,
                                                        const AutopilotCore::PipelineCancellation&,
                                                        const AutopilotCore::FractionCallback&) override {
        return {};
    }
};

struct Fixture {
    fs::path folder;
    fs::path root;
    PodcastCore::Session session;
    std::vector<Base::UUID> tracks;

    Fixture() {
        std::string pattern = "/tmp/autopilot-bench-XXXXXX";
        folder = ::mkdtemp(pattern.data());
        root = folder / "Folge";
        PodcastCore::Session s = PodcastCore::Session::podcast();
        PodcastCore::ProjectFiles::createFolderSession(s, root.string());
        const std::string d = folder.string();
        const std::string seconds = std::to_string(minutes * 60);
        const std::string raw = " -t raw -e floating-point -b 32 -r 48000 -c 1 ";
        shell("cd " + d + " && sox -n -r 48000 -c 1 a.wav synth " + seconds +
              " pinknoise tremolo 0.4 90 vol 0.2 && sox -n -r 48000 -c 1 b.wav synth " + seconds +
              " brownnoise tremolo 0.3 90 vol 0.2 && sox -m -v 1 a.wav -v 0.1 b.wav" + raw +
              "one.f32 && sox -m -v 0.1 a.wav -v 1 b.wav" + raw + "two.f32 pad 0.3 trim 0 " + seconds);
        const char* names[] = {"one", "two"};
        for (int i = 0; i < 2; ++i) {
            PodcastCore::AudioAsset a;
            a.id = Base::UUID::random();
            a.filename = a.id.text() + ".f32";
            a.name = names[i];
            a.frames = minutes * 60 * 48000;
            a.channels = 1;
            a.waveform.assign(64, 0.25f);
            fs::rename(folder / (std::string(names[i]) + ".f32"), root / "Media" / a.filename);
            s.assets.push_back(a);
            auto& track = s.tracks[static_cast<std::size_t>(i)];
            track.clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), a.id, a.name, 0, 0, a.frames, 0, 0, 0));
            tracks.push_back(track.id);
        }
        s.validate();
        session = s;
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void AutopilotRunTwoTenMinuteVoices(benchmark::State& state) {
    Fixture f;
    PodcastCore::ShowPreset preset;
    auto speech = std::make_shared<Silent>();
    double direct = 0, viaStore = 0, gap = 0;
    bool installed = false;
    for (auto _ : state) {
        {
            auto cancel = std::make_shared<AutopilotCore::PipelineCancellation>();
            bool done = false;
            const auto t0 = Clock::now();
            std::thread worker([&] {
                AutopilotCore::AutopilotRunner::run(
                    f.session, f.tracks, f.root, f.root / "Direkt", preset, speech,
                    std::make_shared<KorvelPodcast::StudioOfflineMixer>(), cancel, false, {});
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [&] { done = true; }, Qt::QueuedConnection);
            });
            BenchmarkStore::spinUntil([&] { return done; });
            worker.join();
            direct = std::chrono::duration<double>(Clock::now() - t0).count();
        }
        {
            BenchmarkStore::StoreRig rig("autopilot-bench-home", f.session);
            KorvelPodcast::StudioStore& store = *rig.store;
            store.setWorkRoot(f.root.string());
            autopilotDisplay(store).speech = [speech](const std::string&) { return speech; };
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            Clock::time_point last = Clock::now();
            Clock::duration longest{};
            QObject::connect(&timer, &QTimer::timeout, [&] {
                const auto now = Clock::now();
                longest = std::max(longest, now - last);
                last = now;
            });
            const auto t0 = Clock::now();
            KorvelPodcast::StudioAutopilot::runAutopilot(store, preset, f.tracks, (f.root / "App").string());
            last = Clock::now();
            timer.start(16);
            BenchmarkStore::spinUntil([&] { return !autopilotDisplay(store).isRunning(); });
            timer.stop();
            viaStore = std::chrono::duration<double>(Clock::now() - t0).count();
            gap = std::chrono::duration<double, std::milli>(longest).count();
            installed = store.session().autopilot.has_value();
        }
        state.SetIterationTime(viaStore);
    }
    state.counters["direct_s"] = direct;
    state.counters["app_s"] = viaStore;
    state.counters["app_to_direct"] = viaStore / direct;
    state.counters["longest_gap_ms"] = gap;
    state.counters["installed"] = installed ? 1 : 0;
}
BENCHMARK(AutopilotRunTwoTenMinuteVoices)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
