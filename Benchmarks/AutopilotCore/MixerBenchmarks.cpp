// Whole-session render of an 8-track session (mono float media, fades and automation on every track):
// the portable mixer, the engine fed the same records by hand, `sox -m` of the same eight files, and a warm
// read(2) of those files (the mixer's floor: what reading the media alone costs once they are cached).
// BRISOLETTE_BENCH_MINUTES sets the session length (default 10). BRISOLETTE_BENCH_FOLDER keeps the media in
// that folder and makes them only once; BRISOLETTE_BENCH_KEEP_MIX keeps the last mix there under that name,
// for comparing the files of two builds.

#include "AudioCore/AudioCore.h"
#include "AutopilotCore/DSPBridge/NativePoints.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace PodcastCore;

// Renders one session through the portable mixer, through the engine driven directly and through
// sox, and reads the same files raw, so that the costs can be set side by side. The shared fixture
// writes or reuses eight files of noise, gives each track one full-length clip, and lives until
// the process ends. The renders write into the fixture's root and remove their output within the
// timed loop, so each pass creates its file anew; the last portable mix can instead be renamed and
// kept.
struct Fixture {
    std::filesystem::path root;
    Session session;
    std::int64_t frames = 0;

    // True when the root is a folder named by the user: media of the right size are then reused
    // and the destructor leaves the folder in place.
    bool kept = false;

    Fixture() {
        const char* minutes = std::getenv("BRISOLETTE_BENCH_MINUTES");
        frames = static_cast<std::int64_t>((minutes ? std::atof(minutes) : 10.0) * 60 * 48000);
        const char* folder = std::getenv("BRISOLETTE_BENCH_FOLDER");
        const char* tmp = std::getenv("TMPDIR");
        // A variable that is set but empty counts as unset.
        kept = folder && *folder;
        root = kept ? std::filesystem::path(folder)
                    : std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                          ("autopilot-bench-" + Base::UUID::random().text());
        std::filesystem::create_directories(root / "Media");
        // The fixed seed makes the noise repeatable from run to run.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-0.2F, 0.2F);
        std::vector<float> block(48000);
        std::vector<Track> tracks;
        std::vector<AudioAsset> assets;
        for (int t = 0; t < 8; ++t) {
            const std::string name = "track" + std::to_string(t) + ".f32";
            const auto path = root / "Media" / name;
            std::error_code missing;
            // For a missing file this overload returns the largest uintmax_t instead of throwing,
            // so a missing file and one made for another length are both written again. Ten
            // minutes must be 28,800,000 frames, or 115,200,000 bytes. The size is the whole test;
            // the samples are not looked at.
            if (!kept || std::filesystem::file_size(path, missing) != static_cast<std::uintmax_t>(frames) * 4) {
                std::ofstream out(path, std::ios::binary);
                for (std::int64_t done = 0; done < frames; done += 48000) {
                    for (auto& x : block)
                        x = noise(random);
                    out.write(reinterpret_cast<const char*>(block.data()),
                              static_cast<std::streamsize>(std::min<std::int64_t>(48000, frames - done) * 4));
                }
            }
            const Base::UUID id = Base::UUID::random();
            assets.push_back(AudioAsset::make(id, name, name, frames, 1, {}));
            // The pan differs for each track, from -1 on the first to 0.75 on the eighth in steps
            // of 0.25.
            Track track =
                Track::make(Base::UUID::random(), "Spur", 0, 1, 0, -3, (t - 4) / 4.0, false, false, false, 0);
            track.clips = std::vector<Clip>{
                Clip::make(Base::UUID::random(), id, "Clip", 0, 0, frames, 48000, 48000, -1)};
            // One gain point a second, 0 dB on even seconds and -6 dB on odd ones: 600 points per
            // track for ten minutes.
            for (std::int64_t f = 0; f < frames; f += 48000)
                track.gainAutomation.push_back(GainPoint{f, (f / 48000) % 2 == 0 ? 0.0 : -6.0});
            tracks.push_back(track);
        }
        session.assets = assets;
        session.tracks = tracks;
    }
    ~Fixture() {
        if (!kept)
            std::filesystem::remove_all(root);
    }
};

// Built on the first call, which the benchmarks make before their timed loop, so generating media
// is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// A run mixes the same session several times through one mixer, which keeps the media mapped: one
// render first, then the timed ones.
void BM_PortableMixerRender(benchmark::State& state) {
    Fixture& f = fixture();
    AutopilotCore::PipelineCancellation cancel;
    AutopilotCore::PortableMixer mixer;
    const auto out = f.root / "portable.f32";
    mixer.render(f.session, f.root, out, 2, cancel);
    std::filesystem::remove(out);
    const char* keep = std::getenv("BRISOLETTE_BENCH_KEEP_MIX");
    benchmark::IterationCount done = 0;
    for (auto _ : state) {
        mixer.render(f.session, f.root, out, 2, cancel);
        // With three iterations the first two mixes are deleted and the third is renamed,
        // replacing an earlier mix of that name. Without a kept folder the rename would be
        // pointless, as the destructor deletes the root.
        if (++done == state.max_iterations && f.kept && keep && *keep)
            std::filesystem::rename(out, f.root / keep);
        else
            std::filesystem::remove(out);
    }
    state.counters["sessionSeconds"] = static_cast<double>(f.frames) / 48000;
}

