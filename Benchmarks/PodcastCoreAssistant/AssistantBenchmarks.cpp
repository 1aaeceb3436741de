// The assistant's tokenizer on orders of 50, 500 and 5,000 characters and its key on 10,000 words, beside
// bare ICU lower-casing plus canonical decomposition of the same texts as the peer; the reader on long
// unreadable orders and on the whole order corpus of the tests; the model reply reading and the answer
// reading beside interpret of the same text.

#include "PodcastCore/Assistant/AssistantInterpreter.hpp"
#include "PodcastCore/Assistant/AssistantModelReading.hpp"

#include "AssistantProbeJSON.hpp"
#include "Base/Unicode.hpp"
#include "Support/TestPaths.hpp"

#include <benchmark/benchmark.h>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const order =
    "Kürze Pausen über 1,5 s auf 0,5 s, dann Spur 2 „Gäste“ auf −3 dB und Fade 500 ms! ";

// An order of `characters` user-perceived characters.
std::string orderOf(std::size_t characters) {
    std::string repeated;
    while (Base::Unicode::graphemeCount(repeated) < characters)
        repeated += order;
    return Base::Unicode::prefixGraphemes(repeated, characters);
}

std::vector<std::string> words(std::size_t n) {
    const char* const pool[] = {"Übergänge",  "Straße", "Intro-Musik", "geht's",       "ＯＫ",
                                "Lautstärke", "Spur",   "Moderator",   "anschließend", "Café"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(pool[i % 10]);
    return out;
}

std::string icuLowerNFD(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    s.toLower(icu::Locale::getRoot());
    icu::UnicodeString d = nfd->normalize(s, status);
    std::string out;
    d.toUTF8String(out);
    return out;
}

void Tokens(benchmark::State& state) {
    const std::string text = orderOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::tokens(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Tokens)->Arg(50)->Arg(500)->Arg(5000)->Complexity(benchmark::oN);

void TokensPeerICULowerNFD(benchmark::State& state) {
    const std::string text = orderOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(icuLowerNFD(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(TokensPeerICULowerNFD)->Arg(50)->Arg(500)->Arg(5000)->Complexity(benchmark::oN);

void Norm10000Words(benchmark::State& state) {
    const auto list = words(10000);
    for (auto _ : state)
        for (const auto& w : list)
            benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::norm(w));
}
BENCHMARK(Norm10000Words);

void Norm10000WordsPeerICULowerNFD(benchmark::State& state) {
    const auto list = words(10000);
    for (auto _ : state)
        for (const auto& w : list)
            benchmark::DoNotOptimize(icuLowerNFD(w));
}
BENCHMARK(Norm10000WordsPeerICULowerNFD);

// Orders nothing reads, at the two sizes the reader must scale between (10× the input, at most 20× the
// time): unreadable pieces that are carried forward one into the next, and unclosed quotes.
std::string repeated(std::string_view piece, std::int64_t count) {
    std::string out;
    for (std::int64_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

void UnreadablePieces(benchmark::State& state) {
    const PodcastCore::AssistantContext context;
    const std::string text = repeated("x,", state.range(0)); // 1,000 pieces reach the 2,000-character cap
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::interpret(text, context));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(UnreadablePieces)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void UnclosedQuotes(benchmark::State& state) {
    const PodcastCore::AssistantContext context;
    const std::string text = repeated("\u201e", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::interpret(text, context));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(UnclosedQuotes)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// A twelve-step model reply against interpret of its joined lines (the peer): the reading adds the quote
// check and the filling, at most half again.
PodcastCore::AssistantContext fourTracks() {
    PodcastCore::AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik", "Atmo"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    context.hasSelection = true;
    context.clipSelected = true;
    context.processingClips = 1;
    return context;
}

PodcastCore::AssistantModelReply twelveSteps(std::string& order) {
    PodcastCore::AssistantModelReply reply{12, {}};
    for (int k = 1; k <= 12; ++k) {
        const std::string quote = "Spur " + std::to_string(k % 4 + 1) + " auf minus " + std::to_string(k) + " dB";
        order += (order.empty() ? "" : ", ") + quote;
        reply.steps.push_back(
            {quote, "Spur {Spur} auf {dB} dB", {std::to_string(k % 4 + 1), "-" + std::to_string(k)}});
    }
    return reply;
}

void ModelReplyTwelveSteps(benchmark::State& state) {
    const auto context = fourTracks();
    std::string order;
    const auto reply = twelveSteps(order);
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantModelReading::read(reply, order, context));
}
BENCHMARK(ModelReplyTwelveSteps)->Unit(benchmark::kMicrosecond);

void ModelReplyTwelveStepsPeerInterpret(benchmark::State& state) {
    const auto context = fourTracks();
    std::string order;
    const auto reply = twelveSteps(order);
    std::string joined;
    for (const auto& line : PodcastCore::AssistantModelReading::commands(reply, order, context))
        joined += (joined.empty() ? "" : ", ") + line;
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::interpret(joined, context));
}
BENCHMARK(ModelReplyTwelveStepsPeerInterpret)->Unit(benchmark::kMicrosecond);

// A 2,000-character reply to the fade question against interpret of the same text (the peer).
std::string longReply() {
    return orderOf(2000);
}

void AnswerLongReply(benchmark::State& state) {
    const auto context = fourTracks();
    const auto outcome = PodcastCore::AssistantInterpreter::interpret("Fade", context);
    const auto& question = std::get<PodcastCore::AssistantQuestion>(outcome.value);
    const std::string reply = longReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::answer(reply, question, context));
}
BENCHMARK(AnswerLongReply)->Unit(benchmark::kMillisecond);

void AnswerLongReplyPeerInterpret(benchmark::State& state) {
    const auto context = fourTracks();
    const std::string reply = longReply();
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::interpret(reply, context));
}
BENCHMARK(AnswerLongReplyPeerInterpret)->Unit(benchmark::kMillisecond);

// The bad orders of the tests (AssistantBadOrdersTests), each a question or a refusal: floods of number
// words up to the 2,000-character cap, nested exceptions, "alles nach" without a time, times past the end.
// Each is meant to take under 10 ms.
std::string flood(const std::string& word, std::size_t characters) {
    std::string out;
    while (out.size() < characters)
        out += word + " ";
    return out;
}

const std::vector<std::string>& badOrders() {
    static const std::vector<std::string> orders = {
        flood("zwei", 1990),
        flood("zweihundertfünfzig", 1990),
        flood("neuntausendneunhundertneunundneunzig", 2400),
        "Spur 2 auf minus " + flood("zwölf", 1900) + "dB",
        "lösche alles nach " + flood("minus null komma", 1900),
        "alle außer Spur 1 außer Spur 2 stumm",
        "alle außer Spur 1 außer Spur 2 außer Spur 3 außer Spur 4 lösche alles",
        "alle außer alle stumm",
        "lösche alles nach",
        "lösche alles ab",
        "lösche alles bis",
        "lösche alles nach Banane",
        "lösche alles nach 12:00",
        "lösche alles nach 10:00",
        "lösche alles ab Minute zwanzig",
        "lösche alles bis 20:00",
        "lösche alles von 1:00 bis 99:00:00",
        "schneide alles nach zwei Stunden aus",
        flood("Spur 1 und", 1990) + " stumm",
        "Spur 1 stumm" + flood(", nein 2", 1980),
        "alle Spuren stumm außer außer außer Spur 2",
        // Negations the scope rule reads before the readers do.
        flood("Spur 1 und", 1990) + " nicht",
        "Stille entfernen " + flood("nicht beim Gast,", 1970),
    };
    return orders;
}

void BadOrders(benchmark::State& state) {
    PodcastCore::AssistantContext context;
    for (const char* name : {"Moderator", "Gast", "Musik", "Atmo"})
        context.tracks.push_back({Base::UUID::random(), name, 1, true, false});
    context.duration = 48000 * 600;
    context.hasAudio = true;
    context.monoCount = 4;
    context.trackCount = 4;
    const std::string& order = badOrders()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(order.substr(0, 40));
    for (auto _ : state)
        benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::interpret(order, context));
}
BENCHMARK(BadOrders)->DenseRange(0, 22)->Unit(benchmark::kMillisecond);

// Every order of the test corpus (its first line where it is a dialogue) read against its studio: the
// whole corpus is meant to take well under a second.
std::vector<std::pair<std::string, PodcastCore::AssistantContext>> corpus(const char* file = "orders-corpus.txt") {
    const std::string folder = TestSupport::sourceDir() + "/Tests/PodcastCoreTests/Assistant/Fixtures/";
    std::map<std::string, PodcastCore::AssistantContext> contexts;
    std::vector<std::pair<std::string, PodcastCore::AssistantContext>> out;
    std::ifstream in(folder + file);
    std::string line, context = "four-tracks";
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '@') {
            context = line.substr(1);
            continue;
        }
        const auto arrow = line.rfind("=>");
        if (arrow == std::string::npos)
            continue;
        std::string order = line.substr(0, std::min(arrow, line.find("||")));
        if (!contexts.contains(context))
            contexts[context] =
                AssistantProbeJSON::contextFrom(AssistantProbeJSON::readFile(folder + context + ".json"));
        out.emplace_back(order, contexts[context]);
    }
    return out;
}

void ReadTheCorpus(benchmark::State& state) {
    const auto orders = corpus();
    for (auto _ : state)
        for (const auto& [order, context] : orders)
            benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::interpret(order, context));
    state.counters["orders"] = static_cast<double>(orders.size());
}
BENCHMARK(ReadTheCorpus)->Unit(benchmark::kMillisecond);

// The held-out orders and the corpus together: meant to take under a second; one order well under 1 ms.
void ReadTheHeldOutSetAndTheCorpus(benchmark::State& state) {
    auto orders = corpus("orders-held-out.txt");
    const auto more = corpus();
    orders.insert(orders.end(), more.begin(), more.end());
    for (auto _ : state)
        for (const auto& [order, context] : orders)
            benchmark::DoNotOptimize(PodcastCore::AssistantInterpreter::interpret(order, context));
    state.counters["orders"] = static_cast<double>(orders.size());
    state.counters["per order"] = benchmark::Counter(static_cast<double>(orders.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(ReadTheHeldOutSetAndTheCorpus)->Unit(benchmark::kMillisecond);

} // namespace
