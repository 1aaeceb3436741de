// Track level meter over six hours of four tracks (480-frame blocks, as every caller uses) against one plain read of the same
// media ranges. Each track plays a one-hour medium six times, so that the files stay in the page cache
// and both sides read the same bytes from memory. BRISOLETTE_BENCH_HOURS sets the length (default 6).

#include "AutopilotCore/Analysis/TrackLevelMeter.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/UUID.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

using namespace PodcastCore;

// Times the level meter and a bare read(2) loop on one shared session, so that the gap between the
// two results is the meter's own work on top of fetching the bytes. Whichever benchmark runs first
// builds the fixture, which writes four media files into a fresh temporary folder and removes them
// when the process ends. Both benchmarks then cover the same clips, in frames for the meter and in
// bytes for the read.
constexpr std::int64_t hour = 3600LL * 48000;

struct MeterFixture {
    std::filesystem::path root;
    Session session;
    std::int64_t frames = 0;

    MeterFixture() {
        const char* hours = std::getenv("BRISOLETTE_BENCH_HOURS");
        // Fractions work: 0.5 gives 86,400,000 frames, half an hour. Text that is no number counts
        // as 0 and leaves the tracks without clips.
        frames = static_cast<std::int64_t>((hours ? std::atof(hours) : 6.0) * static_cast<double>(hour));
        const char* tmp = std::getenv("TMPDIR");
        root = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
               ("meter-bench-" + Base::UUID::random().text());
        std::filesystem::create_directories(root / "Media");
        // A session under an hour gets media of just its own length, so no clip reaches past the
        // end of its file.
        const std::int64_t assetFrames = std::min(frames, hour);
        std::vector<float> block(48000);
        std::vector<Track> tracks;
        std::vector<AudioAsset> assets;
        for (int t = 0; t < 4; ++t) {
            const std::string name = "voice" + std::to_string(t) + ".f32";
            std::ofstream out(root / "Media" / name, std::ios::binary);
            for (std::int64_t done = 0; done < assetFrames; done += 48000) {
                // 0.05 rad per frame is about 382 Hz at 48 kHz, and t + 1 sets the tracks near
                // 382, 764, 1146 and 1528 Hz. The swell is zero at each block's start.
                for (size_t i = 0; i < block.size(); ++i) // speech-like: a tone swelling once a second
                    block[i] =
                        static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i + done) * (t + 1)) *
                                           std::sin(M_PI * static_cast<double>(i) / 48000.0));
                out.write(
                    reinterpret_cast<const char*>(block.data()),
                    static_cast<std::streamsize>(std::min<std::int64_t>(48000, assetFrames - done) * 4));
            }
            const Base::UUID id = Base::UUID::random();
            assets.push_back(AudioAsset::make(id, name, name, assetFrames, 1, {}));
            Track track = Track::make(Base::UUID::random(), "Spur", 0, 1, 0, 0, 0, false, false, false, 0);
            std::vector<Clip> clips;
            // Clips lie end to end and the last is shortened: 2.5 hours give clips of 1, 1 and 0.5
            // hours.
            for (std::int64_t start = 0; start < frames; start += assetFrames)
                clips.push_back(Clip::make(Base::UUID::random(), id, "Clip", start, 0,
                                           std::min(assetFrames, frames - start), 0, 0, -2));
            track.clips = clips;
            tracks.push_back(track);
        }
        session.assets = assets;
        session.tracks = tracks;
    }
    ~MeterFixture() { std::filesystem::remove_all(root); }
};

MeterFixture& meterFixture() {
    static MeterFixture f;
    return f;
}

void BM_TrackLevelMeter(benchmark::State& state) {
    MeterFixture& f = meterFixture();
    AutopilotCore::PipelineCancellation cancel;
    const std::vector<Track> tracks = f.session.tracks.items();
    for (auto _ : state) {
        // Built anew in each pass, so that nothing the sources keep carries over and their setup
        // is timed too.
        AutopilotCore::TrackLevelMeter::Sources sources(f.session, f.root);
        auto rows = AutopilotCore::TrackLevelMeter::measure(tracks, 0, f.frames, 480, sources, cancel,
                                                            "Pegel nicht messbar.", nullptr);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["sessionHours"] = static_cast<double>(f.frames) / static_cast<double>(hour);
}

// read(2) of every clip's source range into a 1 MiB buffer.
void BM_PlainReadOfTheSameMedia(benchmark::State& state) {
    MeterFixture& f = meterFixture();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const auto& track : f.session.tracks)
            for (const auto& clip : track.clips) {
                const int fd =
                    ::open((f.root / "Media" / f.session.findAsset(clip.assetID)->filename).c_str(),
                           O_RDONLY | O_CLOEXEC);
                // Lengths and offsets count mono float frames, so 4 bytes each.
                std::int64_t left = clip.length * 4;
                ::lseek(fd, clip.offset * 4, SEEK_SET);
                while (left > 0) {
                    // read may return less than asked for, so the loop goes on by what came, until
                    // the range is done or the file ends.
                    const ssize_t n = ::read(fd, buffer.data(), std::min<std::int64_t>(left, 1 << 20));
                    if (n <= 0)
                        break;
                    // One byte per chunk gives the loop a result without adding real work to the
                    // read.
                    sum += static_cast<unsigned char>(buffer[0]);
                    left -= n;
                }
                ::close(fd);
            }
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// A fixed count, as one pass covers hours of audio.
BENCHMARK(BM_TrackLevelMeter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainReadOfTheSameMedia)->Unit(benchmark::kMillisecond)->Iterations(3);
