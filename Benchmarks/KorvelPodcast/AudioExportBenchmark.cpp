// The whole audio export of a one-hour session of eight mono tracks to stereo MP3 at 128 kbit/s (vbr off,
// encoder quality 2), without and with the re-decoding check, next to the peer: sox -m of the same eight
// float files into a 16-bit stereo WAV followed by lame -b 128 -q 2, timed together. One run each, in the
// order peer, export, verified export; also reports the largest size the export's work folder reached.
// The media (about 5.5 GB) go to a folder under /tmp that is removed at the end.

#include "AudioFileSupport/AudioExportSettings.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "KorvelPodcast/Export/AudioExportJob.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr int trackCount = 8;
constexpr std::int64_t hour = 48000LL * 3600;

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        std::abort();
}

// Every regular file under the folder, the hidden work folder included.
std::uintmax_t folderBytes(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        std::error_code sizeError;
        const auto size = entry.is_regular_file(sizeError) ? entry.file_size(sizeError) : 0;
        total += sizeError ? 0 : size;
    }
    return total;
}

struct Fixture {
    fs::path folder;
    fs::path root;
    PodcastCore::Session session;
    std::vector<std::string> media;

    Fixture() {
        std::string pattern = "/tmp/export-bench-XXXXXX";
        folder = ::mkdtemp(pattern.data());
        root = folder / "Stunde";
        PodcastCore::Session s = PodcastCore::Session::podcast();
        PodcastCore::ProjectFiles::createFolderSession(s, root.string());
        for (int i = 0; i < trackCount; ++i) {
            PodcastCore::AudioAsset a;
            a.id = Base::UUID::random();
            a.filename = a.id.text() + ".f32";
            a.name = "Spur " + std::to_string(i + 1);
            a.frames = hour;
            a.channels = 1;
            a.waveform.assign(64, 0.25f);
            const std::string file = (root / "Media" / a.filename).string();
            shell("sox -n -r 48000 -c 1 -e floating-point -b 32 -t raw '" + file +
                  "' synth 3600 pinknoise sine " + std::to_string(150 + 40 * i) + " vol 0.1 2>/dev/null");
            media.push_back(file);
            s.assets.push_back(a);
            auto& track = s.tracks[static_cast<std::size_t>(i)];
            track.channels = 1;
            track.clips.push_back(
                PodcastCore::Clip::make(Base::UUID::random(), a.id, a.name, 0, 0, hour, 0, 0, 0));
        }
        s.validate();
        session = s;
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void AudioExportOneHourEightTracksMP3(benchmark::State& state) {
    Fixture f;
    AudioFileSupport::AudioExportSettings settings;
    settings.format = AudioFileSupport::AudioExportFormat::mp3;
    settings.bitrate = 128;
    settings.encoderQuality = 2;
    double peer = 0, plain = 0, verified = 0;
    std::uintmax_t peak = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string inputs;
        for (const auto& m : f.media)
            inputs += " -t f32 -r 48000 -c 1 '" + m + "'";
        const std::string wav = (f.folder / "peer.wav").string();
        shell("sox -m" + inputs + " -c 2 -b 16 '" + wav + "' 2>/dev/null");
        shell("lame --quiet -b 128 -q 2 '" + wav + "' '" + (f.folder / "peer.mp3").string() + "'");
        peer = std::chrono::duration<double>(Clock::now() - t0).count();
        fs::remove(wav);

        const fs::path bounces = f.root / "Bounced Files";
        std::atomic<bool> running{true};
        std::thread watcher([&] {
            while (running) {
                peak = std::max(peak, folderBytes(bounces));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        AutopilotCore::PipelineCancellation cancel;
        for (bool verify : {false, true}) {
            const auto t1 = Clock::now();
            KorvelPodcast::AudioExportJob::run(f.session, f.root.string(),
                                               (bounces / (verify ? "checked.mp3" : "plain.mp3")).string(),
                                               settings, std::nullopt, {}, cancel, verify, {});
            (verify ? verified : plain) = std::chrono::duration<double>(Clock::now() - t1).count();
        }
        running = false;
        watcher.join();
        state.SetIterationTime(plain);
    }
    state.counters["peer_s"] = peer;
    state.counters["export_s"] = plain;
    state.counters["verified_s"] = verified;
    state.counters["export_to_peer"] = plain / peer;
    state.counters["verified_to_peer"] = verified / peer;
    state.counters["peak_work_GB"] = static_cast<double>(peak) / 1e9;
}

} // namespace

BENCHMARK(AudioExportOneHourEightTracksMP3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
