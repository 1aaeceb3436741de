// Reading and writing a large session document (about 48.6 MB: 200,000 transcript words, 10,000 clips
// and 200 waveforms of 1,024 points), and copying the session as undo does. Reading runs in place (what
// SessionDocument::decode does) and through the library's tree (the former reader), beside python3's
// json.load of the same file in the same run. Set BRISOLETTE_BENCH_DOCUMENT to a path to also write the
// document there, for comparing with other JSON readers. Writing is set beside python3's json.dumps of the
// same document (BM_PythonJSONDumps; the writer's row prints the ratio).

#include "Base/JSONCoding.hpp"
#include "PodcastCore/Session/SessionDocument.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <utility>

#include <unistd.h>

using namespace PodcastCore;

namespace {

const Session& largeSession() {
    static const Session session = [] {
        std::mt19937_64 random(42);
        auto id = [&] {
            Base::UUID u;
            for (auto& b : u.bytes)
                b = static_cast<std::uint8_t>(random());
            return u;
        };
        const char* words[] = {"und", "also", "Podcastfolge", "eigentlich", "ähm", "Gesprächspartnerin",
                               "wir"};
        Session s = Session::podcast();
        std::vector<AudioAsset> assets;
        for (int a = 0; a < 200; ++a) {
            std::vector<float> waveform(1024);
            for (std::size_t i = 0; i < waveform.size(); ++i)
                waveform[i] = std::fabs(std::sin(static_cast<float>(i) * 0.01f + static_cast<float>(a)));
            Base::UUID assetID = id();
            assets.push_back(AudioAsset::make(assetID, assetID.text() + ".f32",
                                              "Aufnahme " + std::to_string(a), 48000 * 3600, a % 2 ? 2 : 1,
                                              std::move(waveform)));
        }
        auto tracks = s.tracks.items();
        for (int c = 0; c < 10000; ++c) {
            const AudioAsset& asset = assets[static_cast<std::size_t>(c % 200)];
            Clip clip = Clip::make(id(), asset.id, "Aufnahme " + std::to_string(c), 48000LL * c, 480, 47000,
                                   240, 240, -1.5);
            tracks[static_cast<std::size_t>(c % 8)].clips.push_back(std::move(clip));
        }
        s.tracks = std::move(tracks);
        std::vector<AssetTranscript> transcripts;
        for (int t = 0; t < 8; ++t) {
            std::vector<TranscriptWord> list;
            for (int w = 0; w < 25000; ++w)
                list.push_back(TranscriptWord{id(), words[static_cast<std::size_t>(w) % 7], 7200LL * w,
                                              7200LL * w + 6000, 0.5 + 0.5 * ((w % 97) / 97.0)});
            transcripts.push_back(AssetTranscript::make(assets[static_cast<std::size_t>(t)].id, "lokal",
                                                        "de-DE", std::move(list), false, {}, std::nullopt));
        }
        s.assets = std::move(assets);
        s.sourceTranscripts = std::move(transcripts);
        return s;
    }();
    return session;
}

const std::string& largeDocument() {
    static const std::string text = [] {
        std::string t = SessionDocument::encode(largeSession());
        if (const char* path = std::getenv("BRISOLETTE_BENCH_DOCUMENT"))
            std::ofstream(path, std::ios::binary) << t;
        return t;
    }();
    return text;
}

Session decodeThroughTree(const std::string& text) {
    const Base::JSON::Document doc = Base::JSON::parse(text);
    return Session::fromJSON(doc.root());
}

// Both readers must agree on every value (every number converted alike) before either is timed.
const std::string& checkedDocument() {
    static const bool agreed = [] {
        const std::string& text = largeDocument();
        if (SessionDocument::decode(text) != decodeThroughTree(text) ||
            SessionDocument::decode(text) != largeSession()) {
            std::fprintf(stderr, "the readers disagree on the benchmark document\n");
            std::abort();
        }
        return true;
    }();
    (void)agreed;
    return largeDocument();
}

void BM_DecodeSessionDocument(benchmark::State& state) {
    const std::string& text = checkedDocument();
    for (auto _ : state) {
        Session s = SessionDocument::decode(text);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeSessionDocument)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DecodeSessionDocumentThroughTree(benchmark::State& state) {
    const std::string& text = checkedDocument();
    for (auto _ : state) {
        Session s = decodeThroughTree(text);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeSessionDocumentThroughTree)->Unit(benchmark::kMillisecond)->MinTime(2);

// Only the parse: the in-place check of the whole text (and its root), without building the records.
void BM_ParseSessionDocument(benchmark::State& state) {
    const std::string& text = checkedDocument();
    for (auto _ : state) {
        Base::JSON::TextDocument doc(text);
        benchmark::DoNotOptimize(&doc.root());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSessionDocument)->Unit(benchmark::kMillisecond)->MinTime(2);

// The library's tree of the whole text.
void BM_ParseSessionDocumentTree(benchmark::State& state) {
    const std::string& text = checkedDocument();
    for (auto _ : state) {
        auto doc = Base::JSON::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSessionDocumentTree)->Unit(benchmark::kMillisecond)->MinTime(2);

// The document as a file for python3, removed at exit.
const std::filesystem::path& documentFile() {
    struct File {
        std::filesystem::path path;
        ~File() { std::filesystem::remove(path); }
    };
    static const File file = [] {
        std::string name = (std::filesystem::temp_directory_path() / "session-benchmark-XXXXXX").string();
        const int fd = mkstemp(name.data());
        if (fd < 0)
            std::abort();
        close(fd);
        std::ofstream(name, std::ios::binary) << largeDocument();
        return File{name};
    }();
    return file.path;
}

// Runs a python3 script on the document, once per iteration, that prints its own wall and processor seconds
// (start-up excluded); the wall clock is the iteration's time. Returns the summed (wall, processor) seconds,
// or nothing after a failed run.
std::optional<std::pair<double, double>> timedPython(benchmark::State& state, const std::string& script,
                                                     const char* failure) {
    const std::string command = "/usr/bin/python3 -c '" + script + "' '" + documentFile().string() + "'";
    double total = 0;
    double cpu = 0;
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        std::array<char, 128> line{};
        const bool read = pipe != nullptr && std::fgets(line.data(), line.size(), pipe) != nullptr;
        if (pipe == nullptr || pclose(pipe) != 0 || !read) {
            state.SkipWithError(failure);
            return std::nullopt;
        }
        char* rest = nullptr;
        const double seconds = std::strtod(line.data(), &rest);
        state.SetIterationTime(seconds);
        total += seconds;
        cpu += std::strtod(rest, nullptr);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    return std::pair(total, cpu);
}

// python3's json.load of the same file, one load per process. "cpu_ms" is its processor time, to set beside
// the CPU column of the others on a busy machine.
void BM_PythonJSONLoad(benchmark::State& state) {
    if (timedPython(state,
                    "import json, sys, time\n"
                    "f = open(sys.argv[1], encoding=\"utf-8\")\n"
                    "t, c = time.perf_counter(), time.process_time()\n"
                    "json.load(f)\n"
                    "print(time.perf_counter() - t, time.process_time() - c)",
                    "/usr/bin/python3 did not load the document"))
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * largeDocument().size()));
}
BENCHMARK(BM_PythonJSONLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// python3's json.dumps of the loaded document in the writer's form (indent 2, UTF-8 kept), timed inside
// python without the load; the writer's row below prints its ratio to this one, of the wall clock and of
// processor time (steadier on a busy machine).
double pythonDumpsSeconds = 0;
double pythonDumpsCPUSeconds = 0;

void BM_PythonJSONDumps(benchmark::State& state) {
    const auto times = timedPython(state,
                                   "import json, sys, time\n"
                                   "d = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
                                   "t, c = time.perf_counter(), time.process_time()\n"
                                   "json.dumps(d, indent=2, ensure_ascii=False)\n"
                                   "print(time.perf_counter() - t, time.process_time() - c)",
                                   "/usr/bin/python3 did not write the document");
    if (times && state.iterations() > 0) {
        pythonDumpsSeconds = times->first / static_cast<double>(state.iterations());
        pythonDumpsCPUSeconds = times->second / static_cast<double>(state.iterations());
    }
}
BENCHMARK(BM_PythonJSONDumps)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// "x_python": python3's json.dumps time over this one's (wall clock both), "x_python_cpu" the same of
// processor time; no bound, figures to read.
void BM_EncodeSessionDocument(benchmark::State& state) {
    const Session& s = largeSession();
    {
        // The writer's text is the library's dump(2) of the same tree, to the byte, before it is timed.
        Base::JSON::Document tree;
        Base::JSON::encode(tree.root(), s);
        if (SessionDocument::encode(s) != tree.root().dump(2)) {
            std::fprintf(stderr, "the writer's text is not the library's on the benchmark document\n");
            std::abort();
        }
    }
    std::size_t size = 0;
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t startCPU = std::clock();
        std::string text = SessionDocument::encode(s);
        cpu += static_cast<double>(std::clock() - startCPU) / CLOCKS_PER_SEC;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    const auto n = static_cast<double>(state.iterations());
    if (pythonDumpsSeconds > 0 && seconds > 0)
        state.counters["x_python"] = pythonDumpsSeconds * n / seconds;
    if (pythonDumpsCPUSeconds > 0 && cpu > 0)
        state.counters["x_python_cpu"] = pythonDumpsCPUSeconds * n / cpu;
}
BENCHMARK(BM_EncodeSessionDocument)->Unit(benchmark::kMillisecond)->MinTime(2);

// The whole tree of the session (what Base::JSON::encode builds; encodeText writes long lists without one)
// built and dropped, and the text written from a built tree.
void BM_EncodeSessionTree(benchmark::State& state) {
    const Session& s = largeSession();
    for (auto _ : state) {
        Base::JSON::Document tree;
        Base::JSON::encode(tree.root(), s);
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_EncodeSessionTree)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_WriteSessionTree(benchmark::State& state) {
    Base::JSON::Document tree;
    Base::JSON::encode(tree.root(), largeSession());
    for (auto _ : state) {
        std::string text = Base::JSON::write(tree.root(), true);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_WriteSessionTree)->Unit(benchmark::kMillisecond)->MinTime(2);

// What undo pays for one snapshot.
void BM_CopySession(benchmark::State& state) {
    const Session& s = largeSession();
    for (auto _ : state) {
        Session copy = s;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySession)->Unit(benchmark::kMicrosecond);

// A copy followed by one clip edit: only the tracks are cloned.
void BM_CopySessionAndEditOneClip(benchmark::State& state) {
    const Session& s = largeSession();
    for (auto _ : state) {
        Session copy = s;
        copy.tracks[0].clips[0].gainDB += 1;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySessionAndEditOneClip)->Unit(benchmark::kMicrosecond);

// The cost without sharing: every large array cloned.
void BM_DeepCopySession(benchmark::State& state) {
    const Session& s = largeSession();
    for (auto _ : state) {
        Session copy = s;
        copy.assets.mutableItems();
        copy.tracks.mutableItems();
        copy.sourceTranscripts.mutableItems();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DeepCopySession)->Unit(benchmark::kMillisecond);

} // namespace
