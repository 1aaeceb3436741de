// Speech analyses on generated sessions. Every track plays one ten-minute medium again and again, so the
// media stay in the page cache and the plain read reads the same bytes from memory. The signal is
// speech-like everywhere the voice analysis looks: syllables of a gliding sawtooth over a -50 dBFS noise
// bed, with a 1.6 s pause every five seconds. BRISOLETTE_BENCH_HOURS scales the six-hour sessions (and the
// one-hour ones by a sixth).

#include "AutopilotCore/Analysis/AcousticCutAnalyzer.hpp"
#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "AutopilotCore/Analysis/PauseAnalyzer.hpp"
#include "AutopilotCore/Analysis/SilenceAnalyzer.hpp"
#include "AutopilotCore/Analysis/SpeakerAnalysis.hpp"
#include "Base/UUID.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "PodcastCore/Cleanup/SilenceStripping.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using namespace PodcastCore;

// Times the filler, pause, silence, speaker and word-cut analyses on synthetic sessions, some of
// them against a yardstick: a plain read, ffmpeg, or the same analysis done in full. Four
// ten-minute voice files are written on first use and shared, and sessions of a chosen length are
// made by laying clips of them end to end. Sessions are built before the timed loop. The re-plan
// benchmarks also measure beforehand, so that their loop holds the planning alone. The media
// folder is removed when the process ends.
constexpr std::int64_t hour = 3600LL * 48000;
constexpr std::int64_t mediumFrames = 600LL * 48000;

// Fractions are allowed; text that is no number counts as 0 hours.
double sessionHours() {
    const char* hours = std::getenv("BRISOLETTE_BENCH_HOURS");
    return hours ? std::atof(hours) : 6.0;
}

// Owns the folder and the ids of its files: assets[t] stands for voice t, a pairing that session()
// relies on.
struct Media {
    std::filesystem::path root;
    std::vector<Base::UUID> assets;

    Media() {
        const char* tmp = std::getenv("TMPDIR");
        root = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
               ("speech-bench-" + Base::UUID::random().text());
        std::filesystem::create_directories(root / "Media");
        std::mt19937 random(7);
        // 0.00316 is 10^(-50/20), so the standard deviation puts the RMS of the bed at -50 dBFS.
        std::normal_distribution<float> noise(0.0F, 0.00316F);
        std::vector<float> block(48000);
        for (int t = 0; t < 4; ++t) {
            const std::string name = "voice" + std::to_string(t) + ".f32";
            std::ofstream out(root / "Media" / name, std::ios::binary);
            // Carried across blocks, since the pitch glides: restarting it in each block would put
            // a jump into the sawtooth every second.
            double phase = 0;
            for (std::int64_t done = 0; done < mediumFrames; done += 48000) {
                for (size_t i = 0; i < block.size(); ++i) {
                    const std::int64_t f = done + static_cast<std::int64_t>(i);
                    // Speakers take turns of five seconds; each turn ends in a pause of 1.6 s.
                    const std::int64_t inTurn = (f + t * 240000) % (4 * 240000);
                    // A turn is 163,200 frames of speech (3.4 s) and 76,800 of pause. The shift by
                    // t lets one track talk at a time, in the order 0, 3, 2, 1. A full round lasts
                    // 20 s and the medium holds exactly 30 of them, so the pattern runs on
                    // unbroken where the medium repeats.
                    const bool talking = inTurn < 240000 - 76800;
                    // Half a sine over 0.2 s, zero at both ends. The 3.4 s of speech hold exactly
                    // 17 syllables, so a turn starts and stops at zero without a click.
                    const double syllable = std::sin(M_PI * static_cast<double>(f % 9600) / 9600.0);
                    // Adds one frame's share of a cycle at a pitch between 80 and 140 Hz, which
                    // swings once in about 6.3 s.
                    phase += (110.0 + 30.0 * std::sin(static_cast<double>(f) / 48000.0)) / 48000.0;
                    // The fraction of the phase, stretched from 0..1 to -1..1.
                    const double saw = 2 * (phase - std::floor(phase)) - 1;
                    // The noise runs through the pauses too, so they are quiet but not digital
                    // silence. The speech peaks at 0.2, about -14 dBFS.
                    block[i] = noise(random) + (talking ? static_cast<float>(0.2 * syllable * saw) : 0.0F);
                }
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(block.size() * 4));
            }
            assets.push_back(Base::UUID::random());
        }
    }
    ~Media() { std::filesystem::remove_all(root); }

    // A session of `tracks` mono tracks of `frames` frames each, the medium repeated.
    Session session(int tracks, std::int64_t frames) const {
        // Takes at most four tracks, as track t plays asset t. All four assets are listed even if
        // fewer tracks use them.
        Session s;
        std::vector<AudioAsset> list;
        for (int t = 0; t < 4; ++t)
            list.push_back(AudioAsset::make(assets[static_cast<size_t>(t)],
                                            "voice" + std::to_string(t) + ".f32", "Stimme", mediumFrames, 1,
                                            {}));
        s.assets = list;
        std::vector<Track> all;
        for (int t = 0; t < tracks; ++t) {
            Track track = Track::make(Base::UUID::random(), "Spur " + std::to_string(t + 1), 0, 1, 0, 0, 0,
                                      false, false, false, 0);
            // The last clip is shortened to fit: 25 minutes give clips of 10, 10 and 5 minutes,
            // each from the start of the medium.
            std::vector<Clip> clips;
            for (std::int64_t start = 0; start < frames; start += mediumFrames)
                clips.push_back(Clip::make(Base::UUID::random(), assets[static_cast<size_t>(t)], "Clip",
                                           start, 0, std::min(mediumFrames, frames - start), 0, 0, 0));
            track.clips = clips;
            all.push_back(track);
        }
        s.tracks = all;
        return s;
    }
};

