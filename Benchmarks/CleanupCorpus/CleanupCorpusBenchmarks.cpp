// Filler analysis of the long cleanup corpus: by sound alone on 2 × 30 minutes (real-time factor on one
// core), and with pocketsphinx word protection, split into the recognizer's own time and the rest.
// long-corpus.sh makes the corpus folders and names them in BRISOLETTE_CLEANUP_CORPUS and
// BRISOLETTE_CLEANUP_ENGLISH.

#include "AutopilotCore/Analysis/FillerAnalyzer.hpp"
#include "Base/UUID.hpp"
#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "PodcastCore/Cleanup/FillerWords.hpp"
#include "Support/CleanupCorpus.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace {

using Clock = std::chrono::steady_clock;

// A recording session built from a corpus folder, with its audio copied into a temporary folder
// that the destructor removes. Each benchmark keeps its own as a function static, so copying
// happens once, before the timed loop, and the files stay in place until the program exits.
struct Studio {
    std::filesystem::path root;
    PodcastCore::Session session;
    // Audio length summed over all tracks, not the length of the session: two tracks of 30 minutes
    // give 3,600.
    double seconds = 0;

    explicit Studio(const char* variable) {
        // With the variable unset the constructor returns early and root stays empty. The
        // benchmarks test exactly that to skip themselves, so root must not be set before this
        // check.
        const char* folder = std::getenv(variable);
        if (folder == nullptr)
            return;
        const auto corpus = CleanupCorpus::read(folder);
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. The random UUID keeps the two studios, and
        // runs going on at the same time, in separate folders.
        root = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
               ("cleanup-bench-" + Base::UUID::random().text());
        std::filesystem::create_directories(root / "Media");
        session.tracks = std::vector<PodcastCore::Track>{};
        for (std::size_t t = 0; t < corpus.tracks.size(); ++t) {
            // File names count from 1 while t counts from 0, so the first track is track1.f32. The
            // copy throws if the corpus lacks that file.
            const std::string name = "track" + std::to_string(t + 1) + ".f32";
            std::filesystem::copy_file(std::filesystem::path(folder) / name, root / "Media" / name);
            const Base::UUID asset = Base::UUID::random();
            // The asset carries the name of the copy below Media, and the clip below refers to it
            // by the same UUID. Each track holds one clip that starts at 0 and spans all the
            // corpus frames, so the whole recording is analysed.
            session.assets.mutableItems().push_back(
                PodcastCore::AudioAsset::make(asset, name, name, corpus.frames(), 1, {}));
            session.tracks.mutableItems().push_back(
                PodcastCore::Track::make(Base::UUID::random(), "Sprecher " + std::to_string(t + 1), 0, 1, 0,
                                         0, 0, false, false, false, 0,
                                         {PodcastCore::Clip::make(Base::UUID::random(), asset, "Clip", 0, 0,
                                                                  corpus.frames(), 0, 0, 0)}));
        }
        seconds = static_cast<double>(corpus.frames()) / CleanupCorpus::rate *
                  static_cast<double>(corpus.tracks.size());
    }
    ~Studio() {
        // The overload with an error code does not throw, which matters in a destructor that runs
        // at program exit. An empty root means nothing was created, so nothing is removed.
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }
};

// Times the recognizer it passes the work files on to.
struct Timed final : AutopilotCore::FillerWordRecognizing {
    // Held by reference: the wrapped recognizer must outlive this object.
    AutopilotCore::FillerWordRecognizing& inner;
    double seconds = 0;
    explicit Timed(AutopilotCore::FillerWordRecognizing& r) : inner(r) {}
    std::optional<std::string> unavailable(const std::string& locale) override {
        return inner.unavailable(locale);
    }
    std::vector<AutopilotCore::FillerRecognizedWord>
    words(const std::filesystem::path& file, std::int64_t samples, const std::string& locale,
          const AutopilotCore::PipelineCancellation& cancel,
          const std::function<void(double)>& progress) override {
        const auto start = Clock::now();
        auto out = inner.words(file, samples, locale, cancel, progress);
        // Adds up over all calls and iterations and is never reset, so the reader has to divide by
        // the number of iterations.
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        return out;
    }
};

void BM_FillerBySoundTwoSpeakersThirtyMinutes(benchmark::State& state) {
    static Studio studio("BRISOLETTE_CLEANUP_CORPUS");
    if (studio.root.empty()) {
        state.SkipWithError("BRISOLETTE_CLEANUP_CORPUS is not set: run long-corpus.sh");
        return;
    }
    AutopilotCore::PipelineCancellation cancel;
    std::size_t candidates = 0;
    for (auto _ : state) {
        // The null recognizer leaves the analysis to sound alone. Measuring and planning both lie
        // inside the timed loop.
        const auto m = AutopilotCore::FillerAnalyzer::measure(studio.session, PodcastCore::FillerSettings{},
                                                              studio.root, "de-DE", nullptr, cancel, {});
        candidates = PodcastCore::FillerDetection::plan(m, PodcastCore::FillerSettings{}).candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["audio_s"] = studio.seconds;
    // A rate counter is divided by the elapsed time, which is wall time here because of
    // UseRealTime. With 3,600 s of audio, one iteration and 10 s of run time it shows 360.
    state.counters["realtime_x"] = benchmark::Counter(
        studio.seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["candidates"] = static_cast<double>(candidates);
}

void BM_FillerWithPocketsphinx(benchmark::State& state) {
    static Studio studio("BRISOLETTE_CLEANUP_ENGLISH");
    if (studio.root.empty()) {
        state.SkipWithError("BRISOLETTE_CLEANUP_ENGLISH is not set: run long-corpus.sh");
        return;
    }
    // No whisper model in its folder, so English is heard by pocketsphinx whatever this machine has installed.
    Platform::LocalFillerWordRecognizer::Options o;
    // Studio creates only Media below its root, so this path names a folder that does not exist.
    o.modelFolder = studio.root / "no-models";
    Platform::LocalFillerWordRecognizer sphinx(o);
    Timed timed(sphinx);
    AutopilotCore::PipelineCancellation cancel;
    double total = 0;
    for (auto _ : state) {
        // A clock of its own, because the total must be in the same unit and over the same
        // iterations as the recognizer's seconds to be subtracted from them.
        const auto start = Clock::now();
        const auto m = AutopilotCore::FillerAnalyzer::measure(studio.session, PodcastCore::FillerSettings{},
                                                              studio.root, "en-US", &timed, cancel, {});
        benchmark::DoNotOptimize(PodcastCore::FillerDetection::plan(m, PodcastCore::FillerSettings{}));
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["audio_s"] = studio.seconds;
    state.counters["recognizer_s"] = timed.seconds / n;
    // Everything outside the recognizer: sound analysis and planning. A total of 12 s with 10 s in
    // the recognizer over one iteration gives recognizer_s 10 and rest_s 2.
    state.counters["rest_s"] = (total - timed.seconds) / n;
    state.counters["rest_share"] = total > 0 ? (total - timed.seconds) / timed.seconds : 0;
}

} // namespace

// One iteration is one full pass over the corpus. Without UseRealTime the rate counter above would
// be based on CPU time.
BENCHMARK(BM_FillerBySoundTwoSpeakersThirtyMinutes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_FillerWithPocketsphinx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
