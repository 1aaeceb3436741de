// Validation of the maximal session against decoding the same session from its document text.

#include "PodcastCore/Session/SessionDocument.hpp"
#include "PodcastCoreTests/Support/MaximalSession.hpp"

#include <benchmark/benchmark.h>

namespace {

// Times validate() on one fixture session and decode() on that session's encoded text. Both
// fixtures are function-local statics, built on first use before a loop starts and handed out by
// reference, so neither building nor encoding is timed.
const PodcastCore::Session& maximal() {
    static const PodcastCore::Session s = TestSupport::maximalSession();
    return s;
}

const std::string& maximalText() {
    static const std::string text = PodcastCore::SessionDocument::encode(maximal());
    return text;
}

void BM_ValidateMaximalSession(benchmark::State& state) {
    const auto& s = maximal();
    for (auto _ : state)
        s.validate();
}
BENCHMARK(BM_ValidateMaximalSession)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DecodeMaximalSession(benchmark::State& state) {
    const auto& text = maximalText();
    // A plain counter is reported as it stands, not as a rate.
    state.counters["bytes"] = static_cast<double>(text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::SessionDocument::decode(text));
}
BENCHMARK(BM_DecodeMaximalSession)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
