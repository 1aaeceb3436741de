// A word cut audition on 8 speech tracks, from the render to the first frame played on the null device
// (target ≤ 1.3 × the peer), next to its peer: the bare offline renders of the same ranges of both versions.

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "BenchmarkStore.hpp"
#include "KorvelPodcast/Engine/CutAudition.hpp"
#include "Platform/Audio/NullAudioDevice.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "Support/TempFolder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace KorvelPodcast;
using BenchmarkStore::numbered;
using PodcastCore::Session;
namespace fs = std::filesystem;

namespace {

// Measures the wait for a cut audition and, separately, the cost of the renders alone. Both
// benchmarks build the same rig before their timed loops: a media folder of synthetic recordings,
// a session without the cut, a copy with it, and the ranges to render. One benchmark goes through
// the audition renderer and player to a null device; the other calls the mixer directly and
// deletes its output.
constexpr std::int64_t minute = 48'000LL * 60;
constexpr std::int64_t cutStart = 48'000LL * 20, cutEnd = 48'000LL * 21;

struct Rig {
    TestSupport::TempFolder folder{"cut-audition-bench"};
    Session before, after;
    // One list serves both versions: the cut leaves a one-second gap instead of pulling later
    // audio forward, so a range covers the same stretch of the timeline in both.
    std::vector<PodcastCore::EditRange> ranges =
        PodcastCore::AcousticReview::auditionRanges(cutStart, cutEnd);

    Rig() {
        fs::create_directory(fs::path(folder.path) / "Media");
        before = Session::podcast();
        before.tracks = std::vector<PodcastCore::Track>{};
        for (std::uint32_t t = 0; t < 8; ++t) {
            PodcastCore::AudioAsset a;
            a.id = numbered(1, t);
            a.filename = a.id.text() + ".f32";
            a.name = "Sprecher";
            a.frames = minute;
            a.channels = 1;
            a.waveform.assign(64, 0.3f);
            std::vector<float> samples(static_cast<std::size_t>(minute));
            // A tone under a slow sine envelope, within ±0.3. The step grows from 0.05 rad per
            // sample on the first track (about 382 Hz at 48 kHz) to 0.4 on the last (about 3,056
            // Hz), so the files differ.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i) * (1 + t)) *
                                                std::sin(0.0003 * static_cast<double>(i)));
            // Raw 32-bit floats, 2,880,000 × 4 = 11,520,000 bytes. The stream is a temporary, so
            // the file is closed when this statement ends, before a render reads it.
            std::ofstream(fs::path(folder.path) / "Media" / a.filename, std::ios::binary)
                .write(reinterpret_cast<const char*>(samples.data()),
                       static_cast<std::streamsize>(samples.size() * 4));
            before.assets.push_back(a);
            auto clip = PodcastCore::Clip::make(numbered(3, t), a.id, "Clip", 0, 0, minute, 0, 0, 0);
            before.tracks.push_back(PodcastCore::Track::make(numbered(4, t), "Sprecher", 0, 1, 1, 0, 0, false,
                                                             false, false, 0, {clip}));
        }
        // The cut on the first track: its clip ends at the cut and resumes after it.
        after = before;
        auto& track = after.tracks[0];
        auto second = track.clips[0];
        second.id = numbered(3, 100);
        second.start = cutEnd;
        // Start and offset move together because the original clip has both at 0: timeline frame
        // 1,008,000 still plays file frame 1,008,000. The length left is 2,880,000 − 1,008,000 =
        // 1,872,000 frames.
        second.offset = cutEnd;
        second.length = minute - cutEnd;
        track.clips[0].length = cutStart;
        track.clips.push_back(second);
    }
};

void AuditionToFirstFrame(benchmark::State& state) {
    Rig rig;
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        const fs::path folder = CutAuditionRenderer::newFolder();
        const auto wavs = CutAuditionRenderer::render({rig.before, rig.ranges}, {rig.after, rig.ranges},
                                                      rig.folder.path, folder, cancel);
        CutAuditionPlayer player([] { return std::make_unique<Platform::Audio::NullAudioDevice>(); });
        player.setFolder(folder);
        player.play(wavs.second, 0);
        // The cast holds only because the factory above makes a NullAudioDevice; a change of type
        // there must be made here too.
        auto& device = static_cast<Platform::Audio::NullAudioDevice&>(player.player()->engine());
        device.pump(256); // the first block reaches the device
        player.clean();
    }
}
BENCHMARK(AuditionToFirstFrame)->Unit(benchmark::kMillisecond);

void BareRenderRanges(benchmark::State& state) {
    Rig rig;
    AutopilotCore::PipelineCancellation cancel;
    TestSupport::TempFolder out{"cut-audition-peer"};
    for (auto _ : state) {
        // Restarts each round but runs on across both versions, so no two outputs of a round share
        // a name.
        int n = 0;
        for (const Session* version : {&rig.before, &rig.after})
            for (const auto& range : rig.ranges) {
                const fs::path to = fs::path(out.path) / (std::to_string(n++) + ".f32");
                AutopilotCore::PortableMixer::renderRange(*version, rig.folder.path, to, range, cancel);
                fs::remove(to);
            }
    }
}
BENCHMARK(BareRenderRanges)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return BenchmarkStore::runWithQt(argc, argv);
}