// A local static, so the files are written on the first call, by whichever benchmark comes first.
Media& media() {
    static Media m;
    return m;
}

// read(2) of every clip's source range into a 1 MiB buffer.
void plainRead(const Session& session, const std::filesystem::path& root) {
    std::vector<char> buffer(1 << 20);
    std::uint64_t sum = 0;
    for (const auto& track : session.tracks)
        for (const auto& clip : track.clips) {
            const int fd = ::open((root / "Media" / session.findAsset(clip.assetID)->filename).c_str(),
                                  O_RDONLY | O_CLOEXEC);
            // In bytes: a mono float frame has 4.
            std::int64_t left = clip.length * 4;
            ::lseek(fd, clip.offset * 4, SEEK_SET);
            while (left > 0) {
                // A short read just means another turn of the loop; the end of the file or an
                // error ends this clip.
                const ssize_t n = ::read(fd, buffer.data(), std::min<std::int64_t>(left, 1 << 20));
                if (n <= 0)
                    break;
                sum += static_cast<unsigned char>(buffer[0]);
                left -= n;
            }
            ::close(fd);
        }
    // Keeps the compiler from dropping the sum, and with it the reason for touching the buffer.
    benchmark::DoNotOptimize(sum);
}

// Six hours is the default only: with BRISOLETTE_BENCH_HOURS=3 this is three hours and
// oneHourFrames() half an hour.
std::int64_t sixHourFrames() {
    return static_cast<std::int64_t>(sessionHours() * static_cast<double>(hour));
}
std::int64_t oneHourFrames() {
    return sixHourFrames() / 6;
}

void BM_FillerMeasureOneHourTwoTracks(benchmark::State& state) {
    const Session session = media().session(2, oneHourFrames());
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        auto m = AutopilotCore::FillerAnalyzer::measure(session, FillerSettings{}, media().root, "de-DE",
                                                        nullptr, cancel, {});
        benchmark::DoNotOptimize(m);
    }
    // Seconds of audio over all passes, which the library divides by the CPU time it measured, as
    // neither real nor manual time is requested. An hour of audio in 10 s gives 360. The length is
    // that of the session, not multiplied by its two tracks.
    state.counters["realTimeFactor"] = benchmark::Counter(static_cast<double>(oneHourFrames()) / 48000.0 *
                                                              static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

// The filler preview's two roads on one four-track session of half the bench hours (three hours by
// default): a fresh measurement, and the re-plan a changed removal value costs (the plan from the kept
// measurement, as the preview does on the main thread).
void BM_FillerFreshMeasurementFourTracks(benchmark::State& state) {
    const Session session = media().session(4, sixHourFrames() / 2);
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        auto m = AutopilotCore::FillerAnalyzer::measure(session, FillerSettings{}, media().root, "de-DE",
                                                        nullptr, cancel, {});
        benchmark::DoNotOptimize(m);
    }
}

