// The studio window's bars under load, offscreen on the GUI thread.
// Keystroke: one rename of the selected clip (the inspector's name field) in a session of 28 tracks with
// 10,000 clips, 300 chapters and 60,000 transcript words; with the whole studio view attached, and, as
// the floor, the same store change with no bars. Reports the time per keystroke and how many bars were
// redrawn (only the inspector's snapshot changes). Target: under 1 ms above the floor.
// Display tick: 3,600 transport updates of 33 channels with every meter slot on screen, each followed by
// the paint it causes; reports p50, p99 and the largest main-thread time (target: p99 under 1.5 ms).
// Each reports the one-minute load average.

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Engine/ChannelLevel.hpp"

#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Window/EditToolsBar.hpp"
#include "KorvelPodcast/Window/MixerBuses.hpp"
#include "KorvelPodcast/Window/StudioBars.hpp"
#include "KorvelPodcast/Window/StudioInspector.hpp"
#include "KorvelPodcast/Shell/StudioView.hpp"
#include "KorvelPodcast/Window/TransportBar.hpp"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

// Builds the session that both benchmarks load. The first argument of numbered() keeps the id
// families apart (1 assets, 2 camera tracks, 3 clips, 4 chapters, 5 words, 6 extra tracks), so a
// new kind of object needs a number of its own. keystrokes() relies on this when it selects a clip
// by its id.
Session largeSession() {
    Session s = Session::podcast();
    PodcastCore::AudioAsset mono;
    mono.id = numbered(1, 1);
    mono.filename = mono.id.text() + ".f32";
    mono.name = "Aufnahme";
    mono.frames = 48'000LL * 3600;
    mono.channels = 1;
    mono.waveform.assign(512, 0.5f);
    PodcastCore::AudioAsset stereo = mono;
    stereo.id = numbered(1, 2);
    stereo.filename = stereo.id.text() + ".f32";
    stereo.channels = 2;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, stereo};
    // Twelve ordinary tracks (eight mono, four stereo) carry the clips; sixteen camera sound tracks fill
    // the session to its 28.
    for (std::uint32_t m = 0; m < 4; ++m) {
        PodcastCore::Track extra = s.tracks[0];
        extra.id = numbered(6, m);
        extra.name = "Mono " + std::to_string(m + 5);
        s.tracks.push_back(extra);
    }
    // Taken before the camera tracks are appended, because the clips are dealt out over this
    // count. Taking it later would put clips on the camera tracks too.
    const std::size_t ordinary = s.tracks.size();
    std::vector<PodcastCore::VideoTrack> videoTracks;
    // Starting from twelve tracks, v runs from 1 to 16. The same v goes into the video track and
    // into the camera's videoTrackID, which is what ties the two together.
    for (std::int64_t v = 1; s.tracks.size() < 28; ++v) {
        videoTracks.push_back(PodcastCore::VideoTrack::make(v));
        PodcastCore::Track camera = s.tracks[ordinary - 1];
        camera.id = numbered(2, static_cast<std::uint32_t>(v));
        camera.name = "Kamera " + std::to_string(v);
        camera.channels = 2;
        camera.armed = false;
        camera.videoTrackID = v;
        s.tracks.push_back(camera);
    }
    s.video.tracks = videoTracks;
    // Clips are gathered beside the session and assigned after the track copies above, so the
    // camera tracks copied from the last ordinary track do not pick them up.
    std::vector<std::vector<PodcastCore::Clip>> clips(ordinary);
    // Deals the clips round robin. With twelve tracks, clip 5,000 goes to track 5,000 % 12 = 8 as
    // its number i = 416, which gives 416 * 2,000 = 832,000. Since 10,000 = 12 * 833 + 4, the
    // first four tracks get 834 clips and the rest 833.
    for (std::uint32_t n = 0; n < 10'000; ++n) {
        const std::size_t t = n % ordinary;
        const auto& asset = s.tracks[t].channels == 1 ? mono : stereo;
        const std::int64_t i = n / static_cast<std::int64_t>(ordinary);
        clips[t].push_back(PodcastCore::Clip::make(numbered(3, n), asset.id, "Clip", i * 2000,
                                                   (i * 10) % 400'000, 1000, 0, 0, 0));
    }
    for (std::size_t t = 0; t < ordinary; ++t)
        s.tracks[t].clips = clips[t];
    for (std::uint32_t c = 0; c < 300; ++c)
        s.chapters.push_back(
            PodcastCore::Chapter::make(numbered(4, c), "Kapitel " + std::to_string(c), c * 48'000LL));
    // 60,000 words over the four mono tracks.
    for (std::size_t t = 0; t < 4; ++t) {
        std::vector<PodcastCore::TranscriptWord> words;
        for (std::uint32_t w = 0; w < 15'000; ++w)
            words.push_back(
                PodcastCore::TranscriptWord{numbered(5, static_cast<std::uint32_t>(t * 15'000 + w)), "Wort",
                                            w * 9600LL, w * 9600LL + 4800, 0.9});
        s.transcripts.push_back(
            PodcastCore::TrackTranscript::make(s.tracks[t].id, "Sprecher", "whisper", "de-DE", words, false));
    }
    s.validate();
    return s;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Called after the timed loop, so the figure also contains load that the benchmark itself has
// caused.
void loadCounter(benchmark::State& state) {
    double load[1] = {0};
    ::getloadavg(load, 1);
    state.counters["load1"] = load[0];
}

// Runs the same renames with or without the view, so the difference between the two results is
// what the attached view costs.
void keystrokes(benchmark::State& state, bool withBars) {
    BenchmarkStore::StoreRig rig("window-keystroke-bench", largeSession());
    StudioStore& s = *rig.store;
    s.selection().setSelectedClip(numbered(3, 5'000));
    // Declared after the rig, so the view is destroyed before the store it was built on.
    std::unique_ptr<StudioView> view;
    if (withBars) {
        view = std::make_unique<StudioView>(s);
        view->resize(1390, 960);
        view->show();
        // Lets the events queued by showing the window run now, so that they fall neither into the
        // first keystroke nor into the redraw counts.
        QCoreApplication::processEvents();
    }
    // The order of this list must match the names in bars[] below, as the two are paired by index.
    // Without a view the list is empty.
    auto applies = [&] {
        if (!view)
            return std::vector<int>{};
        return std::vector<int>{view->findChild<StudioHeaderBar*>()->applyCount(),
                                view->findChild<StudioEditToolsBar*>()->applyCount(),
                                view->findChild<StudioTransportBar*>()->applyCount(),
                                view->findChild<MixerBuses*>()->applyCount(),
                                view->findChild<StudioStatusBar*>()->applyCount(),
                                view->findChild<StudioInspector*>()->applyCount()};
    };
    const auto before = applies();
    std::int64_t n = 0;
    // The loop does not run the event queue itself, so what is timed is the work updateClip does
    // before it returns, plus building the name, which costs the same in both variants. The
    // counter makes each name new, so no rename repeats the value before it.
    for (auto _ : state) {
        std::string name = "Clip " + std::to_string(n++);
        Editing::updateClip(s, "name", [&](PodcastCore::Clip& clip) { clip.name = name; });
    }
    // After 300 iterations n is 300 and the last name written was "Clip 299".
    if (s.selected()->clip.name != "Clip " + std::to_string(n - 1))
        state.SkipWithError("the rename did not reach the store");
    const auto after = applies();
    if (view) {
        const char* bars[] = {"header", "tools", "transport", "mixer", "status", "inspector"};
        // These are totals for the run, not per keystroke: a bar redrawn once per rename shows
        // 300.
        for (std::size_t i = 0; i < after.size(); ++i)
            state.counters[std::string("redraws_") + bars[i]] = after[i] - before[i];
    }
    loadCounter(state);
}

void KeystrokeWithoutBars(benchmark::State& state) {
    keystrokes(state, false);
}
void KeystrokeWithStudioView(benchmark::State& state) {
    keystrokes(state, true);
}
// Both variants get the same fixed number of iterations, so their times and totals can be compared
// directly.
BENCHMARK(KeystrokeWithoutBars)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(KeystrokeWithStudioView)->Unit(benchmark::kMicrosecond)->Iterations(300);

void DisplayTickWithEveryMeter(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("window-tick-bench", largeSession());
    StudioStore& s = *rig.store;
    StudioView view(s);
    view.resize(1390, 960);
    view.show();
    QCoreApplication::processEvents();
    TransportState& transport = s.transport();
    std::vector<double> times;
    for (auto _ : state) {
        for (int tick = 0; tick < 3600; ++tick) {
            PlaybackDisplay display;
            // 800 samples at 48 kHz are 1/60 s, so the 3,600 ticks play one minute at 60 updates a
            // second.
            display.position = tick * 800LL;
            // Cycles through seven levels from 0.2 to 0.8, so neighbouring ticks differ and the
            // meters have a change to show.
            const float level = 0.2f + 0.1f * static_cast<float>(tick % 7);
            for (const auto& track : s.session().tracks)
                display.channels[track.id.text()] = ChannelLevel{level, level, false, false};
            // Four groups and the master on top of the 28 tracks make the 33 channels.
            for (int g = 1; g <= 4; ++g)
                display.channels["group" + std::to_string(g)] = ChannelLevel{level, level, false, false};
            display.channels["master"] = ChannelLevel{level, level, false, false};
            display.masterPeak = level;
            display.subgroupPeaks = {level, level, level, level};
            // The clock starts once the display is built, so the percentiles cover the update and
            // its paints. The time the benchmark library reports covers the building as well.
            const auto start = std::chrono::steady_clock::now();
            transport.setDisplay(std::move(display));
            QCoreApplication::processEvents(); // the paints the update asks for
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // Read back from the transport, so the counter shows how many channels really arrived there.
    state.counters["channels"] = static_cast<double>(transport.display().channels.size());
    state.counters["p50_us"] = percentile(times, 0.5);
    state.counters["p99_us"] = percentile(times, 0.99);
    state.counters["max_us"] = percentile(times, 1.0);
    loadCounter(state);
}
BENCHMARK(DisplayTickWithEveryMeter)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    // The application object in turn must exist before a benchmark creates widgets, which is why
    // there is a hand-written main.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
