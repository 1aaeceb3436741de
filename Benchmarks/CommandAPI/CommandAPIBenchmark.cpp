// Validation and writing of the Command API against Debian's python3-jsonschema and json.dumps, measured in
// the same run on the same documents. The peer's figures appear as the "Peer/..." rows (manual time).

#include "CommandAPI/CommandRegistry.hpp"
#include "CommandAPI/Commands.hpp"
#include "CommandAPI/JSONSchema.hpp"

#include "Support/TempFolder.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace CommandAPI;

namespace {

// Makes a repeatable UUID text from a number, with the version digit 4 and the variant digit 8
// fixed. The first group holds all of n, so different numbers never collide. For n = 100 it gives
// 00000064-0064-4064-8006-0000000002BC: 100 >> 4 is 6 and 100 * 7 is 700, or 2BC in hex. The 36
// characters and the terminator fit the buffer of 40.
std::string uuidText(std::uint32_t n) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08X-%04X-4%03X-8%03X-%012X", n, n & 0xFFFF, n & 0xFFF,
                  (n >> 4) & 0xFFF, n * 7);
    return buffer;
}

// 100,000 clip ids and 20,000 members the schema does not declare.
const JSONValue& document() {
    // Built on first use and then shared, so the benchmarks and the peer's document.json work on
    // identical content.
    static const JSONValue value = [] {
        JSONArray ids;
        ids.reserve(100000);
        for (std::uint32_t i = 0; i < 100000; ++i)
            ids.emplace_back(uuidText(i));
        JSONObject object;
        object.set("clipIDs", std::move(ids));
        object.set("peakDBFS", -1.5);
        char key[32];
        for (int i = 0; i < 20000; ++i) {
            // Zero padding makes every key ten characters long, from extra00000 to extra19999.
            std::snprintf(key, sizeof key, "extra%05d", i);
            object.set(key, i);
        }
        return JSONValue(std::move(object));
    }();
    return value;
}

const std::string& documentText() {
    static const std::string text = JSONCoding::data(document());
    return text;
}

const JSONSchema& schema() {
    // The array limit and the peak range come from CommandLimits, so a change there also changes
    // what both sides validate: the peer gets this same schema as JSON.
    static const JSONSchema s = JSONSchema::object(
        {JSONSchema::Property{"clipIDs",
                              JSONSchema::array(JSONSchema::uuid(), CommandLimits::normalizeClips)},
         JSONSchema::Property{"peakDBFS",
                              JSONSchema::number({.minimum = CommandLimits::normalizeDBFS.lower,
                                                  .maximum = CommandLimits::normalizeDBFS.upper})}},
        {});
    return s;
}

// The real catalogue of all offered commands.
const JSONValue& catalogue() {
    static const JSONValue c = CommandRegistry::catalog();
    return c;
}

// A full clips.list page as the host fills it.
const Commands::ClipsList::Output& clipPage() {
    static const Commands::ClipsList::Output page = [] {
        Commands::ClipsList::Output out;
        for (std::uint32_t i = 0; i < 1000; ++i) {
            // Clips start one second apart at 48,000 frames per second. Clip 9 starts at 432,000
            // (9 s), is 480,009 frames long and ends at 912,009, about 19.0002 s. The eight track
            // ids and names repeat through i % 8, so clip 9 lies on "Spur 1".
            std::int64_t start = 48000LL * i;
            out.clips.push_back(
                {*Base::UUID::parse(uuidText(i)), "audio", *Base::UUID::parse(uuidText(i % 8)), std::nullopt,
                 "Spur " + std::to_string(i % 8), "Aufnahme " + std::to_string(i) + " – Gespräch/Teil", start,
                 480000 + i, start + 480000 + i, 0, start / 48000.0, (start + 480000 + i) / 48000.0, 480, 960,
                 -3.0 + i * 0.01, i % 5 == 0});
        }
        // Has to match the number of clips the loop adds.
        out.total = 1000;
        // The two cursor fields state one position: 96,000 frames / 48,000 = 2 s.
        out.selection.cursorFrames = 96000;
        out.selection.cursorSeconds = 2;
        return out;
    }();
    return page;
}