void BM_FillerReplanFourTracks(benchmark::State& state) {
    const Session session = media().session(4, sixHourFrames() / 2);
    AutopilotCore::PipelineCancellation cancel;
    // Taken once with default settings, outside the loop; the passes below plan from it without
    // touching the audio.
    const auto measurement = AutopilotCore::FillerAnalyzer::measure(session, FillerSettings{}, media().root,
                                                                    "de-DE", nullptr, cancel, {});
    FillerSettings settings;
    int i = 0;
    for (auto _ : state) {
        // Walks the indices 0, 1, 2, 0 and so on, so that each pass plans with another sensitivity
        // than the one before.
        settings.sensitivity = allSensitivities()[static_cast<size_t>(i++ % 3)];
        auto plan = PodcastCore::FillerDetection::plan(measurement, settings);
        benchmark::DoNotOptimize(plan);
    }
}

// The voice-frame analysis alone on one track's work file, to give its share of the measurement.
void BM_FillerVoiceFramesOneHourOneTrack(benchmark::State& state) {
    const Session session = media().session(1, oneHourFrames());
    AutopilotCore::PipelineCancellation cancel;
    const auto file = media().root / "work.f32";
    AutopilotCore::TrackLevelMeter::Sources sources(session, media().root);
    // Clears a leftover work file; a missing one is no error.
    std::filesystem::remove(file);
    // Done before the loop, so that rendering is not counted. The returned sample count goes on to
    // features() with the file.
    const auto samples = AutopilotCore::FillerAnalyzer::render(session.tracks[0], 0, oneHourFrames(), sources,
                                                               file, cancel, {});
    // Rounds up, so that a partial last block of 480 frames counts: one hour gives 360,000 blocks,
    // and one frame more gives 360,001.
    const int blocks = static_cast<int>((oneHourFrames() + 479) / 480);
    for (auto _ : state) {
        auto voice = AutopilotCore::FillerAnalyzer::features(file, samples, blocks, cancel, {});
        benchmark::DoNotOptimize(voice);
    }
    std::filesystem::remove(file);
}

void BM_PauseSixHoursFourTracks(benchmark::State& state) {
    const Session session = media().session(4, sixHourFrames());
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        auto r = AutopilotCore::PauseAnalyzer::run(session, PauseSettings{}, media().root, cancel, {});
        benchmark::DoNotOptimize(r);
    }
}

void BM_SilenceSixHoursFourTracks(benchmark::State& state) {
    const Session session = media().session(4, sixHourFrames());
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        // The measurement alone; the one-hour benchmark below also times the plan.
        auto m =
            AutopilotCore::SilenceAnalyzer::measure(session, SilenceSettings{}, media().root, cancel, {});
        benchmark::DoNotOptimize(m);
    }
}

// Silence detection of one track of an hour (one clip, measured and planned at -35 dB and 0.5 s without
// rolls) against ffmpeg's silencedetect over the same file, both warm. The counters: the plan's removals and ffmpeg's silences.
PodcastCore::SilenceSettings silencedetectSettings() {
    PodcastCore::SilenceSettings settings;
    // The threshold and duration also stand as text in the ffmpeg command below. Both places must
    // change together, or the two counters no longer describe the same search.
    settings.thresholdDB = -35;
    settings.minimumSilenceSeconds = 0.5;
    settings.preRollSeconds = 0;
    settings.postRollSeconds = 0;
    return settings;
}

