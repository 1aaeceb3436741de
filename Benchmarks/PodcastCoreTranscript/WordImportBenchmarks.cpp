// Reading returned Word edit files and applying their plans. The preview's peer is python3 reading the same
// file with zipfile, ElementTree, base64 and json, timed in the same run.

#include "Base/Date.hpp"
#include "Base/JSONCoding.hpp"
#include "PodcastCore/Transcript/TranscriptWordExport.hpp"
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"
#include "PodcastCoreTests/Transcript/WordDocumentFixtures.hpp"
#include "Support/TempFolder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

using namespace PodcastCore;

namespace {

// Builds edited Word files from exported transcripts and times reading them back and applying the
// result. editedFile() exports a session, drops some word controls, adds a comment and packs the
// parts again. The preview and its Python peer read one shared LargestFile from disk, which the
// first caller builds before its loop starts. The apply benchmark stays in memory and makes its
// plan before timing. A failed command during setup ends the process, while one inside a timed
// loop is reported on that benchmark.
const Base::Date date = Base::Date::fromUnix(1767225600);

// The edit file of n words with every `step`-th word control removed and a comment on the first word.
std::string editedFile(const Session& session, const Base::UUID& track, std::size_t step) {
    auto parts = WordZIP::read(TranscriptWordExport::document(session, track, date, true));
    // A reference into parts, so the edited text assigned to it below is what gets copied into
    // entries. That assignment must therefore come before entries is built.
    std::string& doc = parts.at("word/document.xml");
    std::string out;
    out.reserve(doc.size());
    std::size_t at = 0, n = 0;
    // Has to match the exporter's markup byte for byte. If it does not, the loop finds nothing and
    // the document keeps all its words and gets no comment range.
    const std::string open = "<w:sdt><w:sdtPr><w:alias w:val=\"Audiowort\"/>";
    for (auto next = doc.find(open); next != std::string::npos; next = doc.find(open, at)) {
        // 8 is the length of the closing tag, so end points just behind the control. The first
        // closing tag is taken, which relies on word controls containing no nested ones.
        auto end = doc.find("</w:sdt>", next) + 8;
        out.append(doc, at, next - at);
        if (n == 0)
            out += "<w:commentRangeStart w:id=\"1\"/>";
        // Counting from 0, a step of 200 drops the controls 1, 201, 401 and so on, and a step of 2
        // drops every odd one. Control 0 is always kept, so the comment encloses a word that still
        // exists. After the increment, n is 1 only in the first pass, which places the range end
        // right behind that word.
        if (n++ % step != 1)
            out.append(doc, next, end - next);
        if (n == 1)
            out += "<w:commentRangeEnd w:id=\"1\"/>";
        at = end;
    }
    // Everything behind the last control, including the closing tags of the document.
    out.append(doc, at, std::string::npos);
    doc = std::move(out);
    std::vector<std::pair<std::string, std::string>> entries(parts.begin(), parts.end());
    entries.emplace_back(
        "word/comments.xml",
        "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:comment w:id=\"1\" w:author=\"K\"><w:p><w:r><w:t>weg</w:t></w:r></w:p></w:comment>"
        "</w:comments>");
    return WordZIP::encode(entries);
}

// The order of the members matters: path is initialised from dir, and the constructor body uses
// all three. The folder lives as long as this object, so the file stays available to both
// benchmarks.
struct LargestFile {
    WordDocumentFixtures::Studio studio = WordDocumentFixtures::manyWords(67000);
    TestSupport::TempFolder dir{"wordimportbench"};
    std::string path = dir / "deflated.docx";
    LargestFile() {
        TestSupport::writeFile(dir / "stored.docx", editedFile(studio.session, studio.trackA, 200));
        // Recompresses each entry with deflate. Passing the name instead of the entry object to
        // writestr is what applies the archive's compression; the object would bring its own
        // stored method along. The Python code uses double quotes because a single quote would end
        // the shell argument, and the blank after stored.docx separates the two paths.
        std::string command = "/usr/bin/python3 -c 'import sys, zipfile\n"
                              "src = zipfile.ZipFile(sys.argv[1])\n"
                              "with zipfile.ZipFile(sys.argv[2], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                              "    for i in src.infolist(): z.writestr(i.filename, src.read(i))' " +
                              dir / "stored.docx " + path;
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
};

LargestFile& largest() {
    static LargestFile file;
    return file;
}

void BM_PreviewLargestEditFile(benchmark::State& state) {
    auto& f = largest();
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptWordImport::previewFile(f.path, f.studio.session));
}

void BM_PythonReadsLargestEditFile(benchmark::State& state) {
    auto& f = largest();
    std::string command =
        "/usr/bin/python3 -c 'import base64, json, re, sys, zipfile, xml.etree.ElementTree as ET\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "ET.fromstring(z.read(\"word/document.xml\")); ET.fromstring(z.read(\"word/comments.xml\"))\n"
        "item = ET.fromstring(z.read(\"customXml/item1.xml\"))\n"
        "json.loads(base64.b64decode(item[0].text, validate=True))' " +
        f.path;
    // Timed by hand with a steady clock, because the work happens in a child process whose CPU
    // time the benchmark would not count as its own. The figure includes starting the interpreter
    // and its imports.
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("python3 failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}

// Every other word removed: n / 2 single-word proposals; half of them applied, the rest leave markers.
void BM_ApplyWithMarkers(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    // For n = 1,000 this makes 2,000 words. Step 2 then removes 1,000 of them, each between kept
    // neighbours, and every second proposal is selected, which gives 500.
    auto s = WordDocumentFixtures::manyWords(2 * n);
    auto plan = TranscriptWordImport::previewData(editedFile(s.session, s.trackA, 2), s.session);
    std::set<Base::UUID> selected;
    for (std::size_t i = 0; i < plan.proposals.size(); i += 2)
        selected.insert(plan.proposals[i].id);
    for (auto _ : state)
        benchmark::DoNotOptimize(plan.applying(s.session, selected, true));
    state.counters["proposals"] = static_cast<double>(plan.proposals.size());
}

} // namespace

BENCHMARK(BM_PreviewLargestEditFile)->Unit(benchmark::kMillisecond)->Iterations(3);
// UseManualTime is required for the values passed to SetIterationTime to be reported.
BENCHMARK(BM_PythonReadsLargestEditFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_ApplyWithMarkers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
