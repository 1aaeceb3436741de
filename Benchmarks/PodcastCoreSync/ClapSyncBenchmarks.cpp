// Clap and media sync on one hour of espeak-ng speech: three microphones and two cameras' sound (sox copies,
// delayed, filtered, noisy, two with clock drift), their sync files written by the engine. Measured: the
// whole planning (five loads, four matches with drift, the plan and its application) against a numpy peer on
// the same files in the same run; the peak memory of loading three hours (in a child process of its own); and
// how soon a match over two clapless hours stops once cancelled.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Sync/MediaSync.hpp"
#include "Sync/ClapSyncFixtures.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace PodcastCore;
using ClapSyncFixtures::run;

// Generates speech recordings with known delays and clock drifts, then times the sync engine on
// them and holds it against a numpy script. The files are made once, on first use, and the
// benchmarks fetch them before their timed loops. Order ties the parts together: sync file number
// i belongs to source ID number i, and number 0, the host, is the reference for the other four.
// For the memory figure the program starts itself again with a flag that main handles before the
// benchmark library reads the arguments, and the child answers through a file.
extern char** environ;

namespace {

constexpr double hourSeconds = 3600.0;

struct Recording {
    const char* name;
    // Factor for sox's speed effect; below 1 the sound gets longer. 1 / 1.0001 stretches an hour
    // by 0.36 s, a drift of 100 ppm, and 1 / 1.0002 by 0.72 s.
    double speed;
    // Silence put before the sound: 0.8 s are 38,400 frames at 48 kHz, 12.34 s are 592,320.
    double delaySeconds;
};

// The host first (the anchor); then a second microphone 0.8 s late, a third one, and two drifting cameras.
const Recording recordings[] = {{"host", 1.0, 0.0},
                                {"mic2", 1.0, 0.8},
                                {"mic3", 1.0, 2.1},
                                {"cam1", 1.0 / 1.0001, 3.7},
                                {"cam2", 1.0 / 1.0002, 12.34}};

// The generated inputs, whose constructor runs the external programs in order, each step reading
// files of the steps before. `syncs` follows the order of `recordings`, and the planning and the
// numpy script both rely on the host being first.
struct Files {
    TestSupport::TempFolder folder{"clapsync-bench"};
    std::vector<std::string> syncs;
    std::string threeHours;
    std::string quietA, quietB;

    Files() {
        const auto path = [&](const std::string& name) { return folder / name; };
        { std::ofstream(path("speech.xml")) << ClapSyncFixtures::speechText(660); }
        // The braces above close the text file first, so espeak-ng reads all of it; -m makes it
        // interpret the markup.
        run("espeak-ng -v de -m -w '" + path("speech.wav") + "' -f '" + path("speech.xml") + "'");
        // With -R sox repeats its random numbers, so the clap and the noises are the same on every
        // run.
        run("sox -R -n -r 48000 -c 1 '" + path("clap.wav") + "' synth 0.004 whitenoise gain -1");
        // 1 s of silence, 4 ms of clap and 1.996 s of silence make exactly 3 s.
        run("sox '" + path("clap.wav") + "' '" + path("clappad.wav") + "' pad 1 1.996");
        run("sox '" + path("speech.wav") + "' -r 48000 -c 1 '" + path("speech48.wav") + "' gain -14");
        const std::string host = path("host.f32");
        // sox joins its two inputs end to end, so the host has the clap at 1 s and speech from 3
        // s, cut to one hour. The output is raw floats without a header, so later commands must
        // name rate and channels.
        run("sox '" + path("clappad.wav") + "' '" + path("speech48.wav") + "' -t f32 '" + host + "' trim 0 " +
            std::to_string(hourSeconds));
        // 20 s longer than needed: a mix lasts as long as its longest input, so the noise reaches
        // the cut at one hour in every copy.
        run("sox -R -n -r 48000 -c 1 '" + path("noise.wav") + "' synth " + std::to_string(hourSeconds + 20) +
            " pinknoise gain -30");
        std::string script;
        // Starts at 1 because the host file is used as it is.
        for (std::size_t i = 1; i < std::size(recordings); ++i) {
            char effects[160];
            // pad comes last, after speed, so the delay itself is not stretched.
            std::snprintf(effects, sizeof effects, "speed %.12f highpass 200 lowpass 3500 gain -8 pad %.3f",
                          recordings[i].speed, recordings[i].delaySeconds);
            // The inner sox makes the altered copy and pipes it into the mix. The explicit -v 1 on
            // both inputs matters: without volumes, sox would scale each input of a mix of two by
            // one half. The trailing & lets the four jobs run side by side.
            script += "sox -m -v 1 \"|sox -t f32 -r 48000 -c 1 '" + host + "' -p " + effects + "\" -v 1 '" +
                      path("noise.wav") + "' -t f32 '" + path(std::string(recordings[i].name) + ".f32") +
                      "' trim 0 " + std::to_string(hourSeconds) + " & ";
        }
        // Jobs and wait go to one shell, since wait knows only the jobs of its own shell. The loop
        // below deletes the host's audio, which the mixes read, so it must not start earlier.
        run(script + "wait");
        for (const auto& r : recordings) {
            const std::string audio = path(std::string(r.name) + ".f32");
            syncs.push_back(path(std::string(r.name) + ".sync"));
            ClapSyncFixtures::writeSyncFile(audio, syncs.back());
            // An hour of mono floats at 48 kHz takes 3,600 * 48,000 * 4 bytes, about 691 MB, so
            // each file goes once its sync file is written.
            std::filesystem::remove(audio);
        }
        // Sync files straight from sox (8 kHz mono floats): three hours for the memory, two clapless hours.
        threeHours = path("long.sync");
        // 10,800 s * 8,000 * 4 bytes, about 346 MB on disk.
        run("sox -R -n -r 8000 -c 1 -t f32 '" + threeHours + "' synth 10800 pinknoise gain -20");
        quietA = path("quietA.sync");
        quietB = path("quietB.sync");
        // Two different kinds of noise, because -R would make two runs of the same kind identical
        // and the match would find a perfect partner.
        run("sox -R -n -r 8000 -c 1 -t f32 '" + quietA + "' synth 7200 pinknoise gain -30");
        run("sox -R -n -r 8000 -c 1 -t f32 '" + quietB + "' synth 7200 brownnoise gain -30");
    }
};

const Files& files() {
    static const Files made;
    return made;
}

// The check for work that is not to be cancelled. A check asks for cancellation by throwing, so an
// empty one lets the work run to its end.
const CancellationCheck never = [] {};

// Three microphone clips and two camera clips (with their sound assets), each playing its whole hour at 0.
struct Episode {
    Session session = Session::podcast();
    std::vector<Base::UUID> sourceIDs; // in the order of `recordings`

