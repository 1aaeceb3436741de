// Reading eight customer copies of the Word edit file of a two-hour transcript (20,000 words) as one
// customer round, against its peer in the same run: the same eight files read one after another without
// building the round. Each copy is the studio's export edited by the python word processor stand-in
// (struck words and comments, different in each copy).

#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace PodcastCore;
namespace fs = std::filesystem;

namespace {

struct Copies {
    Session session = WordDocumentFixtures::manyWords(20000).session;
    std::vector<std::string> files;

    Copies() {
        const fs::path folder = fs::temp_directory_path() / "korvel-word-import-benchmark";
        fs::create_directories(folder);
        const fs::path exported = folder / "export.docx";
        std::ofstream(exported, std::ios::binary)
            << TranscriptWordExport::document(session, std::nullopt, Base::Date::fromUnix(0), true);
        const std::string script = std::string(BRISOLETTE_SOURCE_DIR) +
                                   "/Tests/PodcastCoreTests/Transcript/Fixtures/edit_word_file.py";
        for (int i = 0; i < 8; ++i) {
            const fs::path out = folder / ("Kunde" + std::to_string(i) + ".docx");
            std::string ops = "manyComments:" + std::to_string(5 + i);
            for (int k = 0; k < 40; ++k)
                ops += " strike:" + std::to_string((k * 487 + i * 31) % 20000);
            const std::string command =
                "/usr/bin/python3 " + script + " " + exported.string() + " " + out.string() + " " + ops;
            if (std::system(command.c_str()) != 0)
                std::abort();
            files.push_back(out.string());
        }
    }
};

const Copies& copies() {
    static const Copies made;
    return made;
}

void BM_ImportEightCopiesAsOneRound(benchmark::State& state) {
    const Copies& c = copies();
    for (auto _ : state) {
        std::vector<CustomerWordDocument> documents;
        for (const std::string& file : c.files)
            documents.push_back(CustomerWordDocument::make(
                fs::path(file).filename().string(), TranscriptWordImport::previewFile(file, c.session)));
        CustomerRevision round = CustomerRevision::make(std::move(documents));
        benchmark::DoNotOptimize(round);
    }
}

void BM_PreviewEightCopiesPeer(benchmark::State& state) {
    const Copies& c = copies();
    for (auto _ : state)
        for (const std::string& file : c.files) {
            WordCutPlan plan = TranscriptWordImport::previewFile(file, c.session);
            benchmark::DoNotOptimize(plan);
        }
}

} // namespace

BENCHMARK(BM_PreviewEightCopiesPeer)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_ImportEightCopiesAsOneRound)->Unit(benchmark::kMillisecond)->MinTime(3);