// The first medium written six times into one file (its DC offset is measured over the whole hour, as a real
// recording's is), and a session of one track with one clip of it.
struct HourMedium {
    Base::UUID asset = Base::UUID::random();
    // Rounded down to whole media, since the file is made of complete copies: a nominal hour of 15
    // minutes becomes 10, and anything under ten minutes becomes 0.
    std::int64_t frames = oneHourFrames() / mediumFrames * mediumFrames;
    HourMedium() {
        // Calling media() here makes sure voice0.f32 has been written. The new file lies in the
        // same folder and is removed with it.
        std::ifstream in(media().root / "Media" / "voice0.f32", std::ios::binary);
        // The extra parentheses around the first iterator keep this line from being read as a
        // function declaration.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream out(media().root / "Media" / "hour0.f32", std::ios::binary);
        for (std::int64_t done = 0; done < frames; done += mediumFrames)
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    Session session() const {
        Session s;
        s.assets = {AudioAsset::make(asset, "hour0.f32", "Stimme", frames, 1, {})};
        Track track = Track::make(Base::UUID::random(), "Spur 1", 0, 1, 0, 0, 0, false, false, false, 0);
        track.clips = {Clip::make(Base::UUID::random(), asset, "Clip", 0, 0, frames, 0, 0, 0)};
        s.tracks = {track};
        return s;
    }
};

// The constructor calls media(), so that static is complete before this one and is destroyed after
// it.
const HourMedium& hourMedium() {
    static HourMedium m;
    return m;
}

void BM_SilenceOneHourOneTrack(benchmark::State& state) {
    const Session session = hourMedium().session();
    AutopilotCore::PipelineCancellation cancel;
    const auto settings = silencedetectSettings();
    std::size_t removals = 0;
    for (auto _ : state) {
        // Measurement and plan are both timed, because ffmpeg also goes from samples to finished
        // silences in one run.
        const auto m = AutopilotCore::SilenceAnalyzer::measure(session, settings, media().root, cancel, {});
        removals = PodcastCore::SilenceDetection::plan(m, settings).tracks.at(0).removals.size();
    }
    state.counters["removals"] = static_cast<double>(removals);
}

void BM_SilencedetectOneHourOneTrack(benchmark::State& state) {
    const std::string command =
        "ffmpeg -hide_banner -nostats -f f32le -ar 48000 -ac 1 -i " +
        (media().root / "Media" / "hour0.f32").string() +
        " -af silencedetect=noise=-35dB:duration=0.5 -f null - 2>&1";
    // hourMedium() is called below just for its file: when a filter selects this benchmark alone,
    // nothing else has written hour0.f32.
    std::size_t silences = 0;
    (void)hourMedium();
    for (auto _ : state) {
        // Started before popen, so that launching ffmpeg counts. The work happens in a child
        // process, which this process's CPU time does not show; hence the manual time.
        const auto start = std::chrono::steady_clock::now();
        FILE* out = ::popen(command.c_str(), "r");
        if (out == nullptr) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        // Reset in each pass, so the counter reports one run and not the sum of three.
        silences = 0;
        char line[512];
        // silencedetect writes to the log on standard error, which the command redirects into the
        // pipe. Counting the ends alone counts each finished silence once. Reading until the pipe
        // closes lets ffmpeg finish before pclose collects its status.
        while (std::fgets(line, sizeof line, out) != nullptr)
            silences += std::string_view(line).find("silence_end") != std::string_view::npos ? 1 : 0;
        // Nonzero also when the shell cannot find ffmpeg.
        if (::pclose(out) != 0)
            state.SkipWithError("ffmpeg failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["silences"] = static_cast<double>(silences);
}

// The floor for the pause and silence benchmarks on the same kind of session: what reading the
// bytes costs by itself.
void BM_PlainReadSixHoursFourTracks(benchmark::State& state) {
    const Session session = media().session(4, sixHourFrames());
    for (auto _ : state)
        plainRead(session, media().root);
}

void BM_SpeakerSixHoursThreeTracks(benchmark::State& state) {
    Session session = media().session(3, sixHourFrames());
    // session() leaves the video part at its default, so it is borrowed from the podcast template.
    session.video = Session::podcast().video;
    SpeakerFollowSettings settings;
    // Links track t to camera t + 1, as cameras count from 1.
    for (int t = 0; t < 3; ++t)
        settings.links.push_back({session.tracks[static_cast<size_t>(t)].id, t + 1});
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        auto windows = AutopilotCore::SpeakerAnalysis::levels(session, settings, media().root, cancel, {});
        benchmark::DoNotOptimize(windows);
    }
}

// A threshold change of speaker follow with the level windows kept, against the full analysis (levels and
// plan) of the same two-hour, three-microphone session in the same run; the counters hold both and their
// ratio.
void BM_SpeakerThresholdChangeTwoHoursThreeTracks(benchmark::State& state) {
    Session session = media().session(3, sixHourFrames() / 3);
    session.video = Session::podcast().video;
    SpeakerFollowSettings settings;
    for (int t = 0; t < 3; ++t)
        settings.links.push_back({session.tracks[static_cast<size_t>(t)].id, t + 1});
    AutopilotCore::PipelineCancellation cancel;
    using Clock = std::chrono::steady_clock;
    // The full analysis is timed by hand, once and ahead of the loop, and leaves behind the
    // windows that the loop plans from.
    const auto started = Clock::now();
    const auto windows = AutopilotCore::SpeakerAnalysis::levels(session, settings, media().root, cancel, {});
    benchmark::DoNotOptimize(SpeakerFollowing::plan(windows, settings, session.video.frameRate));
    const double full = std::chrono::duration<double>(Clock::now() - started).count();
    double replans = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        // Alternates between two values, so each pass is a real change of the threshold.
        settings.thresholdDB = count % 2 == 0 ? -40 : -36;
        // A clock of its own around the plan keeps the loop's other work out of replan_ms.
        const auto begun = Clock::now();
        auto plan = SpeakerFollowing::plan(windows, settings, session.video.frameRate);
        replans += std::chrono::duration<double>(Clock::now() - begun).count();
        benchmark::DoNotOptimize(plan);
        ++count;
    }
    // The lower bound of 1 avoids a division by zero if no pass ran.
    const double replan = replans / static_cast<double>(std::max<std::int64_t>(count, 1));
    state.counters["full_ms"] = full * 1000;
    state.counters["replan_ms"] = replan * 1000;
    // How many times cheaper the re-plan is: 2,000 ms in full against 5 ms gives 400. It stays 0
    // if the clock saw no time pass.
    state.counters["ratio"] = replan > 0 ? full / replan : 0;
}

// The assistant preview's road for the same change: the whole outcome (settings checked against the session,
// the cuts planned and written into a copy of it, the shots described) on kept windows, against the full
// analysis and outcome, with every camera holding a movie for the whole session.
void BM_SpeakerPreviewReplanTwoHoursThreeTracks(benchmark::State& state) {
    Session session = media().session(3, sixHourFrames() / 3);
    session.video = Session::podcast().video;
    session.video.enabled = true;
    // Read once the tracks are in place, so that each movie spans the whole session.
    const std::int64_t length = session.duration();
    SpeakerFollowSettings settings;
    for (int t = 0; t < 3; ++t) {
        settings.links.push_back({session.tracks[static_cast<size_t>(t)].id, t + 1});
        const VideoAsset movie = VideoAsset::make(Base::UUID::random(), "camera" + std::to_string(t) + ".mp4",
                                                  "Kamera", length, 1, 1920, 1080, 25);
        // The asset and the clip belong together: the clip refers to the movie by its id and sits
        // on camera t + 1, the number the link above uses.
        session.video.assets.push_back(movie);
        session.video.clips.push_back(
            VideoClip::make(Base::UUID::random(), movie.id, "Kamera", 0, 0, length, t + 1));
    }
    AutopilotCore::PipelineCancellation cancel;
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto windows = AutopilotCore::SpeakerAnalysis::levels(session, settings, media().root, cancel, {});
    // The reference includes the outcome, so that full and re-plan differ just by the level
    // analysis.
    benchmark::DoNotOptimize(SpeakerFollowing::outcome(windows, settings, session));
    const double full = std::chrono::duration<double>(Clock::now() - started).count();
    double replans = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        settings.thresholdDB = count % 2 == 0 ? -40 : -36;
        const auto begun = Clock::now();
        auto outcome = SpeakerFollowing::outcome(windows, settings, session);
        replans += std::chrono::duration<double>(Clock::now() - begun).count();
        benchmark::DoNotOptimize(outcome);
        ++count;
    }
    const double replan = replans / static_cast<double>(std::max<std::int64_t>(count, 1));
    state.counters["full_ms"] = full * 1000;
    state.counters["replan_ms"] = replan * 1000;
    state.counters["ratio"] = replan > 0 ? full / replan : 0;
}