    Episode() {
        // 172,800,000 frames.
        const std::int64_t frames = static_cast<std::int64_t>(hourSeconds) * 48'000;
        // A copy of the tracks, which gets the clips and is assigned back as a whole after the
        // loop.
        auto tracks = session.tracks.items();
        // The first three entries of `recordings` are the microphones, one to a track.
        for (std::size_t i = 0; i < 3; ++i) {
            const auto asset = Base::UUID::random();
            session.assets.push_back(AudioAsset::make(asset, std::string(recordings[i].name) + ".f32",
                                                      recordings[i].name, frames, 1, {}));
            sourceIDs.push_back(Base::UUID::random());
            tracks[i].clips = {
                Clip::make(sourceIDs.back(), asset, recordings[i].name, 0, 0, frames, 0, 0, 0)};
        }
        session.tracks = tracks;
        session.video.enabled = true;
        // Cameras count from 1, so camera 1 is recordings[3] and its ID lands at index 3 of
        // `sourceIDs`.
        for (std::int64_t camera = 1; camera <= 2; ++camera) {
            const auto sound = Base::UUID::random();
            session.assets.push_back(
                AudioAsset::make(sound, "cam" + std::to_string(camera) + ".f32", "Kamera", frames, 2, {}));
            const auto movie = Base::UUID::random();
            session.video.assets.push_back(VideoAsset::make(movie, "cam" + std::to_string(camera) + ".mov",
                                                            "Kamera", frames, 1, 1280, 720, 25, sound));
            // The ID noted is that of the video clip, not of the movie or its sound asset.
            sourceIDs.push_back(Base::UUID::random());
            session.video.clips.push_back(
                VideoClip::make(sourceIDs.back(), movie, "Kamera", 0, 0, frames, camera));
        }
        session.synchronizeVideoAudio();
        session.validate();
    }
};

// Loads, matches, plans and applies; returns the applied session's number of clips as a check. `offsets`
// gets each match's offset and drift.
std::size_t planHour(const Episode& episode, std::string& offsets) {
    const auto& f = files();
    // Loading is part of the measured work, so the data is read afresh in every call.
    std::vector<ClapSyncSourceData> data;
    for (const auto& path : f.syncs)
        data.push_back(ClapSyncSourceData::load(path, never));
    std::vector<MediaSyncLink> links;
    for (std::size_t i = 1; i < data.size(); ++i) {
        const auto result =
            ClapSyncAnalysis::match(data[0], data[i], 60, std::nullopt, std::nullopt, std::nullopt, never);
        // Throws instead of going on with fewer links, so a run that fails to match cannot pass
        // for a fast one.
        if (!result || !result->match.accepted || !result->drift)
            throw std::runtime_error(std::string("no accepted match with drift for ") + recordings[i].name);
        if (!offsets.empty())
            offsets += " | ";
        offsets += std::string(recordings[i].name) + " " + std::to_string(result->match.offset) + " " +
                   formatFixed(result->drift->ppm, 1);
        links.push_back({episode.sourceIDs[0], episode.sourceIDs[i], double(result->match.offset),
                         result->match.confidence, result->drift->ppm, 0, hourSeconds, true, true});
    }
    std::vector<MediaSyncSource> chosen;
    // Keeps just the sources of this episode, in the order in which the session lists them.
    for (const auto& s : MediaSyncSource::sources(episode.session))
        if (std::find(episode.sourceIDs.begin(), episode.sourceIDs.end(), s.id) != episode.sourceIDs.end())
            chosen.push_back(s);
    const auto plan = MediaSyncPlanner::plan(chosen, {episode.sourceIDs[0]}, links, {});
    // Everything but the host, which is the anchor the others are placed against.
    const std::set<Base::UUID> selected(episode.sourceIDs.begin() + 1, episode.sourceIDs.end());
    // The result is a new session and the episode is const, so the next iteration starts from the
    // same state.
    const Session applied = plan.applying(selected, episode.session, false);
    std::size_t clips = applied.video.clips.size();
    for (const auto& t : applied.tracks)
        clips += t.clips.size();
    return clips;
}

void syncPlanningOneHour(benchmark::State& state) {
    // Generates the files now, so that the first planning does not pay for them.
    files();
    const Episode episode;
    std::string offsets;
    for (auto _ : state) {
        // planHour appends to the text; without this the label would grow with each iteration.
        offsets.clear();
        benchmark::DoNotOptimize(planHour(episode, offsets));
    }
    state.SetLabel(offsets);
    // Seconds of programme per second of wall time: an hour planned in 4 s shows 900. The hour
    // counts once, not once per recording.
    state.counters["realtime"] =
        benchmark::Counter(hourSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same four comparisons in numpy: FFT cross-correlation of the first 600 s, then 10 ms RMS envelopes in
// 40 windows and a straight-line fit of their offsets.
const char* const peerScript = R"PY(
import sys
import numpy as np
rate = 8000
def load(path):
    return np.fromfile(path, dtype=np.float32).astype(np.float64)
def envelope(x):
    n = len(x) // 80
    return np.sqrt(np.mean(x[:n * 80].reshape(n, 80) ** 2, axis=1) + 1e-12)
def xcorr_lag(a, b):
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    c = np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)
    lag = int(np.argmax(c))
    return lag - n if lag > n // 2 else lag
ref = load(sys.argv[1])
ref_env = np.log10(envelope(ref) + 1e-6)
for path in sys.argv[2:]:
    x = load(path)
    head = 600 * rate
    lag = xcorr_lag(ref[:head], x[:head])
    env = np.log10(envelope(x) + 1e-6)
    base = lag // 80
    span = min(len(ref_env), len(env) - base) - 3000
    times, offsets = [], []
    for k in range(40):
        start = 1000 + k * (span - 2000) // 40
        w = ref_env[start:start + 2000] - ref_env[start:start + 2000].mean()
        best, best_l = -1e300, 0
        for l in range(-25, 26):
            lo = start + base + l
            v = env[lo:lo + 2000] - env[lo:lo + 2000].mean()
            c = float(np.dot(w, v))
            if c > best:
                best, best_l = c, l
        # The next window searches around this one's offset, so a drifting clock stays in reach.
        base += best_l
        times.append(start / 100.0)
        offsets.append(base / 100.0)
    slope, intercept = np.polyfit(times, offsets, 1)
    print(path, lag * 6, round((intercept + slope) * 48000), round(slope * 1e6, 1))
)PY";

// Each iteration starts a new python process, so the interpreter's start and the import of numpy
// are part of the time.
void numpyPeerOneHour(benchmark::State& state) {
    const auto& f = files();
    const std::string script = f.folder / "peer.py";
    { std::ofstream(script) << peerScript; }
    // The system python, which has numpy (a python3 earlier on PATH may not).
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string command = python + " '" + script + "'";
    for (const auto& path : f.syncs)
        command += " '" + path + "'";
    // The redirection empties the file on each run, so the label shows the last run alone.
    command += " > '" + (f.folder / "peer.txt") + "'";
    for (auto _ : state)
        run(command);
    // Each line: file, the correlation's offset and the fitted offset at 1 s in 48 kHz frames, drift in ppm.
    std::ifstream printed(f.folder / "peer.txt");
    std::string line, label;
    // Drops the folder from the path, leaving for instance "mic2.sync" and its numbers. Were there
    // no slash, npos + 1 would wrap to 0 and keep the whole line.
    while (std::getline(printed, line))
        label += (label.empty() ? "" : " | ") + line.substr(line.rfind('/') + 1);
    state.SetLabel(label);
    state.counters["realtime"] =
        benchmark::Counter(hourSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The child's own high-water mark of resident memory, in kB, after loading the file.
long peakAfterLoading(const std::string& path) {
    const std::string out = files().folder / "peak.txt";
    // The running program itself, started again because a process's high-water mark does not fall:
    // measured here it would include whatever earlier benchmarks had used.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    // Four arguments with the program's name, which is the count main tests for.
    std::vector<std::string> args{self, "--load-peak", path, out};
    std::vector<char*> argv;
    // argv points into these strings, so `args` must stay unchanged until the child has been
    // spawned.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number, not -1, so anything but 0 is a failure.
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("posix_spawn failed");
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child exits with 0 only when it found a reading, so the number read below is a real one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the loading child failed");
    long kilobytes = 0;
    std::ifstream(out) >> kilobytes;
    return kilobytes;
}

void loadThreeHoursPeakMemory(benchmark::State& state) {
    const auto& f = files();
    long peak = 0;
    for (auto _ : state)
        peak = std::max(peak, peakAfterLoading(f.threeHours));
    // From kB to units of 1,024 kB, in which the three-hour file itself would be about 330.
    state.counters["peak_MB"] = double(peak) / 1024.0;
}

// Cancelled 0.5 s into a match of two clapless hours: the time from the request to the match's end.
void cancelLatencyClapless(benchmark::State& state) {
    const auto& f = files();
    // Loaded once outside the loop, as only the match is to be cancelled.
    const auto a = ClapSyncSourceData::load(f.quietA, never);
    const auto b = ClapSyncSourceData::load(f.quietB, never);
    double worst = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<std::int64_t> requestedAt{0};
        // A type of its own, so the handler below catches this cancellation and lets real errors
        // through.
        struct Cancelled {};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Stored before `stop` is set, so a match that sees the flag can rely on the time
            // being there.
            requestedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            stop = true;
        });
        bool ended = false;
        try {
            ClapSyncAnalysis::match(a, b, 60, std::nullopt, std::nullopt, std::nullopt, [&] {
                if (stop)
                    throw Cancelled{};
            });
        } catch (const Cancelled&) {
            ended = true;
        }
        // Taken before the join, which would otherwise add to the latency.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        // The thread refers to variables of this iteration, and destroying a thread that was not
        // joined ends the program.
        canceller.join();
        // A match that finished by itself says nothing about cancelling. The break is needed
        // because an error alone need not end a range-based loop.
        if (!ended) {
            state.SkipWithError("the match ended before it was cancelled");
            break;
        }
        // The clock's ticks are taken as nanoseconds: 25,000,000 of them give 25 ms, reported
        // below as 0.025 s.
        const double ms = double(now - requestedAt.load()) / 1e6;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["worst_ms"] = worst;
}

} // namespace

// One planning per repetition, three repetitions, so the library can also report how far the runs
// spread.
BENCHMARK(syncPlanningOneHour)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
// Wall time is essential here: the work happens in another process and would hardly show in this
// one's CPU time.
BENCHMARK(numpyPeerOneHour)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(loadThreeHoursPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
// Manual time, so the half second before the request is left out.
BENCHMARK(cancelLatencyClapless)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char** argv) {
    // The child's branch comes before the library's start and does not touch the shared files, so
    // the peak is that of loading one file in a nearly bare process.
    if (argc == 4 && std::strcmp(argv[1], "--load-peak") == 0) {
        const auto data = ClapSyncSourceData::load(argv[2], never);
        benchmark::DoNotOptimize(data.sampleCount);
        std::ifstream status("/proc/self/status");
        std::string line;
        // Stays -1 when no matching line is found; the exit code then becomes 1 and the parent
        // throws.
        long kilobytes = -1;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                kilobytes = std::stol(line.substr(6));
        // The temporary stream closes at the end of the statement, so the number is in the file
        // before the child exits.
        std::ofstream(argv[3]) << kilobytes << "\n";
        return kilobytes > 0 ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
