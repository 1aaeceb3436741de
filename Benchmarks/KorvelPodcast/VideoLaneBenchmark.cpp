// The video lane's paint next to its peer, in the same run:
// - VideoLanePaint: a video lane of 5,000 clip cards over two hours (each with its camera sound's
//   waveform strip, no posters) at zoom 10, 100 and 768,000 points a second, painted whole from scratch;
// - AudioLanePaint: the landed audio lane with 5,000 clips at the same zooms, its tiles dropped before each
//   paint (target: the video lane no slower).

#include "BenchmarkStore.hpp"

#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/VideoLane.hpp"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;

namespace {

constexpr std::int64_t second = 48'000;
constexpr std::int64_t hours2 = 2 * 3600 * second;
constexpr std::size_t clipCount = 5'000;
const double zooms[] = {10, 100, 768'000};

PodcastCore::AudioAsset sound() {
    PodcastCore::AudioAsset asset;
    asset.id = numbered(1, 1);
    asset.filename = asset.id.text() + ".f32";
    asset.name = "Aufnahme";
    asset.frames = hours2;
    asset.channels = 2;
    asset.waveform.assign(8192, 0.5f);
    return asset;
}

std::int64_t spacing() {
    return hours2 / static_cast<std::int64_t>(clipCount) / 1920 * 1920;
}

// The middle of the session at the zoom.
double middleOffset(double zoom) {
    return zoom / 48'000.0 * static_cast<double>(hours2 / 2);
}

// Paints the lane from the canvas's middle, `paint` once per iteration.
template <class Paint> void run(benchmark::State& state, const Session& s, const char* folder, Paint paint) {
    const double zoom = zooms[state.range(0)];
    BenchmarkStore::StoreRig rig(folder, s);
    timelineState(*rig.store).setZoom(zoom);
    TimelineCanvas canvas(*rig.store, nullptr);
    canvas.resize(1200 + TimelineCanvas::headerWidth, 900);
    canvas.show();
    QCoreApplication::processEvents();
    canvas.scrollTo(middleOffset(zoom), 0);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    for (auto _ : state)
        paint(canvas);
    state.counters["zoom"] = zoom;
}

void VideoLanePaint(benchmark::State& state) {
    Session s = Session::podcast();
    s.assets = std::vector<PodcastCore::AudioAsset>{sound()};
    s.video.enabled = true;
    const Base::UUID movie = numbered(7, 1);
    s.video.assets.push_back(PodcastCore::VideoAsset::make(movie, movie.text() + ".mov", "Kamera", hours2,
                                                           1'000'000, 1920, 1080, 25, sound().id));
    std::vector<PodcastCore::VideoClip> clips;
    for (std::size_t i = 0; i < clipCount; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(i) * spacing();
        clips.push_back(PodcastCore::VideoClip::make(numbered(8, static_cast<std::uint32_t>(i)), movie,
                                                     "Kamera", at, at, spacing(), 1));
    }
    s.video.clips = Base::CowArray<PodcastCore::VideoClip>(std::move(clips));
    run(state, s, "video-lane-bench", [](TimelineCanvas& canvas) {
        VideoLane* lane = canvas.videoLanes().front();
        static QImage image;
        if (image.size() != lane->size())
            image = QImage(lane->size(), QImage::Format_ARGB32_Premultiplied);
        lane->render(&image);
    });
}
BENCHMARK(VideoLanePaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void AudioLanePaint(benchmark::State& state) {
    Session s = Session::podcast();
    s.assets = std::vector<PodcastCore::AudioAsset>{sound()};
    std::vector<PodcastCore::Track> tracks{s.tracks.front()};
    tracks[0].channels = 2;
    for (std::size_t i = 0; i < clipCount; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(i) * spacing();
        tracks[0].clips.push_back(PodcastCore::Clip::make(numbered(3, static_cast<std::uint32_t>(i)),
                                                          sound().id, "Clip", at, at, spacing(), 0, 0, 0));
    }
    s.tracks = tracks;
    run(state, s, "video-audio-lane-bench", [](TimelineCanvas& canvas) {
        AudioLane* lane = canvas.lanes().front();
        static QImage image;
        if (image.size() != lane->size())
            image = QImage(lane->size(), QImage::Format_ARGB32_Premultiplied);
        // A repaint from scratch, as the video lane paints: the lane's tiles are dropped first.
        lane->waveformsChanged();
        lane->render(&image);
    });
}
BENCHMARK(AudioLanePaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