// 5,000 one-word cut wishes over a one-hour session of four tracks, every track transcribed.
void BM_AcousticCutFiveThousandWishes(benchmark::State& state) {
    Session session = media().session(4, oneHourFrames());
    std::vector<AssetTranscript> transcripts;
    for (int t = 0; t < 4; ++t) {
        std::vector<TranscriptWord> words;
        // Words of 0.2 s with gaps of 0.2 s, from 0.5 s on. The bound keeps the last word inside
        // the medium, which gives 1,499 words per transcript.
        for (std::int64_t at = 24000; at + 9600 < mediumFrames; at += 19200)
            words.push_back({Base::UUID::random(), "Wort", at, at + 9600, 0.9});
        transcripts.push_back(AssetTranscript::make(session.assets[static_cast<size_t>(t)].id, "Test",
                                                    "de-DE", words, false, {}, std::nullopt));
    }
    // Has to come before the calls to tokens(), which get their words through the session.
    session.sourceTranscripts = transcripts;
    const auto tokens = TranscriptEdits::tokens(session, session.tracks[0].id);
    std::vector<TranscriptToken> all;
    std::vector<Base::UUID> ids;
    for (const auto& track : session.tracks) {
        ids.push_back(track.id);
        for (const auto& t : TranscriptEdits::tokens(session, track.id))
            all.push_back(t);
    }
    WordCutPlan plan;
    // The manifest covers all four tracks, although the wishes come from the first alone. The plan
    // takes over the manifest's export id, so the two match.
    plan.manifest = WordManifest::make(session, ids, all);
    plan.exportID = plan.manifest.exportID;
    // A short session may have fewer tokens than 5,000; then all of them become wishes, and the
    // counter at the end shows the true number.
    for (size_t i = 0; i < 5000 && i < tokens.size(); ++i) {
        WordCutProposal p;
        p.id = Base::UUID::random();
        p.trackID = tokens[i].trackID;
        p.start = tokens[i].start;
        p.end = tokens[i].end;
        p.text = tokens[i].text;
        p.tokens = {tokens[i]};
        plan.proposals.push_back(p);
    }
    CustomerRevision revision;
    revision.id = Base::UUID::random();
    revision.created = Base::Date::now();
    // Must be read before the next statement moves the plan away.
    revision.selected = plan.defaultSelection();
    revision.documents = {CustomerWordDocument::make("Kunde.docx", std::move(plan))};
    AutopilotCore::PipelineCancellation cancel;
    for (auto _ : state) {
        auto review = AutopilotCore::AcousticCutAnalyzer::analyze(revision, session, media().root, cancel);
        benchmark::DoNotOptimize(review);
    }
    state.counters["wishes"] = static_cast<double>(revision.proposals().size());
}

} // namespace

BENCHMARK(BM_FillerMeasureOneHourTwoTracks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FillerFreshMeasurementFourTracks)->Unit(benchmark::kMillisecond)->Iterations(1);
// No fixed count here: planning is short, so the library picks the number of passes itself.
BENCHMARK(BM_FillerReplanFourTracks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillerVoiceFramesOneHourOneTrack)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PauseSixHoursFourTracks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SilenceSixHoursFourTracks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SilenceOneHourOneTrack)->Unit(benchmark::kMillisecond)->Iterations(3);
// UseManualTime makes the library report the times set in the loop.
BENCHMARK(BM_SilencedetectOneHourOneTrack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PlainReadSixHoursFourTracks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SpeakerSixHoursThreeTracks)->Unit(benchmark::kMillisecond)->Iterations(1);
// An even count, so both thresholds are planned ten times each.
BENCHMARK(BM_SpeakerThresholdChangeTwoHoursThreeTracks)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SpeakerPreviewReplanTwoHoursThreeTracks)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AcousticCutFiveThousandWishes)->Unit(benchmark::kMillisecond)->Iterations(1);
