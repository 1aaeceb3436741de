// Word documents of the largest transcripts: our writer against LibreOffice converting the same words from
// plain text to DOCX, in the same run.

#include "Base/Date.hpp"
#include "PodcastCore/Transcript/TranscriptTextExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

using namespace PodcastCore;

namespace {

const Base::Date date = Base::Date::fromUnix(1767225600);

void BM_ReadableTranscript200k(benchmark::State& state) {
    auto s = WordDocumentFixtures::manyWords(200000);
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptWordExport::document(s.session, s.trackA, date, false));
}

// The most words an edit file of these words takes (the 40 MiB manifest limit).
void BM_LargestEditFile(benchmark::State& state) {
    auto s = WordDocumentFixtures::manyWords(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptWordExport::document(s.session, s.trackA, date, true));
}

// The peer: soffice turning the plain-text export of the same words into a DOCX (profile made beforehand).
void BM_LibreOfficeTextToDocx(benchmark::State& state) {
    auto s = WordDocumentFixtures::manyWords(static_cast<std::size_t>(state.range(0)));
    TestSupport::TempFolder dir("wordbench");
    TestSupport::writeFile(dir / "t.txt", TranscriptTextExport::document(s.session, s.trackA));
    std::string command = "cd " + dir.path + " && HOME=" + dir.path +
                          " soffice --headless --norestore -env:UserInstallation=file://" + dir.path +
                          "/profile --convert-to docx --outdir " + dir.path + " t.txt >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("soffice failed");
        return;
    }
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("soffice failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}

} // namespace

BENCHMARK(BM_ReadableTranscript200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestEditFile)->Arg(67000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibreOfficeTextToDocx)
    ->Arg(200000)
    ->Arg(67000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
