// The chunked local speech engine over a 10-minute espeak-ng recording, with pocketsphinx and with the
// generated tiny whisper.cpp model through the helper, each against the same recogniser called once on the
// whole file in the same run: the cost of chunking (and of the helper's per-window round trips). Counters:
// rtf = processing time / audio time. BRISOLETTE_BENCH_MINUTES sets the length (default 10). A
// user-installed model (BRISOLETTE_WHISPER_MODEL, or the first one in the model folder) is measured too, on a
// German recording of the same shape, since the studio asks whisper for German: English speech asked as
// German makes windows heard alone drift between the languages and repeat phrases, which times the model's
// confusion instead of the road.
// BRISOLETTE_BENCH_WORDS names a file that gets the last chunked run's words, one a line, to set against
// a peer's text.

#include "Platform/Speech/LocalFillerWordRecognizer.hpp"
#include "Platform/Speech/LocalSpeechEngine.hpp"
#include "Platform/Speech/Recognizers.hpp"
#include "Support/TestPaths.hpp"
#include "Support/TinyWhisperModel.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace Platform;

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

struct Recording {
    fs::path dir, f32, wav, model;
    std::int64_t frames = 0;

    Recording(const std::string& folder, const std::string& voice, const std::string& first,
              const std::string& second) {
        const char* tmp = std::getenv("TMPDIR");
        dir = fs::path(tmp && *tmp ? tmp : "/tmp") / folder;
        fs::create_directories(dir);
        const char* m = std::getenv("BRISOLETTE_BENCH_MINUTES");
        const double minutes = m ? std::atof(m) : 10.0;
        const std::string d = dir.string();
        // Two sentences with pauses, repeated to the length asked for.
        run("espeak-ng -v " + voice + " -w " + d + "/a.wav \"" + first + "\"");
        run("espeak-ng -v " + voice + " -w " + d + "/b.wav \"" + second + "\"");
        run("sox " + d + "/a.wav " + d + "/a2.wav pad 0.5 2");
        run("sox " + d + "/b.wav " + d + "/b2.wav pad 0 3");
        run("sox " + d + "/a2.wav " + d + "/b2.wav " + d + "/ab.wav");
        run("sox " + d + "/ab.wav " + d + "/long.wav rate -v 48000 repeat " +
            std::to_string(static_cast<int>(minutes * 60 / 12) + 1) + " trim 0 " +
            std::to_string(minutes * 60) + " norm -2");
        f32 = dir / "long.f32";
        wav = dir / "long16.wav";
        run("sox " + d + "/long.wav -t raw -e floating-point -b 32 -c 1 " + f32.string());
        run("sox " + d + "/long.wav -b 16 -e signed-integer " + wav.string());
        frames = static_cast<std::int64_t>(fs::file_size(f32) / 4);
        model = dir / "tiny.bin";
        TestSupport::TinyWhisperModel().write(model);
    }
    double seconds() const { return static_cast<double>(frames) / 48000.0; }
};

const Recording& recording() {
    static Recording r("speech-bench", "en-us",
                       "the weather is very nice today and we are going to the mountains tomorrow morning",
                       "please call me when you are back home so that we can talk about the next show");
    return r;
}
const Recording& germanRecording() {
    static Recording r("speech-bench-de", "de",
                       "das Wetter ist heute sehr schön und wir fahren morgen früh in die Berge",
                       "bitte ruf mich an wenn du wieder zu Hause bist damit wir über die nächste Sendung "
                       "sprechen können");
    return r;
}

LocalSpeechEngine::Options options(LocalSpeechEngine::Recognizer recognizer, const fs::path& model) {
    LocalSpeechEngine::Options o;
    o.recognizer = recognizer;
    o.whisperModel = model;
    o.deadline = 600;
    return o;
}

