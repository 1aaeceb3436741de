// The speech wording of a 2 kB text with its patterns compiled once, beside the same rewrites compiling
// each pattern per call; and the echo split of a 60-word transcript against a 40-word line, beside the
// tokenizer over the same two texts as its peer.

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantSpeechWording.hpp"
#include "PodcastCore/Assistant/AssistantTurnTaking.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

namespace Wording = PodcastCore::AssistantSpeechWording;

// Two pairs of timings run on German texts built before the loops. The spoken rewrite is a chain
// in which each step works on the output of the last, so the clean-up of spaces and commas has to
// follow the steps that insert or remove them. The echo pair feeds identical word sequences to the
// split and to the tokenizer. Whole copies are appended here until the text reaches 2,048 bytes,
// so it may overshoot by less than one copy.
std::string text2k() {
    std::string out;
    while (out.size() < 2048)
        out += "Dauer 1:05:30, Pause 0:45 · Pegel -14,5 dB, z. B. „Spur 1“ → Moderator / Gast ,  Ende:jetzt "
               "500 ms. ";
    return out;
}

// The same twelve steps as spoken, through the public replace that compiles its pattern every time.
std::string spokenCompilingEachCall(const std::string& input) {
    using G = std::vector<std::string>;
    std::string s = input;
    // Searching on from behind the inserted wording keeps a replacement that contains its own
    // abbreviation from being replaced again without end.
    for (const auto& [written, said] : Wording::abbreviations())
        for (std::size_t at = s.find(written); at != std::string::npos;
             at = s.find(written, at + said.size()))
            s.replace(at, written.size(), said);
    // An empty capture counts as 0, since stoll would throw on it.
    const auto n = [](const std::string& g) { return g.empty() ? 0 : std::stoll(g); };
    // The lookarounds refuse a neighbouring digit or colon, so 1:05:30 is read whole as
    // duration(1, 5, 30).
    s = Wording::replace(s, R"((?<![\d:])(\d{1,2}):(\d{2}):(\d{2})(?![\d:]))",
                         [&](const G& g) { return Wording::duration(n(g[1]), n(g[2]), n(g[3])); });
    // 0:45 becomes duration(0, 0, 45). The same lookarounds keep this pattern from taking 1:05 or
    // 05:30 out of a three-part time.
    s = Wording::replace(s, R"((?<![\d:])(\d{1,3}):(\d{2})(?![\d:]))",
                         [&](const G& g) { return Wording::duration(0, n(g[1]), n(g[2])); });
    // A sign is spoken only before a digit and at the start, after white space or after an opening
    // bracket. That character is captured and put back; a hyphen inside a word stays.
    s = Wording::replace(s, "(^|[\\s(])[\u2212-](?=\\d)", [](const G& g) { return g[1] + "minus "; });
    // Puts exactly one space between number and unit, so 500ms becomes 500 ms. The lookahead
    // refuses a unit that runs on into a letter or digit.
    s = Wording::replace(s, R"((?<![\d.,])(\d+(?:[.,]\d+)?)\s?(ms|s|dBFS|dBTP|dB|kHz|Hz|%)(?![\p{L}\d]))",
                         [](const G& g) { return g[1] + " " + g[2]; });
    // A slash needs white space on both sides to become a comma, while the dot and the arrow do
    // not.
    s = Wording::replace(s, "\\s*[\u00B7\u2192]\\s*|\\s+/\\s+", [](const G&) { return std::string(", "); });
    s = Wording::replace(s, "[\u201E\u201C\u201D\u201A\u2018\"\u2026\u238B\u21A9\u2325\u2318\u21E7]",
                         [](const G&) { return std::string(); });
    s = Wording::replace(s, "\\s+", [](const G&) { return std::string(" "); });
    s = Wording::replace(s, "\\s+([,.:;!?])", [](const G& g) { return g[1]; });
    // Closing up the spaces can leave a comma right before another mark; the comma gives way, so
    // ",." ends as ".".
    s = Wording::replace(s, ",([.!?:])", [](const G& g) { return g[1]; });
    // A digit after the mark blocks the space, which keeps 14,5 together while Ende:jetzt becomes
    // Ende: jetzt.
    s = Wording::replace(s, "([,:])(?=[^\\s\\d])", [](const G& g) { return g[1] + " "; });
    s = Wording::replace(s, "^[ ,]+|[ ,]+$", [](const G&) { return std::string(); });
    return s;
}

void SpokenCompiledOnce(benchmark::State& state) {
    const std::string text = text2k();
    for (auto _ : state)
        benchmark::DoNotOptimize(Wording::spoken(text));
}
BENCHMARK(SpokenCompiledOnce);

void SpokenCompilingEachCall(benchmark::State& state) {
    const std::string text = text2k();
    for (auto _ : state)
        benchmark::DoNotOptimize(spokenCompilingEachCall(text));
}
BENCHMARK(SpokenCompilingEachCall);

// Cycles through the pool, so poolSize must not be 0 unless count is; a count of 0 gives an empty
// text.
std::string wordsOf(std::size_t count, const char* const* pool, std::size_t poolSize) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ' ';
        out += pool[i % poolSize];
    }
    return out;
}

const char* const linePool[] = {"Soll",   "ich",    "die", "Pausen", "auf",          "allen",
                                "Spuren", "kürzen", "und", "danach", "normalisieren"};
// Near misses of the line's words in case, umlaut and ending, plus one extra word. With 12 entries
// against 11, each round falls one word further out of step with the line.
const char* const heardPool[] = {"soll", "ich",    "die", "pause", "auf",          "allen",
                                 "spur", "kurzen", "und", "dann",  "normalisiert", "ja"};

void EchoSplit60Against40(benchmark::State& state) {
    const std::string line = wordsOf(40, linePool, std::size(linePool));
    const std::string heard = wordsOf(60, heardPool, std::size(heardPool));
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantEcho::split(heard, line));
}
BENCHMARK(EchoSplit60Against40);

void TokensOfTheSameTexts(benchmark::State& state) {
    const std::string line = wordsOf(40, linePool, std::size(linePool));
    const std::string heard = wordsOf(60, heardPool, std::size(heardPool));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::tokens(heard));
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::tokens(line));
    }
}
BENCHMARK(TokensOfTheSameTexts);

} // namespace