// A new mixer for every render: the media are mapped anew each time.
void BM_PortableMixerFirstRender(benchmark::State& state) {
    Fixture& f = fixture();
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        const auto out = f.root / "portable.f32";
        // The mixer is a temporary that dies at the end of this statement, so its teardown is
        // timed as well.
        AutopilotCore::PortableMixer().render(f.session, f.root, out, 2, cancel);
        std::filesystem::remove(out);
    }
}

void BM_EngineRenderSameRecords(benchmark::State& state) {
    Fixture& f = fixture();
    // Owns the samples that the clip records point to, so it has to outlive the renders. Growing
    // the vector moves the pointers and leaves the audio objects where they are.
    std::vector<std::unique_ptr<AutopilotCore::FloatAudio>> media;
    std::vector<ZBClip> clips;
    std::vector<ZBChannel> channels;
    for (size_t t = 0; t < f.session.tracks.size(); ++t) {
        const Track& track = f.session.tracks[t];
        // Asset t belongs to track t because the fixture adds both in the same pass of its loop.
        media.push_back(
            std::make_unique<AutopilotCore::FloatAudio>(f.root / "Media" / f.session.assets[t].filename, 1));
        const Clip& c = track.clips[0];
        // The last field ties the clip to channel t, and the same index picks the track for the
        // automation below. Clips, channels and tracks must therefore stay in one order.
        clips.push_back(ZBClip{media.back()->samples(), static_cast<uint64_t>(f.frames), 1, c.start, c.offset,
                               c.length, c.fadeIn, c.fadeOut, gain(c.gainDB), 0, 0,
                               static_cast<uint32_t>(t)});
        channels.push_back(ZBChannel{1, gain(track.volumeDB), static_cast<float>(track.pan), 0});
    }
    for (auto _ : state) {
        const auto out = f.root / "engine.f32";
        // The records are built once above, while creating the renderer, converting and setting
        // the automation, exporting and destroying are part of each timed pass. The automation has
        // to be set before the export.
        ZBRenderer* r =
            ZBRendererCreateWithChannels(clips.data(), static_cast<int64_t>(clips.size()), channels.data(),
                                         static_cast<int64_t>(channels.size()), 1.0F);
        for (size_t t = 0; t < f.session.tracks.size(); ++t) {
            auto points = AutopilotCore::nativePoints(f.session.tracks[t].gainAutomation);
            ZBRendererSetGainAutomation(r, static_cast<uint32_t>(t), points.data(),
                                        static_cast<int64_t>(points.size()));
        }
        ZBExportFloatCancellable(r, out.c_str(), 2, 0, nullptr, nullptr);
        ZBRendererDestroy(r);
        std::filesystem::remove(out);
    }
}

// The command names just the files, so clip fades, pan and automation do not reach sox, and it
// does a plainer mix than the other renders. Starting the shell and the process is timed too.
// Rate, encoding and channels are spelled out because the files have no header.
void BM_SoxMix(benchmark::State& state) {
    Fixture& f = fixture();
    std::string command = "sox -m";
    for (const auto& asset : f.session.assets)
        command +=
            " -t raw -r 48000 -e floating-point -b 32 -c 1 " + (f.root / "Media" / asset.filename).string();
    command += " -t raw -e floating-point -b 32 " + (f.root / "sox.f32").string() + " 2>/dev/null";
    for (auto _ : state) {
        // The shell's status is nonzero when sox is not installed as well as when it fails.
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("sox failed");
        std::filesystem::remove(f.root / "sox.f32");
    }
}

// Every medium read whole into a 1 MiB buffer, after one read that warms the page cache.
void BM_WarmReadOfTheSameMedia(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> buffer(1 << 20);
    auto readAll = [&] {
        std::uint64_t sum = 0;
        for (const auto& asset : f.session.assets) {
            const int fd = ::open((f.root / "Media" / asset.filename).c_str(), O_RDONLY | O_CLOEXEC);
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
                sum += static_cast<unsigned char>(buffer[0]);
            ::close(fd);
        }
        return sum;
    };
    // This pass lies outside the loop, so the timed ones find the files in memory.
    benchmark::DoNotOptimize(readAll());
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll());
}

} // namespace

// The fixed count is also what max_iterations holds, by which the render recognises its last pass.
BENCHMARK(BM_PortableMixerRender)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PortableMixerFirstRender)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineRenderSameRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SoxMix)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WarmReadOfTheSameMedia)->Unit(benchmark::kMillisecond)->Iterations(3);