const JSONValue& clips() {
    // Keeps the converted value, so that BM_Write_1000Clips can write it again and again without
    // converting the records, which BM_Encode_1000Clips does in every pass.
    static const JSONValue value = JSONCoding::valueOf(clipPage());
    return value;
}

void BM_Validate_Parsed(benchmark::State& state) {
    // Fetched before the loop so that building the large document is not timed.
    const JSONValue& doc = document();
    std::size_t issues = 0;
    for (auto _ : state)
        issues = schema().validate(doc).size();
    // The peer's validate_parsed row has a counter of the same name, which lets the two
    // validators' findings be compared.
    state.counters["issues"] = static_cast<double>(issues);
    state.counters["bytes"] = static_cast<double>(documentText().size());
}

void BM_Validate_WithParsing(benchmark::State& state) {
    // Only the text is made beforehand; each pass parses it anew and then validates the result.
    const std::string& text = documentText();
    for (auto _ : state)
        benchmark::DoNotOptimize(schema().validate(JSONCoding::value(text)).size());
}

void BM_Write_Catalogue(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONCoding::data(catalogue()));
    state.counters["bytes"] = static_cast<double>(JSONCoding::data(catalogue()).size());
}

// The host's whole answer: record to value to text.
void BM_Encode_1000Clips(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONCoding::data(JSONCoding::valueOf(clipPage())));
}

void BM_Write_1000Clips(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONCoding::data(clips()));
    state.counters["bytes"] = static_cast<double>(JSONCoding::data(clips()).size());
}

// Runs the peer once and keeps its figures.
const std::map<std::string, double>& peer() {
    static const std::map<std::string, double> figures = [] {
        // Must live until the peer has ended, since the script reads its four input files from
        // here.
        TestSupport::TempFolder folder("commandapi-bench");
        TestSupport::writeFile(folder / "document.json", documentText());
        TestSupport::writeFile(folder / "schema.json", JSONCoding::data(schema().json()));
        TestSupport::writeFile(folder / "catalogue.json", JSONCoding::data(catalogue()));
        TestSupport::writeFile(folder / "clips.json", JSONCoding::data(clips()));
        std::string command =
            "/usr/bin/python3 " + std::string(BRISOLETTE_BENCHMARK_DIR) + "/peer.py " + folder.path;
        std::map<std::string, double> out;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string text;
        char buffer[4096];
        // Reads until the peer closes its output. Longer lines arrive in pieces of up to 4,095
        // characters and are joined again by appending.
        while (pipe && std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        if (pipe)
            ::pclose(pipe);
        JSONValue v = JSONCoding::value(text);
        // The peer's standard output has to be a single JSON object whose values are all numbers,
        // so the script must not print anything else there.
        for (const auto& [k, n] : *v.objectValue())
            out[k] = *n.numberValue();
        return out;
    }();
    return figures;
}

void peerBenchmark(benchmark::State& state, const char* key) {
    // The first call runs the whole peer script; later rows look up the kept figures. A key the
    // script did not report makes at() throw.
    double seconds = peer().at(key);
    // Nothing is measured here: the loop hands over the seconds the peer measured itself. This
    // counts only for rows registered with UseManualTime.
    for (auto _ : state)
        state.SetIterationTime(seconds);
    if (std::string(key) == "validate_parsed")
        state.counters["issues"] = peer().at("issues");
}

} // namespace

BENCHMARK(BM_Validate_Parsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Validate_WithParsing)->Unit(benchmark::kMillisecond);
// The last argument is the key in the peer's output and must match it exactly. One iteration is
// enough, as every further one would report the same stored figure.
BENCHMARK_CAPTURE(peerBenchmark, Peer_jsonschema_Validate_Parsed, "validate_parsed")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peerBenchmark, Peer_jsonschema_Validate_WithParsing, "validate_with_parsing")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Catalogue)->Unit(benchmark::kMicrosecond);
// Uses the unit of the BM_Write_Catalogue row so that the two can be read side by side.
BENCHMARK_CAPTURE(peerBenchmark, Peer_json_dumps_Catalogue, "dumps_catalogue")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode_1000Clips)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Write_1000Clips)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(peerBenchmark, Peer_json_dumps_1000Clips, "dumps_clips")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMicrosecond);
