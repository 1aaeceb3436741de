// The redaction of a 1 MiB provider text against one ICU pattern pass over the same text (target: at most
// five times as long).

#include "AIProviders/ProviderSupport.hpp"

#include <benchmark/benchmark.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

namespace {

// Builds one sample text of repeated German and English pieces and times two passes over it: the
// redaction with a known secret, and a single case-insensitive ICU replacement. Both benchmarks
// report throughput from the UTF-8 byte size of this same text, so their figures compare directly.
const std::string& text() {
    static const std::string made = [] {
        const std::string pieces[] = {"Die Anfrage wurde abgelehnt, bitte ab-sofort erneut versuchen. ",
                                      "Incorrect API key provided: sk-proj-AbCdEf0123456789. ",
                                      "Übermäßige Länge: „Grüße“ … ", "Authorization: Bearer eyJhbGciOi.abc ",
                                      "x-api-key: 0123456789abcdef "};
        std::string out;
        // Whole pieces are appended until the size reaches 1,048,576 bytes, so the text may
        // overshoot by less than one piece and never ends inside a UTF-8 sequence.
        for (std::size_t i = 0; out.size() < 1024 * 1024; ++i)
            out += pieces[i % 5];
        return out;
    }();
    return made;
}

void RedactionClean(benchmark::State& state) {
    // The same key stands in the second piece, so the secret turns up once in every five pieces.
    const std::optional<std::string> secret = "sk-proj-AbCdEf0123456789";
    for (auto _ : state)
        benchmark::DoNotOptimize(AIProviders::ProviderRedaction::clean(text(), secret));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(RedactionClean)->Unit(benchmark::kMillisecond);

// The peer: one pattern, one replaceAll over the text already in ICU's form.
void OneICUPatternPass(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("(?i)\\bBearer\\s+\\S+"), 0, status));
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text());
    icu::UnicodeString replacement = icu::UnicodeString::fromUTF8("Bearer …");
    for (auto _ : state) {
        // The matcher refers to input without copying it, so input has to outlive it.
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        benchmark::DoNotOptimize(matcher->replaceAll(replacement, status));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(OneICUPatternPass)->Unit(benchmark::kMillisecond);

} // namespace
