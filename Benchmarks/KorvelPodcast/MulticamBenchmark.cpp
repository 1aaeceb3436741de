// The multicam tools on large sessions, each next to its peer:
// - ChooseCamera: one live cut in a 2-hour session with 3 cameras, 28 tracks of 500 clips and 20,000
//   transcript words; peer SetClipColor, the landed one-clip colour on the same session (target ≤ 1.2×);
//   ChooseCameraModel is the model's share (the copy and MulticamEdits::cut with its programme check).
// - LanePaint: the programme lane with 20,000 cuts at zoom 10, 100 and 768,000 points a second; peer
//   AudioLanePaint, the landed audio lane with as many clips at the same zoom (target: no slower).
// - PanelOpen: the camera cuts panel opening 20,000 cuts; peer PlainTableOpen, a QTableView over a
//   QStandardItemModel of as many rows (target ≤ 2×).

#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Console/ClipColorUI.hpp"
#include "KorvelPodcast/Production/CameraCutsPanel.hpp"
#include "KorvelPodcast/Production/MulticamProgramLane.hpp"
#include "KorvelPodcast/Production/StudioMulticam.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/TransportState.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"
#include "PodcastCore/Sync/MulticamEdits.hpp"

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

constexpr std::int64_t second = 48'000;
constexpr std::int64_t hours2 = 2 * 3600 * second;
constexpr std::size_t cutCount = 20'000;
const double zooms[] = {10, 100, 768'000};

// Three cameras over the whole two hours, with `cuts` cuts cycling through them.
void addCameras(Session& s, std::size_t cuts) {
    s.video.enabled = true;
    for (std::int64_t track = 1; track <= 3; ++track) {
        const Base::UUID asset = numbered(7, static_cast<std::uint32_t>(track));
        s.video.assets.push_back(PodcastCore::VideoAsset::make(asset, asset.text() + ".mov", "Kamera", hours2,
                                                               1'000'000, 1920, 1080, 25));
        s.video.clips.push_back(PodcastCore::VideoClip::make(numbered(8, static_cast<std::uint32_t>(track)),
                                                             asset, "Kamera", 0, 0, hours2, track));
    }
    auto& program = s.video.multicam;
    program.enabled = true;
    program.cameraTracks = {1, 2, 3};
    const std::int64_t step = (hours2 / static_cast<std::int64_t>(cuts)) / 1920 * 1920;
    for (std::size_t i = 0; i < cuts; ++i)
        program.cuts.push_back({std::nullopt, numbered(9, static_cast<std::uint32_t>(i)),
                                static_cast<std::int64_t>(i) * step, static_cast<std::int64_t>(i % 3) + 1});
}

// 12 audio tracks (the most a session takes: 8 mono, 4 stereo) and 16 video tracks, 500 clips each over two
// hours, 20,000 transcript words, cameras 1 to 3 and a few cuts.
Session largeSession() {
    Session s = Session::podcast();
    PodcastCore::AudioAsset mono, stereo;
    mono.id = numbered(1, 1);
    stereo.id = numbered(1, 2);
    for (auto* a : {&mono, &stereo}) {
        a->filename = a->id.text() + ".f32";
        a->name = "Aufnahme";
        a->frames = hours2;
    }
    mono.channels = 1;
    stereo.channels = 2;
    s.assets = std::vector<PodcastCore::AudioAsset>{mono, stereo};
    std::vector<PodcastCore::Track> tracks(s.tracks.begin(), s.tracks.end());
    const auto count = [&](std::int64_t channels) {
        return std::count_if(tracks.begin(), tracks.end(),
                             [&](const auto& t) { return t.channels == channels; });
    };
    for (std::int64_t channels : {1, 2})
        while (count(channels) < (channels == 1 ? 8 : 4)) {
            PodcastCore::Track extra = tracks.front();
            extra.id = numbered(2, static_cast<std::uint32_t>(tracks.size()));
            extra.channels = channels;
            tracks.push_back(extra);
        }
    std::uint32_t n = 0;
    const std::int64_t spacing = hours2 / 500;
    for (auto& track : tracks) {
        std::vector<PodcastCore::Clip> clips;
        const Base::UUID asset = track.channels == 1 ? mono.id : stereo.id;
        for (int i = 0; i < 500; ++i, ++n)
            clips.push_back(PodcastCore::Clip::make(numbered(3, n), asset, "Clip", i * spacing, i * spacing,
                                                    spacing / 2, 0, 0, 0));
        track.clips = clips;
    }
    s.tracks = tracks;
    std::vector<PodcastCore::TranscriptWord> words;
    for (std::uint32_t i = 0; i < 20'000; ++i)
        words.push_back({numbered(4, i), "Wort", i * (hours2 / 20'000), i * (hours2 / 20'000) + 9'000, 0.9});
    s.transcripts = std::vector<PodcastCore::TrackTranscript>{
        PodcastCore::TrackTranscript::make(tracks[0].id, "Host", "whisper.cpp", "de-DE", words, false)};

    auto& video = s.video;
    video.enabled = true;
    while (video.tracks.size() < 16)
        video.addTrack();
    std::vector<PodcastCore::VideoClip> clips;
    for (const auto& track : video.tracks) {
        const Base::UUID asset = numbered(7, static_cast<std::uint32_t>(track.id));
        video.assets.push_back(PodcastCore::VideoAsset::make(asset, asset.text() + ".mov", "Kamera", hours2,
                                                             1'000'000, 1920, 1080, 25));
        for (int i = 0; i < 500; ++i, ++n)
            clips.push_back(PodcastCore::VideoClip::make(numbered(8, n), asset, "Kamera", i * spacing,
                                                         i * spacing, spacing, track.id));
    }
    video.clips = clips;
    video.multicam.enabled = true;
    video.multicam.cameraTracks = {1, 2, 3};
    video.multicam.cuts = {{std::nullopt, numbered(9, 0), 0, 1}};
    s.validate();
    return s;
}

// A cut every 10 s over the two hours, visited again and again with the next camera: the programme
// settles at about 720 cuts, as a cut show of that length has, instead of growing without end.
std::pair<std::int64_t, std::int64_t> nextCut(std::int64_t i) {
    constexpr std::int64_t places = 719; // not a multiple of 3, so a revisit brings another camera
    return {(i % places + 1) * 10 * second, i % 3 + 1};
}

void ChooseCamera(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("multicam-choose-bench", largeSession());
    StudioStore& store = *rig.store;
    std::int64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // No preview is built in the benchmark: only its loading flag would hold the next cut back.
        video(store).clear();
        const auto [at, camera] = nextCut(i++);
        store.setCursor(at);
        state.ResumeTiming();
        StudioMulticam::chooseCamera(store, camera);
    }
    state.counters["cuts"] = static_cast<double>(store.session().video.multicam.cuts.size());
}
BENCHMARK(ChooseCamera)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The model's share of a cut: the session copy and MulticamEdits::cut with its programme check.
void ChooseCameraModel(benchmark::State& state) {
    Session base = largeSession();
    std::int64_t i = 0;
    for (auto _ : state) {
        const auto [at, camera] = nextCut(i++);
        Session next = base;
        PodcastCore::MulticamEdits::cut(camera, at, next.video);
        base = std::move(next);
    }
}
BENCHMARK(ChooseCameraModel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void SetClipColor(benchmark::State& state) {
    BenchmarkStore::StoreRig rig("multicam-colour-bench", largeSession());
    StudioStore& store = *rig.store;
    const Base::UUID track = store.session().tracks[0].id;
    const Base::UUID clip = store.session().tracks[0].clips[250].id;
    std::int64_t colour = 0;
    for (auto _ : state) {
        state.PauseTiming();
        video(store).clear();
        colour = colour % 8 + 1;
        state.ResumeTiming();
        setClipColor(store, track, clip, colour);
    }
}
BENCHMARK(SetClipColor)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The middle of the session at the zoom, 1,200 points wide.
double middleOffset(double zoom) {
    return zoom / 48'000.0 * static_cast<double>(hours2 / 2);
}

void LanePaint(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Session s = Session::podcast();
    addCameras(s, cutCount);
    BenchmarkStore::StoreRig rig("multicam-lane-bench", s);
    timelineState(*rig.store).setZoom(zoom);
    MulticamProgramLane lane(*rig.store);
    const double offset = middleOffset(zoom);
    lane.offset = [offset] { return offset; };
    lane.documentWidth = [zoom] { return zoom / 48'000.0 * static_cast<double>(hours2) + 1'200; };
    lane.resize(1200, MulticamProgramLane::laneHeight);
    QImage image(lane.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        lane.render(&image);
    state.counters["zoom"] = zoom;
}
BENCHMARK(LanePaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void AudioLanePaint(benchmark::State& state) {
    const double zoom = zooms[state.range(0)];
    Session s = Session::podcast();
    PodcastCore::AudioAsset asset;
    asset.id = numbered(1, 1);
    asset.filename = asset.id.text() + ".f32";
    asset.name = "Aufnahme";
    asset.frames = hours2;
    asset.channels = 1;
    asset.waveform.assign(8192, 0.5f);
    s.assets = std::vector<PodcastCore::AudioAsset>{asset};
    std::vector<PodcastCore::Track> tracks{s.tracks.front()};
    tracks[0].channels = 1;
    std::vector<PodcastCore::Clip> clips;
    const std::int64_t spacing = hours2 / static_cast<std::int64_t>(cutCount);
    for (std::size_t i = 0; i < cutCount; ++i)
        clips.push_back(PodcastCore::Clip::make(numbered(3, static_cast<std::uint32_t>(i)), asset.id, "Clip",
                                                static_cast<std::int64_t>(i) * spacing,
                                                static_cast<std::int64_t>(i) * spacing, spacing, 0, 0, 0));
    tracks[0].clips = clips;
    s.tracks = tracks;
    BenchmarkStore::StoreRig rig("multicam-audio-lane-bench", s);
    timelineState(*rig.store).setZoom(zoom);
    TimelineCanvas canvas(*rig.store, nullptr);
    canvas.resize(1200 + TimelineCanvas::headerWidth, 400);
    canvas.show();
    QCoreApplication::processEvents();
    canvas.scrollTo(middleOffset(zoom), 0);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    AudioLane* lane = canvas.lanes().front();
    QImage image(lane->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A repaint from scratch, as the programme lane does: the lane's tiles are dropped first.
        lane->waveformsChanged();
        lane->render(&image);
    }
    state.counters["zoom"] = zoom;
}
BENCHMARK(AudioLanePaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void PanelOpen(benchmark::State& state) {
    Session s = Session::podcast();
    addCameras(s, cutCount);
    BenchmarkStore::StoreRig rig("multicam-panel-bench", s);
    for (auto _ : state) {
        CameraCutsPanel panel(*rig.store);
        panel.resize(640, 480);
        panel.show();
        QCoreApplication::processEvents();
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        panel.render(&image);
    }
    state.counters["rows"] = static_cast<double>(cutCount);
}
BENCHMARK(PanelOpen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void PlainTableOpen(benchmark::State& state) {
    for (auto _ : state) {
        QStandardItemModel model(static_cast<int>(cutCount), 5);
        for (int row = 0; row < static_cast<int>(cutCount); ++row) {
            model.setItem(row, 0, new QStandardItem(QStringLiteral("Kamera %1").arg(row % 3 + 1)));
            model.setItem(row, 1, new QStandardItem(QString::number(row * 0.36, 'f', 3)));
        }
        QTableView view;
        view.setModel(&model);
        view.resize(640, 480);
        view.show();
        QCoreApplication::processEvents();
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        view.render(&image);
    }
}
BENCHMARK(PlainTableOpen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