void chunked(benchmark::State& state, LocalSpeechEngine::Recognizer recognizer, const fs::path& model,
             const Recording& r = recording()) {
    LocalSpeechEngine engine(options(recognizer, model));
    AutopilotCore::PipelineCancellation cancel;
    std::vector<PodcastCore::TranscriptWord> heard;
    size_t reports = 0;
    std::string failure;
    for (auto _ : state) {
        try {
            heard = engine
                        .transcribeWithReport(
                            {{},
                             "A",
                             r.f32,
                             recognizer == LocalSpeechEngine::Recognizer::whisper ? "de-DE" : "en-US",
                             r.frames},
                            cancel, [&](double) { ++reports; })
                        .words;
        } catch (const std::exception& e) {
            failure = e.what(); // random weights may hear nothing: the run still did all its windows
        }
    }
    const size_t words = heard.size();
    if (const char* out = std::getenv("BRISOLETTE_BENCH_WORDS"); out && *out) {
        std::ofstream file(out);
        for (const auto& w : heard)
            file << w.text << '\n';
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * r.seconds(),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["words"] = static_cast<double>(words);
    // One per chunk; a chunk retried in pieces adds one per piece and one more for itself.
    state.counters["reports"] = static_cast<double>(reports);
    if (!failure.empty())
        state.SetLabel(failure.substr(0, 80));
}

void whole(benchmark::State& state, LocalSpeechEngine::Recognizer recognizer, const fs::path& model) {
    const auto& r = recording();
    AutopilotCore::PipelineCancellation cancel;
    size_t segments = 0;
    for (auto _ : state) {
        auto recognizerOnce =
            recognizer == LocalSpeechEngine::Recognizer::pocketsphinx
                ? SpeechRecognizers::pocketsphinx("/usr/share/pocketsphinx/model/en-us", 3600)
                : SpeechRecognizers::whisperHelper(options(recognizer, model).helper, model, 3600);
        segments =
            recognizerOnce
                ->recognize(r.wav, recognizer == LocalSpeechEngine::Recognizer::whisper ? "de-DE" : "en-US",
                            cancel)
                .size();
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * r.seconds(),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["words"] = static_cast<double>(segments);
}

void BM_PocketsphinxChunked(benchmark::State& s) {
    chunked(s, LocalSpeechEngine::Recognizer::pocketsphinx, {});
}
void BM_PocketsphinxWholeFile(benchmark::State& s) {
    whole(s, LocalSpeechEngine::Recognizer::pocketsphinx, {});
}
void BM_TinyWhisperChunked(benchmark::State& s) {
    chunked(s, LocalSpeechEngine::Recognizer::whisper, recording().model);
}
void BM_TinyWhisperWholeFile(benchmark::State& s) {
    whole(s, LocalSpeechEngine::Recognizer::whisper, recording().model);
}

std::optional<fs::path> userModel() {
    if (const char* chosen = std::getenv("BRISOLETTE_WHISPER_MODEL"); chosen && *chosen)
        return fs::path(chosen);
    LocalSpeechEngine::Options o;
    return LocalSpeechEngine(o).whisperModel("de-DE");
}
void BM_UserWhisperChunked(benchmark::State& s) {
    const auto model = userModel();
    if (!model || whisperModelProblem(*model, true)) {
        s.SkipWithError("kein installiertes whisper.cpp-Modell");
        for (auto _ : s) {
        }
        return;
    }
    chunked(s, LocalSpeechEngine::Recognizer::whisper, *model, germanRecording());
}

// The filler recognizer's resident memory over hours of sound without speech (two by default,
// BRISOLETTE_BENCH_SILENT_HOURS): a recogniser that hears nothing, so the feed runs its full lead and then
// one buffer a second; the peer is the work file itself, which an unbounded feed would end up holding.
// Anonymous resident memory: the mapped work file's pages are the file's, not the feed's.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::atol(line.c_str() + 8);
    return 0;
}
struct Deaf final : ChunkRecognizer {
    std::vector<SpeechSegment> recognize(const std::filesystem::path&, const std::string&,
                                         const AutopilotCore::PipelineCancellation& cancel) override {
        cancel.check();
        return {};
    }
};
void BM_FillerRecognizerWithoutSpeech(benchmark::State& s) {
    const char* hours = std::getenv("BRISOLETTE_BENCH_SILENT_HOURS");
    const double h = hours ? std::atof(hours) : 2.0;
    const auto samples = static_cast<std::int64_t>(h * 3600 * 16000);
    const auto dir = std::filesystem::temp_directory_path() / ("filler-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "noise.f32", std::ios::binary);
        std::vector<float> block(16000);
        std::uint32_t x = 1;
        for (std::int64_t done = 0; done < samples; done += 16000) {
            for (auto& v : block) {
                x = x * 1664525u + 1013904223u;
                v = static_cast<float>(static_cast<double>(x) / 4294967296.0 - 0.5) * 0.01f;
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 4));
        }
    }
    LocalFillerWordRecognizer::Options options;
    options.temporaryFolder = dir;
    options.recognizer = [](const std::string&) { return std::make_unique<Deaf>(); };
    const long before = residentKiB();
    long peak = before;
    for (auto _ : s) {
        LocalFillerWordRecognizer recognizer(options);
        AutopilotCore::PipelineCancellation cancel;
        std::atomic<bool> done{false};
        std::thread watch([&] {
            while (!done) {
                peak = std::max(peak, residentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        auto words = recognizer.words(dir / "noise.f32", samples, "en-US", cancel, {});
        done = true;
        watch.join();
        benchmark::DoNotOptimize(words);
    }
    std::filesystem::remove_all(dir);
    s.counters["growthMiB"] = static_cast<double>(peak - before) / 1024.0;
    s.counters["peerMiB"] = static_cast<double>(samples) * 4 / 1048576.0;
}

BENCHMARK(BM_PocketsphinxChunked)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PocketsphinxWholeFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TinyWhisperChunked)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TinyWhisperWholeFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UserWhisperChunked)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FillerRecognizerWithoutSpeech)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
